/*
 * Hands Qt's accessibility layer an interface for two dialog classes, picked by class name in an
 * installed factory, which adds the modal state and a message box's text to what QAccessibleWidget
 * reports.
 */
#include "DialogAccessible.h"

#include <QAccessibleWidget>
#include <QMessageBox>

namespace {

class TDialogAccessible : public QAccessibleWidget
{
public:
    TDialogAccessible(QWidget* dialog, QAccessible::Role role) : QAccessibleWidget(dialog, role) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Read from the widget at each query, so the answer follows a change of modality.
        state.modal = widget()->isModal();
        return state;
    }

    // An error box reads its message as its value, as the general one does.
    QString text(QAccessible::Text kind) const override
    {
        if (const auto* box = qobject_cast<const QMessageBox*>(widget())) {
            if (kind == QAccessible::Value || kind == QAccessible::Description)
                return box->text();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* dialogAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("TFmLogMessage"))
        return new TDialogAccessible(static_cast<QWidget*>(object), QAccessible::Dialog);
    if (className == QLatin1String("QMessageBox"))
        return new TDialogAccessible(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    // Null declines the name, and Qt goes on to other factories and base class names, so other
    // widgets keep their usual interfaces.
    return nullptr;
}

} // namespace

void installDialogAccessibility()
{
    // The initializer runs on the first call only; later calls install nothing.
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(&dialogAccessible);
        return true;
    }();
}
