/*
 * Turns unstored entries into the bytes of a record and back, and works out what to store when a
 * copy ends. Project and entry texts are escaped, so that a tab or line break in the bytes is a
 * separator. serialisedRecord writes the newest heading; parseRecord also takes the two older
 * ones, and leaves the project, entry and seen lines to parseEntryLine. A line neither of them
 * knows refuses the whole record.
 */
#include "RecordFormat.h"

#include "EntryKey.h"
#include "ProfileText.h"

#include <algorithm>

const QString ApplicationTerminated = QStringLiteral("Application Terminated");

namespace {

// The three headings must stay equally long: parseRecord cuts off Heading's size whichever one it
// found.
const QByteArray Heading = "Hourwell unstored entries 3\n";
const QByteArray SecondHeading = "Hourwell unstored entries 2\n";
const QByteArray FirstHeading = "Hourwell unstored entries 1\n";

// Fields may hold anything but the record's separators.
QByteArray escaped(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    // The percent sign goes first, or those the later replacements add would be escaped again: a
    // tab would end as %2509 instead of %09.
    bytes.replace('%', "%25").replace('\t', "%09").replace('\n', "%0A").replace('\r', "%0D");
    return bytes;
}

QString unescaped(QByteArrayView bytes)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(bytes.toByteArray()));
}

QByteArray moment(const QDateTime& moment)
{
    // UTC with milliseconds keeps the width the same up to the year 9999, which overwriting the
    // seen line in place relies on.
    return moment.toUTC().toString(Qt::ISODateWithMs).toUtf8();
}

QDateTime momentOf(QByteArrayView bytes)
{
    return QDateTime::fromString(QString::fromLatin1(bytes), Qt::ISODateWithMs);
}

} // namespace

QList<LogEntry> UnstoredEntries::toStore(const QDateTime& stop, const TimeFormats& formats) const
{
    QList<LogEntry> entries = closed;
    if (!openStart.isEmpty()) {
        // With a start at 10:00 and a stop at 9:58, after the clock was put back, the entry ends
        // at 10:00.
        const QDateTime end = std::max(stop, openStarted).toLocalTime();
        entries.append({composeEntryKey(openStart, timeText(end, formats)), ApplicationTerminated});
    }
    return entries;
}

QByteArray recordSeenLine(const QDateTime& seen)
{
    return "seen=" + moment(seen) + '\n';
}

QByteArray serialisedRecord(const UnstoredEntries& entries)
{
    QByteArray bytes = Heading;
    bytes += "copy=" + entries.copy.toLatin1() + '\n';
    bytes += "version=" + QByteArray::number(entries.version) + '\n';
    bytes += "machine=" + escaped(entries.machine) + '\n';
    bytes += "host=" + escaped(entries.host) + '\n';
    bytes += "project=" + escaped(entries.project) + '\n';
    for (const LogEntry& entry : entries.closed)
        bytes += "closed=" + escaped(entry.key) + '\t' + escaped(entry.value) + '\n';
    if (!entries.openStart.isEmpty())
        bytes += "open=" + escaped(entries.openStart) + '\t' + moment(entries.openStarted) + '\n';
    // The seen line stays last: save() finds its offset by taking its length from the record's
    // size.
    return bytes + recordSeenLine(entries.seen);
}

namespace {

// A line of what the record holds: the project, its entries and when it was last seen.
bool parseEntryLine(QByteArrayView name, QByteArrayView value, UnstoredEntries& entries,
                    bool& hasProject)
{
    const qsizetype tab = value.indexOf('\t');
    if (name == "project") {
        entries.project = unescaped(value);
        hasProject = true;
    } else if (name == "closed" && tab >= 0) {
        entries.closed.append({unescaped(value.first(tab)), unescaped(value.sliced(tab + 1))});
    } else if (name == "open" && tab >= 0) {
        entries.openStart = unescaped(value.first(tab));
        entries.openStarted = momentOf(value.sliced(tab + 1));
    } else if (name == "seen") {
        entries.seen = momentOf(value);
    } else {
        return false;
    }
    return true;
}

} // namespace

bool parseRecord(const QByteArray& bytes, UnstoredEntries& entries)
{
    const bool first = bytes.startsWith(FirstHeading);
    const bool second = bytes.startsWith(SecondHeading);
    if ((!first && !second && !bytes.startsWith(Heading)) || !bytes.endsWith('\n'))
        return false;
    // What a heading's version did not carry counts as present: a second-version record needs a
    // copy and a version, but no machine.
    bool hasProject = false, hasCopy = first, hasVersion = first, hasMachine = first || second;
    // Without its last line break the body splits into no empty last line, which would be refused
    // for having no equals sign.
    const QByteArray body = bytes.sliced(Heading.size()).chopped(1);
    for (QByteArrayView line : body.split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals < 0)
            return false;
        const QByteArrayView name = line.first(equals), value = line.sliced(equals + 1);
        if (name == "copy" && !first) {
            entries.copy = QString::fromLatin1(value);
            hasCopy = !value.isEmpty();
        } else if (name == "version" && !first) {
            entries.version = value.toULongLong(&hasVersion);
        } else if (name == "machine" && !first && !second) {
            entries.machine = unescaped(value);
            hasMachine = !value.isEmpty();
        } else if (name == "host" && !first && !second) {
            entries.host = unescaped(value);
        } else if (!parseEntryLine(name, value, entries, hasProject)) {
            return false;
        }
    }
    // An open entry needs a valid start moment, and a project of blanks alone is refused.
    return hasProject && hasCopy && hasVersion && hasMachine &&
           !projectName(entries.project).isEmpty() && entries.seen.isValid() &&
           (entries.openStart.isEmpty() || entries.openStarted.isValid());
}
