#pragma once

// Two slow, plain readings of a log for the tests to hold the store against: how the
// profile functions on Windows read it, and what a write must make of it, done on the
// whole file in memory, a line at a time.

#include "LogFile.h"
#include "TextCodec.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The profile functions' reading: the whole file decoded, lines split at every CR and
// LF, trimmed of tab, LF, VT, FF, CR, blank and 0x1A, empty ones skipped; "[" starts a
// header up to the last "]"; ";" starts a comment, which no read returns; the first "="
// parts key from value, each trimmed, and one pair of matching quotes comes off the
// value; a line without one is a key without a value. Keys before the first header
// belong to a section without a name. Case is set aside unit by unit (simple upper case).
struct WindowsSection
{
    std::optional<QString> name; // none for the lines before the first header
    struct Key
    {
        QString key;
        std::optional<QString> value;
        friend bool operator==(const Key&, const Key&) = default;
    };
    QList<Key> keys;
    friend bool operator==(const WindowsSection&, const WindowsSection&) = default;
};
QList<WindowsSection> readAsWindows(const QByteArray& file, TextEncoding encodingWithoutMark);

// The encoding the store takes for a file, by its documented rules, decided over the
// whole file.
TextEncoding referenceEncoding(const QByteArray& file);

// What a change must make of the file's bytes, or nothing where it fails with the
// write error (a line that would not read back).
struct ReferenceChange
{
    enum Kind
    {
        WriteEntry,
        Apply,
        Erase
    };
    Kind kind = Apply;
    QString project;
    QString key, value;     // WriteEntry
    SectionChanges changes; // Apply
};
std::optional<QByteArray> referenceWrite(const QByteArray& file, const ReferenceChange& change);
