#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// A generated history: `entries` lines spread over `projects` sections, project i
// holding a share that grows with i, so the last project is the largest.
QByteArray makeLog(int entries, int projects);
QString largestProject(int projects);

// Median wall time of `runs` calls, in milliseconds; `between` runs untimed after each.
double medianMs(int runs, const std::function<void()>& work,
                const std::function<void()>& between = {});
