#pragma once

#include <QtGlobal>
#include <cstring>

// One line of an INI file, as offsets into the file, so that lines outside what is
// being changed can be copied byte for byte. A line ends at LF, CR or CR LF, as it does
// for Windows and for most editors.
struct IniLine
{
    enum Kind
    {
        Header,  // first non-blank "[", and a "]" after it
        Entry,   // holds "="
        Comment, // first non-blank ";"
        Other
    };

    qsizetype begin = 0;
    qsizetype contentEnd = 0; // before the line break
    qsizetype end = 0;        // after the line break
    Kind kind = Other;
    qsizetype partBegin = 0; // Header: the name; Entry: the key
    qsizetype partEnd = 0;
};

namespace IniRules {

template <typename Unit> qsizetype find(const Unit* units, qsizetype from, qsizetype to, char c)
{
    if (from >= to)
        return -1;
    if constexpr (sizeof(Unit) == 1) {
        const void* hit = std::memchr(units + from, c, size_t(to - from));
        return hit ? static_cast<const Unit*>(hit) - units : -1;
    } else {
        // The ASCII character's low byte, found at memchr speed, then checked for being
        // a whole unit of the host's order.
        const auto* bytes = reinterpret_cast<const unsigned char*>(units);
        const qsizetype low = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? 0 : 1;
        for (qsizetype at = 2 * from; at < 2 * to;) {
            const void* hit = std::memchr(bytes + at, c, size_t(2 * to - at));
            if (!hit)
                return -1;
            const qsizetype byte = static_cast<const unsigned char*>(hit) - bytes;
            if (byte % 2 == low && units[byte / 2] == Unit(c))
                return byte / 2;
            at = byte + 1;
        }
        return -1;
    }
}

template <typename Unit> bool isBlank(Unit unit)
{
    return unit == Unit(' ') || unit == Unit('\t');
}

template <typename Unit> bool isLineBreak(Unit unit)
{
    return unit == Unit('\n') || unit == Unit('\r');
}

// Where the line that starts at begin has its content end and its end, in units.
template <typename Unit>
void findLineEnd(const Unit* units, qsizetype begin, qsizetype count, qsizetype& contentEnd,
                 qsizetype& end)
{
    const qsizetype lf = find(units, begin, count, '\n');
    const qsizetype cr = find(units, begin, lf < 0 ? count : lf, '\r');
    if (cr >= 0 && cr + 1 != lf) { // a lone CR
        contentEnd = cr;
        end = cr + 1;
    } else if (lf >= 0) {
        contentEnd = cr >= 0 ? cr : lf;
        end = lf + 1;
    } else {
        contentEnd = end = count;
    }
}

// Sorts the line [begin, contentEnd) into its kind and finds its part, in units.
template <typename Unit>
IniLine::Kind classify(const Unit* units, qsizetype begin, qsizetype contentEnd,
                       qsizetype& partBegin, qsizetype& partEnd)
{
    qsizetype first = begin;
    while (first < contentEnd && isBlank(units[first]))
        ++first;
    if (first < contentEnd && units[first] == Unit('[')) {
        // The name runs to the last "]", so names holding brackets read back whole.
        qsizetype close = contentEnd;
        while (close > first + 1 && units[close - 1] != Unit(']'))
            --close;
        if (close > first + 1) {
            partBegin = first + 1;
            partEnd = close - 1;
            return IniLine::Header;
        }
    } else if (first < contentEnd && units[first] == Unit(';')) {
        return IniLine::Comment;
    }
    if (const qsizetype equals = find(units, begin, contentEnd, '='); equals >= 0) {
        partBegin = begin;
        partEnd = equals;
        return IniLine::Entry;
    }
    return IniLine::Other;
}

} // namespace IniRules
