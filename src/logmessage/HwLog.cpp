#include "HwLog.h"

#include "DialogAccessible.h"
#include "ui_HwLog.h"

#include <QKeyEvent>
#include <limits>

TFmLogMessage* FmLogMessage = nullptr;

TFmLogMessage::TFmLogMessage(QWidget* parent) : QDialog(parent), ui(new Ui::TFmLogMessage)
{
    installDialogAccessibility();
    ui->setupUi(this);
    useDesktopFont(this);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    ui->EdLogMessage->setMaxLength(std::numeric_limits<int>::max());
    ui->EdLogMessage->setAccessibleName(windowTitle());
    // A face taller for its width than the designed one grows the row rather than clip it.
    const int rowHeight =
        std::max({ui->EdLogMessage->height(), ui->EdLogMessage->sizeHint().height(),
                  ui->BtOK->sizeHint().height()});
    ui->EdLogMessage->resize(ui->EdLogMessage->width(), rowHeight);
    ui->BtOK->resize(ui->BtOK->width(), rowHeight);
    setFixedSize(width(), rowHeight + 2 * ui->EdLogMessage->y());

    connect(ui->BtOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(ui->EdLogMessage, &QLineEdit::textEdited, this, &TFmLogMessage::textTyped);
    ui->EdLogMessage->installEventFilter(this);
    // A focused button takes Enter as it takes Space, as the main window's does.
    ui->BtOK->installEventFilter(this);
}

TFmLogMessage::~TFmLogMessage() = default;

void TFmLogMessage::clearText()
{
    ui->EdLogMessage->clear();
}

QString TFmLogMessage::text() const
{
    return ui->EdLogMessage->text();
}

void TFmLogMessage::setText(const QString& text)
{
    ui->EdLogMessage->setText(text);
}

void TFmLogMessage::showEvent(QShowEvent* event)
{
    // Centred over the main window at every showing, with the typing in the edit box.
    if (QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr) {
        QRect frame = frameGeometry();
        frame.moveCenter(owner->frameGeometry().center());
        move(frame.topLeft());
    }
    ui->EdLogMessage->setFocus();
    QDialog::showEvent(event);
}

bool TFmLogMessage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->BtOK && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ui->BtOK->animateClick();
            return true;
        }
    }
    if (watched == ui->EdLogMessage && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Alt+S stopped the entry; pressed again it confirms, and types no "s".
        if (key->key() == Qt::Key_S && key->modifiers() == Qt::AltModifier) {
            done(QDialog::Accepted);
            return true;
        }
        if (!key->text().isEmpty())
            EdLogMessageKeyPress(key->text().front());
    }
    return QDialog::eventFilter(watched, event);
}

void TFmLogMessage::EdLogMessageKeyPress(QChar key)
{
    if (key == QLatin1Char('\r'))
        done(QDialog::Accepted);
}
