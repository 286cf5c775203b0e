#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quirefold"));
    QApplication::setApplicationName(QStringLiteral("Quirefold"));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Quirefold"));
    window.resize(1100, 720);
    window.show();
    return app.exec();
}
