#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("Orvane");
    QCoreApplication::setApplicationVersion(ORVANE_VERSION);
    QMainWindow window;
    window.setWindowTitle("Orvane");
    window.resize(900, 600);
    window.show();
    return app.exec();
}
