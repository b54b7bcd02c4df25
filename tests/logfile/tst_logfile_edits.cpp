#include "EditLedger.h"
#include "LogFile.h"

#include <QtTest>

#include <QRandomGenerator>
#include <sys/stat.h>

// An entry edited on one computer while the other could not hear of it comes back from
// the other's version with its old text: this computer's ledger of its own edits tells
// which text is the newer, and the old one goes.
class TstLogFileEdits : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void textsOfAnEntryEditedHere_data();
    void textsOfAnEntryEditedHere();
    void ledgerForgetsOldEdits();
    void ledgerIsInTheHomeStateFolder();
    void editStoredWithoutALedger();
    void twoComputersAgreeWithTheModel_data();
    void twoComputersAgreeWithTheModel();

private:
    QString put(const QString& name, const QByteArray& bytes) const;
    QByteArray contents(const QString& name) const;

    std::unique_ptr<QTemporaryDir> FDir;
    QString FLog;
};

namespace {

const char* const CopyName = "Projects.sync-conflict-20270104-101010-ABCDEFG.log";

void edit(const QString& log, const QString& project, const QString& key, const QString& from,
          const QString& to)
{
    LogFile(log).applyChanges(project, {{}, {{key, from, to}}});
}

// Puts bytes in place of a file by a rename, as a sync tool does.
void replaceFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path + ".tmp");
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    file.close();
    if (std::rename(QFile::encodeName(file.fileName()).constData(),
                    QFile::encodeName(path).constData()) != 0)
        qFatal("cannot rename over %s", qPrintable(path));
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void TstLogFileEdits::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FLog = FDir->filePath("Projects.log");
    qputenv("XDG_STATE_HOME", QFile::encodeName(FDir->filePath("state")));
}

void TstLogFileEdits::cleanup()
{
    FDir.reset();
}

QString TstLogFileEdits::put(const QString& name, const QByteArray& bytes) const
{
    replaceFile(FDir->filePath(name), bytes);
    return FDir->filePath(name);
}

QByteArray TstLogFileEdits::contents(const QString& name) const
{
    return readFile(FDir->filePath(name));
}

void TstLogFileEdits::textsOfAnEntryEditedHere_data()
{
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QStringList>("edits");   // key, old text, new text
    QTest::addColumn<QByteArray>("arriving"); // renamed over the log by the sync tool
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QStringList>("thenEdit"); // made in place of a plain merge

    QTest::newRow("a copy brings back the text replaced here")
        << QByteArray("[A]\nk=old\n") << QStringList{"k", "old", "new"} << QByteArray()
        << QByteArray("[A]\nk=old\nj=other\n") << QByteArray("[A]\nk=new\nj=other\n")
        << QStringList();
    QTest::newRow("this computer's version comes back as the copy")
        << QByteArray("[A]\nk=old\n") << QStringList{"k", "old", "new"}
        << QByteArray("[A]\nk=old\nj=other\n") << QByteArray("[A]\nk=new\n")
        << QByteArray("[A]\nk=new\nj=other\n") << QStringList();
    QTest::newRow("its place kept, its line end too")
        << QByteArray("[A]\r\nk=old\r\n") << QStringList{"k", "old", "new"}
        << QByteArray("[A]\r\nk=old\r\nj=other\r\n") << QByteArray("[A]\r\nk=new\r\n")
        << QByteArray("[A]\r\nk=new\r\nj=other\r\n") << QStringList();
    QTest::newRow("the first of two edits here comes back")
        << QByteArray("[A]\nk=a\n") << QStringList{"k", "a", "b", "k", "b", "c"} << QByteArray()
        << QByteArray("[A]\nk=a\n") << QByteArray("[A]\nk=c\n") << QStringList();
    QTest::newRow("a text edited back here is the newest")
        << QByteArray("[A]\nk=a\n") << QStringList{"k", "a", "b", "k", "b", "a"} << QByteArray()
        << QByteArray("[A]\nk=b\n") << QByteArray("[A]\nk=a\n") << QStringList();
    QTest::newRow("edited on the other computer too: both stay")
        << QByteArray("[A]\nk=a\n") << QStringList{"k", "a", "b"} << QByteArray()
        << QByteArray("[A]\nk=c\n") << QByteArray("[A]\nk=b\nk=c\n") << QStringList();
    QTest::newRow("an entry not edited here keeps both texts")
        << QByteArray("[A]\nk=a\nm=x\n") << QStringList{"m", "x", "y"} << QByteArray()
        << QByteArray("[A]\nk=c\nm=x\n") << QByteArray("[A]\nk=a\nm=y\nk=c\n") << QStringList();
    QTest::newRow("the same key in another project keeps both texts")
        << QByteArray("[A]\nk=a\n[B]\nk=a\n") << QStringList{"k", "a", "b"} << QByteArray()
        << QByteArray("[A]\nk=a\n[B]\nk=c\n") << QByteArray("[A]\nk=b\n[B]\nk=a\nk=c\n")
        << QStringList();
    QTest::newRow("another computer merged both texts")
        << QByteArray("[A]\nk=a\n") << QStringList{"k", "a", "b"}
        << QByteArray("[A]\nk=a\nk=b\nj=x\n") << QByteArray() << QByteArray("[A]\nk=b\nj=x\n")
        << QStringList();
    QTest::newRow("both texts came, the new one first")
        << QByteArray("[A]\nk=a\n") << QStringList{"k", "a", "b"}
        << QByteArray("[A]\nk=b\nj=x\nk=a\n") << QByteArray() << QByteArray("[A]\nk=b\nj=x\n")
        << QStringList();
    QTest::newRow("texts with tabs and backslashes")
        << QByteArray("[A]\nk=a\\t\tb\n") << QStringList{"k", "a\\t\tb", "c\\n\\"} << QByteArray()
        << QByteArray("[A]\nk=a\\t\tb\n") << QByteArray("[A]\nk=c\\n\\\n") << QStringList();
    // The window showed the log's text before the copy came: the edit made on it lands,
    // and the copy's text stays beside it, for the two were made from one.
    QTest::newRow("an edit of the text a merge would replace")
        << QByteArray("[A]\nk=a\n") << QStringList{"k", "a", "b"} << QByteArray("[A]\nk=a\n")
        << QByteArray("[A]\nk=b\n") << QByteArray("[A]\nk=c\nk=b\n") << QStringList{"k", "a", "c"};
    // An entry of two texts, one from this computer's edit and one from elsewhere: the
    // one from elsewhere, edited, leaves the other be.
    QTest::newRow("the text from elsewhere edited beside the one edited here")
        << QByteArray("[A]\nk=a\n") << QStringList{"k", "a", "b"} << QByteArray("[A]\nk=b\nk=x\n")
        << QByteArray() << QByteArray("[A]\nk=b\nk=y\n") << QStringList{"k", "x", "y"};
}

void TstLogFileEdits::textsOfAnEntryEditedHere()
{
    QFETCH(QByteArray, log);
    QFETCH(QStringList, edits);
    QFETCH(QByteArray, arriving);
    QFETCH(QByteArray, copy);
    QFETCH(QByteArray, expected);
    QFETCH(QStringList, thenEdit);

    put("Projects.log", log);
    for (qsizetype i = 0; i + 2 < edits.size(); i += 3)
        edit(FLog, "A", edits[i], edits[i + 1], edits[i + 2]);
    if (!arriving.isEmpty())
        put("Projects.log", arriving);
    if (!copy.isEmpty())
        put(CopyName, copy);
    if (thenEdit.isEmpty())
        LogFile(FLog).mergeCopies();
    else
        edit(FLog, "A", thenEdit[0], thenEdit[1], thenEdit[2]);
    QCOMPARE(contents("Projects.log"), expected);
    QVERIFY(!QFile::exists(FDir->filePath(CopyName)));
}

// An edit older than the ledger keeps is no longer known: both texts stay, and the ledger
// drops its line.
void TstLogFileEdits::ledgerForgetsOldEdits()
{
    put("Projects.log", "[A]\nk=old\nm=x\n");
    edit(FLog, "A", "k", "old", "new");
    edit(FLog, "A", "m", "x", "y");
    const QString ledger = EditLedger::fileFor(QFileInfo(FLog).canonicalFilePath());
    // In the state folder, not beside the log where the sync tool would take it along.
    QVERIFY(ledger.startsWith(FDir->filePath("state/hourwell/")));
    struct stat info = {};
    QCOMPARE(::stat(QFile::encodeName(ledger).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, 0600u);
    QByteArray lines = readFile(ledger);
    QCOMPARE(lines.count('\n'), 3);
    // The first edit made 61 days ago, the second 59.
    const auto madeDaysAgo = [&](int line, int days) {
        qsizetype at = 0;
        for (int n = 0; n < line; ++n)
            at = lines.indexOf('\n', at) + 1;
        const qint64 made = QDateTime::currentSecsSinceEpoch() - days * 86400LL;
        lines.replace(at, lines.indexOf('\t', at) - at, QByteArray::number(made));
    };
    madeDaysAgo(1, 61);
    madeDaysAgo(2, 59);
    replaceFile(ledger, lines);

    put(CopyName, "[A]\nk=old\nm=x\n");
    LogFile(FLog).mergeCopies();
    QCOMPARE(contents("Projects.log"), QByteArray("[A]\nk=new\nm=y\nk=old\n"));
    QCOMPARE(readFile(ledger).count('\n'), 2);
    QVERIFY(readFile(ledger).contains("\tM\tx\ty\n"));
}

// A state folder that cannot be written keeps nothing of the edit but the edit itself.
// Without XDG_STATE_HOME, the ledger is in ~/.local/state/hourwell.
void TstLogFileEdits::ledgerIsInTheHomeStateFolder()
{
    const QByteArray home = qgetenv("HOME");
    const auto restore = qScopeGuard([&] { qputenv("HOME", home); });
    qunsetenv("XDG_STATE_HOME");
    qputenv("HOME", QFile::encodeName(FDir->filePath("home")));
    put("Projects.log", "[A]\nk=old\n");
    edit(FLog, "A", "k", "old", "new");
    const QString folder = FDir->filePath("home/.local/state/hourwell");
    const QStringList ledgers = QDir(folder).entryList(QDir::Files);
    QCOMPARE(ledgers.size(), 1);
    QVERIFY(readFile(folder + '/' + ledgers[0]).endsWith("\tK\told\tnew\n"));
}

void TstLogFileEdits::editStoredWithoutALedger()
{
    qputenv("XDG_STATE_HOME", "/dev/null/state");
    put("Projects.log", "[A]\nk=old\n");
    edit(FLog, "A", "k", "old", "new");
    QCOMPARE(contents("Projects.log"), QByteArray("[A]\nk=new\n"));
    put(CopyName, "[A]\nk=old\n");
    LogFile(FLog).mergeCopies();
    QCOMPARE(contents("Projects.log"), QByteArray("[A]\nk=new\nk=old\n"));
}

namespace {

// Two computers, each with the log in its synced folder and a state folder of its own, and
// a plain sync tool between them: when both changed the log apart, the one version stays
// as the log and the other goes beside it, on both, as a conflict copy; a copy removed on
// one is removed on the other.
struct Computer
{
    QString folder, state;
    QString log() const { return folder + "/Projects.log"; }
};

class SyncTool
{
public:
    SyncTool(Computer& a, Computer& b, QRandomGenerator& random) : FSides{&a, &b}, FRandom(random)
    {
        FCommon = readFile(a.log());
    }

    bool connected = true;

    void sync()
    {
        if (!connected)
            return;
        const QByteArray a = readFile(FSides[0]->log()), b = readFile(FSides[1]->log());
        const bool aChanged = a != FCommon, bChanged = b != FCommon;
        if (aChanged && bChanged && a != b) {
            const int loser = int(FRandom.bounded(2));
            const QByteArray lost = loser == 0 ? a : b;
            const QString name = QStringLiteral("Projects.sync-conflict-20270104-%1-%2.log")
                                     .arg(100000 + ++FConflicts)
                                     .arg(loser ? "LAPTOPB" : "DESKTOP");
            for (Computer* side : FSides)
                replaceFile(side->folder + '/' + name, lost);
            FCommon = loser == 0 ? b : a;
            FKnown.insert(name);
        } else if (aChanged || bChanged) {
            FCommon = aChanged ? a : b;
        }
        for (Computer* side : FSides) {
            if (readFile(side->log()) != FCommon)
                replaceFile(side->log(), FCommon);
        }
        syncCopies();
    }

    QStringList copies(const Computer& side) const
    {
        return QDir(side.folder)
            .entryList({"Projects.sync-conflict-*"}, QDir::Files | QDir::Hidden);
    }

private:
    // A copy gone on one side goes on the other; one that came on one side goes across.
    void syncCopies()
    {
        for (const QString& name : QSet<QString>(FKnown)) {
            const bool onA = QFile::exists(FSides[0]->folder + '/' + name);
            const bool onB = QFile::exists(FSides[1]->folder + '/' + name);
            if (onA != onB) {
                QFile::remove(FSides[0]->folder + '/' + name);
                QFile::remove(FSides[1]->folder + '/' + name);
                FKnown.remove(name);
            }
        }
        for (int from = 0; from < 2; ++from) {
            for (const QString& name : copies(*FSides[from])) {
                if (FKnown.contains(name))
                    continue;
                replaceFile(FSides[1 - from]->folder + '/' + name,
                            readFile(FSides[from]->folder + '/' + name));
                FKnown.insert(name);
            }
        }
    }

    Computer* FSides[2];
    QRandomGenerator& FRandom;
    QByteArray FCommon;
    QSet<QString> FKnown;
    int FConflicts = 0;
};

// What the users did to one entry: every text it had, and each edit in order.
struct EntryStory
{
    QSet<QString> texts;
    struct Edit
    {
        int computer;
        bool byHand;
        QString text;
    };
    QList<Edit> edits;
};

// The log's entries of a project as key, text pairs, in file order.
QList<std::pair<QString, QString>> entriesOf(const QString& log, const QString& project)
{
    QList<std::pair<QString, QString>> entries;
    const LogEntries read = LogFile(log).readProject(project);
    for (qsizetype i = 0; i < read.size(); ++i)
        entries.append({read.key(i).toString(), read.value(i).toString()});
    return entries;
}

} // namespace

void TstLogFileEdits::twoComputersAgreeWithTheModel_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");
    const int rounds = qEnvironmentVariableIntValue("HOURWELL_LONG") ? 400 : 40;
    for (int i = 1; i <= rounds; ++i)
        QTest::addRow("seed %d", i) << quint32(i) << 30;
}

// Random histories of two computers (Stops, edits in the window, edits by hand, time
// apart), then both together until the sync tool has nothing left to do, against what the
// users did: every entry once or more, no text nobody made, no line twice, the last text
// each entry was given there; and an entry edited in the window on one computer only, by
// nobody's hand, with its newest text only.
void TstLogFileEdits::twoComputersAgreeWithTheModel()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);
    QRandomGenerator random(seed);
    Computer computers[2] = {{FDir->filePath("a"), FDir->filePath("a-state")},
                             {FDir->filePath("b"), FDir->filePath("b-state")}};
    for (const Computer& computer : computers)
        QVERIFY(QDir().mkpath(computer.folder));
    const QByteArray start = "[Alpha]\nk0=t0\n[Beta]\nk1=t1\n";
    replaceFile(computers[0].log(), start);
    replaceFile(computers[1].log(), start);
    SyncTool tool(computers[0], computers[1], random);
    const QStringList projects{"Alpha", "Beta"};
    QHash<QString, EntryStory> stories{{"Alpha/k0", {{"t0"}, {}}}, {"Beta/k1", {{"t1"}, {}}}};
    QStringList trace;
    int made = 1;
    const auto on = [&](int computer) {
        qputenv("XDG_STATE_HOME", QFile::encodeName(computers[computer].state));
        return computers[computer].log();
    };
    for (int step = 0; step < steps; ++step) {
        const int computer = int(random.bounded(2));
        const QString project = projects[int(random.bounded(2))];
        const QString log = on(computer);
        // The window merges a copy as soon as it appears, before anyone edits what it shows.
        LogFile(log).mergeCopies();
        const auto entries = entriesOf(log, project);
        const quint32 what = random.bounded(10);
        ++made;
        if (what < 3 || entries.isEmpty()) {
            const QString key = QStringLiteral("k%1").arg(made),
                          text = QStringLiteral("t%1").arg(made);
            LogFile(log).applyChanges(project, {{{key, text}}, {}});
            stories.insert(project + '/' + key, {{text}, {}});
            trace << QStringLiteral("%1 stops %2 %3").arg(computer).arg(project, key);
        } else if (what < 8) {
            const auto [key, old] = entries[int(random.bounded(int(entries.size())))];
            const bool byHand = what == 7;
            const QString text = QStringLiteral("%1%2").arg(byHand ? "h" : "e").arg(made);
            if (byHand) {
                QByteArray bytes = readFile(log);
                const QByteArray line = (key + '=' + old + '\n').toUtf8();
                bytes.replace(bytes.indexOf(line), line.size(), (key + '=' + text + '\n').toUtf8());
                replaceFile(log, bytes);
            } else {
                edit(log, project, key, old, text);
            }
            EntryStory& story = stories[project + '/' + key];
            story.texts.insert(text);
            story.edits.append({computer, byHand, text});
            trace << QStringLiteral("%1 %2 %3 %4: %5 -> %6")
                         .arg(computer)
                         .arg(byHand ? "hand-edits" : "edits", project, key, old, text);
        } else {
            tool.connected = !tool.connected;
            trace << (tool.connected ? "together" : "apart");
        }
        tool.sync();
    }
    // Together, each computer merging what it finds, until nothing changes.
    tool.connected = true;
    for (int round = 0; round < 8; ++round) {
        for (int computer = 0; computer < 2; ++computer) {
            tool.sync();
            LogFile log(on(computer));
            log.mergeCopies();
            for (const CopyMerge& merge : log.takeMerges()) {
                if (!merge.kept.isEmpty())
                    trace << QStringLiteral("%1 keeps %2: %3")
                                 .arg(computer)
                                 .arg(merge.copy, merge.kept);
            }
            tool.sync();
        }
    }
    const QString history = "\n" + trace.join('\n');
    for (const Computer& computer : computers)
        QVERIFY2(tool.copies(computer).isEmpty(), qPrintable(history));
    QCOMPARE(readFile(computers[0].log()), readFile(computers[1].log()));

    QHash<QString, QStringList> found;
    for (const QString& project : projects) {
        for (const auto& [key, text] : entriesOf(computers[0].log(), project)) {
            QStringList& texts = found[project + '/' + key];
            QVERIFY2(!texts.contains(text), qPrintable(key + " twice" + history));
            texts.append(text);
        }
    }
    for (auto story = stories.cbegin(); story != stories.cend(); ++story) {
        const QStringList texts = found.value(story.key());
        const QString what = story.key() + ": " + texts.join(", ") + history;
        QVERIFY2(!texts.isEmpty(), qPrintable(what));
        for (const QString& text : texts)
            QVERIFY2(story->texts.contains(text), qPrintable(what));
        if (story->edits.isEmpty())
            continue;
        QVERIFY2(texts.contains(story->edits.last().text), qPrintable(what));
        const bool oneComputerInTheWindow =
            std::all_of(story->edits.cbegin(), story->edits.cend(), [&](const EntryStory::Edit& e) {
                return !e.byHand && e.computer == story->edits.front().computer;
            });
        if (oneComputerInTheWindow)
            QVERIFY2(texts == QStringList{story->edits.last().text}, qPrintable(what));
    }
    QCOMPARE(found.size(), stories.size());
}

QTEST_GUILESS_MAIN(TstLogFileEdits)
#include "tst_logfile_edits.moc"
