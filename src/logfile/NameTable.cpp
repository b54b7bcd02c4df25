#include "NameTable.h"

#include "ProfileText.h"

#include <algorithm>

quint32 NameTable::hashOf(QStringView name, bool exact)
{
    size_t hash = 0xcbf29ce484222325u; // FNV-1a over the units, upper-cased unless exact
    for (QChar c : name) {
        const char16_t unit = exact ? c.unicode() : profileUpper(c.unicode());
        hash = (hash ^ unit) * 0x100000001b3u;
    }
    // The low bits pick the slot: every bit of the hash is to count in them.
    return quint32(hash ^ (hash >> 29) ^ (hash >> 47));
}

bool NameTable::same(QStringView a, QStringView b, bool exact)
{
    return exact ? a == b : sameName(a, b);
}

void NameTable::grow()
{
    std::vector<Slot> old(std::max<size_t>(16, FSlots.size() * 2));
    old.swap(FSlots);
    for (const Slot& slot : old) {
        if (slot.place < 0)
            continue;
        size_t at = slot.hash & (FSlots.size() - 1);
        while (FSlots[at].place >= 0)
            at = (at + 1) & (FSlots.size() - 1);
        FSlots[at] = slot;
    }
}
