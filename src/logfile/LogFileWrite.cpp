// The store's changes: each a read-modify-write of the whole file under the folder lock.
#include "LogFile.h"

#include "FileIo.h"
#include "IniText.h"
#include "LogSections.h"

#include <deque>
#include <optional>

namespace {

struct Section
{
    IniLine header;
    QList<IniLine> body;
    qsizetype end = 0;
};

// A line break typed into a name or text would split the line in the file.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString headerLine(const QString& project)
{
    return QLatin1Char('[') + oneLine(project) + QLatin1Char(']');
}

void appendEntryLine(QString& lines, const QString& key, const QString& value,
                     QStringView lineBreak)
{
    lines += oneLine(key);
    lines += QLatin1Char('=');
    lines += quoteValue(oneLine(value));
    lines += lineBreak;
}

// The new file as pieces: ranges of the old file's bytes, copied as they are, and new
// lines in the old file's encoding. The pieces go straight to the disk, so a large log
// is never copied into a second buffer.
class Output
{
public:
    // A line feed is one byte in every 8-bit encoding, so telling the file's encoding
    // (a pass over all of it) waits until new text must be encoded.
    explicit Output(const IniText& text)
        : FText(text),
          FNewline(text.isUtf16() ? encodeText(text.encoding(), u"\n") : QByteArray("\n"))
    {
    }

    void copy(qsizetype begin, qsizetype end)
    {
        if (begin >= end)
            return;
        closeOpenLine();
        const QByteArrayView piece = QByteArrayView(FText.bytes()).sliced(begin, end - begin);
        FPieces.append(piece);
        FOpen = !piece.endsWith(FNewline);
    }
    void copy(const IniLine& line) { copy(line.begin, line.end); }

    // Whole lines, each ending in the file's line break.
    void lines(const QString& text)
    {
        if (FPieces.isEmpty())
            add(byteOrderMark(FText.encoding()));
        closeOpenLine();
        add(encodeText(FText.encoding(), text));
    }

    const QList<QByteArrayView>& pieces() const { return FPieces; }

private:
    // The old file's last line may lack its line break; it gets one when more follows.
    void closeOpenLine()
    {
        if (FOpen)
            add(FText.lineBreak());
        FOpen = false;
    }

    void add(QByteArray bytes)
    {
        FOwned.push_back(std::move(bytes));
        FPieces.append(FOwned.back());
    }

    const IniText& FText;
    QByteArray FNewline;
    std::deque<QByteArray> FOwned; // keeps its elements in place as it grows
    QList<QByteArrayView> FPieces;
    bool FOpen = false;
};

QList<Section> matchingSections(const IniText& text, const QString& project)
{
    QList<Section> found;
    forEachSection(text, project, [&](const IniLine& header, qsizetype end) {
        Section section{header, {}, end};
        text.forEachLine(header.end, end, [&](const IniLine& line) { section.body.append(line); });
        found.append(std::move(section));
    });
    return found;
}

} // namespace

// One read-modify-write of the file: holds the folder lock from the read to the rename.
class LogFile::Rewrite
{
public:
    explicit Rewrite(const QString& fileName)
        : FFileName(fileName), FLock(fileName), FText(readWholeFile(fileName))
    {
        removeStaleTemporaries(fileName);
    }

    // New lines, each ended by "\n", as they go into this file: its encoding made able
    // to hold them, its line-break style used.
    QString fitLines(QString lines)
    {
        // A Windows-1252 file that cannot hold a new text becomes UTF-16LE as a whole,
        // which Windows also reads as Unicode.
        if (!canEncodeText(FText->encoding(), lines)) {
            const QString all = decodeText(FText->encoding(), FText->bytes());
            FText.emplace(byteOrderMark(TextEncoding::Utf16LE) +
                          encodeText(TextEncoding::Utf16LE, all));
        }
        const QString lineBreak = FText->lineBreakText();
        if (lineBreak != u"\n")
            lines.replace(QLatin1Char('\n'), lineBreak);
        return lines;
    }

    void appendAtEnd(const QString& lines)
    {
        Output output(*FText);
        output.copy(0, FText->bytes().size());
        output.lines(lines);
        commit(output);
    }

    const IniText& text() const { return *FText; }

    QList<Section> sections(const QString& project) const
    {
        return matchingSections(*FText, project);
    }

    void commit(const Output& output) { replaceFileAtomically(FFileName, output.pieces(), FLock); }

private:
    QString FFileName;
    FolderLock FLock;
    std::optional<IniText> FText;
};

void LogFile::eraseProject(const QString& project)
{
    const QString name = projectName(project);
    if (name.isEmpty())
        return;
    Rewrite rewrite(FFileName);
    const IniText& text = rewrite.text();
    Output output(text);
    qsizetype copied = 0;
    forEachSection(text, name, [&](const IniLine& header, qsizetype end) {
        output.copy(copied, header.begin);
        copied = end;
    });
    if (copied == 0)
        return; // no such section
    output.copy(copied, text.bytes().size());
    rewrite.commit(output);
}

void LogFile::writeEntry(const QString& project, const QString& key, const QString& value)
{
    const QString name = projectName(project);
    if (name.isEmpty())
        return;
    Rewrite rewrite(FFileName);
    QString newLine;
    appendEntryLine(newLine, key, value, u"\n");
    const QString header = rewrite.fitLines(headerLine(name) + QLatin1Char('\n'));
    newLine = rewrite.fitLines(newLine);
    const IniText& text = rewrite.text();
    const QList<Section> sections = rewrite.sections(name);
    if (sections.isEmpty())
        return rewrite.appendAtEnd(header + newLine);

    Output output(text);
    const QString wantedKey = oneLine(key).trimmed();
    for (const Section& section : sections) {
        for (const IniLine& line : section.body) {
            if (line.kind == IniLine::Entry && sameName(text.key(line), wantedKey)) {
                output.copy(0, line.begin);
                output.lines(newLine);
                output.copy(line.end, text.bytes().size());
                rewrite.commit(output);
                return;
            }
        }
    }
    // A new key goes after the section's last non-blank line, before any blank lines
    // that separate it from the next section.
    qsizetype insertAt = sections.first().header.end;
    for (const IniLine& line : sections.first().body) {
        if (!text.isBlank(line))
            insertAt = line.end;
    }
    output.copy(0, insertAt);
    output.lines(newLine);
    output.copy(insertAt, text.bytes().size());
    rewrite.commit(output);
}

void LogFile::replaceProject(const QString& project, const QList<LogEntry>& entries)
{
    const QString name = projectName(project);
    if (name.isEmpty())
        return;
    Rewrite rewrite(FFileName);
    QString block; // all entry lines, built and encoded in one piece
    block.reserve(entries.size() * 64);
    for (const LogEntry& entry : entries)
        appendEntryLine(block, entry.key, entry.value, u"\n");
    const QString header = rewrite.fitLines(headerLine(name) + QLatin1Char('\n'));
    block = rewrite.fitLines(std::move(block));
    const IniText& text = rewrite.text();
    const QList<Section> sections = rewrite.sections(name);
    if (sections.isEmpty())
        return rewrite.appendAtEnd(header + block);

    // Sections of the same name merge into the first one's place. Their comments and
    // other non-entry lines stay: those before the first entry line above the entries,
    // the rest below them; a section without entries gets them after its last
    // non-blank line.
    QList<IniLine> body;
    for (const Section& section : sections)
        body += section.body;
    qsizetype insertAt = -1;
    for (qsizetype i = 0; i < body.size() && insertAt < 0; ++i) {
        if (body[i].kind == IniLine::Entry)
            insertAt = i;
    }
    if (insertAt < 0) {
        insertAt = 0;
        for (qsizetype i = 0; i < body.size(); ++i) {
            if (!text.isBlank(body[i]))
                insertAt = i + 1;
        }
    }

    Output output(text);
    output.copy(0, sections.first().header.begin);
    output.lines(header);
    for (qsizetype i = 0; i <= body.size(); ++i) {
        if (i == insertAt && !block.isEmpty())
            output.lines(block);
        if (i < body.size() && body[i].kind != IniLine::Entry)
            output.copy(body[i]);
    }
    for (qsizetype i = 1; i < sections.size(); ++i)
        output.copy(sections[i - 1].end, sections[i].header.begin);
    output.copy(sections.last().end, text.bytes().size());
    rewrite.commit(output);
}
