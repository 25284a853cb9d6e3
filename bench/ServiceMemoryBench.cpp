// What the loopback service holds for one large object, and what downloads of it add, as
// ratios of the object's size over the process's resident memory before it was stored.
// Each object is held once, as blocks, and replies stream from them: the goals are about
// 1.0x held and well under 1.0x more for several downloads at once (it was 2.0x held and
// 1.0x more per download). Run: ServiceMemoryBench [MiB] (256 by default).

#include "TestService.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

namespace {

// A /proc/self/status field in bytes ("VmRSS", "VmHWM").
std::uint64_t statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
    return 0;
}

// Starts the peak-memory count afresh from the present resident size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::size_t discard(char*, std::size_t size, std::size_t count, void* received)
{
    *static_cast<std::uint64_t*>(received) += size * count;
    return size * count;
}

std::uint64_t download(const std::string& url, const std::string& token)
{
    std::uint64_t received = 0;
    CURL* handle = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, ("X-Auth-Token: " + token).c_str());
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &received);
    // A slow reader keeps every reply in flight at once.
    curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE, curl_off_t(400) << 20);
    curl_easy_perform(handle);
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
    return received;
}

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256) << 20;
    constexpr int kDownloads = 4;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    TestService service;
    service.addUser("u", "t");
    service.putContainer("u", "c");
    if (!service.start()) return 1;

    const std::uint64_t before = statusBytes("VmRSS");
    {
        std::string bytes(size, '\0');
        for (std::uint64_t i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(1 + (i * 131 + i / 4093) % 255);
        service.putObject("u", "c", "big", bytes);
    }
    const std::uint64_t held = statusBytes("VmRSS") - before;

    resetPeak();
    const std::uint64_t idle = statusBytes("VmRSS");
    std::atomic<int> complete{0};
    std::vector<std::thread> downloads;
    for (int i = 0; i < kDownloads; ++i)
        downloads.emplace_back([&] {
            if (download(service.storageUrl("u") + "/c/big", "t") == size) ++complete;
        });
    for (std::thread& thread : downloads)
        thread.join();
    const std::uint64_t peak = statusBytes("VmHWM");
    const std::uint64_t added = peak > idle ? peak - idle : 0;

    const double object = static_cast<double>(size);
    std::printf("object: %llu MiB, blocks held: %llu MiB\n",
                static_cast<unsigned long long>(size >> 20),
                static_cast<unsigned long long>(service.heldBytes() >> 20));
    std::printf("held after storing / object size:        %.2fx (goal about 1.0x)\n",
                static_cast<double>(held) / object);
    std::printf("added by %d downloads at once / object:   %.2fx (goal well under 1.0x)\n",
                kDownloads, static_cast<double>(added) / object);
    std::printf("downloads complete: %d of %d\n", complete.load(), kDownloads);
    service.stop();
    curl_global_cleanup();
    return complete == kDownloads ? 0 : 1;
}
