#include "EIniFileException.h"
#include "LogFile.h"
#include "OpenEntryRecord.h"
#include "RecordRecovery.h"

#include <QtTest>

#include "FaultPoint.h"
#include "Machine.h"
#include "RecordFormat.h"

#include <future>
#include <signal.h>
#include <sys/stat.h>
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
    void failedWriteOfARecoveredProjectKeepsItsRecords_data();
    void failedWriteOfARecoveredProjectKeepsItsRecords();
    void recordOfAnotherUserIsNotStored();
    void twoNamesOfOneCopyTheNewerHolds();
    void whatIsNoRecordIsNeverOpened_data();
    void whatIsNoRecordIsNeverOpened();
    void stopIsNeverLaterThanTheRecovery();
    void manyRecordsOneWriteForTheirProject();
    void recordFoundInAFolderThatCannotBeListed();
    void twoStartsAtOnceReportNoProblem();
    void recordOfAnotherComputer_data();
    void recordOfAnotherComputer();
    void recordNamesHoldTheComputer();

private:
    QStringList records() const;
    QByteArray logBytes() const;
    qint64 startCopy(const QString& mode, const QString& project, const QString& start,
                     const QString& text = QString());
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

UnstoredEntries openEntry(const QString& project, const QString& start,
                          const QDateTime& seen = QDateTime::currentDateTime())
{
    UnstoredEntries entries;
    entries.project = project;
    entries.openStart = start;
    entries.openStarted = std::min(seen, QDateTime::currentDateTime());
    entries.seen = seen;
    return entries;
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
qint64 TstOpenEntries::startCopy(const QString& mode, const QString& project, const QString& start,
                                 const QString& text)
{
    FCopies.push_back(std::make_unique<QProcess>());
    QProcess& copy = *FCopies.back();
    copy.start(LOGWRITER, {mode, FLog, project, start, text});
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
    QTest::addColumn<QString>("mode"); // of the copy: an open entry, or a closed one
    QTest::addColumn<bool>("killed");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("recordStays");
    const QByteArray alpha = "[Alpha]\nold=entry\n";
    QTest::newRow("a killed copy's entry is stored") << alpha << "open" << true << true << false;
    QTest::newRow("a running copy's record is left alone")
        << alpha << "open" << false << false << true;
    // The copy stored the entry its record held and died before it removed the record.
    QTest::newRow("an entry the log has already is not stored again")
        << alpha + "09:00 - 09:30=typed text\n"
        << "closed" << true << false << false;
    QTest::newRow("in another letter case of the section")
        << QByteArray("[ALPHA]\n09:00 - 09:30=typed text\n") << "closed" << true << false << false;
    // Another copy started the same project in the same second and stopped it.
    QTest::newRow("another copy's entry of the same start is another entry")
        << alpha + "09:00 - 09:30=from the other copy\n"
        << "open" << true << true << false;
    QTest::newRow("the same key with another text is another entry")
        << alpha + "09:00 - 09:30=other text\n"
        << "closed" << true << true << false;
}

void TstOpenEntries::leftRecords()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, mode);
    QFETCH(bool, killed);
    QFETCH(bool, stored);
    QFETCH(bool, recordStays);
    {
        QFile file(FLog);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(log);
    }
    const qint64 pid = mode == "open" ? startCopy("open", "Alpha", "09:00")
                                      : startCopy("closed", "Alpha", "09:00 - 09:30", "typed text");
    QVERIFY(pid > 0);
    QCOMPARE(records().size(), 1);
    if (killed)
        kill(pid);

    const QList<RecoveredRecord> recovered = recoverLeftRecords(FLog, CFormats);
    QCOMPARE(recovered.size(), killed ? 1 : 0);
    QCOMPARE(records().size(), recordStays ? 1 : 0);
    const QByteArray bytes = logBytes();
    QCOMPARE(bytes.startsWith(log), true);
    if (stored) {
        QVERIFY(bytes.sliced(log.size()).startsWith("09:00 - "));
        QCOMPARE(recovered[0].stored.size(), 1);
        QCOMPARE(recovered[0].project, QStringLiteral("Alpha"));
        QCOMPARE(bytes.sliced(log.size()).count('\n'), 1);
    } else {
        QCOMPARE(bytes, log);
        // Nothing was recovered, so the window has nothing to tell.
        for (const RecoveredRecord& record : recovered)
            QVERIFY(record.stored.isEmpty());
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
    QVERIFY(logBytes().startsWith("[Gamma]\r\n10:00 - "));
    QVERIFY(logBytes().endsWith("=Application Terminated\r\n"));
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
        record.save(openEntry("Alpha", "09:00"));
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
    QVERIFY(logBytes().startsWith("[Alpha]\r\n09:00 - "));
    QCOMPARE(garbage.size(), qint64(13));
}

namespace {

QByteArray failingStep;

int failStep(const char* step)
{
    return failingStep == step ? EIO : 0;
}

} // namespace

void TstOpenEntries::failedWriteOfARecoveredProjectKeepsItsRecords_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::newRow("the new version cannot be written") << QByteArray("write");
    QTest::newRow("it cannot be synced") << QByteArray("fsync");
    QTest::newRow("it cannot be put in place") << QByteArray("rename");
}

// The folder stays writable: only the log's write fails, and the records must not go.
void TstOpenEntries::failedWriteOfARecoveredProjectKeepsItsRecords()
{
    QFETCH(QByteArray, step);
    {
        QFile file(FLog);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Alpha]\nold=entry\n");
    }
    OpenEntryRecord(FLog).save(openEntry("Alpha", "09:00"));
    OpenEntryRecord(FLog).save(openEntry("Beta", "10:00"));
    QCOMPARE(records().size(), 2);
    failingStep = step;
    FaultPoint::hook = &failStep;
    const QList<RecoveredRecord> recovered = recoverLeftRecords(FLog, CFormats);
    FaultPoint::hook = nullptr;
    QCOMPARE(recovered.size(), 2);
    for (const RecoveredRecord& record : recovered) {
        QVERIFY2(!record.problem.isEmpty(), qPrintable(record.project));
        QVERIFY(record.stored.isEmpty());
    }
    QCOMPARE(records().size(), 2);
    QCOMPARE(logBytes(), QByteArray("[Alpha]\nold=entry\n"));

    // The next start stores both, once.
    QCOMPARE(recoverLeftRecords(FLog, CFormats).size(), 2);
    QCOMPARE(records().size(), 0);
    QCOMPARE(LogFile(FLog).readProject("Alpha").size(), 2);
    QCOMPARE(LogFile(FLog).readProject("Beta").size(), 1);
}

// A record another user put beside the log would put entries into this user's log.
void TstOpenEntries::recordOfAnotherUserIsNotStored()
{
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    {
        OpenEntryRecord record(FLog);
        record.save(openEntry("Alpha", "09:00"));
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

// Killed between the new version's name and its rename over the old one, a copy leaves
// two names: the newer, with the text typed, is stored, and both go.
void TstOpenEntries::twoNamesOfOneCopyTheNewerHolds()
{
    QByteArray older;
    {
        OpenEntryRecord record(FLog);
        record.save(openEntry("Alpha", "09:00"));
        QFile first(record.fileName());
        QVERIFY(first.open(QIODevice::ReadOnly));
        older = first.readAll();
        UnstoredEntries typed = openEntry("Alpha", QString());
        typed.closed = {{"09:00 - 09:30", "typed text"}};
        record.save(typed);
    }
    QFile left(FDir->filePath("Projects.log.open-0000000000000001"));
    QVERIFY(left.open(QIODevice::WriteOnly));
    left.write(older);
    left.close();
    QCOMPARE(records().size(), 2);
    recoverLeftRecords(FLog, CFormats);
    QCOMPARE(logBytes(), QByteArray("[Alpha]\r\n09:00 - 09:30=typed text\r\n"));
    QVERIFY(records().isEmpty());
}

// Anyone who may make files beside the log may name them like a record.
void TstOpenEntries::whatIsNoRecordIsNeverOpened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a link to a record") << "link";
    QTest::newRow("a folder") << "folder";
}

void TstOpenEntries::whatIsNoRecordIsNeverOpened()
{
    QFETCH(QString, kind);
    const QString name = FDir->filePath("Projects.log.open-00000000000000aa");
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(name));
    } else {
        {
            OpenEntryRecord record(FLog);
            record.save(openEntry("Alpha", "09:00"));
            QVERIFY(QFile::rename(record.fileName(), FDir->filePath("elsewhere")));
        }
        QVERIFY(QFile::link(FDir->filePath("elsewhere"), name));
    }
    // A blocking open of the FIFO would wait for ever: the recovery runs aside.
    auto recovery =
        std::async(std::launch::async, [this] { return recoverLeftRecords(FLog, CFormats); });
    if (recovery.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        QFile writer(name); // lets a blocked open go on, so the test can end
        writer.open(QIODevice::WriteOnly);
        QFAIL("the recovery waits on it");
    }
    const QList<RecoveredRecord> recovered = recovery.get();
    // Each named as what it is.
    QCOMPARE(recovered.size(), 1);
    QCOMPARE(recovered[0].problem, kind == "fifo"     ? NotARecord::Fifo
                                   : kind == "folder" ? NotARecord::Folder
                                                      : NotARecord::Link);
    QCOMPARE(logBytes(), QByteArray());
    QVERIFY(QFileInfo::exists(name) || QFileInfo(name).isSymLink());
}

// A last-seen moment after now (a clock put back, a damaged record) is no stop: the
// entry stops when it is recovered, and says so.
void TstOpenEntries::stopIsNeverLaterThanTheRecovery()
{
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 30));
    {
        OpenEntryRecord record(FLog);
        UnstoredEntries entries =
            openEntry("Alpha", "09:00", QDateTime(QDate(2099, 1, 1), QTime(0, 0)));
        entries.openStarted = now.addSecs(-1800);
        record.save(entries);
    }
    const QList<RecoveredRecord> recovered = recoverLeftRecords(FLog, CFormats, now);
    QCOMPARE(recovered.size(), 1);
    QVERIFY(recovered[0].clockPutBack);
    QCOMPARE(logBytes(),
             QByteArray("[Alpha]\r\n09:00 - 12/14/26 09:30:00=Application Terminated\r\n"));

    // Last seen before it started: it stops at its start, and says why.
    {
        OpenEntryRecord record(FLog);
        UnstoredEntries entries = openEntry("Beta", "09:10", now.addSecs(-3600));
        entries.openStarted = now.addSecs(-1200);
        record.save(entries);
    }
    const QList<RecoveredRecord> back = recoverLeftRecords(FLog, CFormats, now);
    QCOMPARE(back.size(), 1);
    QVERIFY(back[0].clockPutBack);
    QVERIFY(logBytes().endsWith("[Beta]\r\n09:10 - 12/14/26 09:10:00=Application Terminated\r\n"));
}

// Records of one project are stored in one write: a second write would fail here.
void TstOpenEntries::manyRecordsOneWriteForTheirProject()
{
    for (int i = 0; i < 200; ++i) {
        OpenEntryRecord record(FLog);
        record.save(openEntry(i % 2 ? "Alpha" : "ALPHA", QStringLiteral("start %1").arg(i)));
    }
    static int renames = 0;
    renames = 0;
    FaultPoint::hook = [](const char* step) {
        return qstrcmp(step, "rename") == 0 && ++renames > 1 ? EIO : 0;
    };
    const auto heal = qScopeGuard([] { FaultPoint::hook = nullptr; });
    const QList<RecoveredRecord> recovered = recoverLeftRecords(FLog, CFormats);
    QCOMPARE(recovered.size(), 200);
    for (const RecoveredRecord& record : recovered)
        QVERIFY2(record.problem.isEmpty(), qPrintable(record.problem));
    QCOMPARE(LogFile(FLog).readProject("alpha").size(), 200);
    QVERIFY(records().isEmpty());
}

// A folder its user may write and search but not read: the record is found all the same.
// Root reads every folder, so a user of its own runs the copies.
void TstOpenEntries::recordFoundInAFolderThatCannotBeListed()
{
    if (::geteuid() != 0)
        QSKIP("acting as another user needs root");
    const QString folder = FDir->filePath("sealed");
    QVERIFY(QDir().mkdir(folder));
    const QByteArray path = QFile::encodeName(folder);
    QCOMPARE(::chmod(QFile::encodeName(FDir->path()).constData(), 0711), 0);
    QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(path.constData(), 0300), 0);
    const QString log = folder + "/Projects.log";
    const QStringList asUser = {"--reuid=65534", "--regid=65534", "--clear-groups", LOGWRITER};
    FCopies.push_back(std::make_unique<QProcess>());
    QProcess& copy = *FCopies.back();
    copy.start("setpriv", asUser + QStringList{"open", log, "Alpha", "09:00"});
    QVERIFY2(copy.waitForReadyRead(10000) && copy.readLine().startsWith("recorded"),
             copy.readAllStandardError().constData());
    kill(copy.processId());
    QProcess start;
    start.start("setpriv", asUser + QStringList{"recover", log});
    QVERIFY(start.waitForFinished(20000));
    QCOMPARE(start.readAllStandardOutput(), QByteArray("stored 1\n"));
    QFile stored(log);
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QVERIFY(stored.readAll().startsWith("[Alpha]\r\n09:00 - "));
}

// Two copies start at once and recover the same records: what one removed while the other
// looked is no problem to report, and every entry is stored once.
void TstOpenEntries::twoStartsAtOnceReportNoProblem()
{
    for (int i = 0; i < 300; ++i) {
        OpenEntryRecord record(FLog);
        record.save(openEntry("Alpha", QStringLiteral("start %1").arg(i)));
    }
    auto first =
        std::async(std::launch::async, [this] { return recoverLeftRecords(FLog, CFormats); });
    auto second =
        std::async(std::launch::async, [this] { return recoverLeftRecords(FLog, CFormats); });
    const QList<RecoveredRecord> results = first.get() + second.get();
    for (const RecoveredRecord& result : results)
        QVERIFY2(result.problem.isEmpty(), qPrintable(result.record + ": " + result.problem));
    QCOMPARE(LogFile(FLog).readProject("Alpha").size(), 300);
    QVERIFY(records().isEmpty());

    // The other removed one between this one's look at the folder and its opening.
    {
        OpenEntryRecord record(FLog);
        record.save(openEntry("Alpha", "gone meanwhile"));
    }
    FaultPoint::hook = [](const char* step) {
        return qstrcmp(step, "openrecord") == 0 ? ENOENT : 0;
    };
    const auto heal = qScopeGuard([] { FaultPoint::hook = nullptr; });
    QCOMPARE(recoverLeftRecords(FLog, CFormats).size(), 0);
}

QTEST_GUILESS_MAIN(TstOpenEntries)
#include "tst_openentries.moc"

// A folder a sync tool keeps in step brings the records of copies that run on other
// computers: only the computer that made one may take it for left behind.
void TstOpenEntries::recordOfAnotherComputer_data()
{
    QTest::addColumn<QString>("machine");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("recovered");
    QTest::addColumn<QString>("runsOn"); // empty: a record that cannot be read
    QTest::newRow("another computer's") << "0123456789abcdef0123456789abcdef"
                                        << "laptop" << 3 << false << "laptop";
    QTest::newRow("this computer's") << Machine::id() << Machine::hostName() << 3 << true << "";
    // Both run from one system image, and their records must not be taken for each other's.
    QTest::newRow("a clone of this computer: its machine id, another host name")
        << Machine::id() << Machine::hostName() + "-clone" << 3 << false
        << Machine::hostName() + "-clone";
    QTest::newRow("a damaged machine field")
        << "0123456789abcdef\x01\x7f" << Machine::hostName() << 3 << false << "";
    QTest::newRow("made before records knew their computer") << QString() << "" << 2 << true << "";
}

void TstOpenEntries::recordOfAnotherComputer()
{
    QFETCH(QString, machine);
    QFETCH(QString, host);
    QFETCH(int, version);
    QFETCH(bool, recovered);
    QFETCH(QString, runsOn);
    const QDateTime seen = QDateTime::currentDateTime().addSecs(-600);
    UnstoredEntries entries = openEntry("Alpha", "09:00", seen);
    entries.copy = "00000000000000aa";
    entries.version = 1;
    entries.machine = machine;
    entries.host = host;
    QByteArray bytes = serialisedRecord(entries);
    if (version == 2) {
        bytes.replace("entries 3", "entries 2");
        bytes.replace("machine=\nhost=\n", "");
    }
    const QString name = FDir->filePath("Projects.log.open-00000000abcd0000");
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const QList<RecoveredRecord> results = recoverLeftRecords(FLog, CFormats);
    QCOMPARE(results.size(), 1);
    QCOMPARE(QFile::exists(name), !recovered);
    if (recovered) {
        QCOMPARE(results[0].runsOn, QString());
        QCOMPARE(results[0].stored.size(), 1);
        QVERIFY(logBytes().contains("=Application Terminated"));
        return;
    }
    QVERIFY(logBytes().isEmpty());
    QVERIFY(results[0].stored.isEmpty());
    QCOMPARE(results[0].runsOn, runsOn);
    if (runsOn.isEmpty()) {
        QVERIFY(!results[0].problem.isEmpty());
        return;
    }
    QCOMPARE(results[0].project, "Alpha");
    QVERIFY(results[0].running);
    QCOMPARE(results[0].seen, seen);
    QVERIFY(results[0].problem.isEmpty());
}

// Computers that share the folder name their records apart: the user, then a part of the
// machine id, then a slot.
void TstOpenEntries::recordNamesHoldTheComputer()
{
    const QString name = QFileInfo(newRecordName(FLog)).fileName();
    QCOMPARE(name, QStringLiteral("Projects.log.open-%1%2")
                           .arg(quint32(::geteuid()), 8, 16, QLatin1Char('0'))
                           .arg(Machine::tag() >> 16, 4, 16, QLatin1Char('0')) +
                       "0000");
}
