#include "SyncCopies.h"

#include "CopyNames.h"
#include "EIniFileException.h"
#include "EditLedger.h"
#include "LogFile.h"
#include "LogRewrite.h"
#include "PrivateFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What the log's sections of one name hold, as far as a copy's lines are looked for in
// them.
struct Section
{
    QString name; // as the log has it, or the copy where the log has none
    QSet<std::pair<QString, QString>> entries;
    QSet<QString> others; // lines that are neither entries nor blank
    qsizetype at = -1;    // where lines are added: after the last section's last entry,
                          // or its last line that is not blank; -1 for a new section
    qsizetype entryEnd = -1, textEnd = -1;
    QList<LogEntry> added;
    // Of the entries this computer edited: where the log has each text of one, and the
    // texts the copies have that the log lacks (and which copy has it).
    struct Placed
    {
        QString key, value;
        qsizetype begin, contentEnd, end;
    };
    QHash<QString, QList<Placed>> edited;
    QHash<QString, QList<std::pair<LogEntry, int>>> fromCopies;
};

// Sections by the key their name compares by; what stands before the first header, and
// in sections with a blank name, belongs to no project and is never merged.
using Sections = QHash<QString, Section>;

QString sectionKey(const QString& name)
{
    return name.isEmpty() ? QString() : projectKey(name);
}

// A copy's lines that are to be looked for in the log, section by section.
struct CopyPart
{
    QString key;        // the section's
    QString name;       // the header's name; none for lines that go on from before
    QString headerText; // a header's line, for one without a name
    bool isHeader = false;
    struct Line
    {
        QString key, value; // an entry's
        QString text;       // any other line's, or an entry's where no project has it
        bool isEntry = false;
    };
    QList<Line> lines;
};

struct CopyRead
{
    QString copy;
    FileStamp stamp;       // as it was opened
    QString problem;       // why it cannot be read
    bool cutShort = false; // its last line has no line end where the log's lines have
    QList<CopyPart> parts;
    // Where the copy is the log with other lines in the middle, only they are read: the
    // first part goes on from the section the log has at middle, and the lines from end
    // on are the log's from logSuffix on, when the log is in the same section there.
    bool middleOnly = false;
    qsizetype middle = 0, end = 0, logSuffix = 0, dataEnd = 0;
};

// Appends the lines [begin, end) of a file to parts; lines before the first header go on
// in the last part.
void readLines(PieceReader& pieces, qsizetype begin, qsizetype end, QList<CopyPart>& parts)
{
    pieces.forEachLine(begin, end, [&](const IniText& piece, const IniLine& line) {
        if (line.kind == IniLine::Header) {
            CopyPart part;
            part.name = piece.sectionName(line);
            part.key = sectionKey(part.name);
            part.isHeader = true;
            if (part.key.isEmpty())
                part.headerText = piece.text(line);
            parts.append(part);
            return;
        }
        if (piece.isBlank(line))
            return;
        CopyPart& part = parts.back();
        CopyPart::Line read;
        read.isEntry = line.kind == IniLine::Entry;
        // A continuing part's section is known only later: both ways.
        const bool unknown = parts.size() == 1 && !part.isHeader;
        if (read.isEntry) {
            read.key = piece.key(line);
            read.value = piece.value(line);
        }
        if (!read.isEntry || unknown || part.key.isEmpty())
            read.text = piece.text(line);
        part.lines.append(read);
    });
}

// How many bytes two files have alike from their start, at most limit.
qsizetype commonPrefix(FileReader& a, FileReader& b, qsizetype limit)
{
    constexpr qsizetype Chunk = 64 * 1024;
    QByteArray x(Chunk, Qt::Uninitialized), y(Chunk, Qt::Uninitialized);
    for (qsizetype at = 0; at < limit;) {
        const qsizetype want = std::min(Chunk, limit - at);
        const qsizetype got = std::min(a.readAt(at, x.data(), want), b.readAt(at, y.data(), want));
        qsizetype same = 0;
        if (std::memcmp(x.constData(), y.constData(), size_t(got)) == 0) {
            same = got;
        } else {
            while (same < got && x[same] == y[same])
                ++same;
        }
        at += same;
        if (same < want)
            return at;
    }
    return limit;
}

// How many bytes two files have alike at their end, at most limit.
qsizetype commonSuffix(FileReader& a, qsizetype aSize, FileReader& b, qsizetype bSize,
                       qsizetype limit)
{
    constexpr qsizetype Chunk = 64 * 1024;
    QByteArray x(Chunk, Qt::Uninitialized), y(Chunk, Qt::Uninitialized);
    for (qsizetype done = 0; done < limit;) {
        const qsizetype want = std::min(Chunk, limit - done);
        if (a.readAt(aSize - done - want, x.data(), want) != want ||
            b.readAt(bSize - done - want, y.data(), want) != want)
            return done;
        qsizetype same = 0;
        while (same < want && x[want - 1 - same] == y[want - 1 - same])
            ++same;
        done += same;
        if (same < want)
            return done;
    }
    return limit;
}

bool isLineFeed(const char* unit, TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return unit[0] == '\n' && unit[1] == 0;
    case TextEncoding::Utf16BE:
        return unit[0] == 0 && unit[1] == '\n';
    default:
        return *unit == '\n';
    }
}

// The start of the line that holds the unit at `at`: after the last LF before it, or
// begin. Lines end in LF here: a lone CR is no sure end where the next byte may differ.
qsizetype lineStartAtOrBefore(FileReader& reader, TextEncoding encoding, qsizetype begin,
                              qsizetype at)
{
    constexpr qsizetype Chunk = 64 * 1024;
    const int unit = codeUnitSize(encoding);
    QByteArray bytes(Chunk, Qt::Uninitialized);
    while (at > begin) {
        const qsizetype from = std::max(begin, at - Chunk);
        if (reader.readAt(from, bytes.data(), at - from) != at - from)
            return begin;
        for (qsizetype u = at - unit; u >= from; u -= unit) {
            if (isLineFeed(bytes.constData() + (u - from), encoding))
                return u + unit;
        }
        at = from;
    }
    return begin;
}

// The first line start after an LF at or after `from`, or end.
qsizetype lineStartAfter(FileReader& reader, TextEncoding encoding, qsizetype from, qsizetype end)
{
    constexpr qsizetype Chunk = 64 * 1024;
    const int unit = codeUnitSize(encoding);
    QByteArray bytes(Chunk, Qt::Uninitialized);
    while (from < end) {
        const qsizetype to = std::min(end, from + Chunk);
        if (reader.readAt(from, bytes.data(), to - from) != to - from)
            return end;
        for (qsizetype u = from; u + unit <= to; u += unit) {
            if (isLineFeed(bytes.constData() + (u - from), encoding))
                return u + unit;
        }
        from = to;
    }
    return end;
}

// Whether the copy's middle reads alike as the log's encoding and as the copy's own: text
// without NUL, all ASCII or, in a UTF-8 log, valid UTF-8. A marked file is read by its
// mark, which the copy shares.
bool readsAlike(FileReader& copy, const LogLayout& log, qsizetype begin, qsizetype end)
{
    if (log.dataBegin > 0)
        return true;
    bool alike = true;
    PieceReader(copy, log.encoding).forEach(begin, end, [&](QByteArrayView bytes, qsizetype) {
        alike = alike && !bytes.contains('\0') &&
                (asciiPrefixLength(bytes) == bytes.size() ||
                 (log.encoding == TextEncoding::Utf8 && isValidUtf8(bytes)));
    });
    return alike;
}

// A transfer cut off mid-line leaves a last line without its end: that line is no entry
// of anybody's. Gives whether there was one to drop.
bool dropLastLine(QList<CopyPart>& parts)
{
    while (!parts.isEmpty()) {
        CopyPart& last = parts.back();
        if (!last.lines.isEmpty()) {
            last.lines.removeLast();
            return true;
        }
        if (last.isHeader) {
            parts.removeLast();
            return true;
        }
        return false;
    }
    return false;
}

// What no log written by a person or a program holds, and a damaged file does: NUL,
// control characters (but the blanks a line may have), bytes that Windows-1252 leaves
// undefined, halves of UTF-16 pairs. Gives why the copy does not read as a log.
QString unreadableText(const QList<CopyPart>& parts)
{
    const auto odd = [](QStringView text) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if ((c < 0x20 && c != u'\t' && c != u'\v' && c != u'\f' && c != 0x1A) ||
                (c >= 0x7F && c < 0xA0))
                return true;
            if (QChar::isHighSurrogate(c) &&
                (i + 1 == text.size() || !text[i + 1].isLowSurrogate()))
                return true;
            if (QChar::isLowSurrogate(c) && (i == 0 || !text[i - 1].isHighSurrogate()))
                return true;
        }
        return false;
    };
    for (const CopyPart& part : parts) {
        bool damaged = odd(part.name) || odd(part.headerText);
        for (const CopyPart::Line& line : part.lines)
            damaged = damaged || odd(line.key) || odd(line.value) || odd(line.text);
        if (damaged)
            return QStringLiteral("it does not read as a log (control characters or bytes of no "
                                  "character: a damaged file?)");
    }
    return {};
}

// Nothing of a copy that cannot be read as a log is merged: it stays as it is.
void refuse(CopyRead& read, const QString& why)
{
    read.problem = why;
    read.parts.clear();
    read.middleOnly = false;
}

// Where a copy of the log's size and mark differs from the log: between read.middle and
// read.end, whole lines, unless the bytes around differ in how they read.
void findMiddle(CopyRead& read, FileReader& logReader, FileReader& reader, const LogLayout& log)
{
    const int unit = codeUnitSize(log.encoding);
    const bool utf16WithoutMark = unit == 2 && log.dataBegin == 0;
    const qsizetype logSize = log.dataEnd, copySize = reader.size();
    // A copy with a byte-order mark the log lacks is read as a file of its own.
    const qsizetype copyMark = encodingHint(reader.readAt(0, 4)).bomSize;
    if (!logReader.exists() || utf16WithoutMark || log.size != logSize ||
        copyMark != log.dataBegin || (copySize - log.dataBegin) % unit != 0 ||
        copySize < log.dataBegin)
        return;
    const qsizetype shorter = std::min(logSize, copySize);
    const qsizetype prefix = commonPrefix(logReader, reader, shorter);
    const qsizetype suffix = commonSuffix(logReader, logSize, reader, copySize, shorter - prefix);
    if (prefix < log.dataBegin)
        return;
    const qsizetype aligned = log.dataBegin + (prefix - log.dataBegin) / unit * unit;
    read.middle =
        lineStartAtOrBefore(logReader, log.encoding, log.dataBegin, std::min(aligned, copySize));
    const qsizetype tail = copySize - suffix;
    const qsizetype tailAligned = log.dataBegin + (tail - log.dataBegin + unit - 1) / unit * unit;
    read.end = lineStartAfter(reader, log.encoding, std::max(tailAligned, read.middle), copySize);
    read.logSuffix = logSize - (copySize - read.end);
    read.dataEnd = copySize;
    read.middleOnly = readsAlike(reader, log, read.middle, read.end);
}

// The copy's lines: those of its middle, or all of them; a last line a transfer cut short
// is dropped.
void readCopyLines(CopyRead& read, FileReader& reader, const LogLayout& log)
{
    TextEncoding encoding = log.encoding;
    read.parts.append(CopyPart());
    if (read.middleOnly) {
        PieceReader pieces(reader, log.encoding);
        readLines(pieces, read.middle, read.end, read.parts);
    } else {
        const LogLayout layout = scanLog(reader, read.copy, QString());
        encoding = layout.encoding;
        PieceReader pieces(reader, layout.encoding);
        readLines(pieces, layout.dataBegin, layout.dataEnd, read.parts);
    }
    const int copyUnit = codeUnitSize(encoding);
    const qsizetype copySize = reader.size();
    if (copySize >= copyUnit && !log.endsOpen &&
        !isLineFeed(reader.readAt(copySize - copyUnit, copySize).constData(), encoding) &&
        dropLastLine(read.parts))
        read.cutShort = true;
}

// A copy, read: where it is the log with lines in the middle that differ, those lines;
// else all of it.
CopyRead readCopy(const QString& copy, FileReader& logReader, const LogLayout& log)
{
    CopyRead read;
    read.copy = copy;
    struct stat info = {};
    if (::lstat(nativePath(copy).constData(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != ::geteuid()) {
        read.problem = QStringLiteral("not a file of this user");
        return read;
    }
    try {
        FileReader reader(copy);
        read.stamp = reader.stamp();
        findMiddle(read, logReader, reader, log);
        readCopyLines(read, reader, log);
        if (const QString odd = unreadableText(read.parts); !odd.isEmpty())
            refuse(read, odd);
    } catch (const EIniFileException& error) {
        refuse(read, error.cause().isEmpty() ? error.message() : error.cause());
    }
    return read;
}

// The section each offset asked for is in: the last header before it.
void findKeysAt(LogRewrite& rewrite, QMap<qsizetype, QString>& keysAt)
{
    QString key;
    auto next = keysAt.begin();
    const auto passTo = [&](qsizetype offset) {
        for (; next != keysAt.end() && next.key() <= offset; ++next)
            next.value() = key;
    };
    forEachHeader(rewrite.reader(), rewrite.layout(),
                  [&](const SectionPlace& place, QStringView name) {
                      passTo(place.begin);
                      projectKeyInto(name, key);
                  });
    passTo(std::numeric_limits<qsizetype>::max());
}

// A part of the log that holds a section wanted: from its header on.
struct SectionRange
{
    SectionPlace place;
    QString key;
};

// Where the sections of the keys wanted stand; of the keys named, whether the log has them.
std::vector<SectionRange> findSections(LogRewrite& rewrite, const QSet<QString>& wanted,
                                       const QSet<QString>& named, Sections& sections)
{
    const LogLayout& layout = rewrite.layout();
    std::vector<SectionRange> ranges;
    bool open = wanted.contains(QString()); // the lines before the first header
    if (open)
        ranges.push_back({{layout.dataBegin, layout.dataBegin, layout.dataEnd}, QString()});
    QString key;
    forEachHeader(rewrite.reader(), layout, [&](const SectionPlace& place, QStringView name) {
        if (open)
            ranges.back().place.end = place.begin;
        projectKeyInto(name, key);
        open = wanted.contains(key);
        if (!open && !named.contains(key))
            return;
        Section& section = sections[key];
        if (section.name.isEmpty())
            section.name = name.toString();
        if (open)
            ranges.push_back({{place.begin, place.body, layout.dataEnd}, key});
    });
    return ranges;
}

// What a part of a section holds, its entries of keys edited here with their places.
void readSection(LogRewrite& rewrite, const SectionRange& range, Section& section,
                 const EditHistory& history, bool anyEdited)
{
    rewrite.forEachLine(range.place, [&](const IniText& piece, const IniLine& line) {
        if (line.kind == IniLine::Header) {
            if (range.key.isEmpty())
                section.others.insert(piece.text(line));
            section.entryEnd = -1;
            section.textEnd = line.end;
            return;
        }
        if (piece.isBlank(line))
            return;
        if (line.kind == IniLine::Entry && !range.key.isEmpty()) {
            const QString key = piece.key(line), value = piece.value(line);
            section.entries.insert({key, value});
            if (anyEdited && history.concerns(range.key, projectKey(key)))
                section.edited[projectKey(key)].append(
                    {key, value, line.begin, line.contentEnd, line.end});
        } else
            section.others.insert(piece.text(line));
        if (line.kind == IniLine::Entry)
            section.entryEnd = line.end;
        section.textEnd = line.end;
    });
}

// What the log's sections of the keys wanted hold, and where lines are added to them;
// only their lines are read. Of the keys named, only whether the log has them.
Sections logSections(LogRewrite& rewrite, const QSet<QString>& wanted, const QSet<QString>& named,
                     const EditHistory& history)
{
    const QSet<QString> edited = history.projects();
    Sections sections;
    sections.insert(QString(), {});
    for (const SectionRange& range : findSections(rewrite, wanted, named, sections))
        readSection(rewrite, range, sections[range.key], history, edited.contains(range.key));
    for (Section& section : sections)
        section.at = section.entryEnd >= 0 ? section.entryEnd : section.textEnd;
    sections[QString()].at = -1;
    return sections;
}

// Adds what the copy has and the log lacks; gives why it must stay, or nothing.
QString mergeCopy(const CopyRead& read, Sections& sections, QStringList& newSections, int& added,
                  const EditHistory& history, const QSet<QString>& edited, int copy)
{
    QString missing;
    for (const CopyPart& part : read.parts) {
        if (part.isHeader && !part.key.isEmpty() && !sections.contains(part.key)) {
            sections[part.key].name = part.name;
            newSections.append(part.key);
        }
        if (part.isHeader && part.key.isEmpty() &&
            !sections[part.key].others.contains(part.headerText))
            missing = QStringLiteral("a section without a name");
        Section& section = sections[part.key];
        const bool anyEdited = edited.contains(part.key);
        for (const CopyPart::Line& line : part.lines) {
            if (line.isEntry && !part.key.isEmpty()) {
                const std::pair<QString, QString> entry{line.key, line.value};
                if (section.entries.contains(entry))
                    continue;
                section.entries.insert(entry);
                // Which text of an entry edited here stays is decided once all are known.
                if (anyEdited && history.concerns(part.key, projectKey(line.key))) {
                    section.fromCopies[projectKey(line.key)].append({{line.key, line.value}, copy});
                } else {
                    section.added.append({entry.first, entry.second});
                    ++added;
                }
            } else if (!section.others.contains(line.text)) {
                missing = QStringLiteral("lines other than entries");
            }
        }
    }
    return missing.isEmpty() ? QString()
                             : QStringLiteral("it has %1 that the log does not have").arg(missing);
}

} // namespace

namespace {

// Of an entry this computer edited, the texts the log and the copies have that no edit
// here replaced stay: a log's line of a replaced text gives its place to a copy's newer
// text, or goes; a copy's newer text that finds no such place is added.
void settleKey(const QString& project, const QString& key, Section& section,
               const EditHistory& history, CopyMergePlan& plan)
{
    const QList<Section::Placed> inLog = section.edited.value(key);
    const QList<std::pair<LogEntry, int>> inCopies = section.fromCopies.value(key);
    QStringList texts;
    for (const Section::Placed& line : inLog)
        texts.append(line.value);
    for (const auto& [entry, copy] : inCopies)
        texts.append(entry.value);
    const auto replaced = [&](const QString& text) {
        return std::any_of(texts.cbegin(), texts.cend(), [&](const QString& other) {
            return history.isOlder(project, key, text, other);
        });
    };
    QList<std::pair<LogEntry, int>> newer;
    for (const auto& candidate : inCopies) {
        if (!replaced(candidate.first.value))
            newer.append(candidate);
    }
    for (const auto& [entry, copy] : newer)
        ++plan.merges[copy].added;
    for (const Section::Placed& line : inLog) {
        if (!replaced(line.value) || history.isAboutToChange(project, key, line.value))
            continue;
        if (newer.isEmpty()) {
            plan.replacements.append({line.begin, line.end, QString()});
            continue;
        }
        const LogEntry entry = newer.takeFirst().first;
        const QString text = entryLine(entry.key, entry.value);
        plan.replacements.append({line.begin, line.contentEnd, text});
        plan.added += text;
    }
    for (const auto& [entry, copy] : newer)
        section.added.append(entry);
}

// Settles each entry of the section this computer edited that a copy has, or that the log
// has with more than one text.
void settleEdited(const QString& project, Section& section, const EditHistory& history,
                  CopyMergePlan& plan)
{
    QSet<QString> keys(section.fromCopies.keyBegin(), section.fromCopies.keyEnd());
    for (auto it = section.edited.cbegin(); it != section.edited.cend(); ++it) {
        if (it->size() > 1)
            keys.insert(it.key());
    }
    for (const QString& key : keys)
        settleKey(project, key, section, history, plan);
}

// The merge itself, on what was read: the copies' lines against the log's sections, and
// the history of this computer's edits.
CopyMergePlan plan(const QList<CopyRead>& reads, Sections sections, qsizetype logEnd,
                   const EditHistory& history)
{
    CopyMergePlan plan;
    QStringList newSections;
    const QSet<QString> edited = history.projects();
    for (const CopyRead& read : reads) {
        CopyMerge merge{read.copy, 0, read.problem, read.stamp};
        if (read.problem.isEmpty())
            merge.kept = mergeCopy(read, sections, newSections, merge.added, history, edited,
                                   int(plan.merges.size()));
        if (read.problem.isEmpty() && read.cutShort && merge.kept.isEmpty())
            merge.kept = QStringLiteral("its last line is cut short (a transfer not finished?)");
        plan.merges.append(merge);
    }
    for (auto section = sections.begin(); section != sections.end(); ++section) {
        if (edited.contains(section.key()))
            settleEdited(section.key(), *section, history, plan);
    }
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        QString lines;
        for (const LogEntry& entry : section->added)
            lines += entryLine(entry.key, entry.value) + u'\n';
        plan.added += lines;
        if (section->at >= 0 && !lines.isEmpty())
            plan.insertions.append({section->at, lines});
    }
    // New sections at the end, in the order the copies have them.
    QString atEnd;
    for (const QString& key : newSections) {
        const Section& section = sections[key];
        atEnd += headerLine(section.name) + u'\n';
        for (const LogEntry& entry : section.added)
            atEnd += entryLine(entry.key, entry.value) + u'\n';
    }
    if (!atEnd.isEmpty())
        plan.insertions.append({logEnd, atEnd});
    plan.added += atEnd;
    return plan;
}

} // namespace

CopyMergePlan planCopyMerge(LogRewrite& rewrite, const QStringList& copies,
                            const EditHistory& history)
{
    QList<CopyRead> reads;
    QMap<qsizetype, QString> keysAt;
    for (const QString& copy : copies) {
        reads.append(readCopy(copy, rewrite.reader(), rewrite.layout()));
        if (reads.back().middleOnly) {
            keysAt.insert(reads.back().middle, QString());
            keysAt.insert(reads.back().logSuffix, QString());
        }
    }
    // The sections the middles go on from, and whether each log goes on in the section its
    // middle ends in; where not, the rest of the copy is read too.
    findKeysAt(rewrite, keysAt);
    QSet<QString> wanted, named;
    for (CopyRead& read : reads) {
        if (!read.problem.isEmpty())
            continue;
        if (read.middleOnly) {
            read.parts.front().key = keysAt.value(read.middle);
            if (read.parts.back().key != keysAt.value(read.logSuffix) && read.end < read.dataEnd) {
                FileReader reader(read.copy);
                PieceReader pieces(reader, rewrite.layout().encoding);
                readLines(pieces, read.end, read.dataEnd, read.parts);
            }
        }
        for (const CopyPart& part : read.parts) {
            // Lines are looked for in their section; of a header alone, whether the log
            // has its section.
            (part.lines.isEmpty() && !part.key.isEmpty() ? named : wanted).insert(part.key);
        }
    }
    // The sections of entries edited here are read whole: the log may hold two texts of
    // one, merged so on a computer that did not know which is newer.
    wanted.unite(history.projects());
    return plan(reads, logSections(rewrite, wanted, named, history), rewrite.layout().dataEnd,
                history);
}

bool removeMergedCopy(CopyMerge& merge, const QString& target)
{
    const QString aside = keptCopyName(target);
    if (::rename(nativePath(merge.copy).constData(), nativePath(aside).constData()) != 0)
        return false; // gone already, or not ours to move: nothing is removed
    const FileStamp now = fileStamp(aside);
    // A rename changes the inode's change time, nothing else of it.
    if (now.device == merge.read.device && now.inode == merge.read.inode &&
        now.size == merge.read.size && now.modified == merge.read.modified)
        return ::unlink(nativePath(aside).constData()) == 0;
    merge.copy = aside;
    merge.kept = QStringLiteral("it changed while it was merged");
    return false;
}
