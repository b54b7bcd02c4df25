#include "EIniFileException.h"
#include "LogFile.h"
#include "OpenEntryRecord.h"

#include <QtTest>

#include <signal.h>
#include <unistd.h>

// The record of what a running copy has not yet stored, and what the next start does
// with a record whose copy is gone. The copies are real processes.
class TstOpenEntries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void leftRecords_data();
    void leftRecords();
    void killedCopyIsStoppedWhereItWasLastSeen();
    void exitStoresTheOpenEntryAtOnce();
    void storedInTheOrderLastSeen();
    void recordOfAFailedWriteHoldsTheClosedEntries();
    void logThatCannotBeWrittenKeepsTheRecord();
    void recordOfAnotherUserIsNotStored();

private:
    QStringList records() const;
    QByteArray logBytes() const;
    qint64 startCopy(const QString& mode, const QString& project, const QString& start);
    void kill(qint64 pid);

    std::unique_ptr<QTemporaryDir> FDir;
    QString FLog;
    std::vector<std::unique_ptr<QProcess>> FCopies;
};

namespace {

const TimeFormats CFormats{"%m/%d/%y", "%H:%M:%S"};

QString timeAt(const QDateTime& moment)
{
    return timeText(moment, CFormats);
}

} // namespace

void TstOpenEntries::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FLog = FDir->filePath("Projects.log");
}

void TstOpenEntries::cleanup()
{
    for (auto& copy : FCopies) {
        copy->kill();
        copy->waitForFinished();
    }
    FCopies.clear();
    QProcess::execute("chattr", {"-i", FDir->path()});
    FDir.reset();
}

QStringList TstOpenEntries::records() const
{
    return QDir(FDir->path()).entryList({"Projects.log.open-*"}, QDir::Files | QDir::Hidden);
}

QByteArray TstOpenEntries::logBytes() const
{
    QFile file(FLog);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A copy that records an open entry and runs until it is killed (or exits at once).
qint64 TstOpenEntries::startCopy(const QString& mode, const QString& project, const QString& start)
{
    FCopies.push_back(std::make_unique<QProcess>());
    QProcess& copy = *FCopies.back();
    copy.start(LOGWRITER, {mode, FLog, project, start});
    if (!copy.waitForReadyRead(10000) || !copy.readLine().startsWith("recorded"))
        return -1;
    return copy.processId();
}

void TstOpenEntries::kill(qint64 pid)
{
    ::kill(pid_t(pid), SIGKILL);
    for (auto& copy : FCopies) {
        if (copy->processId() == pid)
            copy->waitForFinished();
    }
}

void TstOpenEntries::leftRecords_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<bool>("killed");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("recordStays");
    const QByteArray alpha = "[Alpha]\nold=entry\n";
    QTest::newRow("a killed copy's entry is stored") << alpha << true << true << false;
    QTest::newRow("a running copy's record is left alone") << alpha << false << false << true;
    // The copy stored the entry and died before it removed the record.
    QTest::newRow("an entry the log has already is not stored again")
        << alpha + "09:00 - 09:30=typed text\n"
        << true << false << false;
    QTest::newRow("in another letter case of the section")
        << QByteArray("[ALPHA]\n09:00 - 09:30=typed text\n") << true << false << false;
}

void TstOpenEntries::leftRecords()
{
    QFETCH(QByteArray, log);
    QFETCH(bool, killed);
    QFETCH(bool, stored);
    QFETCH(bool, recordStays);
    {
        QFile file(FLog);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(log);
    }
    const qint64 pid = startCopy("open", "Alpha", "09:00");
    QVERIFY(pid > 0);
    QCOMPARE(records().size(), 1);
    if (killed)
        kill(pid);

    const QList<RecoveredRecord> recovered = recoverLeftRecords(FLog, CFormats);
    QCOMPARE(recovered.size(), killed ? 1 : 0);
    QCOMPARE(records().size(), recordStays ? 1 : 0);
    const QByteArray bytes = logBytes();
    QCOMPARE(bytes.startsWith(log), true);
    QCOMPARE(bytes.count("=Application Terminated\n"), stored ? 1 : 0);
    if (stored) {
        QVERIFY(bytes.sliced(log.size()).startsWith("09:00 - "));
        QCOMPARE(recovered[0].stored.size(), 1);
        QCOMPARE(recovered[0].project, QStringLiteral("Alpha"));
    } else {
        QCOMPARE(bytes, log);
    }
    // Exactly once: a second start finds nothing more to do.
    QVERIFY(recoverLeftRecords(FLog, CFormats).isEmpty() || recordStays);
    QCOMPARE(logBytes(), bytes);
}

void TstOpenEntries::killedCopyIsStoppedWhereItWasLastSeen()
{
    const QDateTime started = QDateTime::currentDateTime();
    const qint64 pid = startCopy("open", "Beta", timeAt(started));
    QVERIFY(pid > 0);
    QTest::qWait(2500);
    const QDateTime killedAt = QDateTime::currentDateTime();
    kill(pid);
    recoverLeftRecords(FLog, CFormats);
    const LogEntries entries = LogFile(FLog).readProject("Beta");
    QCOMPARE(entries.size(), 1);
    const QStringView key = entries.key(0);
    const QDateTime stop =
        QDateTime::fromString(key.sliced(key.indexOf(u" - ") + 3).toString(), "MM/dd/yy HH:mm:ss")
            .addYears(100);
    // Refreshed while it ran: stopped within a second of the kill, not at its start.
    QVERIFY2(qAbs(stop.secsTo(killedAt)) <= 1, qPrintable(key.toString()));
    QCOMPARE(entries.value(0), ApplicationTerminated);
}

// A program whose display goes away is ended by exit(): it stores the entry itself.
void TstOpenEntries::exitStoresTheOpenEntryAtOnce()
{
    QVERIFY(startCopy("exit", "Gamma", "10:00") > 0);
    QVERIFY(FCopies.back()->waitForFinished(10000));
    QCOMPARE(FCopies.back()->exitCode(), 1);
    QVERIFY(records().isEmpty());
    QVERIFY(logBytes().startsWith("[Gamma]\n10:00 - "));
    QVERIFY(logBytes().endsWith("=Application Terminated\n"));
}

void TstOpenEntries::storedInTheOrderLastSeen()
{
    const qint64 first = startCopy("open", "Alpha", "first");
    QTest::qWait(300);
    const qint64 second = startCopy("open", "Alpha", "second");
    kill(second);
    QTest::qWait(300);
    kill(first); // seen last
    const QList<RecoveredRecord> recovered = recoverLeftRecords(FLog, CFormats);
    QCOMPARE(recovered.size(), 2);
    const LogEntries entries = LogFile(FLog).readProject("Alpha");
    QCOMPARE(entries.size(), 2);
    QVERIFY(entries.key(0).startsWith(u"second - "));
    QVERIFY(entries.key(1).startsWith(u"first - "));
}

void TstOpenEntries::recordOfAFailedWriteHoldsTheClosedEntries()
{
    {
        OpenEntryRecord record(FLog);
        UnstoredEntries entries;
        entries.project = "Müller\tGmbH %0A";
        entries.closed = {{"a - b", "typed = text\twith a tab"}, {"c - d", ""}};
        entries.openStart = "e";
        entries.openStarted = entries.seen = QDateTime(QDate(2026, 12, 14), QTime(9, 0));
        record.save(entries);
        // Dropped without remove(): as a program that died.
    }
    const QList<RecoveredRecord> recovered = recoverLeftRecords(FLog, CFormats);
    QCOMPARE(recovered.size(), 1);
    QCOMPARE(recovered[0].problem, QString());
    QCOMPARE(LogFile(FLog).readProject("Müller\tGmbH %0A").toList(),
             (QList<LogEntry>{{"a - b", "typed = text\twith a tab"},
                              {"c - d", ""},
                              {"e - 12/14/26 09:00:00", ApplicationTerminated}}));
}

void TstOpenEntries::logThatCannotBeWrittenKeepsTheRecord()
{
    {
        OpenEntryRecord record(FLog);
        record.save(
            {"Alpha", {}, "09:00", QDateTime::currentDateTime(), QDateTime::currentDateTime()});
    }
    QFile garbage(FDir->filePath("Projects.log.open-0123456789abcdef"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a record\n");
    garbage.close();
    if (QProcess::execute("chattr", {"+i", FDir->path()}) != 0)
        QSKIP("chattr +i is not available here");
    const QList<RecoveredRecord> recovered = recoverLeftRecords(FLog, CFormats);
    QCOMPARE(recovered.size(), 2);
    for (const RecoveredRecord& record : recovered) {
        QVERIFY2(!record.problem.isEmpty(), qPrintable(record.record));
        QVERIFY(record.stored.isEmpty());
    }
    QCOMPARE(records().size(), 2);
    QProcess::execute("chattr", {"-i", FDir->path()});

    // Once the log can be written, the good one is stored; what cannot be read stays.
    const QList<RecoveredRecord> later = recoverLeftRecords(FLog, CFormats);
    QCOMPARE(later.size(), 2);
    QCOMPARE(records(), QStringList{"Projects.log.open-0123456789abcdef"});
    QVERIFY(logBytes().startsWith("[Alpha]\n09:00 - "));
    QCOMPARE(garbage.size(), qint64(13));
}

// A record another user put beside the log would put entries into this user's log.
void TstOpenEntries::recordOfAnotherUserIsNotStored()
{
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    {
        OpenEntryRecord record(FLog);
        record.save(
            {"Alpha", {}, "09:00", QDateTime::currentDateTime(), QDateTime::currentDateTime()});
    }
    const QString planted = FDir->filePath(records().value(0));
    QCOMPARE(::chown(QFile::encodeName(planted).constData(), 65534, 65534), 0);
    const QList<RecoveredRecord> recovered = recoverLeftRecords(FLog, CFormats);
    QCOMPARE(recovered.size(), 1);
    QVERIFY(!recovered[0].problem.isEmpty());
    QVERIFY(recovered[0].stored.isEmpty());
    QCOMPARE(logBytes(), QByteArray());
    QCOMPARE(records().size(), 1);
}

QTEST_GUILESS_MAIN(TstOpenEntries)
#include "tst_openentries.moc"
