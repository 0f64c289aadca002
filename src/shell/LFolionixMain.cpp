#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarnholts Folionix light"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tarnholts Folionix light 4.6 x64"));
    window.resize(922, 690);
    window.show();
    return app.exec();
}
