#include "EIniFileException.h"
#include "EntryBook.h"
#include "FaultPoint.h"
#include "call_trace.h"
#include "outside_counts.h"

#include <QRandomGenerator>
#include <QtTest>

#include <atomic>
#include <cstring>
#include <numeric>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

// The window's bookkeeping, driven by scripts of what a user and the world around do:
//   choose NAME         the name typed into the project box
//   start               Start on it
//   stop TEXT           Stop, the text typed into the prompt, and the write
//   restart TEXT        Stop and Start again at once, the write still queued
//   stopedit ROW TEXT   Stop, and an in-place edit while its write is under way
//   edit ROW TEXT       an in-place edit of a row, and its write
//   close               the window closed: an open entry stopped as terminated, all written
//   other NAME TEXT     another copy adds an entry to a project
//   change ROW TEXT     another copy changes the text of the entry the row shows
//   delete ROW          a hand deletion, in the file, of the entry the row shows
//   fail                the next write fails before its rename
//   unsynced            the next write is renamed, but the folder is not synced
//   crash               the program is killed: the bookkeeping is dropped as it stands,
//                       and a new one starts on the same folder and recovers
// After every step the rows and the file are checked against a plain model: every entry
// acknowledged to the user is in the file once, one that was only in memory at a crash
// with the text last confirmed for it, and no record is left once all is stored.
class TstEntryBook : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void scenarios_data();
    void scenarios();
    void randomSequences();
    void storeWhileAStoreWaitsIsThatStore();
    void changesAreDurableInOrder();
    void failedEditIsPending();
    void ownWriteNeedsNoNewList_data();
    void ownWriteNeedsNoNewList();
    void appendAroundOwnWriteIsShown_data();
    void appendAroundOwnWriteIsShown();
    void carriedOverLinesAreSynced();
    void namesWrittenWhileListedBehind_data();
    void namesWrittenWhileListedBehind();
    void lockWaitIsBehindTheWindow();
    void workerRunsJobsInOrder();
    void nameTypedOnShowsNoneOfTheReadBefore();
    void editWhileTheRowsAreReadAgain();
    void queuedStopsLandInOrder();
    void recoveryFindingTheLockHeldHoldsNothingUp();
    void lockHeldTooLongIsTold_data();
    void lockHeldTooLongIsTold();
    void killedWhileAWriteWaitsLosesNothing_data();
    void killedWhileAWriteWaitsLosesNothing();
    void watchIsBlindToOwnWrites_data();
    void watchIsBlindToOwnWrites();
    void killedEntryStopsWhereLastSeen();

private:
    void run(const QString& step);
    // step: the last one made; label: how a failure names where it was.
    void check(const QString& step, const QString& label = QString());
    void waitForTheWatch();
    QStringList fileSection(const QString& project) const;
    QString tick();
    // Another copy takes the log's folder's lock; closing the descriptor gives it back.
    int holdFolderLock() const;
    // Start and Stop on A with the text, and its write asked for; the line it is to make.
    QString stopNow(const char* text);
    QString randomStep(QRandomGenerator& random);

    std::unique_ptr<QTemporaryDir> FDir;
    QString FLog;
    std::unique_ptr<EntryBook> FBook;
    QString FTyped;
    int FClock = 0;
    // The model: what must be true.
    QMap<QString, QString> FAcknowledged; // key -> project, of entries stored for the user
    QMap<QString, QString> FPendingKeys;  // key -> project, closed and not yet stored
    QMap<QString, QString> FPendingTexts; // key -> the text confirmed for it
    QMap<QString, QString> FRecovered;    // key -> text, of entries a crash left to the record
    QStringList FOpenAtCrash;             // start texts of entries open at a crash
    bool FWrote = false;                  // the last step wrote what was pending
};

namespace {

QByteArray failAt;
// What a script appends at a step of a write: a section of its own unless a test says.
QString appendTo;
QByteArray appendAt;
QByteArray appendLine;

int failOnce(const char* step)
{
    if (failAt == step) {
        failAt.clear();
        return EIO;
    }
    return 0;
}

QString rowText(const EntryBook& book, int row)
{
    return composeEntryKey(book.startText(row), book.stopText(row)) + u'=' +
           book.text(row).toString();
}

} // namespace

void TstEntryBook::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FLog = FDir->filePath("Projects.log");
    FBook = std::make_unique<EntryBook>(FLog);
    FTyped.clear();
    FClock = 0;
    FAcknowledged.clear();
    FPendingKeys.clear();
    FPendingTexts.clear();
    FRecovered.clear();
    FOpenAtCrash.clear();
    failAt.clear();
    FaultPoint::hook = &failOnce;
    appendLine = "[Appended]\nk=v\n";
}

void TstEntryBook::cleanup()
{
    FaultPoint::hook = nullptr;
    FBook.reset();
    FDir.reset();
}

// The watch has seen what changed on disk, and its look is taken.
void TstEntryBook::waitForTheWatch()
{
    QTest::qWait(3 * LogWatcher::SettleMilliseconds);
    FBook->settle();
}

int TstEntryBook::holdFolderLock() const
{
    const int folder = ::open(QFile::encodeName(FDir->path()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0 && ::flock(folder, LOCK_EX) != 0) {
        ::close(folder);
        return -1;
    }
    return folder;
}

QString TstEntryBook::stopNow(const char* text)
{
    const QString start = tick(), stop = tick();
    FBook->start("A", start, QDateTime::currentDateTime());
    FBook->stop(stop);
    FBook->setStoppedText(text);
    FBook->store();
    return start + " - " + stop + "=" + text;
}

// Each time text is new, so every entry's key is its own.
QString TstEntryBook::tick()
{
    return QStringLiteral("T%1").arg(++FClock, 4, 10, QLatin1Char('0'));
}

QStringList TstEntryBook::fileSection(const QString& project) const
{
    QStringList lines;
    const LogEntries entries = LogFile(FLog).readProject(project);
    for (qsizetype i = 0; i < entries.size(); ++i)
        lines << entries.key(i).toString() + u'=' + entries.value(i).toString();
    return lines;
}

void TstEntryBook::run(const QString& step)
{
    const QStringList words = step.split(u' ');
    const QString& verb = words[0];
    if (!verb.startsWith("stop")) // a stop's edit is part of it
        FWrote = false;
    // Every step's work is done before the next: the answers taken, what they ask done.
    const auto settled = qScopeGuard([&] { FBook->settle(); });
    const auto stopped = [&](const QString& text) {
        FBook->stop(tick());
        FBook->setStoppedText(text);
        const int row = FBook->count() - 1;
        const QString key = composeEntryKey(FBook->startText(row), FBook->stopText(row));
        FPendingKeys.insert(key, FBook->project());
        FPendingTexts.insert(key, FBook->text(row).toString());
        FBook->store();
    };
    // What the user was told is in the log: all of it, once no row is pending.
    const auto stored = [&] {
        const bool pending = FBook->hasPending();
        FBook->store();
        FBook->settle();
        if (FBook->hasPending())
            return;
        FWrote = pending;
        for (auto pending = FPendingKeys.cbegin(); pending != FPendingKeys.cend(); ++pending)
            FAcknowledged.insert(pending.key(), pending.value());
        FPendingKeys.clear();
        FPendingTexts.clear();
    };
    if (verb == "choose") {
        FTyped = words.value(1);
        QStringList known = LogFile(FLog).listProjects();
        const bool isKnown = std::any_of(known.cbegin(), known.cend(), [&](const QString& name) {
            return sameName(name, FTyped);
        });
        FBook->choose(FTyped, isKnown);
    } else if (verb == "start") {
        FBook->start(FTyped, tick(), QDateTime::currentDateTime());
    } else if (verb == "restart" && FBook->hasOpen()) {
        stopped(words.value(1));
        FBook->start(FTyped, tick(), QDateTime::currentDateTime());
        stored();
    } else if (verb == "stopedit" && FBook->hasOpen()) {
        stopped(words.value(2));
        run("edit " + words[1] + " " + words.value(2) + "e");
    } else if (verb == "stop" || (verb == "close" && FBook->hasOpen())) {
        stopped(verb == "stop" ? words.value(1) : ApplicationTerminated);
        stored();
    } else if (verb == "close") {
        stored();
    } else if (verb == "edit") {
        const int row = words[1].toInt();
        if (row < FBook->count()) {
            const QString key = composeEntryKey(FBook->startText(row), FBook->stopText(row));
            FRecovered.remove(key);
            if (FPendingTexts.contains(key)) // the user's last word on a closed entry
                FPendingTexts[key] = words.value(2);
        }
        if (FBook->edit(row, words.value(2)))
            stored();
    } else if (verb == "other") {
        // Another copy's write fails nothing of ours.
        const QByteArray failing = std::exchange(failAt, QByteArray());
        const QString start = tick();
        LogFile(FLog).applyChanges(words[1], {{{start + " - " + tick(), words.value(2)}}, {}});
        failAt = failing;
    } else if (verb == "change") {
        const int row = words[1].toInt();
        const QString key = composeEntryKey(FBook->startText(row), FBook->stopText(row));
        FRecovered.remove(key);
        for (const QString& line : fileSection(FBook->project())) {
            if (line.section(u'=', 0, 0) != key)
                continue;
            const QByteArray failing = std::exchange(failAt, QByteArray());
            LogFile(FLog).applyChanges(FBook->project(),
                                       {{}, {{key, line.section(u'=', 1), words.value(2)}}});
            failAt = failing;
            break;
        }
    } else if (verb == "delete") {
        const int row = words[1].toInt();
        const QString key = composeEntryKey(FBook->startText(row), FBook->stopText(row));
        QFile file(FLog);
        if (!file.exists())
            return; // every write failed so far: nothing to take out by hand
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray bytes = file.readAll();
        file.close();
        const qsizetype at = bytes.indexOf("\n" + key.toUtf8() + "=");
        if (at >= 0) {
            bytes.remove(at + 1, bytes.indexOf('\n', at + 1) - at);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
            FAcknowledged.remove(key);
            FOpenAtCrash.removeIf(
                [&](const QString& start) { return key.startsWith(start + " - "); });
        }
    } else if (verb == "crash") {
        if (FBook->hasOpen())
            FOpenAtCrash << FBook->startText(FBook->count() - 1).toString();
        FBook.reset(); // nothing stored, nothing removed: as a kill -9
        failAt.clear();
        FBook = std::make_unique<EntryBook>(FLog);
        FBook->recoverLeftEntries({"%m/%d/%y", "%H:%M:%S"});
        FBook->settle();
        for (auto pending = FPendingKeys.cbegin(); pending != FPendingKeys.cend(); ++pending) {
            FAcknowledged.insert(pending.key(), pending.value());
            FRecovered.insert(pending.key(), FPendingTexts.value(pending.key()));
        }
        FPendingKeys.clear();
        FPendingTexts.clear();
    } else if (verb == "fail") {
        failAt = "rename";
    } else if (verb == "unsynced") {
        failAt = "syncfolder";
    }
}

// What must hold after every step.
void TstEntryBook::check(const QString& step, const QString& label)
{
    const QString where = label.isEmpty() ? step : label;
    QSet<QString> shown;
    for (int row = 0; row < FBook->count(); ++row) {
        const QString key = composeEntryKey(FBook->startText(row), FBook->stopText(row));
        QVERIFY2(!shown.contains(key), qPrintable(where + ": shown twice: " + key));
        shown.insert(key);
        // The open entry is the last row, and only it.
        QCOMPARE(FBook->state(row) == EntryBook::Open,
                 FBook->hasOpen() && row == FBook->count() - 1);
    }
    // Every entry stored for the user is in the file, once.
    QMap<QString, int> inFile;
    for (const QString& project : LogFile(FLog).listProjects()) {
        for (const QString& line : fileSection(project))
            ++inFile[line.section(u'=', 0, 0)];
    }
    for (auto entry = FAcknowledged.cbegin(); entry != FAcknowledged.cend(); ++entry)
        QVERIFY2(inFile.value(entry.key()) == 1,
                 qPrintable(where + ": " + entry.key() + " is in the file " +
                            QString::number(inFile.value(entry.key())) + " times"));
    for (auto count = inFile.cbegin(); count != inFile.cend(); ++count)
        QVERIFY2(count.value() == 1, qPrintable(where + ": twice in the file: " + count.key()));
    // What a crash left only in the record is in the file once, as confirmed; an open
    // entry stopped as terminated.
    QMap<QString, QString> texts;
    for (const QString& project : LogFile(FLog).listProjects()) {
        for (const QString& line : fileSection(project))
            texts.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    for (auto entry = FRecovered.cbegin(); entry != FRecovered.cend(); ++entry) {
        if (FAcknowledged.contains(entry.key()))
            QVERIFY2(texts.value(entry.key()) == entry.value(),
                     qPrintable(where + ": recovered as \"" + texts.value(entry.key()) +
                                "\": " + entry.key() + "=" + entry.value()));
    }
    for (const QString& start : FOpenAtCrash) {
        const auto stopped =
            std::count_if(texts.keyBegin(), texts.keyEnd(),
                          [&](const QString& key) { return key.startsWith(start + " - "); });
        QVERIFY2(stopped == 1, qPrintable(where + ": the entry open at a crash is in the file " +
                                          QString::number(stopped) + " times: " + start));
    }
    // Once all is stored, no record and no new version of the log is left beside it.
    if (!FBook->hasOpen() && !FBook->hasPending()) {
        const QStringList left = QDir(FDir->path())
                                     .entryList({"Projects.log.open-*", ".Projects.log.new-*"},
                                                QDir::Files | QDir::Hidden);
        QVERIFY2(left.isEmpty(), qPrintable(where + ": left beside the log: " + left.join(' ')));
    }
    // Nothing pending: the rows are the section as last read or written, then the open one.
    if (FWrote && !FBook->hasPending() && FBook->count() > 0 && FBook->project() == FTyped) {
        QStringList rows;
        for (int row = 0; row < FBook->count() - (FBook->hasOpen() ? 1 : 0); ++row)
            rows << rowText(*FBook, row);
        QVERIFY2(rows == fileSection(FBook->project()),
                 qPrintable(where + ": shown " + rows.join(u',') + ", in the file " +
                            fileSection(FBook->project()).join(u',')));
    }
}

void TstEntryBook::scenarios_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("file"); // the section of the shown project

    // Each: a way the bookkeeping went wrong once, and what it must do.
    QTest::newRow("edit while timing, the file changed meanwhile: the open row stays")
        << "other A a1|choose A|start|other A a2|edit 0 changed"
        << QStringList{"T0001 - T0002=changed", "T0004 - T0005=a2", "T0003="}
        << QStringList{"T0001 - T0002=changed", "T0004 - T0005=a2"};
    QTest::newRow("Start on a new name after a known project was shown")
        << "other A a1|choose A|choose B|start|stop b1" << QStringList{"T0003 - T0004=b1"}
        << QStringList{"T0003 - T0004=b1"};
    QTest::newRow("after an edit while timing, the open row is still open")
        << "other A a1|choose A|start|edit 0 changed|stop done"
        << QStringList{"T0001 - T0002=changed", "T0003 - T0004=done"}
        << QStringList{"T0001 - T0002=changed", "T0003 - T0004=done"};
    QTest::newRow("an edit of the open row waits for its stop")
        << "choose A|start|edit 0 early|stop done" << QStringList{"T0001 - T0002=done"}
        << QStringList{"T0001 - T0002=done"};
    QTest::newRow("back to the shown project, the file changed: read again")
        << "other A a1|choose A|choose Ab|other A a2|choose A"
        << QStringList{"T0001 - T0002=a1", "T0003 - T0004=a2"}
        << QStringList{"T0001 - T0002=a1", "T0003 - T0004=a2"};
    QTest::newRow("a failed edit keeps the project: another cannot be chosen")
        << "other A a1|choose A|fail|edit 0 changed|other B b1|choose B"
        << QStringList{"T0001 - T0002=changed"} << QStringList{"T0001 - T0002=a1"};
    QTest::newRow("a failed stop is stored by the close")
        << "choose A|fail|start|stop first|close" << QStringList{"T0001 - T0002=first"}
        << QStringList{"T0001 - T0002=first"};
    QTest::newRow("a stop written but not synced is not written twice")
        << "choose A|unsynced|start|stop first|start|stop second"
        << QStringList{"T0001 - T0002=first", "T0003 - T0004=second"}
        << QStringList{"T0001 - T0002=first", "T0003 - T0004=second"};
    QTest::newRow("a new name started after a Stop shows none of the last project's rows")
        << "choose A|start|stop a1|choose N|start" << QStringList{"T0003="} << QStringList{};
    QTest::newRow("a second edit after a failed one is stored")
        << "other A a1|choose A|fail|edit 0 first|edit 0 second|close"
        << QStringList{"T0001 - T0002=second"} << QStringList{"T0001 - T0002=second"};
    QTest::newRow(
        "a killed program's closed entry, whose write failed, is stored at the next start")
        << "choose A|fail|start|stop typed|crash|choose A" << QStringList{"T0001 - T0002=typed"}
        << QStringList{"T0001 - T0002=typed"};
    QTest::newRow("a Start after a failed Stop: both are in the record")
        << "choose A|fail|start|stop first|start|crash|choose A"
        << QStringList{"T0001 - T0002=first", "T0003 - (stop)=Application Terminated"}
        << QStringList{"T0001 - T0002=first", "T0003 - (stop)=Application Terminated"};
    QTest::newRow("an edit of the row stopped, while its write runs, is stored too")
        << "choose A|start|stopedit 0 first" << QStringList{"T0001 - T0002=firste"}
        << QStringList{"T0001 - T0002=firste"};
    QTest::newRow("a hand deletion stays deleted, and an edit of it is dropped")
        << "other A a1|other A a2|choose A|delete 0|fail|edit 0 changed|close"
        << QStringList{"T0003 - T0004=a2"} << QStringList{"T0003 - T0004=a2"};
}

void TstEntryBook::scenarios()
{
    QFETCH(QString, script);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, file);
    for (const QString& step : script.split(u'|')) {
        run(step);
        check(step);
    }
    // A stop made at a recovery is the time it was last seen: shown as "(stop)".
    const auto seen = [](QStringList lines) {
        for (QString& line : lines) {
            if (line.endsWith(u'=' + ApplicationTerminated))
                line = line.section(QStringLiteral(" - "), 0, 0) +
                       " - (stop)=" + ApplicationTerminated;
        }
        return lines;
    };
    QStringList shown;
    for (int row = 0; row < FBook->count(); ++row)
        shown << rowText(*FBook, row);
    QCOMPARE(seen(shown), rows);
    QCOMPARE(seen(fileSection(FBook->project())), file);
}

// The window's own write leaves the project list current: it is not read again; another
// copy's write is.
namespace {

// Appends a section to the log at that step of a write, as a script does, without the
// lock.
int appendOnStep(const char* step)
{
    if (appendAt == step) {
        appendAt.clear();
        QFile log(appendTo);
        if (log.open(QIODevice::Append))
            log.write(appendLine);
    }
    return 0;
}

} // namespace

// The window's own write keeps the names current without reading the file again; what
// others put into it, in the same write (a script's append, carried over to the new
// version), right after it or later, is listed.
void TstEntryBook::ownWriteNeedsNoNewList_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QByteArray>("appendAtStep");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("own write") << QString() << QByteArray() << QString() << QStringList();
    QTest::newRow("another copy's write after it")
        << QString() << QByteArray() << "other B b1" << QStringList{"A", "B"};
    // Its write is read by ours, whose new version holds it: a name the list lacks.
    QTest::newRow("another copy's write just before it")
        << "other B b1" << QByteArray() << QString() << QStringList{"A", "B"};
    QTest::newRow("an append carried over")
        << QString() << QByteArray("rename") << QString() << QStringList{"A", "Appended"};
    QTest::newRow("an append right after the rename")
        << QString() << QByteArray("syncfolder") << QString() << QStringList{"A", "Appended"};
}

void TstEntryBook::ownWriteNeedsNoNewList()
{
    QFETCH(QString, before);
    QFETCH(QByteArray, appendAtStep);
    QFETCH(QString, after);
    QFETCH(QStringList, listed);
    run("other A a1");
    QSignalSpy ready(FBook.get(), &EntryBook::readyBehind);
    FBook->startBehind();
    FBook->settle();
    QCOMPARE(ready.first().at(1).value<NameList>().toList(), QStringList{"A"});
    run("choose A");
    run("start");
    if (!before.isEmpty())
        run(before);
    appendTo = FLog;
    appendAt = appendAtStep;
    FaultPoint::hook = &appendOnStep;
    run("stop done");
    FaultPoint::hook = &failOnce;
    QVERIFY(appendAt.isEmpty());
    if (!after.isEmpty())
        run(after);
    waitForTheWatch();
    QSignalSpy relisted(FBook.get(), &EntryBook::namesListed);
    outsideCounts = {};
    outsideCounts.counting = 1;
    FBook->relist(NameList());
    FBook->settle();
    outsideCounts.counting = 0;
    QCOMPARE(relisted.isEmpty() ? QStringList() : relisted.first().at(0).value<NameList>().toList(),
             listed);
    if (listed.isEmpty())
        QCOMPARE(outsideCounts.bytesRead, size_t(0));
    else
        QVERIFY(outsideCounts.bytesRead >= size_t(QFileInfo(FLog).size()));
}

// An edit whose write failed is shown as not yet in the log until it is.
void TstEntryBook::failedEditIsPending()
{
    run("other A a1");
    run("choose A");
    run("fail");
    run("edit 0 changed");
    QCOMPARE(FBook->state(0), EntryBook::Pending);
    // Another program writes meanwhile: the edit still shows, still pending.
    run("other A a2");
    FBook->refresh();
    FBook->settle();
    QCOMPARE(FBook->text(0).toString(), QStringLiteral("changed"));
    QCOMPARE(FBook->state(0), EntryBook::Pending);
    run("close");
    QCOMPARE(FBook->state(0), EntryBook::Stored);
}

// A script appends to the project shown while the window writes it, or right after:
// the line shows when the window looks at the file again.
void TstEntryBook::appendAroundOwnWriteIsShown_data()
{
    QTest::addColumn<QByteArray>("appendAtStep");
    QTest::newRow("carried over into the new version") << QByteArray("rename");
    QTest::newRow("right after the rename") << QByteArray("syncfolder");
}

void TstEntryBook::appendAroundOwnWriteIsShown()
{
    QFETCH(QByteArray, appendAtStep);
    run("other A a1");
    run("choose A");
    run("start");
    appendTo = FLog;
    appendAt = appendAtStep;
    appendLine = "T9998 - T9999=appended\n";
    FaultPoint::hook = &appendOnStep;
    run("stop done");
    FaultPoint::hook = &failOnce;
    QVERIFY(appendAt.isEmpty());
    QCOMPARE(fileSection("A").last(), QStringLiteral("T9998 - T9999=appended"));
    // The write knew it was not alone in the file: the section is read again at once.
    QCOMPARE(FBook->count(), 3);
    QCOMPARE(FBook->text(2).toString(), QStringLiteral("appended"));
}

// Lines another program appended during the write go into the new version after its
// rename: they must be on disk before the write says all is.
void TstEntryBook::carriedOverLinesAreSynced()
{
    run("other A a1");
    run("choose A");
    run("start");
    FBook->stop(tick());
    FBook->setStoppedText("done");
    appendTo = FLog;
    appendAt = "rename";
    appendLine = "T9998 - T9999=appended\n";
    FaultPoint::hook = &appendOnStep;
    traceCount = 0;
    tracing = 1;
    FBook->store();
    FBook->settle();
    tracing = 0;
    FaultPoint::hook = &failOnce;
    QVERIFY(appendAt.isEmpty());
    QCOMPARE(fileSection("A").last(), QStringLiteral("T9998 - T9999=appended"));
    int renamed = -1;
    bool syncedAfter = false;
    for (int i = 0; i < traceCount; ++i) {
        if (traceEvents[i].kind == 'r' && std::strcmp(traceEvents[i].name, "Projects.log") == 0)
            renamed = i;
        else if (renamed >= 0 && traceEvents[i].kind == 'f')
            syncedAfter = true;
    }
    QVERIFY(renamed >= 0);
    QVERIFY2(syncedAfter, "the lines carried over are not synced");
}

namespace {

// Another copy writes a project of its own while the names are listed behind the
// window: once, from the listing's first read on its thread, as a new version renamed
// in place (so the read under way does not see it).
std::atomic<bool> writeWhileListing{false};
QString listedLog;

int writeOnListingRead(const char* step)
{
    if (std::strcmp(step, "read") == 0 &&
        QThread::currentThread() != QCoreApplication::instance()->thread() &&
        writeWhileListing.exchange(false))
        LogFile(listedLog).applyChanges("Written meanwhile", {{{"T1 - T2", "b"}}, {}});
    return 0;
}

} // namespace

void TstEntryBook::namesWrittenWhileListedBehind_data()
{
    QTest::addColumn<bool>("atStart");
    QTest::newRow("at the start") << true;
    QTest::newRow("listed again") << false;
}

// The name is listed, then or by the next look at the names: the box has it.
void TstEntryBook::namesWrittenWhileListedBehind()
{
    QFETCH(bool, atStart);
    run("other A a1");
    NameList listed;
    listedLog = FLog;
    if (atStart) {
        QSignalSpy ready(FBook.get(), &EntryBook::readyBehind);
        writeWhileListing = true;
        FaultPoint::hook = &writeOnListingRead;
        FBook->startBehind();
        QVERIFY(ready.wait(10000));
        listed = ready.first().at(1).value<NameList>();
    } else {
        FBook->startBehind();
        FBook->settle();
        run("other C c1");
        waitForTheWatch();
        QSignalSpy ready(FBook.get(), &EntryBook::namesListed);
        writeWhileListing = true;
        FaultPoint::hook = &writeOnListingRead;
        FBook->relist(NameList());
        QVERIFY(ready.wait(10000));
        listed = ready.first().at(0).value<NameList>();
    }
    FaultPoint::hook = &failOnce;
    QVERIFY(!writeWhileListing);
    QStringList names = listed.toList();
    waitForTheWatch();
    QSignalSpy again(FBook.get(), &EntryBook::namesListed);
    FBook->relist(NameList());
    FBook->settle();
    if (!again.isEmpty())
        names = again.first().at(0).value<NameList>().toList();
    QVERIFY2(names.contains("Written meanwhile"), qPrintable(names.join(u',')));
}

// The start's merge finds another copy's lock held: it is tried again in a moment, on the
// worker, so that neither the window nor what is asked meanwhile (a Start's record) waits
// for it; once the lock is free, the copy is merged.
void TstEntryBook::lockWaitIsBehindTheWindow()
{
    run("other A a1");
    QFile copy(FDir->filePath("Projects.sync-conflict-20261214-185543-QHGOJSP.log"));
    QVERIFY(copy.open(QIODevice::WriteOnly));
    copy.write("[A]\nT0001 - T0002=a1\nT0100 - T0101=from the other computer\n");
    copy.close();
    const int other = holdFolderLock();
    QVERIFY(other >= 0);
    QSignalSpy ready(FBook.get(), &EntryBook::readyBehind);
    QSignalSpy merged(FBook.get(), &EntryBook::copiesMerged);
    FBook->startBehind();
    QVERIFY(ready.wait(5000)); // the names, though the merge waits
    run("choose A");
    run("start");
    QElapsedTimer asked;
    asked.start();
    const auto records = [&] {
        return QDir(FDir->path()).entryList({"Projects.log.open-*"}, QDir::Files);
    };
    QTRY_VERIFY_WITH_TIMEOUT(!records().isEmpty(), 5000);
    QVERIFY2(asked.elapsed() < 1000, qPrintable(QString::number(asked.elapsed())));
    QTest::qWait(200);
    QVERIFY(merged.isEmpty()); // still waiting for the lock
    ::close(other);
    QTRY_VERIFY_WITH_TIMEOUT(!merged.isEmpty(), 5000);
    QVERIFY(fileSection("A").contains("T0100 - T0101=from the other computer"));
}

// Jobs run one after the other in the order asked, and their answers come back in it,
// however many wait behind a long one.
void TstEntryBook::workerRunsJobsInOrder()
{
    LogWorker worker;
    QSemaphore release;
    QList<int> ran, answered;
    worker.post([&] { release.acquire(); });
    for (int job = 1; job <= 50; ++job)
        worker.run(
            this,
            [&ran, job] {
                ran.append(job);
                return job;
            },
            [&answered](int job) { answered.append(job); });
    QCOMPARE(worker.queued(), 51);
    release.release();
    worker.waitForIdle();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    QList<int> inOrder(50);
    std::iota(inOrder.begin(), inOrder.end(), 1);
    QCOMPARE(ran, inOrder);
    QCOMPARE(answered, inOrder);
}

// A name typed on past a project whose rows are still being read shows none of them when
// they come.
void TstEntryBook::nameTypedOnShowsNoneOfTheReadBefore()
{
    run("other A a1");
    static std::atomic<bool> slow;
    slow = true;
    FaultPoint::hook = [](const char* step) {
        if (std::strcmp(step, "read") == 0 && slow.exchange(false))
            QThread::msleep(200); // the read of A is under way meanwhile
        return 0;
    };
    FBook->choose("A", true);
    QTest::qWait(50);
    FBook->choose("Ab", false);
    FBook->settle();
    FaultPoint::hook = &failOnce;
    QCOMPARE(FBook->count(), 0);
}

// An edit made while the shown rows are read again (another program changed the file)
// stays on its row, and is stored on its entry.
void TstEntryBook::editWhileTheRowsAreReadAgain()
{
    run("other A a1");
    run("other A a2");
    run("choose A");
    run("other A a3");
    static std::atomic<bool> slow;
    slow = true;
    FaultPoint::hook = [](const char* step) {
        if (std::strcmp(step, "read") == 0 && slow.exchange(false))
            QThread::msleep(200);
        return 0;
    };
    FBook->refresh();
    QTest::qWait(50); // the read is under way
    QVERIFY(FBook->isReading());
    QVERIFY(FBook->edit(1, "edited meanwhile"));
    failAt = "rename"; // and its write fails
    FaultPoint::hook = [](const char* step) {
        if (std::strcmp(step, "read") == 0 && slow.exchange(false))
            QThread::msleep(200);
        return failOnce(step);
    };
    FBook->store();
    FBook->settle();
    FaultPoint::hook = &failOnce;
    QCOMPARE(FBook->text(1).toString(), QStringLiteral("edited meanwhile"));
    QCOMPARE(FBook->state(1), EntryBook::Pending);
    run("close");
    QStringList rows;
    for (int row = 0; row < FBook->count(); ++row)
        rows << rowText(*FBook, row);
    const QStringList file = fileSection("A");
    QCOMPARE(rows, file);
    QCOMPARE(file, (QStringList{"T0001 - T0002=a1", "T0003 - T0004=edited meanwhile",
                                "T0005 - T0006=a3"}));
}

// Stops made while a write waits for another copy's lock reach the log after it, in the
// order they were made, once each; each was in the record meanwhile.
void TstEntryBook::queuedStopsLandInOrder()
{
    const int other = holdFolderLock();
    QVERIFY(other >= 0);
    FBook->choose("A", false);
    QStringList made;
    for (const char* text : {"first", "second", "third"}) {
        made << stopNow(text);
        QTest::qWait(50);
    }
    const QStringList records = QDir(FDir->path()).entryList({"Projects.log.open-*"}, QDir::Files);
    QCOMPARE(records.size(), 1);
    QFile record(FDir->filePath(records[0]));
    QVERIFY(record.open(QIODevice::ReadOnly));
    const QByteArray held = record.readAll();
    for (const QString& line : made)
        QVERIFY2(held.contains("\nclosed=" + line.section(u'=', 0, 0).toUtf8() + "\t"),
                 held.constData());
    QCOMPARE(fileSection("A"), QStringList());
    ::close(other);
    FBook->settle();
    QCOMPARE(fileSection("A"), made);
    QVERIFY(!FBook->hasPending());
    QStringList rows;
    for (int row = 0; row < FBook->count(); ++row)
        rows << rowText(*FBook, row);
    QCOMPARE(rows, made);
}

// Killed while a write waits for another copy's lock, with more Stops behind it: the next
// start stores every one of them from the record, once.
void TstEntryBook::killedWhileAWriteWaitsLosesNothing_data()
{
    QTest::addColumn<bool>("edited");
    QTest::newRow("two Stops") << false;
    // The text typed for the entry waiting is what the next start stores.
    QTest::newRow("two Stops, the first's text edited while it waits") << true;
}

void TstEntryBook::killedWhileAWriteWaitsLosesNothing()
{
    QFETCH(bool, edited);
    run("other A a1");
    const int other = holdFolderLock();
    QVERIFY(other >= 0);
    run("choose A");
    QStringList made{"T0001 - T0002=a1"};
    for (const char* text : {"first", "second"}) {
        made << stopNow(text);
        QTest::qWait(60); // the write tries the lock meanwhile
    }
    if (edited) {
        QVERIFY(FBook->edit(1, "first, edited"));
        FBook->store();
        made[1].replace("=first", "=first, edited");
    }
    FBook.reset(); // no write after this; the record stays, as after a kill -9
    ::close(other);
    QCOMPARE(fileSection("A"), QStringList{"T0001 - T0002=a1"});
    FBook = std::make_unique<EntryBook>(FLog);
    FBook->recoverLeftEntries({"%m/%d/%y", "%H:%M:%S"});
    FBook->settle();
    QCOMPARE(fileSection("A"), made);
    QCOMPARE(QDir(FDir->path()).entryList({"Projects.log.open-*"}, QDir::Files), QStringList());
}

// Another copy holds the lock while the start stores what a killed copy left: the records
// are tried again in a moment, a Start made meanwhile is in its record at once, and the
// recovery is told once, when all is stored.
void TstEntryBook::recoveryFindingTheLockHeldHoldsNothingUp()
{
    run("other A a1");
    const int other = holdFolderLock();
    QVERIFY(other >= 0);
    run("choose A");
    const QString left = stopNow("left");
    QTest::qWait(60);
    FBook.reset(); // killed while its write waited
    FBook = std::make_unique<EntryBook>(FLog);
    QSignalSpy told(FBook.get(), &EntryBook::recovered);
    FBook->recoverLeftEntries({"%m/%d/%y", "%H:%M:%S"});
    QTest::qWait(100); // the recovery tries the lock meanwhile
    const QStringList before = QDir(FDir->path()).entryList({"Projects.log.open-*"}, QDir::Files);
    QCOMPARE(before.size(), 1); // the killed copy's
    FBook->start("B", tick(), QDateTime::currentDateTime());
    QElapsedTimer asked;
    asked.start();
    QTRY_VERIFY_WITH_TIMEOUT(
        QDir(FDir->path()).entryList({"Projects.log.open-*"}, QDir::Files).size() == 2, 5000);
    QVERIFY2(asked.elapsed() < 1000, qPrintable(QString::number(asked.elapsed())));
    QVERIFY(told.isEmpty());
    ::close(other);
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 5000);
    QCOMPARE(fileSection("A"), (QStringList{"T0001 - T0002=a1", left}));
    const auto records = told.first().at(0).value<QList<RecoveredRecord>>();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().stored.size(), 1);
    QVERIFY(records.first().problem.isEmpty());
    QTest::qWait(100);
    QCOMPARE(told.size(), 1);
}

void TstEntryBook::lockHeldTooLongIsTold_data()
{
    QTest::addColumn<QString>("work");
    QTest::newRow("a Stop's write: its entry stays pending") << "write";
    QTest::newRow("the start's merge: the copy stays") << "merge";
    QTest::newRow("the storing of what a killed copy left: its record stays") << "recovery";
}

// Another copy holds the lock for longer than the wait (here shortened): each kind of work
// gives up and says so, and keeps what it was to store.
void TstEntryBook::lockHeldTooLongIsTold()
{
    QFETCH(QString, work);
    run("other A a1");
    QFile copy(FDir->filePath("Projects.sync-conflict-20261214-185543-QHGOJSP.log"));
    if (work == "merge") {
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write("[A]\nT0100 - T0101=from the other computer\n");
        copy.close();
    }
    const int other = holdFolderLock();
    QVERIFY(other >= 0);
    const auto release = qScopeGuard([other] { ::close(other); });
    const auto records = [&] {
        return QDir(FDir->path()).entryList({"Projects.log.open-*"}, QDir::Files);
    };
    if (work == "recovery") {
        run("choose A");
        stopNow("left");
        QTest::qWait(60);
        FBook = std::make_unique<EntryBook>(FLog); // the first killed while its write waited
    }
    FBook->setLockWait(300);
    QSignalSpy merged(FBook.get(), &EntryBook::copiesMerged);
    QSignalSpy recovered(FBook.get(), &EntryBook::recovered);
    if (work == "write") {
        run("choose A");
        stopNow("waits");
        QTRY_VERIFY_WITH_TIMEOUT(!FBook->notStoredCause().isEmpty(), 5000);
        QCOMPARE(FBook->pendingCount(), 1);
    } else if (work == "merge") {
        FBook->startBehind();
        QTRY_COMPARE_WITH_TIMEOUT(merged.size(), 1, 5000);
        const auto merges = merged.first().at(0).value<QList<CopyMerge>>();
        QCOMPARE(merges.size(), 1);
        QVERIFY(!merges.first().kept.isEmpty());
        QVERIFY(copy.exists());
    } else {
        FBook->recoverLeftEntries({"%m/%d/%y", "%H:%M:%S"});
        QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 1, 5000);
        const auto told = recovered.first().at(0).value<QList<RecoveredRecord>>();
        QCOMPARE(told.size(), 1);
        QVERIFY(!told.first().problem.isEmpty());
        QCOMPARE(records().size(), 1);
    }
    QCOMPARE(fileSection("A"), QStringList{"T0001 - T0002=a1"});
}

void TstEntryBook::watchIsBlindToOwnWrites_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("told");
    QTest::newRow("a Start: its record") << "start" << 0;
    QTest::newRow("a Stop: the log, the record removed") << "stop done" << 0;
    QTest::newRow("an edit") << "edit 0 changed" << 0;
    QTest::newRow("another copy's write") << "other A a2" << 1;
    QTest::newRow("a script's appends in a burst: told once") << "appends" << 1;
    // The Stop's rename replaced the file the watch was on.
    QTest::newRow("a script's appends after a Stop") << "appends after a Stop" << 1;
}

// The watch tells of the log changed by others, once a burst; never of the program's own
// writes of the log and the record, which would read the file again for nothing.
void TstEntryBook::watchIsBlindToOwnWrites()
{
    QFETCH(QString, step);
    QFETCH(int, told);
    run("other A a1");
    FBook->startBehind(); // the watch begins with the start's work
    run("choose A");
    if (step == "stop done" || step == "appends after a Stop")
        run("start");
    if (step == "appends after a Stop")
        run("stop done");
    waitForTheWatch();
    QSignalSpy changed(FBook.get(), &EntryBook::fileChanged);
    if (step.startsWith("appends")) {
        for (int line = 0; line < 5; ++line) {
            QFile log(FLog);
            QVERIFY(log.open(QIODevice::Append));
            log.write("T900" + QByteArray::number(line) + " - T9999=appended\n");
            log.close();
            QTest::qWait(5);
        }
    } else {
        run(step);
    }
    waitForTheWatch();
    waitForTheWatch();
    QCOMPARE(changed.size(), told);
}

QString TstEntryBook::randomStep(QRandomGenerator& random)
{
    static const QStringList names = {"A", "a", "B", "C"};
    const bool boxEnabled = !FBook->hasOpen() && !FBook->hasPending();
    const int rows = FBook->count();
    const QString word = QStringLiteral("w%1").arg(random.bounded(1000));
    switch (random.bounded(10)) {
    case 0:
        if (boxEnabled)
            return "choose " + names[random.bounded(names.size())];
        break;
    case 1:
        if (!FBook->hasOpen() && !FTyped.isEmpty())
            return "start";
        break;
    case 2:
        if (FBook->hasOpen() && random.bounded(3) == 0)
            return QStringLiteral("stopedit %1 ").arg(random.bounded(rows)) + word;
        if (FBook->hasOpen())
            return (random.bounded(3) == 0 ? "restart " : "stop ") + word;
        break;
    case 3:
        if (rows > 0)
            return QStringLiteral("edit %1 ").arg(random.bounded(rows)) + word;
        break;
    case 4:
        return "other " + names[random.bounded(names.size())] + " " + word;
    case 5:
        if (rows > 0 && FBook->state(rows - 1) != EntryBook::Open)
            return QStringLiteral("delete %1").arg(random.bounded(rows));
        break;
    case 6:
        return random.bounded(2) ? "fail" : "unsynced";
    case 7:
        return random.bounded(2) ? "close" : "crash";
    case 8:
        if (rows > 0)
            return QStringLiteral("change %1 ").arg(random.bounded(rows)) + word;
        break;
    default:
        break;
    }
    return "other A " + word;
}

// Random sequences of what a user and the world around do, checked after every step.
// HOURWELL_SEQUENCES and HOURWELL_SEED ask for more, or for one run again.
void TstEntryBook::randomSequences()
{
    const int sequences = qEnvironmentVariableIntValue("HOURWELL_SEQUENCES") ?: 150;
    const quint32 firstSeed = quint32(qEnvironmentVariableIntValue("HOURWELL_SEED"));
    for (int sequence = 0; sequence < sequences; ++sequence) {
        cleanup();
        init();
        const quint32 seed = firstSeed + quint32(sequence);
        QRandomGenerator random(seed);
        QStringList done;
        for (int step = 0; step < 40; ++step) {
            const QString next = randomStep(random);
            done << next;
            run(next);
            check(next, QStringLiteral("seed %1, after ").arg(seed) + done.join(u'|'));
            if (QTest::currentTestFailed())
                return;
        }
    }
}

// A close while the write waits for another copy's lock asks for the same write: it must
// not be made a second time.
void TstEntryBook::storeWhileAStoreWaitsIsThatStore()
{
    const int other = holdFolderLock();
    QVERIFY(other >= 0);
    EntryBook& waiting = *FBook;
    waiting.choose("A", false);
    waiting.start("A", "T1", QDateTime::currentDateTime());
    waiting.stop("T2");
    waiting.setStoppedText("once");
    waiting.store();
    QTest::qWait(200);
    QVERIFY(waiting.isStoring());
    waiting.store(); // the close
    ::close(other);  // the other copy is done
    waiting.settle();
    QCOMPARE(fileSection("A"), QStringList{"T1 - T2=once"});
    QVERIFY(!waiting.hasPending());
}

namespace {

// The file-system calls one call makes.
template <typename Call> QList<TraceEvent> traced(Call&& call)
{
    traceCount = 0;
    tracing = 1;
    call();
    tracing = 0;
    return QList<TraceEvent>(traceEvents, traceEvents + traceCount);
}

// A file gets a name only once its bytes are synced, and every name given or taken is
// made durable (its folder synced) before the call returns: a power cut after it loses
// nothing the call acknowledged.
QString durabilityFault(const QList<TraceEvent>& events)
{
    int lastName = -1, lastFolderSync = -1;
    bool fileSynced = false;
    for (int i = 0; i < events.size(); ++i) {
        const char kind = events[i].kind;
        if (kind == 'f')
            fileSynced = true;
        if (kind == 'l' && !std::exchange(fileSynced, false))
            return QStringLiteral("named before its bytes are synced: ") + events[i].name;
        if (kind == 'l' || kind == 'r' || kind == 'u')
            lastName = i;
        if (kind == 'd' || kind == 's')
            lastFolderSync = i;
    }
    if (lastName > lastFolderSync)
        return QStringLiteral("the folder is not synced after ") + events[lastName].name;
    return {};
}

int indexOf(const QList<TraceEvent>& events, char kind, const QString& name, bool prefix)
{
    for (int i = 0; i < events.size(); ++i) {
        const QString at = QString::fromUtf8(events[i].name);
        if (events[i].kind == kind && (prefix ? at.startsWith(name) : at == name))
            return i;
    }
    return -1;
}

// The log's new version is durably in place before the record of its entries goes.
QString orderFault(const QList<TraceEvent>& events)
{
    const int renamed = indexOf(events, 'r', "Projects.log", false);
    const int removed = indexOf(events, 'u', "Projects.log.open-", true);
    if (renamed < 0 || removed < 0)
        return QStringLiteral("no write, or no record removed");
    if (removed < renamed)
        return QStringLiteral("the record goes before the log is written");
    for (int i = renamed; i < removed; ++i) {
        if (events[i].kind == 'd' || events[i].kind == 's')
            return {};
    }
    return QStringLiteral("the record goes before the log's folder is synced");
}

} // namespace

// Each step that holds an entry on disk, as the C library sees it.
void TstEntryBook::changesAreDurableInOrder()
{
    FaultPoint::hook = nullptr;
    const auto check = [](const char* what, const QString& fault) {
        QVERIFY2(fault.isEmpty(), qPrintable(QString::fromLatin1(what) + ": " + fault));
    };
    FBook->choose("A", false);
    check("start", durabilityFault(traced([&] {
              FBook->start("A", "T1", QDateTime::currentDateTime());
              FBook->settle();
          })));
    check("stop", durabilityFault(traced([&] {
              FBook->stop("T2");
              FBook->settle();
          })));
    check("the text typed", durabilityFault(traced([&] {
              FBook->setStoppedText("typed");
              FBook->settle();
          })));
    // Before the write starts, the record holds the text typed, and only this user may read it.
    const QStringList records = QDir(FDir->path()).entryList({"Projects.log.open-*"}, QDir::Files);
    QCOMPARE(records.size(), 1);
    QFile record(FDir->filePath(records[0]));
    QVERIFY(record.open(QIODevice::ReadOnly));
    QVERIFY(record.readAll().contains("\nclosed=T1 - T2\ttyped\n"));
    QCOMPARE(int(record.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)), 0);
    const QList<TraceEvent> store = traced([&] {
        FBook->store();
        FBook->settle();
    });
    check("store", durabilityFault(store));
    check("store", orderFault(store));
    QCOMPARE(fileSection("A"), QStringList{"T1 - T2=typed"});

    // Killed with an entry open: the next start stores it, then removes the record.
    FBook->start("A", "T3", QDateTime::currentDateTime());
    FBook.reset();
    FBook = std::make_unique<EntryBook>(FLog);
    const QList<TraceEvent> recovery = traced([&] {
        FBook->recoverLeftEntries({"%m/%d/%y", "%H:%M:%S"});
        FBook->settle();
    });
    check("recovery", durabilityFault(recovery));
    check("recovery", orderFault(recovery));
    QCOMPARE(fileSection("A").size(), 2);
}

// A program killed while it times loses seconds, not half a minute: the record says it
// is alive every second.
void TstEntryBook::killedEntryStopsWhereLastSeen()
{
    QDateTime clock = QDateTime(QDate(2026, 12, 1), QTime(9, 0, 0));
    FBook->now = [&] { return clock; };
    run("choose A");
    FBook->start("A", "T1", clock);
    clock = clock.addSecs(600);
    QTest::qWait(1500);
    // Each refresh is a write in place; every thirtieth is synced too, for a power cut.
    auto* alive = FBook->findChild<QTimer*>("AliveTimer");
    QVERIFY(alive);
    const QList<TraceEvent> refreshes = traced([&] {
        for (int tick = 0; tick < 60; ++tick) {
            QMetaObject::invokeMethod(alive, "timeout", Qt::DirectConnection);
            FBook->settle();
        }
    });
    QCOMPARE(std::count_if(refreshes.cbegin(), refreshes.cend(),
                           [](const TraceEvent& event) { return event.kind == 'f'; }),
             2);
    FBook.reset(); // killed
    FBook = std::make_unique<EntryBook>(FLog);
    FBook->recoverLeftEntries({"%m/%d/%y", "%H:%M:%S"});
    FBook->settle();
    QCOMPARE(fileSection("A"), QStringList{"T1 - 12/01/26 09:10:00=" + ApplicationTerminated});
}

QTEST_GUILESS_MAIN(TstEntryBook)
#include "tst_entrybook.moc"
