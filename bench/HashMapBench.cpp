// Hashmap of a large file against `openssl dgst -sha256` of the same file, both reading it
// from the page cache; prints the throughput ratio (target: at least 3 on four or more
// cores, where the blocks are hashed in parallel) and the memory the hashing added.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "services/HashMapHash.h"
#include "BenchSupport.h"

namespace {

constexpr qint64 kFileSize = 512LL * 1024 * 1024;
constexpr qint64 kBlockSize = 4LL * 1024 * 1024;

QString s_path;

long peakResidentKiB()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

bool writeRandomFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QByteArray chunk(kBlockSize, Qt::Uninitialized);
    quint64 state = 0x9e3779b97f4a7c15ULL;
    for (qint64 written = 0; written < kFileSize; written += chunk.size()) {
        auto* words = reinterpret_cast<quint64*>(chunk.data());
        for (qsizetype i = 0; i < chunk.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        if (file.write(chunk) != chunk.size()) return false;
    }
    return true;
}

void hashMap(benchmark::State& state)
{
    for (auto _ : state) {
        const auto hashes = HashMapHash::calculateObjectHashMap(s_path, "sha256", kBlockSize);
        if (!hashes) state.SkipWithError("hashmap failed");
        benchmark::DoNotOptimize(hashes);
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

void opensslDgst(benchmark::State& state)
{
    const std::string command =
        "openssl dgst -sha256 '" + QFile::encodeName(s_path).toStdString() + "' >/dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) state.SkipWithError("openssl dgst failed");
    }
    state.SetBytesProcessed(state.iterations() * kFileSize);
}

} // namespace

BENCHMARK(opensslDgst)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(hashMap)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    s_path = dir.filePath(QStringLiteral("large.bin"));
    if (!dir.isValid() || !writeRandomFile(s_path)) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    RecordingReporter reporter;
    const long peakBefore = peakResidentKiB();
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const long peakAfter = peakResidentKiB();
    benchmark::Shutdown();

    const unsigned cores = std::max(std::thread::hardware_concurrency(), 1U);
    const unsigned workers = std::min(cores, 16U);
    std::printf("cores: %u; peak memory added: %.1f MiB (two blocks per worker: %lld MiB)\n", cores,
                static_cast<double>(peakAfter - peakBefore) / 1024.0,
                2LL * workers * kBlockSize / (1024 * 1024));
    const auto baseline = reporter.seconds("opensslDgst");
    const auto ours = reporter.seconds("hashMap");
    if (!baseline || !ours) return 0;
    std::printf("hashmap throughput / openssl dgst throughput: %.2f (target >= 3.00 with four "
                "or more cores)\n",
                *baseline / *ours);
    return 0;
}
