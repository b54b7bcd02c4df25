// Writes a generated history: bench_makelog FILE ENTRIES PROJECTS
#include "BenchLog.h"

#include <QFile>

int main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    file.write(makeLog(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt()));
    return 0;
}
