#pragma once

#include "NameList.h"

#include <QComboBox>
#include <QPersistentModelIndex>
#include <functional>

class QAccessibleInterface;
class TProjectNames;

// The project box: an editable drop-down that never grows with its longest name (one
// long name must not widen the window), whose list may be wider than the box, and which
// opens its list on the name typed. Its names are a list with an index by name. A
// character typed at the end of the text completes it to the first name, sorted by text
// and letter case aside, that starts so, in that name's own spelling, the rest selected;
// a deletion or a paste completes nothing, so a name pasted in another letter case stays
// as it is. The names are looked up in their sorted order: with millions of names a
// keystroke costs a lookup, not a walk through all of them, and no second copy of them is
// kept.
class TProjectBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TProjectBox(QWidget* parent = nullptr);

    // Appends the names it does not know (letter case aside). Names that come sorted
    // (see NameList::sort) need no sort here.
    void addNames(const NameList& names);
    void addName(const QString& name) { addNames(NameList::fromList({name})); }
    // The names as the first listing found them (sorted: see NameList::sort); the names
    // the box took before follow.
    void setListedNames(const NameList& listed);
    const NameList& names() const { return FAll; }
    // The row of the name, letter case aside, or -1.
    int nameIndex(const QString& name) const;

    // The project whose entries are shown: the list marks it when the name typed is none
    // it knows.
    void setChosenBefore(const QString& name) { FChosenBefore = name; }

    void showPopup() override;
    // The name stays selected when the list closes, so the next name typed replaces it.
    void hidePopup() override;

    // To a screen reader the box is named by its label while a name is typed into it;
    // the name typed is its value and the text of the edit inside it.
    static QAccessibleInterface* accessible(const QString& className, QObject* object);

signals:
    // The list is about to open: the time to bring its names up to date.
    void dropDown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Changes the names, and the model tells its views once.
    void replaceNames(const std::function<void()>& change);
    void completeTyped(const QString& typed);

    QString FChosenBefore;
    QPersistentModelIndex FMarkedOnOpen; // marked for orientation, not chosen by the user
    friend class TProjectNames;
    NameList FAll;
    TProjectNames* FNames;
    bool FCharacterTyped = false; // the edit under way comes from a character typed
};
