#include "ProjectBox.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QLineEdit>

namespace {

class TProjectBoxAccessible : public QAccessibleWidget
{
public:
    explicit TProjectBoxAccessible(TProjectBox* box) : QAccessibleWidget(box, QAccessible::ComboBox)
    {
        addControllingSignal(QStringLiteral("editTextChanged(QString)"));
    }

    QString text(QAccessible::Text kind) const override
    {
        const auto* box = static_cast<const TProjectBox*>(widget());
        if (kind == QAccessible::Value)
            return box->currentText();
        return QAccessibleWidget::text(kind);
    }

    QStringList actionNames() const override { return {showMenuAction()}; }

    void doAction(const QString& action) override
    {
        if (action == showMenuAction())
            static_cast<TProjectBox*>(widget())->showPopup();
    }
};

} // namespace

QAccessibleInterface* TProjectBox::accessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TProjectBox") && object->isWidgetType())
        return new TProjectBoxAccessible(static_cast<TProjectBox*>(object));
    return nullptr;
}

TProjectBox::TProjectBox(QWidget* parent) : QComboBox(parent)
{
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
}

void TProjectBox::hidePopup()
{
    QComboBox::hidePopup();
    if (lineEdit())
        lineEdit()->selectAll();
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
