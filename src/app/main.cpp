// Entry point of the map application.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("brevant"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("brevant"));
    window.resize(1200, 800);
    window.show();
    return app.exec();
}
