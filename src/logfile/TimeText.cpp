#include "TimeText.h"

#include <clocale>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

namespace {

// The LC_TIME locale of the environment, made once; month and day names rendered by
// strftime then match the formats that came from it.
locale_t timeLocale()
{
    static const locale_t locale = [] {
        locale_t made = newlocale(LC_TIME_MASK, "", locale_t(nullptr));
        return made ? made : newlocale(LC_TIME_MASK, "C", locale_t(nullptr));
    }();
    return locale;
}

QString render(const QByteArray& format, const std::tm& fields)
{
    if (format.isEmpty())
        return QString();
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        const size_t written = strftime_l(buffer.data(), size_t(buffer.size()), format.constData(),
                                          &fields, timeLocale());
        // strftime gives 0 both for "too small" and for an empty result; a buffer far
        // larger than the format settles which one it was.
        if (written > 0 || buffer.size() > format.size() * 64 + 1024)
            return QString::fromLocal8Bit(buffer.constData(), qsizetype(written));
        buffer.resize(buffer.size() * 4);
    }
}

} // namespace

TimeFormats regionalTimeFormats()
{
    return {QByteArray(nl_langinfo_l(D_FMT, timeLocale())),
            QByteArray(nl_langinfo_l(T_FMT, timeLocale()))};
}

QString timeText(const QDateTime& moment, const TimeFormats& formats)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    std::tm fields{};
    fields.tm_year = date.year() - 1900;
    fields.tm_mon = date.month() - 1;
    fields.tm_mday = date.day();
    fields.tm_wday = date.dayOfWeek() % 7;
    fields.tm_yday = date.dayOfYear() - 1;
    fields.tm_hour = time.hour();
    fields.tm_min = time.minute();
    fields.tm_sec = time.second();
    fields.tm_isdst = -1;

    QString text = render(formats.shortDate, fields);
    if (time.hour() != 0 || time.minute() != 0 || time.second() != 0)
        text += QLatin1Char(' ') + render(formats.longTime, fields);
    // A format that pads with blanks (%e, %k) would put them at the ends of a key, which a
    // read trims: the key would no longer find its entry.
    return text.trimmed();
}
