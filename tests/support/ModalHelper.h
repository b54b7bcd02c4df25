#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

// Schedules an action for the next modal window, before the call that blocks on it:
// polls until one is up, acts on it once, and tells whether it ran. Dropping the watch
// cancels it, so a watch that never fired cannot act in a later test.
class ModalWatch
{
public:
    explicit ModalWatch(std::function<void(QWidget*)> act)
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this, act] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible())
                return;
            FTimer.stop();
            FRan = true;
            act(modal);
        });
        FTimer.start();
    }

    explicit operator bool() const { return FRan; }

private:
    QTimer FTimer;
    bool FRan = false;
};

inline std::unique_ptr<ModalWatch> whenModal(std::function<void(QWidget*)> act)
{
    return std::make_unique<ModalWatch>(std::move(act));
}
