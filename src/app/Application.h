#pragma once

// Starts Hourwell: the main window, the log-message dialog, the event loop. Returns the
// exit code.
int runHourwell(int& argc, char** argv);

#include <QString>
#include <memory>

class QWidget;

// A small window that says the log is being read, shown at once, for a log of at least
// TFmHourwell::LargeLogSize bytes; none for a smaller one.
std::unique_ptr<QWidget> readingNotice(const QString& logFileName);
