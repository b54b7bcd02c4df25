#pragma once

#include "FileReader.h"

#include <QList>
#include <QString>
#include <QStringList>

class EditHistory;
class LogRewrite;

// What a merge did with one copy.
struct CopyMerge
{
    QString copy;   // the copy's file
    int added = 0;  // entries the log did not have
    QString kept;   // why it stays beside the log; empty when it was removed
    FileStamp read; // the file as it was read: only that file is removed
};

// Removes a merged copy if it is still the file that was read. It is first renamed aside
// under a copy's name of its own, so a version the sync tool puts under the old name
// meanwhile stays; an aside that changed since it was read stays too, to be merged by
// the next write. Gives whether it was removed.
bool removeMergedCopy(CopyMerge& merge, const QString& target);

// What merging copies into a log comes to, as data: lines to insert at places of the log
// as it was read ("\n" for its line break), every line added (the new version's encoding
// must hold them), and what became of each copy. Nothing is written.
struct CopyMergePlan
{
    struct Insertion
    {
        qsizetype at;
        QString lines;
    };
    QList<Insertion> insertions;
    // Lines of the log replaced or taken out: an old text of an entry edited here.
    struct Replacement
    {
        qsizetype begin, end;
        QString text;
    };
    QList<Replacement> replacements;
    QString added;
    QList<CopyMerge> merges;
};

// Every entry of the copies (files in the log's folder) that the log, as the rewrite read
// it, lacks, key and text alike, in the section of its project (made at the end, named as
// the copy has it, where the log has none). Of the copies, those whose every line is then
// in the log are to be removed; one with lines that are no entries and that the log lacks,
// or that cannot be read, is kept. Of an entry this computer edited (history), a text it
// replaced is no entry to add, and gives its place in the log to the newer text a copy
// has. Reads the copies and the log's sections concerned.
CopyMergePlan planCopyMerge(LogRewrite& rewrite, const QStringList& copies,
                            const EditHistory& history);
