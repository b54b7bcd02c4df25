#include "LogFile.h"

#include "FileReader.h"
#include "IniText.h"
#include "PieceReader.h"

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
