#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// strftime patterns for the regional short date and long time.
struct TimeFormats
{
    QByteArray shortDate;
    QByteArray longTime;
};

// The user's formats, from the C library's LC_TIME settings.
TimeFormats regionalTimeFormats();

// The date, then a blank and the time unless the moment is exactly midnight;
// milliseconds never show, nor blanks at the ends.
QString timeText(const QDateTime& moment, const TimeFormats& formats);
