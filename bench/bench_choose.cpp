// Choosing a project with a large history: the whole change handler until the list is
// painted, beside the store's own Read project for it, in the same run.
#include "BenchLog.h"
#include "EntryList.h"
#include "HwMain.h"
#include "LogFile.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QTemporaryDir dir(QDir::currentPath() + "/bench-XXXXXX");
    const QString path = dir.filePath("Projects.log");
    const QString project = QStringLiteral("Project 0");

    std::printf("| entries | Read project ms | choose and paint ms | ratio | target |\n");
    std::printf("|---:|---:|---:|---:|---|\n");
    for (int entries : {10000, 100000}) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(makeLog(entries, 1));
        file.close();

        TFmHourwell window(nullptr, path);
        window.show();
        QApplication::processEvents();
        auto* box = window.findChild<QComboBox*>("CBProject");
        auto* view = window.findChild<QAbstractItemView*>("ListView");
        auto* rows = qobject_cast<TEntryList*>(view->model());
        QWidget* list = view->viewport();

        const int runs = 31;
        LogEntries result;
        const double read = medianMs(
            runs, [&] { result = LogFile(path).readProject(project); }, [&] { result = {}; });
        const double choose = medianMs(
            runs,
            [&] {
                box->setEditText(project);
                list->repaint();
            },
            [&] { box->setEditText(QString()); });
        if (rows->count() != 0 || (box->setEditText(project), rows->count() != entries))
            std::fprintf(stderr, "the list did not show the project\n");
        std::printf("| %d | %.2f | %.2f | %.2fx | <= 3x |\n", entries, read, choose, choose / read);
    }
    return 0;
}
