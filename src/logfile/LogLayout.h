#pragma once

#include "TextCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>

class FileReader;

struct SectionHeader
{
    qsizetype begin = 0; // the header line's first byte
    qsizetype end = 0;   // after its line break: the body's first byte
    QString name;        // trimmed
};

// What one pass over a log tells: its encoding, its line-break style and where its
// sections stand. The pass streams the file through a small buffer: touching a large
// history's worth of fresh memory costs more than reading it, and these passes happen
// at start-up, at every choice of a project and at every write.
struct LogLayout
{
    TextEncoding encoding = TextEncoding::Utf8;
    qsizetype bomSize = 0;
    qsizetype size = 0;    // every byte of the file
    qsizetype dataEnd = 0; // after the last whole code unit; a stray odd byte of a
                           // UTF-16 file lies beyond it
    bool endsOpen = false; // the last line has no line break
    QString lineBreak = QStringLiteral("\n"); // the style of the file's first line break
    QList<SectionHeader> headers;

    // The body of header i runs from its end to the next header, or to dataEnd.
    qsizetype sectionEnd(qsizetype index) const;
    // The indexes of the headers of that name, letter case aside, in file order.
    QList<qsizetype> sectionsNamed(const QString& project) const;
};

// A missing file gives the layout of an empty UTF-8 file. Throws the read error.
LogLayout scanLog(FileReader& reader, const QString& fileName);

// Project names are used without surrounding blanks and matched regardless of case.
QString projectName(const QString& typed);
bool sameName(const QString& a, const QString& b);
