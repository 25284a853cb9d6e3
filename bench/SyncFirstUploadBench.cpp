// A first cycle that uploads every file of a new sync folder of small files: the peak
// resident size of the process while 15,000 files go, against the same for 1,000 files, in
// one run (target: at most 1.5x, so that the memory stays bounded whatever the count). Each
// round has a folder, an account and a user of its own; the peak is taken afresh for each
// (VmHWM reset through clear_refs), after the previous round's daemon went.
// The loopback service runs in a forked process holding the bytes in memory, so neither its
// processor time nor its memory is counted here.
// Run: SyncFirstUploadBench [files] (or ORVANE_SYNC_BENCH_FILES; 15000 by default).

#include "SyncBenchSupport.h"

#include <sys/stat.h>

namespace {

constexpr std::uint64_t kBaseFiles = 1000;
constexpr std::uint64_t kFilesPerFolder = 100;

bool writeTree(const std::string& root, std::uint64_t files)
{
    for (std::uint64_t i = 0; i < files; ++i) {
        if (i % kFilesPerFolder == 0 &&
            ::mkdir((root + "/folder-" + std::to_string(i / kFilesPerFolder)).c_str(), 0755) != 0)
            return false;
        const std::string path = root + "/folder-" + std::to_string(i / kFilesPerFolder) +
                                 "/file-" + std::to_string(i) + ".txt";
        if (!syncbench::writeNewFile(path, syncbench::benchFileBytes(i, "upload benchmark")))
            return false;
    }
    return true;
}

int fail(const char* what)
{
    std::fprintf(stderr, "SyncFirstUploadBench: %s\n", what);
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
    if (!syncbench::forkRoundService(service, [](TestService&, int) {}))
        return fail("the service did not start");
    for (int round = 0; round < 2; ++round) {
        const QString tree = scratch.path(QStringLiteral("Sync-%1/orvane").arg(round));
        if (!QDir().mkpath(tree) || !writeTree(tree.toStdString(), counts[round]))
            return fail("cannot write the local tree");
    }

    const syncbench::BenchApplication application(argc, argv);
    const auto& prompt = application.prompt;

    syncbench::FirstCycleRound rounds[2];
    const auto problem = syncbench::measureFirstCycles(
        service.url(), scratch, counts, rounds,
        [&counts](const OrvaneSyncDaemonPtr& daemon, const QString&,
                  int round) -> std::optional<std::string> {
            // Every file went: the listing holds them all.
            const auto listing = syncbench::orvaneListing(*daemon);
            const std::uint64_t folders = (counts[round] + kFilesPerFolder - 1) / kFilesPerFolder;
            if (!listing || std::uint64_t(listing->size()) != counts[round] + folders)
                return "not every file reached the server";
            return std::nullopt;
        });
    if (problem) return fail(problem->c_str());
    syncbench::printFirstCycleRounds(rounds, "uploading");
    if (prompt->count() != 0) std::printf("alerts or questions shown: %d\n", prompt->count());
    service.stop();
    return 0;
}
