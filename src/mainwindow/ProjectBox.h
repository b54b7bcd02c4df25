#pragma once

#include "LogLayout.h"

#include <QComboBox>
#include <QPersistentModelIndex>

class QAccessibleInterface;
class QStringListModel;

// The project box: an editable drop-down that never grows with its longest name (one
// long name must not widen the window), whose list may be wider than the box, and which
// opens its list on the name typed. Its names are a plain list with an index by name, and
// completion looks them up in a sorted copy: with millions of names a keystroke costs a
// lookup, not a walk through all of them.
class TProjectBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TProjectBox(QWidget* parent = nullptr);

    void setNames(const QStringList& names);
    // Appends the names it does not know (letter case aside).
    void addNames(const QStringList& names);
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

private:
    QString FChosenBefore;
    QPersistentModelIndex FMarkedOnOpen; // marked for orientation, not chosen by the user
    QStringListModel* FNames;
    QStringListModel* FSorted; // for completion
    NameTable FIndex;
    QStringList FAll; // the names of FNames, shared with it
};
