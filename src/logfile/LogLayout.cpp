#include "LogLayout.h"

#include "EIniFileException.h"
#include "FileReader.h"
#include "IniLine.h"

#include <QtEndian>
#include <cstring>
#include <vector>

QString projectName(const QString& typed)
{
    return typed.trimmed();
}

bool sameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

qsizetype LogLayout::sectionEnd(qsizetype index) const
{
    return index + 1 < headers.size() ? headers[index + 1].begin : dataEnd;
}

QList<qsizetype> LogLayout::sectionsNamed(const QString& project) const
{
    QList<qsizetype> found;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        if (sameName(headers[i].name, project))
            found.append(i);
    }
    return found;
}

namespace {

constexpr qsizetype PieceSize = 128 * 1024; // fits the processor's cache

// Reads the file from `from` in pieces that end at a line break, so no line is cut;
// visit(units, count, fileOffset) sees each piece as code units of the host's order. One
// buffer serves every piece: the rest of a cut line moves to its front.
template <typename Unit, typename Visit>
void forEachPiece(FileReader& reader, QByteArrayView start, qsizetype from, bool bigEndian,
                  Visit&& visit)
{
    constexpr qsizetype unitSize = sizeof(Unit);
    std::vector<Unit> buffer(size_t(2 * PieceSize / unitSize));
    std::vector<Unit> native;
    auto* bytes = reinterpret_cast<char*>(buffer.data());
    qsizetype kept = start.size() - from; // bytes in the buffer
    std::memcpy(bytes, start.data() + from, size_t(kept));
    qsizetype offset = from;
    for (;;) {
        if (kept + PieceSize > qsizetype(buffer.size()) * unitSize) { // a very long line
            buffer.resize(buffer.size() * 2);
            bytes = reinterpret_cast<char*>(buffer.data());
        }
        const qsizetype got = reader.read(bytes + kept, PieceSize);
        kept += got;
        const qsizetype count = kept / unitSize;
        const Unit* units = buffer.data();
        // Units of the other byte order are turned round in a copy.
        if (unitSize == 2 && bigEndian != (Q_BYTE_ORDER == Q_BIG_ENDIAN)) {
            native.assign(buffer.begin(), buffer.begin() + count);
            for (Unit& unit : native)
                unit = qbswap(unit);
            units = native.data();
        }
        // At the end, all that is left; else up to the last line break, but not a CR
        // whose LF may be in the next piece.
        qsizetype cut = count;
        if (got > 0) {
            cut = count - 1;
            while (cut > 0 && !IniRules::isLineBreak(units[cut - 1]))
                --cut;
        }
        if (cut > 0) {
            visit(units, cut, offset);
            kept -= cut * unitSize;
            std::memmove(bytes, bytes + cut * unitSize, size_t(kept));
            offset += cut * unitSize;
        }
        if (got == 0)
            return;
    }
}

// Scans the pieces' lines for headers and the first line break; names are kept as
// bytes until the file's encoding is known.
class LayoutScan
{
public:
    template <typename Unit> void piece(const Unit* units, qsizetype count, qsizetype offset)
    {
        FLastUnitIsBreak = IniRules::isLineBreak(units[count - 1]);
        FDataEnd = offset + count * qsizetype(sizeof(Unit));
        if (FLineBreak.isEmpty())
            findFirstLineBreak(units, count);
        headersByBracket(units, count, offset);
    }

    void check8Bit(QByteArrayView piece)
    {
        const qsizetype ascii = asciiPrefixLength(piece);
        if (ascii == piece.size())
            return;
        FAscii = false;
        FValidUtf8 = FValidUtf8 && isValidUtf8(piece.sliced(ascii));
    }

    LogLayout finish(TextEncoding marked, qsizetype bomSize, bool isMarked, qsizetype size)
    {
        LogLayout layout;
        layout.bomSize = bomSize;
        layout.size = size;
        layout.dataEnd = std::max(FDataEnd, bomSize);
        layout.size = std::max(size, layout.dataEnd);
        layout.endsOpen = layout.dataEnd > bomSize && !FLastUnitIsBreak;
        if (!FLineBreak.isEmpty())
            layout.lineBreak = FLineBreak;
        // A log that came from Windows stays a Windows log: without a mark, ASCII with
        // CR LF is taken for the ANSI code page, so the next text with an umlaut is
        // written as Windows will read it.
        if (isMarked)
            layout.encoding = marked;
        else if (!FAscii)
            layout.encoding = FValidUtf8 ? TextEncoding::Utf8 : TextEncoding::Windows1252;
        else
            layout.encoding =
                layout.lineBreak == u"\r\n" ? TextEncoding::Windows1252 : TextEncoding::Utf8;
        for (Found& found : FHeaders) {
            if (found.name.isNull())
                found.name = decodeText(layout.encoding, found.bytes).trimmed();
            layout.headers.append({found.begin, found.end, found.name});
        }
        return layout;
    }

private:
    struct Found
    {
        qsizetype begin, end;
        QByteArray bytes; // 8-bit names
        QString name;     // UTF-16 names
    };

    template <typename Unit> void findFirstLineBreak(const Unit* units, qsizetype count)
    {
        qsizetype contentEnd, end;
        IniRules::findLineEnd(units, 0, count, contentEnd, end);
        for (qsizetype i = contentEnd; i < end; ++i)
            FLineBreak.append(QChar(char16_t(units[i])));
    }

    // Headers are the lines whose first non-blank character is "[": each "[" is found
    // at memchr speed instead of walking every line.
    template <typename Unit>
    void headersByBracket(const Unit* units, qsizetype count, qsizetype offset)
    {
        for (qsizetype from = 0; from < count;) {
            const qsizetype bracket = IniRules::find(units, from, count, '[');
            if (bracket < 0)
                return;
            qsizetype begin = bracket;
            while (begin > 0 && IniRules::isBlank(units[begin - 1]))
                --begin;
            from = bracket + 1;
            if (begin > 0 && !IniRules::isLineBreak(units[begin - 1]))
                continue;
            from = addIfHeader(units, begin, count, offset);
        }
    }

    // Gives where the next line starts.
    template <typename Unit>
    qsizetype addIfHeader(const Unit* units, qsizetype begin, qsizetype count, qsizetype offset)
    {
        qsizetype contentEnd, end, partBegin, partEnd;
        IniRules::findLineEnd(units, begin, count, contentEnd, end);
        if (IniRules::classify(units, begin, contentEnd, partBegin, partEnd) == IniLine::Header) {
            const qsizetype unit = sizeof(Unit);
            Found found{offset + begin * unit, offset + end * unit, {}, {}};
            if constexpr (sizeof(Unit) == 1)
                found.bytes = QByteArray(reinterpret_cast<const char*>(units + partBegin),
                                         partEnd - partBegin);
            else
                found.name =
                    QStringView(units + partBegin, partEnd - partBegin).toString().trimmed();
            FHeaders.append(std::move(found));
        }
        return end;
    }

    QList<Found> FHeaders;
    QString FLineBreak;
    qsizetype FDataEnd = 0;
    bool FLastUnitIsBreak = true;
    bool FAscii = true;
    bool FValidUtf8 = true;
};

} // namespace

LogLayout scanLog(FileReader& reader, const QString& fileName)
{
    // The first piece tells what kind of text the file is.
    QByteArray start(PieceSize, Qt::Uninitialized);
    qsizetype got = 0;
    for (qsizetype more;
         got < start.size() && (more = reader.read(start.data() + got, start.size() - got)) > 0;)
        got += more;
    start.resize(got);
    const EncodingHint hint =
        encodingHint(QByteArrayView(start).first(std::min<qsizetype>(got, 65536)));
    if (hint.kind == EncodingHint::Binary)
        throw EIniFileException::readError(fileName, QStringLiteral("keine Textdatei"));

    LayoutScan scan;
    const auto visit = [&](const auto* units, qsizetype count, qsizetype offset) {
        if constexpr (sizeof(*units) == 1) {
            if (hint.kind != EncodingHint::Marked)
                scan.check8Bit(QByteArrayView(units, count));
        }
        scan.piece(units, count, offset);
    };
    if (codeUnitSize(hint.encoding) == 2)
        forEachPiece<char16_t>(reader, start, hint.bomSize, hint.encoding == TextEncoding::Utf16BE,
                               visit);
    else
        forEachPiece<uchar>(reader, start, hint.bomSize, false, visit);
    // The stray odd byte of a UTF-16 file is never handed to a piece.
    const qsizetype size = std::max(reader.size(), got);
    return scan.finish(hint.encoding, hint.bomSize, hint.kind != EncodingHint::EightBit, size);
}
