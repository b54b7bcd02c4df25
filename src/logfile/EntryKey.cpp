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
    const qsizetype at = key.indexOf(EntryKeySeparator);
    if (at < 0)
        return {key, QStringView()};
    return {key.left(at), key.mid(at + EntryKeySeparator.size())};
}
