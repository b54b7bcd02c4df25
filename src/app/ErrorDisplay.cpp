#include "ErrorDisplay.h"

#include "DialogAccessible.h"
#include "HandlerBoundary.h"

#include <QApplication>
#include <QMessageBox>

// The fixed sentence ends in a dot; a cause may follow on a line of its own.
QString errorBoxText(const QString& message)
{
    const qsizetype lineEnd = message.indexOf(u'\n');
    const QString sentence = message.left(lineEnd < 0 ? message.size() : lineEnd);
    const QString rest = lineEnd < 0 ? QString() : message.sliced(lineEnd);
    if (!sentence.isEmpty() && sentence.back().unicode() > u'.')
        return sentence + QLatin1Char('.') + rest;
    return message;
}

void showErrorBox(const QString& message)
{
    // Captioned with the program's name as people know it, whatever the file is called.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Hourwell"), errorBoxText(message),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void installErrorDisplay()
{
    installDialogAccessibility();
    setErrorDisplay(&showErrorBox);
}
