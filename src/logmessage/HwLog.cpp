#include "HwLog.h"

#include "ui_HwLog.h"

#include <QKeyEvent>

TFmLogMessage* FmLogMessage = nullptr;

TFmLogMessage::TFmLogMessage(QWidget* parent) : QDialog(parent), ui(new Ui::TFmLogMessage)
{
    ui->setupUi(this);
    // Where Tahoma is missing, the desktop's sans-serif stands in.
    QFont designed = font();
    designed.setStyleHint(QFont::SansSerif);
    setFont(designed);
    BtOK = ui->BtOK;
    EdLogMessage = ui->EdLogMessage;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // The fallback for Tahoma may be taller; grow to fit rather than clip the text.
    const int rowHeight =
        std::max({21, ui->EdLogMessage->sizeHint().height(), ui->BtOK->sizeHint().height()});
    ui->EdLogMessage->resize(ui->EdLogMessage->width(), rowHeight);
    ui->BtOK->resize(ui->BtOK->width(), rowHeight);
    setFixedSize(251, rowHeight + 16);

    connect(ui->BtOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    ui->EdLogMessage->installEventFilter(this);
}

TFmLogMessage::~TFmLogMessage() = default;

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
    if (watched == ui->EdLogMessage && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        if (!text.isEmpty())
            EdLogMessageKeyPress(text.front());
    }
    return QDialog::eventFilter(watched, event);
}

void TFmLogMessage::EdLogMessageKeyPress(QChar key)
{
    if (key == QLatin1Char('\r'))
        done(QDialog::Accepted);
}
