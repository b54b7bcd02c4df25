// The store's operations on a large history, each beside its floor measured in the same
// run: reading the file's bytes for list and read; reading, writing and syncing them
// once (a temporary file renamed over the log) for replace.
#include "BenchLog.h"
#include "LogFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

QByteArray readBytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void readWriteSync(const QString& path)
{
    const QByteArray bytes = readBytes(path);
    const QByteArray temporary = QFile::encodeName(path + ".floor");
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
        ::fsync(fd) != 0)
        std::abort();
    ::close(fd);
    ::rename(temporary.constData(), QFile::encodeName(path).constData());
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

constexpr int ReadRuns = 51;
constexpr int WriteRuns = 31;

struct Row
{
    double list, listFloor, read, readFloor, replace, replaceFloor;
};

Row measure(const QString& path, int entries)
{
    const int projects = 20;
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(makeLog(entries, projects));
    file.close();
    LogFile log(path);
    const QString largest = largestProject(projects);
    // The middle project: a replacement that keeps most of the file around it.
    const QString middle = QStringLiteral("Project %1").arg(projects / 2);
    const SectionChanges stop{
        {{QStringLiteral("01.04.2012 09:00:00 - 01.04.2012 10:00:00"), QStringLiteral("Stopped")}},
        {}};

    // Each operation takes turns with its floor, so both meet the machine in the same
    // mood; each result lives until its run is timed (freeing it is the caller's).
    Row row{};
    std::vector<double> readFloors, lists, reads, floors, replaces;
    for (int i = 0; i < ReadRuns; ++i) {
        QByteArray bytes;
        QStringList names;
        LogEntries result;
        readFloors.push_back(medianMs(1, [&] { bytes = readBytes(path); }));
        lists.push_back(medianMs(1, [&] { names = log.listProjects(); }));
        reads.push_back(medianMs(1, [&] { result = log.readProject(largest); }));
    }
    row.listFloor = row.readFloor = median(readFloors);
    row.list = median(lists);
    row.read = median(reads);
    for (int i = 0; i < WriteRuns; ++i) {
        floors.push_back(medianMs(1, [&] { readWriteSync(path); }));
        replaces.push_back(medianMs(1, [&] { log.applyChanges(middle, stop); }));
    }
    row.replaceFloor = median(floors);
    row.replace = median(replaces);
    std::printf("  %7d entries, %5.1f MB, largest project %d entries\n", entries,
                double(QFileInfo(path).size()) / 1e6, int(log.readProject(largest).size()));
    return row;
}

} // namespace

int main()
{
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    const QString path = dir.filePath("Projects.log");
    std::printf("Store benchmark (medians of %d runs for reading, %d for replacing; ms)\n",
                ReadRuns, WriteRuns);
    const Row small = measure(path, 10000);
    const Row large = measure(path, 100000);

    std::printf("\n| operation | entries | time ms | floor ms | ratio | target |\n");
    std::printf("|---|---:|---:|---:|---:|---|\n");
    const auto line = [](const char* name, int entries, double time, double floor,
                         const char* target) {
        std::printf("| %s | %d | %.2f | %.2f | %.2fx | %s |\n", name, entries, time, floor,
                    time / floor, target);
    };
    for (const auto& [entries, row] : {std::pair{10000, small}, std::pair{100000, large}}) {
        line("List projects", entries, row.list, row.listFloor, "<= 3x");
        line("Read project (largest)", entries, row.read, row.readFloor, "<= 3x");
        line("Replace a project's section", entries, row.replace, row.replaceFloor, "<= 1.5x");
    }
    std::printf("\n| operation | 100,000 / 10,000 entries | target |\n|---|---:|---|\n");
    std::printf("| List projects | %.1fx | <= 12x |\n", large.list / small.list);
    std::printf("| Read project | %.1fx | <= 12x |\n", large.read / small.read);
    std::printf("| Replace | %.1fx | <= 12x |\n", large.replace / small.replace);
    return 0;
}
