#pragma once

#include "FileReader.h"
#include "TextCodec.h"

#include <QByteArray>
#include <QByteArrayView>

// Reads [begin, end) of a file through one small buffer, in pieces that end at a line
// break (LF, CR or CR LF; a whole code unit of the encoding), so no line is cut:
// touching a large history's worth of fresh memory costs more than reading it.
// visit(bytes, offset) sees each piece as it stands in the file. A line longer than
// the buffer gets a larger one; a stray odd byte at the end of UTF-16 is left out.
template <typename Visit>
void forEachPiece(FileReader& reader, qsizetype begin, qsizetype end, TextEncoding encoding,
                  Visit&& visit)
{
    constexpr qsizetype PieceSize = 128 * 1024; // fits the processor's cache
    const int unit = codeUnitSize(encoding);
    const qsizetype low = encoding == TextEncoding::Utf16BE ? 1 : 0; // the ASCII byte
    QByteArray buffer(PieceSize, Qt::Uninitialized);
    const auto isBreak = [&](qsizetype at) {
        const char c = buffer[at + low];
        return (c == '\n' || c == '\r') && (unit == 1 || buffer[at + 1 - low] == 0);
    };
    while (begin < end) {
        const qsizetype got =
            reader.readAt(begin, buffer.data(), std::min(buffer.size(), end - begin));
        qsizetype cut = got - got % unit;
        if (begin + got < end) {
            // Up to the last line break, but not a CR whose LF may come next.
            qsizetype at = cut - 2 * unit;
            while (at >= 0 && !isBreak(at))
                at -= unit;
            cut = at + unit;
            if (cut <= 0 && got == buffer.size()) {
                buffer.resize(buffer.size() * 2);
                continue;
            }
        }
        if (cut <= 0)
            return; // the file ended before it should, or only a stray byte is left
        visit(QByteArrayView(buffer.constData(), cut), begin);
        begin += cut;
    }
}
