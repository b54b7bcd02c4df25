#pragma once

#include <QComboBox>

// The project box: an editable drop-down that never grows with its longest name (one
// long name must not widen the window), whose list may be wider than the box, and which
// opens its list on the name typed.
class TProjectBox : public QComboBox
{
    Q_OBJECT

public:
    explicit TProjectBox(QWidget* parent = nullptr);

    void showPopup() override;

signals:
    // The list is about to open: the time to bring its names up to date.
    void dropDown();
};
