#include "SyncCopies.h"

#include "EIniFileException.h"
#include "LogFile.h"
#include "LogRewrite.h"
#include "PrivateFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name before its extension, and the extension with its dot; a leading dot starts no
// extension.
std::pair<QString, QString> splitName(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return {name, QString()};
    return {name.first(dot), name.sliced(dot)};
}

} // namespace

bool isSyncCopyName(const QString& logName, const QString& name)
{
    const auto [base, extension] = splitName(logName);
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
        if (::lstat(nativePath(name).constData(), &taken) != 0)
            return name;
    }
}

namespace {

// What a section holds, gathered over every section of its name.
struct Section
{
    QString name; // as the log has it, or the copy where the log has none
    QSet<std::pair<QString, QString>> entries;
    QSet<QString> others; // lines that are neither entries nor blank
    qsizetype at = -1;    // where lines are added: after the last section's last entry,
                          // or its last line that is not blank; -1 for a new section
    qsizetype entryEnd = -1, textEnd = -1;
    QList<LogEntry> added;
};

// Sections by the key their name compares by; what stands before the first header, and
// in sections with a blank name, belongs to no project and is never merged.
using Sections = QHash<QString, Section>;

QString sectionKey(const QString& name)
{
    return name.isEmpty() ? QString() : projectKey(name);
}

Sections logSections(LogRewrite& rewrite)
{
    Sections sections;
    sections.insert(QString(), {});
    rewrite.forEachLine({rewrite.layout().dataBegin, 0, rewrite.layout().dataEnd},
                        [&, key = QString()](const IniText& piece, const IniLine& line) mutable {
                            if (line.kind == IniLine::Header) {
                                const QString name = piece.sectionName(line);
                                key = sectionKey(name);
                                Section& section = sections[key];
                                if (section.name.isEmpty())
                                    section.name = name;
                                if (key.isEmpty())
                                    section.others.insert(piece.text(line));
                                section.entryEnd = -1;
                                section.textEnd = line.end;
                                return;
                            }
                            if (piece.isBlank(line))
                                return;
                            Section& section = sections[key];
                            if (line.kind == IniLine::Entry && !key.isEmpty())
                                section.entries.insert({piece.key(line), piece.value(line)});
                            else
                                section.others.insert(piece.text(line));
                            if (line.kind == IniLine::Entry)
                                section.entryEnd = line.end;
                            section.textEnd = line.end;
                        });
    for (Section& section : sections)
        section.at = section.entryEnd >= 0 ? section.entryEnd : section.textEnd;
    sections[QString()].at = -1;
    return sections;
}

// Reads one copy into the sections; gives why it must stay, or nothing.
QString mergeCopy(const QString& copy, Sections& sections, QStringList& newSections, int& added)
{
    struct stat info = {};
    if (::lstat(nativePath(copy).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid())
        return QStringLiteral("not a file of this user");
    QString missing;
    try {
        FileReader reader(copy);
        const LogLayout layout = scanLog(reader, copy, QString());
        PieceReader pieces(reader, layout.encoding);
        QString key;
        pieces.forEachLine(
            layout.dataBegin, layout.dataEnd, [&](const IniText& piece, const IniLine& line) {
                if (line.kind == IniLine::Header) {
                    const QString name = piece.sectionName(line);
                    key = sectionKey(name);
                    if (!sections.contains(key) && !key.isEmpty()) {
                        sections[key].name = name;
                        newSections.append(key);
                    }
                    if (key.isEmpty() && !sections[key].others.contains(piece.text(line)))
                        missing = QStringLiteral("a section without a name");
                    return;
                }
                if (piece.isBlank(line))
                    return;
                Section& section = sections[key];
                if (line.kind == IniLine::Entry && !key.isEmpty()) {
                    const std::pair<QString, QString> entry{piece.key(line), piece.value(line)};
                    if (!section.entries.contains(entry)) {
                        section.entries.insert(entry);
                        section.added.append({entry.first, entry.second});
                        ++added;
                    }
                } else if (!section.others.contains(piece.text(line))) {
                    missing = QStringLiteral("lines that are no entries");
                }
            });
    } catch (const EIniFileException& error) {
        return error.cause().isEmpty() ? error.message() : error.cause();
    }
    return missing.isEmpty() ? QString() : QStringLiteral("it holds %1 the log lacks").arg(missing);
}

} // namespace

QList<CopyMerge> mergeSyncCopies(LogRewrite& rewrite, const QStringList& copies)
{
    Sections sections = logSections(rewrite);
    QStringList newSections;
    QList<CopyMerge> merges;
    for (const QString& copy : copies) {
        CopyMerge merge{copy, 0, {}};
        merge.kept = mergeCopy(copy, sections, newSections, merge.added);
        merges.append(merge);
    }
    QString all, atEnd;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QString lines;
        for (const LogEntry& entry : section->added)
            lines += entryLine(entry.key, entry.value) + u'\n';
        all += lines;
        if (section->at >= 0 && !lines.isEmpty())
            rewrite.patch(section->at, section->at, lines);
    }
    // New sections at the end, in the order the copies have them.
    for (const QString& key : newSections) {
        const Section& section = sections[key];
        QString lines = headerLine(section.name) + u'\n';
        for (const LogEntry& entry : section.added)
            lines += entryLine(entry.key, entry.value) + u'\n';
        atEnd += lines;
    }
    if (!atEnd.isEmpty())
        rewrite.patch(rewrite.layout().dataEnd, rewrite.layout().dataEnd, atEnd);
    rewrite.encodeToHold(all + atEnd);
    return merges;
}
