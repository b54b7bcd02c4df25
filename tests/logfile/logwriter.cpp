// A second process for the store's tests.
//   logwriter add FILE PROJECT COUNT TAG  adds COUNT entries "TAG i", one write each, as a
//                                         window's stops do
//   logwriter pause FILE PROJECT          starts one write and stops for good once the new
//                                         version is synced, before its rename
//   logwriter wait FILE PROJECT           the same, but goes on with the rename once a line
//                                         comes on its standard input
//   logwriter hold FOLDER SECONDS         holds the lock of a log's folder that long
//   logwriter open FILE PROJECT START     records an open entry that started at START as a
//                                         running copy does, refreshes it every 100 ms and
//                                         runs until it is killed
//   logwriter exit FILE PROJECT START     records an open entry and calls exit(1), as a
//                                         program whose display went away does
//   logwriter recover FILE                stores what left records hold, as a start does,
//                                         and says how many entries it stored
//   logwriter closed FILE PROJECT KEY TEXT records a closed entry about to be written, as a
//                                         running copy's Stop does, and runs until killed
//   logwriter stop FILE PROJECT KEY TEXT  a window's Stop: the record of the closed entry,
//                                         the write, the record removed; says
//                                         "acknowledged" once the write returned
//   logwriter settle FILE                 a new start: what records hold stored, copies
//                                         merged
//   logwriter read FILE                   what this program reads: each project listed,
//                                         then its entries as key=text, in UTF-8
// Every mode takes its faults from the environment, counted over the store's file-system
// steps: HOURWELL_KILL_AT=N kills the process at the Nth, HOURWELL_FAIL_AT=N fails it with
// HOURWELL_FAIL_ERRNO; HOURWELL_REPLACE_WITH=FILE renames that file over the log right
// before the write's own rename, as a sync tool does. With faults, a mode that ends says
// "steps N".
#include "AtomicFile.h"
#include "EIniFileException.h"
#include "LogFile.h"
#include "OpenEntryRecord.h"
#include "RecordRecovery.h"

#include "FaultPoint.h"

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

void say(const char* word)
{
    std::puts(word);
    std::fflush(stdout);
}

std::atomic<int> steps{0};
int killAt = 0, failAt = 0, failErrno = EIO;
QByteArray replaceWith, replaced;

int sweepStep(const char*)
{
    const int step = ++steps;
    if (step == killAt)
        ::kill(::getpid(), SIGKILL);
    return step == failAt ? failErrno : 0;
}

void replaceLog()
{
    if (!replaceWith.isEmpty())
        std::rename(std::exchange(replaceWith, QByteArray()).constData(), replaced.constData());
}

int saySteps(int code)
{
    if (FaultPoint::hook)
        std::printf("steps %d\n", steps.load());
    std::fflush(stdout);
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    killAt = qEnvironmentVariableIntValue("HOURWELL_KILL_AT");
    failAt = qEnvironmentVariableIntValue("HOURWELL_FAIL_AT");
    if (const int error = qEnvironmentVariableIntValue("HOURWELL_FAIL_ERRNO"))
        failErrno = error;
    if (killAt > 0 || failAt > 0)
        FaultPoint::hook = &sweepStep;
    replaceWith = qgetenv("HOURWELL_REPLACE_WITH");
    if (!replaceWith.isEmpty()) {
        replaced = QFile::encodeName(args[2]);
        AtomicFile::beforeRename = &replaceLog;
    }
    if (args[1] == QLatin1String("stop")) {
        try {
            OpenEntryRecord record(args[2]);
            UnstoredEntries entries;
            entries.project = args[3];
            entries.closed = {{args.value(4), args.value(5)}};
            entries.seen = QDateTime::currentDateTime();
            record.save(entries);
            LogFile(args[2]).applyChanges(args[3], {{{args.value(4), args.value(5)}}, {}});
            say("acknowledged");
            record.remove();
        } catch (const EIniFileException& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return saySteps(1);
        }
        return saySteps(0);
    }
    if (args[1] == QLatin1String("settle")) {
        try {
            recoverLeftRecords(args[2], {"%m/%d/%y", "%H:%M:%S"});
            LogFile(args[2]).mergeCopies();
        } catch (const EIniFileException& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        return 0;
    }
    if (args[1] == QLatin1String("read")) {
        LogFile log(args[2]);
        for (const QString& project : log.listProjects()) {
            std::printf("[%s]\n", project.toUtf8().constData());
            for (const LogEntry& entry : log.readProject(project).toList())
                std::printf("%s=%s\n", entry.key.toUtf8().constData(),
                            entry.value.toUtf8().constData());
        }
        return 0;
    }
    if (args[1] == QLatin1String("recover")) {
        int stored = 0;
        for (const RecoveredRecord& record : recoverLeftRecords(args[2], {"%m/%d/%y", "%H:%M:%S"}))
            stored += int(record.stored.size());
        std::printf("stored %d\n", stored);
        return saySteps(0);
    }
    if (args[1] == QLatin1String("hold")) {
        const int folder = ::open(QFile::encodeName(args[2]).constData(), O_RDONLY | O_DIRECTORY);
        if (folder < 0 || ::flock(folder, LOCK_EX) != 0)
            return 1;
        say("locked");
        ::sleep(args[3].toUInt());
        return 0;
    }
    if (args[1] == QLatin1String("open") || args[1] == QLatin1String("exit") ||
        args[1] == QLatin1String("closed")) {
        OpenEntryRecord record(args[2]);
        UnstoredEntries entries;
        entries.project = args[3];
        if (args[1] == QLatin1String("closed"))
            entries.closed = {{args.value(4), args.value(5)}};
        else
            entries.openStart = args.value(4);
        entries.openStarted = entries.seen = QDateTime::currentDateTime();
        try {
            record.save(entries);
        } catch (const EIniFileException& error) {
            std::fprintf(stderr, "%s\n", error.what());
            return 1;
        }
        say("recorded");
        if (args[1] == QLatin1String("exit"))
            std::exit(1);
        for (;;) {
            ::usleep(100000);
            record.touch(QDateTime::currentDateTime());
        }
    }
    LogFile log(args[2]);
    const QString project = args.value(3);
    try {
        if (args[1] == QLatin1String("add")) {
            for (int i = 0; i < args.value(4).toInt(); ++i)
                log.applyChanges(project, {{{QStringLiteral("%1 %2").arg(args.value(5)).arg(i),
                                             QStringLiteral("from %1").arg(args.value(5))}},
                                           {}});
            return 0;
        }
        if (args[1] == QLatin1String("pause")) {
            AtomicFile::beforeRename = [] {
                say("synced");
                for (;;)
                    ::pause();
            };
            log.applyChanges(project, {{{QStringLiteral("paused"), QStringLiteral("never")}}, {}});
        }
        if (args[1] == QLatin1String("wait")) {
            AtomicFile::beforeRename = [] {
                say("synced");
                char line[16];
                [[maybe_unused]] const char* ignored = std::fgets(line, sizeof line, stdin);
            };
            log.applyChanges(project, {{{QStringLiteral("waited"), QStringLiteral("entry")}}, {}});
            return 0;
        }
    } catch (const EIniFileException& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 2;
}
