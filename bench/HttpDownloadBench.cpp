// Downloads from the loopback service through a request queue of width 4, against the curl
// command-line tool fetching the same URLs in the same run (`--parallel --parallel-max 4`):
// one 256 MiB object, then 2,000 small objects, each written to its own file. Prints the
// throughput ratio of each (targets: at least 0.90 for the large object, 0.75 for the
// small ones). Each side runs five times, alternating; the best run of each counts.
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
#include "platform/http/HttpRequest.h"
#include "platform/http/HttpRequestQueue.h"

namespace {

const std::string kUser = "bench-user";
const std::string kToken = "bench-token";
const std::string kContainer = "bench";
constexpr std::size_t kLargeSize = 256ULL * 1024 * 1024;
constexpr int kSmallCount = 2000;
constexpr std::size_t kSmallSize = 4 * 1024;
constexpr int kRounds = 5;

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
};

// Returns the seconds taken, or a negative number when a download failed.
double viaQueue(const std::vector<Download>& downloads)
{
    QElapsedTimer timer;
    timer.start();
    auto queue = HttpRequestQueue::create();
    std::vector<HttpRequestPtr> requests;
    requests.reserve(downloads.size());
    for (const auto& download : downloads) {
        auto request = HttpRequest::create(download.url);
        request->addRequestHeader("X-Auth-Token", QString::fromStdString(kToken));
        request->setDownloadDestinationPath(download.file);
        request->setTimeOutSeconds(60);
        requests.push_back(request);
        queue->addOperation(request);
    }
    queue->go();
    queue->waitUntilAllOperationsAreFinished();
    const double seconds = timer.nsecsElapsed() / 1e9;
    for (const auto& request : requests)
        if (request->error() || request->responseStatusCode() != 200) return -1;
    return seconds;
}

double viaCurl(const std::vector<Download>& downloads, const QString& scratch)
{
    const QString configPath = scratch + "/curl-config";
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) return -1;
    for (const auto& download : downloads)
        config.write("url = \"" + download.url.toUtf8() + "\"\noutput = \"" +
                     download.file.toUtf8() + "\"\n");
    config.close();

    QElapsedTimer timer;
    timer.start();
    QProcess curl;
    curl.start("curl", {"--silent", "--show-error", "--fail", "--parallel", "--parallel-max", "4",
                        "-H", QString::fromStdString("X-Auth-Token: " + kToken), "-K", configPath});
    if (!curl.waitForFinished(600000) || curl.exitStatus() != QProcess::NormalExit ||
        curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    return timer.nsecsElapsed() / 1e9;
}

bool sameSizes(const std::vector<Download>& downloads, qint64 size)
{
    return std::all_of(downloads.begin(), downloads.end(), [&](const Download& download) {
        return QFileInfo(download.file).size() == size;
    });
}

std::vector<Download> targets(const TestService& service, const std::vector<std::string>& names,
                              const QString& folder)
{
    QDir().mkpath(folder);
    std::vector<Download> downloads;
    for (const auto& name : names)
        downloads.push_back(
            {QString::fromStdString(service.storageUrl(kUser) + "/" + kContainer + "/" + name),
             folder + "/" + QString::fromStdString(name)});
    return downloads;
}

// Runs both sides kRounds times, alternating, each round into new folders (a download to a
// new path, the common case), and prints the ratio of the best runs.
bool compare(const char* label, const TestService& service, const std::vector<std::string>& names,
             qint64 fileSize, double target, const QString& scratch)
{
    double bestOurs = 1e30;
    double bestCurl = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const QString oursFolder = scratch + QString("/queue-%1").arg(round);
        const QString curlFolder = scratch + QString("/curl-%1").arg(round);
        const auto ours = targets(service, names, oursFolder);
        const auto theirs = targets(service, names, curlFolder);
        const double o = viaQueue(ours);
        const double c = viaCurl(theirs, scratch);
        if (o < 0 || c < 0 || !sameSizes(ours, fileSize) || !sameSizes(theirs, fileSize)) {
            std::fprintf(stderr, "%s: a download failed\n", label);
            return false;
        }
        QDir(oursFolder).removeRecursively();
        QDir(curlFolder).removeRecursively();
        bestOurs = std::min(bestOurs, o);
        bestCurl = std::min(bestCurl, c);
    }
    const double bytes = static_cast<double>(fileSize) * static_cast<double>(names.size());
    const double oursRate = bytes / bestOurs / (1024 * 1024);
    const double curlRate = bytes / bestCurl / (1024 * 1024);
    const double ratio = oursRate / curlRate;
    std::printf("%-24s queue %7.1f MiB/s (%.3f s)  curl %7.1f MiB/s (%.3f s)  ratio %.2f  "
                "target >= %.2f  %s\n",
                label, oursRate, bestOurs, curlRate, bestCurl, ratio, target,
                ratio >= target ? "ok" : "BELOW TARGET");
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir scratch;
    if (!scratch.isValid()) return 1;

    TestService service;
    service.addUser(kUser, kToken, "Bench");
    service.putContainer(kUser, kContainer);
    service.putObject(kUser, kContainer, "large", patternBytes(kLargeSize, 1));
    std::vector<std::string> smallNames;
    for (int i = 0; i < kSmallCount; ++i) {
        smallNames.push_back("small-" + std::to_string(i));
        service.putObject(kUser, kContainer, smallNames.back(),
                          patternBytes(kSmallSize, static_cast<unsigned>(i)));
    }
    if (!service.start()) {
        std::fprintf(stderr, "the loopback service did not start\n");
        return 1;
    }

    const QString base = scratch.path();
    const bool largeOk = compare("256 MiB object", service, {"large"}, kLargeSize, 0.90, base);
    const bool smallOk =
        compare("2000 objects of 4 KiB", service, smallNames, kSmallSize, 0.75, base);
    return largeOk && smallOk ? 0 : 1;
}
