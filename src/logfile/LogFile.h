#pragma once

#include <QList>
#include <QString>
#include <QStringList>

struct LogEntry
{
    QString key;
    QString value;

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

// The project log: an INI file with one section per project and one key=value line per
// entry. Every call reads the file from disk; nothing is kept between calls. Changes are
// read-modify-write cycles under a folder lock, written by an atomic rename, and touch
// only the lines of the project concerned. Failures throw EIniFileException.
class LogFile
{
public:
    explicit LogFile(QString fileName);

    const QString& fileName() const { return FFileName; }

    // Section names in file order, each once (letter case aside), without blanks.
    QStringList listProjects() const;
    // The entries of every section of that name, in file order.
    QList<LogEntry> readProject(const QString& project) const;

    void eraseProject(const QString& project);
    void writeEntry(const QString& project, const QString& key, const QString& value);
    // Makes the project's section hold exactly these entries, in this order, in the
    // place the section had (at the end for a new one).
    void replaceProject(const QString& project, const QList<LogEntry>& entries);

private:
    class Rewrite;

    QString FFileName;
};

// Project names are used without surrounding blanks and matched regardless of case.
QString projectName(const QString& typed);
bool sameName(const QString& a, const QString& b);
