#pragma once

#include "FileReader.h"
#include "IniText.h"
#include "TextCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <cstring>

// Reads ranges of a file through one small buffer, in pieces that end at a line break
// (LF, CR or CR LF; a whole code unit of the encoding), so no line is cut: touching a
// large history's worth of fresh memory costs more than reading it. Ranges asked for in
// file order share what the buffer already holds, so a project of many small sections
// costs reads of the file, not a read for every section. visit(bytes, offset) sees each
// piece as it stands in the file. A line longer than the buffer gets a larger one, unless
// cutLongLines: then a line that cannot be a header (its first non-blank character is no
// "[") is handed over in pieces that end within it, cut between whole characters, and
// the next piece goes on with it. A stray odd byte at the end of UTF-16 is left out.
class PieceReader
{
public:
    PieceReader(FileReader& reader, TextEncoding encoding, bool cutLongLines = false)
        : FReader(reader), FEncoding(encoding), FUnit(codeUnitSize(encoding)),
          FLow(encoding == TextEncoding::Utf16BE ? 1 : 0), FCutLongLines(cutLongLines),
          FBuffer(PieceSize, Qt::Uninitialized)
    {
    }

    template <typename Visit> void forEach(qsizetype begin, qsizetype end, Visit&& visit)
    {
        while (begin < end) {
            if ((begin < FHeld || begin >= FHeld + FHeldSize) && !fill(begin))
                return; // the file ended before it should
            const qsizetype from = begin - FHeld;
            qsizetype cut = FHeldSize;
            if (end <= FHeld + FHeldSize) {
                cut = end - FHeld;
            } else if (FHeldSize == FBuffer.size()) { // more of the file follows
                // What an earlier look found free of line breaks is not looked at again.
                const qsizetype searchFrom = std::max(from, FSearched);
                cut = lastBreak(searchFrom) + FUnit;
                if (cut <= searchFrom) { // none since begin: a longer line than fits
                    FSearched = FHeldSize - FUnit;
                    if (from > 0) { // the line's start to the buffer's start first
                        if (!fill(begin))
                            return;
                        continue;
                    }
                    if (!FCutLongLines || (!FWithinLine && mayBeHeader(0))) {
                        if (!grow())
                            return;
                        continue;
                    }
                    cut = FHeldSize - FUnit;
                    // A UTF-8 character is not split (a stretch of more continuation bytes
                    // is no UTF-8 at all).
                    for (int back = 0;
                         FUnit == 1 && back < 3 && (uchar(FBuffer[cut]) & 0xC0) == 0x80; ++back)
                        --cut;
                }
            }
            cut -= (cut - from) % FUnit;
            if (cut <= from)
                return; // only a stray byte is left
            FWithinLine = !isBreakAt(cut - FUnit);
            visit(QByteArrayView(FBuffer.constData() + from, cut - from), begin);
            begin += cut - from;
        }
    }

    // Each line of [begin, end), which starts at a line's start: visit(piece, line) gets
    // the part of the file that holds the line.
    template <typename Visit> void forEachLine(qsizetype begin, qsizetype end, Visit&& visit)
    {
        forEach(begin, end, [&](QByteArrayView bytes, qsizetype at) {
            const IniText piece(QByteArray::fromRawData(bytes.data(), bytes.size()), FEncoding, at);
            piece.forEachLine([&](const IniLine& line) { visit(piece, line); });
        });
    }

private:
    static constexpr qsizetype PieceSize = 128 * 1024; // fits the processor's cache

    // The last line break from from on in what the buffer holds, or from - FUnit if there
    // is none. A CR in the last unit is none: its LF may be the next unit in the file.
    qsizetype lastBreak(qsizetype from) const
    {
        const char* data = FBuffer.constData();
        const qsizetype last = FHeldSize - FUnit;
        if (FUnit == 1) {
            const auto find = [&](char c, qsizetype to) {
                const void* hit =
                    ::memrchr(data + from, c, size_t(std::max<qsizetype>(to - from, 0)));
                return hit ? static_cast<const char*>(hit) - data : from - 1;
            };
            return std::max(find('\n', FHeldSize), find('\r', last));
        }
        if (last >= from && isBreakAt(last) && FBuffer[last + FLow] == '\n')
            return last;
        qsizetype at = last - FUnit;
        while (at >= from && !isBreakAt(at))
            at -= FUnit;
        return at;
    }

    bool isBreakAt(qsizetype at) const
    {
        const char c = FBuffer[at + FLow];
        return (c == '\n' || c == '\r') && (FUnit == 1 || FBuffer[at + 1 - FLow] == 0);
    }

    // Whether the line that starts at from may be a header; it must be held whole then.
    bool mayBeHeader(qsizetype from) const
    {
        for (qsizetype at = from; at + FUnit <= FHeldSize; at += FUnit) {
            const char c = FBuffer[at + FLow];
            const bool ascii = FUnit == 1 || FBuffer[at + 1 - FLow] == 0;
            if (!ascii || !IniRules::isBlank(c))
                return ascii && c == '[';
        }
        return true; // blanks all along: not known yet
    }

    // Twice the room, the bytes held kept: a line longer than the buffer.
    bool grow()
    {
        FBuffer.resize(FBuffer.size() * 2);
        const qsizetype got = FReader.readAt(FHeld + FHeldSize, FBuffer.data() + FHeldSize,
                                             FBuffer.size() - FHeldSize);
        FHeldSize += got;
        return got > 0;
    }

    bool fill(qsizetype begin)
    {
        FHeld = begin;
        FSearched = 0;
        FHeldSize = FReader.readAt(begin, FBuffer.data(), FBuffer.size());
        return FHeldSize > 0;
    }

    FileReader& FReader;
    const TextEncoding FEncoding;
    const int FUnit;
    const qsizetype FLow; // where a unit has its ASCII byte
    const bool FCutLongLines;
    bool FWithinLine = false; // the last piece ended within a line
    QByteArray FBuffer;
    qsizetype FHeld = 0;     // the file offset of the buffer's first byte
    qsizetype FHeldSize = 0; // how many bytes it holds
    qsizetype FSearched = 0; // where a line break may be, the first byte of its unit
};
