// The least a Qt Widgets program does to put a window on the screen; with --label the
// window shows one line of text, the least a window with text does; with --widgets it
// holds the kinds of widget Hourwell's window holds, in its grid and empty (a label, an
// editable drop-down, a button, a table with three columns, a status label): the floor of
// a window like Hourwell's, which does nothing else. --size WxH gives it another size.
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    if (application.arguments().contains(QStringLiteral("--label")))
        (new QVBoxLayout(&window))->addWidget(new QLabel(QStringLiteral("Project:")));
    if (application.arguments().contains(QStringLiteral("--widgets"))) {
        auto* grid = new QGridLayout(&window);
        grid->addWidget(new QLabel(QStringLiteral("Project:")), 0, 0);
        auto* box = new QComboBox;
        box->setEditable(true);
        grid->addWidget(box, 0, 1);
        auto* button = new QPushButton(QStringLiteral("&Start"));
        button->setEnabled(false);
        grid->addWidget(button, 0, 2);
        auto* table = new QTableView;
        auto* model = new QStandardItemModel(0, 3, table);
        model->setHorizontalHeaderLabels(
            {QStringLiteral("Text"), QStringLiteral("Start"), QStringLiteral("Stop")});
        table->setModel(model);
        table->verticalHeader()->hide();
        grid->addWidget(table, 1, 0, 1, 3);
        auto* status = new QLabel;
        status->hide();
        grid->addWidget(status, 2, 0, 1, 3);
    }
    // --size WxH: the size another window took, so that both paint as many pixels.
    QSize size(488, 265);
    const int at = int(application.arguments().indexOf(QStringLiteral("--size")));
    if (at > 0 && at + 1 < application.arguments().size()) {
        const QStringList parts = application.arguments()[at + 1].split(u'x');
        if (parts.size() == 2)
            size = QSize(parts[0].toInt(), parts[1].toInt());
    }
    window.resize(size);
    window.show();
    return application.exec();
}
