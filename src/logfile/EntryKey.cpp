#include "EntryKey.h"

QString composeEntryKey(QStringView start, QStringView stop)
{
    if (stop.isEmpty())
        return start.toString();
    QString key;
    key.reserve(start.size() + EntryKeySeparator.size() + stop.size());
    return key.append(start).append(EntryKeySeparator).append(stop);
}

EntryTimes splitEntryKey(const QString& text, TextSpan key)
{
    // A plain scan for the hyphen: a general substring search costs more to set up than
    // a key is long, and lists split thousands of keys.
    const QStringView view = key.in(text);
    for (qsizetype i = 1; i + 1 < view.size(); ++i) {
        if (view[i] == u'-' && view[i - 1] == u' ' && view[i + 1] == u' ')
            return {{key.begin, i - 1}, {key.begin + i + 2, view.size() - i - 2}};
    }
    return {key, {key.begin + key.length, 0}};
}
