// Checks the thread-sanitizer setup: races that run through Qt's event loop must be
// reported, hand-offs through Dispatch must not. Not a test of the suite; built on demand:
//   cmake --build build-sanitize-thread --target tsan_probe
//   TSAN_OPTIONS=suppressions=$PWD/.ci/tsan.supp build-sanitize-thread/tests/tsan_probe MODE
// MODE: "slot" (a std::thread against a timer's slot) or "qthread" (a QThread against the
// GUI thread) race on purpose and must end in a report; "handoff" (mainAsync and mainSync)
// must end without one.
#include <cstdio>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include "platform/Dispatch.h"

namespace {

int g_counter = 0; // deliberately unguarded

int raceWithSlot(QCoreApplication& app)
{
    std::thread worker([] { g_counter += 10; });
    QTimer::singleShot(100, &app, [&app] {
        ++g_counter;
        app.quit();
    });
    app.exec();
    worker.join();
    return 0;
}

int raceWithQThread(QCoreApplication& app)
{
    QThread* worker = QThread::create([] { g_counter += 20; });
    worker->start();
    QTimer::singleShot(100, &app, [&app] {
        ++g_counter;
        app.quit();
    });
    app.exec();
    worker->wait();
    delete worker;
    return 0;
}

int handOff(QCoreApplication& app)
{
    std::thread worker([&app] {
        ++g_counter;
        Dispatch::mainAsync([] { ++g_counter; });
        Dispatch::mainSync([] { ++g_counter; });
        ++g_counter;
        Dispatch::mainAsync([&app] {
            ++g_counter;
            app.quit();
        });
    });
    app.exec();
    worker.join();
    return g_counter == 5 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "slot") == 0) return raceWithSlot(app);
    if (std::strcmp(mode, "qthread") == 0) return raceWithQThread(app);
    if (std::strcmp(mode, "handoff") == 0) return handOff(app);
    std::fprintf(stderr, "usage: %s slot|qthread|handoff\n", argv[0]);
    return 2;
}
