#include "LogLayout.h"

#include "EIniFileException.h"
#include "FileReader.h"
#include "IniLine.h"
#include "IniText.h"
#include "PieceReader.h"

#include <QtEndian>
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// The facts of the few files seen last (the log and the copies a sync tool left beside
// it), and the layouts of the projects last looked for in them. The window and the thread
// that lists its names share them.
class FactsCache
{
public:
    std::optional<TextFacts> find(const FileStamp& stamp)
    {
        const std::lock_guard lock(FMutex);
        for (const Kept& kept : FKept) {
            if (kept.stamp.inode >= 0 && kept.stamp == stamp && kept.facts)
                return kept.facts;
        }
        return std::nullopt;
    }

    std::optional<LogLayout> findLayout(const FileStamp& stamp, const QString& project)
    {
        const std::lock_guard lock(FMutex);
        if (const Kept* kept = at(stamp, project); kept && kept->layout)
            return *kept->layout;
        return std::nullopt;
    }

    void keep(const FileStamp& stamp, const std::optional<TextFacts>& facts)
    {
        const std::lock_guard lock(FMutex);
        if (Kept* kept = place(stamp, QString()))
            kept->facts = facts;
    }

    void keepLayout(const FileStamp& stamp, const QString& project, const LogLayout& layout)
    {
        const std::lock_guard lock(FMutex);
        if (Kept* kept = place(stamp, project)) {
            kept->facts = layout.facts;
            kept->layout = std::make_shared<const LogLayout>(layout);
        }
    }

private:
    // Facts alone have an empty project.
    struct Kept
    {
        FileStamp stamp;
        QString project;
        std::optional<TextFacts> facts;
        std::shared_ptr<const LogLayout> layout;
    };

    Kept* at(const FileStamp& stamp, const QString& project)
    {
        for (Kept& kept : FKept) {
            if (kept.stamp.inode >= 0 && kept.stamp == stamp &&
                (kept.project.isEmpty() ? project.isEmpty() : sameName(kept.project, project)))
                return &kept;
        }
        return nullptr;
    }

    // The entry of the stamp and project, or the oldest one made into it; none for a
    // missing file, nor for a stamp that could miss a change.
    Kept* place(const FileStamp& stamp, const QString& project)
    {
        if (!stamp.canTell())
            return nullptr;
        if (Kept* kept = at(stamp, project))
            return kept;
        Kept& kept = FKept[FNext];
        FNext = (FNext + 1) % FKept.size();
        kept = {stamp, project, std::nullopt, nullptr};
        return &kept;
    }

    std::mutex FMutex;
    std::array<Kept, 16> FKept;
    size_t FNext = 0;
};

FactsCache& factsCache()
{
    static FactsCache cache;
    return cache;
}

QByteArrayView trimmedBytes(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && isProfileSpace(uchar(bytes.front())))
        bytes = bytes.sliced(1);
    while (!bytes.isEmpty() && isProfileSpace(uchar(bytes.back())))
        bytes.chop(1);
    return bytes;
}

// An ASCII name as it stands in the file against the project's.
bool sameAsciiName(QByteArrayView bytes, QStringView name)
{
    if (bytes.size() != name.size())
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (profileUpper(uchar(bytes[i])) != profileUpper(name[i].unicode()))
            return false;
    }
    return true;
}

// Headers are the lines whose first non-blank character is "[": each "[" is found at
// memchr speed instead of walking every line. visit(begin, end, partBegin, partEnd) gets
// each header line from from on, in units.
template <typename Unit, typename Visit>
void findHeaders(const Unit* units, qsizetype from, qsizetype count, Visit&& visit)
{
    while (from < count) {
        const qsizetype bracket = IniRules::find(units, from, count, '[');
        if (bracket < 0)
            return;
        qsizetype begin = bracket;
        while (begin > 0 && IniRules::isBlank(units[begin - 1]))
            --begin;
        from = bracket + 1;
        if (begin > 0 && !IniRules::isLineBreak(units[begin - 1]))
            continue;
        qsizetype contentEnd, end, partBegin, partEnd;
        IniRules::findLineEnd(units, begin, count, contentEnd, end);
        from = end;
        if (IniRules::classify(units, begin, contentEnd, partBegin, partEnd) == IniLine::Header)
            visit(begin, end, partBegin, partEnd);
    }
}

// Where the lines of a piece begin to count: after the rest of a line that a piece before
// it cut, if one did (-1: the whole piece goes on with that line). withinLine says whether
// one did, and then whether this piece cuts one too.
template <typename Unit>
qsizetype firstLineStart(const Unit* units, qsizetype count, bool& withinLine)
{
    if (!std::exchange(withinLine, !IniRules::isLineBreak(units[count - 1])))
        return 0;
    const qsizetype lineEnd = IniRules::findBreak(units, 0, count);
    return lineEnd < 0 ? -1 : lineEnd + 1;
}

// The pieces of [begin, end) of the file as units of its encoding in this machine's byte
// order: visit(units, count, offset) gets a const uchar* for 8-bit text, and a const
// char16_t* for UTF-16 (the other byte order turned round in a copy). Long lines are cut:
// the passes over headers hold a header whole.
template <typename Visit>
void forEachUnitPiece(FileReader& reader, TextEncoding encoding, qsizetype begin, qsizetype end,
                      Visit&& visit)
{
    std::vector<char16_t> native;
    const bool swapped = (encoding == TextEncoding::Utf16BE) != (Q_BYTE_ORDER == Q_BIG_ENDIAN);
    PieceReader(reader, encoding, true)
        .forEach(begin, end, [&](QByteArrayView bytes, qsizetype offset) {
            if (codeUnitSize(encoding) == 1)
                return visit(reinterpret_cast<const uchar*>(bytes.data()), bytes.size(), offset);
            const auto* units = reinterpret_cast<const char16_t*>(bytes.data());
            const qsizetype count = bytes.size() / 2;
            if (swapped) {
                native.assign(units, units + count);
                for (char16_t& unit : native)
                    unit = qbswap(unit);
                units = native.data();
            }
            visit(units, count, offset);
        });
}

// Scans the pieces' lines for headers and the first line break. Sections of the project
// are kept as they are found; in an 8-bit file without a mark the encoding is known only
// at the end, so a name that is not ASCII is matched under both readings, and names are
// listed as their bytes until then.
class LayoutScan
{
public:
    LayoutScan(const EncodingHint& hint, const QString& project, bool listNames,
               const NameList* known)
        : FHint(hint), FProject(project), FListNames(listNames), FKnown(known)
    {
    }

    // Pieces come in file order; one that follows a piece cut within a line goes on with
    // that line, which is no header.
    template <typename Unit> void piece(const Unit* units, qsizetype count, qsizetype offset)
    {
        FDataEnd = offset + count * qsizetype(sizeof(Unit));
        if (FLineBreak.isEmpty())
            findFirstLineBreak(units, count);
        if (const qsizetype from = firstLineStart(units, count, FWithinLine); from >= 0)
            headersByBracket(units, from, count, offset);
    }

    // Facts known from before: the bytes need no check.
    void knowFacts(const TextFacts& facts)
    {
        FFactsKnown = true;
        FAscii = facts.ascii;
        FValidUtf8 = facts.validUtf8;
        FUtf8Line = facts.utf8Line;
    }

    void check8Bit(QByteArrayView piece)
    {
        if (FFactsKnown)
            return;
        const qsizetype ascii = asciiPrefixLength(piece);
        if (ascii == piece.size())
            return;
        FAscii = false;
        if (FValidUtf8 && isValidUtf8(piece.sliced(ascii))) {
            FUtf8Line = true;
            return;
        }
        FValidUtf8 = false;
        FUtf8Line = FUtf8Line || holdsUtf8Line(piece, ascii);
    }

    LogLayout finish(qsizetype size)
    {
        LogLayout layout;
        layout.dataBegin = FHint.bomSize;
        layout.dataEnd = std::max(FDataEnd, FHint.bomSize);
        layout.size = std::max(size, layout.dataEnd);
        layout.endsOpen = layout.dataEnd > FHint.bomSize && FWithinLine;
        if (!FLineBreak.isEmpty())
            layout.lineBreak = FLineBreak;
        layout.encoding = FHint.encoding;
        if (FHint.kind == EncodingHint::EightBit) {
            layout.facts = TextFacts{FAscii, FValidUtf8, FUtf8Line};
            layout.encoding = decidedEncoding(*layout.facts, layout.lineBreak);
        }
        if (FOpen)
            endSection(layout.dataEnd);
        for (const Candidate& candidate : FSections) {
            if (!candidate.reading.under(layout.encoding))
                continue;
            if (layout.runs.empty())
                layout.first = {candidate.run.begin, candidate.run.body, candidate.firstEnd};
            layout.last = {candidate.lastBegin, candidate.lastBody, candidate.run.end};
            layout.runs.push_back(candidate.run);
        }
        if (FListNames)
            layout.names = listedNames(layout.encoding);
        return layout;
    }

private:
    // Whether a header names the project under each reading of an undecided 8-bit file.
    struct Reading
    {
        bool asUtf8, asCp1252, asEither; // asEither: its line in the encoding it is valid in
        bool under(TextEncoding encoding) const
        {
            return encoding == TextEncoding::Utf8                ? asUtf8
                   : encoding == TextEncoding::Utf8OrWindows1252 ? asEither
                                                                 : asCp1252;
        }
        bool operator==(const Reading&) const = default;
    };

    // A run of sections of the project with nothing between them.
    struct Candidate
    {
        SectionPlace run;
        Reading reading;
        qsizetype firstEnd, lastBegin, lastBody;
    };

    void endSection(qsizetype end)
    {
        Candidate& open = FSections.back();
        open.run.end = end;
        if (open.firstEnd < 0)
            open.firstEnd = end;
        FOpen = false;
    }

    void addSection(const SectionPlace& place, const Reading& reading = {true, true, true})
    {
        if (!FSections.empty() && FSections.back().run.end == place.begin &&
            FSections.back().reading == reading) {
            FSections.back().lastBegin = place.begin;
            FSections.back().lastBody = place.body;
        } else {
            FSections.push_back({place, reading, -1, place.begin, place.body});
        }
        FOpen = true;
    }

    // Whether a line of the piece that is not ASCII is valid UTF-8; ascii: where its first
    // byte that is not ASCII stands. Such a line holds a lead byte with a continuation byte
    // after it, which Windows-1252 text rarely has: only the lines where the search for
    // such pairs finds one are looked at whole.
    static bool holdsUtf8Line(QByteArrayView piece, qsizetype ascii)
    {
        for (qsizetype at = ascii; (at = nextUtf8Pair(piece, at)) >= 0;) {
            const QByteArrayView line = lineAround(piece, at, at);
            if (isValidUtf8(line))
                return true;
            at = line.data() + line.size() - piece.data();
        }
        return false;
    }

    // From from on, where the first byte that may lead a UTF-8 sequence (C2 to F4) has a
    // continuation byte (80 to BF) after it stands, or -1.
    static qsizetype nextUtf8Pair(QByteArrayView piece, qsizetype from)
    {
        const auto* data = reinterpret_cast<const uchar*>(piece.data());
        const qsizetype size = piece.size();
        qsizetype at = from;
#ifdef __SSE2__
        // As signed bytes: leads are -62 to -12, continuations below -64.
        const __m128i aboveLead = _mm_set1_epi8(char(-63)), belowLead = _mm_set1_epi8(char(-11));
        const __m128i continuation = _mm_set1_epi8(char(-64));
        for (; at + 17 <= size; at += 16) {
            const __m128i leads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
            const __m128i isLead =
                _mm_and_si128(_mm_cmpgt_epi8(leads, aboveLead), _mm_cmplt_epi8(leads, belowLead));
            const int pairs =
                _mm_movemask_epi8(_mm_and_si128(isLead, _mm_cmplt_epi8(next, continuation)));
            if (pairs != 0)
                return at + __builtin_ctz(unsigned(pairs));
        }
#endif
        for (; at + 1 < size; ++at) {
            if (data[at] >= 0xC2 && data[at] <= 0xF4 && (data[at + 1] & 0xC0) == 0x80)
                return at;
        }
        return -1;
    }

    bool undecided() const
    {
        return FHint.kind == EncodingHint::EightBit;
    }

    template <typename Unit> void findFirstLineBreak(const Unit* units, qsizetype count)
    {
        qsizetype contentEnd, end;
        IniRules::findLineEnd(units, 0, count, contentEnd, end);
        for (qsizetype i = contentEnd; i < end; ++i)
            FLineBreak.append(QChar(char16_t(units[i])));
    }

    template <typename Unit>
    void headersByBracket(const Unit* units, qsizetype from, qsizetype count, qsizetype offset)
    {
        findHeaders(units, from, count,
                    [&](qsizetype begin, qsizetype end, qsizetype partBegin, qsizetype partEnd) {
                        addHeader(units, begin, end, partBegin, partEnd, offset);
                    });
    }

    template <typename Unit>
    void addHeader(const Unit* units, qsizetype begin, qsizetype end, qsizetype partBegin,
                   qsizetype partEnd, qsizetype offset)
    {
        const qsizetype unit = sizeof(Unit);
        const SectionPlace place{offset + begin * unit, offset + end * unit, 0};
        if (FOpen)
            endSection(place.begin);
        if constexpr (sizeof(Unit) == 1)
            header8Bit(QByteArrayView(reinterpret_cast<const char*>(units + partBegin),
                                      partEnd - partBegin),
                       place,
                       QByteArrayView(reinterpret_cast<const char*>(units + begin), end - begin));
        else
            header(profileTrimmed(QStringView(units + partBegin, partEnd - partBegin)), place);
    }

    // Whether the header's whole line is valid UTF-8 decides its reading in a file that
    // mixes UTF-8 and Windows-1252 lines.
    void header8Bit(QByteArrayView bytes, const SectionPlace& place, QByteArrayView line)
    {
        bytes = trimmedBytes(bytes);
        if (asciiPrefixLength(bytes) == bytes.size()) { // reads the same either way
            if (!FListNames) {                          // compared where it stands
                if (!FProject.isEmpty() && sameAsciiName(bytes, FProject))
                    addSection(place);
                return;
            }
            FName = QLatin1StringView(bytes);
            return header(FName, place);
        }
        if (!undecided()) {
            FName = decodeText(FHint.encoding, bytes);
            return header(profileTrimmed(FName), place);
        }
        bool asUtf8 = false;
        if (isValidUtf8(bytes)) {
            FName = decodeText(TextEncoding::Utf8, bytes);
            asUtf8 = !FProject.isEmpty() && sameName(profileTrimmed(FName), FProject);
        }
        FName = decodeText(TextEncoding::Windows1252, bytes);
        const bool asCp1252 = !FProject.isEmpty() && sameName(profileTrimmed(FName), FProject);
        const bool lineIsUtf8 = isValidUtf8(line);
        const bool asEither = lineIsUtf8 ? asUtf8 : asCp1252;
        if (asUtf8 || asCp1252)
            addSection(place, {asUtf8, asCp1252, asEither});
        if (FListNames)
            listName(QString(QChar(lineIsUtf8 ? LineIsUtf8 : LineIsNot)) +
                         QString::fromLatin1(bytes),
                     true);
    }

    void header(QStringView name, const SectionPlace& place)
    {
        if (!FProject.isEmpty() && sameName(name, FProject))
            addSection(place);
        if (FListNames)
            listName(name);
    }

    // Each name once, letter case aside, unless the caller knows it; an 8-bit name that
    // is not ASCII waits for the encoding as its bytes, once for each spelling.
    void listName(QStringView name, bool raw = false)
    {
        if (name.isEmpty())
            return;
        if (!raw) {
            if (!isKnown(name))
                FNames.collect(name);
            return;
        }
        FRaw = true;
        if (FRawSeen.findOrAdd(name, true, FNames.size(),
                               [this](qsizetype i) { return FNames.at(i); }) < 0)
            FNames.collectAll(name);
    }

    bool isKnown(QStringView name) const
    {
        return FKnown && FKnown->contains(name);
    }

    NameList listedNames(TextEncoding encoding)
    {
        FRawSeen.clear();
        if (!FRaw) {
            FNames.sort();
            return std::exchange(FNames, {});
        }
        NameList names;
        for (qsizetype i = 0; i < FNames.size(); ++i) {
            const QString name = FNames.at(i);
            if (name.front() != QChar(LineIsUtf8) && name.front() != QChar(LineIsNot)) {
                names.collect(name);
                continue;
            }
            const QByteArray bytes = name.sliced(1).toLatin1();
            const bool lineIsUtf8 = name.front() == QChar(LineIsUtf8);
            const QString decoded =
                decodeText(encoding != TextEncoding::Utf8OrWindows1252 ? encoding
                           : lineIsUtf8                                ? TextEncoding::Utf8
                                                                       : TextEncoding::Windows1252,
                           bytes);
            if (const QStringView trimmed = profileTrimmed(decoded);
                !trimmed.isEmpty() && !isKnown(trimmed))
                names.collect(trimmed);
        }
        names.sort();
        return names;
    }

    // What a name listed as its bytes starts with: whether its header line is valid UTF-8.
    // Bytes are Latin-1 and the other names of such a file ASCII: neither starts so.
    static constexpr char16_t LineIsUtf8 = 0xFFFE, LineIsNot = 0xFFFF;

    const EncodingHint FHint;
    const QString FProject;
    const bool FListNames;
    const NameList* const FKnown; // names not to list
    std::vector<Candidate> FSections;
    bool FOpen = false; // the last run kept waits for the next header
    QString FName;      // reused, so that a header costs no allocation
    NameList FNames;    // listed, as read: an undecided 8-bit name as its bytes
    NameTable FRawSeen; // of those bytes, compared as they are
    bool FRaw = false;  // FNames holds bytes
    QString FLineBreak;
    qsizetype FDataEnd = 0;
    bool FWithinLine = false; // the last piece ended within a line
    bool FAscii = true;
    bool FValidUtf8 = true;
    bool FUtf8Line = false;
    bool FFactsKnown = false;
};

} // namespace

namespace {

// Whether the line at place is a header of the name.
bool isHeaderOf(FileReader& reader, const LogLayout& layout, const SectionPlace& place,
                const QString& name)
{
    if (place.begin < layout.dataBegin || place.body <= place.begin || place.body > layout.dataEnd)
        return false;
    const IniText piece(reader.readAt(place.begin, place.body), layout.encoding, place.begin);
    bool header = false;
    piece.forEachLine([&](const IniLine& line) {
        header = line.begin == place.begin && line.end == place.body &&
                 line.kind == IniLine::Header && sameName(piece.sectionName(line), name);
    });
    return header;
}

// A file as it was when the same project was looked for needs no pass. A change in
// place that left size and times as they were is seen here, where the project's first
// and last headers no longer are.
std::optional<LogLayout> knownLayout(FileReader& reader, const QString& name)
{
    std::optional<LogLayout> layout = factsCache().findLayout(reader.stamp(), name);
    if (layout && isHeaderOf(reader, *layout, layout->first, name) &&
        isHeaderOf(reader, *layout, layout->last, name))
        return layout;
    return std::nullopt;
}

// The first bytes tell what kind of text the file is.
EncodingHint readHint(FileReader& reader, const QString& fileName)
{
    QByteArray start(64 * 1024, Qt::Uninitialized);
    start.truncate(reader.readAt(0, start.data(), start.size()));
    const EncodingHint hint = encodingHint(start);
    if (hint.kind == EncodingHint::Binary)
        throw EIniFileException::readError(fileName, QStringLiteral("keine Textdatei"));
    return hint;
}

} // namespace

LogLayout scanLog(FileReader& reader, const QString& fileName, const QString& project,
                  bool listNames, const NameList* known)
{
    const QString name = projectName(project);
    const bool keepLayout = !listNames && !name.isEmpty() && reader.exists();
    if (keepLayout) {
        if (std::optional<LogLayout> layout = knownLayout(reader, name))
            return std::move(*layout);
    }
    const EncodingHint hint = readHint(reader, fileName);

    LayoutScan scan(hint, name, listNames, known);
    const bool checked = hint.kind == EncodingHint::EightBit && reader.exists();
    if (checked) {
        if (const std::optional<TextFacts> facts = factsCache().find(reader.stamp()))
            scan.knowFacts(*facts);
    }
    forEachUnitPiece(reader, hint.encoding, hint.bomSize, reader.size(),
                     [&](const auto* units, qsizetype count, qsizetype offset) {
                         if constexpr (sizeof(*units) == 1) {
                             if (hint.kind != EncodingHint::Marked)
                                 scan.check8Bit(QByteArrayView(units, count));
                         }
                         scan.piece(units, count, offset);
                     });
    // The stray odd byte of a UTF-16 file is never handed to a piece.
    LogLayout layout = scan.finish(reader.size());
    layout.encodingInDoubt = hint.inDoubt;
    if (keepLayout)
        factsCache().keepLayout(reader.stamp(), name, layout);
    else if (checked)
        factsCache().keep(reader.stamp(), layout.facts);
    return layout;
}

TextEncoding decidedEncoding(const TextFacts& facts, QStringView lineBreak)
{
    // A log that came from Windows stays a Windows log: without a mark, ASCII with CR LF
    // is taken for the ANSI code page, so the next text with an umlaut is written as
    // Windows will read it.
    if (!facts.ascii) {
        if (facts.validUtf8)
            return TextEncoding::Utf8;
        return facts.utf8Line ? TextEncoding::Utf8OrWindows1252 : TextEncoding::Windows1252;
    }
    return lineBreak == u"\r\n" ? TextEncoding::Windows1252 : TextEncoding::Utf8;
}

void rememberTextFacts(const FileStamp& stamp, const TextFacts& facts)
{
    factsCache().keep(stamp, facts);
}

void rememberLayout(const FileStamp& stamp, const QString& project, const LogLayout& layout)
{
    factsCache().keepLayout(stamp, projectName(project), layout);
}

namespace {

// The headers of a piece, named as they read in the encoding.
template <typename Unit>
void headersIn(const Unit* units, qsizetype count, qsizetype offset, TextEncoding encoding,
               bool& withinLine, QString& name,
               const std::function<void(const SectionPlace&, QStringView)>& visit)
{
    const qsizetype from = firstLineStart(units, count, withinLine);
    if (from < 0)
        return;
    findHeaders(units, from, count,
                [&](qsizetype begin, qsizetype end, qsizetype partBegin, qsizetype partEnd) {
                    const qsizetype unit = sizeof(Unit);
                    if constexpr (sizeof(Unit) == 1) {
                        const QByteArrayView bytes(reinterpret_cast<const char*>(units + partBegin),
                                                   partEnd - partBegin);
                        const QByteArrayView line(reinterpret_cast<const char*>(units + begin),
                                                  end - begin);
                        // The name's string is reused: a header costs no allocation.
                        if (asciiPrefixLength(bytes) == bytes.size())
                            name = QLatin1StringView(bytes);
                        else
                            name = decodeText(lineEncoding(encoding, line), bytes);
                    } else {
                        name.resize(partEnd - partBegin);
                        std::copy(units + partBegin, units + partEnd, name.data());
                    }
                    visit({offset + begin * unit, offset + end * unit, 0}, profileTrimmed(name));
                });
}

} // namespace

void forEachHeader(FileReader& reader, const LogLayout& layout,
                   const std::function<void(const SectionPlace&, QStringView)>& visit)
{
    QString name;
    bool withinLine = false;
    forEachUnitPiece(reader, layout.encoding, layout.dataBegin, layout.dataEnd,
                     [&](const auto* units, qsizetype count, qsizetype offset) {
                         headersIn(units, count, offset, layout.encoding, withinLine, name, visit);
                     });
}
