#pragma once

#include "NameList.h"
#include "NameTable.h"
#include "ProfileText.h"
#include "TextCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class FileReader;
struct FileStamp;

// What decides the encoding of an 8-bit log without a byte-order mark: whether all its
// bytes are ASCII, whether they are valid UTF-8, and, where they are not, whether a line
// that is not ASCII is (UTF-8 lines and Windows-1252 lines in one file).
struct TextFacts
{
    bool ascii = true;
    bool validUtf8 = true;
    bool utf8Line = false;
};

// The encoding those facts and the file's first line break decide.
TextEncoding decidedEncoding(const TextFacts& facts, QStringView lineBreak);

// Facts found by a pass over every byte of a file are kept with its stamp: a file seen
// in the same state is not checked byte by byte again. A writer that knows what it
// wrote tells the facts of its new version.
void rememberTextFacts(const FileStamp& stamp, const TextFacts& facts);

struct SectionPlace
{
    qsizetype begin = 0; // the header line's first byte
    qsizetype body = 0;  // after its line break
    qsizetype end = 0;   // the next header's first byte, or the data's end
};

// What one pass over a log tells: its encoding, its line-break style, where the sections
// of one project stand, and, when asked, the names of all. The pass streams the file
// through a small buffer and keeps only what was asked for: touching a large history's
// worth of fresh memory costs more than reading it, and these passes happen at start-up,
// at every choice of a project and at every write.
struct LogLayout
{
    TextEncoding encoding = TextEncoding::Utf8;
    qsizetype size = 0;      // every byte of the file
    qsizetype dataBegin = 0; // after the byte-order mark
    qsizetype dataEnd = 0;   // after the last whole code unit; a stray odd byte of a
                             // UTF-16 file lies beyond it
    bool endsOpen = false;   // the last line has no line break
    // The style of the file's first line break; a file without one takes Windows' own.
    QString lineBreak = QStringLiteral("\r\n");
    // The sections of the project asked for, in file order, those that follow each
    // other joined into one run (which then holds their headers): a project written as
    // a million sections in a row is one range.
    std::vector<SectionPlace> runs;
    SectionPlace first, last; // its first and its last section alone, if runs has any
    NameList names;           // when asked for: every section name once (letter case aside), in
                              // file order, without blank ones, sorted
    std::optional<TextFacts> facts; // of an 8-bit file without a byte-order mark
    bool encodingInDoubt = false;   // read as 8-bit, it looks like damaged UTF-16
};

// The layout with the sections of project (none for an empty name), and the names of all
// sections if listNames, but for those in known. The layout of a project is kept with the file's
// stamp: the same project of a file in the same state is given without a pass. A missing file gives
// the layout of an empty UTF-8 file. Throws the read error.
LogLayout scanLog(FileReader& reader, const QString& fileName, const QString& project,
                  bool listNames = false, const NameList* known = nullptr);
// A writer that knows where the project's sections of its new version stand tells it
// (a layout without the names).
void rememberLayout(const FileStamp& stamp, const QString& project, const LogLayout& layout);

// Every header of a log already scanned, in file order: visit(place, name) gets where it
// stands (its end still unknown) and its name, trimmed. Cheap as a scan: no other line
// is looked into.
void forEachHeader(FileReader& reader, const LogLayout& layout,
                   const std::function<void(const SectionPlace&, QStringView)>& visit);
