// The least a Qt Widgets program does to put a window on the screen; with --label the
// window shows one line of text, the least a window with text does.
#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Minimal"));
    if (application.arguments().contains(QStringLiteral("--label")))
        (new QVBoxLayout(&window))->addWidget(new QLabel(QStringLiteral("Project:")));
    window.resize(488, 265);
    window.show();
    return application.exec();
}
