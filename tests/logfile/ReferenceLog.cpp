/*
 * Works out in memory how Windows' profile functions would read a log and which bytes a change to
 * it must leave. Both directions start from the bytes: an encoding is chosen, parse cuts the file
 * into lines, and classify sorts a line into header, comment, entry or other. A write builds a
 * Rewrite, which finds the project's sections, collects changes under the old line numbers and
 * joins the new file in result(). The text to be written has to pass through fit() before
 * result(), since fit() decides the encoding of the whole output. Reading for Windows takes a
 * separate path, with its own splitting and its own rules for lines without "=".
 */
#include "ReferenceLog.h"

#include "ProfileText.h"

#include <QMap>
#include <QSet>
#include <QStringDecoder>
#include <QStringTokenizer>
#include <algorithm>

namespace {

// Gives 3 for a UTF-8 mark, 2 for either UTF-16 mark and 0 without one, so the result can be used
// directly as the offset of the first text byte.
qsizetype markSize(const QByteArray& file)
{
    if (file.startsWith("\xEF\xBB\xBF"))
        return 3;
    if (file.startsWith("\xFF\xFE") || file.startsWith("\xFE\xFF"))
        return 2;
    return 0;
}

bool isUtf8(QByteArrayView bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works only when its result is turned into a QString, so this otherwise unused
    // variable has to stay: without it hasError() would have nothing to report.
    const QString decoded = utf8.decode(bytes);
    return !utf8.hasError();
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

// bytes: whole lines, or, for a log that mixes UTF-8 and Windows-1252 lines, one line.
QString decodeWhole(TextEncoding encoding, QByteArrayView bytes)
{
    // The mixed encoding is settled here for the bytes given, UTF-8 if they are valid as such and
    // Windows-1252 if not. Passing several lines at once would let one invalid line decide for the
    // others.
    if (encoding == TextEncoding::Utf8OrWindows1252)
        encoding = isUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
    if (encoding == TextEncoding::Utf8)
        return QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless).decode(bytes);
    return decodeText(encoding, bytes);
}

// Takes off one pair at most, and only a matching one: "'a'" within double quotes keeps its single
// quotes, and a lone quote mark stays because two characters are needed.
QString unquoted(QStringView value)
{
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        return value.sliced(1, value.size() - 2).toString();
    return value.toString();
}

// One line of the file: its content and its line break as the file's bytes, and the
// content as text.
struct Line
{
    QByteArray content, lineBreak;
    QString text;
};

// Mark, then content and break of each line in order, then tail, give back the file byte for byte.
// Rewrite relies on this to leave untouched lines as they were.
struct Parsed
{
    TextEncoding encoding;
    QByteArray mark, tail; // tail: a stray odd byte of UTF-16
    QList<Line> lines;
};

Parsed parse(const QByteArray& file, TextEncoding encoding)
{
    Parsed parsed{encoding, file.first(markSize(file)), {}, {}};
    const int unit = codeUnitSize(encoding);
    // Rounds the data down to whole code units. A UTF-16 file of 9 bytes with a 2-byte mark has 2
    // + 7 / 2 * 2 = 8, so the last byte becomes the tail and unitAt never reads past the end.
    const qsizetype dataEnd = parsed.mark.size() + (file.size() - parsed.mark.size()) / unit * unit;
    parsed.tail = file.sliced(dataEnd);
    const auto unitAt = [&](qsizetype at) -> char16_t {
        if (unit == 1)
            return uchar(file[at]);
        const char16_t first = uchar(file[at]), second = uchar(file[at + 1]);
        return encoding == TextEncoding::Utf16BE ? char16_t(first << 8 | second)
                                                 : char16_t(second << 8 | first);
    };
    qsizetype at = parsed.mark.size();
    while (at < dataEnd) {
        qsizetype contentEnd = at;
        while (contentEnd < dataEnd && unitAt(contentEnd) != u'\n' && unitAt(contentEnd) != u'\r')
            contentEnd += unit;
        qsizetype end = contentEnd;
        if (end < dataEnd)
            end += unit;
        // CR followed by LF is one break, while LF followed by CR is two, with an empty line
        // between them. A last line without a break gets an empty lineBreak, and a file that ends
        // in a break gets no extra line after it.
        if (end < dataEnd && unitAt(contentEnd) == u'\r' && unitAt(end) == u'\n')
            end += unit;
        const QByteArray content = file.sliced(at, contentEnd - at);
        parsed.lines.append(
            {content, file.sliced(contentEnd, end - contentEnd), decodeWhole(encoding, content)});
        at = end;
    }
    return parsed;
}

enum class Kind
{
    Header,
    Comment,
    Entry,
    Other
};

struct Classified
{
    Kind kind = Kind::Other;
    QString name;  // Header
    QString key;   // Entry
    QString value; // Entry, as read
};

Classified classify(const QString& line)
{
    qsizetype first = 0;
    while (first < line.size() && isProfileSpace(line[first].unicode()))
        ++first;
    const QStringView rest = QStringView(line).sliced(first);
    if (rest.startsWith(u'[')) {
        // The last "]" closes the name, so "[a]b]" is named "a]b". Without any "]" the line falls
        // through to the search for "=", and "[a=b" is an entry with the key "[a".
        const qsizetype close = rest.lastIndexOf(u']');
        if (close > 0)
            return {Kind::Header, profileTrimmed(rest.sliced(1, close - 1)).toString(), {}, {}};
    } else if (rest.startsWith(u';')) {
        return {Kind::Comment, {}, {}, {}};
    }
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return {};
    // Trimming comes before unquoting, so blanks inside the quotes survive: the line k = " x" has
    // the key k and a value that still begins with its blank.
    return {Kind::Entry,
            {},
            profileTrimmed(QStringView(line).first(equals)).toString(),
            unquoted(profileTrimmed(QStringView(line).sliced(equals + 1)))};
}

bool isBlankLine(const QString& text)
{
    for (QChar c : text) {
        if (!isProfileSpace(c.unicode()))
            return false;
    }
    return true;
}

// Replaces one character by one, so CR LF becomes two blanks. A break left in a key, value or name
// would split the written line in two.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// Adds quotes where a read would otherwise change the value: blanks at an end would be trimmed,
// and a matching pair of its own would be taken off. The value 'a' is written as "'a'" and reads
// back with its single quotes.
QString quoted(const QString& value)
{
    const bool losesBlanks = profileTrimmed(value).size() != value.size();
    const bool losesQuotes = value.size() >= 2 &&
                             (value.front() == u'"' || value.front() == u'\'') &&
                             value.back() == value.front();
    return losesBlanks || losesQuotes ? u'"' + value + u'"' : value;
}

// Refuses a key that would turn its line into a header or comment, or that would be cut at its own
// "=". Text needs no such check, because the first "=" of the line ends the key; only a NUL rules
// it out.
bool readsBack(const QString& key, const QString& text)
{
    const QStringView trimmed = profileTrimmed(key);
    return !trimmed.startsWith(u'[') && !trimmed.startsWith(u';') && !key.contains(u'=') &&
           !key.contains(QChar(0)) && !text.contains(QChar(0));
}

// A Windows-1252 line that is valid UTF-8 would read as UTF-8 once the log holds both.
bool holds(TextEncoding encoding, const QString& text)
{
    if (encoding == TextEncoding::Utf8OrWindows1252)
        return false;
    // Encoding and decoding again shows whether a character was lost. In Windows-1252 "é" is the
    // byte E9, not valid UTF-8 alone, and passes; "Ã©" is C3 A9, which is valid UTF-8, and is
    // refused.
    const QByteArray bytes = encodeText(encoding, text);
    if (encoding == TextEncoding::Windows1252 && !isAscii(bytes) && isUtf8(bytes))
        return false;
    return decodeText(encoding, bytes) == text;
}

// The whole change on the lines of the file, in memory.
class Rewrite
{
public:
    // FEncoding is initialised from FParsed, so FParsed has to stay declared before it. A log of
    // mixed lines starts out as UTF-16LE, so a change that reaches result() converts the whole
    // file, even an erase.
    Rewrite(const QByteArray& file, const QString& project)
        : FParsed(parse(file, referenceEncoding(file))),
          FEncoding(FParsed.encoding == TextEncoding::Utf8OrWindows1252 ? TextEncoding::Utf16LE
                                                                        : FParsed.encoding)
    {
        if (!FParsed.lines.isEmpty() && !FParsed.lines.front().lineBreak.isEmpty())
            FLineBreak = decodeText(FParsed.encoding, FParsed.lines.front().lineBreak);
        // An end of -1 marks a section still open; the next header of any name closes it, or else
        // the end of the file. For project A in the lines [A], x=1, [B], [A], y=2 the sections are
        // 0 to 2 and 3 to 5, end not included.
        for (qsizetype i = 0; i < FParsed.lines.size(); ++i) {
            const Classified line = classify(FParsed.lines[i].text);
            if (line.kind == Kind::Header) {
                if (!FSections.isEmpty() && FSections.back().end < 0)
                    FSections.back().end = i;
                if (sameName(line.name, project))
                    FSections.append({i, -1});
            }
        }
        if (!FSections.isEmpty() && FSections.back().end < 0)
            FSections.back().end = FParsed.lines.size();
    }

    struct Section
    {
        qsizetype begin, end; // line indices: header, and after the last line
    };
    const QList<Section>& sections() const { return FSections; }
    const Line& line(qsizetype i) const { return FParsed.lines[i]; }
    qsizetype lineCount() const { return FParsed.lines.size(); }

    // One character the encoding can't hold moves the whole file to UTF-16LE, and nothing moves it
    // back.
    void fit(const QString& text)
    {
        if (!holds(FEncoding, text))
            FEncoding = TextEncoding::Utf16LE;
    }

    // Indices stay those of the old file: changes are collected, then made at the end.
    void replace(qsizetype i, const QString& text) { FReplaced.insert(i, text); }
    // Texts for the same index keep the order of the calls. The index may equal lineCount(), which
    // puts them at the end of the file.
    void insertBefore(qsizetype i, const QString& text) { FInserted[i].append(text); }
    void remove(qsizetype i) { FRemoved.insert(i); }

    QByteArray result() const
    {
        const auto encode = [&](const QString& text) { return encodeText(FEncoding, text); };
        QList<Line> lines;
        // Runs one step past the last line so that insertions at the end are made too. Insertions
        // come before the check for removal, so they stand even where the old line goes.
        for (qsizetype i = 0; i <= FParsed.lines.size(); ++i) {
            const auto inserted = FInserted.constFind(i);
            if (inserted != FInserted.cend()) {
                // A last line without a break needs one before anything follows it, or "a=1" and
                // "b=2" would become "a=1b=2".
                if (!lines.isEmpty() && lines.back().lineBreak.isEmpty())
                    lines.back().lineBreak = encode(FLineBreak);
                for (const QString& text : *inserted)
                    lines.append({encode(text), encode(FLineBreak), text});
                // A lone CR before a blank line of a lone LF would join it.
                if (FLineBreak == u"\r" && i < FParsed.lines.size() &&
                    FParsed.lines[i].content.isEmpty() &&
                    decodeText(FParsed.encoding, FParsed.lines[i].lineBreak) == u"\n")
                    lines.back().lineBreak = encode(QStringLiteral("\r\n"));
            }
            if (i == FParsed.lines.size())
                break;
            if (FRemoved.contains(i))
                continue;
            // With the encoding unchanged, the old bytes are copied rather than encoded again, so
            // even bytes that don't survive decoding stay as they were. A replaced line keeps its
            // own kind of break.
            const Line& old = FParsed.lines[i];
            if (FReplaced.contains(i))
                lines.append(Line{encode(FReplaced[i]),
                                  FEncoding == FParsed.encoding
                                      ? old.lineBreak
                                      : encode(decodeText(FParsed.encoding, old.lineBreak)),
                                  FReplaced[i]});
            else if (FEncoding == FParsed.encoding)
                lines.append(old);
            else
                lines.append({encode(old.text), encode(decodeText(FParsed.encoding, old.lineBreak)),
                              old.text});
        }
        // A file that keeps its encoding keeps its mark, or its lack of one; a converted file gets
        // the mark of the new encoding.
        QByteArray bytes = FEncoding == FParsed.encoding ? FParsed.mark : byteOrderMark(FEncoding);
        for (const Line& line : lines)
            bytes += line.content + line.lineBreak;
        return bytes + FParsed.tail;
    }

private:
    Parsed FParsed;
    TextEncoding FEncoding;
    QString FLineBreak = QStringLiteral("\r\n"); // a file without any takes Windows'
    QList<Section> FSections;
    QMap<qsizetype, QString> FReplaced;
    QMap<qsizetype, QStringList> FInserted;
    QSet<qsizetype> FRemoved;
};

// Breaks become blanks before the value is quoted: key k with the value "a" and a final LF ends in
// a blank and is written as k="a ".
QString entryLine(const QString& key, const QString& value)
{
    return oneLine(key) + u'=' + quoted(oneLine(value));
}

// After the section's last line that is not blank (the header at least), or, if
// afterEntries, after its last entry where it has one.
qsizetype insertionLine(const Rewrite& rewrite, const Rewrite::Section& section, bool afterEntries)
{
    // For a header at 4, an entry at 5, a comment at 6, a blank line at 7 and an end of 8,
    // afterText comes to 7 and afterEntry to 6. A section with no entries gives afterText in both
    // modes.
    qsizetype afterText = section.begin + 1, afterEntry = -1;
    for (qsizetype i = section.begin; i < section.end; ++i) {
        if (!isBlankLine(rewrite.line(i).text))
            afterText = i + 1;
        if (i > section.begin && classify(rewrite.line(i).text).kind == Kind::Entry)
            afterEntry = i + 1;
    }
    return afterEntries && afterEntry >= 0 ? afterEntry : afterText;
}

} // namespace

TextEncoding referenceEncoding(const QByteArray& file)
{
    // The hint sees at most the first 64 KiB; if it finds anything but an eight-bit encoding, that
    // is final. The checks below go over the whole file.
    const EncodingHint hint = encodingHint(file.first(std::min<qsizetype>(file.size(), 64 * 1024)));
    if (hint.kind != EncodingHint::EightBit)
        return hint.encoding;
    if (isAscii(file)) {
        // Windows' line break, or none yet: a Windows log, in its code page.
        const qsizetype lineBreak = file.indexOf('\n'), cr = file.indexOf('\r');
        // Only the first break counts. "a", CR, LF has cr 1 and lineBreak 2, so Windows-1252; a
        // file whose first break is a lone LF is UTF-8 even if CR LF follows later.
        const bool crlf = cr >= 0 && (lineBreak < 0 || cr < lineBreak) && cr + 1 == lineBreak;
        return crlf || (cr < 0 && lineBreak < 0) ? TextEncoding::Windows1252 : TextEncoding::Utf8;
    }
    if (isUtf8(file.sliced(markSize(file))))
        return TextEncoding::Utf8;
    // UTF-8 lines among Windows-1252 ones: each line reads in the encoding it is valid in.
    for (const Line& line : parse(file, TextEncoding::Windows1252).lines) {
        // ASCII lines are passed over because they read the same either way. One other line that
        // is valid UTF-8 is enough, as the file as a whole has already failed that test.
        if (!isAscii(line.content) && isUtf8(line.content))
            return TextEncoding::Utf8OrWindows1252;
    }
    return TextEncoding::Windows1252;
}

QList<WindowsSection> readAsWindows(const QByteArray& file, TextEncoding encodingWithoutMark)
{
    // The caller's encoding holds only for a file without a mark; a mark overrides it.
    TextEncoding encoding = encodingWithoutMark;
    if (file.startsWith("\xEF\xBB\xBF"))
        encoding = TextEncoding::Utf8;
    else if (file.startsWith("\xFF\xFE"))
        encoding = TextEncoding::Utf16LE;
    else if (file.startsWith("\xFE\xFF"))
        encoding = TextEncoding::Utf16BE;
    const QByteArray data = file.sliced(markSize(file));
    QString text;
    if (encoding == TextEncoding::Utf8OrWindows1252) { // line by line
        for (const Line& line : parse(data, TextEncoding::Windows1252).lines)
            text += decodeWhole(encoding, line.content) + QString::fromLatin1(line.lineBreak);
    } else {
        text =
            decodeWhole(encoding, QByteArrayView(data).first(data.size() / codeUnitSize(encoding) *
                                                             codeUnitSize(encoding)));
    }
    // Starts with the section without a name, so sections.back() exists from the first line on. It
    // stays in the result even when it has no keys.
    QList<WindowsSection> sections{{}};
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        // Splitting at LF and then at CR leaves an empty part at each CR LF, which the check below
        // drops.
        for (QStringView part : QStringTokenizer(line, u'\r')) {
            const QStringView trimmed = profileTrimmed(part);
            if (trimmed.isEmpty())
                continue;
            if (trimmed.front() == u'[') {
                const qsizetype close = trimmed.lastIndexOf(u']');
                if (close > 0) {
                    sections.append({profileTrimmed(trimmed.sliced(1, close - 1)).toString(), {}});
                    continue;
                }
            }
            if (trimmed.front() == u';')
                continue;
            const qsizetype equals = trimmed.indexOf(u'=');
            if (equals < 0) {
                // Unlike classify, which calls such a line Other, this keeps it as a key without a
                // value, distinct from "key=" with its empty value.
                sections.back().keys.append({trimmed.toString(), std::nullopt});
                continue;
            }
            sections.back().keys.append({profileTrimmed(trimmed.first(equals)).toString(),
                                         unquoted(profileTrimmed(trimmed.sliced(equals + 1)))});
        }
    }
    return sections;
}

// Returns nothing if a line would not read back, and the same bytes if the name is empty or there
// is nothing to act on. Otherwise the changes are collected and result() is built once at the end.
std::optional<QByteArray> referenceWrite(const QByteArray& file, const ReferenceChange& change)
{
    const QString name = profileTrimmed(change.project).toString();
    if (name.isEmpty())
        return file;
    Rewrite rewrite(file, name);
    const QString header = u'[' + oneLine(name) + u']';
    const auto& sections = rewrite.sections();
    const auto appendSection = [&](const QStringList& lines) {
        for (const QString& line : QStringList{header} + lines)
            rewrite.insertBefore(rewrite.lineCount(), line);
    };

    switch (change.kind) {
    case ReferenceChange::Erase:
        if (sections.isEmpty())
            return file;
        // Every section of that name goes, with its comments and blank lines, up to the next
        // header.
        for (const Rewrite::Section& section : sections) {
            for (qsizetype i = section.begin; i < section.end; ++i)
                rewrite.remove(i);
        }
        break;
    case ReferenceChange::WriteEntry: {
        if (!readsBack(change.key, change.value + name))
            return std::nullopt;
        const QString line = entryLine(change.key, change.value);
        // The header is weighed too, even where the section exists and only the entry is written.
        rewrite.fit(header + line);
        if (sections.isEmpty()) {
            appendSection({line});
            break;
        }
        // Gives the wanted key the same treatment as a written and reread one, so that it compares
        // equal to what classify returns.
        const QString wanted = profileTrimmed(oneLine(change.key)).toString();
        bool found = false;
        for (const Rewrite::Section& section : sections) {
            // Stops at the first match across all sections of the project; later entries with the
            // same key stay as they are.
            for (qsizetype i = section.begin + 1; i < section.end && !found; ++i) {
                const Classified entry = classify(rewrite.line(i).text);
                if (entry.kind == Kind::Entry && sameName(entry.key, wanted)) {
                    rewrite.replace(i, line);
                    found = true;
                }
            }
        }
        // A new entry goes into the first section here, after its last line that is not blank,
        // whereas Apply adds to the last section, after its last entry.
        if (!found)
            rewrite.insertBefore(insertionLine(rewrite, sections.front(), false), line);
        break;
    }
    case ReferenceChange::Apply: {
        QStringList added;
        for (const LogEntry& entry : change.changes.added) {
            // All added and edited lines are checked before anything is collected, so one bad line
            // fails the whole change.
            if (!readsBack(entry.key, entry.value + name))
                return std::nullopt;
            added.append(entryLine(entry.key, entry.value));
        }
        QString edited;
        for (const EntryEdit& edit : change.changes.edited) {
            if (!readsBack(edit.key, edit.newText))
                return std::nullopt;
            edited += entryLine(edit.key, edit.newText);
        }
        if (change.changes.isEmpty())
            return file;
        rewrite.fit(header + added.join(QString()) + edited);
        if (sections.isEmpty()) {
            // Without a section there is no old line for an edit to match, so edits are dropped
            // and only additions create the section.
            if (added.isEmpty())
                return file;
            appendSection(added);
            break;
        }
        // A copy, from which an edit is removed once used, so each changes one line at most. With
        // two lines k=a and the edits a to b and a to c, the first line gets b and the second c.
        // Edits that match nothing are passed over.
        QList<EntryEdit> edits = change.changes.edited;
        for (const Rewrite::Section& section : sections) {
            for (qsizetype i = section.begin; i < section.end; ++i) {
                const Classified line = classify(rewrite.line(i).text);
                // Only the first header takes the caller's spelling, and only if it differs: for
                // the name Work, "[work] x" becomes "[Work] x". Later sections keep theirs.
                if (line.kind == Kind::Header && i == sections.front().begin && line.name != name) {
                    // What stands before the "[" and after the last "]" stays.
                    const QString old = rewrite.line(i).text;
                    rewrite.replace(i, old.left(old.indexOf(u'[')) + header +
                                           old.mid(old.lastIndexOf(u']') + 1));
                }
                if (line.kind != Kind::Entry)
                    continue;
                for (qsizetype e = 0; e < edits.size(); ++e) {
                    // The old value has to match as well as the key, which tells repeated keys
                    // apart. It is compared as read, without its outer quotes.
                    if (sameName(edits[e].key, line.key) && edits[e].oldText == line.value) {
                        rewrite.replace(i, entryLine(edits[e].key, edits[e].newText));
                        edits.removeAt(e);
                        break;
                    }
                }
            }
        }
        // The place is found on the old lines, which replace() leaves alone, so the edits above
        // don't shift it.
        const qsizetype at = insertionLine(rewrite, sections.back(), true);
        for (const QString& line : added)
            rewrite.insertBefore(at, line);
        break;
    }
    }
    return rewrite.result();
}
