#pragma once

#include "TextCodec.h"

#include <QByteArray>
#include <QString>
#include <optional>

// One line of an INI file, as byte offsets into the file so that lines outside the
// part being rewritten can be copied byte for byte.
struct IniLine
{
    enum Kind
    {
        Header,
        Entry,
        Comment,
        Other
    };

    qsizetype begin = 0;
    qsizetype contentEnd = 0; // before the line break
    qsizetype end = 0;        // after the line break
    Kind kind = Other;
    qsizetype partBegin = 0; // Header: the name; Entry: the key
    qsizetype partEnd = 0;
};

// A read-only view of a log file's bytes that finds its sections and entries in any of
// the encodings of TextCodec, decoding only what is asked for. Sections are found first
// and only the lines of the wanted ones are looked at, so a large history costs little
// more than reading its bytes.
class IniText
{
public:
    // A piece from inside a file (startOfFile false) has no byte-order mark to look for;
    // the encoding of the whole file may be known for it.
    explicit IniText(QByteArray bytes, bool startOfFile = true,
                     std::optional<TextEncoding> encoding = std::nullopt);

    const QByteArray& bytes() const { return FBytes; }
    // Found on first use: telling UTF-8 from Windows-1252 takes a pass over the file,
    // which text that is pure ASCII never needs.
    TextEncoding encoding() const;
    QByteArray lineBreak() const;
    bool isUtf16() const { return FUnitSize == 2; }
    // For a piece of a file whose encoding was told by other pieces.
    void setEncoding(TextEncoding encoding) { FEncoding = encoding; }
    // Checks the whole text for bytes beyond ASCII once, so lines need no check of
    // their own; gives whether it is all ASCII.
    bool checkAscii()
    {
        FAllAscii = isAscii(0, FBytes.size());
        return FAllAscii;
    }
    // The encoding a byte-order mark gave; UTF-8 where there was none.
    TextEncoding encodingIfMarked() const { return FBomSize > 0 ? *FEncoding : TextEncoding::Utf8; }
    // The file's line-break style is that of its first line break.
    QString lineBreakText() const;

    template <typename Visit> void forEachHeader(Visit&& visit) const
    {
        IniLine line;
        qsizetype unit = 0;
        while (nextHeader(unit, line))
            visit(line);
    }

    // The lines that start in [begin, end), byte offsets.
    template <typename Visit> void forEachLine(qsizetype begin, qsizetype end, Visit&& visit) const
    {
        IniLine line;
        qsizetype unit = (begin - FBomSize) / FUnitSize;
        const qsizetype endUnit = (end - FBomSize) / FUnitSize;
        while (unit < endUnit && nextLine(unit, line))
            visit(line);
    }

    bool isAscii(qsizetype begin, qsizetype end) const;
    QString sectionName(const IniLine& header) const;
    QString key(const IniLine& entry) const;
    bool isBlank(const IniLine& line) const;

    // Appends an entry's key and value to out, as read: blanks trimmed, and one pair of
    // matching quotes removed from the value. Gives their places in out.
    struct Span
    {
        qsizetype begin;
        qsizetype length;
    };
    void appendEntry(const IniLine& entry, QString& out, Span& key, Span& value) const;

private:
    bool nextLine(qsizetype& unit, IniLine& line) const;
    bool nextHeader(qsizetype& unit, IniLine& line) const;
    template <typename Unit> bool scanLine(const Unit* units, qsizetype& unit, IniLine& line) const;
    const char* unitData() const;
    qsizetype offsetOf(qsizetype unit) const { return FBomSize + unit * FUnitSize; }
    // True where each code unit of the file gave one of the text (ASCII, or UTF-16).
    bool appendText(QString& out, qsizetype begin, qsizetype end) const;
    QString trimmedText(qsizetype begin, qsizetype end) const;
    Span appendTrimmed(QString& out, qsizetype begin, qsizetype end) const;

    QByteArray FBytes;
    mutable std::optional<TextEncoding> FEncoding;
    qsizetype FBomSize;
    int FUnitSize;
    qsizetype FUnitCount;
    QByteArray FNativeUnits; // UTF-16 in the host's byte order, when the file's differs
    bool FAllAscii = false;
};

// Values are read as Windows reads them: blanks trimmed, then one pair of matching
// quotes removed. quoteValue is the inverse, so every text reads back as written.
QString quoteValue(const QString& value);
