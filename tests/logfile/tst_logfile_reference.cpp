// The store held against plain references: every write byte for byte against a slow
// whole-file writer, every read against a model of how Windows reads a profile, on
// random logs sized around the buffers the store uses. HOURWELL_ROUNDS and HOURWELL_SEED
// run more or other rounds.

#include "AtomicFile.h"
#include "EIniFileException.h"
#include "FileReader.h"
#include "FolderLock.h"
#include "LogFile.h"
#include "LogLayout.h"
#include "ProfileText.h"
#include "ReferenceLog.h"
#include "TextCodec.h"

#include <QtTest>

#include <fcntl.h>
#include <random>
#include <unistd.h>

using Entries = QList<LogEntry>;
// Lets a ReferenceChange travel in a QVariant, as the data table's column needs. The macro
// specialises a Qt template, so it stands outside the unnamed namespace.
Q_DECLARE_METATYPE(ReferenceChange)

namespace {

// A variable that is unset or holds no whole number gives the fallback: HOURWELL_SEED=abc counts
// as not set here.
int envNumber(const char* name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The rounds a test runs: HOURWELL_ROUNDS of them where it is set; otherwise the default
// count, cut short on a machine so busy that they would take more than a minute, so that
// the suite never fails for time. Each round's seed is fixed: a fault found reproduces.
class Rounds
{
public:
    // The divisor also applies to a count from the environment: with a divisor of 3, the default
    // 300 gives 100 rounds and HOURWELL_ROUNDS=3000 gives 1000. The minute starts here, so the
    // object belongs at the start of the test.
    explicit Rounds(int fallback, int divisor = 1)
        : FCount(envNumber("HOURWELL_ROUNDS", fallback) / divisor),
          FBounded(qEnvironmentVariableIsEmpty("HOURWELL_ROUNDS"))
    {
        FClock.start();
    }
    // Asked before each round with that round's number, counted from 0. Running out of time ends
    // the loop like a reached count, so the test passes on the rounds done and only a message
    // tells how many there were.
    bool more(int round) const
    {
        if (round >= FCount)
            return false;
        if (FBounded && FClock.elapsed() > 60000) {
            qInfo("%d of %d rounds in a minute: the machine is busy", round, FCount);
            return false;
        }
        return true;
    }

private:
    int FCount;
    bool FBounded;
    QElapsedTimer FClock;
};

// A log that mixes has every other line in Windows-1252 where it fits, the rest in UTF-8.
QByteArray encodeAs(TextEncoding encoding, bool mark, const QString& text)
{
    // An encoding that does not mix is encoded in one piece behind its mark. The mark argument
    // plays no part in the mixed case below.
    if (encoding != TextEncoding::Utf8OrWindows1252)
        return (mark ? byteOrderMark(encoding) : QByteArray()) + encodeText(encoding, text);
    QByteArray bytes;
    qsizetype n = 0;
    // Splits at LF alone, so a CR stays at the end of its line. Empty parts are kept, which brings
    // a final LF back: "a\n" gives "a" and "", joined again as "a\n".
    for (QStringView line : QStringTokenizer(text, u'\n')) {
        if (n > 0)
            bytes += '\n';
        const bool cp1252 = n++ % 2 == 1 && canEncodeText(TextEncoding::Windows1252, line);
        bytes += encodeText(cp1252 ? TextEncoding::Windows1252 : TextEncoding::Utf8, line);
    }
    return bytes;
}

// Sections as Windows reads them, those of the project left out.
QList<WindowsSection> others(const QList<WindowsSection>& sections, const QString& project)
{
    QList<WindowsSection> kept;
    for (const WindowsSection& section : sections) {
        // A section without a name belongs to no project and is kept, so a change that disturbs it
        // is noticed too.
        if (!section.name || !sameName(*section.name, project))
            kept.append(section);
    }
    return kept;
}

// The project's entries with a value, every section of its name gathered in file order.
Entries gathered(const QList<WindowsSection>& sections, const QString& project)
{
    Entries entries;
    for (const WindowsSection& section : sections) {
        if (!section.name || !sameName(*section.name, project))
            continue;
        for (const WindowsSection::Key& key : section.keys) {
            // A line read as a key without a value is no entry and is left out, here as in the
            // count made by expectedEntries().
            if (key.value)
                entries.append({key.key, *key.value});
        }
    }
    return entries;
}

QStringList windowsNames(const QList<WindowsSection>& sections)
{
    QStringList names;
    for (const WindowsSection& section : sections) {
        if (!section.name || section.name->isEmpty())
            continue;
        // The first spelling met stands for the project, in file order: sections Alpha, Beta,
        // ALPHA give Alpha and Beta. The order counts, because checkReading() compares the whole
        // list with listProjects().
        if (std::none_of(names.cbegin(), names.cend(),
                         [&](const QString& name) { return sameName(name, *section.name); }))
            names.append(*section.name);
    }
    return names;
}

// Works on its own copy. CR and LF are replaced one by one, so a CR LF pair becomes two blanks and
// the length stays the same.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// What Windows must read in the project's sections after the change, from what it read
// before: the change said in entries, not in lines.
Entries expectedEntries(Entries before, const QList<WindowsSection>& old,
                        const ReferenceChange& change)
{
    const QString project = profileTrimmed(change.project).toString();
    switch (change.kind) {
    case ReferenceChange::Erase:
        return {};
    case ReferenceChange::WriteEntry: {
        // The key is trimmed but the value is not: a value with outer blanks is expected to be
        // read back with them.
        const LogEntry written{profileTrimmed(oneLine(change.key)).toString(),
                               oneLine(change.value)};
        // The first entry of that name in any of the project's sections is replaced, and it takes
        // the new spelling of the key as well.
        for (LogEntry& entry : before) {
            if (sameName(entry.key, written.key)) {
                entry = written;
                return before;
            }
        }
        // Added to the first section of the name, after its entries.
        qsizetype at = 0;
        // Because the entries were gathered in file order, the number of entries in the first
        // section is the place to insert at. With a and b in [Alpha] and c in a later [ALPHA], it
        // is 2, between b and c. Where the project has no section, the list is empty and the place
        // is 0.
        for (const WindowsSection& section : old) {
            if (section.name && sameName(*section.name, project)) {
                for (const WindowsSection::Key& key : section.keys)
                    at += key.value.has_value();
                break;
            }
        }
        before.insert(at, written);
        return before;
    }
    case ReferenceChange::Apply:
        break;
    }
    // A copy, since each edit is taken out once it is used. Of two equal entries one edit changes
    // only the first, and an edit that finds no entry leaves no trace.
    QList<EntryEdit> edits = change.changes.edited;
    for (LogEntry& entry : before) {
        for (qsizetype i = 0; i < edits.size(); ++i) {
            // Key and old text must both match, because a project may hold several entries with
            // one key.
            if (sameName(edits[i].key, entry.key) && edits[i].oldText == entry.value) {
                entry = {profileTrimmed(oneLine(edits[i].key)).toString(),
                         oneLine(edits[i].newText)};
                // Only after the entry has been built from the edit, which this removes.
                edits.removeAt(i);
                break;
            }
        }
    }
    // Additions go behind the entries of the project's last section, unlike a WriteEntry, which
    // goes into the first.
    for (const LogEntry& entry : change.changes.added)
        before.append({profileTrimmed(oneLine(entry.key)).toString(), oneLine(entry.value)});
    return before;
}

// Random logs of what hand edits, scripts and Windows leave.
class LogMaker
{
public:
    // All choices come from this one generator, so a round depends on every draw before it. A
    // round that failed is reached again only by running from round 0 with the same seed.
    explicit LogMaker(quint32 seed) : FRandom(seed) {}

    // Gives 0 to n - 1. The number must be above 0, since a remainder by zero is undefined.
    int below(int n) { return int(FRandom() % quint32(n)); }
    // The list must not be empty. The result is a reference into it, so it must not outlive the
    // list.
    template <typename T> const T& pick(const QList<T>& list)
    {
        return list[below(int(list.size()))];
    }

    QString name() { return pick(Names); }

    QString key()
    {
        // One key in forty has 65,528 to 65,543 characters, or 65,536 more than that, so that its
        // end falls on either side of a 64 KiB or 128 KiB edge.
        if (below(40) == 0) // a key of a hand edit or a broken line, past every buffer
            return QString(64 * 1024 - 8 + below(16) + (below(2) ? 64 * 1024 : 0), u'k');
        // Three days and four start minutes make only 12 different keys. Repeats are wanted: they
        // give projects several entries with one key, and writes that meet an entry already there.
        return QStringLiteral("12/%1/26 09:%2:00 - 12/%1/26 10:00:00")
            .arg(1 + below(3), 2, 10, QLatin1Char('0'))
            .arg(below(4), 2, 10, QLatin1Char('0'));
    }

    QString text()
    {
        // One text in thirty is longer than 64 KiB, and one in 200 of the rest is longer than 256
        // KiB. They reach the log through changes only; line() picks from the short texts.
        if (below(30) == 0)
            return QString(70000 + below(3), u'x') + pick(Texts);
        if (below(200) == 0)
            return QString(300 * 1024, u'y');
        return pick(Texts);
    }

    QString line()
    {
        // Of ten draws, two give a header, one a line from the odd list, one an empty line and six
        // an entry.
        switch (below(10)) {
        case 0:
        case 1:
            return pick(HeaderForms).arg(name());
        case 2:
            return pick(Others);
        case 3:
            return QString();
        default:
            // Both places are filled by one call, so a percent sign in the key could not be taken
            // for the second place.
            return pick(EntryForms).arg(key(), pick(Texts));
        }
    }

    // A log in an encoding of its own, its size near one of the buffers' if chosen.
    QByteArray log(TextEncoding& encoding, bool& mark)
    {
        const QStringList breaks = {"\n", "\r\n", "\r"};
        // One break is the log's usual one; the join below swaps it for a random one after about
        // every fifth line, so most logs mix their breaks only a little.
        const QString usual = pick(breaks);
        QStringList lines;
        // None to 13 lines: an empty log is one of the cases.
        for (int n = below(14); n > 0; --n)
            lines.append(line());
        switch (below(7)) {
        case 0:
            encoding = TextEncoding::Utf8, mark = false;
            break;
        case 6:
            encoding = TextEncoding::Utf8OrWindows1252, mark = false;
            break;
        case 1:
            encoding = TextEncoding::Utf8, mark = true;
            break;
        case 2:
            encoding = TextEncoding::Windows1252, mark = false;
            break;
        case 3:
            encoding = TextEncoding::Utf16LE, mark = true;
            break;
        case 4:
            encoding = TextEncoding::Utf16BE, mark = true;
            break;
        default:
            encoding = TextEncoding::Utf16LE, mark = false;
            // Without its mark a UTF-16 file is told by its lines: it has some.
            lines.prepend(pick(HeaderForms).arg(name()));
        }
        // Reads the list of lines by reference, so a second call after the filler is inserted sees
        // it. The breaks are drawn again then, which moves the final size by a few bytes.
        const auto join = [&] {
            QString text;
            for (const QString& line : lines)
                text += line + (below(5) ? usual : pick(breaks));
            return text;
        };
        QString text = join();
        if (below(3) == 0) {
            // A filler line brings the file to a buffer's size, give or take a unit.
            const qsizetype sizes[] = {64 * 1024, 128 * 1024, 256 * 1024, 1024 * 1024};
            // Two bytes below to two bytes above the chosen size: for 64 KiB, 65,534 to 65,538.
            const qsizetype target = sizes[below(4)] + below(5) - 2;
            const int unit = codeUnitSize(encoding);
            // The two extra units leave room for what the filler line brings besides its own
            // characters, such as its break.
            const qsizetype have = encodeAs(encoding, mark, text).size() + 2 * unit;
            // A long key may already have taken the log past the size; then it stays as it is.
            // Otherwise the gap is counted in code units: 1,000 missing bytes are 1,000 letters in
            // UTF-8 and 500 in UTF-16.
            if (target > have) {
                const QString filler = pick(FillerForms).arg(QString((target - have) / unit, u'f'));
                lines.insert(below(int(lines.size()) + 1), filler);
                text = join();
            }
        }
        // One log in four loses its last line break, so that its last line is open and a write has
        // to close it first. CR LF goes as a whole.
        if (below(4) == 0 && !text.isEmpty())
            text.chop(text.endsWith(QLatin1String("\r\n")) ? 2 : 1);
        QByteArray bytes = encodeAs(encoding, mark, text);
        if (codeUnitSize(encoding) == 2 && mark && below(10) == 0)
            bytes += 'x'; // a stray odd byte
        return bytes;
    }

    ReferenceChange change(const QStringList& known)
    {
        ReferenceChange change;
        // Three times in four a project the log has, if there is one. Otherwise any name, which
        // may be new or another spelling of one in the log.
        change.project = below(4) && !known.isEmpty() ? pick(known) : name();
        // Blanks or a tab around the name: the store has to trim it, while the expected results
        // are worked out from the trimmed name.
        if (below(6) == 0)
            change.project = pick(Cases).arg(change.project);
        const int kind = below(10);
        // One change in ten erases, four write an entry and five apply changes.
        if (kind == 0) {
            change.kind = ReferenceChange::Erase;
        } else if (kind < 5) {
            change.kind = ReferenceChange::WriteEntry;
            change.key = key();
            change.value = text();
        } else {
            change.kind = ReferenceChange::Apply;
            // May add nothing at all. addEdits() has to follow, which gives an empty change
            // something to do.
            for (int n = below(3); n > 0; --n)
                change.changes.added.append({key(), text()});
        }
        return change;
    }

    // Edits of entries the project has, and one of an entry that is gone.
    void addEdits(ReferenceChange& change, const Entries& entries)
    {
        if (change.kind != ReferenceChange::Apply)
            return;
        for (int n = below(3); n > 0 && !entries.isEmpty(); --n) {
            const LogEntry& entry = pick(entries);
            change.changes.edited.append({entry.key, entry.value, text()});
        }
        // No sample text is "gone", so this edit finds no entry, and expectedEntries() expects
        // nothing from it.
        if (below(5) == 0)
            change.changes.edited.append({key(), QStringLiteral("gone"), text()});
        if (change.changes.isEmpty())
            change.changes.added.append({key(), text()});
    }

private:
    std::mt19937 FRandom;

    // Names that meet at the edges of comparing: case in several scripts, the Kelvin sign beside
    // K, both forms of sharp s, dotless i, and spaces that blank trimming may or may not take. The
    // two emoji share their first UTF-16 unit and differ in the second.
    const QStringList Names = {"Alpha",
                               "alpha",
                               "ALPHA",
                               "Beta",
                               "Müller GmbH",
                               "MÜLLER GMBH",
                               "Łódź office",
                               "Straße",
                               "STRAẞE",
                               "K",
                               "k",
                               QStringLiteral("\u212A"),
                               "Emoji 🙂",
                               "Emoji 🙃",
                               QStringLiteral("\u00A0Nbsp\u00A0"),
                               "Nbsp",
                               QStringLiteral("Ideo\u3000"),
                               "Ideo",
                               "Ωmega",
                               "日本語",
                               "Привет",
                               "ı",
                               "I",
                               "Zed",
                               "zed"};
    // Blanks and control characters before and after the brackets, which decide whether a line is
    // a header at all and what its name is.
    const QStringList HeaderForms = {"[%1]",     "  [%1]  ", "\x0B[%1]", "\x0C[%1]",
                                     "\x1A[%1]", "[ %1 ]",   "[%1]\x1A", "\t[%1]\t"};
    const QStringList EntryForms = {"%1=%2",     " %1 = %2 ", "%1=\"%2\"",
                                    "%1=%2\x1A", "\x0B%1=%2", "%1= '%2' "};
    // Lines at the edge of the rules, such as a header without its closing bracket, one with a
    // bracket inside its name, an empty key and a lone control character.
    const QStringList Others = {"; comment",
                                "\x0B; comment",
                                "plain line",
                                "   ",
                                "\t",
                                "\x0C",
                                QStringLiteral("\u00A0"),
                                "[unclosed",
                                "=empty key",
                                "\x1A",
                                "a=b=c",
                                "[x]y]"};
    // The filler is in turn a comment, a plain line, a long value and a long key, since each is
    // read in its own way.
    const QStringList FillerForms = {";%1", "%1", "k=%1", "%1=v"};
    // Some of these fit Windows-1252 and some do not, so a change can force a log into another
    // encoding. The one with a line break becomes two lines in a generated log, but must become
    // one line when it is written as a change.
    const QStringList Texts = {"text",
                               "Größe € 5",
                               "\"quoted\"",
                               " blanks ",
                               "",
                               "Łódź",
                               "Привет мир",
                               "a=b",
                               "'single'",
                               "tab\there",
                               "end\x1A",
                               QStringLiteral("\u00A0nbsp\u00A0"),
                               "日本語のテキスト",
                               "line\nbreak",
                               "🙂"};
    const QStringList Cases = {"%1", "  %1  ", "\t%1"};
};

} // namespace

// The tests that use a log work on FPath: put() lays down its bytes, checkChange() writes and
// checkReading() only reads. A check that fails in one of these helpers returns from the helper
// alone, so a caller that goes on must ask QTest::currentTestFailed() first.
class TstLogFileReference : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writesMatchThePlainWriter();
    void oneProjectChangedAgainAndAgain();
    void casesOfTheWindowsReading_data();
    void casesOfTheWindowsReading();
    void bareUtf16IsToldByItsStructure_data();
    void bareUtf16IsToldByItsStructure();
    void atomicFileMatchesAByteArray();
    void utf16KeepsEveryUnit();

private:
    void put(const QByteArray& bytes);
    QByteArray contents() const;
    // Makes the change through the store and through the plain writer, and holds the
    // file against the plain writer's bytes and Windows' reading.
    void checkChange(const ReferenceChange& change, TextEncoding encoding, const QString& context);
    void checkReading(TextEncoding encoding, const QStringList& projects, const QString& context);

    std::unique_ptr<QTemporaryDir> FDir;
    QString FPath;
};

void TstLogFileReference::init()
{
    // The plain writer knows nothing of this computer's history of edits, which settles
    // two texts of one entry when the log comes from elsewhere: no ledger can be kept.
    qputenv("XDG_STATE_HOME", "/dev/null/state");
    FDir = std::make_unique<QTemporaryDir>();
    FPath = FDir->filePath(QStringLiteral("Projects.log"));
}

void TstLogFileReference::cleanup()
{
    // Removes the folder after each test and each data row; init() makes the next one.
    FDir.reset();
}

void TstLogFileReference::put(const QByteArray& bytes)
{
    // Replaces whatever the round before left. The file closes at the end of the function, so the
    // bytes are in place before a LogFile opens it.
    QFile file(FPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray TstLogFileReference::contents() const
{
    QFile file(FPath);
    // A missing log reads as an empty one, and checkChange() treats the two alike.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

namespace {

QString firstDifference(const QByteArray& actual, const QByteArray& expected)
{
    qsizetype at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    // Shows 48 bytes from 24 before the difference: one at byte 100 shows 76 to 123. Where one
    // array is the beginning of the other, the difference is at the end of the shorter.
    const qsizetype from = std::max<qsizetype>(0, at - 24);
    return QStringLiteral("sizes %1 and %2, first difference at %3: %4 | %5")
        .arg(actual.size())
        .arg(expected.size())
        .arg(at)
        .arg(QString::fromLatin1(actual.mid(from, 48).toHex(' ')),
             QString::fromLatin1(expected.mid(from, 48).toHex(' ')));
}

// Windows reads a file without a mark in the code page; this program takes an 8-bit one
// that is UTF-8 for UTF-8, decided anew at every read, and its reading rules are what is
// checked here. A UTF-16 file without a mark is read in the encoding it was made in.
TextEncoding modelEncoding(const QByteArray& file, TextEncoding made)
{
    // A mark decides before anything else. Without one, the encoding the file was made in counts
    // only if that is UTF-16 and a zero byte is still there, as any ASCII character leaves one: A
    // is 41 00 in little endian.
    const bool marked = file.startsWith("\xEF\xBB\xBF") || file.startsWith("\xFF\xFE") ||
                        file.startsWith("\xFE\xFF");
    // Emptied, such a file is a new one, which is written in UTF-8.
    return !marked && codeUnitSize(made) == 2 && file.contains('\0') ? made
                                                                     : referenceEncoding(file);
}

// Keys and texts are cut to 40 characters, since a generated one may have more than 300,000.
QString listed(const Entries& read, const Entries& wanted)
{
    QString text;
    for (const LogEntry& entry : read)
        text += "\n  read " + entry.key.left(40) + " = " + entry.value.left(40);
    for (const LogEntry& entry : wanted)
        text += "\n  want " + entry.key.left(40) + " = " + entry.value.left(40);
    return text;
}

QString sectionsListed(const QList<WindowsSection>& sections)
{
    QString text;
    for (const WindowsSection& section : sections) {
        text += "\n  [" + section.name.value_or("(none)").left(40) + "]";
        for (const WindowsSection::Key& key : section.keys)
            text += "\n    " + key.key.left(40) + (key.value ? " = " + key.value->left(40) : "");
    }
    return text;
}

QString describe(const ReferenceChange& change)
{
    // The full length follows a text that was cut, because the length is often what matters near a
    // buffer's edge.
    const auto cut = [](const QString& text) {
        return text.size() > 60 ? text.left(60) + QStringLiteral("…(%1)").arg(text.size()) : text;
    };
    QString text = QStringLiteral("%1 [%2]").arg(int(change.kind)).arg(change.project);
    if (change.kind == ReferenceChange::WriteEntry)
        text += QStringLiteral(" %1=%2").arg(cut(change.key), cut(change.value));
    for (const LogEntry& entry : change.changes.added)
        text += QStringLiteral(" +%1=%2").arg(cut(entry.key), cut(entry.value));
    for (const EntryEdit& edit : change.changes.edited)
        text +=
            QStringLiteral(" ~%1:%2->%3").arg(cut(edit.key), cut(edit.oldText), cut(edit.newText));
    return text;
}

} // namespace

void TstLogFileReference::checkReading(TextEncoding encoding, const QStringList& projects,
                                       const QString& context)
{
    const QByteArray file = contents();
    // The model works on the raw bytes and shares no reading with the store, so the two can
    // disagree.
    const QList<WindowsSection> windows = readAsWindows(file, modelEncoding(file, encoding));
    LogFile log(FPath);
    // Compares order and spelling too, not only which projects there are.
    QCOMPARE(log.listProjects(), windowsNames(windows));
    for (const QString& project : projects) {
        const QString name = profileTrimmed(project).toString();
        // The store gets the name as it was given, blanks included, and the model gets it trimmed;
        // both must find the same sections.
        const Entries read = log.readProject(project).toList();
        // A name of blanks alone must read as no entries, even if the log has a section whose name
        // is empty.
        const Entries expected = name.isEmpty() ? Entries() : gathered(windows, name);
        QVERIFY2(read == expected,
                 qPrintable(context + " reading [" + project + "]" + listed(read, expected)));
    }
}

void TstLogFileReference::checkChange(const ReferenceChange& change, TextEncoding encoding,
                                      const QString& context)
{
    // Taken before the store writes: the plain writer, the check after an error and the comparison
    // of the other sections all start from these bytes.
    const QByteArray before = contents();
    // No value means that the plain writer refuses the change. The store must then throw, and if
    // the plain writer accepts, the store must not.
    const std::optional<QByteArray> expected = referenceWrite(before, change);
    LogFile log(FPath);
    const QString what = context + " " + describe(change);
    try {
        switch (change.kind) {
        case ReferenceChange::Erase:
            log.eraseProject(change.project);
            break;
        case ReferenceChange::WriteEntry:
            log.writeEntry(change.project, change.key, change.value);
            break;
        case ReferenceChange::Apply:
            log.applyChanges(change.project, change.changes);
            break;
        }
    } catch (const EIniFileException& error) {
        QVERIFY2(!expected, qPrintable(what + ": " + error.message()));
        // A change that was refused must leave the log byte for byte as it was.
        QCOMPARE(contents(), before);
        return;
    }
    QVERIFY2(expected, qPrintable(what + ": no write error"));
    const QByteArray after = contents();
    // The bytes come first, as the strictest check. The readings below are a second one, which
    // would also catch a mistake that the store and the plain writer share.
    QVERIFY2(after == *expected, qPrintable(what + ": " + firstDifference(after, *expected)));

    // Windows reads every other section as before, and the project's as changed.
    const QList<WindowsSection> old = readAsWindows(before, modelEncoding(before, encoding));
    // The encoding is worked out again for the new bytes, because the write may have changed it,
    // for example from Windows-1252 to UTF-16LE.
    const QList<WindowsSection> changed = readAsWindows(after, modelEncoding(after, encoding));
    const QString project = profileTrimmed(change.project).toString();
    QVERIFY2(others(changed, project) == others(old, project),
             qPrintable(what + ": other sections" + sectionsListed(others(changed, project)) +
                        "\n was:" + sectionsListed(others(old, project))));
    const Entries read = gathered(changed, project);
    // The expected entries come from the old reading and the change alone, never from the new
    // file.
    const Entries wanted = expectedEntries(gathered(old, project), old, change);
    QVERIFY2(read == wanted, qPrintable(what + ": the project's entries" + listed(read, wanted)));
}

void TstLogFileReference::writesMatchThePlainWriter()
{
    const Rounds rounds(300);
    const quint32 seed = quint32(envNumber("HOURWELL_SEED", 21));
    LogMaker maker(seed);
    for (int round = 0; rounds.more(round); ++round) {
        TextEncoding generated;
        bool mark;
        put(maker.log(generated, mark));
        const QString context = QStringLiteral("seed %1 round %2").arg(seed).arg(round);
        // One to three changes to the same log, each starting from what the one before left, so
        // the store also meets files it wrote itself.
        for (int step = 1 + maker.below(3); step > 0; --step)
            try {
                LogFile log(FPath);
                const QStringList known = log.listProjects();
                ReferenceChange change = maker.change(known);
                // The edits are made from entries read just before the change; older ones might no
                // longer match their old text.
                maker.addEdits(change, log.readProject(change.project).toList());
                checkChange(change, generated, context);
                // A failure inside checkChange() only ended that call. Going on would bury its
                // message under later ones.
                if (QTest::currentTestFailed())
                    return;
                // The changed project is added to the list, since it may be new, or erased and due
                // to read as empty.
                checkReading(generated, known + QStringList{change.project}, context);
                if (QTest::currentTestFailed())
                    return;
            } catch (const EIniFileException& error) {
                // Reached when listing or reading the log throws; checkChange() handles the errors
                // of the write itself. The first 400 bytes are shown so that the log can be
                // recognised.
                QFAIL(qPrintable(context + ": " + error.message() + "\n" +
                                 QString::fromLatin1(contents().left(400).toHex(' '))));
            }
    }
}

namespace {

QString placeText(const SectionPlace& place)
{
    return QStringLiteral("%1/%2/%3").arg(place.begin).arg(place.body).arg(place.end);
}

// What a layout says, for comparing two.
QString layoutText(const LogLayout& layout)
{
    // Two layouts count as equal when these texts are equal, so a member of LogLayout that is
    // missing here is not compared. The line break is given in hex, as 0d0a for CR LF, because it
    // could not be seen otherwise.
    QString text = QStringLiteral("%1 size %2 data %3-%4 open %5 break %6 first %7 last %8 runs")
                       .arg(int(layout.encoding))
                       .arg(layout.size)
                       .arg(layout.dataBegin)
                       .arg(layout.dataEnd)
                       .arg(layout.endsOpen)
                       .arg(QString::fromLatin1(layout.lineBreak.toLatin1().toHex()))
                       .arg(placeText(layout.first), placeText(layout.last));
    for (const SectionPlace& run : layout.runs)
        text += u' ' + placeText(run);
    return text;
}

} // namespace

// Changes of one project one after the other, as a window makes them: each is made where
// the project's sections stand after the one before, which the store knows without a
// pass over the file. Each is held against the plain writer, and what the store knows of
// the file against a pass over a copy of it, which nothing is known of.
void TstLogFileReference::oneProjectChangedAgainAndAgain()
{
    const Rounds rounds(300);
    const quint32 seed = quint32(envNumber("HOURWELL_SEED", 22));
    LogMaker maker(seed);
    const QString copy = FPath + QStringLiteral(".copy");
    for (int round = 0; rounds.more(round); ++round) {
        TextEncoding generated;
        bool mark;
        put(maker.log(generated, mark));
        const QString context = QStringLiteral("seed %1 round %2").arg(seed).arg(round);
        QString project;
        for (int step = 0; step < 6; ++step) {
            // A new object at each step: what the store knows from the step before cannot come
            // from this one, and scanLog() below is given only a reader, the path and the project.
            LogFile log(FPath);
            const QStringList known = log.listProjects();
            ReferenceChange change = maker.change(known);
            // The first change settles the project for all six steps, with any blanks around its
            // name.
            if (project.isEmpty())
                project = change.project;
            change.project = project;
            // Only the last step may erase. An earlier erase turns into an Apply that is still
            // empty, so addEdits() must come after this line to fill it.
            if (change.kind == ReferenceChange::Erase && step < 5)
                change.kind = ReferenceChange::Apply; // now and then, not at once
            maker.addEdits(change, log.readProject(project).toList());
            checkChange(change, generated, context);
            if (QTest::currentTestFailed())
                return;
            // QFile::copy() does not overwrite, so the copy of the step before has to go first.
            QFile::remove(copy);
            QVERIFY(QFile::copy(FPath, copy));
            FileReader reader(FPath), fresh(copy);
            // The same scan of equal bytes under two paths. Positions that the store carried over
            // wrongly after a write differ from those found in the copy.
            const QString kept = layoutText(scanLog(reader, FPath, project));
            const QString found = layoutText(scanLog(fresh, copy, project));
            QVERIFY2(kept == found, qPrintable(context + " " + describe(change) +
                                               "\nkept: " + kept + "\nfound: " + found));
        }
    }
}

void TstLogFileReference::casesOfTheWindowsReading_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ReferenceChange>("change");
    QTest::addColumn<QByteArray>("encodingName");

    // Leaves the kind at its default, and so does the edit further down; checkChange() uses the
    // added and edited entries only for Apply.
    const auto add = [](const QString& project, const QString& key, const QString& text) {
        ReferenceChange change;
        change.project = project;
        change.changes.added = {{key, text}};
        return change;
    };
    const QString key = QStringLiteral("12/14/26 09:00:00 - 12/14/26 10:00:00");
    // Windows-1252 logs with CR LF of a few hundred entries that must become UTF-16LE.
    const auto cp1252Log = [&](qsizetype size, int projects) {
        // Fills each project up to its share of the size: 140 KB over three projects ends them
        // just past 47,786, 95,573 and 143,360 bytes. The bytes FC and 80 in each entry are not
        // valid UTF-8 where they stand, so the log cannot be taken for UTF-8.
        QByteArray log;
        for (int p = 0; p < projects; ++p) {
            log += "[" + QByteArray(1, char('A' + p)) + "]\r\n";
            while (log.size() < size * (p + 1) / projects)
                log += key.toLatin1() + "=M\xFC"
                                        "ller \x80 work\r\n";
        }
        return log;
    };
    // Windows-1252 has no Ł and no ź, so the one new entry makes the store encode the whole log
    // again, at two bytes a character: 40 KB become about 80.
    QTest::newRow("40 KB Windows-1252 log becomes UTF-16LE")
        << cp1252Log(40 * 1024, 1) << add("A", key, "Łódź") << QByteArray("Windows-1252");
    // With sections before and after the project, the parts that are only carried over must change
    // their encoding as well.
    QTest::newRow("140 KB Windows-1252 log, project in the middle, becomes UTF-16LE")
        << cp1252Log(140 * 1024, 3) << add("B", key, "Łódź") << QByteArray("Windows-1252");
    QTest::newRow("a pasted text of 70,000 characters")
        << QByteArray("[A]\n" + key.toLatin1() + "=x\n[B]\n") << add("A", key, QString(70000, u'p'))
        << QByteArray("UTF-8");
    // A key of exactly 64 KiB, so the equals sign is the first byte after it.
    ReferenceChange edit;
    edit.project = "A";
    edit.changes.edited = {{QString(65536, u'k'), "old", "new"}};
    QTest::newRow("an edit of an entry whose key is 65,536 characters")
        << QByteArray("[A]\n" + QByteArray(65536, 'k') + "=old\n[B]\nb=1\n") << edit
        << QByteArray("UTF-8");
    // The entry goes to A, so its place shows whether the line with the control character was
    // taken for the header that ends A. The next row adds to B instead, which shows whether that
    // header is found.
    QTest::newRow("header mark after VT")
        << QByteArray("[A]\na=1\n\x0B[B]\nb=1\n") << add("A", key, "t") << QByteArray("UTF-8");
    QTest::newRow("header mark after FF")
        << QByteArray("[A]\na=1\n\x0C[B]\nb=1\n") << add("B", key, "t") << QByteArray("UTF-8");
    QTest::newRow("log appended after a DOS end-of-file mark")
        << QByteArray("[A]\na=1\n\x1A[B]\nb=1\n") << add("A", key, "t") << QByteArray("UTF-8");
    QTest::newRow("comment mark after VT")
        << QByteArray("[A]\n\x0B;a=1\n") << add("A", key, "t") << QByteArray("UTF-8");
    QTest::newRow("0x1A at the end of the file")
        << QByteArray("[A]\na=Text\x1A") << add("A", key, "t") << QByteArray("UTF-8");
    // The literals are split because a hex escape takes every hex digit that follows: unsplit, the
    // letter A would become part of the escape for the byte A0. The rows with sharp s are split
    // for the same reason.
    QTest::newRow("non-breaking spaces stay part of a name")
        << QByteArray("[\xC2\xA0"
                      "A\xC2\xA0]\na=1\n[A]\nb=2\n")
        << add("A", key, "t") << QByteArray("UTF-8");
    QTest::newRow("ideographic space stays part of a value")
        << QByteArray("[A]\na=\xE3\x80\x80x\xE3\x80\x80\n") << add("A", key, "t")
        << QByteArray("UTF-8");
    // STRASSE is a third spelling. A comparison that unfolds sharp s to ss would wrongly find one
    // of the two sections.
    QTest::newRow("sharp s and capital sharp s are two projects")
        << QByteArray("[Stra\xC3\x9F"
                      "e]\na=1\n[STRA\xE1\xBA\x9E"
                      "E]\nb=2\n")
        << add("STRASSE", key, "t") << QByteArray("UTF-8");
    // This name differs from the second header only in the case of plain letters, but from the
    // first in the kind of sharp s.
    QTest::newRow("capital sharp s") << QByteArray("[Stra\xC3\x9F"
                                                   "e]\na=1\n[STRA\xE1\xBA\x9E"
                                                   "E]\nb=2\n")
                                     << add("straẞe", key, "t") << QByteArray("UTF-8");
    // Unicode lowers the Kelvin sign to an ordinary k, so a comparison by lower case would join
    // the two sections.
    QTest::newRow("Kelvin sign and k are two projects")
        << QByteArray("[\xE2\x84\xAA]\na=1\n[k]\nb=2\n") << add("K", key, "t")
        << QByteArray("UTF-8");
    // In UTF-16 both names begin with D83D; only the second units differ, DE42 and DE43.
    QTest::newRow("names that differ outside the BMP")
        << QByteArray("[\xF0\x9F\x99\x82]\na=1\n[\xF0\x9F\x99\x83]\nb=2\n") << add("🙃", key, "t")
        << QByteArray("UTF-8");
    QTest::newRow("line added before a blank line of a lone LF in a CR log")
        << QByteArray("[A]\ra=1\n\n[B]\r") << add("A", key, "t") << QByteArray("UTF-8");
    QTest::newRow("CR LF pair across the 128 KiB read-buffer edge")
        << QByteArray(";" + QByteArray(128 * 1024 - 3, 'c') + "\r\n[A]\r\na=1\r\n")
        << add("A", key, "t") << QByteArray("Windows-1252");
    QTest::newRow("first line's CR LF across the buffer edge")
        << QByteArray("[A]" + QByteArray(128 * 1024 - 5, ' ') + "\r\na=1\r\n") << add("A", key, "t")
        << QByteArray("Windows-1252");
}

void TstLogFileReference::casesOfTheWindowsReading()
{
    QFETCH(QByteArray, file);
    QFETCH(ReferenceChange, change);
    QFETCH(QByteArray, encodingName);
    const TextEncoding encoding =
        encodingName == "UTF-8" ? TextEncoding::Utf8 : TextEncoding::Windows1252;
    put(file);
    // Read once before the change and once after it, so a fault in reading shows apart from a
    // fault in writing.
    checkReading(encoding, {change.project}, QTest::currentDataTag());
    checkChange(change, encoding, QTest::currentDataTag());
    if (QTest::currentTestFailed())
        return;
    checkReading(encoding, {change.project}, QTest::currentDataTag());
}

void TstLogFileReference::bareUtf16IsToldByItsStructure_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("encoding"); // -1: refused

    const QString key = QStringLiteral("14.12.2026 09:00:00 - 14.12.2026 10:00:00");
    // Cyrillic letters have 04 as their high byte, so in these texts zero bytes come mainly from
    // the ASCII characters between them.
    QString cyrillic = QStringLiteral("[Проект]\r\n");
    for (int i = 0; i < 50; ++i)
        cyrillic += key + QStringLiteral("=Работа над отчётом о продажах за квартал\r\n");
    // Here bytes mislead: the low bytes of 一, 上 and 不 are 00, 0A and 0D. In little endian they
    // stand where ASCII has its letters, so a search for single bytes would see NULs and line
    // breaks inside characters.
    QString cjk = QStringLiteral("[一上不]\r\n");
    for (int i = 0; i < 50; ++i)
        cjk += key + QStringLiteral("=一上不最一上不最一上不最一上不最作業の記録\r\n");
    const QString latin = QStringLiteral("[Alpha]\n") + key + QStringLiteral("=Work\n");
    QTest::newRow("mostly Cyrillic, little endian")
        << encodeText(TextEncoding::Utf16LE, cyrillic) << int(TextEncoding::Utf16LE);
    QTest::newRow("mostly Cyrillic, big endian")
        << encodeText(TextEncoding::Utf16BE, cyrillic) << int(TextEncoding::Utf16BE);
    QTest::newRow("CJK with zero low bytes and CR LF bytes in characters")
        << encodeText(TextEncoding::Utf16LE, cjk) << int(TextEncoding::Utf16LE);
    // The euro sign is AC 20 in little endian, so the log ends in 4,200 bytes without a zero among
    // them, and without a line break.
    QTest::newRow("2,100 euro signs")
        << encodeText(TextEncoding::Utf16LE, latin + QStringLiteral("k=") + QString(2100, u'€'))
        << int(TextEncoding::Utf16LE);
    QTest::newRow("one header line without a break")
        << encodeText(TextEncoding::Utf16LE, QStringLiteral("[Проект]"))
        << int(TextEncoding::Utf16LE);
    // The length is given because a QByteArray made from a plain literal ends at the first NUL.
    QTest::newRow("8-bit log with a NUL after a line break")
        << QByteArray("[X]\nk=a\0b\n\0\n[Alpha]\na=1\n", 24) << int(TextEncoding::Utf8);
    QTest::newRow("8-bit log with a NUL in a text")
        << QByteArray("[Alpha]\r\nk=a\0b\r\n", 16) << int(TextEncoding::Windows1252);
    // Each third byte is zero, which puts the zeros on even and odd places in turn, so neither
    // byte order fits.
    QByteArray noise;
    for (int i = 0; i < 400; ++i)
        noise += char(i % 3 == 0 ? 0 : 'a' + i % 26);
    QTest::newRow("NUL bytes in no pattern") << noise << -1;
    QTest::newRow("unpaired surrogates") << QByteArray("[\0A\0]\0\n\0\0\xDC"
                                                       "a\0=\0b\0\n\0",
                                                       20)
                                         << -1;
}

void TstLogFileReference::bareUtf16IsToldByItsStructure()
{
    QFETCH(QByteArray, file);
    QFETCH(int, encoding);
    put(file);
    LogFile log(FPath);
    try {
        log.applyChanges("Alpha", {{{"k", "Müller"}}, {}});
        QVERIFY2(encoding >= 0, "no error");
    } catch (const EIniFileException& error) {
        QVERIFY2(encoding < 0, qPrintable(error.message()));
        // A log whose encoding cannot be told must not be touched.
        QCOMPARE(contents(), file);
        return;
    }
    const QByteArray after = contents();
    // In the rows that are accepted, Alpha is either the last section or missing, so the entry
    // goes to the end and all the old bytes must stand unchanged before it.
    QVERIFY(after.startsWith(file));
    const TextEncoding expected = TextEncoding(encoding);
    // The entry is written in the file's encoding: read so, it is the project's last.
    QCOMPARE(gathered(readAsWindows(after, expected), "Alpha").back(), (LogEntry{"k", "Müller"}));
    // The store tells the encoding of the longer file anew here, and its own addition must not
    // change the answer.
    QCOMPARE(log.readProject("Alpha").toList().back(), (LogEntry{"k", "Müller"}));
}

void TstLogFileReference::atomicFileMatchesAByteArray()
{
    // Random writes, copies of another file and appends, of sizes around the file's
    // buffer, against the same calls made on a byte array.
    const QString sourcePath = FDir->filePath("source");
    // The source is longer than the largest piece copied, 393,233 bytes against 204,800, so the
    // remainder that picks a start is never taken by zero.
    QByteArray source(3 * 128 * 1024 + 17, Qt::Uninitialized);
    std::mt19937 random(7);
    for (char& c : source)
        c = char('a' + random() % 26);
    {
        QFile file(sourcePath);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(source);
    }
    const int from = ::open(QFile::encodeName(sourcePath).constData(), O_RDONLY);
    QVERIFY(from >= 0);
    const qsizetype edges[] = {1,
                               2,
                               64 * 1024 - 1,
                               64 * 1024,
                               64 * 1024 + 1,
                               128 * 1024 - 1,
                               128 * 1024,
                               128 * 1024 + 1,
                               200 * 1024};
    const Rounds rounds(300, 3);
    for (int round = 0; rounds.more(round); ++round) {
        QByteArray expected;
        {
            AtomicFile file(FPath, FPath);
            for (int step = int(random() % 8); step >= 0; --step) {
                // Two pieces in three have 0 to 63 bytes and fill the buffer bit by bit; the
                // others have a size at one of the edges.
                const qsizetype size =
                    random() % 3 ? qsizetype(random() % 64) : edges[random() % std::size(edges)];
                if (random() % 3) {
                    // Each write has its own letter, by its step, so a piece that is lost or out
                    // of place shows in the bytes.
                    const QByteArray bytes(size, char('A' + step));
                    file.write(bytes);
                    expected += bytes;
                } else {
                    const qsizetype begin = random() % (source.size() - size);
                    file.copy(from, begin, begin + size);
                    expected += source.sliced(begin, size);
                }
            }
            FolderLock lock(FDir->path(), FPath);
            // In the first round there is no file yet and this gives -1, which commit() must
            // accept. Later rounds replace the file of the round before.
            const int old = ::open(QFile::encodeName(FPath).constData(), O_RDONLY);
            QVERIFY(file.commit(old, lock));
            if (old >= 0)
                ::close(old);
            // This comes after the commit, when the file already stands under its name, and while
            // the lock is still held. It adds either a few bytes or a full 128 KiB.
            const QByteArray appended(random() % 2 ? 10 : 128 * 1024, 'z');
            file.append(appended);
            expected += appended;
        }
        QVERIFY2(contents() == expected, qPrintable(QStringLiteral("round %1: ").arg(round) +
                                                    firstDifference(contents(), expected)));
    }
    ::close(from);
}

// Lines copied through a decode and an encode keep their bytes: lone surrogates, and a
// U+FEFF at the start of a piece, which is a character there, not the file's mark.
void TstLogFileReference::utf16KeepsEveryUnit()
{
    std::mt19937 random(16);
    // Both byte orders of the mark, the first and last of the high and of the low surrogates, NUL
    // and CR.
    const char16_t odd[] = {0xFEFF, 0xFFFE, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0x0000, u'\r', u'a'};
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        for (int unit = int(random() % 12); unit >= 0; --unit) {
            const char16_t c = random() % 2 ? odd[random() % std::size(odd)] : char16_t(random());
            // The bytes are laid down low byte first and then read in both orders. FEFF in one
            // order is FFFE in the other, so the mark's character turns up in both.
            bytes += char(c & 0xFF);
            bytes += char(c >> 8);
        }
        for (const TextEncoding encoding : {TextEncoding::Utf16LE, TextEncoding::Utf16BE})
            QCOMPARE(encodeText(encoding, decodeText(encoding, bytes)), bytes);
    }
}

// Runs with a QCoreApplication, so no display is needed. The moc output is included below because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TstLogFileReference)
#include "tst_logfile_reference.moc"
