#include "TextCodec.h"

#include "ProfileText.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F. The five bytes Windows leaves
// undefined map to the C1 controls of the same value, as Windows' own conversion does,
// so every byte survives a round trip.
constexpr std::array<char16_t, 32> Cp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

int cp1252Byte(char16_t unit)
{
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return unit;
    for (size_t i = 0; i < Cp1252High.size(); ++i) {
        if (Cp1252High[i] == unit)
            return int(0x80 + i);
    }
    return -1;
}

// Qt's UTF-16 converters keep every unit as it is, lone surrogates included; a mark at
// the start of a piece is a character of the text, not the file's mark.
constexpr auto Exact =
    QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

QStringConverter::Encoding qtUtf16(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16BE ? QStringConverter::Utf16BE
                                             : QStringConverter::Utf16LE;
}

// What a BOM-less start reads as in one byte order of UTF-16.
struct Utf16Reading
{
    qsizetype units = 0;
    qsizetype breaks = 0;      // units that are CR or LF
    qsizetype latin = 0;       // units of one byte's worth: their high byte is zero
    qsizetype zeroLowByte = 0; // units whose low byte alone is zero, as in U+4E00
    bool opensHeader = false;  // the first unit that is no blank is a "["
    bool valid = true;         // no NUL unit, every surrogate with its partner
};

Utf16Reading readAsUtf16(QByteArrayView start, bool bigEndian)
{
    Utf16Reading reading;
    const auto* bytes = reinterpret_cast<const uchar*>(start.data());
    const qsizetype units = reading.units = start.size() / 2;
    bool awaitingLow = false, opening = true;
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t unit = bigEndian ? qFromBigEndian<quint16>(bytes + 2 * i)
                                        : qFromLittleEndian<quint16>(bytes + 2 * i);
        const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        // A pair cut at the end of the start is no fault.
        if (low != awaitingLow || unit == 0)
            reading.valid = false;
        awaitingLow = high;
        reading.breaks += unit == u'\n' || unit == u'\r';
        reading.latin += unit != 0 && unit <= 0xFF;
        reading.zeroLowByte += unit > 0xFF && (unit & 0xFF) == 0;
        if (opening && !isProfileSpace(unit)) {
            reading.opensHeader = unit == u'[';
            opening = false;
        }
    }
    return reading;
}

// A log's lines hold ASCII, in any script: the time texts, "=", the brackets. Read in
// its own byte order, a UTF-16 log has line breaks that are whole units, more of them
// than the other byte order finds, and more units of one byte's worth than line breaks
// alone, whatever else its texts hold (a text dense in characters whose low byte alone is
// zero, as U+4E00 or an emoji's second half, included). NUL bytes that an 8-bit file
// holds by accident fall on either byte of a unit alike. A start without a line break is
// one line: a header, or mostly characters of one byte's worth, and not fewer of them
// than units that read the other way round.
bool isUtf16Log(const Utf16Reading& reading, const Utf16Reading& other)
{
    if (!reading.valid)
        return false;
    if (reading.breaks > 0)
        return reading.breaks > other.breaks && reading.latin > reading.breaks;
    if (reading.latin < 2 * reading.zeroLowByte)
        return false;
    return reading.opensHeader || reading.latin * 2 >= reading.units;
}

} // namespace

EncodingHint encodingHint(QByteArrayView start)
{
    if (start.startsWith("\xEF\xBB\xBF"))
        return {EncodingHint::Marked, TextEncoding::Utf8, 3};
    if (start.startsWith("\xFF\xFE"))
        return {EncodingHint::Marked, TextEncoding::Utf16LE, 2};
    if (start.startsWith("\xFE\xFF"))
        return {EncodingHint::Marked, TextEncoding::Utf16BE, 2};
    if (!start.contains('\0'))
        return {};
    // An editor that dropped the mark leaves UTF-16 known by its structure, whatever
    // script its texts are in. The two byte orders exclude each other: what one reads
    // as units of one byte's worth, the other reads as units with a zero low byte.
    const Utf16Reading little = readAsUtf16(start, false), big = readAsUtf16(start, true);
    if (isUtf16Log(little, big))
        return {EncodingHint::Utf16Bare, TextEncoding::Utf16LE, 0};
    if (isUtf16Log(big, little))
        return {EncodingHint::Utf16Bare, TextEncoding::Utf16BE, 0};
    // A few NUL bytes in an 8-bit file are kept as they are; a file of many in no
    // pattern of UTF-16 is no text this program may write into.
    qsizetype zeros = 0, oddZeros = 0;
    for (qsizetype i = 0; i < start.size(); ++i) {
        zeros += start[i] == 0;
        oddZeros += start[i] == 0 && i % 2 == 1;
    }
    if (zeros * 4 > start.size())
        return {EncodingHint::Binary, TextEncoding::Utf8, 0};
    // NUL bytes an 8-bit file holds by accident fall on even and odd places alike; those
    // of UTF-16 text (the high bytes of its ASCII) on one side. Such a file with damage
    // that keeps it from reading as UTF-16 is read as 8-bit, and never written into: a
    // write would add text in an encoding it does not have, or re-encode it from a reading
    // that is wrong.
    const qsizetype oneSide = std::max(oddZeros, zeros - oddZeros);
    EncodingHint eightBit;
    eightBit.inDoubt = zeros >= 8 && oneSide * 10 >= zeros * 9;
    return eightBit;
}

qsizetype asciiPrefixLength(QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
#ifdef __SSE2__
    // Logs are mostly ASCII: look at 64 bytes a step while none has its high bit set,
    // then 16 at a time, where the mask tells which byte was the first that has.
    for (; i + 64 <= size; i += 64) {
        const auto* block = reinterpret_cast<const __m128i*>(data + i);
        const __m128i any =
            _mm_or_si128(_mm_or_si128(_mm_loadu_si128(block), _mm_loadu_si128(block + 1)),
                         _mm_or_si128(_mm_loadu_si128(block + 2), _mm_loadu_si128(block + 3)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
    for (; i + 16 <= size; i += 16) {
        const int high =
            _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i)));
        if (high != 0)
            return i + __builtin_ctz(unsigned(high));
    }
#endif
    while (i < size && data[i] < 0x80)
        ++i;
    return i;
}

namespace {

// The sequence that starts at data[i], checked in full; its length, or 0 if it is none.
int utf8SequenceLength(const uchar* data, qsizetype i, qsizetype size)
{
    const uchar lead = data[i];
    int length;
    char32_t code;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2, code = lead & 0x1F;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3, code = lead & 0x0F;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4, code = lead & 0x07;
    else
        return 0;
    if (i + length > size)
        return 0;
    for (int k = 1; k < length; ++k) {
        if ((data[i + k] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (data[i + k] & 0x3F);
    }
    // No overlong forms, no surrogates, nothing past U+10FFFF.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    return length;
}

#ifdef __SSE2__
// Checks 16 bytes at once while they hold ASCII, two-byte sequences and three-byte ones
// (the text of most languages): every continuation byte must be one that a lead byte
// before it asks for, and every lead byte gets as many as it asks for. Leads that need
// a closer look (E0 and ED, whose second byte has a narrower range, and four-byte leads)
// are left to the careful way. Gives where the first block it could not take starts,
// with a sequence begun in the block before it.
qsizetype skipCommonText(const uchar* data, qsizetype i, qsizetype size)
{
    unsigned expected = 0; // continuation bytes that leads of the block before ask for
    qsizetype pending = 0; // bytes of the block before that belong to an open sequence
    const auto between = [](__m128i block, int low, int high) { // as signed bytes
        return unsigned(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(block, _mm_set1_epi8(char(low - 1))),
                                            _mm_cmplt_epi8(block, _mm_set1_epi8(char(high + 1))))));
    };
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const unsigned high = unsigned(_mm_movemask_epi8(block));
        if (high == 0 && expected == 0)
            continue;
        const unsigned cont = unsigned( // 80..BF
            _mm_movemask_epi8(_mm_cmplt_epi8(block, _mm_set1_epi8(char(-64)))));
        const unsigned lead2 = between(block, -62, -33); // C2..DF
        const unsigned lead3 =
            between(block, -31, -17) & // E1..EF
            ~unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(char(0xED)))));
        const unsigned asked = (lead2 << 1) | (lead3 << 1) | (lead3 << 2) | expected;
        if ((high & ~(cont | lead2 | lead3)) != 0 || cont != (asked & 0xFFFF))
            return i - pending;
        expected = asked >> 16;
        pending = (lead3 >> 14) & 1 ? 2 : ((lead2 | lead3) >> 15) ? 1 : 0;
    }
    return i - pending;
}
#endif

} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    const auto* data = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
#ifdef __SSE2__
        i = skipCommonText(data, i, size);
        // One block the fast way could not take goes the careful way.
        const qsizetype blockEnd = std::min(size, i + 16);
#else
        const qsizetype blockEnd = size;
#endif
        while (i < blockEnd) {
            const int length = utf8SequenceLength(data, i, size);
            if (length == 0)
                return false;
            i += length;
        }
    }
    return true;
}

QByteArray byteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return QByteArrayLiteral("\xEF\xBB\xBF");
    case TextEncoding::Utf16LE:
        return QByteArrayLiteral("\xFF\xFE");
    case TextEncoding::Utf16BE:
        return QByteArrayLiteral("\xFE\xFF");
    case TextEncoding::Windows1252:
    case TextEncoding::Utf8OrWindows1252:
        break;
    }
    return QByteArray();
}

int codeUnitSize(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE ? 2 : 1;
}

namespace {

QChar* fromUtf8(QByteArrayView bytes, QChar* into)
{
    thread_local QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return utf8.appendToBuffer(into, bytes);
}

QChar* fromCp1252(const uchar* in, qsizetype size, QChar* into)
{
    for (qsizetype i = 0; i < size; ++i)
        *into++ = QChar(in[i] >= 0x80 && in[i] < 0xA0 ? Cp1252High[in[i] - 0x80] : char16_t(in[i]));
    return into;
}

// Each line, its break aside, in the encoding in which it is valid.
QChar* fromEitherByLine(QByteArrayView bytes, QChar* into)
{
    const auto* in = reinterpret_cast<const uchar*>(bytes.data());
    const qsizetype size = bytes.size();
    for (qsizetype begin = 0; begin < size;) {
        const QByteArrayView line = lineAround(bytes, begin, begin);
        const qsizetype end = begin + line.size();
        if (lineEncoding(TextEncoding::Utf8OrWindows1252, line) == TextEncoding::Utf8)
            into = fromUtf8(line, into);
        else
            into = fromCp1252(in + begin, line.size(), into);
        if (end < size)
            *into++ = QChar(char16_t(in[end]));
        begin = end + 1;
    }
    return into;
}

} // namespace

QByteArrayView lineAround(QByteArrayView bytes, qsizetype begin, qsizetype end)
{
    const auto isBreak = [](char c) { return c == '\n' || c == '\r'; };
    while (begin > 0 && !isBreak(bytes[begin - 1]))
        --begin;
    while (end < bytes.size() && !isBreak(bytes[end]))
        ++end;
    return bytes.sliced(begin, end - begin);
}

TextEncoding lineEncoding(TextEncoding encoding, QByteArrayView line)
{
    if (encoding != TextEncoding::Utf8OrWindows1252)
        return encoding;
    return isValidUtf8(line) ? TextEncoding::Utf8 : TextEncoding::Windows1252;
}

QString decodeText(TextEncoding encoding, QByteArrayView bytes)
{
    QString text;
    appendDecoded(encoding, bytes, text);
    return text;
}

void appendDecoded(TextEncoding encoding, QByteArrayView bytes, QString& out)
{
    const qsizetype at = out.size();
    // No encoding here gives more UTF-16 units than it has bytes.
    out.resize(at + bytes.size());
    QChar* into = out.data() + at;
    const auto* in = reinterpret_cast<const uchar*>(bytes.data());
    switch (encoding) {
    case TextEncoding::Utf8:
        into = fromUtf8(bytes, into);
        break;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        QStringDecoder utf16(qtUtf16(encoding), Exact);
        into = utf16.appendToBuffer(into, bytes.first(bytes.size() / 2 * 2));
        break;
    }
    case TextEncoding::Windows1252:
        into = fromCp1252(in, bytes.size(), into);
        break;
    case TextEncoding::Utf8OrWindows1252:
        into = fromEitherByLine(bytes, into);
        break;
    }
    out.truncate(into - out.constData());
}

bool canEncodeText(TextEncoding encoding, QStringView text)
{
    if (encoding == TextEncoding::Utf8OrWindows1252)
        return false;
    if (encoding != TextEncoding::Windows1252)
        return true;
    bool ascii = true;
    for (QChar c : text) {
        if (cp1252Byte(c.unicode()) < 0)
            return false;
        ascii = ascii && c.unicode() < 0x80;
    }
    return ascii || !isValidUtf8(encodeText(encoding, text));
}

QByteArray encodeText(TextEncoding encoding, QStringView text)
{
    switch (encoding) {
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return QStringEncoder(qtUtf16(encoding), Exact).encode(text);
    case TextEncoding::Windows1252:
    case TextEncoding::Utf8OrWindows1252: // never written: canEncodeText holds nothing
        break;
    }
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int byte = cp1252Byte(text[i].unicode());
        bytes[i] = char(byte < 0 ? '?' : byte);
    }
    return bytes;
}
