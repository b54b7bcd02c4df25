// The store on logs of odd shapes, each operation beside its floor in the same run:
// reading the file's bytes through a small buffer for list and read, copying it with a
// sync and a rename for a write (one entry added) and an erase. Peak memory is that of a
// fresh process making the one call.
//   bench_shapes [SCALE]                    the table (SCALE shrinks every shape)
//   bench_shapes --call FILE OP PROJECT     one call in a fresh process; prints its peak
#include "BenchLog.h"
#include "LogFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

const SectionChanges Added{{{QStringLiteral("01.04.2012 09:00:00 - 01.04.2012 10:00:00"),
                             QStringLiteral("Größe € geprüft")}},
                           {}};

void call(const QString& path, const QString& operation, const QString& project)
{
    LogFile log(path);
    if (operation == u"list")
        log.listNames();
    else if (operation == u"read")
        log.readProject(project);
    else if (operation == u"write")
        log.applyChanges(project, Added);
    else if (operation == u"erase")
        log.eraseProject(project);
}

double peakMegabytes(const QString& path, const QString& operation, const QString& project)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--call", path, operation, project});
    child.waitForFinished(-1);
    return double(child.readAllStandardOutput().trimmed().toLong()) / 1024;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList args = application.arguments();
    if (args.value(1) == u"--call") {
        // More calls than one, for a profiler.
        for (int i = 0, n = std::max(1, qEnvironmentVariableIntValue("BENCH_REPEAT")); i < n; ++i)
            call(args.value(2), args.value(3), args.value(4));
        std::printf("%ld\n", peakKilobytes());
        return 0;
    }
    const double scale = args.size() > 1 ? args[1].toDouble() : 1;
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    const QString path = dir.filePath("Projects.log");

    std::printf("| shape | MB | list ms | read ms | floor streamed ms | list / floor | read / "
                "floor | write ms | erase ms | floor copy ms | write / floor | erase / floor | "
                "peak MB list / read / write / process |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|\n");
    const double idle = peakMegabytes(path, QString(), QString());
    for (const QString& name : shapeNames()) {
        const ShapedLog shape = makeShape(name, scale);
        writeFile(path, shape.bytes);
        LogFile log(path);
        const int runs = 5;
        std::vector<double> floors, lists, reads, copies, writes, erases;
        for (int i = 0; i < runs; ++i) {
            floors.push_back(medianMs(1, [&] { readBytes(path); }));
            touchFile(path); // a file changed since: nothing kept of it stands
            lists.push_back(medianMs(1, [&] { log.listNames(); }));
            touchFile(path);
            reads.push_back(medianMs(1, [&] { log.readProject(shape.project); }));
        }
        const double list = median(lists), read = median(reads), floor = median(floors);
        const double peakList = peakMegabytes(path, "list", shape.project);
        const double peakRead = peakMegabytes(path, "read", shape.project);
        const double peakWrite = peakMegabytes(path, "write", shape.project);
        for (int i = 0; i < runs; ++i) {
            writeFile(path, shape.bytes);
            copies.push_back(medianMs(1, [&] { copySyncRename(path); }));
            writes.push_back(medianMs(1, [&] { log.applyChanges(shape.project, Added); }));
            erases.push_back(medianMs(1, [&] { log.eraseProject(shape.project); }));
        }
        const double write = median(writes), erase = median(erases), copy = median(copies);
        std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %.2fx | %.2fx | %.1f | %.1f | %.1f | "
                    "%.2fx | %.2fx | %.0f / %.0f / %.0f / %.0f |\n",
                    shape.name, double(shape.bytes.size()) / 1e6, list, read, floor, list / floor,
                    read / floor, write, erase, copy, write / copy, erase / copy, peakList,
                    peakRead, peakWrite, idle);
        std::fflush(stdout);
    }
    return 0;
}
