#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>

// Names kept in one buffer of bytes, each as one byte of length and its characters: one
// byte a character where every character of the name is Latin-1 (most names), two bytes
// where one is not. Millions of section names are held so, at some five bytes a name
// beyond its characters: the place of every 16th name, and an order of all by name,
// letter case aside as the profile functions set it aside. That order finds a name and
// the names that start with a text; a name at a row is found from the place of the 16th
// before it. Each name is there once, letter case aside, in the order it came. Copies
// share all of it until one of them changes.
class NameList
{
public:
    qsizetype size() const { return FCount; }
    bool isEmpty() const { return FCount == 0; }
    QString at(qsizetype row) const { return textAt(placeOf(row)); }

    // The row of the name, letter case aside, or -1.
    qsizetype find(QStringView name) const;
    // Whether the name is there, letter case aside: cheaper than its row.
    bool contains(QStringView name) const;
    // Appends the name unless it is there (letter case aside); gives whether it did.
    bool append(QStringView name);
    // Appends those of the names that are not there; gives how many.
    qsizetype append(const NameList& names);

    // Takes the name in, for names many at a time: a name already there is dropped by
    // sort(), which must come before the list is looked into by name. Names taken in
    // one after the other under the same letter case cost nothing more.
    void collect(QStringView name);
    // Takes the name in as it is, spelled so or not: for names to be looked at again as
    // a whole, by row (bytes whose encoding is not known yet). Only sort() drops one.
    void collectAll(QStringView name) { appendRecord(name); }
    // Drops the names collected that were there before, and puts the others in order.
    void sort();
    bool isSorted() const { return FSortedCount == FCount; }

    // The first name, in the order by name, that starts with text, letter case aside;
    // a null string if none does.
    QString firstStartingWith(QStringView text) const;
    // The names in the order by name.
    QStringList sortedList() const;

    QStringList toList() const;
    static NameList fromList(const QStringList& names);

private:
    static constexpr qsizetype SampleEvery = 16;

    quint32 placeOf(qsizetype row) const;
    qsizetype rowOf(quint32 place) const;
    QString textAt(quint32 place) const;
    quint32 nextPlace(quint32 place) const;
    quint32 appendRecord(QStringView name);
    qsizetype rowCollected(QStringView name) const;
    QList<quint32> sortCollected();
    void mergeOrdered(const QList<quint32>& added);

    QByteArray FText;        // the names' records, in the order they came
    QList<quint32> FSamples; // the place of every SampleEvery-th record
    QList<quint32> FOrder;   // the places of the first FSortedCount, by name
    qsizetype FCount = 0;
    qsizetype FSortedCount = 0;
    std::array<quint32, 256> FRecent{}; // place + 1 of a name collected lately, by hash
};
