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

// A project's entries as read: all their text in one buffer and the places of each
// key and value in it, so that a long history costs no allocation per entry.
class LogEntries
{
public:
    qsizetype size() const { return FSpans.size(); }
    bool isEmpty() const { return FSpans.isEmpty(); }
    QStringView key(qsizetype index) const { return view(FSpans[index].key); }
    QStringView value(qsizetype index) const { return view(FSpans[index].value); }
    // The buffer the keys and values are views of; sharing it copies nothing.
    const QString& text() const { return FText; }
    QList<LogEntry> toList() const;

private:
    friend class LogFile;
    struct Span
    {
        qsizetype begin;
        qsizetype length;
    };
    struct Entry
    {
        Span key;
        Span value;
    };

    QStringView view(Span span) const { return QStringView(FText).sliced(span.begin, span.length); }

    QString FText;
    QList<Entry> FSpans;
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
    LogEntries readProject(const QString& project) const;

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
