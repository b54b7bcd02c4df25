#pragma once

#include "NameTable.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

// Names kept in one buffer of characters with the end of each: a name costs its
// characters and eight bytes, where a string of its own costs some fifty more. Millions
// of section names are held so. Each name is there once, letter case aside, and is found
// by an index of them; an order of them sorted by their text is made on demand. Copies
// share all of it until one of them changes.
class NameList
{
public:
    qsizetype size() const { return FEnds.size(); }
    bool isEmpty() const { return FEnds.isEmpty(); }
    QStringView at(qsizetype index) const
    {
        const qsizetype begin = index == 0 ? 0 : FEnds[index - 1];
        return QStringView(FText).sliced(begin, FEnds[index] - begin);
    }

    // The place of the name, letter case aside, or -1.
    qsizetype find(QStringView name) const;
    // Appends the name unless it is there (letter case aside); gives whether it did.
    bool append(QStringView name);
    // Appends those of the names that are not there; gives how many.
    qsizetype append(const NameList& names);
    // Appends the name without looking for it, nor indexing it: for names to be looked
    // at again as a whole (bytes whose encoding is not known yet).
    void appendUnindexed(QStringView name)
    {
        FText.append(name);
        FEnds.append(FText.size());
    }

    // The places of the names sorted by their text, letter case aside (as QString's
    // compare with Qt::CaseInsensitive has it, ties by UTF-16 code unit), so that the
    // names that start with a text in any letter case stand together; sort() makes it,
    // and appends keep it.
    static bool sortsBefore(QStringView a, QStringView b);
    bool isSorted() const { return FSorted; }
    void sort();
    const QList<qint32>& sortedOrder() const { return FOrder; }

    QStringList toList() const;
    static NameList fromList(const QStringList& names);

private:
    NameTable& ownIndex();

    QString FText;
    QList<qsizetype> FEnds;
    std::shared_ptr<NameTable> FIndex = std::make_shared<NameTable>();
    bool FSorted = false;
    QList<qint32> FOrder;
};
