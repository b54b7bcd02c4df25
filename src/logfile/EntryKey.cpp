#include "EntryKey.h"

QString composeEntryKey(QStringView start, QStringView stop)
{
    if (stop.isEmpty())
        return start.toString();
    QString key;
    key.reserve(start.size() + EntryKeySeparator.size() + stop.size());
    return key.append(start).append(EntryKeySeparator).append(stop);
}

EntryTimes splitEntryKey(QStringView key)
{
    // A plain scan for the hyphen: a general substring search costs more to set up than
    // a key is long, and lists split thousands of keys.
    for (qsizetype i = 1; i + 1 < key.size(); ++i) {
        if (key[i] == u'-' && key[i - 1] == u' ' && key[i + 1] == u' ')
            return {key.first(i - 1), key.sliced(i + 2)};
    }
    return {key, QStringView()};
}
