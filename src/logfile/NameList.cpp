#include "NameList.h"

#include "ProfileText.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <span>
#include <stdexcept>

namespace {

// A record: one byte, its high bit set for two bytes a character, the rest the length
// in characters, or 127 and the length in the next four bytes; then the characters.
constexpr uchar Wide = 0x80, LongLength = 0x7F;

// A name where it stands: in a record, or asked for.
struct NameView
{
    const char* data;
    qsizetype length;
    bool wide;

    char16_t unit(qsizetype i) const
    {
        return wide ? qFromUnaligned<char16_t>(data + 2 * i) : char16_t(uchar(data[i]));
    }
};

NameView viewOf(QStringView name)
{
    return {reinterpret_cast<const char*>(name.utf16()), name.size(), true};
}

// Upper case of the Latin-1 characters, looked up: most names are made of them.
const std::array<char16_t, 256> Latin1Upper = [] {
    std::array<char16_t, 256> upper{};
    for (int unit = 0; unit < 256; ++unit)
        upper[unit] = profileUpper(char16_t(unit));
    return upper;
}();

inline char16_t upper(char16_t unit)
{
    return unit < 256 ? Latin1Upper[unit] : profileUpper(unit);
}

// The order by name: unit by unit upper-cased as the profile functions compare names,
// so that names that are one project compare equal, and those that start with a text in
// any letter case stand together.
int compareKeys(const NameView& a, const NameView& b)
{
    const qsizetype common = std::min(a.length, b.length);
    if (!a.wide && !b.wide) { // the usual case, a byte a character
        const auto* x = reinterpret_cast<const uchar*>(a.data);
        const auto* y = reinterpret_cast<const uchar*>(b.data);
        for (qsizetype i = 0; i < common; ++i) {
            if (x[i] != y[i] && Latin1Upper[x[i]] != Latin1Upper[y[i]])
                return Latin1Upper[x[i]] < Latin1Upper[y[i]] ? -1 : 1;
        }
    } else {
        for (qsizetype i = 0; i < common; ++i) {
            const char16_t x = a.unit(i), y = b.unit(i);
            if (x != y && upper(x) != upper(y))
                return upper(x) < upper(y) ? -1 : 1;
        }
    }
    return a.length == b.length ? 0 : a.length < b.length ? -1 : 1;
}

bool startsWith(const NameView& name, const NameView& text)
{
    if (name.length < text.length)
        return false;
    for (qsizetype i = 0; i < text.length; ++i) {
        if (upper(name.unit(i)) != upper(text.unit(i)))
            return false;
    }
    return true;
}

quint32 hashOfKey(QStringView name)
{
    quint32 hash = 2166136261u; // FNV-1a over the units upper-cased
    for (QChar c : name)
        hash = (hash ^ upper(c.unicode())) * 16777619u;
    return hash ^ (hash >> 16);
}

struct Record
{
    qsizetype header;
    qsizetype length;
    bool wide;
    qsizetype size() const { return header + length * (wide ? 2 : 1); }
};

Record recordAt(const QByteArray& text, quint32 place)
{
    const uchar first = uchar(text[place]);
    const bool wide = first & Wide;
    const qsizetype length = first & LongLength;
    if (length != LongLength)
        return {1, length, wide};
    return {5, qsizetype(qFromUnaligned<quint32>(text.constData() + place + 1)), wide};
}

NameView viewAt(const QByteArray& text, quint32 place)
{
    const Record record = recordAt(text, place);
    return {text.constData() + place + record.header, record.length, record.wide};
}

using OrderSpan = std::span<const quint32>;

// Where the name would stand in an order of records by name, and whether it stands there.
std::pair<qsizetype, bool> placeIn(OrderSpan order, const QByteArray& text, const NameView& name)
{
    const auto at = std::lower_bound(order.begin(), order.end(), name,
                                     [&text](quint32 place, const NameView& n) {
                                         return compareKeys(viewAt(text, place), n) < 0;
                                     });
    return {at - order.begin(), at != order.end() && compareKeys(viewAt(text, *at), name) == 0};
}

} // namespace

quint32 NameList::nextPlace(quint32 place) const
{
    return place + quint32(recordAt(FText, place).size());
}

quint32 NameList::placeOf(qsizetype row) const
{
    quint32 place = FSamples[row / SampleEvery];
    for (qsizetype i = row % SampleEvery; i > 0; --i)
        place = nextPlace(place);
    return place;
}

qsizetype NameList::rowOf(quint32 place) const
{
    const qsizetype sample =
        std::upper_bound(FSamples.cbegin(), FSamples.cend(), place) - FSamples.cbegin() - 1;
    qsizetype row = sample * SampleEvery;
    for (quint32 at = FSamples[sample]; at < place; at = nextPlace(at))
        ++row;
    return row;
}

QString NameList::textAt(quint32 place) const
{
    const NameView name = viewAt(FText, place);
    if (!name.wide)
        return QString::fromLatin1(name.data, name.length);
    QString text(name.length, Qt::Uninitialized);
    std::memcpy(text.data(), name.data, size_t(name.length) * 2);
    return text;
}

quint32 NameList::appendRecord(QStringView name)
{
    const bool wide =
        std::any_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() > 0xFF; });
    const Record record{name.size() < LongLength ? 1 : 5, name.size(), wide};
    if (FText.size() + record.size() > qsizetype(std::numeric_limits<quint32>::max()))
        throw std::length_error("The log holds more project names than can be listed.");
    const quint32 place = quint32(FText.size());
    FText.resize(FText.size() + record.size());
    char* at = FText.data() + place;
    *at = char((wide ? Wide : 0) | (record.header == 1 ? uchar(name.size()) : LongLength));
    if (record.header == 5)
        qToUnaligned(quint32(name.size()), at + 1);
    at += record.header;
    if (wide)
        std::memcpy(at, name.utf16(), size_t(name.size()) * 2);
    else
        std::transform(name.cbegin(), name.cend(), at, [](QChar c) { return char(c.unicode()); });
    if (FCount % SampleEvery == 0)
        FSamples.append(place);
    ++FCount;
    return place;
}

qsizetype NameList::find(QStringView name) const
{
    if (const auto [at, found] = placeIn(FOrder, FText, viewOf(name)); found)
        return rowOf(FOrder[at]);
    return rowCollected(name);
}

bool NameList::contains(QStringView name) const
{
    return placeIn(FOrder, FText, viewOf(name)).second || rowCollected(name) >= 0;
}

// The row of the name among those collected since the last sort, or -1.
qsizetype NameList::rowCollected(QStringView name) const
{
    if (isSorted())
        return -1;
    const NameView wanted = viewOf(name);
    quint32 place = placeOf(FSortedCount);
    for (qsizetype row = FSortedCount; row < FCount; ++row, place = nextPlace(place)) {
        if (compareKeys(viewAt(FText, place), wanted) == 0)
            return row;
    }
    return -1;
}

bool NameList::append(QStringView name)
{
    sort();
    const auto [at, found] = placeIn(FOrder, FText, viewOf(name));
    if (found)
        return false;
    FOrder.insert(at, appendRecord(name));
    FSortedCount = FCount;
    return true;
}

qsizetype NameList::append(const NameList& names)
{
    if (&names == this)
        return 0;
    const qsizetype before = FCount;
    // A name or two goes in its place; more are ordered once, and joined in one pass.
    if (names.size() <= 2) {
        for (qsizetype i = 0; i < names.size(); ++i)
            append(names.at(i));
        return FCount - before;
    }
    quint32 place = 0;
    for (qsizetype row = 0; row < names.size(); ++row, place = names.nextPlace(place))
        collect(names.textAt(place));
    sort();
    return FCount - before;
}

void NameList::collect(QStringView name)
{
    quint32& recent = FRecent[hashOfKey(name) % FRecent.size()];
    if (recent != 0 && compareKeys(viewAt(FText, recent - 1), viewOf(name)) == 0)
        return;
    recent = appendRecord(name) + 1;
}

// The records collected since the list was last sorted, the first of each name that the
// order lacks, in the order by name; the others leave the buffer.
QList<quint32> NameList::sortCollected()
{
    const quint32 from = placeOf(FSortedCount);
    QList<quint32> added;
    added.reserve(FCount - FSortedCount);
    for (quint32 place = from; place < quint32(FText.size()); place = nextPlace(place))
        added.append(place);
    const auto byName = [this](quint32 a, quint32 b) {
        const int order = compareKeys(viewAt(FText, a), viewAt(FText, b));
        return order != 0 ? order < 0 : a < b; // the first to come leads its name
    };
    std::sort(added.begin(), added.end(), byName);
    qsizetype kept = 0;
    for (const quint32 place : added) {
        const NameView name = viewAt(FText, place);
        if (kept > 0 && compareKeys(viewAt(FText, added[kept - 1]), name) == 0)
            continue;
        if (!placeIn(FOrder, FText, name).second)
            added[kept++] = place;
    }
    if (kept == added.size())
        return added;
    // The names dropped leave no gap: the others move up in the order they came.
    added.resize(kept);
    std::sort(added.begin(), added.end());
    quint32 to = from;
    FSamples.resize((FSortedCount + SampleEvery - 1) / SampleEvery);
    for (qsizetype i = 0; i < added.size(); ++i) {
        const quint32 size = quint32(recordAt(FText, added[i]).size());
        std::memmove(FText.data() + to, FText.constData() + added[i], size);
        if ((FSortedCount + i) % SampleEvery == 0)
            FSamples.append(to);
        added[i] = to;
        to += size;
    }
    FText.truncate(to);
    FCount = FSortedCount + added.size();
    std::sort(added.begin(), added.end(), byName);
    return added;
}

// Puts names the order lacks, themselves in order, where they belong: from the end, each
// found by a search and the names after it moved once, so that a few new names cost a
// pass of moves over the order and no comparison with every name.
void NameList::mergeOrdered(const QList<quint32>& added)
{
    qsizetype end = FOrder.size() + added.size();
    qsizetype before = FOrder.size(); // of the old order, those not moved yet
    FOrder.resize(end);
    quint32* order = FOrder.data();
    for (qsizetype i = added.size() - 1; i >= 0; --i) {
        const qsizetype at =
            placeIn(OrderSpan(order, size_t(before)), FText, viewAt(FText, added[i])).first;
        std::move_backward(order + at, order + before, order + end);
        end -= before - at;
        before = at;
        order[--end] = added[i];
    }
}

void NameList::sort()
{
    if (FSortedCount == FCount)
        return;
    QList<quint32> added = sortCollected();
    FRecent.fill(0);
    if (FOrder.isEmpty())
        FOrder = std::move(added);
    else
        mergeOrdered(added);
    FSortedCount = FCount;
}

QString NameList::firstStartingWith(QStringView text) const
{
    const NameView typed = viewOf(text);
    const qsizetype first = placeIn(FOrder, FText, typed).first;
    if (first == FOrder.size() || !startsWith(viewAt(FText, FOrder[first]), typed))
        return {};
    return textAt(FOrder[first]);
}

QStringList NameList::sortedList() const
{
    QStringList list;
    list.reserve(FOrder.size());
    for (const quint32 place : FOrder)
        list.append(textAt(place));
    return list;
}

QStringList NameList::toList() const
{
    QStringList list;
    list.reserve(size());
    quint32 place = 0;
    for (qsizetype row = 0; row < FCount; ++row, place = nextPlace(place))
        list.append(textAt(place));
    return list;
}

NameList NameList::fromList(const QStringList& names)
{
    NameList list;
    for (const QString& name : names)
        list.collect(name);
    list.sort();
    return list;
}
