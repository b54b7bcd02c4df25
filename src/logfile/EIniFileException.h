#pragma once

#include <QString>
#include <cerrno>
#include <cstring>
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

    // The write found the log's folder locked by another writer for as long as it waited.
    bool lockHeld() const noexcept { return FLockHeld; }

    // Why, in words of the system, where it said: shown below the fixed sentence.
    const QString& cause() const noexcept { return FCause; }

    // The cause is the system's word on the call that failed last (errno), unless given.
    static EIniFileException writeError(const QString& fileName, QString cause = causeOfErrno())
    {
        EIniFileException error(
            QStringLiteral("In %1 kann nicht geschrieben werden").arg(fileName));
        error.FCause = std::move(cause);
        return error;
    }

    static EIniFileException lockHeldBy(const QString& fileName)
    {
        EIniFileException error =
            writeError(fileName, QStringLiteral("Another program holds the log's folder locked."));
        error.FLockHeld = true;
        return error;
    }

    static EIniFileException notSynced(const QString& fileName)
    {
        EIniFileException error = writeError(fileName);
        error.FChangeWritten = true;
        return error;
    }

    static QString causeOfErrno()
    {
        return errno != 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QString();
    }

    static EIniFileException readError(const QString& fileName, const QString& reason)
    {
        return EIniFileException(
            QStringLiteral("%1 kann nicht gelesen werden (%2)").arg(fileName, reason));
    }

private:
    QString FMessage;
    QString FCause;
    QByteArray FUtf8;
    bool FChangeWritten = false;
    bool FLockHeld = false;
};
