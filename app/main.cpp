/*
 * Starts the application in stages, each of which may end the process with its own status: first
 * the command-line tool, then the handover to a running instance. Only a process that passes both
 * connects the quit signals and loads its interface.
 */
#include <QApplication>
#include <QTimer>

#include "app/desktop/OrvaneQuitSignals.h"
#include "app/delegate/orvane_macosAppDelegate.h"

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    orvane_macosAppDelegate::configureApplication();
    if (const auto status =
            orvane_macosAppDelegate::runCommandLineTool(QApplication::arguments().mid(1)))
        return *status;
    orvane_macosAppDelegate delegate;
    if (const auto status = delegate.handOverToRunningInstance(QApplication::arguments().mid(1)))
        return *status;
    // A kill quits as the Quit item does: daemons and accounts saved, transfers stopped.
    OrvaneQuitSignals quitSignals;
    QObject::connect(&quitSignals, &OrvaneQuitSignals::received, &delegate,
                     &orvane_macosAppDelegate::quitOnSignal);
    delegate.awakeFromNib();
    // The zero timer defers this until exec() is running the event loop.
    QTimer::singleShot(0, &delegate, [&delegate] {
        delegate.applicationDidFinishLaunching();
        delegate.handleArguments(QApplication::arguments().mid(1));
    });
    return application.exec();
}
