#pragma once

// Pieces shared by the sync benchmarks: the loopback service in a process of its own (so
// that its processor time and memory stay out of the measured process), a scratch HOME, a
// quiet prompt, an account with synchronisation on, and one whole cycle of a daemon.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include "platform/CredentialStore.h"
#include "platform/UserPrompt.h"
#include "services/OrvaneAccount.h"
#include "sync/OrvaneSyncDaemon.h"
#include "TestService.h"

namespace syncbench {

// A size from the command line (argument index), else from the environment, else the
// default; lets a quick run use a smaller tree or file.
inline std::uint64_t sizeSetting(int argc, char** argv, int index, const char* variable,
                                 std::uint64_t fallback)
{
    const char* text = index < argc ? argv[index] : std::getenv(variable);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    return (end && *end == '\0' && value > 0) ? value : fallback;
}

// A /proc/self/status field in bytes ("VmRSS", "VmHWM").
inline std::uint64_t statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    return 0;
}

// Resident size once freed memory went back to the system.
inline std::uint64_t trimmedResidentBytes()
{
    malloc_trim(0);
    return statusBytes("VmRSS");
}

// Processor seconds (user and system) a process has used so far; 0 when unknown.
inline double processorSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    std::size_t at = close + 2;
    while (at < text.size()) {
        const std::size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    // utime and stime are the 14th and 15th fields, the 12th and 13th after the name.
    if (fields.size() < 13) return 0;
    const double ticks = double(::sysconf(_SC_CLK_TCK));
    return (std::strtod(fields[11].c_str(), nullptr) + std::strtod(fields[12].c_str(), nullptr)) /
           ticks;
}

// Starts the peak resident size (VmHWM) afresh from the current one.
inline void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A new file holding bytes, for seeding a tree; false when it cannot be written whole.
inline bool writeNewFile(const std::string& path, const std::string& bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    ::close(fd);
    return written;
}

inline double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Fn> double secondsOf(Fn&& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The loopback service in a child process, stopped (SIGTERM) and reaped on destruction.
class ServiceProcess
{
public:
    ServiceProcess() = default;
    ~ServiceProcess() { stop(); }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    // orvane-test-service with these arguments; reads the URL from its banner.
    bool exec(const std::string& program, const std::vector<std::string>& arguments)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return false;
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            // An interrupted benchmark leaves no service behind.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(pipeFds[1], STDOUT_FILENO);
            ::close(pipeFds[0]);
            ::close(pipeFds[1]);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        m_pid = pid;
        ::close(pipeFds[1]);
        // "Orvane test service listening on http://127.0.0.1:PORT"
        const std::string banner = readLineAndClose(pipeFds[0]);
        const std::size_t at = banner.find("http://");
        if (at == std::string::npos) return false;
        m_url = banner.substr(at);
        return true;
    }

    // A TestService filled by seed() and served by a forked copy of this process, for
    // content that must stay in memory only (see the upload benchmark). Call before any
    // thread is started.
    bool fork(const std::function<void(TestService&)>& seed)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return false;
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(pipeFds[0]);
            static volatile std::sig_atomic_t stopRequested = 0;
            std::signal(SIGTERM, [](int) { stopRequested = 1; });
            int status = 1;
            {
                TestService service;
                seed(service);
                if (service.start()) {
                    const std::string url = service.url() + "\n";
                    if (::write(pipeFds[1], url.data(), url.size()) == ssize_t(url.size())) {
                        while (stopRequested == 0)
                            ::usleep(50 * 1000);
                        status = 0;
                    }
                }
            }
            ::_exit(status);
        }
        m_pid = pid;
        ::close(pipeFds[1]);
        const std::string line = readLineAndClose(pipeFds[0]);
        if (line.rfind("http://", 0) != 0) return false;
        m_url = line;
        return true;
    }

    void stop()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    const std::string& url() const { return m_url; }
    pid_t pid() const { return m_pid; }

private:
    // The child's first line on the pipe (its URL), without the newline.
    static std::string readLineAndClose(int fd)
    {
        std::string line;
        char c = 0;
        while (::read(fd, &c, 1) == 1 && c != '\n')
            line += c;
        ::close(fd);
        return line;
    }

    pid_t m_pid = -1;
    std::string m_url;
};

// Runs work in a forked child and waits for it; true when it exited with 0. For seeding a
// data directory without the seeding's memory in this process. Call before any thread is
// started.
inline bool inChildProcess(const std::function<bool()>& work)
{
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) ::_exit(work() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A throw-away HOME and data folders, set before the application object exists.
class Scratch
{
public:
    Scratch()
    {
        const QString root = m_directory.path();
        qputenv("HOME", QFile::encodeName(root));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root + QStringLiteral("/.local/share")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/.config")));
        qputenv("XDG_CACHE_HOME", QFile::encodeName(root + QStringLiteral("/.cache")));
    }
    bool isValid() const { return m_directory.isValid(); }
    QString path(const QString& relative) const { return m_directory.filePath(relative); }

private:
    QTemporaryDir m_directory;
};

// Alerts and questions go to the console; a benchmark run asks nobody.
class ConsolePrompt : public UserPromptBackend
{
public:
    void showAlert(const QString& title, const QString& text) override
    {
        std::fprintf(stderr, "alert: %s: %s\n", qPrintable(title), qPrintable(text));
        ++m_count;
    }
    int askQuestion(const QString& title, const QString& text, const QStringList& buttons) override
    {
        std::fprintf(stderr, "question: %s: %s (answered '%s')\n", qPrintable(title),
                     qPrintable(text), qPrintable(buttons.value(buttons.size() - 1)));
        ++m_count;
        return int(buttons.size()) - 1;
    }
    // Alerts and questions so far: a measured run has none.
    int count() const { return m_count; }

private:
    int m_count = 0; // the GUI thread only
};

// The application object of a bench run (offscreen unless told otherwise, with names of
// its own) and the console prompt it shows alerts and questions through.
struct BenchApplication
{
    BenchApplication(int& argc, char** argv)
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("OrvaneBench"));
        QCoreApplication::setApplicationName(QStringLiteral("orvane-bench"));
        UserPrompt::setBackend(prompt);
    }
    std::unique_ptr<QApplication> app;
    std::shared_ptr<ConsolePrompt> prompt = std::make_shared<ConsolePrompt>();
};

// The account of a user of the service, logged in, synchronising into syncRoot: a new one,
// or the one given (read back from an archive) set up so.
inline OrvaneAccountPtr makeAccount(const QString& name, const std::string& serverUrl,
                                    const char* user, const char* token, const QString& syncRoot,
                                    OrvaneAccountPtr account = nullptr)
{
    // No keyring is running for a benchmark: failing at once is what it should do.
    CredentialStore::shared().setTimeout(std::chrono::milliseconds(500));
    if (!account) account = OrvaneAccount::orvaneAccount();
    account->setName(name);
    account->setServerURL(QString::fromStdString(serverUrl));
    account->setAuthUser(QString::fromLatin1(user));
    account->setAuthToken(QString::fromLatin1(token));
    account->setActive(true);
    account->setSyncActive(true);
    account->setSyncDirectoryPath(syncRoot);
    return account;
}

// The daemon the account would make for its own "orvane", started.
inline OrvaneSyncDaemonPtr makeDaemon(const OrvaneAccountPtr& account, const QString& syncRoot)
{
    const OrvaneSyncAccountsDictionary selection{{QString(), {{QStringLiteral("orvane"), {}}}}};
    OrvaneSyncDaemonPtr daemon =
        OrvaneSyncDaemon::initWithDirectoryPath(syncRoot, account, selection, true, false);
    daemon->startDaemon();
    return daemon;
}

// sync(), then the GUI loop turns until isSyncing() is false: the seconds it took, or none
// when the time ran out.
inline std::optional<double> syncAndWait(const OrvaneSyncDaemonPtr& daemon, int timeoutSeconds)
{
    QElapsedTimer elapsed;
    elapsed.start();
    // isSyncing() changes on other threads without an event: a tick looks again.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    daemon->sync();
    while (daemon->isSyncing()) {
        if (elapsed.elapsed() > qint64(timeoutSeconds) * 1000) return std::nullopt;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return double(elapsed.nsecsElapsed()) / 1e9;
}

// The listing the daemon holds for its own "orvane" (the one a 304 reuses).
inline OrvaneSyncDaemon::RemoteListingPtr orvaneListing(const OrvaneSyncDaemon& daemon)
{
    return daemon.remoteObjects().value(QString()).value(QStringLiteral("orvane"));
}

// Distinct bytes for file i of a bench tree, 60 to 300 of them.
inline std::string benchFileBytes(std::uint64_t i, const char* tree)
{
    std::string bytes = "file " + std::to_string(i) + " of the " + tree + "\n";
    bytes.resize(60 + (i * 37) % 241, char('a' + i % 26));
    return bytes;
}

// A first cycle measured at two sizes in one run: each round has a user, an account and a
// folder ("Sync-<round>") of its own, and its peak is taken afresh (VmHWM reset through
// clear_refs) after the previous round's daemon went.
struct FirstCycleRound
{
    std::uint64_t files = 0;
    double seconds = 0;
    std::uint64_t before = 0; // resident before the cycle
    std::uint64_t peak = 0;   // peak resident during it
};

inline std::string roundUser(int round)
{
    return "u-round" + std::to_string(round);
}

inline std::string roundToken(int round)
{
    return "tok-round" + std::to_string(round);
}

// The service of the two rounds, forked (before any thread runs): each round's user with
// its "orvane" and "trash", then seedRound(service, round).
inline bool forkRoundService(ServiceProcess& service,
                             const std::function<void(TestService&, int)>& seedRound)
{
    return service.fork([&seedRound](TestService& s) {
        for (int round = 0; round < 2; ++round) {
            s.addUser(roundUser(round), roundToken(round), "Bench");
            s.putContainer(roundUser(round), "orvane", {.blockSize = 4ULL << 20});
            s.putContainer(roundUser(round), "trash", {.blockSize = 4ULL << 20});
        }
        for (int round = 0; round < 2; ++round)
            seedRound(s, round);
    });
}

// Runs both rounds' first cycles, then checks each with check(daemon, sync root, round):
// none, or what went wrong.
inline std::optional<std::string>
measureFirstCycles(const std::string& serviceUrl, const Scratch& scratch,
                   const std::uint64_t (&counts)[2], FirstCycleRound (&rounds)[2],
                   const std::function<std::optional<std::string>(const OrvaneSyncDaemonPtr&,
                                                                  const QString&, int)>& check)
{
    constexpr int kCycleTimeoutSeconds = 3600;
    for (int round = 0; round < 2; ++round) {
        const QString syncRoot = scratch.path(QStringLiteral("Sync-%1").arg(round));
        const std::string user = roundUser(round);
        const std::string token = roundToken(round);
        OrvaneAccountPtr account = makeAccount(QStringLiteral("bench-%1").arg(round), serviceUrl,
                                               user.c_str(), token.c_str(), syncRoot);
        OrvaneSyncDaemonPtr daemon = makeDaemon(account, syncRoot);
        rounds[round].files = counts[round];
        rounds[round].before = trimmedResidentBytes();
        resetPeakResident();
        const auto cycle = syncAndWait(daemon, kCycleTimeoutSeconds);
        rounds[round].peak = statusBytes("VmHWM");
        if (!cycle || daemon->syncIncomplete()) return "the first cycle did not complete";
        rounds[round].seconds = *cycle;
        // The next cycle finds both sides in step.
        if (!syncAndWait(daemon, kCycleTimeoutSeconds) || daemon->syncIncomplete())
            return "no second cycle";
        if (auto problem = check(daemon, syncRoot, round)) return problem;
        daemon.reset();
        account.reset();
        // The daemon's queues go on a worker.
        QThread::msleep(300);
    }
    return std::nullopt;
}

// Each round's figures, then the peak of the second against the first (what: "uploading").
inline void printFirstCycleRounds(const FirstCycleRound (&rounds)[2], const char* what)
{
    for (const FirstCycleRound& round : rounds)
        std::printf("%6llu files: first cycle %.1f s, resident before %.1f MiB, peak %.1f MiB "
                    "(%.1f KiB per file above the start)\n",
                    static_cast<unsigned long long>(round.files), round.seconds,
                    double(round.before) / 1048576.0, double(round.peak) / 1048576.0,
                    round.peak > round.before
                        ? double(round.peak - round.before) / 1024.0 / double(round.files)
                        : 0.0);
    std::printf("first cycle %s %llu files: peak resident / that of %llu files: %.2fx "
                "(target at most 1.5x)\n",
                what, static_cast<unsigned long long>(rounds[1].files),
                static_cast<unsigned long long>(rounds[0].files),
                double(rounds[1].peak) / double(std::max<std::uint64_t>(rounds[0].peak, 1)));
}

} // namespace syncbench
