#include "BenchLog.h"

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

QString largestProject(int projects)
{
    return QStringLiteral("Project %1").arg(projects - 1);
}

QByteArray makeLog(int entries, int projects)
{
    const int weights = projects * (projects + 1) / 2;
    QByteArray log;
    log.reserve(qsizetype(entries) * 72);
    int made = 0;
    for (int p = 0; p < projects; ++p) {
        const int count = p == projects - 1 ? entries - made : entries * (p + 1) / weights;
        log += "[Project " + QByteArray::number(p) + "]\n";
        for (int i = 0; i < count; ++i, ++made) {
            const int day = 1 + made % 28, hour = 8 + made % 10;
            const QByteArray date = QByteArray::number(day).rightJustified(2, '0') + ".03.2012 ";
            log += date + QByteArray::number(hour).rightJustified(2, '0') + ":15:02 - " + date +
                   QByteArray::number(hour + 1).rightJustified(2, '0') + ":40:57=Worked on item " +
                   QByteArray::number(made) + " of the plan\n";
        }
    }
    return log;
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
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}
