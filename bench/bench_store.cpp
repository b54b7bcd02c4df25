// The store's operations on generated histories of each kind and size, each beside its
// floor measured in the same run: reading the file's bytes through a small buffer for
// list and read; copying the file as cp does, syncing and renaming the copy for a write.
//   bench_store                      the tables
//   bench_store --write FILE PROJECT one write in a fresh process; prints its peak memory
#include "BenchLog.h"
#include "LogFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

const SectionChanges Stop{{{QStringLiteral("01.04.2012 09:00:00 - 01.04.2012 10:00:00"),
                            QStringLiteral("Größe € geprüft")}},
                          {}};

// Reading the bytes in one call, into memory of their own, as QFile::readAll does.
void readAllBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
}

struct Row
{
    double list, read, readAgain, readFloor, readAllFloor, write, writeAgain, writeFloor;
    int largest;
    double megabytes;
};

// The sizes of one kind, each operation of each size beside its floor, taking turns
// round by round: every size meets the machine in the same states, so that the growth
// from one to the next is the code's, not the machine's.
std::vector<Row> measure(const QString& folder, const std::vector<int>& sizes, LogKind kind,
                         int readRuns, int writeRuns)
{
    const int projects = 20;
    const QString largest = largestProject(projects, kind);
    // A project in the middle: a write that keeps most of the file around it.
    const QString middle = projectName(projects / 2 + 1, kind);
    struct Times
    {
        QString path;
        std::vector<double> floors, allFloors, lists, reads, readsAgain, writeFloors, writes,
            writesAgain;
    };
    std::vector<Times> times(sizes.size());
    for (size_t s = 0; s < sizes.size(); ++s) {
        times[s].path = QStringLiteral("%1/%2.log").arg(folder).arg(sizes[s]);
        writeFile(times[s].path, makeLog(sizes[s], projects, kind));
    }
    // Each result lives until its run is timed (freeing it is the caller's).
    for (int i = 0; i < readRuns; ++i) {
        for (Times& t : times) {
            NameList names;
            LogEntries result;
            LogFile log(t.path);
            t.floors.push_back(medianMs(1, [&] { readBytes(t.path); }));
            t.allFloors.push_back(medianMs(1, [&] { readAllBytes(t.path); }));
            touchFile(t.path);
            t.lists.push_back(medianMs(1, [&] { names = log.listNames(); }));
            touchFile(t.path);
            t.reads.push_back(medianMs(1, [&] { result = log.readProject(largest); }));
            result = {};
            t.readsAgain.push_back(medianMs(1, [&] { result = log.readProject(largest); }));
        }
    }
    for (int i = 0; i < writeRuns; ++i) {
        for (Times& t : times) {
            LogFile log(t.path);
            t.writeFloors.push_back(medianMs(1, [&] { copySyncRename(t.path); }));
            t.writes.push_back(medianMs(1, [&] { log.applyChanges(middle, Stop); }));
            t.writesAgain.push_back(medianMs(1, [&] { log.applyChanges(middle, Stop); }));
        }
    }
    std::vector<Row> rows;
    for (Times& t : times) {
        rows.push_back({median(t.lists), median(t.reads), median(t.readsAgain), median(t.floors),
                        median(t.allFloors), median(t.writes), median(t.writesAgain),
                        median(t.writeFloors), int(LogFile(t.path).readProject(largest).size()),
                        double(QFileInfo(t.path).size()) / 1e6});
    }
    return rows;
}

// Peak memory of a fresh process that makes one write, and of one that only starts.
std::pair<long, long> writeMemory(const QString& path, const QString& project)
{
    const auto run = [&](const QString& what) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {"--write", path, what});
        child.waitForFinished(-1);
        return child.readAllStandardOutput().trimmed().toLong();
    };
    return {run(project), run(QString())};
}

// Four copies writing to one large log at once, two of them to the same project: how
// many writes failed (none may), and whether every entry is there afterwards.
void fourWriters(const QString& path)
{
    writeFile(path, makeLog(1000000, 20, LogKind::Utf8));
    const int writes = 15;
    const QStringList projects{projectName(19, LogKind::Utf8), projectName(19, LogKind::Utf8),
                               projectName(5, LogKind::Utf8), projectName(2, LogKind::Utf8)};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 4; ++i) {
        children.push_back(std::make_unique<QProcess>());
        children.back()->start(QCoreApplication::applicationFilePath(),
                               {"--add", path, projects[i], QString::number(writes),
                                QStringLiteral("writer %1").arg(i)});
    }
    int failed = 0;
    for (auto& child : children) {
        child->waitForFinished(-1);
        failed += child->exitCode();
    }
    const double seconds = double(timer.elapsed()) / 1000;
    int found = 0;
    for (const QString& project : QSet<QString>(projects.begin(), projects.end())) {
        const LogEntries entries = LogFile(path).readProject(project);
        for (qsizetype i = 0; i < entries.size(); ++i)
            found += entries.value(i).startsWith(u"by writer ");
    }
    std::printf(
        "\nFour writers on a 1,000,000-entry log (%.0f MB), %d writes each, two on the same "
        "project: %d failed writes, %d of %d entries present, %.1f s in all.\n",
        double(QFileInfo(path).size()) / 1e6, writes, failed, found, 4 * writes, seconds);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.value(1) == QLatin1String("--add")) {
        int failed = 0;
        for (int i = 0; i < args.value(4).toInt(); ++i) {
            try {
                LogFile(args[2]).applyChanges(
                    args[3], {{{QStringLiteral("01.04.2012 09:00:%1 - 01.04.2012 10:00:00").arg(i),
                                QStringLiteral("by %1").arg(args.value(5))}},
                              {}});
            } catch (const std::exception&) {
                ++failed;
            }
        }
        return failed;
    }
    if (args.value(1) == QLatin1String("--write")) {
        if (!args.value(3).isEmpty())
            LogFile(args[2]).applyChanges(args[3], Stop);
        std::printf("%ld\n", peakKilobytes());
        return 0;
    }

    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    const QString path = dir.filePath("Projects.log");
    std::printf("Medians of 21 reads and 11 writes, the three sizes of a kind taking turns in each "
                "round; each list and read of a file changed since (its stamp new), and a read "
                "again of the file as the read before left it. Floors: reading the file's bytes "
                "through a 128 KiB buffer (streamed) and "
                "in one call (QFile::readAll) for list and read; for a write (a Stop that adds one "
                "entry, to a file another program replaced since, and again right after it), a "
                "lock, a copy of the file by copy_file_range, fsync, rename and fsync "
                "of the folder.\n\n");
    std::printf(
        "| kind | entries | MB | list ms | read ms | read again ms | floor streamed ms | floor "
        "one call ms | list / streamed | read / streamed | read / one call | write ms | write "
        "again ms | write floor ms | write ratio | write again ratio |\n");
    std::printf(
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<std::pair<LogKind, std::vector<Row>>> all;
    const std::vector<int> sizes{10000, 100000, 1000000};
    for (LogKind kind : AllKinds) {
        const std::vector<Row> rows = measure(dir.path(), sizes, kind, 21, 11);
        for (size_t s = 0; s < sizes.size(); ++s) {
            const Row& row = rows[s];
            std::printf("| %s | %d | %.1f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2fx | %.2fx | "
                        "%.2fx | %.1f | %.1f | %.1f | %.2fx | %.2fx |\n",
                        kindName(kind), sizes[s], row.megabytes, row.list, row.read, row.readAgain,
                        row.readFloor, row.readAllFloor, row.list / row.readFloor,
                        row.read / row.readFloor, row.read / row.readAllFloor, row.write,
                        row.writeAgain, row.writeFloor, row.write / row.writeFloor,
                        row.writeAgain / row.writeFloor);
        }
        std::fflush(stdout);
        writeFile(path, makeLog(1000000, 20, kind));
        const auto [peak, idle] = writeMemory(path, projectName(11, kind));
        std::printf("| %s | peak memory of one write at 1,000,000 entries: %.1f MB (the process "
                    "alone: %.1f MB) |\n",
                    kindName(kind), double(peak) / 1024, double(idle) / 1024);
        all.emplace_back(kind, rows);
    }
    std::printf("\nThe largest project holds %d entries at 1,000,000.\n", all[0].second[2].largest);
    std::printf(
        "\n| kind | operation | 100,000 / 10,000 | 1,000,000 / 100,000 |\n|---|---|---:|---:|\n");
    for (const auto& [kind, rows] : all) {
        std::printf("| %s | list | %.1fx | %.1fx |\n", kindName(kind), rows[1].list / rows[0].list,
                    rows[2].list / rows[1].list);
        std::printf("| %s | read | %.1fx | %.1fx |\n", kindName(kind), rows[1].read / rows[0].read,
                    rows[2].read / rows[1].read);
        std::printf("| %s | write | %.1fx | %.1fx |\n", kindName(kind),
                    rows[1].write / rows[0].write, rows[2].write / rows[1].write);
    }
    fourWriters(path);
    return 0;
}
