/*
 * Checks a store of named projects kept in an INI-like log file by driving LogFile against a real
 * file in a temporary folder. A test usually writes raw bytes, calls the store, then compares what
 * it reads back and the file's exact bytes, so encoding, line ends and untouched lines are checked
 * together. Slots ending in _data fill a table, and QtTest runs the slot of the same name once for
 * each row, between init() and cleanup(). The later tests change the file behind the store's back,
 * compare it with plain reference code on random input, and make writes fail.
 */
#include "EIniFileException.h"
#include "FaultPoint.h"
#include "LogFile.h"
#include "NameList.h"
#include "ProfileText.h"

#include "TextCodec.h"

#include <QStringDecoder>
#include <QtTest>

#include <random>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Entries = QList<LogEntry>;

namespace {

// Keys as the program's logs hold them: blanks, colons and dots are part of the key, and only the
// first = of a line ends it.
const QString K1 = QStringLiteral("03.03.2012 09:15:02 - 03.03.2012 11:40:57");
const QString K2 = QStringLiteral("03.03.2012 13:05:00 - 03.03.2012 13:20:41");

// What a window does at a stop: adds entries to the project as the file has it.
void add(LogFile& log, const QString& project, const Entries& entries)
{
    // A change set is a pair of lists, added entries first and edits second. The edits are empty
    // here, so existing entries keep their texts.
    log.applyChanges(project, {entries, {}});
}

// Returns a value, so QVERIFY, which leaves with a plain return, cannot be used here; a missing
// file ends the whole run through qFatal instead.
QByteArray golden(const QString& name)
{
    QFile file(QStringLiteral(GOLDEN_DIR "/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", qPrintable(name));
    return file.readAll();
}

} // namespace

// QtTest finds the private slots through the meta-object and runs them in the order declared. FDir
// and FPath are the only state the slots share as members, and init() sets both anew for each row,
// so no row sees the file of another.
class TstLogFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void missingFileIsEmptyAndFirstWriteCreatesIt();
    void listProjects_data();
    void listProjects();
    void listingLeavesOutKnownNames_data();
    void listingLeavesOutKnownNames();
    void readProject_data();
    void readProject();
    void typedTextsRoundTrip_data();
    void typedTextsRoundTrip();
    void addKeepsEveryOtherLine_data();
    void addKeepsEveryOtherLine();
    void editsApplyToTheFileAsItIs_data();
    void editsApplyToTheFileAsItIs();
    void windows1252ReadsAsWindowsShowsIt();
    void projectsAreIndependent();
    void eraseAndWriteEntry_data();
    void eraseAndWriteEntry();
    void encodingsFromWindows_data();
    void encodingsFromWindows();
    void handEditedFileSurvivesRewrite_data();
    void handEditedFileSurvivesRewrite();
    void damagedUtf16IsNeverWritten_data();
    void damagedUtf16IsNeverWritten();
    void windowsLogsStayByteFaithful_data();
    void windowsLogsStayByteFaithful();
    void mixedLogReadsEachLineWhole_data();
    void mixedLogReadsEachLineWhole();
    void linesThatWouldNotReadBackAreRefused_data();
    void linesThatWouldNotReadBackAreRefused();
    void textWithoutPatternOfZerosIsTheReadError();
    void utf8CheckAgreesWithQt();
    void nameListAgreesWithAPlainList();
    void changedFileIsCheckedAnew_data();
    void changedFileIsCheckedAnew();
    void sameSizeChangeInPlaceIsSeen_data();
    void sameSizeChangeInPlaceIsSeen();
    void changeRightAfterTheRenameIsSeen();
    void ownWritesDecideAsAFreshRead_data();
    void ownWritesDecideAsAFreshRead();
    void addToRandomLogsChangesNothingElse();
    void largeFile();
    void unreadableFileIsAnError();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();

private:
    void put(const QByteArray& bytes);
    // Reads past the store, straight from the disk, so that a comparison does not depend on the
    // store's own decoding.
    QByteArray contents() const;
    QStringList temporaries() const;

    // Owns the folder and everything in it. It is a pointer so that init() can make a new folder
    // for each row and cleanup() can delete it at a set moment.
    std::unique_ptr<QTemporaryDir> FDir;
    QString FPath;
};

void TstLogFile::init()
{
    // HOURWELL_COARSE_DIR: a folder on a file system whose times are whole seconds.
    const QString coarse = qEnvironmentVariable("HOURWELL_COARSE_DIR");
    // QTemporaryDir replaces the XXXXXX with characters that make the name unique. If the folder
    // cannot be made the object still exists, which is why isValid() is asked next.
    FDir = coarse.isEmpty() ? std::make_unique<QTemporaryDir>()
                            : std::make_unique<QTemporaryDir>(coarse + "/log-XXXXXX");
    QVERIFY(FDir->isValid());
    // Only the path is set; no file exists yet. missingFileIsEmptyAndFirstWriteCreatesIt() depends
    // on that, and unreadableFileIsAnError() puts a folder at this path.
    FPath = FDir->filePath(QStringLiteral("Projects.log"));
}

void TstLogFile::cleanup()
{
    // Deletes the folder with its contents, including copies that replaceByCopy() set aside. A
    // folder made immutable by a test must have lost that flag by now, or its files could not be
    // removed.
    FDir.reset();
}

namespace {

// Takes the file out of its place, keeping it alive so that the copy put in its place
// cannot get its inode: a file never seen before.
void replaceByCopy(const QString& path, const QString& keepAs)
{
    // The bytes are read before the rename, while the file still has its old name. The old file
    // then lives on under keepAs, which must be a new name, as QFile::rename does not overwrite.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    QVERIFY(QFile::rename(path, keepAs));
    QFile copy(path);
    QVERIFY(copy.open(QIODevice::WriteOnly));
    // The copy's destructor closes and flushes it on return, so the store's next call finds the
    // complete file.
    QCOMPARE(copy.write(bytes), bytes.size());
}

} // namespace

void TstLogFile::put(const QByteArray& bytes)
{
    // An existing file is truncated and refilled, not replaced, so it keeps its inode. The bytes
    // reach the disk at the latest when the QFile is destroyed at the end of this function.
    QFile file(FPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QByteArray TstLogFile::contents() const
{
    QFile file(FPath);
    // A file that cannot be opened gives the same empty array as an empty file; tests that must
    // tell them apart check in another way, as unreadableFileIsAnError() does with isDir().
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList TstLogFile::temporaries() const
{
    // Hidden is asked for as well because entryList() otherwise passes over names that start with
    // a dot, and a leftover of that kind would go unnoticed.
    return QDir(FDir->path()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden);
}

void TstLogFile::missingFileIsEmptyAndFirstWriteCreatesIt()
{
    LogFile log(FPath);
    // Reading a log that does not exist is no error: both reads give empty lists, unlike a log
    // that exists but cannot be read.
    QCOMPARE(log.listProjects(), QStringList());
    QCOMPARE(log.readProject("Alpha").toList(), Entries());
    add(log, "Alpha", {{K1, "Review of chapter 2"}});
    // With no existing lines to copy the style from, the new file gets CR LF line ends.
    QCOMPARE(contents(), QByteArray("[Alpha]\r\n" + K1.toUtf8() + "=Review of chapter 2\r\n"));
}

void TstLogFile::listProjects_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("projects");

    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("three sections in file order")
        << QByteArray("[Gamma]\nk=v\n[Alpha]\n[Beta]\nk=v\n")
        << QStringList{"Gamma", "Alpha", "Beta"};
    // A header may have blanks around it and may end the file without a line break, while one
    // behind a semicolon is a comment. The line before the first header belongs to no project.
    QTest::newRow("comments, blanks and lines before the first section")
        << QByteArray("stray line\n; [NotThis]\n\n  [Alpha]  \nk=v\n; c\n[Beta]")
        << QStringList{"Alpha", "Beta"};
    // Letter case is ignored beyond ASCII too: [ÜBER] is the same project as [über], and the list
    // shows the spelling that came first.
    QTest::newRow("duplicate sections named once, first spelling first")
        << QByteArray("[Alpha]\n[Beta]\n[ALPHA]\n[über]\n[ÜBER]\n")
        << QStringList{"Alpha", "Beta", "über"};
    QByteArray many;
    QStringList named;
    for (int i = 0; i < 100; ++i) {
        many += "[Name " + QByteArray::number(i) + " Zed]\n";
        named.append(QStringLiteral("Name %1 Zed").arg(i));
    }
    // 300 headers give 100 names: the upper-case and lower-case blocks repeat the first 100 and
    // must be recognised in a table that by then holds them all.
    QTest::newRow("names in two letter cases after the name table has grown")
        << many + many.toUpper() + many.toLower() << named;
    QTest::newRow("blanks around names trimmed, empty names left out")
        << QByteArray("[  Alpha ]\n[]\n[   ]\n") << QStringList{"Alpha"};
    // A name runs from the first [ to the last ] of the header, so "[[a]b]]" loses one bracket at
    // each end and gives "[a]b]".
    QTest::newRow("brackets inside names")
        << QByteArray("[[a]b]]\n[x=y;z]\n") << QStringList{"[a]b]", "x=y;z"};
    QTest::newRow("CRLF line ends")
        << QByteArray("[Alpha]\r\nk=v\r\n[Beta]\r\n") << QStringList{"Alpha", "Beta"};

    // The list is read in pieces of 128 KiB; names may stand anywhere.
    // 131070 bytes: the next header starts two bytes before the first piece ends.
    const QByteArray filler = "[Start]\n" + QByteArray("k=v\n").repeated(32765) + "k\n";
    // 8 bytes of header, 4 × 32765 of entries and 2 more make 131070, and a piece holds 131072. So
    // "[A" ends the first piece and "lpha]" begins the second, and the name must be joined across
    // the cut.
    QTest::newRow("header across the end of the first piece")
        << filler + "[Alpha]\nk=v\n[Beta]" << QStringList{"Start", "Alpha", "Beta"};
    // Two fillers are 262140 bytes of pure ASCII, so the \xFC at offset 262142, almost at the end
    // of the second piece, is the first byte that tells the encoding. [Start] occurs twice and is
    // listed once.
    QTest::newRow("non-ASCII name far into a Windows-1252 file")
        << filler + filler + "[M\xFCller]\n[Beta]\n"
        << QStringList{"Start", "Müller", "Beta"};
    QTest::newRow("non-ASCII name far into a UTF-8 file") << filler + filler + "[M\xC3\xBCller]\n"
                                                          << QStringList{"Start", "Müller"};
    // Byte-order mark first, then the low byte of each unit before the high one. 2 + 2 × 131070
    // bytes come before the header, so its [ is the last unit of the second piece and "Über"
    // starts the third.
    QByteArray utf16 = "\xFF\xFE";
    for (QChar c : QString::fromUtf8(filler + "[Über]\n"))
        utf16 += char(c.unicode() & 0xFF), utf16 += char(c.unicode() >> 8);
    QTest::newRow("UTF-16LE file larger than a piece") << utf16 << QStringList{"Start", "Über"};
}

void TstLogFile::listProjects()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, projects);
    put(file);
    QCOMPARE(LogFile(FPath).listProjects(), projects);
}

// Listed again, the names the caller has are left out, letter case aside, whatever the
// file's encoding, and decided only once the encoding is.
void TstLogFile::listingLeavesOutKnownNames_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("ASCII, known in another letter case")
        << QByteArray("[Gamma]\nk=v\n[Alpha]\n[Beta]\n[gamma]\n") << QStringList{"ALPHA", "gamma"}
        << QStringList{"Beta"};
    // The literal is split because a hex escape takes in as many hex digits as follow: "\x9Cber"
    // would swallow the b and e. Other literals in these tests are split for the same reason.
    QTest::newRow("UTF-8") << QByteArray("[M\xC3\xBCller]\n[\xC3\x9C"
                                         "ber]\n")
                           << QStringList{"MÜLLER"} << QStringList{"Über"};
    QTest::newRow("Windows-1252, the encoding decided at the end")
        << QByteArray("[M\xFCller]\r\n[\xDC"
                      "ber]\r\n[Beta]\r\n")
        << QStringList{"müller", "Beta"} << QStringList{"Über"};
    // "c" is known but not in the file. Such a name has no effect: the result holds names from the
    // file, not a difference in both directions.
    QTest::newRow("none new") << QByteArray("[A]\n[B]\n") << QStringList{"b", "a", "c"}
                              << QStringList();
}

void TstLogFile::listingLeavesOutKnownNames()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, known);
    QFETCH(QStringList, listed);
    put(file);
    // Names go in as a NameList and come out as one; toList() gives them in file order, which the
    // expected lists follow.
    QCOMPARE(LogFile(FPath).listNames(NameList::fromList(known)).toList(), listed);
}

void TstLogFile::readProject_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("project");
    QTest::addColumn<Entries>("entries");

    const QByteArray k1 = K1.toUtf8();
    // Only the first = separates key and text, so "x=y=z" stays whole.
    QTest::newRow("text holding = is read whole")
        << QByteArray("[A]\n" + k1 + "=x=y=z\n") << "A" << Entries{{K1, "x=y=z"}};
    QTest::newRow("empty text") << QByteArray("[A]\n" + k1 + "=\n") << "A" << Entries{{K1, ""}};
    QTest::newRow("blanks around key and text trimmed")
        << QByteArray("[A]\n  " + k1 + "  =  text \t\n") << "A" << Entries{{K1, "text"}};
    // Quotes come off once, not repeatedly: the text has two at each end and keeps one of them.
    QTest::newRow("one pair of double quotes removed")
        << QByteArray("[A]\n" + k1 + "=\"\"in quotes\"\"\n") << "A"
        << Entries{{K1, "\"in quotes\""}};
    // Blanks are trimmed outside the quotes and kept inside, which is what lets a text with blanks
    // at its ends be stored at all.
    QTest::newRow("single quotes removed")
        << QByteArray("[A]\n" + k1 + "=' x '\n") << "A" << Entries{{K1, " x "}};
    QTest::newRow("unmatched quotes kept")
        << QByteArray("[A]\n" + k1 + "=\"x'\n") << "A" << Entries{{K1, "\"x'"}};
    QTest::newRow("section matched regardless of case")
        << QByteArray("[ÜBER]\n" + k1 + "=v\n") << "über" << Entries{{K1, "v"}};
    QTest::newRow("name typed with blanks")
        << QByteArray("[Alpha]\n" + k1 + "=v\n") << "  Alpha " << Entries{{K1, "v"}};
    // A repeated header continues the project: a=1 and c=3 come back as one list, although [B]
    // stands between them and the second header is written in lower case.
    QTest::newRow("duplicate sections gathered in file order")
        << QByteArray("[A]\na=1\n[B]\nb=2\n[a]\nc=3\n") << "A" << Entries{{"a", "1"}, {"c", "3"}};
    QTest::newRow("equal keys all kept") << QByteArray("[A]\n" + k1 + "=first\n" + k1 + "=second\n")
                                         << "A" << Entries{{K1, "first"}, {K1, "second"}};
    QTest::newRow("comments and lines without = are no entries")
        << QByteArray("[A]\n; note=1\nplain line\n\n" + k1 + "=v\n") << "A" << Entries{{K1, "v"}};
    QTest::newRow("3000-character text read whole")
        << QByteArray("[A]\nk=" + QByteArray(3000, 'x') + "\n") << "A"
        << Entries{{"k", QString(3000, 'x')}};
    QTest::newRow("missing section") << QByteArray("[A]\nk=v\n") << "B" << Entries();

    // The file streams in pieces of 128 KiB.
    const QByteArray filler = "[Filler]\n" + QByteArray("k=v\n").repeated(80000);
    // 4 + 400000 bytes run past three pieces of 131072 into a fourth, so the entries must be
    // gathered across several cuts, without losing or doubling one at a cut.
    QTest::newRow("section running through several pieces")
        << "[A]\n" + QByteArray("k=v\n").repeated(100000) + "[B]\nb=1\n"
        << "A" << Entries(100000, LogEntry{"k", "v"});
    // The lone \xE9 is not valid UTF-8 and comes some 320000 bytes after the first entry. It must
    // not turn that entry into "CafÃ©": a line that is valid UTF-8 is still read as UTF-8.
    QTest::newRow("a UTF-8 line with a Windows-1252 one far behind it")
        << "[A]\nk=Caf\xC3\xA9\n" + filler + "[B]\nk=\xE9\n"
        << "A" << Entries{{"k", "Café"}};
    // The same name is stored here in two encodings, as \xC3\xBC in the first header and \xFC in
    // the second. Both must decode to Müller before they are compared, and both then match MÜLLER.
    QTest::newRow("both sections of a name a Windows program added in its code page")
        << QByteArray("[Müller]\nk=Größe\n[M\xFCller]\r\nw=s\xFC\xDF\r\n") << "MÜLLER"
        << Entries{{"k", "Größe"}, {"w", "süß"}};
    QTest::newRow("UTF-8 text when the whole file is UTF-8")
        << "[A]\nk=Caf\xC3\xA9\n" + filler << "A" << Entries{{"k", "Café"}};
    QTest::newRow("non-ASCII section name far into the file") << filler + "[\xC3\x9C"
                                                                          "ber]\nk=v\n[Z]\n"
                                                              << "über" << Entries{{"k", "v"}};
    // The requested name is trimmed to nothing, and a header without a name is no project, so the
    // two do not meet.
    QTest::newRow("empty name matches nothing") << QByteArray("[]\nk=v\n") << "  " << Entries();
}

void TstLogFile::readProject()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, project);
    QFETCH(Entries, entries);
    put(file);
    QCOMPARE(LogFile(FPath).readProject(project).toList(), entries);
}

// Each row is something a user may type that the file syntax also uses. Reading trims blanks and
// takes off a pair of quotes, so writing has to protect such texts for them to come back
// unchanged.
void TstLogFile::typedTextsRoundTrip_data()
{
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("text");

    QTest::newRow("plain") << "Alpha"
                           << "Review of chapter 2";
    QTest::newRow("empty text") << "Alpha"
                                << "";
    QTest::newRow("equals, semicolon and brackets") << "a=b;[c]"
                                                    << "x=1; [y] =z";
    QTest::newRow("name starting with a semicolon") << ";note"
                                                    << ";text";
    QTest::newRow("name and text in brackets") << "[Alpha]"
                                               << "[text]";
    QTest::newRow("blanks at both ends of the text") << "Alpha"
                                                     << "  two blanks  ";
    // Written bare, this text would lose its own quotes on reading, as one matching pair is taken
    // off.
    QTest::newRow("text in double quotes") << "Alpha"
                                           << "\"quoted\"";
    QTest::newRow("text in single quotes") << "Alpha"
                                           << "'quoted'";
    QTest::newRow("a lone quote") << "Alpha"
                                  << "\"";
    QTest::newRow("quotes inside") << "Alpha"
                                   << "say \"hi\" and 'bye'";
    QTest::newRow("non-ASCII") << "Überstunden – Café"
                               << "日本語 ✓ Ωmega €";
    QTest::newRow("5000 characters") << "Alpha" << QString(5000, QChar(0x00E9));
}

void TstLogFile::typedTextsRoundTrip()
{
    QFETCH(QString, project);
    QFETCH(QString, text);
    // An ASCII log with LF line ends takes new text as UTF-8, so the Japanese row needs no change
    // of encoding here. [Other] is there to show that a neighbouring project is left alone.
    put("[Other]\nk=v\n");
    LogFile log(FPath);
    add(log, project, {{K1, text}, {K2, "second"}});
    QCOMPARE(log.listProjects(), (QStringList{"Other", project}));
    QCOMPARE(log.readProject(project).toList(), (Entries{{K1, text}, {K2, "second"}}));
    QCOMPARE(log.readProject("Other").toList(), (Entries{{"k", "v"}}));
}

// New entries go after the section's last entry or, if it has none, after its last line that is
// not blank. The header takes the spelling of the name that was asked for, and other lines keep
// their bytes.
void TstLogFile::addKeepsEveryOtherLine_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("after the last entry, comments and separator kept, name as typed")
        << QByteArray("; my projects\n\n[Alpha]\n; chapter work\na=1\nb=2\n\n[Beta]\nc=3\n")
        << "alpha"
        << QByteArray("; my projects\n\n[alpha]\n; chapter work\na=1\nb=2\nk1=one\nk2=two\n\n"
                      "[Beta]\nc=3\n");
    QTest::newRow("a header's comment stays when the name takes the case typed")
        << QByteArray("[Alpha] ; Kunde X\na=1\n") << "ALPHA"
        << QByteArray("[ALPHA] ; Kunde X\na=1\nk1=one\nk2=two\n");
    QTest::newRow("blanks around a header stay when it is renamed")
        << QByteArray("\t[Alpha]  \r\na=1\r\n") << "alpha"
        << QByteArray("\t[alpha]  \r\na=1\r\nk1=one\r\nk2=two\r\n");
    QTest::newRow("name typed with blanks is written without them")
        << QByteArray("[Alpha]\na=1\n[Beta]\n") << "  Alpha "
        << QByteArray("[Alpha]\na=1\nk1=one\nk2=two\n[Beta]\n");
    // "c=3" ends the file without a line break, so one has to be added first; otherwise the new
    // header would become part of that entry's text.
    QTest::newRow("new section at the end of a file without final line break")
        << QByteArray("[Beta]\nc=3") << "Alpha"
        << QByteArray("[Beta]\nc=3\n[Alpha]\nk1=one\nk2=two\n");
    QTest::newRow("section without entries gets them before its blank lines")
        << QByteArray("[Alpha]\n; none yet\n\n[Beta]\n") << "Alpha"
        << QByteArray("[Alpha]\n; none yet\nk1=one\nk2=two\n\n[Beta]\n");
    // Compare the row before: there the comment is the last line before the blanks and the entries
    // follow it, while here an entry exists and the new ones go right behind it, ahead of the
    // comment.
    QTest::newRow("comment after the entries stays after them")
        << QByteArray("[Alpha]\na=1\n; note\n") << "Alpha"
        << QByteArray("[Alpha]\na=1\nk1=one\nk2=two\n; note\n");
    // Reading joins the sections of one name in file order, so adding to the last one keeps new
    // entries at the end of the project's list.
    QTest::newRow("duplicate sections: the last one takes the new entries")
        << QByteArray("[Alpha]\na=1\n[Beta]\nc=3\n[ALPHA]\n; kept\nb=2\n[Gamma]\n") << "Alpha"
        << QByteArray("[Alpha]\na=1\n[Beta]\nc=3\n[ALPHA]\n; kept\nb=2\nk1=one\nk2=two\n[Gamma]\n");
    QTest::newRow("a header typed in another case that ends the file without line break")
        << QByteArray("[Beta]\nc=3\n[ALPHA]") << "Alpha"
        << QByteArray("[Beta]\nc=3\n[Alpha]\nk1=one\nk2=two\n");
    QTest::newRow("last line of the file in the section")
        << QByteArray("[Beta]\nc=3\n[Alpha]\na=1") << "Alpha"
        << QByteArray("[Beta]\nc=3\n[Alpha]\na=1\nk1=one\nk2=two\n");
    QTest::newRow("CRLF file keeps CRLF")
        << QByteArray("[Alpha]\r\na=1\r\n[Beta]\r\nc=3\r\n") << "Alpha"
        << QByteArray("[Alpha]\r\na=1\r\nk1=one\r\nk2=two\r\n[Beta]\r\nc=3\r\n");
    QTest::newRow("hand-formatted lines keep their bytes")
        << QByteArray("[Alpha]\n  a  =  \"1\"  \n") << "Alpha"
        << QByteArray("[Alpha]\n  a  =  \"1\"  \nk1=one\nk2=two\n");
}

void TstLogFile::addKeepsEveryOtherLine()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, project);
    QFETCH(QByteArray, after);
    put(before);
    LogFile log(FPath);
    add(log, project, {{"k1", "one"}, {"k2", "two"}});
    QCOMPARE(contents(), after);
    // A successful write must leave no temporary file beside the log.
    QCOMPARE(temporaries(), QStringList());
}

// An edit names its entry by key and old text and is applied only if the file still holds such an
// entry. Otherwise it is dropped without an error, so what was changed by hand in the meantime
// wins.
void TstLogFile::editsApplyToTheFileAsItIs_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("oldText");
    QTest::addColumn<QByteArray>("after");

    // The key alone would fit two lines; the old text "two" picks the second. Its key is written
    // as the edit spells it, so K becomes k, and the equal entry in [B] is not touched.
    QTest::newRow("the entry with that key and text, case of the key aside")
        << QByteArray("[A]\nk=one\nK=two\n[B]\nk=two\n") << "k"
        << "two" << QByteArray("[A]\nk=one\nk=new\n[B]\nk=two\n");
    // The edited line ends in a plain LF inside a CR LF file and keeps it; an edit does not bring
    // line ends into agreement.
    QTest::newRow("its own line end kept") << QByteArray("[A]\r\nk=one\nz=1\r\n") << "k"
                                           << "one" << QByteArray("[A]\r\nk=new\nz=1\r\n");
    // The old text is compared after trimming and removal of quotes, as the caller got it from a
    // read, not with the raw bytes of the line.
    QTest::newRow("a quoted text matched as read") << QByteArray("[A]\nk=\" one \"\n") << "k"
                                                   << " one " << QByteArray("[A]\nk=new\n");
    QTest::newRow("an entry deleted by hand stays deleted") << QByteArray("[A]\nz=1\n") << "k"
                                                            << "one" << QByteArray("[A]\nz=1\n");
    QTest::newRow("an entry whose text was fixed by hand keeps the fix")
        << QByteArray("[A]\nk=fixed\n") << "k"
        << "one" << QByteArray("[A]\nk=fixed\n");
    QTest::newRow("of two equal lines only the first")
        << QByteArray("[A]\nk=one\nk=one\n") << "k"
        << "one" << QByteArray("[A]\nk=new\nk=one\n");
    QTest::newRow("a section deleted meanwhile is not written back")
        << QByteArray("[B]\nk=one\n") << "k"
        << "one" << QByteArray("[B]\nk=one\n");
}

void TstLogFile::editsApplyToTheFileAsItIs()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, key);
    QFETCH(QString, oldText);
    QFETCH(QByteArray, after);
    put(before);
    LogFile(FPath).applyChanges("A", {{}, {{key, oldText, "new"}}});
    QCOMPARE(contents(), after);
}

// The bytes Windows-1252 gives other characters than Latin-1, and those past them.
void TstLogFile::windows1252ReadsAsWindowsShowsIt()
{
    // Decoded as Latin-1, \x80 and \x91 to \x96 would turn into control characters instead of the
    // euro sign, curly quotes and dash. The literal is split so that the b after \xA0 is not read
    // as part of the escape.
    const QByteArray before = "[A]\r\nk=\x80 \x91one\x92 \x93two\x94 \x96 a\xA0"
                              "b \xE9\xFF\r\n";
    put(before);
    LogFile log(FPath);
    QCOMPARE(log.readProject("A").toList(),
             (Entries{{"k", QStringLiteral("€ ‘one’ “two” – a\u00A0b éÿ")}}));
    log.applyChanges("A", {{{"n", "x"}}, {}});
    // The old line must come back byte for byte, so the write may not pass it through a decoding
    // that loses any of these characters.
    QCOMPARE(contents(), before + "n=x\r\n");
}

void TstLogFile::projectsAreIndependent()
{
    LogFile log(FPath);
    add(log, "Alpha", {{K1, "a1"}});
    add(log, "Beta", {{K1, "b1"}, {K1, "b1 again"}});
    // Rows with equal keys are all kept.
    QCOMPARE(log.readProject("Beta").toList(), (Entries{{K1, "b1"}, {K1, "b1 again"}}));
    // Alpha now stands before Beta, so this entry has to go into the middle of the file and move
    // Beta along without harming it.
    add(log, "Alpha", {{K2, "a2"}});
    // Both entries of Beta have the key K1; the old text "b1 again" makes the edit hit the second
    // one.
    log.applyChanges("Beta", {{}, {{K1, "b1 again", "b2"}}});
    QCOMPARE(log.listProjects(), (QStringList{"Alpha", "Beta"}));
    QCOMPARE(log.readProject("Alpha").toList(), (Entries{{K1, "a1"}, {K2, "a2"}}));
    QCOMPARE(log.readProject("Beta").toList(), (Entries{{K1, "b1"}, {K1, "b2"}}));
}

void TstLogFile::eraseAndWriteEntry_data()
{
    QTest::addColumn<QByteArray>("before");
    // One string of words separated by single blanks: "erase PROJECT" or "write PROJECT KEY TEXT".
    // No part may hold a blank, because the test splits on it and takes the words by position.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QByteArray>("after");

    QTest::newRow("erase removes every section of the name")
        << QByteArray("[A]\na=1\n[B]\nb=2\n[a]\nc=3\n") << "erase A" << QByteArray("[B]\nb=2\n");
    // The missing final line break is the point of this row: a rewrite that tidied the file would
    // add one.
    QTest::newRow("erase of a missing section changes nothing")
        << QByteArray("[A]\na=1") << "erase B" << QByteArray("[A]\na=1");
    // Unlike an edit through applyChanges(), writeEntry() asks for no old text: it replaces the
    // entry that has the key, whatever it holds, and adds one if the key is missing.
    QTest::newRow("write replaces a key in place, case aside")
        << QByteArray("[A]\nKey=1\nz=2\n") << "write A key new"
        << QByteArray("[A]\nkey=new\nz=2\n");
    QTest::newRow("write adds a key after the last non-blank line")
        << QByteArray("[A]\na=1\n\n[B]\n") << "write A b 2" << QByteArray("[A]\na=1\nb=2\n\n[B]\n");
    QTest::newRow("write creates a missing section at the end")
        << QByteArray("[A]\na=1\n") << "write B b 2" << QByteArray("[A]\na=1\n[B]\nb=2\n");
}

void TstLogFile::eraseAndWriteEntry()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, operation);
    QFETCH(QByteArray, after);
    put(before);
    LogFile log(FPath);
    const QStringList words = operation.split(' ');
    if (words[0] == "erase")
        log.eraseProject(words[1]);
    else
        log.writeEntry(words[1], words[2], words[3]);
    QCOMPARE(contents(), after);
}

// The input and the expected result are files in the golden folder. Both inputs hold the same two
// projects and texts in different encodings, so the test reads them with one set of expectations.
void TstLogFile::encodingsFromWindows_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("newText");
    QTest::addColumn<QString>("expected");

    QTest::newRow("windows-1252 file with CRLF stays so") << "cp1252-crlf.log"
                                                          << "Straße"
                                                          << "cp1252-crlf.after.log";
    // Ω and → have no byte in Windows-1252, so the whole file is converted to UTF-16LE, not just
    // the new line: one file cannot hold both.
    QTest::newRow("windows-1252 file that cannot hold the text becomes UTF-16LE")
        << "cp1252-crlf.log"
        << "Ωmega → done"
        << "cp1252-upgraded.after.log";
    QTest::newRow("UTF-16LE file with CRLF stays so") << "utf16le.log"
                                                      << "日本語"
                                                      << "utf16le.after.log";
}

void TstLogFile::encodingsFromWindows()
{
    QFETCH(QString, input);
    QFETCH(QString, newText);
    QFETCH(QString, expected);
    put(golden(input));
    LogFile log(FPath);
    QCOMPARE(log.listProjects(), (QStringList{"Müller", "Beta"}));
    QCOMPARE(log.readProject("MÜLLER").toList(), (Entries{{K1, "Café – Besprechung"}}));
    QCOMPARE(log.readProject("Beta").toList(),
             (Entries{{"04.03.2012 08:00:00 - 04.03.2012 09:00:00", "€ 5"}}));

    // Replaced the way the operations of the store compose: erased, then written anew.
    log.eraseProject("Beta");
    log.writeEntry("Beta", "05.03.2012 10:00:00 - 05.03.2012 10:30:00", newText);
    QCOMPARE(contents(), golden(expected));
    // value(0) gives a default entry if the list is empty, so a lost entry shows as a failed
    // comparison and not as an access outside the list.
    QCOMPARE(log.readProject("Beta").toList().value(0).value, newText);
}

void TstLogFile::handEditedFileSurvivesRewrite_data()
{
    QTest::addColumn<QByteArray>("untouched");

    // The length is given because a QByteArray made from a plain literal would stop at the first
    // NUL: 4 bytes of header, 6 for "k=a\0b\n" and 2 for "\0\n" make 12.
    QTest::newRow("NUL bytes") << QByteArray("[X]\nk=a\0b\n\0\n", 12);
    // \xC3 needs a continuation byte and gets "(", so this is no UTF-8. \x81 and \x8D have no
    // character in Windows-1252, so these bytes survive only if the line is copied and not decoded
    // and encoded again.
    QTest::newRow("invalid UTF-8") << QByteArray("[X]\nk=\xC3\x28 \xFF\x81\x8D\n");
    QTest::newRow("very long line") << QByteArray("[X]\nk=" + QByteArray(1 << 20, 'y') + "\n");
    QTest::newRow("lines without = and keys without separator")
        << QByteArray("[X]\njust words\nkey without separator=text\n");
    QTest::newRow("UTF-8 with byte-order mark") << QByteArray("\xEF\xBB\xBF[X]\nk=\xC3\xBC\n");
    // Without the closing bracket there is no project X; the entries read before and after are
    // then both empty, and the comparison of bytes does the work.
    QTest::newRow("section header without closing bracket") << QByteArray("[X\nk=v\n");
    QTest::newRow("lone CR inside a line") << QByteArray("[X]\nk=a\rb\n");
}

void TstLogFile::handEditedFileSurvivesRewrite()
{
    QFETCH(QByteArray, untouched);
    put(untouched + "[Alpha]\na=1\n");
    LogFile log(FPath);
    // What X reads as is recorded and not stated in the table: the test demands only that an add
    // elsewhere does not change it.
    const Entries before = log.readProject("X").toList();
    add(log, "Alpha", {{K1, "new"}});
    QCOMPARE(contents(), untouched + "[Alpha]\na=1\n" + K1.toUtf8() + "=new\n");
    QCOMPARE(log.readProject("X").toList(), before);
    QCOMPARE(log.readProject("Alpha").toList(), (Entries{{"a", "1"}, {K1, "new"}}));
}

namespace {

// Writes the units as they stand, without a byte-order mark, so callers put "\xFF\xFE" in front
// where they want one. A character outside the basic plane comes out as its two surrogates.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    for (QChar c : text) {
        const char low = char(c.unicode() & 0xFF), high = char(c.unicode() >> 8);
        bytes += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1}
                           : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

} // namespace

// A UTF-16 log without a byte-order mark whose damage keeps it from reading as UTF-16 is
// read as 8-bit: a write would append text in an encoding it does not have, or re-encode
// it from that wrong reading. It is refused, and the file stays byte for byte.
void TstLogFile::damagedUtf16IsNeverWritten_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("typed");
    // Mostly non-Latin text: few of its bytes are NUL (with many, it is no text at all).
    const QString log = QStringLiteral("[Łódź 事務所]\r\n12/01/26 09:00:00 - 12/01/26 10:00:00=") +
                        QStringLiteral("会議の準備と資料の作成").repeated(8) +
                        QStringLiteral("\r\n12/02/26 09:00:00 - 12/02/26 11:00:00=") +
                        QStringLiteral("顧客との打ち合わせ").repeated(8) + QStringLiteral("\r\n");
    for (const bool big : {false, true}) {
        const QByteArray bytes = utf16(log, big);
        const QByteArray nul(2, '\0');
        // 0xD83D in either byte order: the first half of a surrogate pair, which is not valid
        // UTF-16 without its second half.
        const QByteArray lone = big ? QByteArray("\xD8\x3D", 2) : QByteArray("\x3D\xD8", 2);
        const char* order = big ? "BE" : "LE";
        // Halved, then rounded down to an even number, so the damage goes between two units and
        // does not shift the bytes behind it. 1002 bytes would give 501, then 500.
        const qsizetype middle = bytes.size() / 2 / 2 * 2;
        // One text is plain ASCII and could be appended in any 8-bit encoding, the other calls for
        // a choice of encoding. Both must be refused.
        for (const char* typed : {"plain", "süß €"}) {
            QTest::addRow("UTF-16%s, a NUL unit, %s", order, typed)
                << bytes.first(middle) + nul + bytes.sliced(middle) << QString::fromUtf8(typed);
            QTest::addRow("UTF-16%s, a lone surrogate, %s", order, typed)
                << bytes.first(middle) + lone + bytes.sliced(middle) << QString::fromUtf8(typed);
        }
    }
}

void TstLogFile::damagedUtf16IsNeverWritten()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, typed);
    put(before);
    LogFile log(FPath);
    QVERIFY_THROWS_EXCEPTION(EIniFileException, add(log, "Łódź 事務所", {{"n", typed}}));
    // A new project would be appended at the end and not placed inside a section, so this takes
    // another way through the write and needs its own check.
    QVERIFY_THROWS_EXCEPTION(EIniFileException, add(log, "New", {{"n", typed}}));
    QCOMPARE(contents(), before);
}

void TstLogFile::windowsLogsStayByteFaithful_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("operation"); // "add PROJECT TEXT", "keyed PROJECT KEY=TEXT"
                                            // or "erase PROJECT"
    QTest::addColumn<QStringList>("projects");
    QTest::addColumn<QByteArray>("after");

    const QByteArray le = "\xFF\xFE";
    // Text put after the odd byte would have its units begin at an odd offset and read as other
    // characters. Placed before it, the new section keeps to whole units and the stray byte stays
    // last.
    QTest::newRow("UTF-16 with a stray odd byte: the new section goes before it")
        << le + utf16("[A]\r\nk=v\r\n", false) + "\x41"
        << "add B x" << QStringList{"A"}
        << le + utf16("[A]\r\nk=v\r\n[B]\r\nn=x\r\n", false) + "\x41";
    QTest::newRow("lone CR ends lines")
        << QByteArray("[A]\rk=v\r[B]\rb=1\r") << "add A x" << QStringList{"A", "B"}
        << QByteArray("[A]\rk=v\rn=x\r[B]\rb=1\r");
    QTest::newRow("a CR-ended section inside a CRLF file")
        << QByteArray("[A]\r\na=1\r\n[B]\rb=1\r\n") << "add B x" << QStringList{"A", "B"}
        << QByteArray("[A]\r\na=1\r\n[B]\rb=1\r\nn=x\r\n");
    // Pure ASCII fits several encodings, so the line ends decide: with CR LF, ö is written as \xF6
    // and € as \x80. The next row has the same content with LF and gets UTF-8.
    QTest::newRow("ASCII with CRLF is a Windows log: new text in Windows-1252")
        << QByteArray("[A]\r\nk=v\r\n") << "add A Größe €" << QStringList{"A"}
        << QByteArray("[A]\r\nk=v\r\nn=Gr\xF6\xDF"
                      "e \x80\r\n");
    QTest::newRow("ASCII with LF stays UTF-8")
        << QByteArray("[A]\nk=v\n") << "add A Größe €" << QStringList{"A"}
        << QByteArray("[A]\nk=v\nn=Gr\xC3\xB6\xC3\x9F"
                      "e \xE2\x82\xAC\n");
    // "[k=v" holds an = and takes the place of the last entry, so the new line goes behind it and
    // ahead of "[not a header", which has none.
    QTest::newRow("a [ without ] is a line, as Windows reads it")
        << QByteArray("[A]\n[k=v\n[not a header\n") << "add A x" << QStringList{"A"}
        << QByteArray("[A]\n[k=v\nn=x\n[not a header\n");
    QTest::newRow("erasing the first section after a BOM inserts nothing")
        << QByteArray("\xEF\xBB\xBF[A]\nk=v\n[B]\n") << "erase A" << QStringList{"A", "B"}
        << QByteArray("\xEF\xBB\xBF[B]\n");
    QTest::newRow("a file that holds only a BOM")
        << QByteArray("\xEF\xBB\xBF") << "add A x" << QStringList{}
        << QByteArray("\xEF\xBB\xBF[A]\r\nn=x\r\n");
    QTest::newRow("Windows-1252 becoming UTF-16LE puts nothing after the BOM")
        << QByteArray("[A]\r\nk=v\r\n") << "add A Ωmega" << QStringList{"A"}
        << le + utf16("[A]\r\nk=v\r\nn=Ωmega\r\n", false);
    // The mark settles the encoding of new text, so "Größe" is written as UTF-8, although the \xE9
    // already in the file is not valid UTF-8 and stays as it is.
    QTest::newRow("UTF-8 BOM before Windows-1252 bytes: old lines keep their bytes")
        << QByteArray("\xEF\xBB\xBF[A]\nk=Caf\xE9\n") << "add A Größe" << QStringList{"A"}
        << QByteArray("\xEF\xBB\xBF[A]\nk=Caf\xE9\nn=Gr\xC3\xB6\xC3\x9F"
                      "e\n");
    QTest::newRow("UTF-16LE without BOM stays so")
        << utf16("[Müller]\r\nk=v\r\n", false) << "add Neu ü" << QStringList{"Müller"}
        << utf16("[Müller]\r\nk=v\r\n[Neu]\r\nn=ü\r\n", false);
    // 😀 ends in the unit 0xDE00 and 㐀 is 0x3400, so in little-endian order their zero bytes stand
    // where big-endian ASCII has them. Judging the byte order by the place of zeros alone would go
    // wrong here.
    QTest::newRow("UTF-16LE without BOM, dense in characters whose low byte is zero")
        << utf16("[Emoji 😀😀]\r\nk=😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀㐀㐀㐀㐀㐀㐀\r\n", false) << "add Emoji 😀"
        << QStringList{"Emoji 😀😀"}
        << utf16("[Emoji 😀😀]\r\nk=😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀㐀㐀㐀㐀㐀㐀\r\n[Emoji]\r\nn=😀\r\n", false);
    QTest::newRow("a new log is Windows-1252 with CR LF, as Windows makes one")
        << QByteArray() << "add Müller süß €" << QStringList{}
        << QByteArray("[M\xFCller]\r\nn=s\xFC\xDF \x80\r\n");
    QTest::newRow("a new log takes UTF-16LE for what Windows-1252 lacks")
        << QByteArray() << "add Łódź Łódź" << QStringList{}
        << le + utf16("[Łódź]\r\nn=Łódź\r\n", false);
    // The characters that Windows-1252 lacks are in the key, not the text, so the choice of
    // encoding has to look at both. "keyed" exists for this row, as "add" uses the fixed key n.
    QTest::newRow("a new log with a Japanese time text is UTF-16LE at once")
        << QByteArray() << "keyed A 2027年01月04日 09:00:00 - 2027年01月04日 10:00:00=x"
        << QStringList{}
        << le + utf16("[A]\r\n2027年01月04日 09:00:00 - 2027年01月04日 10:00:00=x\r\n", false);
    // In Windows-1252 ß“ is \xDF\x93, which is also a valid two-byte UTF-8 sequence. The line
    // would be read back as UTF-8 with another character, so the file moves to UTF-16LE instead.
    QTest::newRow("a Windows-1252 text whose bytes read as UTF-8 takes UTF-16LE")
        << QByteArray("[A]\r\nk=v\r\n") << "add A Maß“" << QStringList{"A"}
        << le + utf16("[A]\r\nk=v\r\nn=Maß“\r\n", false);
    // The first two lines are UTF-8 and the other three Windows-1252. The first ends in LF and the
    // last three in CR LF; the section added in the next row gets LF all the same.
    const QByteArray mixed = "[Müller]\nk=Größe\n[Caf\xE9]\r\n[M\xFCller]\r\nw=s\xFC\xDF\r\n";
    QTest::newRow("UTF-8 and Windows-1252 lines: a write makes UTF-16LE, each line read so")
        << mixed << "add Neu x" << QStringList{"Müller", "Café"}
        << le + utf16("[Müller]\nk=Größe\n[Café]\r\n[Müller]\r\nw=süß\r\n[Neu]\nn=x\n", false);
    // The erase takes out both spellings of the name, in either encoding. What is left would fit
    // Windows-1252, yet the result is UTF-16LE, as after any other write to such a file.
    QTest::newRow("UTF-8 and Windows-1252 lines: an erase makes UTF-16LE too")
        << mixed << "erase müller" << QStringList{"Müller", "Café"}
        << le + utf16("[Café]\r\n", false);
    QTest::newRow("UTF-16BE without BOM stays so")
        << utf16("[Müller]\nk=v\n", true) << "add Müller ü" << QStringList{"Müller"}
        << utf16("[Müller]\nk=v\nn=ü\n", true);
}

// A UTF-8 log that the Windows program wrote into: a part of a line reads as its whole
// line does, and the change to UTF-16LE decodes each line whole, however the file is cut
// into pieces.
void TstLogFile::mixedLogReadsEachLineWhole_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("project");
    QTest::addColumn<Entries>("added");
    QTest::addColumn<QStringList>("edit"); // key, old text, new text
    QTest::addColumn<QByteArray>("after");

    const QByteArray le = "\xFF\xFE";
    // The line as a whole is not valid UTF-8 because of its last \xE9, so its key reads as
    // Windows-1252 too: \xC3\xA9 becomes "Ã©". Decoding the key by itself would give "ké", and the
    // edit would not find its entry.
    QTest::newRow("an edit finds an entry whose key alone would read as UTF-8")
        << QByteArray("[A]\nk\xC3\xA9=caf\xE9\n[B]\nb=Gr\xC3\xB6\xC3\x9F"
                      "e\n")
        << "A" << Entries() << QStringList{"kÃ©", "café", "x"}
        << le + utf16("[A]\nkÃ©=x\n[B]\nb=Größe\n", false);
    // 10 bytes a line after a header of 7: the first piece of 128 KiB ends within "ö".
    const QByteArray many = QByteArray("k=Gr\xC3\xB6\xC3\x9F"
                                       "e\n")
                                .repeated(30000);
    // 131072 − 7 leaves 131065 bytes, which is 13106 whole lines and 5 bytes more: "k=Gr" and the
    // \xC3 of ö. Its \xB6 opens the next piece, so each half alone would look like invalid UTF-8.
    QTest::newRow("larger than a piece, cut within a character")
        << "[Zeta]\n" + many + "[B]\r\nw=s\xFC\xDF\r\n"
        << "B" << Entries{{"n", "x"}} << QStringList()
        << le + utf16("[Zeta]\n" + QString("k=Größe\n").repeated(30000) + "[B]\r\nw=süß\r\nn=x\n",
                      false);
}

void TstLogFile::mixedLogReadsEachLineWhole()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, project);
    QFETCH(Entries, added);
    QFETCH(QStringList, edit);
    QFETCH(QByteArray, after);
    put(before);
    SectionChanges changes{added, {}};
    // An empty list in the table stands for no edit; a filled one holds key, old text and new text
    // in this order.
    if (!edit.isEmpty())
        changes.edited.append({edit[0], edit[1], edit[2]});
    LogFile(FPath).applyChanges(project, changes);
    QCOMPARE(contents(), after);
}

void TstLogFile::windowsLogsStayByteFaithful()
{
    QFETCH(QByteArray, before);
    QFETCH(QString, operation);
    QFETCH(QStringList, projects);
    QFETCH(QByteArray, after);
    put(before);
    LogFile log(FPath);
    // The column gives the projects before the operation, as the erase rows show. Listing first
    // also means that the store has already looked at the file when the write comes.
    QCOMPARE(log.listProjects(), projects);
    const QStringList words = operation.split(' ');
    // Joins the words again, so a text or key may hold blanks, unlike in eraseAndWriteEntry(). For
    // "keyed" the first = then divides the key from the text.
    const QString rest = words.mid(2).join(' ');
    if (words[0] == "erase")
        log.eraseProject(words[1]);
    else if (words[0] == "keyed")
        add(log, words[1], {{rest.section('=', 0, 0), rest.section('=', 1)}});
    else
        add(log, words[1], {{"n", rest}});
    QCOMPARE(contents(), after);
    // A new entry is read back last in its project. The other operations are left out: an erase
    // leaves nothing to read, and a keyed entry does not have the key n.
    if (words[0] == "add") // nothing written is unreadable
        QCOMPARE(log.readProject(words[1]).toList().last(),
                 (LogEntry{"n", words.mid(2).join(' ')}));
}

void TstLogFile::linesThatWouldNotReadBackAreRefused_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("key starting with [") << "[k"
                                         << "x";
    // The blank in front does not help: it is trimmed on reading, and the line would count as a
    // comment.
    QTest::newRow("key starting with ;") << " ;k"
                                         << "x";
    // Written as "a=b=x", this line would read back with key "a" and text "b=x".
    QTest::newRow("key holding =") << "a=b"
                                   << "x";
    QTest::newRow("text holding NUL") << "k" << QString("a") + QChar(0) + "b";
}

void TstLogFile::linesThatWouldNotReadBackAreRefused()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    const QByteArray before = "[A]\nk=v\n";
    put(before);
    LogFile log(FPath);
    // An edit keeps its entry's key, so only its text can be refused.
    QList<std::function<void()>> writes{[&] {
                                            add(log, "A", {{key, text}});
                                        },
                                        [&] { log.writeEntry("A", key, text); }};
    // Only the NUL row uses the key k, the one the file already has; the edit names its old text v
    // so that it does find the entry and gets as far as the new text.
    if (key == "k")
        writes.append([&] { log.applyChanges("A", {{}, {{"k", "v", text}}}); });
    for (const auto& write : writes) {
        try {
            write();
            QFAIL("written");
        } catch (const EIniFileException& error) {
            // The whole message is compared, so these refusals look to the caller like any other
            // failed write.
            QCOMPARE(error.message(), "In " + FPath + " kann nicht geschrieben werden");
        }
        QCOMPARE(contents(), before);
    }
}

void TstLogFile::textWithoutPatternOfZerosIsTheReadError()
{
    QByteArray noise;
    // Zeros stand at 0, 3, 6 and so on, in turn at even and odd offsets. UTF-16 text of mostly
    // ASCII would have them on one side only, so neither byte order fits, and there are too many
    // for 8-bit text.
    for (int i = 0; i < 400; ++i)
        noise += char(i % 3 == 0 ? 0 : 'a' + i % 26);
    put(noise);
    LogFile log(FPath);
    try {
        add(log, "A", {{"k", "v"}});
        QFAIL("no error");
    } catch (const EIniFileException& error) {
        // The write fails with the message for reading, because it has to read the file first.
        // Only the start is compared, as more text may follow.
        QVERIFY(error.message().startsWith(FPath + " kann nicht gelesen werden"));
    }
    QCOMPARE(contents(), noise);
}

void TstLogFile::utf8CheckAgreesWithQt()
{
    // Text of the kinds a log holds, then the same with bytes changed, cut or added at
    // random, each judged as Qt's own decoder judges it.
    const QByteArray text =
        QString("Größe der Tabelle – 250 € · Łódź · 日本語 · 🙂 · café "
                "Müller GmbH; plain ASCII text of some length here ")
            .toUtf8();
    // A fixed seed gives the same sequence in each run, so a failing case comes back when the test
    // is run again.
    std::mt19937 random(4711);
    // In order: three overlong forms, a surrogate, a value above U+10FFFF, two bytes that UTF-8
    // does not use, a continuation byte without a lead, and two sequences cut short.
    const QByteArray odd[] = {
        "\xC0\x80", "\xC1\xBF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
        "\xF8",     "\xFF",     "\x80",         "\xC3",         "\xE2\x82"};
    for (int round = 0; round < 20000; ++round) {
        // One to three copies with up to 39 bytes taken off the front. The cut may fall inside a
        // character, so the input can be invalid before any further change.
        QByteArray bytes = text.repeated(1 + int(random() % 3)).mid(int(random() % 40));
        // Up to three changes. The check for an empty array comes before the modulo by its size,
        // since a truncation at 0 can leave nothing.
        for (int change = int(random() % 4); change > 0 && !bytes.isEmpty(); --change) {
            const qsizetype at = qsizetype(random() % quint32(bytes.size()));
            switch (random() % 3) {
            case 0:
                bytes[at] = char(random() % 256);
                break;
            case 1:
                bytes.insert(at, odd[random() % std::size(odd)]);
                break;
            default:
                bytes.truncate(at);
            }
        }
        // Stateless makes the decoder report a sequence cut off at the end as an error. With state
        // it would wait for the missing bytes in a next call, and the two checks would disagree on
        // such input.
        QStringDecoder qt(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = qt.decode(bytes);
        QVERIFY2(isValidUtf8(bytes) == !qt.hasError(), bytes.toHex().constData());
    }
}

namespace {

// The order by name, plainly: unit by unit upper-cased, then the shorter first.
bool keyBefore(const QString& a, const QString& b)
{
    // Units are compared by their numbers after upper-casing, not by the rules of a language, so
    // "Ä" comes after "Z". If the shared part is equal, "ab" goes before "abc".
    for (qsizetype i = 0; i < std::min(a.size(), b.size()); ++i) {
        const char16_t x = profileUpper(a[i].unicode()), y = profileUpper(b[i].unicode());
        if (x != y)
            return x < y;
    }
    return a.size() < b.size();
}

bool keyStartsWith(const QString& name, const QString& text)
{
    // The length is tested first because first() may not take more units than the view has.
    return name.size() >= text.size() && sameName(QStringView(name).first(text.size()), text);
}

} // namespace

// The names of a log as one buffer, against a plain list: each name once, letter case
// aside, in the order they came, found where it stands, in the order by name, and the
// first that starts with a text; whether taken one by one, many at once, or collected
// with their repeats; names of one byte a character, of two, and longer than a record's
// own length byte holds, across every 16th row the buffer marks; a copy stays as it was
// when the other changes.
void TstLogFile::nameListAgreesWithAPlainList()
{
    std::mt19937 random(7);
    const QStringList letters{"a", "A", "ä", "Ä", "b", "ÿ", "€", "ß", " ", "z", "ı", "I", "Ł"};
    const auto randomName = [&] {
        QString name;
        for (int i = int(random() % 4); i >= 0; --i)
            name += letters[random() % letters.size()];
        if (random() % 50 == 0) // past what a record's first byte can tell
            name += QString(120 + int(random() % 20), QChar(u'x'));
        return name;
    };
    // The reference for what counts as a repeat: a linear search with sameName(), slow but with
    // nothing to go wrong in it.
    const auto known = [](const QStringList& plain, const QString& name) {
        return std::any_of(plain.cbegin(), plain.cend(),
                           [&](const QString& n) { return sameName(n, name); });
    };
    // Compares a list with its plain counterpart through each way of access. It must be called
    // with nothing waiting in the list: names taken by collect() need sort() first, those taken by
    // append() do not.
    const auto check = [&](const NameList& list, const QStringList& plain) {
        QCOMPARE(list.toList(), plain);
        QCOMPARE(list.size(), plain.size());
        for (qsizetype i = 0; i < plain.size(); ++i) {
            QCOMPARE(list.at(i), plain[i]);
            QCOMPARE(list.find(plain[i]), i);
            QString upper = plain[i];
            for (QChar& c : upper)
                c = QChar(profileUpper(c.unicode())); // letter by letter: "ß" stays one
            QCOMPARE(list.find(upper), i);
        }
        QCOMPARE(list.find(QStringLiteral("not there")), -1);
        QStringList sorted = plain;
        std::sort(sorted.begin(), sorted.end(), keyBefore);
        QCOMPARE(list.sortedList(), sorted);
        for (int probe = 0; probe < 20; ++probe) {
            // Search texts are one to three units made like the names, so some have many matches
            // and some none. Where none starts with the text, an empty string is expected.
            const QString text = randomName().left(1 + int(random() % 3));
            const auto first = std::find_if(sorted.cbegin(), sorted.cend(), [&](const QString& n) {
                return keyStartsWith(n, text);
            });
            QCOMPARE(list.firstStartingWith(text), first == sorted.cend() ? QString() : *first);
        }
    };
    for (int round = 0; round < 20; ++round) {
        NameList list;
        QStringList plain;
        NameList copy;
        QStringList copied;
        for (int batch = 0; batch < 8; ++batch) {
            // The copy is taken after four batches; the remaining ones go to the original only,
            // and the copy is checked against the plain list of that time.
            if (batch == 4) {
                copy = list;
                copied = plain;
            }
            // Batches of one, a few, and more than are put in place one by one.
            const int count = std::array{1, 2, 3, 5, 40, 1500}[random() % 6];
            // Drawn once for a batch: 0 appends each name, 1 gathers them in a second list that is
            // appended as a whole, 2 collects them with repeats until sort().
            const int way = int(random() % 3); // one by one, a list, collected
            NameList batchNames;
            for (int i = 0; i < count; ++i) {
                const QString name = randomName();
                // Asked before the plain list takes the name, as the answer is also the result
                // expected from append(): true for a new name, false for one known in any letter
                // case.
                const bool isKnown = known(plain, name);
                if (!isKnown)
                    plain.append(name);
                if (way == 0)
                    QCOMPARE(list.append(name), !isKnown);
                else if (way == 1)
                    batchNames.collectAll(name);
                else
                    list.collect(name);
            }
            if (way == 1) {
                const qsizetype before = list.size();
                // Appending a list returns how many names were new. Before the batch both lists
                // had the same length, so the growth of the plain one is that number.
                QCOMPARE(list.append(batchNames), plain.size() - before);
            }
            // Before the sort, a name collected is found among those collected.
            for (const QString& name : plain) {
                QVERIFY(list.contains(name));
                // sameName() and not equality, because the position found may hold another
                // spelling of the name.
                QVERIFY(sameName(list.at(list.find(name)), name));
            }
            // Puts the collected names in place and drops their repeats; after this the size must
            // equal that of the plain list.
            list.sort();
            check(list, plain);
        }
        check(copy, copied);
        // The copy goes its own way: the names the other took since are new to it.
        for (const QString& name : plain) {
            const bool isKnown = known(copied, name);
            QCOMPARE(copy.find(name) >= 0, isKnown);
            QCOMPARE(copy.append(name), !isKnown);
            if (!isKnown)
                copied.append(name);
        }
        check(copy, copied);
        check(list, plain);
    }
}

// A file another program changed reads as what it now holds, though its size and its
// modification time are those of a state read before: the facts found then do not
// stand for it. UTF-8 "Müller" and Windows-1252 "Müller" with one more letter have the
// same size.
void TstLogFile::changedFileIsCheckedAnew_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("replaced by a rename") << false;
    QTest::newRow("rewritten in place, its time set back") << true;
}

void TstLogFile::changedFileIsCheckedAnew()
{
    QFETCH(bool, inPlace);
    // Both are 14 bytes: the ü takes one byte less in Windows-1252 and the longer text makes up
    // for it. The encodings differ, so a remembered one would give a wrong reading.
    const QByteArray utf8 = "[M\xc3\xbcller]\nk=v\n", cp1252 = "[M\xfcller]\nk=vw\n";
    QCOMPARE(utf8.size(), cp1252.size());
    put(utf8);
    LogFile log(FPath);
    QCOMPARE(log.readProject("Müller").toList(), (Entries{{"k", "v"}}));
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(FPath), &before), 0);
    QTest::qWait(20); // past the clock's tick, which inode times go by
    if (inPlace) {
        QFile file(FPath);
        QVERIFY(file.open(QIODevice::ReadWrite)); // no truncation: the same inode
        QCOMPARE(file.write(cp1252), cp1252.size());
        file.close();
    } else {
        const QString other = FDir->filePath("other");
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(cp1252);
        file.close();
        // The new file exists beside the old one until this rename, so it has another inode
        // number, which the comparison of st_ino below relies on.
        QVERIFY(::rename(QFile::encodeName(other), QFile::encodeName(FPath)) == 0);
    }
    // Size and modification time now match the state read before. utimensat() cannot set the
    // inode's change time and moves it on, so that time, and after a rename the inode number, is
    // what is left to tell the states apart.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(FPath), times, 0), 0);
    struct stat now = {};
    QCOMPARE(::stat(QFile::encodeName(FPath), &now), 0);
    QCOMPARE(now.st_size, before.st_size);
    QCOMPARE(now.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QCOMPARE(now.st_ino == before.st_ino, inPlace);
    QCOMPARE(log.readProject("Müller").toList(), (Entries{{"k", "vw"}}));
}

// Another program changes the log in place, its size kept, right after the store read or
// wrote it: within the clock's tick, its modification time set back (as a tool that keeps
// times does), or, where times are whole seconds, within the same second. The stamp stays
// as it was; what the store learnt of the file before must decide neither where a change
// goes nor its encoding.
void TstLogFile::sameSizeChangeInPlaceIsSeen_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("first"); // the store's own write before the change, or a read
    QTest::addColumn<QByteArray>("changed");
    QTest::addColumn<Entries>("read"); // the project's entries then
    QTest::addColumn<QString>("added");
    QTest::addColumn<QByteArray>("expected");
    // The end of [B] moves from byte 16 to byte 8. An entry put at the remembered place, the end
    // of the file, would land in [A].
    QTest::newRow("sections swapped, after a read")
        << QByteArray("[A]\nk=v\n[B]\nk=w\n") << "B"
        << "" << QByteArray("[B]\nk=w\n[A]\nk=v\n") << Entries{{"k", "w"}} << "x"
        << QByteArray("[B]\nk=w\nn=x\n[A]\nk=v\n");
    // One byte moves from the text in [B] to the one in [A], so the size stays while the end of
    // [A] goes from 8 to 9. Writing at 8 would cut into the line "k=v1".
    QTest::newRow("a section's end moved, after a read")
        << QByteArray("[A]\nk=v\n[B]\nk=w\n") << "A"
        << "" << QByteArray("[A]\nk=v1\n[B]\nk=\n") << Entries{{"k", "v1"}} << "x"
        << QByteArray("[A]\nk=v1\nn=x\n[B]\nk=\n");
    QTest::newRow("a section's end moved, after the store's own write")
        << QByteArray("[A]\nk=v\n[B]\nk=w\n") << "A"
        << "o" << QByteArray("[A]\nk=v\no=o1\n[B]\nk=\n") << Entries{{"k", "v"}, {"o", "o1"}} << "x"
        << QByteArray("[A]\nk=v\no=o1\nn=x\n[B]\nk=\n");
    // As ASCII with LF the log would take € as three bytes of UTF-8. Now that it holds \xE9 it is
    // Windows-1252, and the new entry must use \x80.
    QTest::newRow("made Windows-1252, after a read")
        << QByteArray("[A]\nk=vv\n") << "A"
        << "" << QByteArray("[A]\nk=\xe9v\n") << Entries{{"k", "év"}} << "€"
        << QByteArray("[A]\nk=\xe9v\nn=\x80\n");
    QTest::newRow("made Windows-1252, after the store's own write")
        << QByteArray("[A]\nk=v\n") << "A"
        << "o" << QByteArray("[A]\nk=\xe9\no=o\n") << Entries{{"k", "é"}, {"o", "o"}} << "€"
        << QByteArray("[A]\nk=\xe9\no=o\nn=\x80\n");
}

void TstLogFile::sameSizeChangeInPlaceIsSeen()
{
    QFETCH(QByteArray, start);
    QFETCH(QString, project);
    QFETCH(QString, first);
    QFETCH(QByteArray, changed);
    QFETCH(Entries, read);
    QFETCH(QString, added);
    QFETCH(QByteArray, expected);
    const QByteArray path = QFile::encodeName(FPath);
    // The case is met only if read, change and setting back of the time fall within one tick of
    // the file system's clock. That cannot be forced, so it is tried up to 200 times, each with a
    // new file state and a new LogFile.
    for (int attempt = 0; attempt < 200; ++attempt) {
        put(start);
        LogFile log(FPath);
        if (first.isEmpty())
            log.readProject(project);
        else
            add(log, project, {{"o", first}});
        struct stat seen = {};
        QCOMPARE(::stat(path, &seen), 0);
        // Guards the table: a row whose changed bytes differ in length from what the store left
        // would test something easier.
        QCOMPARE(qint64(seen.st_size), changed.size());
        // Opened without O_TRUNC, so the size does not change at any moment and the inode stays
        // the same.
        const int fd = ::open(path, O_WRONLY);
        QVERIFY(fd >= 0);
        QCOMPARE(::pwrite(fd, changed.constData(), changed.size(), 0), changed.size());
        const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
        QCOMPARE(::futimens(fd, times), 0);
        ::close(fd);
        struct stat now = {};
        QCOMPARE(::stat(path, &now), 0);
        // A changed ctime would give the change away, so this attempt proves nothing and is
        // dropped. One attempt that passes this point is enough, and the test returns after it.
        if (now.st_ctim.tv_sec != seen.st_ctim.tv_sec ||
            now.st_ctim.tv_nsec != seen.st_ctim.tv_nsec)
            continue; // past the tick: another try
        QCOMPARE(log.readProject(project).toList(), read);
        add(log, project, {{"n", added}});
        QCOMPARE(contents(), expected);
        return;
    }
    QSKIP("every change took the clock past a tick");
}

namespace {

// The hook is a plain function that is handed just the name of a step, so the path has to reach it
// through a variable outside.
QByteArray changedPath;

// Another program's change in place the moment the store's new version is in place, its
// modification time set back; the store takes its stamp of the version a while later.
int changeAfterTheRename(const char* step)
{
    if (std::strcmp(step, "syncfolder") != 0)
        return 0;
    struct stat seen = {};
    if (::stat(changedPath.constData(), &seen) != 0)
        return 0;
    // 20 bytes, the same as the version the store has just written with "o=o" and "k=w": o gains a
    // byte and k loses one.
    const QByteArray changed = "[A]\nk=v\no=o1\n[B]\nk=\n";
    const int fd = ::open(changedPath.constData(), O_WRONLY);
    // The result is not checked here, as the QtTest macros need a function that returns nothing.
    // The test compares the file's contents after the first add instead, which fails if this write
    // did not take place.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, changed.constData(), changed.size(), 0);
    const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
    ::futimens(fd, times);
    ::close(fd);
    ::usleep(120000);
    return 0;
}

} // namespace

// The store's stamp of its own version may hold a change another program made after the
// rename: what the store knows of the version it wrote is not for that stamp.
void TstLogFile::changeRightAfterTheRenameIsSeen()
{
    put("[A]\nk=v\n[B]\nk=w\n");
    LogFile log(FPath);
    changedPath = QFile::encodeName(FPath);
    FaultPoint::hook = &changeAfterTheRename;
    add(log, "A", {{"o", "o"}});
    // Must be cleared before the next add, which would otherwise trigger the hook again and have
    // its own result overwritten. The hook is global, so later tests would be hit as well.
    FaultPoint::hook = nullptr;
    QCOMPARE(contents(), QByteArray("[A]\nk=v\no=o1\n[B]\nk=\n"));
    // If the store trusted the layout it had written, it would place this entry where [A] ended
    // then, one byte too early and inside the line "o=o1".
    add(log, "A", {{"n", "x"}});
    QCOMPARE(contents(), QByteArray("[A]\nk=v\no=o1\nn=x\n[B]\nk=\n"));
}

// After each of its own writes the store knows what decides the file's encoding without
// reading it again; it is to decide as a fresh look at every byte does. The reference
// makes the same writes on a copy of the file made before each, which no fact is known
// of.
void TstLogFile::ownWritesDecideAsAFreshRead_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QStringList>("steps"); // add P TEXT, edit P KEY OLD NEW, erase P
    // After the edit the file is pure ASCII with CR LF, which counts as a Windows log. A store
    // that still took it for UTF-8 would write the é as two bytes, where a fresh look leads to
    // one.
    QTest::newRow("an edit takes the only non-ASCII text out")
        << QByteArray("[A]\r\nk=\xc3\xbc\r\n") << QStringList{"edit A k ü u", "add A é"};
    QTest::newRow("an erase takes the only non-ASCII section out")
        << QByteArray("[\xc3\x84]\r\nk=v\r\n[B]\r\nk=v\r\n") << QStringList{"erase Ä", "add B é"};
    // "Ã©" in Windows-1252 is \xC3\xA9, the UTF-8 form of é. The store's knowledge after writing
    // such a text has to agree with what the bytes would say to a new reader.
    QTest::newRow("Windows-1252 bytes that read as UTF-8")
        << QByteArray("[A]\r\nk=v\r\n") << QStringList{"add A Ã©", "add A é"};
    // Entries are named after their step, so k0 is the one that the first step added; the edit
    // takes it out of ASCII's way again before the last add.
    QTest::newRow("non-ASCII added to ASCII with LF")
        << QByteArray("[A]\nk=v\n") << QStringList{"add A é", "edit A k0 é e", "add A ü"};
    QTest::newRow("invalid UTF-8 added to Windows-1252")
        << QByteArray("[A]\r\nk=\xe9\r\n") << QStringList{"add A ü", "edit A k é e", "add A €"};
}

void TstLogFile::ownWritesDecideAsAFreshRead()
{
    QFETCH(QByteArray, start);
    QFETCH(QStringList, steps);
    QByteArray results[2];
    // The same steps run twice: first on one file that the store keeps knowing, then on a file
    // exchanged before each step. The flag also picks the slot for the result.
    for (const bool fresh : {false, true}) {
        put(start);
        LogFile log(FPath);
        log.readProject("A"); // the facts of the first state are known
        int kept = 0;
        for (int i = 0; i < steps.size(); ++i) {
            // The copies set aside get numbered names because all of them have to stay until the
            // end: a deleted one could pass its inode number on to a later copy.
            if (fresh)
                replaceByCopy(FPath, FDir->filePath(QString("kept%1").arg(++kept)));
            const QStringList words = steps[i].split(u' ');
            const QString key = QString("k%1").arg(i);
            if (words[0] == u"add")
                log.applyChanges(words[1], {{{key, words[2]}}, {}});
            else if (words[0] == u"edit")
                log.applyChanges(words[1], {{}, {{words[2], words[3], words[4]}}});
            else
                log.eraseProject(words[1]);
        }
        results[fresh] = contents();
    }
    QCOMPARE(results[0], results[1]);
}

void TstLogFile::addToRandomLogsChangesNothingElse()
{
    // Logs put together from the pieces hand edits and other programs leave, in every
    // encoding and line-end style; after an add, the new entry reads back last and every
    // other project reads as before.
    const QStringList pieces = {
        "[Alpha]",     "[beta]", "[Ærø]",      "[Gamma", "k=v",   " key = \"x\" ",
        "; note",      "",       "plain line", "a=b=c",  "[x]y]", "Größe=€ 5",
        "  [Alpha]  ", "[]",     "=empty key"};
    const QStringList breaks = {"\n", "\r\n", "\r"};
    std::mt19937 random(1234);
    for (int round = 0; round < 400; ++round) {
        QString text;
        // Each log has a usual line end, and about one line in five draws its own, so mixed files
        // come up often.
        const QString usual = breaks[random() % breaks.size()];
        for (int line = int(random() % 12); line > 0; --line)
            text +=
                pieces[random() % pieces.size()] + (random() % 5 ? usual : breaks[random() % 3]);
        // Takes off the last character: the final line loses its break, or a CR LF is left as a
        // lone CR.
        if (random() % 4 == 0)
            text.chop(1);
        const int encoding = int(random() % 5);
        QByteArray bytes;
        switch (encoding) {
        case 0:
            bytes = text.toUtf8();
            break;
        case 1:
            bytes = "\xEF\xBB\xBF" + text.toUtf8();
            break;
        case 2:
            // The characters in the pieces, such as Æ, ø, ö and €, exist in Windows-1252, so this
            // encoding loses nothing before the test begins.
            bytes = encodeText(TextEncoding::Windows1252, text);
            break;
        case 3:
            bytes = "\xFF\xFE" + encodeText(TextEncoding::Utf16LE, text);
            break;
        default:
            bytes = encodeText(TextEncoding::Utf16BE, text);
            break;
        }
        put(bytes);
        LogFile log(FPath);
        const QStringList before = log.listProjects();
        QMap<QString, Entries> entries;
        // Stored under the case-folded name, as a project may be listed in another letter case
        // later on.
        for (const QString& project : before)
            entries[project.toCaseFolded()] = log.readProject(project).toList();
        // Alpha may already be there, with headers in several places; Ωmega is always new and
        // cannot be written in Windows-1252, so it also forces changes of encoding.
        const QString target = random() % 2 ? QStringLiteral("Alpha") : QStringLiteral("Ωmega");
        // The bytes in hex go into the failure text, so a failing log can be rebuilt without
        // running the earlier rounds.
        const QString context = QString("round %1: %2").arg(round).arg(QString(bytes.toHex()));
        try {
            add(log, target, {{"new key", "new text"}});
        } catch (const EIniFileException& error) {
            QFAIL(qPrintable(error.message() + " " + context));
        }
        QVERIFY2(log.readProject(target).toList().endsWith(LogEntry{"new key", "new text"}),
                 qPrintable(context));
        for (const QString& project : before) {
            if (!sameName(project, target))
                QVERIFY2(log.readProject(project).toList() == entries[project.toCaseFolded()],
                         qPrintable(context));
        }
        // Without regard to case, because an add may rewrite the header of its own project as
        // typed.
        for (const QString& project : before)
            QVERIFY2(log.listProjects().contains(project, Qt::CaseInsensitive),
                     qPrintable(context));
    }
}

void TstLogFile::largeFile()
{
    // About 50 MB of history in 20 projects.
    QByteArray file;
    const QByteArray line = K1.toUtf8() + "=A text of a typical length about the work\n";
    for (int project = 0; project < 20; ++project) {
        file += "[Project " + QByteArray::number(project) + "]\n";
        // The division rounds down: with lines of 84 bytes, 2500000 / 84 gives 29761 entries for a
        // project. The count expected from readProject() below comes from the same expression.
        file += line.repeated(50'000'000 / 20 / line.size());
    }
    put(file);
    LogFile log(FPath);
    QCOMPARE(log.listProjects().size(), 20);
    QCOMPARE(log.readProject("Project 7").toList().size(), 50'000'000 / 20 / line.size());
    add(log, "Project 7", {{K1, "x"}});
    const QByteArray after = contents();
    // The new entry belongs at the end of project 7, which is where the next header begins. The
    // brackets in the search text keep it from matching "[Project 18]".
    const qsizetype at = file.indexOf("[Project 8]");
    const QByteArray added = K1.toUtf8() + "=x\n";
    QCOMPARE(after.size(), file.size() + added.size());
    // Three comparisons cover the whole file: what is before the new line, the line itself and
    // what follows it. The views compare the 50 MB in place, without copying parts out.
    QVERIFY(QByteArrayView(after).first(at) == QByteArrayView(file).first(at));
    QVERIFY(QByteArrayView(after).sliced(at, added.size()) == added);
    QVERIFY(QByteArrayView(after).sliced(at + added.size()) == QByteArrayView(file).sliced(at));
    const LogEntries read = log.readProject("Project 7");
    QCOMPARE(read.value(read.size() - 1), u"x");
}

void TstLogFile::unreadableFileIsAnError()
{
    // A log that exists but cannot be read must not look empty: the next write would
    // replace the project's history with one entry.
    QVERIFY(QDir(FDir->path()).mkdir("Projects.log"));
    // A folder stands at the log's path. It cannot be opened as a file even by root, for whom
    // taking away read permission would have no effect.
    LogFile log(FPath);
    const QString expected = FPath + " kann nicht gelesen werden";
    for (const auto& use : std::initializer_list<std::function<void()>>{
             [&] { log.listProjects(); }, [&] { log.readProject("A").toList(); },
             [&] {
                 add(log, "A", {{K1, "x"}});
             }}) {
        try {
            use();
            QFAIL("no error");
        } catch (const EIniFileException& error) {
            QVERIFY2(error.message().startsWith(expected), qPrintable(error.message()));
        }
    }
    // The refused add must not have put a file in the folder's place either.
    QVERIFY(QFileInfo(FPath).isDir());
}

void TstLogFile::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<bool>("immutableFolder");
    QTest::newRow("folder is a regular file") << false;
    QTest::newRow("folder cannot take new files") << true;
}

void TstLogFile::failedWriteKeepsOldFile()
{
    QFETCH(bool, immutableFolder);
    QString path = FPath;
    const QByteArray before = "[Alpha]\n" + K1.toUtf8() + "=kept\n";
    if (immutableFolder) {
        put(before);
        // Setting the immutable flag needs privileges and a file system that knows it, so the row
        // is skipped where the command fails. The log must be written before this, as nothing can
        // be created in the folder afterwards.
        if (std::system(qPrintable("chattr +i '" + FDir->path() + "' 2>/dev/null")) != 0)
            QSKIP("chattr +i is not supported here");
    } else {
        put("not a folder");
        path = FPath + "/Projects.log";
    }
    // Takes the flag off if the test is left early; with it still set, cleanup() could not delete
    // the folder.
    auto undo = qScopeGuard([&] {
        if (immutableFolder)
            std::system(qPrintable("chattr -i '" + FDir->path() + "'"));
    });

    LogFile log(path);
    // Each write must throw and name the log's full path in its message. The QtTest macros return
    // from this lambda only, so the writes that follow are still tried.
    const auto expectWriteError = [&](const std::function<void()>& write) {
        try {
            write();
            QFAIL("the write did not fail");
        } catch (const EIniFileException& error) {
            QCOMPARE(error.message(), "In " + path + " kann nicht geschrieben werden");
        }
    };
    expectWriteError([&] { add(log, "Alpha", {{K2, "lost?"}}); });
    // An error is expected in the first row too, where the path leads through a regular file and
    // there is no project to erase.
    expectWriteError([&] { log.eraseProject("Alpha"); });
    expectWriteError([&] { log.writeEntry("Beta", K2, "x"); });
    // The flag is taken off here, ahead of the last checks, and the guard is dismissed so that it
    // does not run the same command again.
    undo.dismiss();
    if (immutableFolder)
        std::system(qPrintable("chattr -i '" + FDir->path() + "'"));
    QCOMPARE(contents(), immutableFolder ? before : QByteArray("not a folder"));
    // A failed write has to clean up after itself as well: a partly written temporary file must
    // not stay in the folder.
    QCOMPARE(temporaries(), QStringList());
}

// Runs with a QCoreApplication, so no display is needed. The .moc file has to be included below
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TstLogFile)
#include "tst_logfile.moc"
