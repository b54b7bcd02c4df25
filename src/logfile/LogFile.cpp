#include "LogFile.h"

#include "FileReader.h"
#include "IniText.h"

#include <QFile>
#include <QSet>
#include <sys/stat.h>

LogFile::LogFile(QString fileName, std::function<void()> whileWaiting)
    : FFileName(std::move(fileName)), FWhileWaiting(std::move(whileWaiting))
{
}

FileStamp LogFile::stamp() const
{
    struct stat info = {};
    if (::stat(QFile::encodeName(FFileName).constData(), &info) != 0)
        return {};
    return {qint64(info.st_dev), qint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

QStringList LogFile::listProjects() const
{
    FileReader reader(FFileName);
    const LogLayout layout = scanLog(reader, FFileName);
    QStringList names;
    QSet<QString> seen;
    for (const SectionHeader& header : layout.headers) {
        const QString folded = header.name.toCaseFolded();
        if (!header.name.isEmpty() && !seen.contains(folded)) {
            seen.insert(folded);
            names.append(header.name);
        }
    }
    return names;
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
    const LogLayout layout = scanLog(reader, FFileName);
    // Only the project's own sections are read into memory.
    for (qsizetype index : layout.sectionsNamed(name)) {
        const qsizetype begin = layout.headers[index].end, end = layout.sectionEnd(index);
        const IniText section(reader.readAt(begin, end), layout.encoding, begin);
        entries.FText.reserve(entries.FText.size() + (end - begin));
        section.forEachLine([&](const IniLine& line) {
            if (line.kind != IniLine::Entry)
                return;
            LogEntries::Entry entry;
            section.appendEntry(line, entries.FText, entry.key, entry.value);
            entries.FEntries.append(entry);
        });
    }
    return entries;
}
