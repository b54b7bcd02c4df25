#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <utility>

// What this computer's own edits made of entries' texts in one log. A sync tool keeps no
// common ancestor of two versions, so when a conflict copy and the log hold one entry with
// two texts, only this tells an old text coming back from another computer from a newer
// one: a text this computer replaced is the older. Nothing but the user's edits here goes
// in, so a hand edit or another computer's text is never taken for an old one (but the
// very text replaced here, when the other computer edits it back); entries no edit here
// concerns keep both texts.
class EditHistory
{
public:
    // project and key as they compare (projectKey); edits are added in the order made.
    void add(const QString& project, const QString& key, const QString& oldText,
             const QString& newText);
    // Adds the edits of a change about to be made: the newest, and the texts they replace
    // stay in the log for them to replace.
    void appendPending(const EditHistory& pending);
    bool isAboutToChange(const QString& project, const QString& key, const QString& text) const
    {
        return FAboutToChange.contains(project + QChar(0) + key + QChar(0) + text);
    }
    bool isEmpty() const { return FEdits.isEmpty(); }
    QSet<QString> projects() const;
    bool concerns(const QString& project, const QString& key) const
    {
        return FEdits.contains({project, key});
    }
    // Whether this computer, by one edit or several one after the other, made older into
    // newer since older last came about here.
    bool isOlder(const QString& project, const QString& key, const QString& older,
                 const QString& newer) const;

private:
    // Each entry's edits, old text and new, in the order made.
    QHash<std::pair<QString, QString>, QList<std::pair<QString, QString>>> FEdits;
    QList<std::pair<std::pair<QString, QString>, std::pair<QString, QString>>> FOrder;
    QSet<QString> FAboutToChange; // project, key and text, NUL between
};

// The ledger of a log's edits on this computer: a file of the user's state folder
// ($XDG_STATE_HOME/hourwell, else ~/.local/state/hourwell) named by the log's real path,
// outside the synced folder. Its lines are kept for KeepDays; it serves a merge and is
// never needed to read the log, so a ledger that cannot be written or read costs only
// that a conflict keeps both texts, as without it.
namespace EditLedger {

inline constexpr int KeepDays = 60;

// The ledger's file for a log's real path; empty where the user has no home.
QString fileFor(const QString& target);
// The edits of the last KeepDays; older lines are dropped from the file.
EditHistory load(const QString& target);
struct Edit
{
    QString key, oldText, newText;
};
// Appends the edits of a project's entries that were just written.
void note(const QString& target, const QString& project, const QList<Edit>& edits);

} // namespace EditLedger
