// orvane-test-service: the loopback storage service as a standalone program, for manual
// checks and the demo run. Serves until interrupted.

#include "TestService.h"

#include "ServiceCodec.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace {

// Shared by the handler and the wait loop in main. volatile makes the loop read it anew on each
// pass, and sig_atomic_t makes the store indivisible.
volatile std::sig_atomic_t g_stop = 0;

// Only sets the flag: very few calls are allowed inside a signal handler, so the shutdown itself
// is left to main.
void onSignal(int)
{
    g_stop = 1;
}

int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--port N] [--data DIR] [--seed demo] [--max-body BYTES]\n",
                 program);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    TestService::Options options;
    bool seedDemo = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            // strtol clamps a number too large for long, so the range test refuses that too; "80x"
            // fails because end stops at the x.
            if (*end != '\0' || port < 0 || port > 65535) return usage(argv[0]);
            options.port = static_cast<std::uint16_t>(port);
        } else if (argument == "--max-body" && i + 1 < argc) {
            // Larger request bodies are answered with 413.
            char* end = nullptr;
            // strtoull reports overflow through errno and never clears it, so an older error would
            // look like a bad number.
            errno = 0;
            const unsigned long long limit = std::strtoull(argv[++i], &end, 10);
            // The minus sign needs its own test because strtoull accepts it and wraps: "-1" would
            // become the largest limit there is.
            if (*end != '\0' || end == argv[i] || errno != 0 || argv[i][0] == '-' || limit == 0)
                return usage(argv[0]);
            options.bodyLimit = static_cast<std::size_t>(limit);
        } else if (argument == "--data" && i + 1 < argc)
            options.dataDirectory = argv[++i];
        else if (argument == "--seed" && i + 1 < argc && std::strcmp(argv[i + 1], "demo") == 0) {
            seedDemo = true;
            ++i;
        } else
            return usage(argv[0]);
    }

    // Installed before the banner: whoever reads it may stop the service at once.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    TestService service(options);
    if (!service.start()) {
        // Exit status 1 means the service could not start; a wrong command line gives 2.
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", options.port);
        return 1;
    }
    // Seeding after a load from the data directory refreshes the demo content only.
    const std::string demoToken = ServiceCodec::randomToken(32);
    const std::string sharerToken = ServiceCodec::randomToken(32);
    if (seedDemo) service.seedDemo(demoToken, sharerToken);

    std::printf("Orvane test service listening on %s\n", service.url().c_str());
    std::printf("  authentication and storage prefix: %s/v1\n", service.url().c_str());
    if (seedDemo) {
        std::printf("  demo user:  %s\n  demo token: %s\n", TestService::kDemoUser,
                    demoToken.c_str());
        std::printf("  second user (shares folders with the demo user): %s, token %s\n",
                    TestService::kSharerUser, sharerToken.c_str());
        std::printf("  try: curl -H 'X-Auth-Token: %s' '%s?format=xml'\n", demoToken.c_str(),
                    service.storageUrl(TestService::kDemoUser).c_str());
    }
    // Output to a pipe is held in a buffer, and the loop below may run for hours: without the
    // flush a waiting reader would not see the banner.
    std::fflush(stdout);

    while (g_stop == 0)
        ::usleep(100 * 1000);
    service.stop();
    return 0;
}
