// Upload of a 1 GiB file whose bytes the server already holds under another name (4 MiB
// blocks, so the hashmap PUT is answered 201 at once): the cycle that uploads it against
// HashMapHash::calculateObjectHashMap of the same file alone, both reading it from the page
// cache, in alternation; the ratio is the median over the pairs (target: at most 1.1x).
// Each pair links the file under one more name inside the sync folder, so every cycle
// uploads one new object and nothing else.
// Then the case a user meets: 1 MiB changed in the middle of a 1 GiB file that is in step,
// so that one block is sent; the cycle against hashing the edited file alone, in
// alternation, as the median of the pairs' ratios (target: at most 1.2x), with the
// service's processor time during the cycle printed as its share.
// The loopback service runs in a process of its own, holding the bytes in memory only: with
// a data folder it would write its whole store, the 1 GiB included, before answering each
// change.
// Run: SyncReuploadBench [MiB] (or ORVANE_SYNC_BENCH_MIB; 1024 by default).

#include "SyncBenchSupport.h"

#include <QFile>

#include <curl/curl.h>

#include "services/HashMapHash.h"

namespace {

constexpr const char* kUser = "u-bench";
constexpr const char* kToken = "tok-bench";
constexpr qint64 kBlockSize = 4LL << 20;
constexpr int kPairs = 5;
constexpr int kCycleTimeoutSeconds = 600;

// The same bytes in the service and on disk: a xorshift stream, one block at a time.
class BlockStream
{
public:
    void next(QByteArray& block)
    {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (qsizetype i = 0; i < block.size() / 8; ++i) {
            m_state ^= m_state << 13;
            m_state ^= m_state >> 7;
            m_state ^= m_state << 17;
            words[i] = m_state;
        }
    }

private:
    quint64 m_state = 0x9e3779b97f4a7c15ULL;
};

bool writeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    BlockStream stream;
    QByteArray block(kBlockSize, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        stream.next(block);
        if (file.write(block) != block.size()) return false;
    }
    return true;
}

void seed(TestService& service, qint64 size)
{
    service.addUser(kUser, kToken, "Bench");
    const TestService::ContainerOptions options{.blockSize = std::uint64_t(kBlockSize)};
    service.putContainer(kUser, "orvane", options);
    service.putContainer(kUser, "trash", options);
    // Not synchronised: the bytes are only held there.
    service.putContainer(kUser, "archive", options);
    std::string bytes;
    bytes.reserve(std::size_t(size));
    BlockStream stream;
    QByteArray block(kBlockSize, Qt::Uninitialized);
    for (qint64 made = 0; made < size; made += block.size()) {
        stream.next(block);
        bytes.append(block.constData(), std::size_t(block.size()));
    }
    service.putObject(kUser, "archive", "held-copy.bin", bytes);
}

std::size_t discardReply(char*, std::size_t size, std::size_t count, void*)
{
    return size * count;
}

// The hashmap PUT of the file under a new name, sent by itself: what the service takes to
// answer it (it computes the new object's MD5 ETag over all its bytes before it replies).
std::optional<double> putHashMapAlone(const std::string& url, const std::vector<QByteArray>& hashes,
                                      qint64 size)
{
    std::string body =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><object bytes=\"" + std::to_string(size) + "\">";
    for (const QByteArray& hash : hashes)
        body += "<hash>" + HashMapHash::formatHash(hash).toStdString() + "</hash>";
    body += "</object>";
    CURL* handle = curl_easy_init();
    curl_slist* headers =
        curl_slist_append(nullptr, (std::string("X-Auth-Token: ") + kToken).c_str());
    headers = curl_slist_append(headers, "Content-Type: application/xml");
    const std::string target = url + "?format=xml&hashmap";
    curl_easy_setopt(handle, CURLOPT_URL, target.c_str());
    curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "PUT");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discardReply);
    long status = 0;
    const double seconds = syncbench::secondsOf([&] {
        if (curl_easy_perform(handle) == CURLE_OK)
            curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    });
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    if (status != 201) return std::nullopt;
    return seconds;
}

int fail(const char* what)
{
    std::fprintf(stderr, "SyncReuploadBench: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    // Each line as it comes: a long run shows how far it got.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const qint64 size = qint64(syncbench::sizeSetting(argc, argv, 1, "ORVANE_SYNC_BENCH_MIB", 1024))
                        << 20;
    syncbench::Scratch scratch;
    if (!scratch.isValid()) return fail("no scratch folder");
    const QString syncRoot = scratch.path(QStringLiteral("Sync"));
    const QString folder = syncRoot + QStringLiteral("/orvane");
    // Outside the sync folder; each pair links it in under a new name.
    const QString original = scratch.path(QStringLiteral("large.bin"));

    // The service forks: before any thread runs.
    syncbench::ServiceProcess service;
    if (!service.fork([size](TestService& s) { seed(s, size); }))
        return fail("the service did not start");
    if (!QDir().mkpath(folder) || !writeFile(original, size)) return fail("cannot write the file");

    const syncbench::BenchApplication application(argc, argv);

    OrvaneAccountPtr account =
        syncbench::makeAccount(QStringLiteral("bench"), service.url(), kUser, kToken, syncRoot);
    OrvaneSyncDaemonPtr daemon = syncbench::makeDaemon(account, syncRoot);
    // An empty folder and container: in step from the start.
    if (!syncbench::syncAndWait(daemon, kCycleTimeoutSeconds) || daemon->syncIncomplete())
        return fail("the first cycle failed");

    const QString originalPath = original;
    std::optional<std::vector<QByteArray>> expected;
    const auto hashAlone = [&] {
        expected =
            HashMapHash::calculateObjectHashMap(originalPath, QStringLiteral("sha256"), kBlockSize);
    };
    hashAlone(); // warms the page cache
    if (!expected) return fail("cannot hash the file");
    const QString expectedTop = HashMapHash::calculateHashMapHash(*expected);

    std::vector<double> hashSeconds, putSeconds, cycleSeconds, ratios, netRatios;
    const quint64 uploadHashesBefore = daemon->uploadHashCountForTesting();
    const std::string archive = service.url() + "/v1/" + kUser + "/archive/";
    for (int pair = 0; pair < kPairs; ++pair) {
        hashSeconds.push_back(syncbench::secondsOf(hashAlone));
        const auto put =
            putHashMapAlone(archive + "probe-" + std::to_string(pair), *expected, size);
        if (!put) return fail("the hashmap PUT by itself was not answered 201");
        putSeconds.push_back(*put);
        const QString name = QStringLiteral("copy-%1.bin").arg(pair);
        // A hard link: the same bytes in the page cache under a new name.
        if (::link(QFile::encodeName(original).constData(),
                   QFile::encodeName(folder + QLatin1Char('/') + name).constData()) != 0)
            return fail("cannot link the file into the sync folder");
        const auto cycle = syncbench::syncAndWait(daemon, kCycleTimeoutSeconds);
        if (!cycle || daemon->syncIncomplete()) return fail("the upload cycle failed");
        cycleSeconds.push_back(*cycle);
        ratios.push_back(*cycle / hashSeconds.back());
        netRatios.push_back((*cycle - *put) / hashSeconds.back());
    }
    // The next listing shows every copy with the file's top hash.
    if (!syncbench::syncAndWait(daemon, kCycleTimeoutSeconds)) return fail("the last cycle failed");
    const auto listing = syncbench::orvaneListing(*daemon);
    for (int pair = 0; pair < kPairs; ++pair) {
        const auto object =
            listing ? listing->value(QStringLiteral("copy-%1.bin").arg(pair)) : std::nullopt;
        if (!object || object->objectHash != expectedTop || object->bytes != quint64(size))
            return fail("a copy is not on the server with the file's hashmap");
    }

    // 1 MiB changed in the middle of a file the server holds, again in each pair.
    const QString edited = folder + QStringLiteral("/edited.bin");
    if (!QFile::copy(original, edited)) return fail("cannot copy the file into the sync folder");
    if (!syncbench::syncAndWait(daemon, kCycleTimeoutSeconds) || daemon->syncIncomplete())
        return fail("the cycle that uploads the copy failed");
    std::vector<double> editHashSeconds, editCycleSeconds, editRatios, serviceShares, editNetRatios;
    std::optional<std::vector<QByteArray>> editedHashes;
    const qint64 middle = (size / 2) / kBlockSize * kBlockSize;
    const quint64 editHashesBefore = daemon->uploadHashCountForTesting();
    for (int pair = 0; pair < kPairs; ++pair) {
        {
            QFile file(edited);
            const QByteArray change(1 << 20, char('A' + pair));
            if (!file.open(QIODevice::ReadWrite) || !file.seek(middle) ||
                file.write(change) != change.size())
                return fail("cannot change the copy");
        }
        editHashSeconds.push_back(syncbench::secondsOf([&] {
            editedHashes =
                HashMapHash::calculateObjectHashMap(edited, QStringLiteral("sha256"), kBlockSize);
        }));
        if (!editedHashes) return fail("cannot hash the changed copy");
        const double serviceBefore = syncbench::processorSeconds(service.pid());
        const auto cycle = syncbench::syncAndWait(daemon, kCycleTimeoutSeconds);
        if (!cycle || daemon->syncIncomplete()) return fail("the cycle of the change failed");
        const double serviceUsed = syncbench::processorSeconds(service.pid()) - serviceBefore;
        editCycleSeconds.push_back(*cycle);
        editRatios.push_back(*cycle / editHashSeconds.back());
        serviceShares.push_back(serviceUsed / *cycle);
        editNetRatios.push_back(std::max(*cycle - serviceUsed, 0.0) / editHashSeconds.back());
    }
    if (!syncbench::syncAndWait(daemon, kCycleTimeoutSeconds)) return fail("the last cycle failed");
    {
        const auto after = syncbench::orvaneListing(*daemon);
        const auto object = after ? after->value(QStringLiteral("edited.bin")) : std::nullopt;
        if (!object || object->objectHash != HashMapHash::calculateHashMapHash(*editedHashes))
            return fail("the changed copy is not on the server with its last bytes");
    }

    std::printf("file %lld MiB, block %lld MiB, %d pairs\n", size >> 20, kBlockSize >> 20, kPairs);
    std::printf("hashmap alone:  median %.0f ms\n", syncbench::median(hashSeconds) * 1000);
    std::printf(
        "upload cycle:   median %.0f ms (hashed again for the upload: %llu times)\n",
        syncbench::median(cycleSeconds) * 1000,
        static_cast<unsigned long long>(daemon->uploadHashCountForTesting() - uploadHashesBefore));
    std::printf("the service's reply to that hashmap PUT, sent alone: median %.0f ms\n",
                syncbench::median(putSeconds) * 1000);
    std::printf("upload cycle / hashmap alone: median of pairs %.2fx (target at most 1.1x)\n",
                syncbench::median(ratios));
    std::printf("(upload cycle - the service's reply) / hashmap alone: median of pairs %.2fx\n",
                syncbench::median(netRatios));
    std::printf(
        "1 MiB changed in the middle: hashmap of the changed file alone median %.0f ms, "
        "cycle median %.0f ms (hashed again for the upload: %llu times)\n",
        syncbench::median(editHashSeconds) * 1000, syncbench::median(editCycleSeconds) * 1000,
        static_cast<unsigned long long>(daemon->uploadHashCountForTesting() - editHashesBefore));
    std::printf("1 MiB changed: cycle / hashmap alone: median of pairs %.2fx (target at most "
                "1.2x)\n",
                syncbench::median(editRatios));
    std::printf("1 MiB changed: the service's processor time during the cycle: median %.0f%% of "
                "the cycle\n",
                syncbench::median(serviceShares) * 100);
    std::printf("1 MiB changed: (cycle - the service's processor time) / hashmap alone: median of "
                "pairs %.2fx\n",
                syncbench::median(editNetRatios));

    daemon.reset();
    account.reset();
    service.stop();
    return 0;
}
