#include "NameList.h"

#include <algorithm>

qsizetype NameList::find(QStringView name) const
{
    return FIndex->find(name, false, [this](qsizetype i) { return at(i); });
}

NameTable& NameList::ownIndex()
{
    // A copy shares the index until it changes: then it takes one of its own.
    if (FIndex.use_count() > 1)
        FIndex = std::make_shared<NameTable>(*FIndex);
    return *FIndex;
}

bool NameList::append(QStringView name)
{
    // One probe looks for the name and takes its place; the table asks for no name at a
    // place not yet filled.
    const qsizetype place = FEnds.size();
    if (ownIndex().findOrAdd(name, false, place, [this](qsizetype i) { return at(i); }) >= 0)
        return false;
    FText.append(name);
    FEnds.append(FText.size());
    if (FSorted) {
        const auto before =
            std::lower_bound(FOrder.cbegin(), FOrder.cend(), name,
                             [this](qint32 i, QStringView n) { return sortsBefore(at(i), n); });
        FOrder.insert(before - FOrder.cbegin(), qint32(place));
    }
    return true;
}

qsizetype NameList::append(const NameList& names)
{
    // Many names are sorted once, not put in their place one by one.
    const bool sorted = std::exchange(FSorted, FSorted && names.size() < 1024);
    qsizetype added = 0;
    for (qsizetype i = 0; i < names.size(); ++i)
        added += append(names.at(i));
    if (sorted && !FSorted)
        sort();
    return added;
}

void NameList::sort()
{
    if (FSorted)
        return;
    FOrder.resize(size());
    for (qsizetype i = 0; i < size(); ++i)
        FOrder[i] = qint32(i);
    std::sort(FOrder.begin(), FOrder.end(),
              [this](qint32 a, qint32 b) { return sortsBefore(at(a), at(b)); });
    FSorted = true;
}

bool NameList::sortsBefore(QStringView a, QStringView b)
{
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

QStringList NameList::toList() const
{
    QStringList list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list.append(at(i).toString());
    return list;
}

NameList NameList::fromList(const QStringList& names)
{
    NameList list;
    for (const QString& name : names)
        list.append(name);
    return list;
}
