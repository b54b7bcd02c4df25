// Logs of the shapes scripts, hand edits and damaged copies make: each call must give the
// right answer at a cost that grows with the bytes, not with their square. Costs are
// counted outside the store, not timed: bytes read from the file and looked at by the C
// library's searches, the calls that read, write or copy its data, and the largest block
// of memory asked for.
#include "LogFile.h"
#include "TextCodec.h"
#include "outside_counts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

namespace {

// The longest line of a log, in bytes: what a header of that length must hold whole.
qsizetype longestLine(const QByteArray& log)
{
    qsizetype longest = 0, begin = 0;
    for (qsizetype at = 0; at <= log.size(); ++at) {
        if (at == log.size() || log[at] == '\n' || log[at] == '\r') {
            longest = std::max(longest, at - begin);
            begin = at + 1;
        }
    }
    return longest;
}

} // namespace

class TstLogFileShapes : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void stepsGrowWithTheBytes_data();
    void stepsGrowWithTheBytes();
    void stopReadsItsSectionOnce();
    void editsHereCostNothingOnTheProgramsOwnLog();

private:
    // Runs work and checks its steps against the file's size.
    template <typename Work> void withinSteps(const char* what, Work&& work);

    std::unique_ptr<QTemporaryDir> FDir;
    QString FLog;
    qsizetype FSize = 0;
    qsizetype FLongestLine = 0;
};

void TstLogFileShapes::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FLog = FDir->filePath("Projects.log");
}

void TstLogFileShapes::cleanup()
{
    outsideCounts.counting = 0;
}

template <typename Work> void TstLogFileShapes::withinSteps(const char* what, Work&& work)
{
    outsideCounts = {};
    outsideCounts.counting = 1;
    work();
    outsideCounts.counting = 0;
    // Each byte is read and looked at a few times (the scan, the section's lines, the
    // copy; a buffer searched for LF and for CR), and each buffer's worth of the file
    // costs a few calls. Memory holds a few buffers of 128 KiB and a line that must be
    // held whole, as text; reading a project holds its text.
    const size_t byteLimit = 8 * size_t(FSize) + 2 * 1024 * 1024;
    const size_t callLimit = 40 + size_t(6 * FSize / (128 * 1024));
    const bool reading = std::strcmp(what, "read") == 0;
    const size_t blockLimit =
        (reading ? 3 * size_t(FSize) : 0) + 512 * 1024 + 4 * size_t(FLongestLine);
    if (outsideCounts.bytesRead > byteLimit || outsideCounts.bytesSearched > byteLimit ||
        outsideCounts.fileCalls > callLimit || outsideCounts.largestBlock > blockLimit)
        QFAIL(qPrintable(QStringLiteral("%1: %2 bytes read, %3 searched (limit %4), %5 calls "
                                        "(limit %6), largest block %7 (limit %8)")
                             .arg(what)
                             .arg(outsideCounts.bytesRead)
                             .arg(outsideCounts.bytesSearched)
                             .arg(byteLimit)
                             .arg(outsideCounts.fileCalls)
                             .arg(callLimit)
                             .arg(outsideCounts.largestBlock)
                             .arg(blockLimit)));
}

void TstLogFileShapes::stepsGrowWithTheBytes_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QString>("project");
    QTest::addColumn<int>("entries");      // of the project
    QTest::addColumn<int>("projects");     // in the log
    QTest::addColumn<QString>("lastText"); // of the project, if it is to be checked
    const QByteArray entry = "01.03.2012 08:15:02 - 01.03.2012 09:40:57=work\n";
    const int many = 20000;

    QByteArray script;
    for (int i = 0; i < many; ++i)
        script += "[Gr\xF6\xDF"
                  "e " +
                  QByteArray::number(i % 4) + "]\r\n" + entry.chopped(1) + " " +
                  QByteArray::number(i) + "\r\n";
    QTest::newRow("a section per entry, four names, Windows-1252")
        << script << QStringLiteral("Größe 1") << many / 4 << 4 << QString();

    QByteArray headers;
    for (int i = 0; i < many; ++i)
        headers += "[A]\n";
    QTest::newRow("empty headers of one name")
        << headers + "[B]\n" + entry << "A" << 0 << 2 << QString();
    QTest::newRow("empty headers, then an entry")
        << headers + entry + "[B]\n" + entry << "a" << 1 << 2 << QString();

    QByteArray duplicates;
    for (int i = 0; i < many / 4; ++i)
        duplicates += "[A]\n" + entry + "[B]\n" + entry;
    QTest::newRow("sections of two names in turn")
        << duplicates << "A" << many / 4 << 2 << QString();

    QByteArray sections;
    for (int i = 0; i < many; ++i)
        sections += "[P" + QByteArray::number(i) + "]\n1=x\n";
    QTest::newRow("a name per section") << sections << "p777" << 1 << many << QString();

    QTest::newRow("a run of CR in a section")
        << "[A]\n" + entry + QByteArray(200000, '\r') + entry + "[B]\n" + entry << "A" << 2 << 2
        << QString();
    QTest::newRow("a run of empty lines in a section")
        << "[A]\n" + entry + QByteArray(200000, '\n') + entry + "[B]\n" + entry << "A" << 2 << 2
        << QString();
    QTest::newRow("lines ended by CR alone, as on old Macs")
        << "[A]\r" + QByteArray(entry).replace('\n', '\r').repeated(2 * many) + "[B]\r"
        << "A" << 2 * many << 2 << QString();
    QTest::newRow("CR LF pairs") << "[A]\r\n" + entry +
                                        QByteArray(200000, '\r').replace("\r", "\r\n") + "[B]\n"
                                 << "A" << 1 << 2 << QString();

    const QString utf16 = "[A]\r\n" + QString::fromLatin1(entry).chopped(1) +
                          QString(100000, QLatin1Char('\r')) + "\r\n[B]\r\n" +
                          QString::fromLatin1(entry);
    QTest::newRow("a run of CR in a UTF-16LE line")
        << byteOrderMark(TextEncoding::Utf16LE) + encodeText(TextEncoding::Utf16LE, utf16) << "A"
        << 1 << 2 << QString();

    QTest::newRow("a line of a megabyte")
        << "[A]\n" + entry.chopped(1) + QByteArray(1 << 20, 'x') + "\n[B]\n" + entry << "A" << 1
        << 2 << QString();
    const QString umlauts(600000, QChar(0xE4));
    QTest::newRow("a line of a megabyte of umlauts, UTF-8")
        << "[A]\nk=" + umlauts.toUtf8() + "\n[B]\n" + entry << "A" << 1 << 2 << umlauts;
    QTest::newRow("a line of a megabyte, then a header")
        << "[A]\nk=" + QByteArray(1 << 20, 'x') + "\n[Long]\n" + entry << "Long" << 1 << 2
        << "work";
    // The scan's buffer holds 128 KiB: the line goes on where it is cut with what would
    // be a header at a line's start.
    QTest::newRow("a long line going on with a bracketed name")
        << "[A]\nk=" + QByteArray(128 * 1024 - 3, 'x') + "[Fake]" + QByteArray(1000, 'x') +
               "\n[B]\n" + entry
        << "A" << 1 << 2 << QString();
    QTest::newRow("a header of a megabyte")
        << "[A]\n" + entry + "[" + QByteArray(1 << 20, 'L') + "]\n" + entry << "A" << 1 << 2
        << "work";
    QTest::newRow("a line of a megabyte holding brackets")
        << "[A]\n" + entry.chopped(1) + QByteArray(1 << 20, '[') + "\n[B]\n" + entry << "A" << 1
        << 2 << QString();
}

void TstLogFileShapes::stepsGrowWithTheBytes()
{
    QFETCH(QByteArray, log);
    QFETCH(QString, project);
    QFETCH(int, entries);
    QFETCH(int, projects);
    QFETCH(QString, lastText);
    QFile file(FLog);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(log);
    file.close();
    FSize = log.size();
    FLongestLine = longestLine(log);
    LogFile store(FLog);

    NameList names;
    withinSteps("list", [&] { names = store.listNames(); });
    QCOMPARE(names.size(), projects);
    LogEntries read;
    withinSteps("read", [&] { read = store.readProject(project); });
    QCOMPARE(read.size(), entries);
    if (!lastText.isEmpty())
        QCOMPARE(read.value(read.size() - 1).toString(), lastText);

    const LogEntry added{"02.03.2012 08:00:00 - 02.03.2012 09:00:00", "added"};
    withinSteps("write", [&] { store.applyChanges(project, {{added}, {}}); });
    read = store.readProject(project);
    QCOMPARE(read.size(), entries + 1);
    QCOMPARE(read.toList().last(), added);

    FSize = QFileInfo(FLog).size();
    withinSteps("erase", [&] { store.eraseProject(project); });
    QCOMPARE(store.readProject(project).size(), 0);
    QCOMPARE(store.listProjects().size(), projects - 1);
}

QTEST_GUILESS_MAIN(TstLogFileShapes)
// A Stop adds its entry after the project's last one: the file is read once to find the
// project, and the project's section once more to find its last entry. Where the stamp of
// the file as last read could tell a later change (the file's last change was past the
// clock's tick then), the Stop knows where the section stands: it reads the section alone.
// Right after its own write it cannot know that no other program changed the file in place
// within the same tick: the next Stop reads the file once more.
void TstLogFileShapes::stopReadsItsSectionOnce()
{
    QByteArray log = "[Small]\nk=v\n[Large]\n";
    for (int i = 0; i < 100000; ++i)
        log += QByteArray::number(i) + "=an entry of the large project\n";
    const qsizetype sectionBytes = log.size();
    log += "[Other]\n";
    for (int i = 0; i < 100000; ++i)
        log += QByteArray::number(i) + "=an entry of another project\n";
    QFile file(FLog);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(log);
    file.close();
    LogFile store(FLog);
    const size_t slack = 512 * 1024;
    const size_t whole = size_t(log.size() + sectionBytes) + slack,
                 section = size_t(sectionBytes) + slack;
    const auto stop = [&](size_t limit, const QString& key) {
        outsideCounts = {};
        outsideCounts.counting = 1;
        store.applyChanges("Large", {{{key, "entry"}}, {}});
        outsideCounts.counting = 0;
        QVERIFY2(
            outsideCounts.bytesRead <= limit,
            qPrintable(
                QStringLiteral("%1 bytes read, limit %2").arg(outsideCounts.bytesRead).arg(limit)));
    };
    QTest::qWait(100);
    stop(whole, "first");
    stop(whole, "right after a write");
    QTest::qWait(100);
    QCOMPARE(store.readProject("Large").size(), 100002);
    stop(section, "after a read that could tell");
    QCOMPARE(store.readProject("Large").size(), 100003);
}

// An edit here puts the entry in this computer's ledger; a write then reads the edited
// project's sections too, to settle two texts another computer merged, but only where
// the log changed since this program wrote it.
void TstLogFileShapes::editsHereCostNothingOnTheProgramsOwnLog()
{
    QByteArray log = "[Large]\n";
    for (int i = 0; i < 100000; ++i)
        log += QByteArray::number(i) + "=an entry of the large project\n";
    const qsizetype sectionBytes = log.size();
    log += "[Edited]\n";
    for (int i = 0; i < 100000; ++i)
        log += QByteArray::number(i) + "=an entry of the edited project\n";
    QFile file(FLog);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(log);
    file.close();
    LogFile store(FLog);
    store.applyChanges("Edited", {{}, {{"7", "an entry of the edited project", "edited"}}});
    QVERIFY(store.hasEditsHere());
    QTest::qWait(100);
    QCOMPARE(store.readProject("Large").size(), 100000);
    outsideCounts = {};
    outsideCounts.counting = 1;
    store.applyChanges("Large", {{{"new", "entry"}}, {}});
    outsideCounts.counting = 0;
    const size_t limit = size_t(sectionBytes) + 512 * 1024;
    QVERIFY2(
        outsideCounts.bytesRead <= limit,
        qPrintable(
            QStringLiteral("%1 bytes read, limit %2").arg(outsideCounts.bytesRead).arg(limit)));
}

#include "tst_logfile_shapes.moc"
