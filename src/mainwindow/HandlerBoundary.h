#pragma once

#include <QString>
#include <functional>

// Every handler of the windows runs through runHandler: an error leaves the handler's
// body, is shown by the application's error display, and never crosses Qt's event loop.
using ErrorDisplay = std::function<void(const QString& message)>;

void setErrorDisplay(ErrorDisplay display);

// False when the handler ended with an error.
bool runHandler(const std::function<void()>& handler);
