/*
 * Splits the bytes of a log into lines, decodes the parts asked for, and builds lines that read
 * back the same way. Scanning counts in code units, while an IniLine holds byte offsets into the
 * file; each accessor turns these back into places in its own bytes, so a line may only be given
 * to the IniText that produced it. Reading trims blanks before it removes quotes, and the writing
 * functions at the end rely on that order.
 */
#include "IniText.h"

#include <QtEndian>
#include <algorithm>

namespace {

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// Text of blanks alone gives an empty span at end, as the first loop stops there.
TextSpan trimmedSpan(QStringView text, qsizetype begin, qsizetype end)
{
    while (begin < end && isProfileSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isProfileSpace(text[end - 1].unicode()))
        --end;
    return {begin, end - begin};
}

} // namespace

IniText::IniText(QByteArray bytes, TextEncoding encoding, qsizetype offset)
    : FBytes(std::move(bytes)), FEncoding(encoding), FOffset(offset),
      FUnitSize(codeUnitSize(encoding)), FUnitCount(FBytes.size() / FUnitSize)
{
    const bool fileIsBigEndian = encoding == TextEncoding::Utf16BE;
    const bool hostIsBigEndian = Q_BYTE_ORDER == Q_BIG_ENDIAN;
    if (FUnitSize == 2 && fileIsBigEndian != hostIsBigEndian) {
        // Only the scan uses the swapped copy; FBytes keeps the file's order, which decode and
        // isBlank expect. An odd last byte belongs to no unit and is left out.
        FNativeUnits = FBytes.first(FUnitCount * 2);
        auto* units = reinterpret_cast<quint16*>(FNativeUnits.data());
        for (qsizetype i = 0; i < FUnitCount; ++i)
            units[i] = qbswap(units[i]);
    }
}

bool IniText::nextLine(qsizetype& unit, IniLine& line) const
{
    if (FUnitSize == 1)
        return scanLine(reinterpret_cast<const uchar*>(FBytes.constData()), unit, line);
    const char* units = FNativeUnits.isNull() ? FBytes.constData() : FNativeUnits.constData();
    return scanLine(reinterpret_cast<const char16_t*>(units), unit, line);
}

template <typename Unit>
bool IniText::scanLine(const Unit* units, qsizetype& unit, IniLine& line) const
{
    if (unit >= FUnitCount)
        return false;
    const qsizetype begin = unit;
    qsizetype contentEnd, end, partBegin = 0, partEnd = 0;
    IniRules::findLineEnd(units, begin, FUnitCount, contentEnd, end);
    // The empty lines that follow an empty line are one blank line with it: nobody
    // looks into them, and a run of a million costs one step.
    if (contentEnd == begin)
        end = IniRules::skipBreaks(units, end, FUnitCount);
    // Moved past the line break as well, so the next call starts at a line start. For three LFs
    // before "a=1", the first call gives one blank line and leaves unit at 3.
    unit = end;
    // From units to file bytes: with an offset of 100, unit 3 of a UTF-16 text stands at 106.
    const auto at = [this](qsizetype u) { return FOffset + u * FUnitSize; };
    line.begin = at(begin);
    line.contentEnd = at(contentEnd);
    line.end = at(end);
    line.kind = IniRules::classify(units, begin, contentEnd, partBegin, partEnd);
    // The part places mean something for headers and entries only; for other kinds both are the
    // offset of the text.
    line.partBegin = at(partBegin);
    line.partEnd = at(partEnd);
    return true;
}

QString IniText::decode(qsizetype begin, qsizetype end) const
{
    const QByteArrayView slice = QByteArrayView(FBytes).sliced(local(begin), end - begin);
    // ASCII reads the same in every 8-bit encoding a log can have.
    if (FUnitSize == 1 && asciiPrefixLength(slice) == slice.size())
        return QString::fromLatin1(slice);
    if (FEncoding == TextEncoding::Utf8OrWindows1252)
        // In a file of UTF-8 and Windows-1252 lines, the whole line tells how a part of
        // it reads.
        return decodeText(lineEncoding(FEncoding, lineAround(FBytes, local(begin), local(end))),
                          slice);
    return decodeText(FEncoding, slice);
}

QString IniText::sectionName(const IniLine& header) const
{
    return profileTrimmed(decode(header.partBegin, header.partEnd)).toString();
}

QString IniText::key(const IniLine& entry) const
{
    return profileTrimmed(decode(entry.partBegin, entry.partEnd)).toString();
}

QString IniText::value(const IniLine& entry) const
{
    const QString line = decode(entry.begin, entry.contentEnd);
    // Sought again in the decoded line, since byte offsets do not match characters there. The
    // first "=" parts key from value, so the value may hold more of them.
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    return unquotedValue(line, trimmedSpan(line, equals + 1, line.size())).in(line).toString();
}

QString IniText::text(const IniLine& line) const
{
    return profileTrimmed(decode(line.begin, line.contentEnd)).toString();
}

QString IniText::content(const IniLine& line) const
{
    return decode(line.begin, line.contentEnd);
}

bool IniText::isBlank(const IniLine& line) const
{
    // The blanks Windows trims are all ASCII: no line needs decoding to tell.
    const QByteArrayView slice =
        QByteArrayView(FBytes).sliced(local(line.begin), line.contentEnd - line.begin);
    if (FUnitSize == 1)
        return std::all_of(slice.begin(), slice.end(),
                           [](char c) { return isProfileSpace(uchar(c)); });
    // The place of the low byte within a unit. The high byte must be 0 too, or U+2020, whose low
    // byte is that of a blank, would pass for one.
    const int low = FEncoding == TextEncoding::Utf16BE ? 1 : 0;
    for (qsizetype at = 0; at + 1 < slice.size(); at += 2) {
        if (slice[at + 1 - low] != 0 || !isProfileSpace(uchar(slice[at + low])))
            return false;
    }
    return true;
}

void IniText::appendEntry(const IniLine& entry, QString& out, TextSpan& key, TextSpan& value) const
{
    // The whole line is decoded in one go; key and value are places in it.
    const qsizetype at = out.size();
    const QByteArrayView slice =
        QByteArrayView(FBytes).sliced(local(entry.begin), entry.contentEnd - entry.begin);
    qsizetype equals;
    if (FUnitSize == 1 && asciiPrefixLength(slice) == slice.size()) {
        out.append(QLatin1StringView(slice));
        // In ASCII a byte is a character, so the byte offset serves as it is. Otherwise it would
        // miss: in UTF-8, "ä=1" has its "=" at byte 2 but at character 1.
        equals = at + (entry.partEnd - entry.begin);
    } else {
        appendDecoded(FEncoding, slice, out);
        // Searched from at on, as out may already hold earlier entries with an "=" of their own.
        equals = out.indexOf(QLatin1Char('='), at);
    }
    key = trimmedSpan(out, at, equals);
    value = unquotedValue(out, trimmedSpan(out, equals + 1, out.size()));
}

TextSpan unquotedValue(QStringView line, TextSpan value)
{
    // A lone quote is both first and last character but no pair, so it stays. Only the outer pair
    // goes, and two quotes with nothing between them give an empty value.
    if (value.length >= 2) {
        const QChar first = line[value.begin];
        if (isQuote(first) && line[value.begin + value.length - 1] == first)
            return {value.begin + 1, value.length - 2};
    }
    return value;
}

QString quoteValue(const QString& value)
{
    // Quotes are added only where a read would take something away. A text that is itself in
    // quotes gets a second pair, and the read removes just that one.
    const bool losesBlanks = value.size() != profileTrimmed(value).size();
    const bool losesQuotes =
        value.size() >= 2 && isQuote(value.front()) && value.back() == value.front();
    if (losesBlanks || losesQuotes)
        return QLatin1Char('"') + value + QLatin1Char('"');
    return value;
}

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString headerLine(const QString& name)
{
    return QLatin1Char('[') + oneLine(name) + QLatin1Char(']');
}

QString renamedHeader(QStringView oldLine, const QString& name)
{
    // The same brackets classify goes by, the first "[" and the last "]", so exactly the name that
    // was read is replaced: "  [Old] ; note" becomes "  [New] ; note".
    const qsizetype open = oldLine.indexOf(QLatin1Char('['));
    const qsizetype close = oldLine.lastIndexOf(QLatin1Char(']'));
    if (open < 0 || close < open)
        return headerLine(name);
    return oldLine.first(open).toString() + headerLine(name) + oldLine.sliced(close + 1).toString();
}

QString entryLine(const QString& key, const QString& value)
{
    // Breaks are replaced before quoting: a text ending in LF then ends in a blank, which the
    // quotes keep. The key gets no quotes, so blanks around it are lost on reading. The line break
    // is left to the caller.
    return oneLine(key) + QLatin1Char('=') + quoteValue(oneLine(value));
}
