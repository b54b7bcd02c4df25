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

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

} // namespace

IniText::IniText(QByteArray bytes)
    : FBytes(std::move(bytes)), FEncoding(detectEncoding(FBytes)),
      FBomSize(byteOrderMarkSize(FEncoding)), FUnitSize(codeUnitSize(FEncoding)),
      FUnitCount((FBytes.size() - FBomSize) / FUnitSize)
{
    const bool fileIsBigEndian = FEncoding == TextEncoding::Utf16BE;
    const bool hostIsBigEndian = Q_BYTE_ORDER == Q_BIG_ENDIAN;
    if (FUnitSize == 2 && fileIsBigEndian != hostIsBigEndian) {
        FNativeUnits = FBytes.mid(FBomSize, FUnitCount * 2);
        auto* units = reinterpret_cast<quint16*>(FNativeUnits.data());
        for (qsizetype i = 0; i < FUnitCount; ++i)
            units[i] = qbswap(units[i]);
    }
    // The line-break style of the file is that of its first line break.
    IniLine first;
    qsizetype unit = 0;
    FCrLf = nextLine(unit, first) && first.end - first.contentEnd == 2 * FUnitSize;
}

QByteArray IniText::lineBreak() const
{
    return encodeText(FEncoding, FCrLf ? u"\r\n" : u"\n");
}

bool IniText::nextLine(qsizetype& unit, IniLine& line) const
{
    if (FUnitSize == 1)
        return scanLine(reinterpret_cast<const uchar*>(FBytes.constData()) + FBomSize, unit, line);
    const char* data =
        FNativeUnits.isNull() ? FBytes.constData() + FBomSize : FNativeUnits.constData();
    return scanLine(reinterpret_cast<const char16_t*>(data), unit, line);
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

QString IniText::text(qsizetype begin, qsizetype end) const
{
    return decodeText(FEncoding, QByteArrayView(FBytes).sliced(begin, end - begin));
}

QString IniText::sectionName(const IniLine& header) const
{
    return text(header.partBegin, header.partEnd).trimmed();
}

QString IniText::key(const IniLine& entry) const
{
    return text(entry.partBegin, entry.partEnd).trimmed();
}

QString IniText::value(const IniLine& entry) const
{
    return unquoteValue(text(entry.partEnd + FUnitSize, entry.contentEnd));
}

bool IniText::isBlank(const IniLine& line) const
{
    return text(line.begin, line.contentEnd).trimmed().isEmpty();
}

QString unquoteValue(QStringView raw)
{
    QStringView value = raw.trimmed();
    if (value.size() >= 2 && isQuote(value.front()) && value.back() == value.front())
        value = value.sliced(1, value.size() - 2);
    return value.toString();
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
