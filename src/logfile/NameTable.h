#pragma once

#include <QStringView>
#include <vector>

// Names looked up by their text, letter case aside as the profile functions set it aside
// (or, if exact, not), in a table of their hashes and places in a list the caller keeps:
// no allocation per name, and one probe of memory per lookup, where millions of names
// are to be told apart.
class NameTable
{
public:
    // The place of the name equal to name, or -1 after taking place as the name's.
    // nameAt(i) gives the name at place i.
    template <typename NameAt>
    qsizetype findOrAdd(QStringView name, bool exact, qsizetype place, NameAt&& nameAt)
    {
        if ((FCount + 1) * 4 > qsizetype(FSlots.size()) * 3)
            grow();
        const quint32 hash = hashOf(name, exact);
        Slot& slot = FSlots[probe(name, exact, hash, nameAt)];
        if (slot.place >= 0)
            return slot.place;
        slot = {hash, qint32(place)};
        ++FCount;
        return -1;
    }

    template <typename NameAt> qsizetype find(QStringView name, bool exact, NameAt&& nameAt) const
    {
        if (FSlots.empty())
            return -1;
        return FSlots[probe(name, exact, hashOf(name, exact), nameAt)].place;
    }

    void clear()
    {
        FSlots.clear();
        FCount = 0;
    }

private:
    // Eight bytes a slot, where millions of names are told apart: places up to 2^31.
    struct Slot
    {
        quint32 hash = 0;
        qint32 place = -1;
    };

    static quint32 hashOf(QStringView name, bool exact);
    // The slot that holds the name, or the empty one where it would go.
    template <typename NameAt>
    size_t probe(QStringView name, bool exact, quint32 hash, NameAt& nameAt) const
    {
        size_t at = hash & (FSlots.size() - 1);
        while (FSlots[at].place >= 0 &&
               !(FSlots[at].hash == hash && same(nameAt(FSlots[at].place), name, exact)))
            at = (at + 1) & (FSlots.size() - 1);
        return at;
    }
    static bool same(QStringView a, QStringView b, bool exact);
    void grow();

    std::vector<Slot> FSlots; // a power of two of them
    qsizetype FCount = 0;
};
