// Writes a generated history and prints the project it is about:
//   bench_makelog FILE ENTRIES PROJECTS [UTF-8|Windows-1252|UTF-16LE]
//   bench_makelog FILE --shape NAME [SCALE]
#include "BenchLog.h"

#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4 || argc > 5)
        return 2;
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (QByteArray(argv[2]) == "--shape") {
        const ShapedLog shape = makeShape(QString::fromLocal8Bit(argv[3]),
                                          argc == 5 ? QByteArray(argv[4]).toDouble() : 1);
        writeFile(path, shape.bytes);
        std::printf("%s\n", shape.project.toLocal8Bit().constData());
        return 0;
    }
    const LogKind kind = argc == 5 ? kindNamed(argv[4]) : LogKind::Utf8;
    writeFile(path, makeLog(QByteArray(argv[2]).toInt(), QByteArray(argv[3]).toInt(), kind));
    return 0;
}
