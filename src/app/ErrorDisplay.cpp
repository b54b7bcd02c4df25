#include "ErrorDisplay.h"

#include "HandlerBoundary.h"

#include <QApplication>
#include <QMessageBox>

QString errorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

QString applicationTitle(const QString& executablePath)
{
    QString name = executablePath.mid(executablePath.lastIndexOf(QLatin1Char('/')) + 1);
    name.truncate(name.indexOf(QLatin1Char('.')) < 0 ? name.size()
                                                     : name.indexOf(QLatin1Char('.')));
    return name.left(1) + name.mid(1).toLower();
}

void showErrorBox(const QString& message)
{
    QMessageBox box(QMessageBox::Critical,
                    applicationTitle(QCoreApplication::applicationFilePath()),
                    errorBoxText(message), QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void installErrorDisplay()
{
    setErrorDisplay(&showErrorBox);
}
