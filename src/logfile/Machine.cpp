/*
 * Derives one identity for the computer from a machine-id file or, where none gives text, from the
 * host name, and hashes that id into the tag. Each value is made on first use and then kept for
 * the life of the process.
 */
#include "Machine.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QtEndian>

namespace Machine {

QString id()
{
    static const QString machine = [] {
        for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
            QFile file(QString::fromLatin1(path));
            if (file.open(QIODevice::ReadOnly)) {
                const QByteArray text = file.read(256).trimmed();
                if (!text.isEmpty())
                    return QString::fromLatin1(text);
            }
        }
        return QStringLiteral("host:") + hostName();
    }();
    return machine;
}

bool isId(const QString& text)
{
    static const QRegularExpression form(
        QStringLiteral("^(?:[0-9A-Fa-f]{32}|host:[^\\x00-\\x1f]+)$"));
    // The computer's own id passes even where its file holds text the pattern refuses.
    return text == id() || form.match(text).hasMatch();
}

QString hostName()
{
    static const QString name = QSysInfo::machineHostName();
    return name;
}

quint32 tag()
{
    static const quint32 value = qFromBigEndian<quint32>(
        QCryptographicHash::hash(id().toUtf8(), QCryptographicHash::Sha256).constData());
    return value;
}

} // namespace Machine
