#pragma once

// Starts Hourwell: the main window, the log-message dialog, the event loop. Returns the
// exit code.
int runHourwell(int& argc, char** argv);
