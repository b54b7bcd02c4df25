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
// The floors: reading a file's bytes through a 128 KiB buffer; copying it as cp does,
// syncing the copy and renaming it over the file.
void readBytes(const QString& path);
void copySyncRename(const QString& path);
// Gives the file a new stamp, as another program's change would: what the store keeps of
// a file in a state it has seen no longer stands, and the next call finds it anew.
void touchFile(const QString& path);
// The high-water mark of this process's memory in KiB; unlike getrusage's, it starts
// anew at exec and does not carry the parent's.
long peakKilobytes();
void writeFile(const QString& path, const QByteArray& bytes);
// The median of times measured elsewhere.
double median(std::vector<double> times);

// Logs that people, scripts and damaged copies make, at `scale` (1 for the benchmark's
// size; smaller for a quick look). Each names the project it is about.
struct ShapedLog
{
    const char* name;
    QString project;
    QByteArray bytes;
};
QStringList shapeNames();
ShapedLog makeShape(const QString& name, double scale = 1);
