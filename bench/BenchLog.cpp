#include "BenchLog.h"

#include "TextCodec.h"

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

const char* kindName(LogKind kind)
{
    switch (kind) {
    case LogKind::Utf8:
        return "UTF-8";
    case LogKind::Windows1252:
        return "Windows-1252";
    case LogKind::Utf16LE:
        return "UTF-16LE";
    }
    return "";
}

LogKind kindNamed(const QByteArray& name)
{
    for (LogKind kind : AllKinds) {
        if (name == kindName(kind))
            return kind;
    }
    return LogKind::Utf8;
}

QString projectName(int index, LogKind kind)
{
    // Names a user writes; Windows-1252 cannot hold the Polish one.
    static const QStringList named = {"Müller GmbH", "Café Zürich", "Łódź office", "Straße & Söhne",
                                      "Ærø færge"};
    if (index % 4 != 1)
        return QStringLiteral("Project %1").arg(index);
    QString name = named[(index / 4) % named.size()];
    if (kind == LogKind::Windows1252 && !canEncodeText(TextEncoding::Windows1252, name))
        name = QStringLiteral("Société Générale");
    return name + QStringLiteral(" %1").arg(index);
}

QString largestProject(int projects, LogKind kind)
{
    return projectName(projects - 1, kind);
}

QByteArray makeLog(int entries, int projects, LogKind kind)
{
    static const QStringList texts = {"Worked on item %1 of the plan",
                                      "Größe der Tabelle %1 geprüft", "Réunion café %1 – notes",
                                      "Invoice %1: 250 €", "Review of chapter %1"};
    const QString lineBreak = kind == LogKind::Utf8 ? QStringLiteral("\n") : QStringLiteral("\r\n");
    const int weights = projects * (projects + 1) / 2;
    QString log;
    log.reserve(qsizetype(entries) * 76);
    int made = 0;
    for (int p = 0; p < projects; ++p) {
        const int count = p == projects - 1 ? entries - made : entries * (p + 1) / weights;
        log += QLatin1Char('[') + projectName(p, kind) + QLatin1Char(']') + lineBreak;
        for (int i = 0; i < count; ++i, ++made) {
            const int day = 1 + made % 28, hour = 8 + made % 10;
            const QString date = QStringLiteral("%1.03.2012 ").arg(day, 2, 10, QLatin1Char('0'));
            log += date + QStringLiteral("%1:15:02 - ").arg(hour, 2, 10, QLatin1Char('0')) + date +
                   QStringLiteral("%1:40:57=").arg(hour + 1, 2, 10, QLatin1Char('0')) +
                   texts[made % texts.size()].arg(made) + lineBreak;
        }
    }
    switch (kind) {
    case LogKind::Utf8:
        return log.toUtf8();
    case LogKind::Windows1252:
        return encodeText(TextEncoding::Windows1252, log);
    case LogKind::Utf16LE:
        return byteOrderMark(TextEncoding::Utf16LE) + encodeText(TextEncoding::Utf16LE, log);
    }
    return {};
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

double medianMs(int runs, const std::function<void()>& work, const std::function<void()>& between)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (between)
            between();
    }
    return median(std::move(times));
}
