/*
 * Makes the logs the bench programs run on and does their timing. makeLog and makeShape build a
 * whole log in memory, writeFile puts it on disk, and medianMs times the work done on it.
 * readBytes and copySyncRename do the plain file work those times are compared with, and touchFile
 * goes before a timed call that must meet a changed file. Failed writes, locks, syncs and stamps
 * abort the process, so they cannot pass for fast runs.
 */
#include "BenchLog.h"

#include "TextCodec.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// These strings are table labels and also the spellings kindNamed accepts, so changing one changes
// the command line of bench_makelog.
const char* kindName(LogKind kind)
{
    switch (kind) {
    case LogKind::Utf8:
        return "UTF-8";
    case LogKind::Windows1252:
        return "Windows-1252";
    case LogKind::Utf16LE:
        return "UTF-16LE";
    }
    return "";
}

// The match is exact, case included; an unknown name such as "utf-8" falls back to Utf8 without an
// error.
LogKind kindNamed(const QByteArray& name)
{
    for (LogKind kind : AllKinds) {
        if (name == kindName(kind))
            return kind;
    }
    return LogKind::Utf8;
}

// The same index and kind give the same name, so callers recompute a project's name instead of
// parsing the log. They must pass the kind the log was made with.
QString projectName(int index, LogKind kind)
{
    // Names a user writes; Windows-1252 cannot hold the Polish one.
    static const QStringList named = {"Müller GmbH", "Café Zürich", "Łódź office", "Straße & Söhne",
                                      "Ærø færge"};
    if (index % 4 != 1)
        return QStringLiteral("Project %1").arg(index);
    // Index 5 gives 5 / 4 = 1, "Café Zürich 5"; index 21 wraps round to "Müller GmbH 21". The
    // number added at the end keeps reused names distinct.
    QString name = named[(index / 4) % named.size()];
    if (kind == LogKind::Windows1252 && !canEncodeText(TextEncoding::Windows1252, name))
        name = QStringLiteral("Société Générale");
    return name + QStringLiteral(" %1").arg(index);
}

QString largestProject(int projects, LogKind kind)
{
    return projectName(projects - 1, kind);
}

QByteArray makeLog(int entries, int projects, LogKind kind)
{
    static const QStringList texts = {"Worked on item %1 of the plan",
                                      "Größe der Tabelle %1 geprüft", "Réunion café %1 – notes",
                                      "Invoice %1: 250 €", "Review of chapter %1"};
    const QString lineBreak = kind == LogKind::Utf8 ? QStringLiteral("\n") : QStringLiteral("\r\n");
    // The sum 1 + 2 + ... + projects, 210 for 20 projects. Shares are worked out in int, so
    // entries * (projects - 1) has to fit in one.
    const int weights = projects * (projects + 1) / 2;
    QString log;
    log.reserve(qsizetype(entries) * 76);
    int made = 0;
    for (int p = 0; p < projects; ++p) {
        // Division rounds each share down and the last project takes what is left, so the total is
        // exactly `entries`. With 10,000 entries and 20 projects the first gets 47 and the last
        // 962.
        const int count = p == projects - 1 ? entries - made : entries * (p + 1) / weights;
        log += QLatin1Char('[') + projectName(p, kind) + QLatin1Char(']') + lineBreak;
        for (int i = 0; i < count; ++i, ++made) {
            // `made` runs on across projects. Days stay within 1 to 28 and start hours within 8 to
            // 17, so the end hour is at most 18 and no entry crosses midnight.
            const int day = 1 + made % 28, hour = 8 + made % 10;
            const QString date = QStringLiteral("%1.03.2012 ").arg(day, 2, 10, QLatin1Char('0'));
            log += date + QStringLiteral("%1:15:02 - ").arg(hour, 2, 10, QLatin1Char('0')) + date +
                   QStringLiteral("%1:40:57=").arg(hour + 1, 2, 10, QLatin1Char('0')) +
                   texts[made % texts.size()].arg(made) + lineBreak;
        }
    }
    switch (kind) {
    case LogKind::Utf8:
        return log.toUtf8();
    case LogKind::Windows1252:
        return encodeText(TextEncoding::Windows1252, log);
    case LogKind::Utf16LE:
        return byteOrderMark(TextEncoding::Utf16LE) + encodeText(TextEncoding::Utf16LE, log);
    }
    return {};
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count gives the upper
// middle value (3 for 1, 2, 3, 4); the vector must not be empty.
double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double medianMs(int runs, const std::function<void()>& work, const std::function<void()>& between)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        // The clock is read before `between` runs, which keeps its cost out of the result.
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (between)
            between();
    }
    return median(std::move(times));
}

namespace {

const char* const Entry = "01.03.2012 08:15:02 - 01.03.2012 09:40:57=Worked on the plan";

QByteArray repeated(const QByteArray& piece, qsizetype times)
{
    QByteArray bytes;
    bytes.reserve(piece.size() * times);
    for (qsizetype i = 0; i < times; ++i)
        bytes += piece;
    return bytes;
}

// Rounds down but never below 1, so a tiny or zero scale still yields one piece of each shape.
qsizetype scaled(double scale, qsizetype count)
{
    return std::max<qsizetype>(1, qsizetype(double(count) * scale));
}

} // namespace

// Each name but the last must equal one tested in makeShape, where an unmatched name gets the
// many-sections shape.
QStringList shapeNames()
{
    return {"script appends", "empty headers",    "duplicate sections", "CR run",
            "blank lines",    "UTF-16LE CR line", "long line",          "5M sections"};
}

ShapedLog makeShape(const QString& name, double scale)
{
    const QByteArray entry(Entry);
    if (name == u"script appends") {
        // A script that appends "[Project]" and a line for every entry: each of 20
        // projects' sections appears 50,000 times, in the ANSI code page with CR LF.
        QByteArray bytes;
        const qsizetype entries = scaled(scale, 1000000);
        bytes.reserve(entries * 80);
        // The header literal is split after \xDF because the following "e" would otherwise be read
        // as another hex digit of the escape.
        for (qsizetype i = 0; i < entries; ++i)
            bytes += "[Gr\xF6\xDF"
                     "e " +
                     QByteArray::number(i % 20) + "]\r\n" + entry + " \x80 " +
                     QByteArray::number(i) + "\r\n";
        return {"script appends", QStringLiteral("Größe 7"), bytes};
    }
    // The only entry belongs to B, so the project asked for has many headers and nothing under
    // them.
    if (name == u"empty headers")
        return {"empty headers", QStringLiteral("A"),
                repeated("[A]\n", scaled(scale, 2000000)) + "[B]\n" + entry + "\n"};
    // A and B alternate, so the entries of A are scattered over the whole file.
    if (name == u"duplicate sections")
        return {"duplicate sections", QStringLiteral("A"),
                repeated("[A]\n" + entry + "\n[B]\n" + entry + "\n", scaled(scale, 200000))};
    if (name == u"CR run")
        return {"CR run", QStringLiteral("A"),
                "[A]\n" + entry + "\n" + QByteArray(scaled(scale, 20000000), '\r') + entry +
                    "\n[B]\n" + entry + "\n"};
    if (name == u"blank lines")
        return {"blank lines", QStringLiteral("A"),
                "[A]\n" + entry + "\n" + QByteArray(scaled(scale, 20000000), '\n') + "[B]\n" +
                    entry + "\n"};
    // Each character takes two bytes here, so 10 million CRs fill as many bytes as the 20 million
    // of "CR run".
    if (name == u"UTF-16LE CR line") {
        const QString text = "[A]\r\n" + QString::fromLatin1(entry) +
                             QString(scaled(scale, 10000000), QLatin1Char('\r')) + "\r\n[B]\r\n" +
                             QString::fromLatin1(entry) + "\r\n";
        return {"UTF-16LE CR line", QStringLiteral("A"),
                byteOrderMark(TextEncoding::Utf16LE) + encodeText(TextEncoding::Utf16LE, text)};
    }
    if (name == u"long line")
        return {"long line", QStringLiteral("A"),
                "[A]\n" + entry + " " + repeated("all work and no play ", scaled(scale, 5000000)) +
                    "\n[B]\n" + entry + "\n"};
    // Five million projects of one entry each.
    QByteArray bytes;
    const qsizetype sections = scaled(scale, 5000000);
    bytes.reserve(sections * 30);
    for (qsizetype i = 0; i < sections; ++i)
        bytes += "[P" + QByteArray::number(i) + "]\n1=x\n";
    // The middle section exists at any scale: a single section gives 1 / 2 = 0, which is P0.
    return {"5M sections", QStringLiteral("P%1").arg(sections / 2), bytes};
}

void readBytes(const QString& path)
{
    // Static, so only the first call pays for allocating and clearing it.
    static std::vector<char> buffer(128 * 1024);
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
    ::close(fd);
}

void copySyncRename(const QString& path)
{
    // What any safe replacement does: a lock beside the file, the copy (shared blocks where
    // the file system can), its sync, the rename and the sync of the folder that makes the
    // rename last.
    const QByteArray from = QFile::encodeName(path), to = QFile::encodeName(path + ".floor");
    const QByteArray folderName = QFile::encodeName(QFileInfo(path).absolutePath());
    // The lock is on a file of its own because the rename puts a different file under the log's
    // name.
    const int lock = ::open(QByteArray(folderName + "/.floor.lock").constData(),
                            O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        std::abort();
    const int in = ::open(from.constData(), O_RDONLY);
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // One call may copy less than asked. The null offsets make both descriptors advance, so the
    // next call carries on where the last stopped.
    for (ssize_t copied; (copied = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0)) > 0;) {
    }
    // The copy is synced before the rename, so the log's name does not come to stand for data
    // still unwritten.
    if (::fsync(out) != 0)
        std::abort();
    ::close(out);
    ::close(in);
    ::rename(to.constData(), from.constData());
    const int folder = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 || ::fsync(folder) != 0)
        std::abort();
    ::close(folder);
    ::close(lock); // and with it the lock
}

void touchFile(const QString& path)
{
    // Null times set both access and modification time to now; the contents stay as they are.
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), nullptr, 0) != 0)
        std::abort();
}

long peakKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray& line : status.readAll().split('\n')) {
        // From "VmHWM:   12345 kB", dropping six characters and trimming leaves "12345 kB", whose
        // first part is the number.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as a failure too, since a truncated log would distort the figures.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}
