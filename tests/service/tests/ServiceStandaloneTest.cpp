/*
 * Tests how the service keeps its data between runs and how its executable starts, answers and
 * stops. The first test runs services in this process, one after another on the same data
 * directory. The others spawn the program, read its address and token from the banner on its
 * output, and then talk to it over HTTP. SpawnedService owns the child and the pipe: spawn comes
 * first, then readDemoBanner where a demo is served, and last stop or exitStatus, which reaps the
 * child.
 */
#include "HttpProbe.h"
#include "ListingParser.h"
#include "TestService.h"

#include <cstdio>
#include <filesystem>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// Handed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace {

// The process id keeps test runs at the same time apart. Leftovers under that name are removed,
// but the directory is not created here.
std::filesystem::path freshDirectory(const std::string& name)
{
    const auto directory =
        std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(directory);
    return directory;
}

// Ends the spawned service however the test leaves.
struct ChildGuard
{
    // Zero means there is no child to end; exitStatus sets it back once the child has been reaped.
    pid_t pid = 0;
    ~ChildGuard()
    {
        // kill with 0 would signal the whole process group, the test included, and a negative pid
        // other processes as well.
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// The service program run with these arguments, its standard output on a pipe.
struct SpawnedService
{
    // The destructor's body runs before members are destroyed, so the pipe is closed first and the
    // child is killed after that.
    ChildGuard guard;
    FILE* output = nullptr;
    std::string url;
    std::string demoToken;

    ~SpawnedService()
    {
        if (output) std::fclose(output);
    }

    // Starts the program with its standard output joined to a pipe whose read end becomes
    // "output". True means only that the child was started; arguments it rejects show up later in
    // its exit status.
    bool spawn(const std::vector<std::string>& arguments)
    {
        int pipeFds[2];
        if (::pipe(pipeFds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // In the child, the write end becomes standard output and the read end, which only the
        // parent needs, is closed.
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
        const std::string program = ORVANE_TEST_SERVICE_PATH;
        // posix_spawn takes an argv of non-const pointers that starts with the program and ends
        // with a null pointer. The pointers refer to "program" and "arguments", which both outlive
        // the call.
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        const int spawned =
            posix_spawn(&guard.pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        // The parent also closes its own copy of the write end. While that stayed open, reading
        // would not reach end-of-file after the child exits.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeFds[1]);
        // The stream takes over the descriptor, so fclose in the destructor closes the pipe.
        output = ::fdopen(pipeFds[0], "r");
        return spawned == 0 && output;
    }

    // Reads the banner of a demo-seeded service up to its "try:" line; reading further
    // would wait for the exit.
    bool readDemoBanner()
    {
        char line[512] = {};
        if (std::fgets(line, sizeof line, output) == nullptr) return false;
        const std::string first = line;
        // The URL is the last word of the first line. For "on URL" and a newline, the last space
        // is at 2 and the last character at 5, so 5 - 2 = 3 characters are taken from position 3.
        url = first.substr(first.rfind(' ') + 1, first.find_last_not_of("\r\n") - first.rfind(' '));
        std::string rest;
        while (rest.find("try:") == std::string::npos &&
               std::fgets(line, sizeof line, output) != nullptr)
            rest += line;
        const std::string tokenLabel = "demo token: ";
        const std::size_t tokenAt = rest.find(tokenLabel);
        if (tokenAt == std::string::npos) return false;
        // The token runs from behind the label to the end of its line. With the 12-character label
        // at 20 and the newline at 64, that is 64 - 20 - 12 = 32 characters.
        demoToken = rest.substr(tokenAt + tokenLabel.size(),
                                rest.find('\n', tokenAt) - tokenAt - tokenLabel.size());
        return true;
    }

    // Stops the service the way an interrupt does; its exit status.
    int stop()
    {
        ::kill(guard.pid, SIGTERM);
        return exitStatus();
    }

    // Waits until the child has ended, so call it directly only when the program exits by itself;
    // otherwise use stop. A child killed by a signal gives -1, which keeps it apart from a regular
    // exit.
    int exitStatus()
    {
        int status = 0;
        ::waitpid(guard.pid, &status, 0);
        // The child is reaped and its pid may be reused, so the guard must not signal it any more.
        guard.pid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

} // namespace

TEST(ServiceStandaloneTest, DataDirectoryKeepsTheStoreAcrossRuns)
{
    const auto directory = freshDirectory("orvane-service-data");
    const std::string hashmap =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><object name=\"copy\" bytes=\"5\" "
        "block_size=\"4194304\" block_hash=\"sha256\"><hash>" +
        std::string("2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824") +
        "</hash></object>";
    {
        // The inner scope destroys the first service before its file is examined, so the store
        // must be on disk by then.
        TestService service(TestService::Options{.dataDirectory = directory});
        service.addUser("u", "t", "You");
        service.setAccountGroup("u", "friends", {"v"});
        service.putContainer("u", "c");
        ASSERT_TRUE(service.start());
        HttpProbe probe;
        ASSERT_EQ(
            probe
                .send("PUT", service.storageUrl("u") + "/c/hello", {{"X-Auth-Token", "t"}}, "hello")
                .status,
            201);
    }
    // The file holds tokens and contents, so group and others must have no permission bit at all.
    const auto permissions = std::filesystem::status(directory / "store.dat").permissions();
    EXPECT_EQ(permissions &
                  (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    // No user or container is added this time: whatever answers below, the token "t" included, was
    // read from the directory.
    TestService again(TestService::Options{.dataDirectory = directory});
    ASSERT_TRUE(again.start());
    EXPECT_EQ(again.objectBytes("u", "c", "hello"), "hello");
    EXPECT_EQ(again.heldBytes(), 5u);
    EXPECT_EQ(again.account("u")->groups.at("friends"), std::vector<std::string>{"v"});
    HttpProbe probe;
    // The blocks came back too: a hashmap of "hello" needs no upload.
    EXPECT_EQ(probe
                  .send("PUT", again.storageUrl("u") + "/c/copy?format=xml&hashmap=",
                        {{"X-Auth-Token", "t"}}, hashmap)
                  .status,
              201);
    // Stopped before the file is cut, so that this service does not write it again afterwards.
    again.stop();

    // A file cut short is refused whole rather than read in part, and kept aside rather
    // than replaced by the next save.
    const auto file = directory / "store.dat";
    const auto kept = std::filesystem::file_size(file) / 2;
    std::filesystem::resize_file(file, kept);
    TestService damaged(TestService::Options{.dataDirectory = directory});
    // A damaged store does not prevent the start; the service comes up empty.
    ASSERT_TRUE(damaged.start());
    EXPECT_FALSE(damaged.account("u"));
    EXPECT_EQ(damaged.heldBytes(), 0u);
    damaged.stop();
    // The size equals the cut one, so the file set aside is the damaged file itself and not a new
    // save.
    EXPECT_EQ(std::filesystem::file_size(directory / "store.dat.unreadable"), kept);
    std::filesystem::remove_all(directory);
}

TEST(ServiceStandaloneTest, ExecutableServesTheDemoSeed)
{
    SpawnedService service;
    ASSERT_TRUE(service.spawn({"--seed", "demo"}));
    ASSERT_TRUE(service.readDemoBanner());
    const std::string& url = service.url;
    const std::string& token = service.demoToken;
    // Every run makes its own tokens: the fixed test tokens must not open the demo.
    EXPECT_EQ(token.size(), 32u);
    EXPECT_NE(token, TestService::kDemoToken);

    HttpProbe probe;
    // The banner's token opens the demo user's account, whose seeded containers are listed by
    // name.
    const auto reply = probe.send("GET", url + "/v1/" + TestService::kDemoUser + "?format=xml",
                                  {{"X-Auth-Token", token}});
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(listedNames(reply.body), (std::vector<std::string>{"orvane", "photos", "trash"}));
    EXPECT_EQ(probe
                  .send("GET", url + "/v1/" + TestService::kDemoUser,
                        {{"X-Auth-Token", TestService::kDemoToken}})
                  .status,
              401);
    // The second user shares folders with the demo user.
    const auto shared = probe.send("GET", url + "/v1?format=xml", {{"X-Auth-Token", token}});
    EXPECT_EQ(listedNames(shared.body), std::vector<std::string>{TestService::kSharerUser});

    EXPECT_EQ(service.stop(), 0);
}

TEST(ServiceStandaloneTest, MaxBodyOptionSetsTheBodyLimit)
{
    SpawnedService service;
    // The demo seed is needed here as well, since the banner supplies the URL and token for the
    // uploads.
    ASSERT_TRUE(service.spawn({"--seed", "demo", "--max-body", "10"}));
    ASSERT_TRUE(service.readDemoBanner());
    HttpProbe probe;
    const std::string object = service.url + "/v1/" + TestService::kDemoUser + "/orvane/sized";
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"X-Auth-Token", service.demoToken}};
    // The limit counts as allowed: 11 bytes are refused and 10 are stored.
    EXPECT_EQ(probe.send("PUT", object, headers, std::string(11, 'x')).status, 413);
    EXPECT_EQ(probe.send("PUT", object, headers, std::string(10, 'x')).status, 201);
    EXPECT_EQ(service.stop(), 0);

    // A limit that is not a positive whole number is refused before anything is served.
    for (const char* bad : {"0", "-1", "12x", "", "99999999999999999999999"}) {
        // A new child for each value. No banner is read, because the program has to end by itself
        // with status 2, even for a number too large for 64 bits.
        SpawnedService refused;
        ASSERT_TRUE(refused.spawn({"--max-body", bad}));
        EXPECT_EQ(refused.exitStatus(), 2) << bad;
    }
    // The option without any value after it is refused in the same way.
    SpawnedService missing;
    ASSERT_TRUE(missing.spawn({"--max-body"}));
    EXPECT_EQ(missing.exitStatus(), 2);
}
