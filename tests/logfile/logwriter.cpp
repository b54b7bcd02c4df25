// A second process for the store's tests.
//   logwriter append FILE PROJECT COUNT   adds COUNT entries one replacement at a time
//   logwriter toggle FILE PROJECT         replaces the section with one of two variants forever
#include "LogFile.h"

#include <QCoreApplication>
#include <cstdio>

QList<LogEntry> variant(int which)
{
    QList<LogEntry> entries;
    for (int i = 0; i < 2000 + which; ++i)
        entries.append({QStringLiteral("key %1").arg(i), QStringLiteral("variant %1").arg(which)});
    return entries;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4)
        return 2;
    LogFile log(args[2]);
    const QString project = args[3];
    if (args[1] == QLatin1String("append")) {
        for (int i = 0; i < args.value(4).toInt(); ++i) {
            QList<LogEntry> entries = log.readProject(project).toList();
            entries.append({QStringLiteral("entry %1").arg(i), project});
            log.replaceProject(project, entries);
        }
        return 0;
    }
    if (args[1] == QLatin1String("toggle")) {
        std::puts("started");
        std::fflush(stdout);
        for (int i = 0;; i = 1 - i)
            log.replaceProject(project, variant(i));
    }
    return 2;
}
