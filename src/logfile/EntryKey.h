#pragma once

#include "TextSpan.h"

#include <QString>

// An entry's key in the log: start time text, " - ", stop time text.
inline constexpr QStringView EntryKeySeparator = u" - ";

// The places of the two time texts in a key (places in the text the key is in). A key
// without a separator comes from a hand-written line; it is all start and no stop.
struct EntryTimes
{
    TextSpan start;
    TextSpan stop;
};

// A row without a stop text is given back as its start text alone, so such lines
// survive a rewrite.
QString composeEntryKey(QStringView start, QStringView stop);
EntryTimes splitEntryKey(const QString& text, TextSpan key);
