// Writes a generated history: bench_makelog FILE ENTRIES PROJECTS [UTF-8|Windows-1252|UTF-16LE]
#include "BenchLog.h"

#include <QFile>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5)
        return 2;
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 1;
    const LogKind kind = argc == 5 ? kindNamed(argv[4]) : LogKind::Utf8;
    file.write(makeLog(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt(), kind));
    return 0;
}
