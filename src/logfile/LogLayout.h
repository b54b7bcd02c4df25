#pragma once

#include "TextCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

class FileReader;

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
    qsizetype bomSize = 0;
    qsizetype size = 0;    // every byte of the file
    qsizetype dataEnd = 0; // after the last whole code unit; a stray odd byte of a
                           // UTF-16 file lies beyond it
    bool endsOpen = false; // the last line has no line break
    QString lineBreak = QStringLiteral("\n"); // the style of the file's first line break
    // The sections of the project asked for, in file order, those that follow each
    // other joined into one run (which then holds their headers): a project written as
    // a million sections in a row is one range.
    std::vector<SectionPlace> runs;
    SectionPlace first, last; // its first and its last section alone, if runs has any
    QStringList names;        // when asked for: every section name once (letter case aside), in
                              // file order, without blank ones
};

// The layout with the sections of project (none for an empty name), and the names of all
// sections if listNames. A missing file gives the layout of an empty UTF-8 file. Throws
// the read error.
LogLayout scanLog(FileReader& reader, const QString& fileName, const QString& project,
                  bool listNames = false);

// Project names are used without surrounding blanks and matched regardless of case.
QString projectName(const QString& typed);
bool sameName(QStringView a, QStringView b);

// Names looked up by their text, letter case aside (or, if exact, not), in a table of
// their hashes and places in a list the caller keeps: no allocation per name, and one
// probe of memory per lookup, where millions of names are to be told apart.
class NameTable
{
public:
    // The place of the name equal to name, or -1 after taking place as the name's.
    // nameAt(i) gives the name at place i.
    template <typename NameAt>
    qsizetype findOrAdd(QStringView name, bool exact, qsizetype place, NameAt&& nameAt)
    {
        if ((FCount + 1) * 4 > qsizetype(FSlots.size()) * 3)
            grow();
        const size_t hash = hashOf(name, exact);
        Slot& slot = FSlots[probe(name, exact, hash, nameAt)];
        if (slot.place >= 0)
            return slot.place;
        slot = {hash, place};
        ++FCount;
        return -1;
    }

    template <typename NameAt> qsizetype find(QStringView name, bool exact, NameAt&& nameAt) const
    {
        if (FSlots.empty())
            return -1;
        return FSlots[probe(name, exact, hashOf(name, exact), nameAt)].place;
    }

    void clear()
    {
        FSlots.clear();
        FCount = 0;
    }

private:
    struct Slot
    {
        size_t hash = 0;
        qsizetype place = -1;
    };

    static size_t hashOf(QStringView name, bool exact);
    // The slot that holds the name, or the empty one where it would go.
    template <typename NameAt>
    size_t probe(QStringView name, bool exact, size_t hash, NameAt& nameAt) const
    {
        size_t at = hash & (FSlots.size() - 1);
        while (FSlots[at].place >= 0 &&
               !(FSlots[at].hash == hash && same(nameAt(FSlots[at].place), name, exact)))
            at = (at + 1) & (FSlots.size() - 1);
        return at;
    }
    static bool same(QStringView a, QStringView b, bool exact)
    {
        return a.compare(b, exact ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
    }
    void grow();

    std::vector<Slot> FSlots; // a power of two of them
    qsizetype FCount = 0;
};
