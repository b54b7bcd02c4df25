#pragma once

#include <QString>

// An entry's key in the log: start time text, " - ", stop time text.
inline constexpr QStringView EntryKeySeparator = u" - ";

// Views into the key that was split.
struct EntryTimes
{
    QStringView start;
    QStringView stop;
};

// A row without a stop text comes from a hand-written key that had no separator; it
// is given back unchanged so such lines survive a rewrite.
QString composeEntryKey(QStringView start, QStringView stop);
EntryTimes splitEntryKey(QStringView key);
