#pragma once

#include <QString>
#include <exception>

// The store's one error type. Its message is the text shown to the user as it stands.
class EIniFileException : public std::exception
{
public:
    explicit EIniFileException(QString message)
        : FMessage(std::move(message)), FUtf8(FMessage.toUtf8())
    {
    }

    const QString& message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }
    // The change is in the file all the same; only making it durable failed. Whoever
    // keeps the change to write it again must not.
    bool changeWritten() const noexcept { return FChangeWritten; }

    static EIniFileException writeError(const QString& fileName)
    {
        return EIniFileException(
            QStringLiteral("In %1 kann nicht geschrieben werden").arg(fileName));
    }

    static EIniFileException notSynced(const QString& fileName)
    {
        EIniFileException error = writeError(fileName);
        error.FChangeWritten = true;
        return error;
    }

    static EIniFileException readError(const QString& fileName, const QString& reason)
    {
        return EIniFileException(
            QStringLiteral("%1 kann nicht gelesen werden (%2)").arg(fileName, reason));
    }

private:
    QString FMessage;
    QByteArray FUtf8;
    bool FChangeWritten = false;
};
