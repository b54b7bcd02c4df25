#pragma once

#include "ProfileText.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

template <typename Unit> bool isLineBreak(Unit unit)
{
    return unit == Unit('\n') || unit == Unit('\r');
}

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

// What Windows trims from a line before it looks for a header's or a comment's mark:
// blanks, tabs, VT, FF and 0x1A (a log appended after a DOS end-of-file mark).
template <typename Unit> bool isBlank(Unit unit)
{
    return isProfileSpace(char16_t(unit)) && !isLineBreak(unit);
}

// The first unit in [from, to) that is a line break (or, if not wanted, that is none),
// or -1: one pass, so a run of lone CRs costs what its length does, not the distance to
// the next LF for every one of them.
template <typename Unit>
qsizetype findBreakOrNot(const Unit* units, qsizetype from, qsizetype to, bool wanted)
{
    qsizetype at = from;
#ifdef __SSE2__
    constexpr qsizetype Lanes = 16 / sizeof(Unit);
    const auto equal = [](__m128i block, char c) {
        return sizeof(Unit) == 1 ? _mm_cmpeq_epi8(block, _mm_set1_epi8(c))
                                 : _mm_cmpeq_epi16(block, _mm_set1_epi16(short(c)));
    };
    for (; at + Lanes <= to; at += Lanes) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + at));
        unsigned mask =
            unsigned(_mm_movemask_epi8(_mm_or_si128(equal(block, '\n'), equal(block, '\r'))));
        if (!wanted)
            mask ^= 0xFFFF;
        if (mask != 0) {
            at += __builtin_ctz(mask) / qsizetype(sizeof(Unit));
            break;
        }
    }
#endif
    while (at < to && isLineBreak(units[at]) != wanted)
        ++at;
    return at < to ? at : -1;
}

// The first CR or LF in [from, to), or -1.
template <typename Unit> qsizetype findBreak(const Unit* units, qsizetype from, qsizetype to)
{
    return findBreakOrNot(units, from, to, true);
}

// The first unit in [from, to) that is neither CR nor LF, or to: a run of empty lines is
// passed over in one go.
template <typename Unit> qsizetype skipBreaks(const Unit* units, qsizetype from, qsizetype to)
{
    const qsizetype at = findBreakOrNot(units, from, to, false);
    return at < 0 ? to : at;
}

// Where the line that starts at begin has its content end and its end, in units.
template <typename Unit>
void findLineEnd(const Unit* units, qsizetype begin, qsizetype count, qsizetype& contentEnd,
                 qsizetype& end)
{
    const qsizetype at = findBreak(units, begin, count);
    if (at < 0) {
        contentEnd = end = count;
        return;
    }
    contentEnd = at;
    end =
        units[at] == Unit('\r') && at + 1 < count && units[at + 1] == Unit('\n') ? at + 2 : at + 1;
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
