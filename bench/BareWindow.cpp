// The floor for the start-up comparison: a plain Qt program that shows one main window of the
// application's title and size, and nothing else.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Corvane"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
