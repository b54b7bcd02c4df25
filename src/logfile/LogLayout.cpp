#include "LogLayout.h"

#include "EIniFileException.h"
#include "FileReader.h"
#include "IniLine.h"
#include "PieceReader.h"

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
    // The first bytes tell what kind of text the file is.
    QByteArray start(64 * 1024, Qt::Uninitialized);
    start.truncate(reader.readAt(0, start.data(), start.size()));
    const EncodingHint hint = encodingHint(start);
    if (hint.kind == EncodingHint::Binary)
        throw EIniFileException::readError(fileName, QStringLiteral("keine Textdatei"));

    LayoutScan scan;
    std::vector<char16_t> native;
    const bool swapped = (hint.encoding == TextEncoding::Utf16BE) != (Q_BYTE_ORDER == Q_BIG_ENDIAN);
    forEachPiece(reader, hint.bomSize, reader.size(), hint.encoding,
                 [&](QByteArrayView bytes, qsizetype offset) {
                     if (codeUnitSize(hint.encoding) == 1) {
                         if (hint.kind != EncodingHint::Marked)
                             scan.check8Bit(bytes);
                         scan.piece(reinterpret_cast<const uchar*>(bytes.data()), bytes.size(),
                                    offset);
                         return;
                     }
                     const auto* units = reinterpret_cast<const char16_t*>(bytes.data());
                     const qsizetype count = bytes.size() / 2;
                     if (swapped) { // units of the other byte order are turned round in a copy
                         native.assign(units, units + count);
                         for (char16_t& unit : native)
                             unit = qbswap(unit);
                         units = native.data();
                     }
                     scan.piece(units, count, offset);
                 });
    // The stray odd byte of a UTF-16 file is never handed to a piece.
    const qsizetype size = reader.size();
    return scan.finish(hint.encoding, hint.bomSize, hint.kind != EncodingHint::EightBit, size);
}
