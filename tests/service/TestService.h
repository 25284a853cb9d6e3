#pragma once

// TestService: a real HTTP/1.1 storage service on 127.0.0.1 for tests, the demo and the
// benchmarks. It serves the whole storage REST API from memory and shares no code with the
// product's client, so the two cannot repeat each other's mistakes.
//
// Usage in a GoogleTest fixture:
//
//     TestService service;                    // nothing listens yet
//     service.addUser("u-ann", "tok-ann", "Ann");
//     service.putContainer("u-ann", "orvane");
//     service.putObject("u-ann", "orvane", "a/b.txt", "hello", {.contentType = "text/plain"});
//     ASSERT_TRUE(service.start());           // ephemeral port
//     // point the client at service.url() (e.g. "http://127.0.0.1:41234"): the
//     // authentication and storage prefix is url() + "/v1", the account of "u-ann" is
//     // service.storageUrl("u-ann"), the catalog url() + "/user_catalogs".
//     ...
//     auto stored = service.object("u-ann", "orvane", "a/b.txt");   // read back
//     auto log = service.requests();          // method, raw target, headers, status
//
// Fault hooks (matched by method and a glob on the raw path, for the next `count` requests):
//
//     service.addFault({.method = "GET", .path = "/v1/*/orvane", .status = 503});
//     service.addFault({.path = "*a/b.txt", .delay = std::chrono::seconds(3)});
//     service.addFault({.method = "GET", .path = "*", .chunkBytes = 100,
//                       .chunkPause = std::chrono::milliseconds(50)});
//     service.addFault({.path = "*", .closeAfterBodyBytes = 10});
//     service.addFault({.method = "PUT", .dropConnection = true}); // no reply at all
//     service.addFault({.path = "/v1/*", .damage = TestService::Fault::BodyDamage::Truncate});
//     using Case = TestService::Fault::HeaderCase;
//     service.addFault({.path = "*", .count = -1, .headerCase = Case::Lower}); // every reply
//     service.addFault({.method = "GET", .path = "/v1/*/docs",
//                       .insertBeforeEnd = "<subdir name=\"photos\"/>"}); // an extra row
//     service.addFault({.method = "HEAD", .dropHeaders = {"X-Container-Policy-Quota"}});
//
// A stricter or older server, for the requests a fault matches:
//
//     service.addFault({.method = "GET", .count = -1, .pageLimit = 100});
//     service.addFault({.count = -1, .listedObjectHashes = {{"a", ""}, {"b", "xyz"}}});
//     service.addFault({.count = -1, .withoutBlockHeaders = true});
//     service.addFault({.method = "PUT", .count = -1, .hashmapAsData = true});
//
// A fault with a status answers instead of serving the request; the other kinds serve it
// (as the stricter server would) and then change how the reply travels. faultHits(id)
// tells how often a fault applied.
//
// Metadata keys and group names are stored in lower case, as header names carry no case.
// The clock runs with real time plus an offset; advanceClock() moves it, setNow() fixes it.
// Every control function is thread-safe and may be called while the service runs. The
// destructor stops the service and joins its threads.

#include "ServiceModel.h"
#include "ServiceStore.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ServiceHandler;

// Seeding options of TestService::putContainer and TestService::putObject.
struct ServiceContainerOptions
{
    std::string versioning = "auto"; // auto, manual or none
    std::uint64_t quota = 0;         // bytes; 0 = unlimited
    std::uint64_t blockSize = kServiceDefaultBlockSize;
    std::string blockHash = "sha256";
    std::map<std::string, std::string> meta{};
};

struct ServiceObjectOptions
{
    std::string contentType = "application/octet-stream";
    std::map<std::string, std::string> meta{};
    std::string sharing{}; // "read=a,b:g;write=c"
    bool isPublic = false;
    std::string publicPath{}; // with isPublic, the path reported (a hostile one); else random
    std::string contentEncoding{};
    std::string contentDisposition{};
    std::string manifest{};
    std::string modifiedBy{}; // empty: the account itself
};

class TestService
{
public:
    using Fault = ServiceFault;
    using LoggedRequest = ServiceLoggedRequest;
    using CatalogMode = ServiceStore::CatalogMode;
    using ContainerOptions = ServiceContainerOptions;
    using ObjectOptions = ServiceObjectOptions;

    struct Options
    {
        std::uint16_t port = 0;                // 0: an ephemeral port
        std::filesystem::path dataDirectory{}; // empty: memory only
        std::size_t bodyLimit = 512ULL << 20;  // larger bodies are answered with 413
    };

    // The demo seed: a demo user, and a second user who shares one folder for reading and
    // another for writing with the demo user.
    static constexpr const char* kDemoUser = "0d5a1a77-8c3e-4b7e-9f00-00000000d3e0";
    static constexpr const char* kDemoToken = "demo-token-0123456789";
    static constexpr const char* kDemoDisplayName = "Demo User";
    static constexpr const char* kSharerUser = "5ea7c0de-2b1f-4c55-8e11-00000000a11e";
    static constexpr const char* kSharerToken = "sharer-token-0123456789";
    static constexpr const char* kSharerDisplayName = "Alex Sharer";

    TestService();
    explicit TestService(Options options);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // Loads the data directory (when given) and listens; false when the port is taken.
    bool start();
    // Drops every connection, joins the threads and saves the data directory.
    void stop();
    bool isRunning() const;
    std::uint16_t port() const;
    // "http://127.0.0.1:PORT", without a trailing "/".
    std::string url() const;
    // url() + "/v1/" + the encoded user: the storage URL of that user's account.
    std::string storageUrl(const std::string& user) const;

    // Users and accounts. A user's account exists as soon as the user does.
    void addUser(const std::string& uuid, const std::string& token,
                 const std::string& displayName = {}, const std::string& authKey = {});
    // The user that the web login page (GET /login?next=...) signs in.
    void setLoginUser(const std::string& uuid);
    void setAccountGroup(const std::string& account, const std::string& group,
                         const std::vector<std::string>& members);
    void setAccountMeta(const std::string& account, const std::string& key,
                        const std::string& value);
    void setAccountQuota(const std::string& account, std::uint64_t quota);
    std::optional<ServiceAccount> account(const std::string& uuid) const; // without containers

    // Containers and objects (false when the account or container is missing).
    bool putContainer(const std::string& account, const std::string& name,
                      const ContainerOptions& options = {});
    std::optional<ServiceContainer> container(const std::string& account,
                                              const std::string& name) const;
    bool putObject(const std::string& account, const std::string& container,
                   const std::string& name, const std::string& bytes,
                   const ObjectOptions& options = {});
    // A directory object: "application/directory", no bytes.
    bool putDirectory(const std::string& account, const std::string& container,
                      const std::string& name, const std::string& sharing = {});
    bool removeObject(const std::string& account, const std::string& container,
                      const std::string& name);
    std::optional<ServiceObject> object(const std::string& account, const std::string& container,
                                        const std::string& name) const;
    std::optional<std::string> objectBytes(const std::string& account, const std::string& container,
                                           const std::string& name) const;
    std::vector<std::string> objectNames(const std::string& account,
                                         const std::string& container) const;
    // The kept versions, oldest first.
    std::vector<ServiceObject> versions(const std::string& account, const std::string& container,
                                        const std::string& name) const;
    bool hasBlock(const std::string& hash) const;
    std::size_t blockCount() const;
    // The bytes the block store holds. Objects are made of its blocks, so an object, its
    // versions, copies and replies in flight hold no bytes of their own.
    std::uint64_t heldBytes() const;

    // The request log, oldest first.
    std::vector<LoggedRequest> requests() const;
    // How many logged requests match a method ("" any) and a glob on the raw path.
    std::size_t requestCount(const std::string& method, const std::string& pathPattern) const;
    // Waits until at least count logged requests match (as requestCount counts them);
    // false when the time ran out first. A request is logged as its reply starts.
    bool waitForRequests(const std::string& method, const std::string& pathPattern,
                         std::size_t count, std::chrono::milliseconds timeout);
    void clearRequests();
    // The log keeps the newest requests up to this many (100000 at first).
    void setRequestLogLimit(std::size_t limit);

    // Fault hooks, tried in the order added; the first one that matches applies.
    int addFault(const Fault& fault);
    void removeFault(int id);
    void clearFaults();
    // How many requests a fault has applied to so far (-1 for an unknown id).
    int faultHits(int id) const;

    ServiceTime now() const;
    void setNow(ServiceTime time);
    void advanceClock(std::chrono::microseconds step);

    void setCatalogMode(CatalogMode mode);
    // Whether public paths are served without a token (on by default).
    void setServePublic(bool serve);

    // Fills in the demo users, containers and shared folders (see kDemoUser).
    // The tokens default to the fixed ones for tests; the standalone program passes fresh
    // random ones so that no listening service accepts a known credential.
    void seedDemo(const std::string& demoToken = kDemoToken,
                  const std::string& sharerToken = kSharerToken);

private:
    void acceptLoop();
    bool pause(std::chrono::milliseconds duration);
    void persist();

    Options m_options;
    ServiceStore m_store;
    std::unique_ptr<ServiceHandler> m_handler;

    struct Listener;
    std::unique_ptr<Listener> m_listener; // the acceptor, while running
    std::thread m_acceptThread;
    std::uint16_t m_port = 0;

    void reapConnections();

    mutable std::mutex m_connectionsMutex;        // guards the fields below
    std::condition_variable m_connectionsChanged; // stopping began
    std::set<int> m_connectionSockets;            // native handles of open connections
    // One thread per connection, joined once it has ended (or by stop()), never detached.
    std::map<std::uint64_t, std::thread> m_connectionThreads;
    std::vector<std::uint64_t> m_endedConnections; // threads that are done and may be joined
    std::uint64_t m_lastConnection = 0;
    bool m_stopping = false;
    bool m_running = false;
};
