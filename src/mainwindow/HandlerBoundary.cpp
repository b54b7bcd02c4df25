/*
 * Runs a handler and turns an exception it reports into a message for one replaceable,
 * process-wide display, answering false in that case.
 */
#include "HandlerBoundary.h"

#include "EIniFileException.h"

#include <QDebug>

namespace {

ErrorDisplay& errorDisplay()
{
    // Until setErrorDisplay puts another in its place, messages go to Qt's warning output,
    // unquoted.
    static ErrorDisplay display = [](const QString& message) { qWarning().noquote() << message; };
    return display;
}

} // namespace

void setErrorDisplay(ErrorDisplay display)
{
    errorDisplay() = std::move(display);
}

bool runHandler(const std::function<void()>& handler)
{
    try {
        handler();
        return true;
    } catch (const EIniFileException& error) {
        errorDisplay()(error.cause().isEmpty() ? error.message()
                                               : error.message() + u'\n' + error.cause());
    } catch (const std::exception& error) {
        errorDisplay()(QString::fromLocal8Bit(error.what()));
    }
    return false;
}
