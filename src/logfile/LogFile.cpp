#include "LogFile.h"

#include "EIniFileException.h"
#include "FileReader.h"
#include "IniText.h"
#include "LogRewrite.h"
#include "PieceReader.h"

#include <QSet>

LogFile::LogFile(QString fileName, std::function<void()> whileWaiting)
    : FFileName(std::move(fileName)), FWhileWaiting(std::move(whileWaiting))
{
}

FileStamp LogFile::stamp() const
{
    return fileStamp(FFileName);
}

QStringList LogFile::listProjects() const
{
    FileReader reader(FFileName);
    return scanLog(reader, FFileName, QString(), true).names;
}

QList<LogEntry> LogEntries::toList() const
{
    QList<LogEntry> list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list.append({key(i).toString(), value(i).toString()});
    return list;
}

LogEntries LogFile::readProject(const QString& project) const
{
    const QString name = projectName(project);
    LogEntries entries;
    if (name.isEmpty())
        return entries;
    FileReader reader(FFileName);
    const LogLayout layout = scanLog(reader, FFileName, name);
    // Only the project's own sections are read into memory, into one buffer sized once.
    qsizetype units = 0;
    for (const SectionPlace& section : layout.runs)
        units += (section.end - section.body) / codeUnitSize(layout.encoding);
    entries.FText.reserve(units);
    PieceReader pieces(reader, layout.encoding);
    for (const SectionPlace& section : layout.runs) {
        // Headers within a run are no entries, and are passed over.
        pieces.forEachLine(section.body, section.end,
                           [&](const IniText& piece, const IniLine& line) {
                               if (line.kind != IniLine::Entry)
                                   return;
                               LogEntries::Entry entry;
                               piece.appendEntry(line, entries.FText, entry.key, entry.value);
                               entries.FEntries.append(entry);
                           });
    }
    return entries;
}

// The changes: each a read-modify-write of the file under the folder lock.

namespace {

// A line break typed into a name or text would split the line in the file.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

// Only lines that read back as what was written go into the file: a key that would
// read as a header, a comment or another key, and any NUL (Windows stops reading a
// line there), are refused with the write error.
void checkReadsBack(const QString& fileName, const QString& key, const QString& text)
{
    const QStringView trimmed = profileTrimmed(key);
    if (trimmed.startsWith(QLatin1Char('[')) || trimmed.startsWith(QLatin1Char(';')) ||
        key.contains(QLatin1Char('=')) || key.contains(QChar(0)) || text.contains(QChar(0)))
        throw EIniFileException::writeError(
            fileName, QStringLiteral("A key or a text would read back as something else."));
}

QString headerText(const QString& project)
{
    return QLatin1Char('[') + oneLine(project) + QLatin1Char(']');
}

QString entryText(const QString& key, const QString& value)
{
    return oneLine(key) + QLatin1Char('=') + quoteValue(oneLine(value));
}

// Where a new line of the section goes: after its last entry, or else after its last
// line that is not blank, before the blank lines that part it from the next section.
qsizetype insertionPoint(LogRewrite& rewrite, const SectionPlace& section, bool afterEntries)
{
    qsizetype afterEntry = -1, afterText = -1;
    rewrite.forEachLine(section, [&](const IniText& piece, const IniLine& line) {
        if (line.kind == IniLine::Entry)
            afterEntry = line.end;
        if (!piece.isBlank(line))
            afterText = line.end;
    });
    return afterEntries && afterEntry >= 0 ? afterEntry : afterText;
}

} // namespace

void LogFile::eraseProject(const QString& project)
{
    const QString name = projectName(project);
    if (name.isEmpty())
        return;
    LogRewrite rewrite(FFileName, name, FWhileWaiting, FLockTimeout);
    if (rewrite.layout().runs.empty())
        return;
    for (const SectionPlace& run : rewrite.layout().runs)
        rewrite.patch(run.begin, run.end, QString());
    rewrite.commit();
}

void LogFile::writeEntry(const QString& project, const QString& key, const QString& value)
{
    const QString name = projectName(project);
    if (name.isEmpty())
        return;
    checkReadsBack(FFileName, key, value + name);
    const QString line = entryText(key, value);
    LogRewrite rewrite(FFileName, name, FWhileWaiting, FLockTimeout);
    rewrite.encodeToHold(headerText(name) + line);
    const LogLayout& layout = rewrite.layout();
    if (layout.runs.empty()) {
        rewrite.patch(layout.dataEnd, layout.dataEnd, headerText(name) + u'\n' + line + u'\n');
        return rewrite.commit();
    }
    const QString wantedKey = profileTrimmed(oneLine(key)).toString();
    bool found = false;
    for (const SectionPlace& run : layout.runs) {
        rewrite.forEachLine(run, [&](const IniText& piece, const IniLine& entry) {
            if (!found && entry.kind == IniLine::Entry && sameName(piece.key(entry), wantedKey)) {
                rewrite.patch(entry.begin, entry.contentEnd, line);
                found = true;
            }
        });
        if (found)
            return rewrite.commit();
    }
    const qsizetype at = insertionPoint(rewrite, layout.first, false);
    rewrite.patch(at, at, line + u'\n');
    rewrite.commit();
}

namespace {

// Each edit changes the first entry, in any section of the name, that has its key and
// its old text; an edit whose entry is gone is dropped. The first header takes the name
// as given, so a name typed in another letter case is stored as typed.
void patchSections(LogRewrite& rewrite, const QString& name, QList<EntryEdit> edits,
                   const QString& added)
{
    const LogLayout& layout = rewrite.layout();
    for (const SectionPlace& run : layout.runs) {
        rewrite.forEachLine(run, [&](const IniText& piece, const IniLine& line) {
            if (line.kind == IniLine::Header && line.begin == layout.first.begin &&
                piece.sectionName(line) != name)
                rewrite.patch(line.begin, line.contentEnd, headerText(name));
            if (line.kind != IniLine::Entry || edits.isEmpty())
                return;
            const QString key = piece.key(line);
            const QString value = piece.value(line);
            for (qsizetype i = 0; i < edits.size(); ++i) {
                if (sameName(edits[i].key, key) && edits[i].oldText == value) {
                    rewrite.patch(line.begin, line.contentEnd,
                                  entryText(edits[i].key, edits[i].newText));
                    edits.removeAt(i);
                    return;
                }
            }
        });
    }
    if (!added.isEmpty()) {
        const qsizetype at = insertionPoint(rewrite, layout.last, true);
        rewrite.patch(at, at, added);
    }
}

} // namespace

namespace {

QString addedText(const QString& fileName, const QString& name, const QList<LogEntry>& entries)
{
    QString added;
    for (const LogEntry& entry : entries) {
        checkReadsBack(fileName, entry.key, entry.value + name);
        added += entryText(entry.key, entry.value) + u'\n';
    }
    return added;
}

// Writes the adds and edits into the sections of the name, or a new section at the end.
void commitChanges(LogRewrite& rewrite, const QString& name, const QList<EntryEdit>& edits,
                   const QString& added)
{
    const LogLayout& layout = rewrite.layout();
    if (layout.runs.empty() && added.isEmpty())
        return; // only edits, of entries that are gone
    if (layout.runs.empty())
        rewrite.patch(layout.dataEnd, layout.dataEnd, headerText(name) + u'\n' + added);
    else
        patchSections(rewrite, name, edits, added);
    rewrite.commit();
}

// An entry as it reads back from the file.
LogEntry asRead(const LogEntry& entry)
{
    return {profileTrimmed(oneLine(entry.key)).toString(), oneLine(entry.value)};
}

} // namespace

FileStamp LogFile::applyChanges(const QString& project, const SectionChanges& changes)
{
    const QString name = projectName(project);
    if (name.isEmpty() || changes.isEmpty())
        return stamp();
    const QString added = addedText(FFileName, name, changes.added);
    QString edited;
    for (const EntryEdit& edit : changes.edited) {
        checkReadsBack(FFileName, edit.key, edit.newText);
        edited += entryText(edit.key, edit.newText);
    }

    LogRewrite rewrite(FFileName, name, FWhileWaiting, FLockTimeout);
    rewrite.encodeToHold(headerText(name) + added + edited);
    commitChanges(rewrite, name, changes.edited, added);
    return rewrite.stampBefore();
}

QList<LogEntry> LogFile::addMissing(const QString& project, const QList<LogEntry>& entries)
{
    const QString name = projectName(project);
    if (name.isEmpty() || entries.isEmpty())
        return {};
    LogRewrite rewrite(FFileName, name, FWhileWaiting, FLockTimeout);
    QSet<std::pair<QString, QString>> present;
    for (const SectionPlace& run : rewrite.layout().runs) {
        rewrite.forEachLine(run, [&](const IniText& piece, const IniLine& line) {
            if (line.kind == IniLine::Entry)
                present.insert({piece.key(line), piece.value(line)});
        });
    }
    QList<LogEntry> missing;
    for (const LogEntry& entry : entries) {
        const LogEntry read = asRead(entry);
        if (!present.contains({read.key, read.value})) {
            present.insert({read.key, read.value});
            missing.append(entry);
        }
    }
    if (missing.isEmpty())
        return {};
    const QString added = addedText(FFileName, name, missing);
    rewrite.encodeToHold(headerText(name) + added);
    commitChanges(rewrite, name, {}, added);
    return missing;
}
