/*
 * Trims and folds names one UTF-16 unit at a time. sameName compares texts as they stand, blanks
 * included, while projectKey trims before it upper-cases, so " Work" and "work" share a key but
 * are not the same name.
 */
#include "ProfileText.h"

QStringView profileTrimmed(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isProfileSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isProfileSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

QString projectName(const QString& typed)
{
    const QStringView name = profileTrimmed(typed);
    return name.size() == typed.size() ? typed : name.toString();
}

bool sameName(QStringView a, QStringView b)
{
    // Folding maps one unit to one unit, so texts of different length never match.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && profileUpper(a[i].unicode()) != profileUpper(b[i].unicode()))
            return false;
    }
    return true;
}

QString projectKey(const QString& typed)
{
    QString key;
    projectKeyInto(typed, key);
    return key;
}

void projectKeyInto(QStringView name, QString& key)
{
    const QStringView trimmed = profileTrimmed(name);
    key.resize(trimmed.size());
    QChar* units = key.data();
    for (qsizetype i = 0; i < trimmed.size(); ++i)
        units[i] = QChar(profileUpper(trimmed[i].unicode()));
}
