#pragma once

#include "EditLedger.h"
#include "FileReader.h"
#include "LogLayout.h"
#include "SyncCopies.h"
#include "TextSpan.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class LogRewrite;

struct LogEntry
{
    QString key;
    QString value;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// A project's entries as read: all their text in one buffer and the places of each
// key and value in it, so that a long history costs no allocation per entry.
class LogEntries
{
public:
    qsizetype size() const { return FEntries.size(); }
    bool isEmpty() const { return FEntries.isEmpty(); }
    // The buffer the places are in; sharing it copies nothing.
    const QString& text() const { return FText; }
    TextSpan keySpan(qsizetype index) const { return FEntries[index].key; }
    TextSpan valueSpan(qsizetype index) const { return FEntries[index].value; }
    QStringView key(qsizetype index) const { return keySpan(index).in(FText); }
    QStringView value(qsizetype index) const { return valueSpan(index).in(FText); }
    QList<LogEntry> toList() const;

private:
    friend class LogFile;
    struct Entry
    {
        TextSpan key;
        TextSpan value;
    };

    QString FText;
    QList<Entry> FEntries;
};

// A change of one entry's text, made on the entry with that key and that old text.
struct EntryEdit
{
    QString key;
    QString oldText;
    QString newText;
};

// The file before a change, and as the change left it: none when something else is in
// it too (an append of another program carried over, or made since).
struct ChangeStamps
{
    FileStamp before;
    std::optional<FileStamp> after;
};

// What a window has to store for a project: entries to add at the section's end, and
// texts to change.
struct SectionChanges
{
    QList<LogEntry> added;
    QList<EntryEdit> edited;

    bool isEmpty() const { return added.isEmpty() && edited.isEmpty(); }
};

// The project log: an INI file with one section per project and one key=value line per
// entry. Every call reads the file from disk; of a file in a state seen before, only
// where a project's sections stand and what decides its encoding are kept, with its stamp
// (see LogLayout.h). Changes are read-modify-write cycles under a folder lock, applied to
// the file as it is then and written by an atomic rename; they touch only the lines
// concerned. Failures throw EIniFileException.
class LogFile
{
public:
    explicit LogFile(QString fileName);

    const QString& fileName() const { return FFileName; }

    // How long a change waits for another writer's lock before it fails.
    void setLockTimeout(int milliseconds) { FLockTimeout = milliseconds; }

    // The file as it stands now; a missing file has a stamp of its own.
    FileStamp stamp() const;
    // Section names in file order, each once (letter case aside), without blanks, and
    // without those known already.
    NameList listNames(const NameList& known = {}) const;
    QStringList listProjects() const { return listNames().toList(); }
    // The entries of every section of that name, in file order.
    LogEntries readProject(const QString& project) const;

    void eraseProject(const QString& project);
    void writeEntry(const QString& project, const QString& key, const QString& value);
    // Adds and edits as the section now stands in the file: entries that others wrote
    // meanwhile stay, an edit whose entry is gone is dropped. The first section of the
    // name takes the name as given. Gives the stamps the file had before and after the
    // change, so a caller that read it in the state before knows the section is what it
    // had plus the changes, and the file no other change than these.
    ChangeStamps applyChanges(const QString& project, const SectionChanges& changes);
    // Adds each entry unless the project has it already, key and text alike (what a copy
    // stored before it died unable to say so), once; gives those added.
    QList<LogEntry> addMissing(const QString& project, const QList<LogEntry>& entries);

    // Every change first merges what the sync tools of other computers left beside the
    // log (see SyncCopies.h); this merges and changes nothing else.
    void mergeCopies();
    // The copies beside the log now, to merge; none where the folder cannot be listed.
    QStringList syncCopies() const;
    // Whether this computer's ledger holds edits of the log's entries: a merge then also
    // settles two texts of one entry that another computer merged.
    bool hasEditsHere() const;
    // The folder the log's file is in, links followed.
    QString folder() const;
    // What the merges since the last call did with each copy.
    QList<CopyMerge> takeMerges();

private:
    // One read-modify-write: patch makes the change on the file as read, false when
    // there is nothing to write; landed is told the log's file once it is written.
    ChangeStamps change(const QString& name, const std::function<bool(LogRewrite&)>& patch,
                        const std::function<void(const QString&)>& landed = {},
                        const EditHistory& pending = {});

    QString FFileName;
    int FLockTimeout = 30000;
    QList<CopyMerge> FMerges;
};
