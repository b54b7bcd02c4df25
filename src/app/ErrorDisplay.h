#pragma once

#include <QString>

// The text of an error box: the message, with "." appended unless it is empty or
// already ends in a character at or below ".".
QString errorBoxText(const QString& message);

// Shows an error that a handler let out: a modal box over the active window with the
// stop icon and one OK button, captioned "Hourwell". The event loop goes on.
void showErrorBox(const QString& message);

// Makes showErrorBox the display behind every window handler.
void installErrorDisplay();
