#include "ErrorDisplay.h"

#include "DialogAccessible.h"
#include "HandlerBoundary.h"

#include <QApplication>
#include <QMessageBox>

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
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
