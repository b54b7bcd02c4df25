// Choosing the largest project of each kind of log: from the change of the box's text
// until the rows, read behind the window, are painted, beside the store's own Read
// project for it, in the same run.
#include "BenchLog.h"
#include "EntryBook.h"
#include "HwMain.h"
#include "LogFile.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    const QString path = dir.filePath("Projects.log");

    std::printf("| kind | entries in the log | rows | Read project ms | choose and paint ms "
                "(median) | ratio | slowest ms | over 100 ms | target |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---|\n");
    for (LogKind kind : AllKinds) {
        for (int entries : {100000, 1000000}) {
            const int projects = 20;
            const QString project = largestProject(projects, kind);
            {
                QFile file(path);
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(makeLog(entries, projects, kind));
            }
            TFmHourwell window(nullptr, path);
            window.show();
            QApplication::processEvents();
            auto* box = window.findChild<QComboBox*>("CBProject");
            auto* view = window.findChild<QAbstractItemView*>("ListView");

            const int runs = entries > 100000 ? 11 : 21;
            LogEntries result;
            // Each read and each choice of a file changed since: as at a first choice.
            const double read = medianMs(
                runs, [&] { result = LogFile(path).readProject(project); },
                [&] {
                    result = {};
                    touchFile(path);
                });
            // Another project in between, so each choice reads its project anew.
            std::vector<double> chooses;
            for (int i = 0; i < runs; ++i) {
                box->setEditText(projectName(0, kind));
                window.Book()->settle();
                touchFile(path);
                chooses.push_back(medianMs(1, [&] {
                    box->setEditText(project);
                    window.Book()->settle();
                    view->viewport()->repaint();
                }));
            }
            const double choose = median(chooses);
            const double slowest = *std::max_element(chooses.cbegin(), chooses.cend());
            const auto over =
                std::count_if(chooses.cbegin(), chooses.cend(), [](double ms) { return ms > 100; });
            std::printf("| %s | %d | %d | %.2f | %.2f | %.2fx | %.2f | %d of %d | <= 3x; under "
                        "100 ms |\n",
                        kindName(kind), entries, view->model()->rowCount(), read, choose,
                        choose / read, slowest, int(over), runs);
            std::fflush(stdout);
        }
    }
    return 0;
}
