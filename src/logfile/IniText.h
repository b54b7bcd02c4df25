#pragma once

#include "IniLine.h"
#include "TextCodec.h"
#include "TextSpan.h"

#include <QByteArray>
#include <QString>

// A read-only view of part of a log file: its bytes, where they stand in the file and
// the file's encoding. It finds the lines and decodes only what is asked for.
class IniText
{
public:
    // bytes start at a line start, offset bytes into the file; for UTF-16 at a whole
    // code unit.
    IniText(QByteArray bytes, TextEncoding encoding, qsizetype offset = 0);

    // A run of empty lines comes as one blank line.
    template <typename Visit> void forEachLine(Visit&& visit) const
    {
        IniLine line;
        for (qsizetype unit = 0; nextLine(unit, line);)
            visit(line);
    }

    QString sectionName(const IniLine& header) const;
    QString key(const IniLine& entry) const;
    // The entry's text as read: blanks trimmed, and one pair of matching quotes removed.
    QString value(const IniLine& entry) const;
    bool isBlank(const IniLine& line) const;
    // The line as read, blanks around it trimmed.
    QString text(const IniLine& line) const;
    // The line's content as it stands, blanks and all.
    QString content(const IniLine& line) const;

    // Appends an entry's key and value to out, as read; gives their places in out.
    void appendEntry(const IniLine& entry, QString& out, TextSpan& key, TextSpan& value) const;

private:
    bool nextLine(qsizetype& unit, IniLine& line) const;
    template <typename Unit> bool scanLine(const Unit* units, qsizetype& unit, IniLine& line) const;
    qsizetype local(qsizetype fileOffset) const { return fileOffset - FOffset; }
    QString decode(qsizetype begin, qsizetype end) const;

    QByteArray FBytes;
    TextEncoding FEncoding;
    qsizetype FOffset;
    int FUnitSize;
    qsizetype FUnitCount;
    QByteArray FNativeUnits; // UTF-16 in the host's byte order, when the file's differs
};

// Values are read as Windows reads them: blanks trimmed, then one pair of matching
// quotes removed. quoteValue is the inverse, so every text reads back as written.
QString quoteValue(const QString& value);
TextSpan unquotedValue(QStringView line, TextSpan value);

// A line break typed into a name or text would split the line in the file.
QString oneLine(QString text);
// The lines that read back as a section of that name, and as that entry.
QString headerLine(const QString& name);
// A header line renamed: what stood before its "[" and after its last "]" (a comment,
// say) stays as it was.
QString renamedHeader(QStringView oldLine, const QString& name);
QString entryLine(const QString& key, const QString& value);
