/*
 * Checks what a LogFile write does to the file around its contents, using stat(), shell tools and
 * plain reads. Each test and each data row gets its own temporary folder from init(), so the fixed
 * name Projects.log carries nothing over. A test lays down a starting state, changes or reads the
 * log in this process or in a LOGWRITER process run as another user, and compares what it finds
 * with the state before or with fixed values. Where root or a tool is needed and absent, the test
 * is skipped.
 */
#include "AtomicFile.h"
#include "EIniFileException.h"
#include "LogFile.h"

#include <QtTest>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// What the file system attaches to a log survives a write: links, owner, group, mode,
// ACLs and extended attributes; and a log that is no regular file is refused at once.
class TstLogFileFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void symbolicLinkIsWrittenThrough_data();
    void symbolicLinkIsWrittenThrough();
    void ownerModeAclAndAttributesKept();
    void writerWhoIsNotTheOwnerKeepsWhatHeMay();
    void notARegularFileIsTheReadError_data();
    void notARegularFileIsTheReadError();
    void hardLinkKeepsTheOldContent();
    void newLogFollowsTheUmask_data();
    void newLogFollowsTheUmask();
    void versionLeftByAKilledWriterGoesAtTheNextWrite();

private:
    QString run(const QString& command);
    QString putLog(const QByteArray& contents);
    QByteArray contents(const QString& path);

    std::unique_ptr<QTemporaryDir> FDir;
};

void TstLogFileFiles::init()
{
    // The assignment destroys the folder of the test before, and QTemporaryDir removes it with its
    // contents, so no cleanup() is needed.
    FDir = std::make_unique<QTemporaryDir>();
}

// Gives standard output only, trimmed; the exit code is dropped. A command whose errors matter
// must redirect them with 2>&1, or its failure looks like an empty answer.
QString TstLogFileFiles::run(const QString& command)
{
    QProcess shell;
    shell.start("sh", {"-c", command});
    shell.waitForFinished();
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

// Projects.log in the test's folder, with these contents; gives its path.
QString TstLogFileFiles::putLog(const QByteArray& contents)
{
    const QString path = FDir->filePath("Projects.log");
    QFile file(path);
    // QVERIFY returns without a value, which a function giving a QString cannot do, so a failure
    // here ends the whole run. The bytes reach the file when it closes at the return.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray TstLogFileFiles::contents(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, so comparing with non-empty bytes also proves
    // that it exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TstLogFileFiles::symbolicLinkIsWrittenThrough_data()
{
    QTest::addColumn<bool>("dangling");
    QTest::newRow("link to a log in another folder") << false;
    QTest::newRow("dangling link") << true;
}

void TstLogFileFiles::symbolicLinkIsWrittenThrough()
{
    QFETCH(bool, dangling);
    QVERIFY(QDir(FDir->path()).mkdir("synced"));
    const QString target = FDir->filePath("synced/Projects.log");
    const QString link = FDir->filePath("Projects.log");
    if (!dangling) {
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Alpha]\nk=v\n");
    }
    // The link's text is relative: it is resolved from the folder the link stands in, not from the
    // test's working folder.
    QVERIFY(QFile::link("synced/Projects.log", link));

    LogFile log(link);
    log.applyChanges("Alpha", {{{"new", "entry"}}, {}});
    QVERIFY(QFileInfo(link).isSymLink());
    // A log made anew gets CR LF, while one that exists keeps its own line break, here LF.
    QCOMPARE(contents(target), dangling ? QByteArray("[Alpha]\r\nnew=entry\r\n")
                                        : QByteArray("[Alpha]\nk=v\nnew=entry\n"));
    QCOMPARE(QDir(FDir->filePath("synced")).entryList(QDir::Files), QStringList{"Projects.log"});
}

void TstLogFileFiles::ownerModeAclAndAttributesKept()
{
    if (::geteuid() != 0)
        QSKIP("changing the owner needs root");
    const QString path = putLog("[Alpha]\nk=v\n");
    const QString quoted = "'" + path + "'";
    run("chown 65534:65534 " + quoted + " && chmod 0640 " + quoted);
    // Both tools are silent when they succeed, so any output at all, errors included, means the
    // test cannot run here.
    if (run("setfacl -m u:daemon:rw " + quoted + " 2>&1; setfattr -n user.origin -v laptop " +
            quoted + " 2>&1") != QString())
        QSKIP("this file system takes no ACLs or extended attributes");
    const QString aclBefore = run("getfacl -c " + quoted);
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);

    LogFile(path).applyChanges("Alpha", {{{"new", "entry"}}, {}});
    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QVERIFY(after.st_ino != before.st_ino); // a new file, renamed over the old one
    QCOMPARE(after.st_uid, uid_t(65534));
    QCOMPARE(after.st_gid, gid_t(65534));
    // The ACL entry for daemon widened the mask to rw-, which stat() shows as the group bits: 0640
    // became 0660. So the mode is held against the one read before the write, not against the
    // chmod above.
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    QCOMPARE(run("getfacl -c " + quoted), aclBefore);
    // Without this, two failed getfacl calls would compare equal as empty strings.
    QVERIFY(aclBefore.contains("user:daemon:rw-"));
    QCOMPARE(run("getfattr --only-values -n user.origin " + quoted), QStringLiteral("laptop"));
}

void TstLogFileFiles::writerWhoIsNotTheOwnerKeepsWhatHeMay()
{
    if (::geteuid() != 0 || run("command -v setpriv") == QString())
        QSKIP("needs root and setpriv to write as another user");
    if (QProcess::execute("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "test",
                                      "-x", LOGWRITER}) != 0)
        QSKIP("the build folder is closed to other users");
    const QString path = putLog("[Alpha]\nk=v\n");
    // The log is root's, shared through group 100, which the writer (nobody) is in.
    const QString quoted = "'" + path + "'";
    // Replacing a file by rename needs write permission on the folder, not on the file, and
    // QTemporaryDir makes its folder for the owner alone.
    run("chmod 0777 '" + FDir->path() + "' && chown 0:100 " + quoted + " && chmod 0664 " + quoted +
        " && setfattr -n user.origin -v laptop " + quoted);
    QProcess writer;
    writer.start("setpriv", {"--reuid=65534", "--regid=65534", "--groups=100", LOGWRITER, "add",
                             path, "Alpha", "1", "nobody"});
    QVERIFY(writer.waitForFinished(30000));
    QCOMPARE(writer.exitCode(), 0);

    struct stat after = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    QCOMPARE(after.st_uid, uid_t(65534)); // his own: he may not give it to root
    QCOMPARE(after.st_gid, gid_t(100));   // the group he is a member of stays
    QCOMPARE(after.st_mode & 07777, mode_t(0664));
    QCOMPARE(run("getfattr --only-values -n user.origin " + quoted), QStringLiteral("laptop"));
    // The entry from putLog() and the one the writer added.
    QCOMPARE(LogFile(path).readProject("Alpha").size(), 2);
}

void TstLogFileFiles::notARegularFileIsTheReadError_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("device") << "device";
}

void TstLogFileFiles::notARegularFileIsTheReadError()
{
    QFETCH(QString, kind);
    QString path = FDir->filePath("Projects.log");
    if (kind == "fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
    else if (kind == "folder")
        QVERIFY(QDir(FDir->path()).mkdir("Projects.log"));
    else
        path = "/dev/null";
    // Made outside the try block: the error has to come from the use of the log, not from the
    // constructor.
    LogFile log(path);
    // Each would hang on a FIFO; none may take the folder's lock and keep it.
    for (const auto& use : std::initializer_list<std::function<void()>>{
             [&] { log.listProjects(); }, [&] { log.readProject("A"); },
             [&] {
                 log.applyChanges("A", {{{"k", "v"}}, {}});
             }}) {
        try {
            use();
            QFAIL("no error");
        } catch (const EIniFileException& error) {
            // The change must fail with this read error too, not with the write error. Only the
            // start is compared, as more text may follow.
            QVERIFY2(error.message().startsWith(path + " kann nicht gelesen werden"),
                     qPrintable(error.message()));
        }
    }
}

void TstLogFileFiles::hardLinkKeepsTheOldContent()
{
    const QString path = putLog("[Alpha]\nk=v\n");
    const QString other = FDir->filePath("Backup.log");
    // Both names now lead to one file. The write puts a new file under the first name, so the
    // second keeps the old one and its contents.
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    LogFile(path).applyChanges("Alpha", {{{"new", "entry"}}, {}});
    QCOMPARE(contents(path), QByteArray("[Alpha]\nk=v\nnew=entry\n"));
    QCOMPARE(contents(other), QByteArray("[Alpha]\nk=v\n"));
}

void TstLogFileFiles::newLogFollowsTheUmask_data()
{
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("mode");
    // The expected mode is 0666 without the bits of the mask: 0666 less 022 is 0644.
    QTest::newRow("022") << 022 << 0644;
    QTest::newRow("002, a group's folder") << 002 << 0664;
    QTest::newRow("077") << 077 << 0600;
}

void TstLogFileFiles::newLogFollowsTheUmask()
{
    QFETCH(int, mask);
    QFETCH(int, mode);
    const mode_t before = ::umask(mode_t(mask));
    // The umask belongs to the whole process, and a failed QCOMPARE returns early; the guard puts
    // it back on each way out.
    const auto restore = qScopeGuard([&] { ::umask(before); });
    const QString path = FDir->filePath("Projects.log");
    LogFile(path).applyChanges("Alpha", {{{"k", "v"}}, {}});
    struct stat made = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &made), 0);
    QCOMPARE(int(made.st_mode & 07777), mode);
}

// A writer killed after it named its new version and before the rename leaves a hidden
// full copy; the next write, under the lock, merges it like a sync tool's copy (here it
// adds nothing, and goes), and touches nothing of another user's or another computer's
// (one synced here may be in the middle of its rename).
void TstLogFileFiles::versionLeftByAKilledWriterGoesAtTheNextWrite()
{
    const QString path = putLog("[Alpha]\nk=v\n");
    const QString prefix = AtomicFile::versionPrefix(path);
    const QString left = FDir->filePath(prefix + "89abcdef");
    const QString others = FDir->filePath(prefix + "76543210");
    const QString unlike = FDir->filePath(prefix + "x");
    QString otherTag = prefix;
    // Changing the last character, to 1 if it is 0 and else to 0, gives a prefix sure to differ
    // and of the same length.
    otherTag.back() = otherTag.back() == u'0' ? u'1' : u'0';
    const QString otherComputers = FDir->filePath(otherTag + "89abcdef");
    // The four files hold exactly what the log holds, so a merge that took an entry twice would
    // show in the last comparison.
    for (const QString& name : {left, others, unlike, otherComputers}) {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Alpha]\nk=v\n");
    }
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(QFile::encodeName(others).constData(), 65534, 65534), 0);
    LogFile(path).applyChanges("Alpha", {{{"k2", "v2"}}, {}});
    QVERIFY(!QFile::exists(left));
    // Only root can give a file away. Without root this one still belongs to the writer and must
    // go like the first.
    QCOMPARE(QFile::exists(others), root);
    QVERIFY(QFile::exists(unlike));
    QVERIFY(QFile::exists(otherComputers));
    QCOMPARE(contents(path), QByteArray("[Alpha]\nk=v\nk2=v2\n"));
}

QTEST_GUILESS_MAIN(TstLogFileFiles)
#include "tst_logfile_files.moc"
