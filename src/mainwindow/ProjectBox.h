#pragma once

#include <QComboBox>

class QAccessibleInterface;

// The project box: an editable drop-down that never grows with its longest name (one
// long name must not widen the window), whose list may be wider than the box, and which
// opens its list on the name typed.
class TProjectBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TProjectBox(QWidget* parent = nullptr);

    void showPopup() override;
    // The name stays selected when the list closes, so the next name typed replaces it.
    void hidePopup() override;

    // To a screen reader the box is named by its label while a name is typed into it;
    // the name typed is its value and the text of the edit inside it.
    static QAccessibleInterface* accessible(const QString& className, QObject* object);

signals:
    // The list is about to open: the time to bring its names up to date.
    void dropDown();
};
