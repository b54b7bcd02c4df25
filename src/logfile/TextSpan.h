#pragma once

#include <QString>
#include <QStringView>

// A part of a text held elsewhere: where it begins and how long it is. Places survive
// the text being copied or shared, which pointers into it would not.
struct TextSpan
{
    qsizetype begin = 0;
    qsizetype length = 0;

    QStringView in(const QString& text) const { return QStringView(text).sliced(begin, length); }
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};
