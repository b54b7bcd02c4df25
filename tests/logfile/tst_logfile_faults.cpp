#include "EIniFileException.h"
#include "FaultPoint.h"
#include "LogFile.h"

#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

// A write is all or nothing: every file-system step of it made to fail in turn leaves the
// old log as it was and nothing beside it; links are followed only where that is safe;
// others' files are never touched.
class TstLogFileFaults : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void failedStepLeavesTheOldLog_data();
    void failedStepLeavesTheOldLog();
    void unsyncedFolderIsReportedAsWritten();
    void plainCopyWhereFilesShareNoBlocks();
    void reencodingIsOneRename();
    void linkOfAnotherUserIsNotFollowed();
    void chainOfLinks_data();
    void chainOfLinks();
    void othersFilesOfLikeNamesStay();
    void folderWithoutReadRightIsWritten();
    void linkOfRootIsFollowedForAUser();

private:
    QString putLog(const QByteArray& contents);
    QByteArray contents(const QString& path) const;
    QStringList folderEntries() const;
    QString run(const QString& command) const;
    bool canWriteAsAnotherUser();
    void addAsAnotherUser(const QString& log, int entries);

    std::unique_ptr<QTemporaryDir> FDir;
    QString FLog;
};

namespace {

QByteArray failedStep;
int failedErrno = 0;
int renames = 0;

int injectFault(const char* step)
{
    if (qstrcmp(step, "rename") == 0)
        ++renames;
    return failedStep == step ? failedErrno : 0;
}

} // namespace

void TstLogFileFaults::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    FLog = FDir->filePath("Projects.log");
    failedStep.clear();
    renames = 0;
    FaultPoint::hook = &injectFault;
}

void TstLogFileFaults::cleanup()
{
    FaultPoint::hook = nullptr;
    FDir.reset();
}

QString TstLogFileFaults::putLog(const QByteArray& bytes)
{
    QFile file(FDir->filePath("real.log"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write the log");
    return file.fileName();
}

QByteArray TstLogFileFaults::contents(const QString& path) const
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TstLogFileFaults::folderEntries() const
{
    return QDir(FDir->path())
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

QString TstLogFileFaults::run(const QString& command) const
{
    QProcess shell;
    shell.start("sh", {"-c", command});
    shell.waitForFinished();
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

void TstLogFileFaults::failedStepLeavesTheOldLog_data()
{
    QTest::addColumn<QByteArray>("step");
    QTest::addColumn<int>("error");
    QTest::addColumn<QByteArray>("log");
    const QByteArray utf8 = "[Alpha]\nk=Müller\n";
    const QByteArray windows = "[Alpha]\r\nk=M\xfcller\r\n"; // takes "Łódź" only as UTF-16
    for (const char* step :
         {"lstat", "readlink", "read", "open", "write", "fstat", "fchown", "fchmod", "flistxattr",
          "fgetxattr", "fsetxattr", "fsync", "linkat", "rename"}) {
        QTest::addRow("%s, EIO", step) << QByteArray(step) << EIO << utf8;
        QTest::addRow("%s, ENOSPC, while re-encoding", step)
            << QByteArray(step) << ENOSPC << windows;
    }
    // The plain copy, where the file systems share no blocks; short ranges are copied
    // out of memory, so the section after the change is a long one.
    QTest::newRow("pread, EIO") << QByteArray("pread") << EIO
                                << utf8 + "[Beta]\n" + QByteArray(100000, 'x') + "=y\n";
    QTest::newRow("fchown refused to root") << QByteArray("fchown") << EPERM << utf8;
    QTest::newRow("fsetxattr refused to root") << QByteArray("fsetxattr") << EPERM << utf8;
    QTest::newRow("fstat, EDQUOT") << QByteArray("fstat") << EDQUOT << utf8;
}

// The log is reached through a link (its steps can fail too) and carries an attribute.
void TstLogFileFaults::failedStepLeavesTheOldLog()
{
    QFETCH(QByteArray, step);
    QFETCH(int, error);
    QFETCH(QByteArray, log);
    if (::geteuid() != 0 && error == EPERM)
        QSKIP("a writer who is not root may be refused that");
    const QString real = putLog(log);
    QVERIFY(QFile::link("real.log", FLog));
    if (::setxattr(QFile::encodeName(real).constData(), "user.origin", "laptop", 6, 0) != 0)
        QSKIP("this file system takes no extended attributes");
    const QStringList before = folderEntries();
    failedStep = step;
    failedErrno = error;
    if (step == "pread") {
        // The plain copy runs only where the file systems share no blocks.
        FaultPoint::hook = [](const char* at) {
            if (qstrcmp(at, "copy_file_range") == 0)
                return EXDEV;
            return qstrcmp(at, "pread") == 0 ? EIO : 0;
        };
    }
    try {
        LogFile(FLog).applyChanges("Alpha", {{{"new", "Łódź"}}, {}});
        QFAIL("the write reported success");
    } catch (const EIniFileException& failure) {
        QVERIFY(!failure.changeWritten());
    }
    QCOMPARE(contents(real), log);
    QVERIFY(QFileInfo(FLog).isSymLink());
    QCOMPARE(folderEntries(), before);
}

// The rename happened; only making it durable failed. Said as an error, and as written.
void TstLogFileFaults::unsyncedFolderIsReportedAsWritten()
{
    putLog("[Alpha]\n");
    QVERIFY(QFile::rename(FDir->filePath("real.log"), FLog));
    failedStep = "syncfolder";
    failedErrno = EIO;
    try {
        LogFile(FLog).applyChanges("Alpha", {{{"new", "entry"}}, {}});
        QFAIL("the write reported success");
    } catch (const EIniFileException& failure) {
        QVERIFY(failure.changeWritten());
    }
    QCOMPARE(contents(FLog), QByteArray("[Alpha]\nnew=entry\n"));
}

void TstLogFileFaults::plainCopyWhereFilesShareNoBlocks()
{
    const QByteArray history = "[Old]\n" + QByteArray("k=v\n").repeated(100000);
    putLog(history);
    QVERIFY(QFile::rename(FDir->filePath("real.log"), FLog));
    failedStep = "copy_file_range";
    failedErrno = EXDEV;
    LogFile(FLog).applyChanges("Alpha", {{{"new", "entry"}}, {}});
    QCOMPARE(contents(FLog), history + "[Alpha]\nnew=entry\n");
}

void TstLogFileFaults::reencodingIsOneRename()
{
    putLog("[Alpha]\r\nk=M\xfcller\r\n");
    QVERIFY(QFile::rename(FDir->filePath("real.log"), FLog));
    LogFile(FLog).applyChanges("Alpha", {{{"new", "Łódź"}}, {}});
    QCOMPARE(renames, 1);
    const QString text = QStringLiteral("[Alpha]\r\nk=Müller\r\nnew=Łódź\r\n");
    QByteArray expected("\xff\xfe", 2);
    for (QChar c : text)
        expected.append(char(c.unicode() & 0xff)).append(char(c.unicode() >> 8));
    QCOMPARE(contents(FLog), expected);
}

// A link another user planted (root's write would go wherever it points) is an error to
// read and to write through; nothing changes.
void TstLogFileFaults::linkOfAnotherUserIsNotFollowed()
{
    if (::geteuid() != 0)
        QSKIP("making a link of another user needs root");
    const QString secret = putLog("root only\n");
    QFile::setPermissions(secret, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(QFile::link("real.log", FLog));
    QCOMPARE(::lchown(QFile::encodeName(FLog).constData(), 65534, 65534), 0);
    QVERIFY_THROWS_EXCEPTION(EIniFileException, LogFile(FLog).listProjects());
    QVERIFY_THROWS_EXCEPTION(EIniFileException,
                             LogFile(FLog).applyChanges("Alpha", {{{"new", "entry"}}, {}}));
    QCOMPARE(contents(secret), QByteArray("root only\n"));
    QVERIFY(QFileInfo(FLog).isSymLink());
    // The same link of root's own is followed.
    QCOMPARE(::lchown(QFile::encodeName(FLog).constData(), 0, 0), 0);
    LogFile(FLog).applyChanges("Alpha", {{{"new", "entry"}}, {}});
    QCOMPARE(contents(secret), QByteArray("root only\n[Alpha]\nnew=entry\n"));
}

void TstLogFileFaults::chainOfLinks_data()
{
    QTest::addColumn<int>("links");
    QTest::addColumn<bool>("followed");
    QTest::newRow("40 links are followed") << 40 << true;
    QTest::newRow("41 links are an error, also to a write") << 41 << false;
}

void TstLogFileFaults::chainOfLinks()
{
    QFETCH(int, links);
    QFETCH(bool, followed);
    const QString real = putLog("[Alpha]\n");
    QString next = "real.log";
    for (int i = links; i > 1; --i) {
        const QString name = QStringLiteral("link%1").arg(i);
        QVERIFY(QFile::link(next, FDir->filePath(name)));
        next = name;
    }
    QVERIFY(QFile::link(next, FLog));
    const QStringList before = folderEntries();
    try {
        LogFile(FLog).applyChanges("Alpha", {{{"new", "entry"}}, {}});
        QVERIFY(followed);
        QCOMPARE(contents(real), QByteArray("[Alpha]\nnew=entry\n"));
    } catch (const EIniFileException&) {
        QVERIFY(!followed);
        QCOMPARE(contents(real), QByteArray("[Alpha]\n"));
        QVERIFY_THROWS_EXCEPTION(EIniFileException, LogFile(FLog).listProjects());
    }
    QCOMPARE(folderEntries(), before);
}

// Names that the program's temporary files once had are no longer its business.
void TstLogFileFaults::othersFilesOfLikeNamesStay()
{
    putLog("[Alpha]\n");
    QVERIFY(QFile::rename(FDir->filePath("real.log"), FLog));
    for (int n = 0; n < 100; ++n)
        QVERIFY(QDir(FDir->path())
                    .mkdir(QStringLiteral("Projects.log.tmp-%1-%2").arg(::getpid()).arg(n)));
    QFile other(FDir->filePath("Projects.log.tmp-1-0"));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    const QStringList before = folderEntries();
    LogFile(FLog).applyChanges("Alpha", {{{"new", "entry"}}, {}});
    QCOMPARE(folderEntries(), before);
    QCOMPARE(contents(FLog), QByteArray("[Alpha]\nnew=entry\n"));
}

// Root passes every permission check: what depends on them runs as another user.
bool TstLogFileFaults::canWriteAsAnotherUser()
{
    return ::geteuid() == 0 && run("command -v setpriv") != QString() &&
           QProcess::execute("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "test",
                                         "-x", LOGWRITER}) == 0;
}

// Adds entries to project Alpha as user 65534.
void TstLogFileFaults::addAsAnotherUser(const QString& log, int entries)
{
    QProcess writer;
    writer.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", LOGWRITER, "add",
                             log, "Alpha", QString::number(entries), "nobody"});
    QVERIFY(writer.waitForFinished(30000));
    QCOMPARE(writer.readAllStandardError(), QByteArray());
    QCOMPARE(writer.exitCode(), 0);
}

// A folder its owner may write and search but not read: the write goes through.
void TstLogFileFaults::folderWithoutReadRightIsWritten()
{
    if (!canWriteAsAnotherUser())
        QSKIP("needs root, setpriv and a build folder open to other users");
    const QString folder = FDir->filePath("closed");
    QVERIFY(QDir(FDir->path()).mkdir("closed"));
    run("chmod 0755 '" + FDir->path() + "' && chown 65534:65534 '" + folder + "' && chmod 0300 '" +
        folder + "'");
    addAsAnotherUser(folder + "/Projects.log", 2);
    QCOMPARE(LogFile(folder + "/Projects.log").readProject("Alpha").size(), 2);
}

// A link of root's (an administrator's setup) is followed for a user too; root passes
// every check, so the user is another.
void TstLogFileFaults::linkOfRootIsFollowedForAUser()
{
    if (!canWriteAsAnotherUser())
        QSKIP("needs root, setpriv and a build folder open to other users");
    const QString folder = FDir->filePath("users");
    QVERIFY(QDir(FDir->path()).mkdir("users"));
    QVERIFY(QDir(folder).mkdir("synced"));
    run("chmod 0755 '" + FDir->path() + "' && chown -R 65534:65534 '" + folder + "'");
    QVERIFY(QFile::link("synced/Projects.log", folder + "/Projects.log")); // root's
    addAsAnotherUser(folder + "/Projects.log", 1);
    QVERIFY(QFileInfo(folder + "/Projects.log").isSymLink());
    QCOMPARE(LogFile(folder + "/synced/Projects.log").readProject("Alpha").size(), 1);
}

QTEST_GUILESS_MAIN(TstLogFileFaults)
#include "tst_logfile_faults.moc"
