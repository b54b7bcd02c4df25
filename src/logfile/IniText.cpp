#include "IniText.h"

#include <QtEndian>
#include <cstring>

namespace {

template <typename Unit> qsizetype findUnit(const Unit* units, qsizetype from, qsizetype to, char c)
{
    if constexpr (sizeof(Unit) == 1) {
        const void* hit = std::memchr(units + from, c, size_t(to - from));
        return hit ? static_cast<const Unit*>(hit) - units : -1;
    } else {
        for (qsizetype i = from; i < to; ++i) {
            if (units[i] == Unit(c))
                return i;
        }
        return -1;
    }
}

bool isAscii(QByteArrayView bytes)
{
    return asciiPrefixLength(bytes) == bytes.size();
}

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

} // namespace

IniText::IniText(QByteArray bytes, bool startOfFile, std::optional<TextEncoding> encoding)
    : FBytes(std::move(bytes)), FEncoding(encoding)
{
    // A byte-order mark settles the encoding at once; without one it waits for need.
    const TextEncoding marked =
        startOfFile ? detectEncoding(FBytes.first(std::min<qsizetype>(3, FBytes.size())))
                    : TextEncoding::Utf8;
    if (byteOrderMarkSize(marked) > 0)
        FEncoding = marked;
    FBomSize = byteOrderMarkSize(marked);
    FUnitSize = codeUnitSize(marked);
    FUnitCount = (FBytes.size() - FBomSize) / FUnitSize;

    const bool fileIsBigEndian = marked == TextEncoding::Utf16BE;
    const bool hostIsBigEndian = Q_BYTE_ORDER == Q_BIG_ENDIAN;
    if (FUnitSize == 2 && fileIsBigEndian != hostIsBigEndian) {
        FNativeUnits = FBytes.mid(FBomSize, FUnitCount * 2);
        auto* units = reinterpret_cast<quint16*>(FNativeUnits.data());
        for (qsizetype i = 0; i < FUnitCount; ++i)
            units[i] = qbswap(units[i]);
    }
}

QString IniText::lineBreakText() const
{
    IniLine first;
    qsizetype unit = 0;
    const bool crLf = nextLine(unit, first) && first.end - first.contentEnd == 2 * FUnitSize;
    return crLf ? QStringLiteral("\r\n") : QStringLiteral("\n");
}

TextEncoding IniText::encoding() const
{
    if (!FEncoding)
        FEncoding = detectEncoding(FBytes);
    return *FEncoding;
}

QByteArray IniText::lineBreak() const
{
    return encodeText(encoding(), lineBreakText());
}

const char* IniText::unitData() const
{
    return FNativeUnits.isNull() ? FBytes.constData() + FBomSize : FNativeUnits.constData();
}

bool IniText::nextLine(qsizetype& unit, IniLine& line) const
{
    if (FUnitSize == 1)
        return scanLine(reinterpret_cast<const uchar*>(unitData()), unit, line);
    return scanLine(reinterpret_cast<const char16_t*>(unitData()), unit, line);
}

bool IniText::nextHeader(qsizetype& unit, IniLine& line) const
{
    if (FUnitSize == 2) {
        while (nextLine(unit, line)) {
            if (line.kind == IniLine::Header)
                return true;
        }
        return false;
    }
    // Headers are the lines whose first non-blank character is "[": find each "[" at
    // memchr speed instead of walking every line.
    const auto* units = reinterpret_cast<const uchar*>(unitData());
    while (unit < FUnitCount) {
        const void* hit = std::memchr(units + unit, '[', size_t(FUnitCount - unit));
        if (!hit) {
            unit = FUnitCount;
            return false;
        }
        const qsizetype bracket = static_cast<const uchar*>(hit) - units;
        qsizetype begin = bracket;
        while (begin > 0 && (units[begin - 1] == ' ' || units[begin - 1] == '\t'))
            --begin;
        if (begin == 0 || units[begin - 1] == '\n') {
            unit = begin;
            return scanLine(units, unit, line);
        }
        unit = bracket + 1;
    }
    return false;
}

template <typename Unit>
bool IniText::scanLine(const Unit* units, qsizetype& unit, IniLine& line) const
{
    const qsizetype begin = unit;
    if (begin >= FUnitCount)
        return false;
    const qsizetype newline = findUnit(units, begin, FUnitCount, '\n');
    const qsizetype end = newline < 0 ? FUnitCount : newline + 1;
    qsizetype contentEnd = newline < 0 ? FUnitCount : newline;
    if (contentEnd > begin && units[contentEnd - 1] == Unit('\r'))
        --contentEnd;
    unit = end;

    qsizetype first = begin;
    while (first < contentEnd && (units[first] == Unit(' ') || units[first] == Unit('\t')))
        ++first;

    line.begin = offsetOf(begin);
    line.contentEnd = offsetOf(contentEnd);
    line.end = end == FUnitCount ? FBytes.size() : offsetOf(end);
    line.kind = IniLine::Other;
    if (first < contentEnd && units[first] == Unit('[')) {
        // The name runs to the last "]", so names holding brackets read back whole.
        qsizetype close = contentEnd;
        while (close > first && units[close - 1] != Unit(']'))
            --close;
        line.kind = IniLine::Header;
        line.partBegin = offsetOf(first + 1);
        line.partEnd = offsetOf(close > first + 1 ? close - 1 : contentEnd);
    } else if (first < contentEnd && units[first] == Unit(';')) {
        line.kind = IniLine::Comment;
    } else if (const qsizetype equals = findUnit(units, begin, contentEnd, '='); equals >= 0) {
        line.kind = IniLine::Entry;
        line.partBegin = offsetOf(begin);
        line.partEnd = offsetOf(equals);
    }
    return true;
}

bool IniText::isAscii(qsizetype begin, qsizetype end) const
{
    return FUnitSize == 1 && ::isAscii(QByteArrayView(FBytes).sliced(begin, end - begin));
}

bool IniText::appendText(QString& out, qsizetype begin, qsizetype end) const
{
    const QByteArrayView slice = QByteArrayView(FBytes).sliced(begin, end - begin);
    // ASCII reads the same in every 8-bit encoding this file can have.
    if (FUnitSize == 1 && (FAllAscii || ::isAscii(slice))) {
        out.append(QLatin1StringView(slice));
        return true;
    }
    out.append(decodeText(encoding(), slice));
    return FUnitSize == 2;
}

// Trims blanks in the bytes first, so the common case decodes once and copies nothing.
IniText::Span IniText::appendTrimmed(QString& out, qsizetype begin, qsizetype end) const
{
    if (FUnitSize == 1) {
        const char* data = FBytes.constData();
        while (begin < end && (data[begin] == ' ' || data[begin] == '\t'))
            ++begin;
        while (end > begin && (data[end - 1] == ' ' || data[end - 1] == '\t'))
            --end;
    }
    const qsizetype at = out.size();
    appendText(out, begin, end);
    const QStringView added = QStringView(out).sliced(at);
    const QStringView trimmed = added.trimmed();
    return {at + (trimmed.data() - added.data()), trimmed.size()};
}

QString IniText::trimmedText(qsizetype begin, qsizetype end) const
{
    QString out;
    const Span span = appendTrimmed(out, begin, end);
    out.truncate(span.begin + span.length);
    return span.begin == 0 ? out : out.sliced(span.begin);
}

QString IniText::sectionName(const IniLine& header) const
{
    return trimmedText(header.partBegin, header.partEnd);
}

QString IniText::key(const IniLine& entry) const
{
    return trimmedText(entry.partBegin, entry.partEnd);
}

void IniText::appendEntry(const IniLine& entry, QString& out, Span& key, Span& value) const
{
    // The whole line is decoded in one go; key and value are places in it.
    const qsizetype at = out.size();
    const bool unitPerCharacter = appendText(out, entry.begin, entry.contentEnd);
    const QStringView line = QStringView(out).sliced(at);
    const qsizetype equals = unitPerCharacter ? (entry.partEnd - entry.begin) / FUnitSize
                                              : line.indexOf(QLatin1Char('='));
    const auto trimmedSpan = [&](QStringView part) {
        const QStringView trimmed = part.trimmed();
        return Span{trimmed.data() - out.constData(), trimmed.size()};
    };
    key = trimmedSpan(line.first(equals));
    value = trimmedSpan(line.sliced(equals + 1));
    if (value.length >= 2) {
        const QChar first = out[value.begin];
        if (isQuote(first) && out[value.begin + value.length - 1] == first)
            value = {value.begin + 1, value.length - 2};
    }
}

bool IniText::isBlank(const IniLine& line) const
{
    return trimmedText(line.begin, line.contentEnd).isEmpty();
}

QString quoteValue(const QString& value)
{
    const bool loosesBlanks = value.size() != value.trimmed().size();
    const bool loosesQuotes =
        value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
    if (loosesBlanks || loosesQuotes)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}
