// A first cycle on a new machine: the account's container holds small files that the empty
// sync folder does not, and every one is downloaded. The peak resident size of the process
// while 15,000 files arrive, against the same for 1,000 files, in one run (target: at most
// 1.5x, so that the memory stays bounded whatever the count). Each round has a folder, an
// account and a user of its own; the peak is taken afresh for each (VmHWM reset through
// clear_refs), after the previous round's daemon went.
// The loopback service runs in a forked process holding the bytes in memory, so neither its
// processor time nor its memory is counted here.
// Run: SyncFirstDownloadBench [files] (or ORVANE_SYNC_BENCH_FILES; 15000 by default).

#include "SyncBenchSupport.h"

#include <QDirIterator>

namespace {

constexpr std::uint64_t kBaseFiles = 1000;
constexpr std::uint64_t kFilesPerFolder = 100;

std::string folderName(std::uint64_t folder)
{
    return "folder-" + std::to_string(folder);
}

std::string fileName(std::uint64_t i)
{
    return folderName(i / kFilesPerFolder) + "/file-" + std::to_string(i) + ".txt";
}

std::string fileBytes(std::uint64_t i)
{
    return syncbench::benchFileBytes(i, "download benchmark");
}

std::uint64_t folderCount(std::uint64_t files)
{
    return (files + kFilesPerFolder - 1) / kFilesPerFolder;
}

void seed(TestService& service, const std::string& user, std::uint64_t files)
{
    for (std::uint64_t folder = 0; folder < folderCount(files); ++folder)
        service.putDirectory(user, "orvane", folderName(folder));
    for (std::uint64_t i = 0; i < files; ++i)
        service.putObject(user, "orvane", fileName(i), fileBytes(i), {.contentType = "text/plain"});
}

// The files below root, with the bytes each should hold; false at the first that differs.
bool treeHoldsEveryFile(const QString& root, std::uint64_t files)
{
    std::uint64_t found = 0;
    QDirIterator walk(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        walk.next();
        ++found;
    }
    if (found != files) return false;
    for (std::uint64_t i = 0; i < files; i += 97) {
        QFile file(root + QLatin1Char('/') + QString::fromStdString(fileName(i)));
        if (!file.open(QIODevice::ReadOnly) || file.readAll().toStdString() != fileBytes(i))
            return false;
    }
    return true;
}

int fail(const char* what)
{
    std::fprintf(stderr, "SyncFirstDownloadBench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::uint64_t files =
        syncbench::sizeSetting(argc, argv, 1, "ORVANE_SYNC_BENCH_FILES", 15000);
    const std::uint64_t counts[] = {kBaseFiles, files};
    syncbench::Scratch scratch;
    if (!scratch.isValid()) return fail("no scratch folder");

    // The service forks: before any thread runs.
    syncbench::ServiceProcess service;
    if (!syncbench::forkRoundService(service, [&counts](TestService& s, int round) {
            seed(s, syncbench::roundUser(round), counts[round]);
            // The clock moves on past the second of the last change, as it would before a
            // new machine syncs: a listing in that second is (rightly) not kept for a 304.
            if (round == 1) s.advanceClock(std::chrono::seconds(2));
        }))
        return fail("the service did not start");
    for (int round = 0; round < 2; ++round)
        if (!QDir().mkpath(scratch.path(QStringLiteral("Sync-%1/orvane").arg(round))))
            return fail("cannot make the sync folder");

    const syncbench::BenchApplication application(argc, argv);
    const auto& prompt = application.prompt;

    syncbench::FirstCycleRound rounds[2];
    const auto problem = syncbench::measureFirstCycles(
        service.url(), scratch, counts, rounds,
        [&counts](const OrvaneSyncDaemonPtr&, const QString& syncRoot,
                  int round) -> std::optional<std::string> {
            if (!treeHoldsEveryFile(syncRoot + QStringLiteral("/orvane"), counts[round]))
                return "not every file arrived";
            return std::nullopt;
        });
    if (problem) return fail(problem->c_str());
    syncbench::printFirstCycleRounds(rounds, "downloading");
    if (prompt->count() != 0) std::printf("alerts or questions shown: %d\n", prompt->count());
    service.stop();
    return 0;
}
