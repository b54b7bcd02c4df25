#include "AtomicFile.h"
#include "CopyNames.h"
#include "EIniFileException.h"
#include "FaultPoint.h"
#include "IniText.h"
#include "LogFile.h"
#include "ReferenceLog.h"
#include "SyncCopies.h"
#include "TextCodec.h"
#include "call_trace.h"

#include <QtTest>

#include <QRandomGenerator>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

// A log that a sync tool keeps in step between computers: the copies the tool puts beside
// it when both computers changed it apart are merged into it, and a version the tool
// renames over it while a write is made is not thrown away.
class TstLogFileCopies : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void copyNames_data();
    void copyNames();
    void merge_data();
    void merge();
    void everyWriteMergesFirst();
    void copyThatIsNoFileIsLeftAlone();
    void mergeMatchesThePlainReading();
    void replacementDuringAWrite_data();
    void replacementDuringAWrite();
    void replacedAgainAndAgainFails();
    void thirdVersionBetweenTheTradesIsKept();
    void replacementInTwoStepsIsWaitedFor();
    void fileSystemWithoutTradesRenames();
    void readErrorsDuringAMerge_data();
    void readErrorsDuringAMerge();
    void versionTradedOutByAKilledWriteIsMerged();
    void damagedCopyIsNeverMerged_data();
    void damagedCopyIsNeverMerged();
    void logMovedAsideBetweenTheTrades_data();
    void logMovedAsideBetweenTheTrades();
    void copyChangedWhileMerged_data();
    void copyChangedWhileMerged();

private:
    QString put(const QString& name, const QByteArray& bytes) const;
    QByteArray contents(const QString& name) const;
    QStringList files() const;

    std::unique_ptr<QTemporaryDir> FDir;
    QString FLog;
};

void TstLogFileCopies::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FLog = FDir->filePath("Projects.log");
}

QString TstLogFileCopies::put(const QString& name, const QByteArray& bytes) const
{
    QFile file(FDir->filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
    return file.fileName();
}

QByteArray TstLogFileCopies::contents(const QString& name) const
{
    QFile file(FDir->filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TstLogFileCopies::files() const
{
    return QDir(FDir->path())
        .entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot);
}

void TstLogFileCopies::copyNames_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isCopy");
    const auto row = [](const char* title, const char* log, const char* name, bool isCopy) {
        QTest::newRow(title) << QString::fromUtf8(log) << QString::fromUtf8(name) << isCopy;
    };
    row("Syncthing", "Projects.log", "Projects.sync-conflict-20261214-185543-QHGOJSP.log", true);
    // Syncthing's device ids are base 32: letters and the digits 2 to 7.
    row("Syncthing, a device id with digits", "Projects.log",
        "Projects.sync-conflict-20261214-185543-7QH2GO5.log", true);
    row("Syncthing, a device id of digits alone", "Projects.log",
        "Projects.sync-conflict-20261214-185543-2345677.log", true);
    row("Syncthing, a digit outside base 32", "Projects.log",
        "Projects.sync-conflict-20261214-185543-QHGOJS8.log", false);
    row("Nextcloud", "Projects.log", "Projects (conflicted copy 2026-12-14 185543).log", true);
    row("ownCloud, older", "Projects.log", "Projects_conflict-20261214-185543.log", true);
    row("Dropbox", "Projects.log", "Projects (Anna Müller's conflicted copy 2026-12-14).log", true);
    row("Dropbox, numbered", "Projects.log", "Projects (Anna's conflicted copy 2026-12-14 (1)).log",
        true);
    row("a copy of a copy", "Projects.log",
        "Projects.sync-conflict-20261214-185543-QHGOJSP.sync-conflict-20261215-090000-ABCDEFG.log",
        true);
    row("a log without extension", "Projects", "Projects.sync-conflict-20261214-185543-QHGOJSP",
        true);
    row("a log of another name", "Projects.log", "Other.sync-conflict-20261214-185543-QHGOJSP.log",
        false);
    row("the log's name longer", "Projects.log",
        "Projects2.sync-conflict-20261214-185543-QHGOJSP.log", false);
    row("the pattern in the middle", "Projects.log",
        "Projects.sync-conflict-20261214-185543-QHGOJSP.log.bak", false);
    row("another extension", "Projects.log", "Projects.sync-conflict-20261214-185543-QHGOJSP.txt",
        false);
    row("letter case", "Projects.log", "projects.sync-conflict-20261214-185543-QHGOJSP.log", false);
    row("a device id with a 1", "Projects.log",
        "Projects.sync-conflict-20261214-185543-QHGOJS1.log", false);
    row("a date too short", "Projects.log", "Projects.sync-conflict-2026121-185543-QHGOJSP.log",
        false);
    row("the log itself", "Projects.log", "Projects.log", false);
    row("a record", "Projects.log", "Projects.log.open-0000000000000000", false);
    row("a record's copy", "Projects.log",
        "Projects.log.sync-conflict-20261214-185543-QHGOJSP.open-0000000000000000", false);
    row("Nextcloud without a time", "Projects.log", "Projects (conflicted copy 2026-12-14).log",
        false);
    row("Dropbox without a name", "Projects.log", "Projects ('s conflicted copy 2026-12-14).log",
        false);
    row("a conflict mark with text after it", "Projects.log",
        "Projects_conflict-20261214-185543 old.log", false);
}

void TstLogFileCopies::copyNames()
{
    QFETCH(QString, log);
    QFETCH(QString, name);
    QFETCH(bool, isCopy);
    QCOMPARE(isSyncCopyName(log, name), isCopy);
}

namespace {

const QString Copy = QStringLiteral("Projects.sync-conflict-20261214-185543-QHGOJSP.log");
const QString Copy2 = QStringLiteral("Projects (conflicted copy 2026-12-14 185543).log");

QByteArray utf16(const char* text)
{
    return byteOrderMark(TextEncoding::Utf16LE) +
           encodeText(TextEncoding::Utf16LE, QString::fromUtf8(text));
}

} // namespace

// Each row: the log, the copies (name, bytes), the log after the merge, and the copies
// left beside it.
void TstLogFileCopies::merge_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("copyNames");
    QTest::addColumn<QByteArrayList>("copyBytes");
    QTest::addColumn<QByteArray>("merged");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("an entry the log lacks")
        << QByteArray("[A]\n1=one\n\n[B]\n2=two\n") << QStringList{Copy}
        << QByteArrayList{"[A]\n1=one\n3=three\n\n[B]\n2=two\n"}
        << QByteArray("[A]\n1=one\n3=three\n\n[B]\n2=two\n") << QStringList{};
    QTest::newRow("a UTF-8 byte-order mark the log lacks")
        << QByteArray("[A]\n1=one\n") << QStringList{Copy}
        << QByteArrayList{"\xEF\xBB\xBF[A]\n1=one\n2=zwei \xE2\x82\xAC\n"}
        << QByteArray("[A]\n1=one\n2=zwei \xE2\x82\xAC\n") << QStringList{};
    QTest::newRow("a NUL in a copy's text: nothing merged, the copy stays")
        << QByteArray("[A]\n1=one\n") << QStringList{Copy}
        << QByteArrayList{QByteArray("[A]\n1=one\n2=t\0wo\n3=three\n", 25)}
        << QByteArray("[A]\n1=one\n") << QStringList{Copy};
    QTest::newRow("a copy cut off mid-line: its last line is no entry, the copy stays")
        << QByteArray("[A]\n1=one\n") << QStringList{Copy}
        << QByteArrayList{"[A]\n1=one\n2=two\n3=thr"} << QByteArray("[A]\n1=one\n2=two\n")
        << QStringList{Copy};
    QTest::newRow("a copy cut off mid-line, in its own encoding")
        << QByteArray("[A]\r\n1=one\r\n") << QStringList{Copy}
        << QByteArrayList{"[A]\n1=one\n\n[B]\n2=two\n3=thr"}
        << QByteArray("[A]\r\n1=one\r\n[B]\r\n2=two\r\n") << QStringList{Copy};
    QTest::newRow("a copy from a device whose id holds digits")
        << QByteArray("[A]\n1=one\n")
        << QStringList{"Projects.sync-conflict-20261214-185543-A2B3C4D.log"}
        << QByteArrayList{"[A]\n1=one\n2=two\n"} << QByteArray("[A]\n1=one\n2=two\n")
        << QStringList{};
    QTest::newRow("a section the log lacks, named as the copy has it")
        << QByteArray("[A]\n1=one\n") << QStringList{Copy}
        << QByteArrayList{"[A]\n1=one\n[Neu Projekt]\n5=five\n"}
        << QByteArray("[A]\n1=one\n[Neu Projekt]\n5=five\n") << QStringList{};
    QTest::newRow("a section in another letter case")
        << QByteArray("[Alpha]\n1=one\n") << QStringList{Copy}
        << QByteArrayList{"[ALPHA]\n1=one\n2=two\n"} << QByteArray("[Alpha]\n1=one\n2=two\n")
        << QStringList{};
    QTest::newRow("the same key, another text: both kept")
        << QByteArray("[A]\n1=edited here\n") << QStringList{Copy}
        << QByteArrayList{"[A]\n1=edited there\n"}
        << QByteArray("[A]\n1=edited here\n1=edited there\n") << QStringList{};
    QTest::newRow("nothing new: the copy goes, the log is not written")
        << QByteArray("[A]\r\n1=one\r\n2=two\r\n") << QStringList{Copy}
        << QByteArrayList{"[A]\n1=one\n"} << QByteArray("[A]\r\n1=one\r\n2=two\r\n")
        << QStringList{};
    QTest::newRow("the log's line ends and encoding")
        << utf16("[A]\r\n1=one\r\n") << QStringList{Copy} << QByteArrayList{"[A]\n2=zwei €\n"}
        << utf16("[A]\r\n1=one\r\n2=zwei €\r\n") << QStringList{};
    QTest::newRow("a copy in another encoding")
        << QByteArray("[A]\n1=one\n") << QStringList{Copy}
        << QByteArrayList{utf16("[A]\r\n2=два\r\n")} << QByteArray("[A]\n1=one\n2=два\n")
        << QStringList{};
    QTest::newRow("a Windows-1252 log that cannot hold the text turns UTF-16")
        << QByteArray("[A]\n1=caf\xe9\n") << QStringList{Copy} << QByteArrayList{"[A]\n2=日本\n"}
        << utf16("[A]\n1=café\n2=日本\n") << QStringList{};
    QTest::newRow("a comment the log lacks keeps the copy, its entries merged")
        << QByteArray("[A]\n1=one\n") << QStringList{Copy}
        << QByteArrayList{"[A]\n; written there\n1=one\n2=two\n"}
        << QByteArray("[A]\n1=one\n2=two\n") << QStringList{Copy};
    QTest::newRow("a comment the log has")
        << QByteArray("; mine\n[A]\n1=one\n") << QStringList{Copy}
        << QByteArrayList{"; mine\n[A]\n1=one\n2=two\n"}
        << QByteArray("; mine\n[A]\n1=one\n2=two\n") << QStringList{};
    QTest::newRow("lines before the first header are no project's")
        << QByteArray("[A]\n1=one\n") << QStringList{Copy}
        << QByteArrayList{"x=loose\n[A]\n1=one\n"} << QByteArray("[A]\n1=one\n")
        << QStringList{Copy};
    QTest::newRow("a section without a name the log has")
        << QByteArray("[A]\n1=one\n[ ]\n[B]\n") << QStringList{Copy}
        << QByteArrayList{"[A]\n1=one\n2=two\n[ ]\n[B]\n"}
        << QByteArray("[A]\n1=one\n2=two\n[ ]\n[B]\n") << QStringList{};
    QTest::newRow("a section without a name the log lacks")
        << QByteArray("[A]\n1=one\n") << QStringList{Copy} << QByteArrayList{"[A]\n1=one\n[]\n"}
        << QByteArray("[A]\n1=one\n") << QStringList{Copy};
    QTest::newRow("a damaged copy is kept, the others merged")
        << QByteArray("[A]\n1=one\n") << QStringList{Copy, Copy2}
        << QByteArrayList{QByteArray("[A]\n2=t\0w\0o\0\0x\0\0\0y\n", 20), "[A]\n3=three\n"}
        << QByteArray("[A]\n1=one\n3=three\n") << QStringList{Copy};
    QTest::newRow("two copies with one entry: added once")
        << QByteArray("[A]\n1=one\n") << QStringList{Copy, Copy2}
        << QByteArrayList{"[A]\n2=two\n", "[A]\n1=one\n2=two\n"}
        << QByteArray("[A]\n1=one\n2=two\n") << QStringList{};
    QTest::newRow("a copy of a copy")
        << QByteArray("[A]\n1=one\n")
        << QStringList{"Projects.sync-conflict-20261214-185543-QHGOJSP.sync-conflict-20261215-"
                       "090000-ABCDEFG.log"}
        << QByteArrayList{"[A]\n1=one\n[B]\n7=seven\n"} << QByteArray("[A]\n1=one\n[B]\n7=seven\n")
        << QStringList{};
    QTest::newRow("added after the last section's last entry")
        << QByteArray("[A]\n1=one\n\n[B]\n\n[a]\n2=two\n; end of a\n\n") << QStringList{Copy}
        << QByteArrayList{"[A]\n3=three\n"}
        << QByteArray("[A]\n1=one\n\n[B]\n\n[a]\n2=two\n3=three\n; end of a\n\n") << QStringList{};
    QTest::newRow("a header put within a section: the lines after it are another's")
        << QByteArray("[A]\n1=one\n2=two\n3=three\n") << QStringList{Copy}
        << QByteArrayList{"[A]\n1=one\n[B]\n2=two\n3=three\n"}
        << QByteArray("[A]\n1=one\n2=two\n3=three\n[B]\n2=two\n3=three\n") << QStringList{};
    QTest::newRow("a log whose last line has no break")
        << QByteArray("[A]\n1=one") << QStringList{Copy} << QByteArrayList{"[B]\n2=two"}
        << QByteArray("[A]\n1=one\n[B]\n2=two\n") << QStringList{};
    QTest::newRow("no log yet") << QByteArray() << QStringList{Copy}
                                << QByteArrayList{"[A]\n1=one\n"} << QByteArray("[A]\r\n1=one\r\n")
                                << QStringList{};
}

void TstLogFileCopies::merge()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, copyNames);
    QFETCH(QByteArrayList, copyBytes);
    QFETCH(QByteArray, merged);
    QFETCH(QStringList, left);
    if (!log.isEmpty())
        put("Projects.log", log);
    for (qsizetype i = 0; i < copyNames.size(); ++i)
        put(copyNames[i], copyBytes[i]);
    const FileStamp before = LogFile(FLog).stamp();
    LogFile file(FLog);
    traceCount = 0;
    tracing = 1;
    file.mergeCopies();
    tracing = 0;
    // All copies in one write, and none where the log has everything.
    int renames = 0;
    for (int i = 0; i < traceCount; ++i)
        renames += traceEvents[i].kind == 'r' && QByteArray(traceEvents[i].name) == "Projects.log";
    QCOMPARE(renames, merged == log ? 0 : 1);
    QCOMPARE(contents("Projects.log"), merged);
    QStringList expected = left;
    expected << "Projects.log";
    expected.sort();
    QCOMPARE(files(), expected);
    if (merged == log)
        QCOMPARE(LogFile(FLog).stamp(), before);
    const QList<CopyMerge> merges = file.takeMerges();
    QCOMPARE(merges.size(), copyNames.size());
    for (const CopyMerge& merge : merges)
        QCOMPARE(merge.kept.isEmpty(), !left.contains(QFileInfo(merge.copy).fileName()));
    QVERIFY(file.takeMerges().isEmpty());
}

// The copy is merged under the lock of the change, before it.
void TstLogFileCopies::everyWriteMergesFirst()
{
    put("Projects.log", "[A]\n1=one\n");
    put(Copy, "[A]\n1=one\n2=two\n");
    LogFile file(FLog);
    file.applyChanges("A", {{{"3", "three"}}, {}});
    QCOMPARE(contents("Projects.log"), QByteArray("[A]\n1=one\n2=two\n3=three\n"));
    QCOMPARE(files(), QStringList{"Projects.log"});
    const QList<CopyMerge> merges = file.takeMerges();
    QCOMPARE(merges.size(), 1);
    QCOMPARE(merges[0].added, 1);
}

// A folder or a link named like a copy, and a copy of another user's, are never read
// nor removed.
void TstLogFileCopies::copyThatIsNoFileIsLeftAlone()
{
    put("Projects.log", "[A]\n1=one\n");
    put("elsewhere.log", "[A]\n9=planted\n");
    QVERIFY(QDir(FDir->path()).mkdir(Copy2));
    QVERIFY(QFile::link(FDir->filePath("elsewhere.log"), FDir->filePath(Copy)));
    LogFile file(FLog);
    file.mergeCopies();
    QCOMPARE(contents("Projects.log"), QByteArray("[A]\n1=one\n"));
    QVERIFY(QFileInfo(FDir->filePath(Copy)).isSymLink());
    QVERIFY(QFileInfo(FDir->filePath(Copy2)).isDir());
}

namespace {

struct Model
{
    // Sections by name as written, entries in order.
    QList<std::pair<QString, QList<LogEntry>>> sections;

    QByteArray bytes(TextEncoding encoding, const QString& lineBreak) const
    {
        QString text;
        for (const auto& [name, entries] : sections) {
            text += headerLine(name) + lineBreak;
            for (const LogEntry& entry : entries)
                text += entryLine(entry.key, entry.value) + lineBreak;
            text += lineBreak;
        }
        return byteOrderMark(encoding) + encodeText(encoding, text);
    }
};

// Windows' reading of a log, section by section, entries only.
QList<std::pair<QString, QList<LogEntry>>> readBack(const QByteArray& bytes)
{
    QList<std::pair<QString, QList<LogEntry>>> read;
    for (const WindowsSection& section : readAsWindows(bytes, referenceEncoding(bytes))) {
        QList<LogEntry> entries;
        for (const WindowsSection::Key& key : section.keys)
            entries.append({key.key, key.value.value_or(QString())});
        read.append({section.name.value_or(QString()), entries});
    }
    return read;
}

} // namespace

// Random logs and copies made from them as another computer would (entries added, texts
// edited, entries deleted, sections added), in random encodings, against a plain reading:
// after the merge Windows reads every section of the log as before, then the copies'
// entries it lacked, in the last section of their name, and new sections at the end.
void TstLogFileCopies::mergeMatchesThePlainReading()
{
    QRandomGenerator random(qEnvironmentVariableIntValue("HOURWELL_SEED") + 25);
    const QStringList names{"Alpha", "ALPHA", "Beta", "Straße", "日本", "Ωmega", "gamma"};
    const TextEncoding encodings[] = {TextEncoding::Utf8, TextEncoding::Utf16LE,
                                      TextEncoding::Utf16BE};
    const int rounds = qMax(1, qEnvironmentVariableIntValue("HOURWELL_ROUNDS") / 10);
    for (int round = 0; round < (rounds > 1 ? rounds : 30); ++round) {
        init();
        Model log;
        for (int s = int(random.bounded(4)); s > 0; --s) {
            QList<LogEntry> entries;
            // Around the read buffer now and then.
            const int count = random.bounded(5) == 0 ? 3000 : int(random.bounded(6));
            for (int e = 0; e < count; ++e)
                entries.append(
                    {QString::number(e), QStringLiteral("text %1 ü").arg(random.bounded(5))});
            log.sections.append({names[random.bounded(names.size())], entries});
        }
        const TextEncoding encoding = encodings[random.bounded(3)];
        const QString lineBreak = random.bounded(2) ? "\n" : "\r\n";
        const QByteArray before = log.bytes(encoding, lineBreak);
        if (!before.isEmpty() || random.bounded(2))
            put("Projects.log", before);
        auto expected = readBack(before);
        QList<std::pair<QString, QList<LogEntry>>> added; // new sections, in order

        const int copies = 1 + int(random.bounded(3));
        for (int c = 0; c < copies; ++c) {
            Model copy = log;
            for (auto& [name, entries] : copy.sections) {
                if (!entries.isEmpty() && random.bounded(3) == 0)
                    entries.removeAt(random.bounded(entries.size()));
                if (!entries.isEmpty() && random.bounded(3) == 0)
                    entries[random.bounded(entries.size())].value =
                        QStringLiteral("edited %1").arg(c);
                for (int n = int(random.bounded(3)); n > 0; --n)
                    entries.append(
                        {QStringLiteral("c%1-%2").arg(c).arg(n), QStringLiteral("there")});
            }
            // A section added anywhere, one of the log's removed: the lines after it are
            // the log's, in another section.
            if (random.bounded(2))
                copy.sections.insert(random.bounded(copy.sections.size() + 1),
                                     {names[random.bounded(names.size())],
                                      {{QStringLiteral("new%1").arg(c), QStringLiteral("x")}}});
            if (copy.sections.size() > 1 && random.bounded(4) == 0)
                copy.sections.removeAt(random.bounded(copy.sections.size()));
            // A header put within a section: what follows it is another section's now.
            if (!copy.sections.isEmpty() && random.bounded(2) == 0) {
                const int at = int(random.bounded(copy.sections.size()));
                auto& entries = copy.sections[at].second;
                const int cut = int(random.bounded(entries.size() + 1));
                const QList<LogEntry> rest = entries.mid(cut);
                entries.resize(cut);
                copy.sections.insert(at + 1, {names[random.bounded(names.size())], rest});
            }
            const QString copyName =
                QStringLiteral("Projects.sync-conflict-20261214-18554%1-QHGOJSP.log").arg(c);
            // Mostly as the log is written, as a sync tool's copy is.
            const bool alike = random.bounded(3) != 0;
            put(copyName, copy.bytes(alike ? encoding : encodings[random.bounded(3)],
                                     alike               ? lineBreak
                                     : random.bounded(2) ? "\n"
                                                         : "\r\n"));

            // The plain merge: what Windows reads of the copy, added where missing.
            for (const auto& [name, entries] : readBack(copy.bytes(TextEncoding::Utf8, "\n"))) {
                const auto sameKey = [&](const auto& section) {
                    return projectKey(section.first) == projectKey(name);
                };
                QList<std::pair<QString, QList<LogEntry>>*> all;
                for (auto& section : expected)
                    if (sameKey(section))
                        all.append(&section);
                for (auto& section : added)
                    if (sameKey(section))
                        all.append(&section);
                if (all.isEmpty()) {
                    added.append({name, {}});
                    all.append(&added.back());
                }
                for (const LogEntry& entry : entries) {
                    bool present = false;
                    for (const auto* section : all)
                        present |= section->second.contains(entry);
                    if (!present)
                        all.back()->second.append(entry);
                }
            }
        }
        LogFile(FLog).mergeCopies();
        expected += added;
        const QByteArray after = contents("Projects.log");
        QVERIFY2(readBack(after) == expected, qPrintable(QStringLiteral("round %1").arg(round)));
        QCOMPARE(files(), QStringList{"Projects.log"});
    }
}

namespace {

// What a sync tool does: its version renamed over the log, at the moment of the test's
// choosing.
QString GReplacement;
QString GLog;
int GReplacements = 0;

void replaceLog()
{
    if (GReplacements == 0)
        return;
    --GReplacements;
    if (GReplacement.isEmpty()) {
        QFile::remove(GLog);
        return;
    }
    const QString staged = GReplacement + ".staged";
    QFile::copy(GReplacement, staged);
    std::rename(QFile::encodeName(staged).constData(), QFile::encodeName(GLog).constData());
}

QString GThird, GAside;

// The sync tool's replacement lands before the write's rename, and a third version in the
// instant before the trade back; with aside, the log is first moved there as a conflict
// copy, as a sync tool that keeps the other version does. Undone when the guard goes.
auto thirdVersionAtTheTradeBack(const QString& third, const QString& aside = QString())
{
    GThird = third;
    GAside = aside;
    GReplacements = 1;
    AtomicFile::beforeRename = &replaceLog;
    FaultPoint::hook = [](const char* step) {
        if (std::strcmp(step, "tradeback") == 0 && !GThird.isEmpty()) {
            if (!GAside.isEmpty())
                std::rename(QFile::encodeName(GLog).constData(),
                            QFile::encodeName(GAside).constData());
            std::rename(QFile::encodeName(GThird).constData(), QFile::encodeName(GLog).constData());
            GThird.clear();
        }
        return 0;
    };
    return qScopeGuard([] {
        AtomicFile::beforeRename = nullptr;
        FaultPoint::hook = nullptr;
    });
}

} // namespace

void TstLogFileCopies::replacementDuringAWrite_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("replacement");
    QTest::addColumn<int>("times");
    QTest::addColumn<QByteArray>("written");
    QTest::newRow("once") << QByteArray("[A]\n1=one\n") << QByteArray("[A]\n1=one\n2=there\n") << 1
                          << QByteArray("[A]\n1=one\n2=there\n3=here\n");
    QTest::newRow("three times") << QByteArray("[A]\n1=one\n") << QByteArray("[B]\n2=there\n") << 3
                                 << QByteArray("[B]\n2=there\n[A]\n3=here\n");
    QTest::newRow("removed meanwhile")
        << QByteArray("[A]\n1=one\n") << QByteArray() << 1 << QByteArray("[A]\n1=one\n3=here\n");
    QTest::newRow("made meanwhile") << QByteArray() << QByteArray("[A]\n2=there\n") << 1
                                    << QByteArray("[A]\n2=there\n3=here\n");
}

// Between the read and the rename a sync tool renames another computer's version over
// the log: that version is kept, and the change made on it.
void TstLogFileCopies::replacementDuringAWrite()
{
    QFETCH(QByteArray, log);
    QFETCH(QByteArray, replacement);
    QFETCH(int, times);
    QFETCH(QByteArray, written);
    if (!log.isEmpty())
        put("Projects.log", log);
    GLog = FLog;
    GReplacement = replacement.isEmpty() ? QString() : put("replacement", replacement);
    GReplacements = times;
    AtomicFile::beforeRename = &replaceLog;
    const auto reset = qScopeGuard([] { AtomicFile::beforeRename = nullptr; });
    LogFile(FLog).applyChanges("A", {{{"3", "here"}}, {}});
    QCOMPARE(contents("Projects.log"), written);
    QCOMPARE(GReplacements, 0);
    QStringList expected{"Projects.log"};
    if (!replacement.isEmpty())
        expected << "replacement";
    QCOMPARE(files(), expected);
}

// A file replaced at every attempt fails the write, and nothing is lost.
void TstLogFileCopies::replacedAgainAndAgainFails()
{
    put("Projects.log", "[A]\n1=one\n");
    GLog = FLog;
    GReplacement = put("replacement", "[A]\n2=there\n");
    GReplacements = 1000;
    AtomicFile::beforeRename = &replaceLog;
    const auto reset = qScopeGuard([] { AtomicFile::beforeRename = nullptr; });
    QVERIFY_THROWS_EXCEPTION(EIniFileException,
                             LogFile(FLog).applyChanges("A", {{{"3", "here"}}, {}}));
    QCOMPARE(contents("Projects.log"), QByteArray("[A]\n2=there\n"));
}

// A version that comes in the instant between the trade and the trade back is put
// beside the log as a copy, and merged by the change made again.
void TstLogFileCopies::thirdVersionBetweenTheTradesIsKept()
{
    put("Projects.log", "[A]\n1=one\n");
    GLog = FLog;
    GReplacement = put("replacement", "[A]\n1=one\n2=there\n");
    const auto reset = thirdVersionAtTheTradeBack(put("third", "[A]\n1=one\n4=third\n"));
    LogFile log(FLog);
    log.applyChanges("A", {{{"3", "here"}}, {}});
    // The merge of the change made again is told too.
    const QList<CopyMerge> merges = log.takeMerges();
    QCOMPARE(merges.size(), 1);
    QCOMPARE(merges[0].added, 1);
    const QByteArray written = contents("Projects.log");
    for (const char* line : {"1=one\n", "2=there\n", "3=here\n", "4=third\n"})
        QVERIFY2(written.count(line) == 1, written.constData());
    QCOMPARE(files(), (QStringList{"Projects.log", "replacement"}));
}

// A sync tool that loses a conflict moves the log aside as a copy, then renames its
// version in: a write that finds no log in between waits for it, and makes the change on
// it, the copy merged.
void TstLogFileCopies::replacementInTwoStepsIsWaitedFor()
{
    put("Projects.log", "[A]\n1=one\n");
    static QString replacement, copy;
    replacement = put("replacement", "[A]\n1=one\n2=there\n");
    copy = FDir->filePath(Copy);
    GLog = FLog;
    static std::thread late;
    AtomicFile::beforeRename = [] {
        AtomicFile::beforeRename = nullptr;
        std::rename(QFile::encodeName(GLog).constData(), QFile::encodeName(copy).constData());
        late = std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            std::rename(QFile::encodeName(replacement).constData(),
                        QFile::encodeName(GLog).constData());
        });
    };
    const auto reset = qScopeGuard([] {
        AtomicFile::beforeRename = nullptr;
        if (late.joinable())
            late.join();
    });
    LogFile(FLog).applyChanges("A", {{{"3", "here"}}, {}});
    QCOMPARE(contents("Projects.log"), QByteArray("[A]\n1=one\n2=there\n3=here\n"));
    QCOMPARE(files(), QStringList{"Projects.log"});
}

// Where the file system cannot trade places, the plain rename.
void TstLogFileCopies::fileSystemWithoutTradesRenames()
{
    put("Projects.log", "[A]\n1=one\n");
    FaultPoint::hook = [](const char* step) {
        return std::strcmp(step, "renameat2") == 0 ? EINVAL : 0;
    };
    const auto reset = qScopeGuard([] { FaultPoint::hook = nullptr; });
    LogFile(FLog).applyChanges("A", {{{"3", "here"}}, {}});
    LogFile(FLog).applyChanges("B", {{{"4", "new"}}, {}});
    QCOMPARE(contents("Projects.log"), QByteArray("[A]\n1=one\n3=here\n[B]\n4=new\n"));
    QCOMPARE(files(), QStringList{"Projects.log"});
}

namespace {

std::atomic<int> readsUntilFault{0};
int readFault = 0;

int failNthRead(const char* step)
{
    return std::strcmp(step, "read") == 0 && readsUntilFault.fetch_sub(1) == 1 ? readFault : 0;
}

} // namespace

void TstLogFileCopies::readErrorsDuringAMerge_data()
{
    QTest::addColumn<int>("error");
    QTest::newRow("EIO") << EIO;
    QTest::newRow("ENOSPC") << ENOSPC;
}

// Every read of a merge of two copies fails in turn: no crash; the merge ends as the
// store's error, or merges what it could read and keeps the rest; the log holds what it
// held and whole lines of the copies only; no copy goes whose entries are not in the log.
void TstLogFileCopies::readErrorsDuringAMerge()
{
    QFETCH(int, error);
    const QByteArray log = "[A]\n1=one\n2=two\n\n[B]\n3=three\n";
    const QStringList copyNames{"Projects.sync-conflict-20261214-185543-QHGOJSP.log",
                                "Projects.sync-conflict-20261214-185544-ABCDEFG.log"};
    const QByteArrayList copies{"[A]\n1=one\n2=two\n4=four\n\n[B]\n3=three\n",
                                "[A]\n1=one\n2=two\n\n[B]\n3=three\n5=five\n[C]\n6=six\n"};
    const QStringList lines{"4=four", "5=five", "6=six"};
    readFault = error;
    const auto reset = qScopeGuard([] { FaultPoint::hook = nullptr; });
    for (int nth = 1;; ++nth) {
        init();
        put("Projects.log", log);
        for (qsizetype i = 0; i < copies.size(); ++i)
            put(copyNames[i], copies[i]);
        readsUntilFault = nth;
        FaultPoint::hook = &failNthRead;
        bool failed = false;
        try {
            LogFile(FLog).mergeCopies();
        } catch (const EIniFileException&) {
            failed = true;
        }
        FaultPoint::hook = nullptr;
        const QString at = QStringLiteral("read %1 failed").arg(nth);
        const QByteArray after = contents("Projects.log");
        // The merge is a write of its own before the change: a read that fails after it
        // leaves it in. Either way the log holds what it held, and only whole lines of
        // the copies besides.
        QVERIFY2(!failed || after == log || after.size() > log.size(), qPrintable(at));
        QVERIFY2(after.startsWith(log.first(log.indexOf("\n\n"))), qPrintable(at));
        for (const QByteArray& line : after.split('\n')) {
            QVERIFY2(log.contains(line) || copies[0].contains(line) || copies[1].contains(line),
                     qPrintable(at + ": " + QString::fromUtf8(line)));
        }
        for (qsizetype i = 0; i < copies.size(); ++i) {
            if (QFile::exists(FDir->filePath(copyNames[i])))
                continue;
            for (const QString& line : lines) {
                if (copies[i].contains(line.toUtf8()))
                    QVERIFY2(after.contains(line.toUtf8()), qPrintable(at + ": " + line));
            }
        }
        if (readsUntilFault > 0)
            break; // every read of a merge has failed once
    }
}

// A write killed between trading places with the log and trading back leaves the version
// it took out, another program's, under its hidden name: the next write merges it.
void TstLogFileCopies::versionTradedOutByAKilledWriteIsMerged()
{
    put("Projects.log", "[A]\n1=one\n2=ours\n");
    const QString left = AtomicFile::versionPrefix(FLog) + "0badc0de";
    put(left, "[A]\n1=one\n3=the sync tool's\n");
    LogFile(FLog).applyChanges("A", {{{"4", "next"}}, {}});
    QCOMPARE(contents("Projects.log"),
             QByteArray("[A]\n1=one\n2=ours\n3=the sync tool's\n4=next\n"));
    QCOMPARE(files(), QStringList{"Projects.log"});
}

namespace {

QString changingCopy;
QByteArray changeHow;

// The sync tool changes the copy while the merge writes: after the copies were read.
int changeCopyOnRename(const char* step)
{
    if (std::strcmp(step, "rename") != 0 || changeHow.isEmpty())
        return 0;
    if (changeHow == "replaced") {
        QFile next(changingCopy + ".tmp");
        if (next.open(QIODevice::WriteOnly))
            next.write("[A]\n1=one\n2=two\n3=second conflict\n");
        next.close();
        ::rename(QFile::encodeName(next.fileName()).constData(),
                 QFile::encodeName(changingCopy).constData());
    } else {
        QFile copy(changingCopy);
        if (copy.open(QIODevice::Append))
            copy.write("3=second conflict\n");
    }
    changeHow.clear();
    return 0;
}

} // namespace

void TstLogFileCopies::copyChangedWhileMerged_data()
{
    QTest::addColumn<QByteArray>("how");
    // Syncthing's second conflict within one second takes the first one's name.
    QTest::newRow("replaced under the same name") << QByteArray("replaced");
    QTest::newRow("grown in place") << QByteArray("grown");
}

// Only the very file that was merged goes: what the copy's new version alone holds is
// merged by the next write.
void TstLogFileCopies::copyChangedWhileMerged()
{
    QFETCH(QByteArray, how);
    put("Projects.log", "[A]\n1=one\n");
    changingCopy = put("Projects.sync-conflict-20261214-185543-QHGOJSP.log", "[A]\n1=one\n2=two\n");
    changeHow = how;
    FaultPoint::hook = &changeCopyOnRename;
    const auto reset = qScopeGuard([] { FaultPoint::hook = nullptr; });
    LogFile(FLog).mergeCopies();
    FaultPoint::hook = nullptr;
    QVERIFY(changeHow.isEmpty());
    QCOMPARE(contents("Projects.log"), QByteArray("[A]\n1=one\n2=two\n"));
    QCOMPARE(files().size(), 2); // the changed copy stays
    LogFile(FLog).mergeCopies();
    QCOMPARE(contents("Projects.log"), QByteArray("[A]\n1=one\n2=two\n3=second conflict\n"));
    QCOMPARE(files(), QStringList{"Projects.log"});
}

void TstLogFileCopies::damagedCopyIsNeverMerged_data()
{
    QTest::addColumn<QByteArray>("copy");
    for (quint32 seed = 1; seed <= 6; ++seed) {
        QRandomGenerator random(seed);
        QByteArray bytes(4000, Qt::Uninitialized);
        for (char& byte : bytes)
            byte = char(random.bounded(seed % 2 ? 1 : 0, 256)); // odd seeds: no NUL at all
        // Lines and sections enough to be taken for entries.
        for (qsizetype at = 0; at + 3 < bytes.size(); at += 1 + qsizetype(random.bounded(40)))
            bytes[at] = "\n=[]"[random.bounded(4)];
        QTest::newRow(qPrintable(QStringLiteral("random bytes, seed %1").arg(seed))) << bytes;
    }
    QTest::newRow("UTF-16 with a lone surrogate")
        << utf16("[A]\r\n1=one\r\n2=") + QByteArray("\x00\xD8", 2) + utf16("x\r\n").sliced(2);
    QTest::newRow("control characters in a text") << QByteArray("[A]\n1=one\n2=t\x02wo\n");
    QTest::newRow("a byte Windows-1252 leaves undefined")
        << QByteArray("[A]\r\n1=one\r\n2=M\xFCller \x81\r\n");
}

// A file named like a conflict copy that is no log (damaged, or something else) adds no
// made-up entries: it stays beside the log, untouched, and the merge says why.
void TstLogFileCopies::damagedCopyIsNeverMerged()
{
    QFETCH(QByteArray, copy);
    const QByteArray log = "[A]\r\n1=one\r\n";
    put("Projects.log", log);
    put(Copy, copy);
    LogFile file(FLog);
    try {
        file.mergeCopies();
    } catch (const EIniFileException&) {
        // a file that is no text at all is refused as the log would be
    }
    QCOMPARE(contents("Projects.log"), log);
    QCOMPARE(contents(Copy), copy);
    const QList<CopyMerge> merges = file.takeMerges();
    QCOMPARE(merges.size(), 1);
    QVERIFY(!merges[0].kept.isEmpty());
}

void TstLogFileCopies::logMovedAsideBetweenTheTrades_data()
{
    QTest::addColumn<QString>("added");
    QTest::addColumn<QString>("editedTo");
    QTest::newRow("an entry added") << "3=here" << QString();
    QTest::newRow("a text edited") << QString() << "1=edited";
}

// A sync tool moves the log aside as a conflict copy right after the write traded its
// version in, and renames a third version in: the change is made again on that one, and
// the copy, which holds the change already, is merged. Each line once.
void TstLogFileCopies::logMovedAsideBetweenTheTrades()
{
    QFETCH(QString, added);
    QFETCH(QString, editedTo);
    put("Projects.log", "[A]\n1=one\n");
    GLog = FLog;
    GReplacement = put("replacement", "[A]\n1=one\n2=there\n");
    const auto reset = thirdVersionAtTheTradeBack(
        put("third", "[A]\n1=one\n4=third\n"),
        FDir->filePath("Projects.sync-conflict-20261214-185543-QHGOJSP.log"));
    SectionChanges changes;
    if (!added.isEmpty())
        changes.added = {{added.section(u'=', 0, 0), added.section(u'=', 1)}};
    else
        changes.edited = {{"1", "one", editedTo.section(u'=', 1)}};
    LogFile(FLog).applyChanges("A", changes);
    const QByteArray written = contents("Projects.log");
    QStringList expected{"2=there", "4=third"};
    expected << (added.isEmpty() ? editedTo : "1=one");
    if (!added.isEmpty())
        expected << added;
    for (const QString& line : expected)
        QVERIFY2(written.count((line + "\n").toUtf8()) == 1, written.constData());
    if (!editedTo.isEmpty())
        QVERIFY2(!written.contains("1=one\n"), written.constData());
    QCOMPARE(files(), (QStringList{"Projects.log", "replacement"}));
}

QTEST_GUILESS_MAIN(TstLogFileCopies)
#include "tst_logfile_copies.moc"
