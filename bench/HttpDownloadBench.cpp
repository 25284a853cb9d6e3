// Downloads from the loopback service with the client and with the curl tool, each started
// as a whole process: the client through HttpFetchDriver (one request queue of width 4),
// curl with `--parallel --parallel-max 4`, fetching the same URLs. Cases: one 256 MiB object
// and 2,000 objects of 4 to 64 KiB, each into new files and over files already there. Each case
// runs in at least seven pairs, alternating which side goes first; the medians count.
// Prints the throughput ratio of each case, against its target where it has one.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "TestService.h"

namespace {

const std::string kUser = "bench-user";
const std::string kToken = "bench-token";
const std::string kContainer = "bench";
constexpr std::size_t kLargeSize = 256ULL * 1024 * 1024;
constexpr int kSmallCount = 2000;
constexpr std::size_t kSmallestSize = 4 * 1024;
constexpr std::size_t kLargestSize = 64 * 1024;

// The size of small object i: an even spread over 4-64 KiB, the same in every run.
std::size_t smallSize(int i)
{
    constexpr std::size_t steps = (kLargestSize - kSmallestSize) / 1024 + 1;
    return kSmallestSize + (static_cast<std::size_t>(i) * 7919 % steps) * 1024;
}
constexpr int kPairs = 7;
constexpr int kProcessTimeoutMs = 600000;

std::string patternBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    unsigned long long state = 0x9e3779b97f4a7c15ULL ^ seed;
    for (std::size_t i = 0; i < size; i += 8) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            bytes[i + j] = static_cast<char>(state >> (8 * j));
    }
    return bytes;
}

struct Download
{
    QString url;
    QString file;
    qint64 size;
};

// Runs a program to its end; the seconds it took, or a negative number when it failed.
double timedRun(const QString& program, const QStringList& arguments)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kProcessTimeoutMs) ||
        process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                     process.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

class Side
{
public:
    virtual ~Side() = default;
    virtual const char* name() const = 0;
    // Writes what the side reads for these downloads; false when it could not.
    virtual bool prepare(const std::vector<Download>& downloads, const QString& listPath) = 0;
    virtual double run(const QString& listPath) = 0;
};

class ClientSide : public Side
{
public:
    const char* name() const override { return "client"; }
    bool prepare(const std::vector<Download>& downloads, const QString& listPath) override
    {
        QByteArray list;
        for (const auto& download : downloads)
            list += download.url.toUtf8() + '\t' + download.file.toUtf8() + '\n';
        return writeFile(listPath, list);
    }
    double run(const QString& listPath) override
    {
        return timedRun(QCoreApplication::applicationDirPath() + "/HttpFetchDriver",
                        {listPath, QString::fromStdString(kToken)});
    }
};

class CurlSide : public Side
{
public:
    const char* name() const override { return "curl"; }
    bool prepare(const std::vector<Download>& downloads, const QString& listPath) override
    {
        QByteArray config;
        for (const auto& download : downloads)
            config += "url = \"" + download.url.toUtf8() + "\"\noutput = \"" +
                      download.file.toUtf8() + "\"\n";
        return writeFile(listPath, config);
    }
    double run(const QString& listPath) override
    {
        return timedRun("curl",
                        {"--silent", "--show-error", "--fail", "--parallel", "--parallel-max", "4",
                         "-H", QString::fromStdString("X-Auth-Token: " + kToken), "-K", listPath});
    }
};

bool sizesMatch(const std::vector<Download>& downloads)
{
    return std::all_of(downloads.begin(), downloads.end(), [&](const Download& download) {
        return QFileInfo(download.file).size() == download.size;
    });
}

struct Object
{
    std::string name;
    qint64 size;
};

std::vector<Download> targets(const TestService& service, const std::vector<Object>& objects,
                              const QString& folder)
{
    std::vector<Download> downloads;
    for (const auto& object : objects)
        downloads.push_back({QString::fromStdString(service.storageUrl(kUser) + "/" + kContainer +
                                                    "/" + object.name),
                             folder + "/" + QString::fromStdString(object.name), object.size});
    return downloads;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

struct Case
{
    const char* label;
    std::vector<Object> objects;
    bool overwrite; // the files are there already, from an untimed run
    double target;  // 0: the ratio is only shown
};

// One timed run of a side: into a new, empty folder, or over the files of the last run.
double runOnce(Side& side, const Case& c, const TestService& service, const QString& folder,
               const QString& listPath)
{
    if (!c.overwrite) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
    }
    const auto downloads = targets(service, c.objects, folder);
    const double seconds = side.run(listPath);
    if (seconds < 0 || !sizesMatch(downloads)) return -1;
    return seconds;
}

bool compare(const Case& c, const TestService& service, const QString& scratch)
{
    ClientSide client;
    CurlSide curl;
    Side* sides[] = {&client, &curl};
    std::vector<double> times[2];
    for (int s = 0; s < 2; ++s) {
        const QString folder = scratch + "/" + sides[s]->name();
        const QString listPath = scratch + "/" + sides[s]->name() + ".list";
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        if (!sides[s]->prepare(targets(service, c.objects, folder), listPath)) return false;
        // Warms the service, the page cache and (for overwriting) puts the files in place.
        if (runOnce(*sides[s], c, service, folder, listPath) < 0) return false;
    }
    for (int pair = 0; pair < kPairs; ++pair)
        for (int k = 0; k < 2; ++k) {
            const int s = (pair + k) % 2; // alternates which side goes first
            const QString folder = scratch + "/" + sides[s]->name();
            const double seconds =
                runOnce(*sides[s], c, service, folder, scratch + "/" + sides[s]->name() + ".list");
            if (seconds < 0) {
                std::fprintf(stderr, "%s: a %s download failed\n", c.label, sides[s]->name());
                return false;
            }
            times[s].push_back(seconds);
        }
    for (const Side* side : sides)
        QDir(scratch + "/" + side->name()).removeRecursively();

    const double ours = median(times[0]);
    const double theirs = median(times[1]);
    double bytes = 0;
    for (const auto& object : c.objects)
        bytes += static_cast<double>(object.size);
    const double oursRate = bytes / ours / (1024 * 1024);
    const double curlRate = bytes / theirs / (1024 * 1024);
    const double ratio = oursRate / curlRate;
    char verdict[64] = "no target";
    if (c.target > 0)
        std::snprintf(verdict, sizeof verdict, "target >= %.2f  %s", c.target,
                      ratio >= c.target ? "ok" : "BELOW TARGET");
    std::printf("%-37s client %7.1f MiB/s (%.3f s)  curl %7.1f MiB/s (%.3f s)  ratio %.2f  %s\n",
                c.label, oursRate, ours, curlRate, theirs, ratio, verdict);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;
    if (!QFileInfo(QCoreApplication::applicationDirPath() + "/HttpFetchDriver").isExecutable()) {
        std::fprintf(stderr, "HttpFetchDriver is not beside this benchmark\n");
        return 1;
    }

    TestService service;
    service.addUser(kUser, kToken, "Bench");
    service.putContainer(kUser, kContainer);
    service.putObject(kUser, kContainer, "large", patternBytes(kLargeSize, 1));
    std::vector<Object> small;
    for (int i = 0; i < kSmallCount; ++i) {
        small.push_back({"small-" + std::to_string(i), static_cast<qint64>(smallSize(i))});
        service.putObject(kUser, kContainer, small.back().name,
                          patternBytes(smallSize(i), static_cast<unsigned>(i)));
    }
    if (!service.start()) {
        std::fprintf(stderr, "the loopback service did not start\n");
        return 1;
    }

    const Case cases[] = {
        {"256 MiB object, new file", {{"large", kLargeSize}}, false, 0.90},
        {"256 MiB object, overwriting", {{"large", kLargeSize}}, true, 0.90},
        {"2000 objects of 4-64 KiB, new files", small, false, 0.90},
        // curl truncates the old files and writes in place, which a reader may see half
        // done; the client writes a partial file and renames it over: no target.
        {"2000 objects of 4-64 KiB, overwriting", small, true, 0},
    };
    bool ok = true;
    for (const auto& c : cases)
        ok = compare(c, service, scratch.path()) && ok;
    return ok ? 0 : 1;
}
