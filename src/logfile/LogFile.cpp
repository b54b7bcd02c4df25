#include "LogFile.h"

#include "FileIo.h"
#include "IniText.h"
#include "LogSections.h"

#include <QSet>
#include <optional>

QString projectName(const QString& typed)
{
    return typed.trimmed();
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

LogFile::LogFile(QString fileName) : FFileName(std::move(fileName)) {}

namespace {

// The section names of a log, each once, letter case aside.
class ProjectList
{
public:
    // False, adding nothing more, at a name that is not ASCII when asciiOnly: such a
    // name can only be decoded knowing the encoding of the whole file.
    bool add(const IniText& text, bool asciiOnly)
    {
        bool done = true;
        text.forEachHeader([&](const IniLine& header) {
            if (!done)
                return;
            if (asciiOnly && !text.isAscii(header.partBegin, header.partEnd)) {
                done = false;
                return;
            }
            const QString name = text.sectionName(header);
            if (!name.isEmpty() && !FSeen.contains(name.toCaseFolded())) {
                FSeen.insert(name.toCaseFolded());
                FNames.append(name);
            }
        });
        return done;
    }

    const QStringList& names() const { return FNames; }

private:
    QStringList FNames;
    QSet<QString> FSeen;
};

} // namespace

namespace {

// Streams a log through a small buffer, in pieces of whole lines: touching a large
// history's worth of fresh memory costs more than reading it, and these reads happen at
// start-up and at every choice of a project. visit(piece) returns false to give up, and
// a UTF-16 file gives up at once; the caller then reads the file whole. True where every
// piece was visited.
template <typename Visit> bool forEachPiece(const QString& fileName, Visit&& visit)
{
    constexpr qsizetype PieceSize = 128 * 1024; // fits the processor's cache
    FileReader reader(fileName);
    QByteArray buffer;
    buffer.reserve(PieceSize + 4096); // and the rest of a line that a piece cut
    for (bool startOfFile = true;;) {
        const qsizetype kept = buffer.size();
        buffer.resize(kept + PieceSize);
        const qsizetype got = reader.read(buffer.data() + kept, PieceSize);
        buffer.resize(kept + got);
        const qsizetype complete = got == 0 ? buffer.size() : buffer.lastIndexOf('\n') + 1;
        if (complete > 0) {
            IniText piece(QByteArray::fromRawData(buffer.constData(), complete), startOfFile);
            if (piece.isUtf16() || !visit(piece))
                return false;
            buffer.remove(0, complete);
            startOfFile = false;
        }
        if (got == 0)
            return true;
    }
}

} // namespace

QStringList LogFile::listProjects() const
{
    ProjectList projects;
    if (forEachPiece(FFileName, [&](IniText& piece) { return projects.add(piece, true); }))
        return projects.names();
    ProjectList whole;
    whole.add(IniText(readWholeFile(FFileName)), false);
    return whole.names();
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

    const auto collect = [&](const IniText& text, qsizetype begin, qsizetype end) {
        // Room for these lines at once, growing as a list grows, so appending never copies.
        QString& all = entries.FText;
        if (all.size() + (end - begin) > all.capacity())
            all.reserve(std::max(all.size() + (end - begin), 2 * all.capacity()));
        text.forEachLine(begin, end, [&](const IniLine& line) {
            if (line.kind != IniLine::Entry)
                return;
            IniText::Span key, value;
            text.appendEntry(line, entries.FText, key, value);
            entries.FSpans.append(
                LogEntries::Entry{{key.begin, key.length}, {value.begin, value.length}});
        });
    };

    // The file streams (see forEachPiece) and the lines are decoded piece by piece.
    // Until a byte-order mark or a byte that is not UTF-8 tells the encoding, non-ASCII
    // text is taken as UTF-8; should the file turn out to be Windows-1252 after that, or
    // hold a section name that is not ASCII, it is read again as a whole.
    std::optional<TextEncoding> known;
    bool guessed = false;
    bool inside = false;
    const bool streamed = forEachPiece(FFileName, [&](IniText& piece) {
        if (!known && piece.encodingIfMarked() == TextEncoding::Utf8Bom)
            known = TextEncoding::Utf8;
        if (!piece.checkAscii() && !known) {
            if (isValidUtf8(piece.bytes()))
                guessed = true;
            else if (guessed)
                return false;
            else
                known = TextEncoding::Windows1252;
        }
        piece.setEncoding(known.value_or(TextEncoding::Utf8));
        qsizetype from = 0;
        bool readable = true;
        piece.forEachHeader([&](const IniLine& header) {
            if (!readable)
                return;
            if (inside)
                collect(piece, from, header.begin);
            readable = piece.isAscii(header.partBegin, header.partEnd);
            inside = readable && sameName(piece.sectionName(header), name);
            from = header.end;
        });
        if (inside)
            collect(piece, from, piece.bytes().size());
        return readable;
    });
    if (!streamed) {
        entries = {};
        const IniText text(readWholeFile(FFileName));
        forEachSection(text, name, [&](const IniLine& header, qsizetype end) {
            collect(text, header.end, end);
        });
    }
    return entries;
}
