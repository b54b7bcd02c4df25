/*
 * Checks that the text made for a moment, the key joined from two such texts and the reading of
 * that key agree with one another. Table rows feed timeText() with fixed formats, and one test
 * pins what the C locale supplies. Keys are composed from a start and a stop, split again inside a
 * longer text, then written to a log in a temporary folder and used there to find the entry for an
 * edit. The tests share no state, so their order does not matter.
 */
#include "EntryKey.h"
#include "LogFile.h"
#include "TimeText.h"

#include <QtTest>

class TstTimeText : public QObject
{
    Q_OBJECT

private slots:
    void timeText_data();
    void timeText();
    void regionalFormatsComeFromLcTime();
    void entryKey_data();
    void entryKey();
    void keyReadsBackAsComposed();
};

void TstTimeText::timeText_data()
{
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QByteArray>("shortDate");
    QTest::addColumn<QString>("expected");

    const QDate day(2012, 3, 3);
    const QByteArray german = "%d.%m.%Y";
    QTest::newRow("day.month.year with time")
        << QDateTime(day, QTime(9, 15, 2)) << german << "03.03.2012 09:15:02";
    QTest::newRow("milliseconds never show")
        << QDateTime(day, QTime(13, 5, 0, 999)) << german << "03.03.2012 13:05:00";
    QTest::newRow("midnight is the date alone")
        << QDateTime(day, QTime(0, 0, 0)) << german << "03.03.2012";
    // Half a second past midnight still counts as midnight: what decides is the time as it would
    // be shown, 00:00:00, not whether the QTime is exactly zero.
    QTest::newRow("midnight with milliseconds is the date alone")
        << QDateTime(day, QTime(0, 0, 0, 500)) << german << "03.03.2012";
    QTest::newRow("one second past midnight has its time")
        << QDateTime(day, QTime(0, 0, 1)) << german << "03.03.2012 00:00:01";
    QTest::newRow("year-month-day date")
        << QDateTime(day, QTime(23, 59, 59)) << QByteArray("%Y-%m-%d") << "2012-03-03 23:59:59";
    // A day padded with a blank (glibc's bg_BG, as_IN, km_KH) would lead the key with a
    // blank that a read trims away.
    QTest::newRow("day padded with a blank")
        << QDateTime(day, QTime(9, 15, 2)) << QByteArray("%e.%m.%Y") << "3.03.2012 09:15:02";
    // A format with text of its own, as ja_JP's; the C library's bytes are UTF-8.
    QTest::newRow("date with non-ASCII text")
        << QDateTime(day, QTime(9, 15, 2)) << QByteArray("%Y年%m月%d日")
        << "2012年03月03日 09:15:02";
    // Both special cases at once: "%e" turns day 3 into " 3", and the blank must go even though no
    // time follows.
    QTest::newRow("day padded with a blank, midnight")
        << QDateTime(day, QTime(0, 0)) << QByteArray("%e.%m.%Y") << "3.03.2012";
}

void TstTimeText::timeText()
{
    QFETCH(QDateTime, moment);
    QFETCH(QByteArray, shortDate);
    QFETCH(QString, expected);
    // The leading :: is needed: inside the class the plain name finds the test slot, which takes
    // no arguments.
    QCOMPARE(::timeText(moment, {shortDate, "%H:%M:%S"}), expected);
}

void TstTimeText::regionalFormatsComeFromLcTime()
{
    // The tests run with LC_TIME=C, which every machine has.
    const TimeFormats formats = regionalTimeFormats();
    QCOMPARE(formats.shortDate, QByteArray("%m/%d/%y"));
    QCOMPARE(formats.longTime, QByteArray("%H:%M:%S"));
    // "%y" keeps two digits of the year, so 2012 ends up as 12.
    QCOMPARE(::timeText(QDateTime(QDate(2012, 3, 3), QTime(9, 15, 2)), formats),
             QStringLiteral("03/03/12 09:15:02"));
}

void TstTimeText::entryKey_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("stop");
    QTest::addColumn<QString>("key");

    QTest::newRow("day.month.year") << "03.03.2012 09:15:02"
                                    << "03.03.2012 11:40:57"
                                    << "03.03.2012 09:15:02 - 03.03.2012 11:40:57";
    // The hyphens within a date have no blanks around them, so the split has to look for " - " and
    // not for a bare hyphen. The stop is a midnight, hence a date alone.
    QTest::newRow("dates with hyphens") << "2012-03-03 23:59:59"
                                        << "2012-03-04"
                                        << "2012-03-03 23:59:59 - 2012-03-04";
    QTest::newRow("same second") << "03.03.2012 09:15:02"
                                 << "03.03.2012 09:15:02"
                                 << "03.03.2012 09:15:02 - 03.03.2012 09:15:02";
    // An empty stop adds no separator, and a key without one reads back as all start and an empty
    // stop.
    QTest::newRow("hand-written key without separator") << "yesterday"
                                                        << ""
                                                        << "yesterday";
}

void TstTimeText::entryKey()
{
    QFETCH(QString, start);
    QFETCH(QString, stop);
    QFETCH(QString, key);
    QCOMPARE(composeEntryKey(start, stop), key);
    // The key inside a longer text, as it stands in a project's buffer.
    const QString text = "x=" + key + "=y";
    // The key starts at offset 2, behind "x=", and the second number is its length, not its end.
    // The resulting times are resolved against a text by in(), so they need the same text that was
    // split.
    const EntryTimes times = splitEntryKey(text, {2, key.size()});
    QCOMPARE(times.start.in(text).toString(), start);
    QCOMPARE(times.stop.in(text).toString(), stop);
}

// An entry stopped under any format is found again by its key: an edit of it lands.
void TstTimeText::keyReadsBackAsComposed()
{
    QTemporaryDir dir;
    LogFile log(dir.filePath("Projects.log"));
    // "%k" pads the hour with a blank as "%e" does the day: 9:00 on the 3rd has both blanks, 10:00
    // has the day's alone.
    const TimeFormats padded{"%e.%m.%Y", "%k:%M:%S"};
    const QDate day(2026, 12, 3);
    const QString key = composeEntryKey(::timeText(QDateTime(day, QTime(9, 0)), padded),
                                        ::timeText(QDateTime(day, QTime(10, 0)), padded));
    log.applyChanges("Alpha", {{{key, "typed"}}, {}});
    QCOMPARE(log.readProject("Alpha").key(0).toString(), key);
    // The edit names its entry by key and old text, so it lands only if the key in the file still
    // equals the composed one.
    log.applyChanges("Alpha", {{}, {{key, "typed", "edited"}}});
    // Comparing the whole list also catches an edit that was added as a second entry.
    QCOMPARE(log.readProject("Alpha").toList(), (QList<LogEntry>{{key, "edited"}}));
}

QTEST_GUILESS_MAIN(TstTimeText)
#include "tst_timetext.moc"
