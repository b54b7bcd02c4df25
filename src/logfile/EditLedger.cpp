/*
 * Remembers which text replaced which in a log's entries, in memory and in a text file that
 * outlives the program. note appends a line for each edit; load turns the lines still young enough
 * back into an EditHistory, whose isOlder follows the chain of edits from one text to another.
 * Lines stand in the order of the edits, and the answers depend on it. Failures with the file are
 * not reported to the caller.
 */
#include "EditLedger.h"

#include "PrivateFile.h"
#include "ProfileText.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

void EditHistory::add(const QString& project, const QString& key, const QString& oldText,
                      const QString& newText)
{
    FEdits[{project, key}].append({oldText, newText});
    // FEdits loses the order between different entries; FOrder keeps it, so that appendPending can
    // replay the edits as they were made.
    FOrder.append({{project, key}, {oldText, newText}});
}

void EditHistory::appendPending(const EditHistory& pending)
{
    for (const auto& [entry, edit] : pending.FOrder) {
        add(entry.first, entry.second, edit.first, edit.second);
        // Only the old text goes in: isAboutToChange answers for a text the pending edit replaces,
        // not for the one it brings.
        FAboutToChange.insert(entry.first + QChar(0) + entry.second + QChar(0) + edit.first);
    }
}

QSet<QString> EditHistory::projects() const
{
    QSet<QString> projects;
    for (auto it = FEdits.cbegin(); it != FEdits.cend(); ++it)
        projects.insert(it.key().first);
    return projects;
}

bool EditHistory::isOlder(const QString& project, const QString& key, const QString& older,
                          const QString& newer) const
{
    const auto edits = FEdits.constFind({project, key});
    if (edits == FEdits.cend() || older == newer)
        return false;
    // Follows the edits made after the last one that gave the entry the older text: a
    // text edited back is as new as that edit made it, and a text that came from
    // elsewhere is older than nothing but what it was edited into.
    qsizetype from = 0;
    for (qsizetype i = 0; i < edits->size(); ++i) {
        if ((*edits)[i].second == older)
            from = i + 1;
    }
    // One pass is enough, as the edits are in order. After A to B, B to C and C to A, the search
    // from A starts behind the third edit and reaches nothing, so A is not older than C; from C it
    // starts at the third and reaches A, so C is older than A.
    QSet<QString> reached{older};
    for (qsizetype i = from; i < edits->size(); ++i) {
        if (reached.contains((*edits)[i].first))
            reached.insert((*edits)[i].second);
    }
    return reached.contains(newer);
}

namespace EditLedger {

namespace {

// Fields are separated by tabs; a text may hold anything but NUL.
QString escaped(QString text)
{
    // The backslash goes first: done later, it would double the one just written for a tab, and
    // unescaped would read back a backslash and a "t".
    text.replace(u'\\', QStringLiteral("\\\\"));
    text.replace(u'\t', QStringLiteral("\\t"));
    text.replace(u'\n', QStringLiteral("\\n"));
    text.replace(u'\r', QStringLiteral("\\r"));
    return text;
}

QString unescaped(QStringView text)
{
    QString plain;
    plain.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            plain += text[i];
            continue;
        }
        const QChar next = text[++i];
        plain += next == u't'   ? QChar(u'\t')
                 : next == u'n' ? QChar(u'\n')
                 : next == u'r' ? QChar(u'\r')
                                : next;
    }
    return plain;
}

QString headerFor(const QString& target)
{
    // Escaped, so that a path with a line break still gives a header of one line.
    return QStringLiteral("log\t") + escaped(target) + u'\n';
}

bool writeAll(int descriptor, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t wrote =
            ::write(descriptor, bytes.constData() + done, size_t(bytes.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += wrote;
    }
    return true;
}

// Writes the ledger anew through a file renamed over it.
void rewrite(const QString& file, const QByteArray& bytes)
{
    const QByteArray path = nativePath(file), temporary = path + ".new";
    const int descriptor =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    const bool written = writeAll(descriptor, bytes);
    // close may be the first to report a failed write, so its result counts before the rename; if
    // either fails, the old ledger stays.
    if (::close(descriptor) == 0 && written)
        ::rename(temporary.constData(), path.constData());
    else
        ::unlink(temporary.constData());
}

} // namespace

QString fileFor(const QString& target)
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // An unset or relative XDG_STATE_HOME is passed over for HOME; if that is no absolute path
    // either, the name is empty and callers do without a ledger.
    if (!QDir::isAbsolutePath(state)) {
        const QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home))
            return {};
        state = home + QStringLiteral("/.local/state");
    }
    // 32 hex digits are the first 128 bits of the hash; the header holds the full path for load to
    // compare.
    const QByteArray hash =
        QCryptographicHash::hash(target.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    return state + QStringLiteral("/hourwell/edits-") + QString::fromLatin1(hash) +
           QStringLiteral(".txt");
}

EditHistory load(const QString& target)
{
    EditHistory history;
    const QString file = fileFor(target);
    QFile ledger(file);
    if (file.isEmpty() || !ledger.open(QIODevice::ReadOnly))
        return history;
    const QString text = QString::fromUtf8(ledger.readAll());
    const QString header = headerFor(target);
    if (!text.startsWith(header))
        return history; // another log's, by a clash of names: none of ours
    const qint64 since = QDateTime::currentSecsSinceEpoch() - qint64(KeepDays) * 24 * 3600;
    QString kept = header;
    bool dropped = false;
    for (QStringView line : QStringView(text).sliced(header.size()).split(u'\n')) {
        const QList<QStringView> fields = line.split(u'\t');
        bool known = false;
        const qint64 made = fields.value(0).toLongLong(&known);
        // Time, project, key, old text and new text make five fields. The empty piece after the
        // last line break fails here too, but is no reason to rewrite the file.
        if (!known || fields.size() != 5 || made < since) {
            dropped = dropped || !line.isEmpty();
            continue;
        }
        history.add(unescaped(fields[1]), unescaped(fields[2]), unescaped(fields[3]),
                    unescaped(fields[4]));
        kept += line;
        kept += u'\n';
    }
    if (dropped)
        rewrite(file, kept.toUtf8());
    return history;
}

void note(const QString& target, const QString& project, const QList<Edit>& edits)
{
    if (edits.isEmpty())
        return;
    const QString file = fileFor(target);
    if (file.isEmpty())
        return;
    const QString folder = QFileInfo(file).absolutePath();
    if (!QDir().mkpath(folder))
        return;
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int descriptor =
        ::open(nativePath(file).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return;
    QString lines;
    // An empty ledger gets its header first; without it load would pass over the whole file.
    if (::lseek(descriptor, 0, SEEK_END) == 0)
        lines = headerFor(target);
    const QString made = QString::number(QDateTime::currentSecsSinceEpoch());
    // Put through projectKey here, because load hands the stored names to the history as they are.
    const QString name = escaped(projectKey(project));
    for (const Edit& edit : edits) {
        lines += made + u'\t' + name + u'\t' + escaped(projectKey(edit.key)) + u'\t' +
                 escaped(edit.oldText) + u'\t' + escaped(edit.newText) + u'\n';
    }
    // One write, so that lines of two programs appending at once do not interleave.
    writeAll(descriptor, lines.toUtf8());
    ::close(descriptor);
}

} // namespace EditLedger
