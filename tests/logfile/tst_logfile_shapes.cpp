// Logs of the shapes scripts, hand edits and damaged copies make: each call must give the
// right answer in a number of steps that grows with the bytes, not with their square.
// Steps are counted, not timed: units looked at for line breaks, and the calls that read
// or write the file.
#include "FaultPoint.h"
#include "IniLine.h"
#include "LogFile.h"
#include "TextCodec.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>

namespace {

struct Steps
{
    qsizetype units = 0;
    int calls = 0; // reads, writes and copies of the file's bytes
};

Steps calls;

int countCall(const char* step)
{
    for (const char* counted : {"read", "write", "copy_file_range", "pread"}) {
        if (std::strcmp(step, counted) == 0)
            ++calls.calls;
    }
    return 0;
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

private:
    // Runs work and checks its steps against the file's size.
    template <typename Work> void withinSteps(const char* what, Work&& work);

    std::unique_ptr<QTemporaryDir> FDir;
    QString FLog;
    qsizetype FSize = 0;
};

void TstLogFileShapes::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FLog = FDir->filePath("Projects.log");
    FaultPoint::hook = countCall;
}

void TstLogFileShapes::cleanup()
{
    FaultPoint::hook = nullptr;
}

template <typename Work> void TstLogFileShapes::withinSteps(const char* what, Work&& work)
{
    const qsizetype unitsBefore = IniRules::unitsSearched;
    calls = {};
    work();
    const qsizetype units = IniRules::unitsSearched - unitsBefore;
    // Each unit is looked at a few times (the scan, the section's lines, the copy), and
    // each buffer's worth of the file costs a few calls.
    const qsizetype unitLimit = 4 * FSize + 1000;
    const int callLimit = 40 + int(6 * FSize / (128 * 1024));
    if (units > unitLimit || calls.calls > callLimit)
        QFAIL(qPrintable(QStringLiteral("%1 took %2 units (limit %3) and %4 calls (limit %5)")
                             .arg(what)
                             .arg(units)
                             .arg(unitLimit)
                             .arg(calls.calls)
                             .arg(callLimit)));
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
        << "[A]\r" + QByteArray(entry).replace('\n', '\r').repeated(many) + "[B]\r"
        << "A" << many << 2 << QString();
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
    LogFile store(FLog);

    QStringList names;
    withinSteps("list", [&] { names = store.listProjects(); });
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
#include "tst_logfile_shapes.moc"
