#include "LogFile.h"

#include "FileReader.h"
#include "IniText.h"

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

namespace {

// Reads [begin, end) of the file through one small buffer, in pieces that end at a line
// break, each seen as an IniText: a large section never lands in fresh memory whole.
template <typename Visit>
void forEachPiece(FileReader& reader, qsizetype begin, qsizetype end, TextEncoding encoding,
                  Visit&& visit)
{
    constexpr qsizetype PieceSize = 64 * 1024;
    const int unit = codeUnitSize(encoding);
    const qsizetype low = encoding == TextEncoding::Utf16BE ? 1 : 0; // the ASCII byte
    QByteArray buffer(PieceSize, Qt::Uninitialized);
    while (begin < end) {
        if (buffer.size() < PieceSize)
            buffer.resize(PieceSize);
        const qsizetype got =
            reader.readAt(begin, buffer.data(), std::min(buffer.size(), end - begin));
        if (got == 0)
            return;
        // Up to the last line break, but not a CR whose LF may come next; a line longer
        // than the buffer gets a larger one.
        const auto isBreak = [&](qsizetype at) {
            const char c = buffer[at + low];
            return (c == '\n' || c == '\r') && (unit == 1 || buffer[at + 1 - low] == 0);
        };
        qsizetype cut = got - got % unit;
        if (begin + got < end) {
            qsizetype at = cut - 2 * unit;
            while (at >= 0 && !isBreak(at))
                at -= unit;
            cut = at + unit;
            if (cut <= 0) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
        }
        visit(IniText(QByteArray::fromRawData(buffer.constData(), cut), encoding, begin));
        begin += cut;
    }
}

} // namespace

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
        forEachPiece(reader, begin, end, layout.encoding, [&](const IniText& piece) {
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
