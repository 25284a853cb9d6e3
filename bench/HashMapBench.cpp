// Hashmap of a large file against `openssl dgst -sha256` of the same file, both reading it
// from the page cache. The two run in alternation and the ratio is the median over the
// pairs, so that load from other programs on a shared machine falls on both sides alike.
// Target: at least 3x the throughput on four or more cores, where the blocks are hashed in
// parallel; memory added by the hashing stays small (one read piece per worker).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sched.h>
#include <sys/resource.h>

#include <QFile>
#include <QTemporaryDir>

#include "services/HashMapHash.h"

namespace {

constexpr qint64 kFileSize = 512LL * 1024 * 1024;
constexpr qint64 kBlockSize = 4LL * 1024 * 1024;
constexpr int kPairs = 9;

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

double cpuSeconds(int who)
{
    rusage usage = {};
    getrusage(who, &usage);
    const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peakResidentKiB()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

template <typename Fn> double secondsOf(Fn fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("large.bin"));
    if (!dir.isValid() || !writeRandomFile(path)) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    const std::string command =
        "openssl dgst -sha256 '" + QFile::encodeName(path).toStdString() + "' >/dev/null";
    bool failed = false;
    const auto runOpenssl = [&] { failed |= std::system(command.c_str()) != 0; };
    const auto runHashMap = [&] {
        failed |= !HashMapHash::calculateObjectHashMap(path, "sha256", kBlockSize);
    };
    // Warm: both read the file once before anything is timed.
    runOpenssl();
    const long peakBefore = peakResidentKiB();
    runHashMap();

    std::vector<double> openssl, hashMap, ratios;
    double opensslCpu = 0;
    double hashMapCpu = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
        const double childrenBefore = cpuSeconds(RUSAGE_CHILDREN);
        openssl.push_back(secondsOf(runOpenssl));
        opensslCpu += cpuSeconds(RUSAGE_CHILDREN) - childrenBefore;
        const double selfBefore = cpuSeconds(RUSAGE_SELF);
        hashMap.push_back(secondsOf(runHashMap));
        hashMapCpu += cpuSeconds(RUSAGE_SELF) - selfBefore;
        ratios.push_back(openssl.back() / hashMap.back());
    }
    const long peakAfter = peakResidentKiB();
    if (failed) {
        std::fprintf(stderr, "a run failed\n");
        return 1;
    }

    const double mebibytes = static_cast<double>(kFileSize) / (1024 * 1024);
    const int processors = usableProcessors();
    std::printf("file %.0f MiB, block %lld MiB, %d processors, %d pairs\n", mebibytes,
                kBlockSize / (1024 * 1024), processors, kPairs);
    std::printf("openssl dgst: median %.0f ms (%.0f MiB/s)\n", median(openssl) * 1000,
                mebibytes / median(openssl));
    std::printf("hashmap:      median %.0f ms (%.0f MiB/s)\n", median(hashMap) * 1000,
                mebibytes / median(hashMap));
    // Where the processors are shared, the wall-clock ratio is bounded by the share this
    // process gets; the processor time shows what the parallel hashing costs in all.
    std::printf("processor time per run: openssl %.0f ms, hashmap %.0f ms (all threads)\n",
                opensslCpu / kPairs * 1000, hashMapCpu / kPairs * 1000);
    std::printf("peak memory added by the hashing: %.1f MiB (bound, two blocks per worker: %lld "
                "MiB)\n",
                static_cast<double>(peakAfter - peakBefore) / 1024.0,
                2LL * std::min(processors, 16) * kBlockSize / (1024 * 1024));
    std::printf("hashmap throughput / openssl dgst throughput: median of pairs %.2f (target >= "
                "3.00 with four or more processors)\n",
                median(ratios));
    return 0;
}
