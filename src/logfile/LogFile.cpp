#include "LogFile.h"

#include "FileReader.h"
#include "IniText.h"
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
        entries.FText.reserve(entries.FText.size() + (end - begin) / codeUnitSize(layout.encoding));
        forEachPiece(reader, begin, end, layout.encoding, [&](QByteArrayView bytes, qsizetype at) {
            const IniText piece(QByteArray::fromRawData(bytes.data(), bytes.size()),
                                layout.encoding, at);
            piece.forEachLine([&](const IniLine& line) {
                if (line.kind != IniLine::Entry)
                    return;
                LogEntries::Entry entry;
                piece.appendEntry(line, entries.FText, entry.key, entry.value);
                entries.FEntries.append(entry);
            });
        });
    }
    return entries;
}
