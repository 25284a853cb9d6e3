// How long the browser window stays frozen while it lists, relists, refreshes and scrolls a
// large container. The real controller and column view run in a QApplication against the
// loopback service; a 5 ms precise timer on the GUI thread records how late it fires. Prints
// the longest stall and the total of stalls over 50 ms for each workload.
//
// Usage: BrowserStallBench [--rows N] [--stacks] [--grab FILE.png [--icon-theme NAME]]
//   --stacks: a watchdog samples the GUI thread's stack during stalls over 50 ms and prints
//             the most frequent frames (for finding where a missed target's time goes).
//   --grab:   saves the window as it shows the small container (with a folder), to look at;
//             --icon-theme names the icon theme to draw it with.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <cxxabi.h>
#include <execinfo.h>
#include <pthread.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

#include "browser/controller/OrvaneBrowserController.h"
#include "browser/views/OrvaneColumnView.h"
#include "client/QelOrvane.h"
#include "platform/UserPrompt.h"
#include "tree/nodes/OrvaneNode.h"
#include "TestService.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "u-bench";
constexpr const char* kToken = "tok-bench";
constexpr int kTickMs = 5;
constexpr int kBlockedMs = 50;

// Alerts are counted, never shown: a modal box would stall the measurement itself.
class CountingPrompt : public UserPromptBackend
{
public:
    void showAlert(const QString& title, const QString& text) override
    {
        std::fprintf(stderr, "alert: %s: %s\n", qPrintable(title), qPrintable(text.left(200)));
    }
    int askQuestion(const QString&, const QString&, const QStringList&) override { return 0; }
};

// The GUI thread's stack, sampled by a watchdog while the ticker is late.
struct StackSampler
{
    static constexpr int kDepth = 48;
    static inline std::atomic<bool> pending{false};
    static inline void* frames[kDepth];
    static inline int depth = 0;

    static void onSignal(int)
    {
        depth = backtrace(frames, kDepth);
        pending.store(false, std::memory_order_release);
    }

    explicit StackSampler(bool enabled) : m_enabled(enabled), m_gui(pthread_self())
    {
        if (!m_enabled) return;
        struct sigaction action = {};
        action.sa_handler = onSignal;
        action.sa_flags = SA_RESTART;
        sigaction(SIGPROF, &action, nullptr);
        m_thread = std::thread([this] { run(); });
    }
    ~StackSampler()
    {
        if (!m_enabled) return;
        m_stop = true;
        m_thread.join();
    }

    // Called on the GUI thread at every tick.
    void tick() { m_lastTick.store(Clock::now().time_since_epoch().count()); }

    void run()
    {
        while (!m_stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            const auto last = Clock::time_point(Clock::duration(m_lastTick.load()));
            if (!m_armed || Clock::now() - last < std::chrono::milliseconds(kBlockedMs)) continue;
            pending.store(true);
            pthread_kill(m_gui, SIGPROF);
            for (int i = 0; i < 100 && pending.load(std::memory_order_acquire); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            if (pending.load()) continue;
            char** names = backtrace_symbols(frames, depth);
            std::string stack;
            for (int i = 2; i < depth && i < 26; ++i) {
                stack += demangled(names[i]);
                stack += "\n";
            }
            std::free(names);
            ++m_samples[m_label][stack];
        }
    }

    static std::string demangled(const char* symbol)
    {
        std::string text(symbol);
        const auto open = text.find('(');
        const auto plus = text.find('+', open);
        if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
        const std::string mangled = text.substr(open + 1, plus - open - 1);
        int status = 0;
        char* name = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        std::string result = status == 0 && name ? name : mangled;
        std::free(name);
        if (result.size() > 140) result = result.substr(0, 140) + "...";
        return result;
    }

    void arm(const std::string& label)
    {
        m_label = label;
        tick();
        m_armed = true;
    }
    void disarm() { m_armed = false; }

    void print() const
    {
        for (const auto& [label, stacks] : m_samples) {
            std::vector<std::pair<int, std::string>> sorted;
            int total = 0;
            for (const auto& [stack, count] : stacks) {
                sorted.emplace_back(count, stack);
                total += count;
            }
            std::sort(sorted.rbegin(), sorted.rend());
            std::printf("\n== stacks during stalls: %s (%d samples) ==\n", label.c_str(), total);
            for (std::size_t i = 0; i < sorted.size() && i < 3; ++i)
                std::printf("-- %d samples:\n%s", sorted[i].first, sorted[i].second.c_str());
        }
    }

    bool m_enabled;
    pthread_t m_gui;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_armed{false};
    std::atomic<Clock::rep> m_lastTick{0};
    std::string m_label; // written while disarmed
    std::map<std::string, std::map<std::string, int>> m_samples;
};

// Records how late a 5 ms timer fires while a workload runs.
class StallMeter
{
public:
    explicit StallMeter(StackSampler& sampler) : m_sampler(sampler)
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kTickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            const double gapMs = (now - m_last) / 1e6;
            m_last = now;
            m_sampler.tick();
            const double stall = gapMs - kTickMs;
            m_longest = std::max(m_longest, stall);
            if (stall > kBlockedMs) m_blocked += stall;
        });
    }

    void start(const std::string& label)
    {
        m_longest = 0;
        m_blocked = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
        m_sampler.arm(label);
    }
    void stop()
    {
        m_sampler.disarm();
        m_timer.stop();
    }
    double longest() const { return m_longest; }
    double blocked() const { return m_blocked; }

private:
    StackSampler& m_sampler;
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longest = 0;
    double m_blocked = 0;
};

// Runs the event loop until done() holds or the timeout passes; false on the timeout.
template <typename Done> bool runUntil(Done done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void runFor(int ms)
{
    runUntil([] { return false; }, ms);
}

std::string objectName(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "object-%06d.%s", i,
                  i % 3 == 0   ? "txt"
                  : i % 3 == 1 ? "png"
                               : "pdf");
    return name;
}

QAbstractItemView* firstColumn(OrvaneBrowserController& window)
{
    const QList<QAbstractItemView*> columns = window.browser()->columns();
    return columns.isEmpty() ? nullptr : columns.first();
}

int shownRows(OrvaneBrowserController& window)
{
    QAbstractItemView* column = firstColumn(window);
    if (!column || !column->model()) return -1;
    return column->model()->rowCount(column->rootIndex());
}

bool showsRow(OrvaneBrowserController& window, int row, const QString& name)
{
    QAbstractItemView* column = firstColumn(window);
    if (!column || !column->model()) return false;
    const QModelIndex index = column->model()->index(row, 0, column->rootIndex());
    return index.isValid() && index.data().toString() == name;
}

void wheel(QAbstractItemView& view, int delta)
{
    QWidget* target = view.viewport();
    const QPointF point(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(point, target->mapToGlobal(point), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
}

struct Result
{
    std::string workload;
    double longest = 0;
    double blocked = 0;
    std::string note;
};

class Bench
{
public:
    Bench(int rows, StackSampler& sampler, bool withFolder = false)
        : m_rows(rows), m_withFolder(withFolder), m_meter(sampler)
    {
    }

    void grab(const QString& path) { m_window->grab().save(path); }

    bool setUp(const std::string& container)
    {
        m_container = container;
        m_service.addUser(kUser, kToken, "Bench");
        if (!m_service.start()) return false;
        m_service.putContainer(kUser, "orvane");
        m_service.putContainer(kUser, "trash");
        if (container != "orvane") m_service.putContainer(kUser, container);
        for (int i = 0; i < m_rows; ++i)
            m_service.putObject(kUser, container, objectName(i * 2), "x");
        if (m_withFolder) {
            m_service.putObject(kUser, container, "a-folder/inside.txt", "x");
            ++m_rows;
        }
        return true;
    }

    QelOrvanePtr settings() const
    {
        const QString url = QString::fromStdString(m_service.url());
        const QelOrvanePtr orvane = QelOrvane::orvane();
        orvane->setAuthURL(url + "/v1");
        orvane->setStorageURLPrefix(url + "/v1");
        orvane->setAuthUser(QString::fromLatin1(kUser));
        orvane->setAuthToken(QString::fromLatin1(kToken));
        return orvane;
    }

    // The window from its start until its first column shows every row.
    Result firstListing(const std::string& label)
    {
        m_window = std::make_unique<OrvaneBrowserController>();
        m_window->resize(900, 600);
        m_window->show();
        runFor(200);
        m_meter.start(label);
        m_window->setOrvane(settings());
        const bool shown = runUntil([&] { return shownRows(*m_window) == m_rows; }, 120000);
        runFor(300);
        m_meter.stop();
        if (m_window->refreshTimer()) m_window->refreshTimer()->stop();
        return {label, m_meter.longest(), m_meter.blocked(), shown ? "" : "rows never shown"};
    }

    // The root's listing started by a refresh has ended (read without locking anything the
    // service's threads hold, so that the check itself stalls nothing).
    bool listingEnded() const
    {
        const OrvaneNodePtr root = m_window->rootNode();
        return root && root->freshness() == OrvaneNode::kFresh;
    }

    // The 5-second refresh, as its timer calls it, until its listing has been taken.
    bool refreshOnce(const std::function<bool()>& done)
    {
        m_window->forceRefresh(m_window->refreshTimer());
        runUntil([&] { return !listingEnded(); }, 1000);
        return runUntil([&] { return listingEnded() && done(); }, 120000);
    }

    Result relisting(int changes)
    {
        // The listing validators tell whole seconds: a change within the second of the last
        // listing would be answered "not modified".
        runFor(1100);
        // Scattered: every (rows/changes)th object goes and a new one comes beside it.
        const int step = m_rows / changes;
        for (int i = 0; i < changes / 2; ++i) {
            m_service.removeObject(kUser, m_container, objectName(2 * (i * 2 * step)));
            m_service.putObject(kUser, m_container, objectName(2 * ((i * 2 + 1) * step) + 1), "y");
        }
        m_meter.start("relisting");
        const QString inserted = QString::fromStdString(objectName(2 * step + 1));
        // The first insertion follows the old row `step`, one up as row 0 went.
        const bool adopted = refreshOnce([&] { return showsRow(*m_window, step, inserted); });
        runFor(300);
        m_meter.stop();
        if (!adopted) {
            QAbstractItemView* column = firstColumn(*m_window);
            std::fprintf(stderr, "rows %d; around row %d:", shownRows(*m_window), step);
            for (int row = step - 2; column && row < step + 2; ++row)
                std::fprintf(
                    stderr, " %s",
                    qPrintable(
                        column->model()->index(row, 0, column->rootIndex()).data().toString()));
            std::fprintf(stderr, "\n");
            for (const auto& request : m_service.requests())
                if (request.target.find(m_container) != std::string::npos)
                    std::fprintf(stderr, "%s %s %d\n", request.method.c_str(),
                                 request.target.substr(0, 120).c_str(), request.status);
        }
        return {"the same container relisted with " + std::to_string(changes) +
                    " scattered changes",
                m_meter.longest(), m_meter.blocked(), adopted ? "" : "changes never shown"};
    }

    // Wheel events every 10 ms through the first column, optionally with refreshes.
    Result scrolling(const std::string& label, int events, bool withRefresh)
    {
        QAbstractItemView* column = firstColumn(*m_window);
        if (!column) return {label, 0, 0, "no column"};
        column->verticalScrollBar()->setValue(0);
        runFor(200);
        m_meter.start(label);
        int sent = 0;
        int refreshes = 0;
        QElapsedTimer clock;
        clock.start();
        QTimer wheelTimer;
        wheelTimer.setInterval(10);
        QObject::connect(&wheelTimer, &QTimer::timeout, [&] {
            if (sent < events) wheel(*column, -120);
            ++sent;
            // A refresh as the 5-second timer would, faster: once the last one was taken.
            if (withRefresh && sent % 100 == 1 && listingEnded()) {
                ++refreshes;
                m_window->forceRefresh(m_window->refreshTimer());
            }
        });
        wheelTimer.start();
        runUntil([&] { return sent >= events; }, 120000);
        wheelTimer.stop();
        if (withRefresh) runUntil([&] { return listingEnded(); }, 60000);
        runFor(500);
        m_meter.stop();
        const int value = column->verticalScrollBar()->value();
        return {label, m_meter.longest(), m_meter.blocked(),
                (withRefresh ? std::to_string(refreshes) + " refreshes, " : std::string()) +
                    "scrolled to " + std::to_string(value)};
    }

    void tearDown()
    {
        if (m_window) {
            m_window->resetBrowser();
            m_window.reset();
        }
        runFor(100);
        m_service.stop();
    }

private:
    int m_rows;
    bool m_withFolder;
    std::string m_container;
    TestService m_service;
    StallMeter m_meter;
    std::unique_ptr<OrvaneBrowserController> m_window;
};

} // namespace

int main(int argc, char** argv)
{
    int rows = 50000;
    bool stacks = false;
    QString grabPath;
    QString iconTheme;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--grab") && i + 1 < argc)
            grabPath = QString::fromLocal8Bit(argv[++i]);
        if (!std::strcmp(argv[i], "--icon-theme") && i + 1 < argc)
            iconTheme = QString::fromLocal8Bit(argv[++i]);
        if (!std::strcmp(argv[i], "--rows") && i + 1 < argc) rows = std::atoi(argv[++i]);
        if (!std::strcmp(argv[i], "--stacks")) stacks = true;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    UserPrompt::setBackend(std::make_shared<CountingPrompt>());
    if (!iconTheme.isEmpty()) QIcon::setThemeName(iconTheme);
    StackSampler sampler(stacks);
    // The small container first, in a fresh process, as a user's first window meets it.

    std::vector<Result> results;
    {
        Bench small(2000, sampler, !grabPath.isEmpty());
        if (!small.setUp("orvane")) return 1;
        results.push_back(small.firstListing("first listing of 2000 objects"));
        if (!grabPath.isEmpty()) {
            small.grab(grabPath);
            small.tearDown();
            return 0;
        }
        small.tearDown();
    }
    {
        Bench large(rows, sampler);
        if (!large.setUp("orvane")) return 1;
        results.push_back(
            large.firstListing("first listing of " + std::to_string(rows) + " objects"));
        results.push_back(large.relisting(1000));
        results.push_back(
            large.scrolling("the 5 s refresh, nothing changed (while scrolling)", 400, true));
        results.push_back(large.scrolling("scrolling 400 wheel events", 400, false));
        large.tearDown();
    }

    std::printf("\n| workload | longest stall | blocked > %d ms in total | note |\n", kBlockedMs);
    std::printf("|---|---|---|---|\n");
    for (const Result& r : results)
        std::printf("| %s | %.0f ms | %.0f ms | %s |\n", r.workload.c_str(), r.longest, r.blocked,
                    r.note.c_str());
    sampler.print();
    return 0;
}
