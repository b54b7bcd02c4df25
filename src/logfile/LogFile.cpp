#include "LogFile.h"

#include "CopyNames.h"
#include "EIniFileException.h"
#include "EditLedger.h"
#include "FileReader.h"
#include "IniText.h"
#include "LogRewrite.h"
#include "PieceReader.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

LogFile::LogFile(QString fileName) : FFileName(std::move(fileName)) {}

FileStamp LogFile::stamp() const
{
    return fileStamp(FFileName);
}

NameList LogFile::listNames(const NameList& known) const
{
    FileReader reader(FFileName);
    return scanLog(reader, FFileName, QString(), true, &known).names;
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
    change(name, [](LogRewrite& rewrite) {
        for (const SectionPlace& run : rewrite.layout().runs)
            rewrite.patch(run.begin, run.end, QString());
        return !rewrite.layout().runs.empty();
    });
}

void LogFile::writeEntry(const QString& project, const QString& key, const QString& value)
{
    const QString name = projectName(project);
    if (name.isEmpty())
        return;
    checkReadsBack(FFileName, key, value + name);
    const QString line = entryLine(key, value);
    const QString wantedKey = profileTrimmed(oneLine(key)).toString();
    change(name, [&](LogRewrite& rewrite) {
        rewrite.encodeToHold(headerLine(name) + line);
        const LogLayout& layout = rewrite.layout();
        if (layout.runs.empty()) {
            rewrite.patch(layout.dataEnd, layout.dataEnd, headerLine(name) + u'\n' + line + u'\n');
            return true;
        }
        bool found = false;
        for (const SectionPlace& run : layout.runs) {
            rewrite.forEachLine(run, [&](const IniText& piece, const IniLine& entry) {
                if (!found && entry.kind == IniLine::Entry &&
                    sameName(piece.key(entry), wantedKey)) {
                    rewrite.patch(entry.begin, entry.contentEnd, line);
                    found = true;
                }
            });
            if (found)
                return true;
        }
        const qsizetype at = insertionPoint(rewrite, layout.first, false);
        rewrite.patch(at, at, line + u'\n');
        return true;
    });
}

namespace {

using EntrySet = QSet<std::pair<QString, QString>>;

// Each edit changes the first entry, in any section of the name, that has its key and
// its old text; an edit whose entry is gone is dropped, and one whose new text the
// section already has (present) takes the old line out. The first header takes the name
// as given, so a name typed in another letter case is stored as typed.
void patchSections(LogRewrite& rewrite, const QString& name, QList<EntryEdit> edits,
                   const QString& added, const EntrySet& present = {})
{
    const LogLayout& layout = rewrite.layout();
    // Without edits only the first header is looked at, not every line of the project.
    const std::vector<SectionPlace> header{
        {layout.first.begin, layout.first.body, layout.first.body}};
    for (const SectionPlace& run : edits.isEmpty() ? header : layout.runs) {
        rewrite.forEachLine(run, [&](const IniText& piece, const IniLine& line) {
            if (line.kind == IniLine::Header && line.begin == layout.first.begin &&
                piece.sectionName(line) != name)
                rewrite.patch(line.begin, line.contentEnd,
                              renamedHeader(piece.content(line), name));
            if (line.kind != IniLine::Entry || edits.isEmpty())
                return;
            const QString key = piece.key(line);
            const QString value = piece.value(line);
            for (qsizetype i = 0; i < edits.size(); ++i) {
                if (sameName(edits[i].key, key) && edits[i].oldText == value) {
                    if (present.contains({key, edits[i].newText}))
                        rewrite.patch(line.begin, line.end, QString());
                    else
                        rewrite.patch(line.begin, line.contentEnd,
                                      entryLine(edits[i].key, edits[i].newText));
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
        added += entryLine(entry.key, entry.value) + u'\n';
    }
    return added;
}

// Patches the adds and edits into the sections of the name, or a new section at the end;
// false when there is nothing to write.
bool patchChanges(LogRewrite& rewrite, const QString& name, const QList<EntryEdit>& edits,
                  const QString& added, const EntrySet& present = {})
{
    const LogLayout& layout = rewrite.layout();
    if (layout.runs.empty() && added.isEmpty())
        return false; // only edits, of entries that are gone
    if (layout.runs.empty())
        rewrite.patch(layout.dataEnd, layout.dataEnd, headerLine(name) + u'\n' + added);
    else
        patchSections(rewrite, name, edits, added, present);
    return true;
}

// The entries of the project's sections, as they read.
EntrySet presentEntries(LogRewrite& rewrite)
{
    EntrySet present;
    for (const SectionPlace& run : rewrite.layout().runs) {
        rewrite.forEachLine(run, [&](const IniText& piece, const IniLine& line) {
            if (line.kind == IniLine::Entry)
                present.insert({piece.key(line), piece.value(line)});
        });
    }
    return present;
}

// An entry as it reads back from the file.
LogEntry asRead(const LogEntry& entry)
{
    return {profileTrimmed(oneLine(entry.key)).toString(), oneLine(entry.value)};
}

} // namespace

namespace {

// The edits' lines, each checked to read back as given.
QString editedLines(const QString& fileName, const QList<EntryEdit>& edited)
{
    QString lines;
    for (const EntryEdit& edit : edited) {
        checkReadsBack(fileName, edit.key, edit.newText);
        lines += entryLine(edit.key, edit.newText);
    }
    return lines;
}

// Of the entries, those the section lacks, key and text as a read gives them.
QList<LogEntry> notPresent(const EntrySet& present, const QList<LogEntry>& entries)
{
    QList<LogEntry> missing;
    for (const LogEntry& entry : entries) {
        const LogEntry read = asRead(entry);
        if (!present.contains({read.key, read.value}))
            missing.append(entry);
    }
    return missing;
}

} // namespace

ChangeStamps LogFile::applyChanges(const QString& project, const SectionChanges& changes)
{
    const QString name = projectName(project);
    if (name.isEmpty() || changes.isEmpty())
        return {stamp(), std::nullopt};
    const QString added = addedText(FFileName, name, changes.added);
    const QString edited = editedLines(FFileName, changes.edited);
    // Once written, the edits go in this computer's ledger, for a merge to know the texts
    // they replaced for old ones.
    QList<EditLedger::Edit> edits;
    EditHistory pending;
    for (const EntryEdit& edit : changes.edited) {
        edits.append({edit.key, edit.oldText, oneLine(edit.newText)});
        pending.add(projectKey(name), projectKey(edit.key), edit.oldText, edits.back().newText);
    }
    const auto noteEdits = [&](const QString& target) { EditLedger::note(target, name, edits); };
    // A change made again after a failed trade may find its own first version among
    // the copies merged (the log moved aside with it in place, or a trade back that did
    // not happen): what that version holds already is not added a second time.
    bool again = false;
    const auto patch = [&](LogRewrite& rewrite) {
        if (!std::exchange(again, true)) {
            rewrite.encodeToHold(headerLine(name) + added + edited);
            return patchChanges(rewrite, name, changes.edited, added);
        }
        EntrySet present = presentEntries(rewrite);
        const QList<LogEntry> missing = notPresent(present, changes.added);
        const QString addedAgain = addedText(FFileName, name, missing);
        rewrite.encodeToHold(headerLine(name) + addedAgain + edited);
        return patchChanges(rewrite, name, changes.edited, addedAgain, present) ||
               !missing.isEmpty();
    };
    return change(name, patch, noteEdits, pending);
}

QList<LogEntry> LogFile::addMissing(const QString& project, const QList<LogEntry>& entries)
{
    const QString name = projectName(project);
    if (name.isEmpty() || entries.isEmpty())
        return {};
    QList<LogEntry> missing;
    change(name, [&](LogRewrite& rewrite) {
        EntrySet present = presentEntries(rewrite);
        missing.clear();
        for (const LogEntry& entry : entries) {
            const LogEntry read = asRead(entry);
            if (!present.contains({read.key, read.value})) {
                present.insert({read.key, read.value});
                missing.append(entry);
            }
        }
        if (missing.isEmpty())
            return false;
        const QString added = addedText(FFileName, name, missing);
        rewrite.encodeToHold(headerLine(name) + added);
        return patchChanges(rewrite, name, {}, added);
    });
    return missing;
}

void LogFile::mergeCopies()
{
    change(QString(), [](LogRewrite&) { return false; });
}

QString LogFile::folder() const
{
    QString target;
    if (resolveLinks(FFileName, target) != 0)
        target = FFileName;
    return QFileInfo(target).absolutePath();
}

QStringList LogFile::syncCopies() const
{
    QString target;
    if (resolveLinks(FFileName, target) != 0)
        return {};
    return syncCopiesBeside(target);
}

bool LogFile::hasEditsHere() const
{
    QString target;
    return resolveLinks(FFileName, target) == 0 && !EditLedger::load(target).isEmpty();
}

QList<CopyMerge> LogFile::takeMerges()
{
    return std::exchange(FMerges, {});
}

ChangeStamps LogFile::change(const QString& name, const std::function<bool(LogRewrite&)>& patch,
                             const std::function<void(const QString&)>& landed,
                             const EditHistory& pending)
{
    LogRewrite rewrite(FFileName, name, FLockTimeout, pending);
    // Told whether the change lands or not, those of its reads again included.
    const auto told = qScopeGuard([&] { FMerges += rewrite.merges(); });
    if (rewrite.land([&] { return patch(rewrite); }, [&] { rewrite.read(); }) && landed)
        landed(rewrite.target()); // still under the lock
    return {rewrite.stampBefore(), rewrite.stampAfter()};
}
