#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// The kinds of log a user has: written here (UTF-8, LF), or on Windows in the ANSI code
// page or in UTF-16 (both with CR LF).
enum class LogKind
{
    Utf8,
    Windows1252,
    Utf16LE
};
const char* kindName(LogKind kind);
LogKind kindNamed(const QByteArray& name);
inline constexpr LogKind AllKinds[] = {LogKind::Utf8, LogKind::Windows1252, LogKind::Utf16LE};

// A generated history: `entries` lines spread over `projects` sections, project i
// holding a share that grows with i, so the last project is the largest. A quarter of
// the projects have names such as "Müller GmbH", and every third text an umlaut, an
// accent or a euro sign.
QByteArray makeLog(int entries, int projects, LogKind kind);
QString projectName(int index, LogKind kind);
QString largestProject(int projects, LogKind kind);

// Median wall time of `runs` calls, in milliseconds; `between` runs untimed after each.
double medianMs(int runs, const std::function<void()>& work,
                const std::function<void()>& between = {});
// The median of times measured elsewhere.
double median(std::vector<double> times);
