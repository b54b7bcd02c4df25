#pragma once

#include <QString>
#include <QStringView>

// How the profile functions on Windows read the text of a line: what counts as a blank
// around a name, a key and a value, and when two names are one.

// Tab, LF, VT, FF, CR, blank, and 0x1A (the DOS end-of-file mark): no other character,
// so a non-breaking or an ideographic space stays part of a name.
constexpr bool isProfileSpace(char16_t unit)
{
    return (unit >= 0x09 && unit <= 0x0D) || unit == 0x1A || unit == 0x20;
}

QStringView profileTrimmed(QStringView text);

// Letter case aside as Windows sets it aside: each UTF-16 unit by its simple upper-case
// mapping, so "ß" and "ẞ" are two names, as are "k" and the Kelvin sign, and characters
// outside the Basic Multilingual Plane are compared as they are.
inline char16_t profileUpper(char16_t unit)
{
    if (unit < 0x80)
        return unit >= 'a' && unit <= 'z' ? char16_t(unit - 32) : unit;
    if (QChar::isSurrogate(unit))
        return unit;
    const char32_t upper = QChar::toUpper(char32_t(unit));
    return upper <= 0xFFFF ? char16_t(upper) : unit;
}

// Project names are used without surrounding blanks.
QString projectName(const QString& typed);
bool sameName(QStringView a, QStringView b);
// The project's name with every unit upper-cased: equal for names that are one project,
// as a key of a map.
QString projectKey(const QString& typed);
// The same into key, whose room is kept from one call to the next: millions of keys made
// one after the other cost no allocation each.
void projectKeyInto(QStringView name, QString& key);
