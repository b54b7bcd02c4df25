// Every write path killed, and failed, at each of the store's file-system steps in turn,
// as SQLite's harness crashes and fails every write point: a Stop (its record, the write,
// the record removed), the same into a log it turns into UTF-16LE as a whole, the same
// with a sync tool's conflict copy beside the log, the same
// with a sync tool's version renamed over the log during the write, and a start's
// recovery of a record left behind. After each, a new start settles the folder, and then
// every entry acknowledged, or held by a record or a copy, is in the log once; nothing is
// made up; nothing but the log is left. Each step is failed with EIO, ENOSPC and EACCES.
#include "LogFile.h"
#include "OpenEntryRecord.h"
#include "RecordFormat.h"

#include <QStringDecoder>
#include <QtTest>

#include <cerrno>

class TstLogFileSweep : public QObject
{
    Q_OBJECT

private slots:
    void everyStepKilledAndFailed_data();
    void everyStepKilledAndFailed();
};

namespace {

const QByteArray Base = "[A]\na1=one\na2=two\n\n[B]\nb1=three\n";

struct Run
{
    QByteArray out;
    int steps = -1; // reported by a run that ended by itself
};

Run logwriter(const QStringList& args, const QProcessEnvironment& environment)
{
    QProcess writer;
    writer.setProcessEnvironment(environment);
    writer.start(LOGWRITER, args);
    writer.waitForFinished(30000);
    Run run;
    run.out = writer.readAllStandardOutput();
    const qsizetype at = run.out.lastIndexOf("steps ");
    if (at >= 0)
        run.steps = run.out.mid(at + 6).trimmed().toInt();
    return run;
}

// The entry lines of a log, as lines of UTF-8: a UTF-16LE log decoded, and each line of
// an 8-bit one that is not UTF-8 read as Latin-1 (Windows-1252, for the letters here).
QByteArrayList entries(const QByteArray& log)
{
    const QByteArray text =
        log.startsWith("\xFF\xFE")
            ? QStringView(reinterpret_cast<const char16_t*>(log.constData() + 2),
                          (log.size() - 2) / 2)
                  .toUtf8()
            : log;
    QByteArrayList lines;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.contains('='))
            continue;
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString decoded = utf8.decode(line);
        lines.append(utf8.hasError() ? QString::fromLatin1(line).toUtf8() : line);
    }
    return lines;
}

} // namespace

void TstLogFileSweep::everyStepKilledAndFailed_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("error"); // 0: killed
    const QList<int> errors{EIO, ENOSPC, EACCES};
    for (const char* path :
         {"stop", "stop into a log of UTF-8 and Windows-1252 lines", "stop with a copy",
          "stop with a copy of an entry edited here", "stop with a replacement", "recovery"}) {
        QTest::addRow("%s, killed", path) << QString::fromLatin1(path) << 0;
        for (const int error : errors)
            QTest::addRow("%s, %s", path, std::strerror(error))
                << QString::fromLatin1(path) << error;
    }
}

void TstLogFileSweep::everyStepKilledAndFailed()
{
    QFETCH(QString, path);
    QFETCH(int, error);
    int outcomes[3] = {}; // acknowledged, failed or killed before, killed after
    int step = 1;
    for (;; ++step) {
        QTemporaryDir dir, state;
        const QString log = dir.filePath("Projects.log");
        const auto put = [&](const QString& name, const QByteArray& bytes) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        };
        // Written as UTF-16LE as a whole, in the same one rename as the Stop's entry.
        const QByteArray mixed = "[A]\na1=Gr\xC3\xB6\xC3\x9F"
                                 "e\na2=two\n\n[B]\nb1=s\xFC\xDF\n";
        const QByteArray start = path.startsWith("stop into") ? mixed : Base;
        put("Projects.log", start);
        QByteArrayList expected = entries(start);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_STATE_HOME", state.path());
        (error ? environment.insert("HOURWELL_FAIL_AT", QString::number(step)),
         environment.insert("HOURWELL_FAIL_ERRNO", QString::number(error))
               : environment.insert("HOURWELL_KILL_AT", QString::number(step)));
        QStringList args{"stop", log, "A", "s1", "stopped"};
        if (path == "stop with a copy") {
            put("Projects.sync-conflict-20261214-185543-QHGOJSP.log", Base + "c1=from a copy\n");
            expected << "c1=from a copy";
        } else if (path == "stop with a copy of an entry edited here") {
            // The copy has the text this computer's edit replaced: it must not come back.
            qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
            LogFile(log).applyChanges("A", {{}, {{"a1", "one", "edited"}}});
            put("Projects.sync-conflict-20261214-185543-QHGOJSP.log", Base + "c1=from a copy\n");
            expected.replace(expected.indexOf("a1=one"), "a1=edited");
            expected << "c1=from a copy";
        } else if (path == "stop with a replacement") {
            put("replacement", "[A]\na1=one\na2=two\nr1=replaced\n\n[B]\nb1=three\n");
            environment.insert("HOURWELL_REPLACE_WITH", dir.filePath("replacement"));
            expected << "r1=replaced";
        } else if (path == "recovery") {
            OpenEntryRecord record(log);
            UnstoredEntries left;
            left.project = "B";
            left.closed = {{"k1", "recovered"}};
            left.seen = QDateTime::currentDateTime();
            record.save(left);
            args = QStringList{"recover", log};
            expected << "k1=recovered";
        }
        const Run run = logwriter(args, environment);
        const bool acknowledged = run.out.contains("acknowledged") || path == "recovery";
        // The sync tool's version came only if the write got as far as its rename.
        if (QFile::exists(dir.filePath("replacement")))
            expected.removeAll("r1=replaced");
        // A new start on the folder, without faults.
        QProcessEnvironment settling = QProcessEnvironment::systemEnvironment();
        settling.insert("XDG_STATE_HOME", state.path());
        logwriter({"settle", log}, settling);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArrayList after = entries(file.readAll());
        const QString at = QStringLiteral("%1 at step %2").arg(path).arg(step);
        for (const QByteArray& line : expected)
            QVERIFY2(after.count(line) == 1, qPrintable(at + ": " + line));
        // The Stop's entry was in its record before the write began: once, or (a record
        // never written) not at all, unless the write said it was stored.
        const qsizetype stopped = after.count("s1=stopped");
        if (path == "recovery")
            QVERIFY2(stopped == 0, qPrintable(at + ": a Stop's entry made up"));
        else
            QVERIFY2(stopped == 1 || (stopped == 0 && !acknowledged),
                     qPrintable(at + QStringLiteral(": the Stop's entry %1 times").arg(stopped)));
        for (const QByteArray& line : after)
            QVERIFY2(expected.contains(line) || line == "s1=stopped",
                     qPrintable(at + ": made up: " + line));
        const QStringList left =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        QVERIFY2(left == QStringList{"Projects.log"} ||
                     left == (QStringList{"Projects.log", "replacement"}),
                 qPrintable(at + ": left " + left.join(u',')));
        ++outcomes[run.steps >= 0 ? (acknowledged ? 0 : 1) : 2];
        if (run.steps >= 0 && run.steps < step)
            break; // the run took fewer steps than this: every one has had its turn
    }
    qInfo("%s: %d steps; %d acknowledged, %d failed before, %d killed", qPrintable(path), step - 1,
          outcomes[0], outcomes[1], outcomes[2]);
}

QTEST_GUILESS_MAIN(TstLogFileSweep)
#include "tst_logfile_sweep.moc"
