#include "StatusPolicy.h"

#include <QtTest>

// What the status line says, told what happened, without a window:
//   failed N CAUSE      a write failed, N rows not in the log
//   stored              a write stored all
//   unprotected         the record could not be saved; protected: it could again
//   added COPY N        a merge added N entries from COPY
//   kept COPY WHY       a merge kept COPY beside the log
//   recovered N         the start stored N entries copies left (of project P)
//   fifos N             the start left N FIFOs named like records alone
class TstStatusPolicy : public QObject
{
    Q_OBJECT

private slots:
    void says_data();
    void says();
    void recoveredRowIsSelectedOnce();
};

namespace {

RecoveredRecord recoveredEntries(int count)
{
    RecoveredRecord record;
    record.record = QStringLiteral("/log/Projects.log.open-1");
    record.project = QStringLiteral("P");
    for (int i = 0; i < count; ++i)
        record.stored.append({QStringLiteral("k%1").arg(i), QStringLiteral("t%1").arg(i)});
    return record;
}

void tell(StatusPolicy& policy, const QString& event)
{
    const QStringList words = event.split(u' ');
    const QString& verb = words[0];
    if (verb == "failed")
        policy.notStored(words[1].toInt(), words.mid(2).join(u' '));
    else if (verb == "stored")
        policy.notStored(0, QString());
    else if (verb == "unprotected" || verb == "protected")
        policy.setProtected(verb == "protected");
    else if (verb == "added")
        policy.merged({{words[1], words[2].toInt(), QString(), {}}});
    else if (verb == "kept")
        policy.merged({{words[1], 0, words.mid(2).join(u' '), {}}});
    else if (verb == "recovered")
        policy.recovered({recoveredEntries(words[1].toInt())});
    else if (verb == "fifos") {
        QList<RecoveredRecord> records(words[1].toInt());
        for (RecoveredRecord& record : records) {
            record.record = QStringLiteral("/log/Projects.log.open-1");
            record.problem = NotARecord::Fifo;
        }
        policy.recovered(records);
    }
}

} // namespace

void TstStatusPolicy::says_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("details"); // the tooltip's first line, where shown is not all

    const QString next = " The next Stop, an edit or closing the window writes them.";
    QTest::newRow("nothing happened") << QStringList() << QString() << QString();
    QTest::newRow("a failed write")
        << QStringList{"failed 1 Not a directory"}
        << "1 entry is not yet in the log: Not a directory." + next << QString();
    QTest::newRow("a cause that ends in a full stop keeps one")
        << QStringList{"failed 2 Disk full."}
        << "2 entries are not yet in the log: Disk full." + next << QString();
    QTest::newRow("a failed write, then all stored")
        << QStringList{"failed 1 Not a directory", "stored"} << QString() << QString();
    QTest::newRow("a record not saved, and saved again")
        << QStringList{"unprotected", "protected"} << QString() << QString();
    QTest::newRow("a record not saved")
        << QStringList{"unprotected"}
        << "This entry is not protected against a crash: its record beside the log could not "
           "be written."
        << QString();
    QTest::newRow("two merges: the newest, the earlier where asked")
        << QStringList{"added a.log 2", "added b.log 1"}
        << "1 entry from another computer merged (b.log). The tooltip lists the earlier ones."
        << "2 entries from another computer merged (a.log).";
    QTest::newRow("a copy kept is told once")
        << QStringList{"kept /s/c.log it has lines other than entries",
                       "kept /s/c.log it has lines other than entries"}
        << "A copy of the log from another computer is kept beside it: /s/c.log (it has lines "
           "other than entries). Merge what remains in it by hand."
        << QString();
    QTest::newRow("one recovered entry is told as it is")
        << QStringList{"recovered 1"}
        << "Recovered an entry the program could not store before it ended: P, k0, stored with "
           "the text typed."
        << QString();
    QTest::newRow("three recovered entries are counted")
        << QStringList{"recovered 3"}
        << "Recovered 3 entries the program could not store before it ended. The tooltip lists "
           "them."
        << "Recovered an entry the program could not store before it ended: P, k0, stored with "
           "the text typed.";
    QTest::newRow("a failed write comes before what the start recovered")
        << QStringList{"recovered 1", "failed 1 Not a directory"}
        << "1 entry is not yet in the log: Not a directory." + next +
               "\nRecovered an entry the program could not store before it ended: P, k0, stored "
               "with the text typed."
        << QString();
    QTest::newRow("what was left alone is named as what it is")
        << QStringList{"fifos 5"}
        << "Left alone beside the log: 5 FIFOs named like records. The tooltip lists them."
        << "Left alone beside the log: /log/Projects.log.open-1 (a FIFO, not a record).";
    QTest::newRow("a hundred lines at most where asked")
        << QStringList{"recovered 150"}
        << "Recovered 150 entries the program could not store before it ended. The tooltip "
           "lists them."
        << "Recovered an entry the program could not store before it ended: P, k0, stored with "
           "the text typed.";
}

void TstStatusPolicy::says()
{
    QFETCH(QStringList, events);
    QFETCH(QString, shown);
    QFETCH(QString, details);
    StatusPolicy policy({"%m/%d/%y", "%H:%M:%S"});
    for (const QString& event : events)
        tell(policy, event);
    const StatusPolicy::Status status = policy.status();
    QCOMPARE(status.shown, shown);
    QCOMPARE(status.details.section(u'\n', 0, 0), details);
    QCOMPARE(status.visible, !shown.isEmpty());
    const QStringList listed = status.details.split(u'\n');
    QVERIFY(listed.size() <= 101);
    if (listed.size() == 101)
        QCOMPARE(listed.last(), QStringLiteral("… and 50 more."));
}

// The recovered row of a project is selected the first time it is shown; once the user
// went on to another project, never again.
void TstStatusPolicy::recoveredRowIsSelectedOnce()
{
    StatusPolicy policy({"%m/%d/%y", "%H:%M:%S"});
    policy.recovered({recoveredEntries(1)});
    QCOMPARE(policy.rowToSelect("p"), QStringLiteral("k0")); // letter case aside
    policy.selected("P");
    QCOMPARE(policy.rowToSelect("P"), QStringLiteral("k0")); // typed on, letter by letter
    QCOMPARE(policy.rowToSelect("Other"), QString());
    QCOMPARE(policy.rowToSelect("P"), QString());
}

QTEST_GUILESS_MAIN(TstStatusPolicy)
#include "tst_statuspolicy.moc"
