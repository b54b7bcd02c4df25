#pragma once

#include "TextCodec.h"

#include <QByteArray>
#include <QString>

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

// A read-only view of a log file's bytes that finds its lines, sections and entries in
// any of the encodings of TextCodec, decoding only what is asked for.
class IniText
{
public:
    explicit IniText(QByteArray bytes);

    const QByteArray& bytes() const { return FBytes; }
    TextEncoding encoding() const { return FEncoding; }
    QByteArray lineBreak() const;

    template <typename Visit> void forEachLine(Visit&& visit) const
    {
        IniLine line;
        qsizetype unit = 0;
        while (nextLine(unit, line))
            visit(line);
    }

    QString text(qsizetype begin, qsizetype end) const;
    QString sectionName(const IniLine& header) const;
    QString key(const IniLine& entry) const;
    QString value(const IniLine& entry) const;
    bool isBlank(const IniLine& line) const;

private:
    bool nextLine(qsizetype& unit, IniLine& line) const;
    template <typename Unit> bool scanLine(const Unit* units, qsizetype& unit, IniLine& line) const;
    qsizetype offsetOf(qsizetype unit) const { return FBomSize + unit * FUnitSize; }

    QByteArray FBytes;
    TextEncoding FEncoding;
    qsizetype FBomSize;
    int FUnitSize;
    qsizetype FUnitCount;
    QByteArray FNativeUnits; // UTF-16 in the host's byte order, when the file's differs
    bool FCrLf;
};

// Values are read as Windows reads them: blanks trimmed, then one pair of matching
// quotes removed. quoteValue is the inverse, so every text reads back as written.
QString unquoteValue(QStringView raw);
QString quoteValue(const QString& value);
