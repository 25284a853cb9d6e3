#include <QApplication>
#include <QMainWindow>

#include "sync/OrvaneSyncDaemon.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Orvane");
    QCoreApplication::setApplicationName("Orvane");
    QCoreApplication::setApplicationVersion(ORVANE_VERSION);
    OrvaneSyncDaemon::installFactory();
    QMainWindow window;
    window.setWindowTitle("Orvane");
    window.resize(900, 600);
    window.show();
    return app.exec();
}
