#include "ProjectBox.h"

#include <QAbstractItemView>
#include <QLineEdit>

TProjectBox::TProjectBox(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
}

void TProjectBox::showPopup()
{
    emit dropDown();
    view()->setMinimumWidth(std::max(width(), view()->sizeHintForColumn(modelColumn()) + 24));
    QComboBox::showPopup();
    // On the item the box's text names, letter case aside, not on the one chosen last;
    // Enter in the list then keeps the project the user sees.
    const int match = findText(currentText().trimmed(), Qt::MatchFixedString);
    if (match >= 0)
        view()->setCurrentIndex(model()->index(match, modelColumn()));
    else
        view()->clearSelection();
}
