#include "EIniFileException.h"
#include "LogFile.h"

#include <QtTest>

#include <signal.h>

// Writers in other processes: running copies of the program sharing one log, a writer
// killed in the middle of a write, and one that holds the lock.
class TstLogFileProcesses : public QObject
{
    Q_OBJECT

private slots:
    void writersLoseNothing_data();
    void writersLoseNothing();
    void killedWriterLeavesTheOldFileAndNothingElse();
    void waitingWriterWaitsAndThenWrites();
    void lockHeldTooLongIsTheWriteError();
    void linesAppendedWithoutTheLockDuringAWriteStay();
};

void TstLogFileProcesses::writersLoseNothing_data()
{
    QTest::addColumn<int>("writers");
    QTest::addColumn<bool>("oneProject");
    QTest::newRow("two writers, one project") << 2 << true;
    QTest::newRow("two writers, two projects") << 2 << false;
    QTest::newRow("four writers, one project") << 4 << true;
    QTest::newRow("four writers, four projects") << 4 << false;
}

void TstLogFileProcesses::writersLoseNothing()
{
    QFETCH(int, writers);
    QFETCH(bool, oneProject);
    QTemporaryDir dir;
    const QString path = dir.filePath("Projects.log");
    {
        // Some history for every write to carry over.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Old]\n" + QByteArray("k=Müller GmbH\n").repeated(20000));
    }
    const int count = 60;
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int w = 0; w < writers; ++w) {
        const QString project =
            oneProject ? QStringLiteral("Shared") : QStringLiteral("P%1").arg(w);
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->start(LOGWRITER, {"add", path, project, QString::number(count),
                                            QStringLiteral("w%1").arg(w)});
    }
    for (auto& process : processes) {
        QVERIFY(process->waitForFinished(120000));
        QCOMPARE(process->exitCode(), 0);
    }

    LogFile log(path);
    for (int w = 0; w < writers; ++w) {
        const QString project =
            oneProject ? QStringLiteral("Shared") : QStringLiteral("P%1").arg(w);
        QStringList mine;
        for (const LogEntry& entry : log.readProject(project).toList()) {
            if (entry.key.startsWith(QStringLiteral("w%1 ").arg(w)))
                mine.append(entry.key);
        }
        QStringList expected;
        for (int i = 0; i < count; ++i)
            expected.append(QStringLiteral("w%1 %2").arg(w).arg(i));
        QCOMPARE(mine, expected);
    }
    QCOMPARE(log.readProject("Old").size(), 20000);
}

void TstLogFileProcesses::killedWriterLeavesTheOldFileAndNothingElse()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Projects.log");
    const QByteArray before =
        "[Before]\n" + QByteArray("k=v\n").repeated(50000) + "[Paused]\nk=v\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(before);
    }
    const auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The new version has no name until it is renamed: nobody can read it meanwhile, and a
    // kill leaves nothing to clean up.
    const auto leftovers = [&] {
        QStringList names =
            QDir(dir.path())
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeOne("Projects.log");
        return names;
    };
    for (int round = 0; round < 3; ++round) {
        QProcess writer;
        writer.start(LOGWRITER, {"pause", path, "Paused"});
        // Killed every time with its new version whole on disk and not yet renamed.
        QVERIFY(writer.waitForReadyRead(30000));
        QCOMPARE(writer.readAll(), QByteArray("synced\n"));
        QCOMPARE(leftovers(), QStringList());
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(contents(), before);
    }
    LogFile(path).applyChanges("Paused", {{{"next", "write"}}, {}});
    QCOMPARE(leftovers(), QStringList());
    QCOMPARE(contents(), before + "next=write\n");
}

// A script that appends to the log takes no lock: what it appends while a write is under
// way lands in the old file, and is carried over into the new one.
void TstLogFileProcesses::linesAppendedWithoutTheLockDuringAWriteStay()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Projects.log");
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Alpha]\nold=entry\n[Script]\n");
    }
    QProcess writer;
    writer.start(LOGWRITER, {"wait", path, "Alpha"});
    QVERIFY(writer.waitForReadyRead(30000));
    QCOMPARE(writer.readAll(), QByteArray("synced\n"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("appended=by a script\n");
    }
    writer.write("go\n");
    QVERIFY(writer.waitForFinished(30000));
    QCOMPARE(writer.exitCode(), 0);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(),
             QByteArray("[Alpha]\nold=entry\nwaited=entry\n[Script]\nappended=by a script\n"));
}

namespace {

// Another process that holds the lock of a log's folder for that many seconds.
std::unique_ptr<QProcess> holdLock(const QString& folder, int seconds)
{
    auto holder = std::make_unique<QProcess>();
    holder->start(LOGWRITER, {"hold", folder, QString::number(seconds)});
    return holder->waitForReadyRead(30000) ? std::move(holder) : nullptr;
}

} // namespace

void TstLogFileProcesses::waitingWriterWaitsAndThenWrites()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Projects.log");
    const auto holder = holdLock(dir.path(), 1);
    QVERIFY(holder);
    QElapsedTimer waited;
    waited.start();
    LogFile(path).applyChanges("A", {{{"k", "v"}}, {}});
    // The other process held the lock for a second.
    QVERIFY2(waited.elapsed() >= 500, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(LogFile(path).readProject("A").toList(), (QList<LogEntry>{{"k", "v"}}));
    QVERIFY(holder->waitForFinished(30000));
}

void TstLogFileProcesses::lockHeldTooLongIsTheWriteError()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Projects.log");
    const auto holder = holdLock(dir.path(), 5);
    QVERIFY(holder);
    LogFile log(path);
    log.setLockTimeout(300);
    try {
        log.applyChanges("A", {{{"k", "v"}}, {}});
        QFAIL("the write did not fail");
    } catch (const EIniFileException& error) {
        QCOMPARE(error.message(), "In " + path + " kann nicht geschrieben werden");
    }
    QVERIFY(!QFile::exists(path));
    holder->kill();
    holder->waitForFinished();
}

QTEST_GUILESS_MAIN(TstLogFileProcesses)
#include "tst_logfile_processes.moc"
