// A sync folder of 100,000 files in 1,000 folders that is already in step with the server:
//  - the no-change cycle (its listing answered 304) against
//    `find <root> -printf '%s %T@\n' >/dev/null` over the same tree, the two in alternation
//    with the page cache warm, as the median of the pairs' ratios (target: at most 2x);
//  - the memory the daemon keeps per tracked object: resident size after the first and a
//    no-change cycle, minus the size before the first cycle, over the file count (target:
//    at most 600 bytes);
//  - how long the first cycle takes (every file hashed, every state recorded).
// The loopback service runs in a process of its own, loaded from a data folder seeded
// beforehand, so neither its processor time nor its memory is counted here.
// Run: SyncCycleBench [files] (or ORVANE_SYNC_BENCH_FILES; 100000 by default).

#include "SyncBenchSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QThread>

#include "services/archive/KeyedArchive.h"

#ifndef ORVANE_TEST_SERVICE_PATH
#error "ORVANE_TEST_SERVICE_PATH names the loopback service program"
#endif

namespace {

constexpr const char* kUser = "u-bench";
constexpr const char* kToken = "tok-bench";
constexpr std::uint64_t kFilesPerFolder = 100;
constexpr int kPairs = 7;
constexpr int kCycleTimeoutSeconds = 3600;

std::string folderName(std::uint64_t folder)
{
    char name[32];
    std::snprintf(name, sizeof name, "folder-%04llu", static_cast<unsigned long long>(folder));
    return name;
}

// Object name of file i, which is also its path below the container's folder.
std::string fileName(std::uint64_t i)
{
    char name[32];
    std::snprintf(name, sizeof name, "/file-%06llu.txt", static_cast<unsigned long long>(i));
    return folderName(i / kFilesPerFolder) + name;
}

// Distinct bytes per file, 60 to 300 of them.
std::string fileBytes(std::uint64_t i)
{
    std::string bytes = "file " + std::to_string(i) + " of the benchmark tree\n";
    bytes.resize(60 + (i * 37) % 241, char('a' + i % 26));
    return bytes;
}

std::uint64_t folderCount(std::uint64_t files)
{
    return (files + kFilesPerFolder - 1) / kFilesPerFolder;
}

bool seedDataFolder(const std::string& dataFolder, std::uint64_t files)
{
    TestService service(TestService::Options{.dataDirectory = dataFolder});
    service.addUser(kUser, kToken, "Bench");
    service.putContainer(kUser, "orvane", {.blockSize = 4ULL << 20});
    service.putContainer(kUser, "trash", {.blockSize = 4ULL << 20});
    for (std::uint64_t folder = 0; folder < folderCount(files); ++folder)
        if (!service.putDirectory(kUser, "orvane", folderName(folder))) return false;
    for (std::uint64_t i = 0; i < files; ++i)
        if (!service.putObject(kUser, "orvane", fileName(i), fileBytes(i),
                               {.contentType = "text/plain"}))
            return false;
    // Stopping writes the data folder.
    if (!service.start()) return false;
    service.stop();
    return true;
}

bool writeTree(const std::string& root, std::uint64_t files)
{
    for (std::uint64_t folder = 0; folder < folderCount(files); ++folder)
        if (::mkdir((root + "/" + folderName(folder)).c_str(), 0755) != 0) return false;
    for (std::uint64_t i = 0; i < files; ++i) {
        const std::string path = root + "/" + fileName(i);
        const std::string bytes = fileBytes(i);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) return false;
        const bool written = ::write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
        ::close(fd);
        if (!written) return false;
    }
    return true;
}

int fail(const char* what)
{
    std::fprintf(stderr, "SyncCycleBench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Each line as it comes: a long run shows how far it got.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::uint64_t files = syncbench::sizeSetting(argc, argv, 1, "ORVANE_SYNC_BENCH_FILES",
                                                       100000);
    syncbench::Scratch scratch;
    if (!scratch.isValid()) return fail("no scratch folder");
    const std::string dataFolder = scratch.path(QStringLiteral("service")).toStdString();
    const QString syncRoot = scratch.path(QStringLiteral("Sync"));
    const std::string tree = (syncRoot + QStringLiteral("/orvane")).toStdString();

    // Seeding and the service come first: they fork, and no thread may run yet.
    std::printf("seeding %llu files in %llu folders...\n", static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(folderCount(files)));
    std::fflush(stdout);
    const double seeding = syncbench::secondsOf([&] {
        if (!syncbench::inChildProcess([&] { return seedDataFolder(dataFolder, files); }))
            std::exit(fail("cannot seed the service's data folder"));
    });
    const double writing = syncbench::secondsOf([&] {
        if (!QDir().mkpath(QString::fromStdString(tree)) || !writeTree(tree, files))
            std::exit(fail("cannot write the local tree"));
    });
    syncbench::ServiceProcess service;
    const double loading = syncbench::secondsOf([&] {
        if (!service.exec(ORVANE_TEST_SERVICE_PATH, {"--data", dataFolder}))
            std::exit(fail("the service did not start"));
    });
    std::printf("seeded in %.1f s, tree written in %.1f s, service loaded in %.1f s\n", seeding,
                writing, loading);

    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("OrvaneBench"));
    QCoreApplication::setApplicationName(QStringLiteral("orvane-bench"));
    const auto prompt = std::make_shared<syncbench::ConsolePrompt>();
    UserPrompt::setBackend(prompt);

    OrvaneAccountPtr account =
        syncbench::makeAccount(QStringLiteral("bench"), service.url(), kUser, kToken, syncRoot);
    OrvaneSyncDaemonPtr daemon = syncbench::makeDaemon(account, syncRoot);
    const std::uint64_t before = syncbench::trimmedResidentBytes();

    const auto first = syncbench::syncAndWait(daemon, kCycleTimeoutSeconds);
    if (!first) return fail("the first cycle did not end");
    // The cycle's archive write may still be under way: it counts with the first cycle.
    const double firstSave = syncbench::secondsOf([&] { daemon->saveLocalStateNow(); });
    auto firstListing = syncbench::orvaneListing(*daemon);
    const std::uint64_t expectedEntries = files + folderCount(files);
    if (daemon->syncIncomplete() || !firstListing ||
        std::uint64_t(firstListing->size()) != expectedEntries ||
        daemon->scanHashCountForTesting() != files || daemon->uploadHashCountForTesting() != 0)
        return fail("the first cycle did not find both sides in step");

    const auto second = syncbench::syncAndWait(daemon, kCycleTimeoutSeconds);
    if (!second) return fail("the no-change cycle did not end");
    if (syncbench::orvaneListing(*daemon) != firstListing)
        return fail("the no-change cycle's listing was not answered 304");
    const std::uint64_t after = syncbench::trimmedResidentBytes();

    // What one write of the stored state costs (the first cycle writes it about once a
    // second, on a worker).
    double archiving = 0;
    double encoding = 0;
    qsizetype archiveBytes = 0;
    {
        KeyedArchiveValue archived;
        const OrvaneSyncDaemon::StoredStates stored = daemon->storedLocalObjectStates();
        archiving = syncbench::secondsOf(
            [&] { archived = OrvaneSyncDaemon::archivedStoredStates(stored); });
        encoding = syncbench::secondsOf(
            [&] { archiveBytes = KeyedArchive::archivedData(archived).size(); });
    }

    // The no-change cycle against find, in alternation, each read from a warm cache.
    const std::string find = "find '" + syncRoot.toStdString() + "' -printf '%s %T@\\n' >/dev/null";
    bool failed = std::system(find.c_str()) != 0;
    std::vector<double> findSeconds, cycleSeconds, ratios;
    const std::uint64_t hashed = daemon->scanHashCountForTesting();
    for (int pair = 0; pair < kPairs && !failed; ++pair) {
        findSeconds.push_back(syncbench::secondsOf([&] { failed |= std::system(find.c_str()) != 0; }));
        const auto cycle = syncbench::syncAndWait(daemon, kCycleTimeoutSeconds);
        failed |= !cycle || syncbench::orvaneListing(*daemon) != firstListing ||
                  daemon->syncIncomplete();
        if (failed) break;
        cycleSeconds.push_back(*cycle);
        ratios.push_back(*cycle / findSeconds.back());
    }
    if (failed) return fail("a no-change cycle or find failed");
    if (daemon->scanHashCountForTesting() != hashed) return fail("a no-change cycle hashed files");

    const double perObject = after > before ? double(after - before) / double(files) : 0.0;
    std::printf("objects: %llu files in %llu folders (%llu listing entries), %d pairs\n",
                static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(folderCount(files)),
                static_cast<unsigned long long>(expectedEntries), kPairs);
    std::printf("first cycle (hashes every file): %.2f s, archive written %.2f s after it ended\n",
                *first, firstSave);
    std::printf("one write of the stored state: %.2f s to archive, %.2f s to encode, %.1f MB\n",
                archiving, encoding, double(archiveBytes) / 1e6);
    std::printf("find:            median %.0f ms\n", syncbench::median(findSeconds) * 1000);
    std::printf("no-change cycle: median %.0f ms (the first after the merge: %.0f ms)\n",
                syncbench::median(cycleSeconds) * 1000, *second * 1000);
    std::printf("no-change cycle / find: median of pairs %.2fx (target at most 2x)\n",
                syncbench::median(ratios));
    std::printf("resident before the first cycle %.1f MiB, after the no-change cycle %.1f MiB\n",
                double(before) / 1048576.0, double(after) / 1048576.0);
    std::printf("memory per tracked object: %.0f bytes (target at most 600)\n", perObject);
    if (prompt->count() != 0) std::printf("alerts or questions shown: %d\n", prompt->count());

    // Where that memory is: each part let go in turn (shared texts count with the last
    // holder to go).
    std::printf("let go in turn, per object:\n");
    firstListing.reset();
    const auto release = [&](const char* what, const std::function<void()>& letGo) {
        const std::uint64_t held = syncbench::trimmedResidentBytes();
        letGo();
        const std::uint64_t left = syncbench::trimmedResidentBytes();
        std::printf("  %-52s %6.0f bytes\n", what,
                    held > left ? double(held - left) / double(files) : 0.0);
    };
    release("current states", [&] { daemon->setCurrentLocalObjectStates({}); });
    release("stored states", [&] {
        daemon->setStoredLocalObjectStates({});
        daemon->saveLocalStateNow();
    });
    release("the daemon (with the listing it holds for a 304)", [&] {
        daemon.reset();
        // Its queues go on a worker.
        QThread::msleep(200);
    });

    daemon.reset();
    account.reset();
    service.stop();
    return 0;
}
