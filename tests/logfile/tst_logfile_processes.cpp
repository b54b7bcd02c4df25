#include "LogFile.h"

#include <QtTest>

#include <random>
#include <signal.h>

// Writers in other processes: two running copies of the program, and a writer killed
// in the middle of a replacement.
class TstLogFileProcesses : public QObject
{
    Q_OBJECT

private slots:
    void twoWritersLoseNothing();
    void killedWriterLeavesOldOrNewFile();
};

void TstLogFileProcesses::twoWritersLoseNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Projects.log");
    const int count = 150;
    QProcess alpha, beta;
    alpha.start(LOGWRITER, {"append", path, "Alpha", QString::number(count)});
    beta.start(LOGWRITER, {"append", path, "Beta", QString::number(count)});
    QVERIFY(alpha.waitForFinished(120000));
    QVERIFY(beta.waitForFinished(120000));
    QCOMPARE(alpha.exitCode(), 0);
    QCOMPARE(beta.exitCode(), 0);

    LogFile log(path);
    for (const QString& project : {QStringLiteral("Alpha"), QStringLiteral("Beta")}) {
        const QList<LogEntry> entries = log.readProject(project).toList();
        QCOMPARE(entries.size(), count);
        for (int i = 0; i < count; ++i)
            QCOMPARE(entries[i].key, QStringLiteral("entry %1").arg(i));
    }
}

void TstLogFileProcesses::killedWriterLeavesOldOrNewFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("Projects.log");
    // A large history around the section that is rewritten, so a kill lands mid-write.
    QByteArray history;
    for (int i = 0; i < 100000; ++i)
        history +=
            "03.03.2012 09:15:02 - 03.03.2012 11:40:57=entry " + QByteArray::number(i) + "\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Before]\n" + history + "[Toggled]\n[After]\n" + history);
    }

    // The two whole files the writer can leave, made by the same code in this process.
    QSet<QByteArray> whole;
    const auto snapshot = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QProcess warmUp;
    for (int which = 0; which < 2; ++which) {
        QList<LogEntry> entries;
        for (int i = 0; i < 2000 + which; ++i)
            entries.append(
                {QStringLiteral("key %1").arg(i), QStringLiteral("variant %1").arg(which)});
        LogFile(path).replaceProject("Toggled", entries);
        whole.insert(snapshot());
    }

    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        QProcess writer;
        writer.start(LOGWRITER, {"toggle", path, "Toggled"});
        QVERIFY(writer.waitForReadyRead(30000));
        QTest::qSleep(int(random() % 120));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(30000));
        QVERIFY2(whole.contains(snapshot()), qPrintable(QString("round %1").arg(round)));
    }

    // The next replacement clears what a killed writer left behind.
    LogFile(path).replaceProject("Toggled", {});
    QCOMPARE(QDir(dir.path()).entryList({"*.tmp-*"}, QDir::Files), QStringList());
    QCOMPARE(LogFile(path).readProject("After").size(), 100000);
}

QTEST_GUILESS_MAIN(TstLogFileProcesses)
#include "tst_logfile_processes.moc"
