// A sync folder of 100,000 files in 1,000 folders that is already in step with the server:
//  - the no-change cycle (its listing answered 304) against
//    `find <root> -printf '%s %T@\n' >/dev/null` over the same tree, the two in alternation
//    with the page cache warm, as the median of the pairs' ratios. The cycle runs inside
//    this process, so find is timed the same way: its run less what starting and ending a
//    find process costs (timed on an empty folder); the whole-process figure of find is
//    printed beside it;
//  - the memory the daemon keeps per tracked object: resident size after the first and a
//    no-change cycle, minus the size before the first cycle, over the file count (target:
//    at most 600 bytes);
//  - how long the first cycle takes (every file hashed, every state recorded);
//  - the cost per file of the no-change cycle against that of a tree a tenth the size
//    (the anchor), measured the same way after the main run, in this run.
// The loopback service runs in a forked process of its own, holding its store in memory, so
// neither its processor time nor its memory is counted here (with a data folder it would
// write its whole store before answering each change, the cycle's user catalog request
// included), and its processor time during the no-change cycles is printed. Its clock is
// moved two seconds on after the seeding, so that the first listing lies in a later second
// than the last change at every size.
// Run: SyncCycleBench [files [anchor files]] (or ORVANE_SYNC_BENCH_FILES and
// ORVANE_SYNC_BENCH_ANCHOR; 100000 and a tenth of it by default; an anchor below 1,000 files
// is left out).

#include "SyncBenchSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>

#include <QFileInfo>
#include <QThread>

#include "services/archive/KeyedArchive.h"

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

std::string fileBytes(std::uint64_t i)
{
    return syncbench::benchFileBytes(i, "benchmark tree");
}

std::uint64_t folderCount(std::uint64_t files)
{
    return (files + kFilesPerFolder - 1) / kFilesPerFolder;
}

void seed(TestService& service, std::uint64_t files)
{
    service.addUser(kUser, kToken, "Bench");
    service.putContainer(kUser, "orvane", {.blockSize = 4ULL << 20});
    service.putContainer(kUser, "trash", {.blockSize = 4ULL << 20});
    for (std::uint64_t folder = 0; folder < folderCount(files); ++folder)
        service.putDirectory(kUser, "orvane", folderName(folder));
    for (std::uint64_t i = 0; i < files; ++i)
        service.putObject(kUser, "orvane", fileName(i), fileBytes(i),
                          {.contentType = "text/plain"});
    // The clock moves on past the second of the last change, as it would while the user
    // waits: a listing in that second is (rightly) not kept for a 304.
    service.advanceClock(std::chrono::seconds(2));
}

bool writeTree(const std::string& root, std::uint64_t files)
{
    for (std::uint64_t folder = 0; folder < folderCount(files); ++folder)
        if (::mkdir((root + "/" + folderName(folder)).c_str(), 0755) != 0) return false;
    for (std::uint64_t i = 0; i < files; ++i) {
        if (!syncbench::writeNewFile(root + "/" + fileName(i), fileBytes(i))) return false;
    }
    return true;
}

int fail(const char* what)
{
    std::fprintf(stderr, "SyncCycleBench: %s\n", what);
    return 1;
}

// find over root with its output to /dev/null, started without a shell: the seconds from
// the start of its process to its end, or none when it failed.
std::optional<double> timeFind(const std::string& root)
{
    std::vector<std::string> words = {"find", root, "-printf", "%s %T@\n"};
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int status = 0;
    bool started = false;
    const double seconds = syncbench::secondsOf([&] {
        started = ::posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) == 0;
        if (started) ::waitpid(pid, &status, 0);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (!started || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return seconds;
}

// The no-change cycle and find over root in alternation, kPairs times.
struct Pairs
{
    std::vector<double> findSeconds, startSeconds, cycleSeconds, ratios, wholeRatios, serviceShares;
};

std::optional<Pairs> timePairs(const OrvaneSyncDaemonPtr& daemon, const std::string& root,
                               const std::string& empty, pid_t service,
                               const OrvaneSyncDaemon::RemoteListingPtr& listing)
{
    Pairs pairs;
    if (!timeFind(root)) return std::nullopt;
    for (int pair = 0; pair < kPairs; ++pair) {
        const auto started = timeFind(empty);
        const auto found = timeFind(root);
        if (!started || !found) return std::nullopt;
        pairs.startSeconds.push_back(*started);
        pairs.findSeconds.push_back(*found);
        const double serviceBefore = syncbench::processorSeconds(service);
        const auto cycle = syncbench::syncAndWait(daemon, kCycleTimeoutSeconds);
        if (!cycle || syncbench::orvaneListing(*daemon) != listing || daemon->syncIncomplete())
            return std::nullopt;
        pairs.serviceShares.push_back((syncbench::processorSeconds(service) - serviceBefore) /
                                      *cycle);
        pairs.cycleSeconds.push_back(*cycle);
        pairs.ratios.push_back(*cycle / std::max(*found - *started, 1e-6));
        pairs.wholeRatios.push_back(*cycle / *found);
    }
    return pairs;
}

// The first cycle, then a no-change cycle answered 304: the listing it holds, or none.
OrvaneSyncDaemon::RemoteListingPtr cyclesInStep(const OrvaneSyncDaemonPtr& daemon,
                                                std::uint64_t files)
{
    if (!syncbench::syncAndWait(daemon, kCycleTimeoutSeconds)) return nullptr;
    auto listing = syncbench::orvaneListing(*daemon);
    if (daemon->syncIncomplete() || !listing ||
        std::uint64_t(listing->size()) != files + folderCount(files))
        return nullptr;
    if (!syncbench::syncAndWait(daemon, kCycleTimeoutSeconds) ||
        syncbench::orvaneListing(*daemon) != listing)
        return nullptr;
    return listing;
}

} // namespace

int main(int argc, char** argv)
{
    // Each line as it comes: a long run shows how far it got.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::uint64_t files =
        syncbench::sizeSetting(argc, argv, 1, "ORVANE_SYNC_BENCH_FILES", 100000);
    std::uint64_t anchorFiles =
        syncbench::sizeSetting(argc, argv, 2, "ORVANE_SYNC_BENCH_ANCHOR", files / 10);
    if (anchorFiles < 1000 || anchorFiles >= files) anchorFiles = 0;
    syncbench::Scratch scratch;
    if (!scratch.isValid()) return fail("no scratch folder");
    const QString syncRoot = scratch.path(QStringLiteral("Sync"));
    const std::string tree = (syncRoot + QStringLiteral("/orvane")).toStdString();

    // The service comes first: it forks, and no thread may run yet.
    std::printf("seeding %llu files in %llu folders...\n", static_cast<unsigned long long>(files),
                static_cast<unsigned long long>(folderCount(files)));
    std::fflush(stdout);
    syncbench::ServiceProcess service;
    const double seeding = syncbench::secondsOf([&] {
        if (!service.fork([files](TestService& s) { seed(s, files); }))
            std::exit(fail("the service did not start"));
    });
    const double writing = syncbench::secondsOf([&] {
        if (!QDir().mkpath(QString::fromStdString(tree)) || !writeTree(tree, files))
            std::exit(fail("cannot write the local tree"));
    });
    std::printf("service seeded in %.1f s, tree written in %.1f s\n", seeding, writing);
    // The anchor's service and tree, made now for the same reason.
    syncbench::ServiceProcess anchorService;
    const QString anchorRoot = scratch.path(QStringLiteral("AnchorSync"));
    const std::string anchorTree = (anchorRoot + QStringLiteral("/orvane")).toStdString();
    if (anchorFiles > 0 &&
        (!anchorService.fork([anchorFiles](TestService& s) { seed(s, anchorFiles); }) ||
         !QDir().mkpath(QString::fromStdString(anchorTree)) || !writeTree(anchorTree, anchorFiles)))
        return fail("the anchor's service or tree could not be made");

    const syncbench::BenchApplication application(argc, argv);
    const auto& prompt = application.prompt;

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

    // A save as the daemon makes it, on this thread: its time and the memory it takes on
    // top of what the daemon holds (peak resident size, reset just before, minus the size
    // before it).
    double saving = 0;
    std::uint64_t savingExtra = 0;
    {
        daemon->setStoredLocalObjectStates(daemon->storedLocalObjectStates());
        const std::uint64_t held = syncbench::trimmedResidentBytes();
        syncbench::resetPeakResident();
        saving = syncbench::secondsOf([&] { daemon->saveLocalStateNow(); });
        const std::uint64_t peak = syncbench::statusBytes("VmHWM");
        savingExtra = peak > held ? peak - held : 0;
    }
    const qint64 savedBytes = QFileInfo(daemon->orvaneStateFilePath()).size();

    // The no-change cycle against find, in alternation, each read from a warm cache.
    const std::string root = syncRoot.toStdString();
    const std::string empty = scratch.path(QStringLiteral("Empty")).toStdString();
    const std::uint64_t hashed = daemon->scanHashCountForTesting();
    if (!QDir().mkpath(QString::fromStdString(empty))) return fail("no empty folder");
    const auto measured = timePairs(daemon, root, empty, service.pid(), firstListing);
    if (!measured) return fail("a no-change cycle or find failed");
    const Pairs& pairs = *measured;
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
    std::printf("stored-state save as the daemon makes it: %.2f s (target at most 0.3 s at "
                "100k), %.1f MB above what was held, the archive %.1f MB: %.2fx (target at most "
                "1x)\n",
                saving, double(savingExtra) / 1e6, double(savedBytes) / 1e6,
                savedBytes > 0 ? double(savingExtra) / double(savedBytes) : 0.0);
    std::printf("find, whole process: median %.1f ms, of which starting and ending it %.1f ms\n",
                syncbench::median(pairs.findSeconds) * 1000,
                syncbench::median(pairs.startSeconds) * 1000);
    std::printf("no-change cycle, in this process: median %.1f ms (the first after the merge: "
                "%.0f ms), %.2f us per file\n",
                syncbench::median(pairs.cycleSeconds) * 1000, *second * 1000,
                syncbench::median(pairs.cycleSeconds) * 1e6 / double(files));
    std::printf("no-change cycle / find, both in-process (find less its start and end): "
                "median of pairs %.2fx (target at most 1.5x)\n",
                syncbench::median(pairs.ratios));
    std::printf("no-change cycle / find as a whole process: median of pairs %.2fx\n",
                syncbench::median(pairs.wholeRatios));
    std::printf("the service's processor time during a no-change cycle: median %.0f%% of it\n",
                syncbench::median(pairs.serviceShares) * 100);
    std::printf("resident before the first cycle %.1f MiB, after the no-change cycle %.1f MiB\n",
                double(before) / 1048576.0, double(after) / 1048576.0);
    std::printf("memory per tracked object: %.0f bytes (target at most 500)\n", perObject);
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

    // The anchor: the same tree a tenth the size, measured the same way.
    if (anchorFiles > 0) {
        OrvaneAccountPtr anchorAccount = syncbench::makeAccount(
            QStringLiteral("anchor"), anchorService.url(), kUser, kToken, anchorRoot);
        OrvaneSyncDaemonPtr anchor = syncbench::makeDaemon(anchorAccount, anchorRoot);
        const auto listing = cyclesInStep(anchor, anchorFiles);
        const auto anchorPairs = listing ? timePairs(anchor, anchorRoot.toStdString(), empty,
                                                     anchorService.pid(), listing)
                                         : std::nullopt;
        if (!anchorPairs) return fail("the anchor's cycles did not find both sides in step");
        const double perFile = syncbench::median(pairs.cycleSeconds) * 1e6 / double(files);
        const double anchorPerFile =
            syncbench::median(anchorPairs->cycleSeconds) * 1e6 / double(anchorFiles);
        std::printf("cost per file of the no-change cycle, %llu files vs %llu: %.2f / %.2f us "
                    "= %.2fx (target at most 1.2x); the anchor's cycle / find %.2fx\n",
                    static_cast<unsigned long long>(files),
                    static_cast<unsigned long long>(anchorFiles), perFile, anchorPerFile,
                    perFile / anchorPerFile, syncbench::median(anchorPairs->ratios));
        anchor.reset();
        anchorAccount.reset();
        anchorService.stop();
    }
    return 0;
}
