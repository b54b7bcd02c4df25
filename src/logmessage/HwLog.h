#pragma once

#include "FormFont.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TFmLogMessage;
}

// The prompt for an entry's text. One instance lives for the whole run, hidden until a
// stop asks for a text; the caller clears the edit box before each showing. Enter, Alt+S
// (the key that stopped the entry), OK and the close box close it; each leaves the text.
class TFmLogMessage : public QDialog
{
    Q_OBJECT

public:
    explicit TFmLogMessage(QWidget* parent = nullptr);
    ~TFmLogMessage() override;

    void clearText();
    QString text() const;
    void setText(const QString& text);

signals:
    // The user changed the text.
    void textTyped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void EdLogMessageKeyPress(QChar key);

    std::unique_ptr<Ui::TFmLogMessage> ui;
};

extern TFmLogMessage* FmLogMessage;
