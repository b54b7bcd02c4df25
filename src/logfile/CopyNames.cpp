/*
 * Recognises and makes the names that sync tools give conflict copies of a log. Both directions
 * cut the log's name into base and extension and work on the part between, so a name made by
 * keptCopyName passes isSyncCopyName and a later search of the folder finds it.
 */
#include "CopyNames.h"

#include "PrivateFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <sys/stat.h>

namespace {

// The name before its extension, and the extension with its dot; a leading dot starts no
// extension.
std::pair<QString, QString> splitName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // -1 means no dot and 0 a leading one; both give an empty extension. "hours.txt" splits at 5
    // into "hours" and ".txt".
    if (dot <= 0)
        return {name, QString()};
    return {name.first(dot), name.sliced(dot)};
}

} // namespace

bool isSyncCopyName(const QString& logName, const QString& name)
{
    const auto [base, extension] = splitName(logName);
    // The longer name keeps base and extension from overlapping: for "hours.txt" the part between
    // begins at 5 and is 9 characters shorter than the name.
    if (name.size() <= logName.size() || !name.startsWith(base) || !name.endsWith(extension))
        return false;
    static const QRegularExpression marks(QStringLiteral(
        "^(?:"
        "\\.sync-conflict-[0-9]{8}-[0-9]{6}-[A-Z2-7]{7}"              // Syncthing
        "| \\(conflicted copy [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{6}\\)" // Nextcloud
        "|_conflict-[0-9]{8}-[0-9]{6}"                                // ownCloud
        "| \\([^/()]+'s conflicted copy [0-9]{4}-[0-9]{2}-[0-9]{2}(?: \\([0-9]+\\))?\\)" // Dropbox
        ")+$"));
    return marks.match(QStringView(name).sliced(base.size(), name.size() - logName.size()))
        .hasMatch();
}

QStringList syncCopiesBeside(const QString& target)
{
    const QFileInfo info(target);
    const QDir folder(info.absolutePath());
    QStringList copies;
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isSyncCopyName(info.fileName(), name))
            copies.append(folder.filePath(name));
    }
    return copies;
}

QString keptCopyName(const QString& logFileName)
{
    const QFileInfo info(logFileName);
    const auto [base, extension] = splitName(info.fileName());
    // The 32 characters the pattern in isSyncCopyName accepts in the device part; bounded(32)
    // never reaches the closing NUL.
    static const char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    for (;;) {
        QString device;
        for (int i = 0; i < 7; ++i)
            device += QLatin1Char(Letters[QRandomGenerator::system()->bounded(32)]);
        const QString name =
            info.absolutePath() + QLatin1Char('/') + base + QStringLiteral(".sync-conflict-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")) +
            QLatin1Char('-') + device + extension;
        struct stat taken = {};
        // lstat rather than stat, so that a dangling link counts as taken too.
        if (::lstat(nativePath(name).constData(), &taken) != 0)
            return name;
    }
}
