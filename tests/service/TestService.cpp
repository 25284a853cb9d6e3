#include "TestService.h"

#include "ServiceCodec.h"
#include "ServiceConnection.h"
#include "ServiceHandler.h"

#include <sys/socket.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace {

// Keys that differ only in case fall together, and the last one in map order wins. Capitals sort
// before small letters, so {"Color": "a", "color": "b"} becomes {"color": "b"}.
std::map<std::string, std::string> lowerKeys(const std::map<std::string, std::string>& values)
{
    std::map<std::string, std::string> lowered;
    for (const auto& [key, value] : values)
        lowered[ServiceCodec::lower(key)] = value;
    return lowered;
}

// The caller holds the store's lock.
const ServiceContainer* findContainer(const ServiceStore& store, const std::string& account,
                                      const std::string& name)
{
    // The returned pointer leads into the store's own maps, so it may be used only while that same
    // lock is held. A missing account and a missing container both give null.
    const ServiceAccount* owner = store.account(account);
    if (owner == nullptr) return nullptr;
    const auto it = owner->containers.find(name);
    return it == owner->containers.end() ? nullptr : &it->second;
}

} // namespace

// Defined here so that the header needs no Boost. m_listener therefore points to an incomplete
// type elsewhere, which is why the constructors and the destructor must stay in this file.
struct TestService::Listener
{
    // Declared before the acceptor, which is built on it and must be destroyed first.
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor{context};
};

TestService::TestService() : TestService(Options{}) {}

// The handler is built from m_store, so m_store has to stay declared before m_handler in the
// class: it is then constructed earlier and destroyed later.
TestService::TestService(Options options)
    : m_options(std::move(options)), m_handler(std::make_unique<ServiceHandler>(m_store))
{
}

TestService::~TestService()
{
    // Has to come before the members are destroyed: destroying a thread that is still joinable
    // terminates the program.
    stop();
}

// Sets up the listener in a local object and publishes it only when every step has worked, so a
// failed start leaves m_listener, m_port and the flags as they were. Calling it while running
// changes nothing and returns true.
bool TestService::start()
{
    if (isRunning()) return true;
    // Loaded before anything listens, so the first request already sees the saved data. This
    // happens on each start, also on one that follows a stop().
    if (!m_options.dataDirectory.empty()) {
        auto guard = m_store.lock();
        m_store.load(m_options.dataDirectory);
    }
    auto listener = std::make_unique<Listener>();
    boost::system::error_code error;
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(),
                                                  m_options.port);
    listener->acceptor.open(endpoint.protocol(), error);
    // Lets a restart bind a fixed port while old connections on it still linger in TIME_WAIT. Each
    // step from here on runs only if the ones before it succeeded, so error keeps the first
    // failure.
    if (!error) listener->acceptor.set_option(boost::asio::socket_base::reuse_address(true), error);
    if (!error) listener->acceptor.bind(endpoint, error);
    if (!error) listener->acceptor.listen(boost::asio::socket_base::max_listen_connections, error);
    if (error) return false;
    // Asked from the socket rather than copied from the options: with port 0 the system picks the
    // number during bind.
    m_port = listener->acceptor.local_endpoint().port();
    {
        // m_stopping may still be true from an earlier stop(); left so, the new accept loop would
        // return after its first accept and every pause would end at once.
        std::lock_guard<std::mutex> guard(m_connectionsMutex);
        m_stopping = false;
        m_running = true;
    }
    // Must be in place before the thread starts, because acceptLoop() reaches the acceptor through
    // m_listener.
    m_listener = std::move(listener);
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// Shuts down in a fixed order: raise the flag, wake whatever blocks, join the accept thread, join
// the connections, then release the listener and save. Returns at once when the service is not
// running, so the destructor can call it after an explicit stop().
void TestService::stop()
{
    {
        std::lock_guard<std::mutex> guard(m_connectionsMutex);
        if (!m_running) return;
        m_stopping = true;
        // Wakes connections blocked in a read; each one then closes its own socket.
        for (const int socket : m_connectionSockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    // Wakes the connections waiting in pause(). The flag was set under the mutex they wait with,
    // so none can miss it.
    m_connectionsChanged.notify_all();
    ::shutdown(m_listener->acceptor.native_handle(), SHUT_RDWR);
    // On Linux the shutdown above makes a blocked accept return with an error, and the loop then
    // finds m_stopping set. The listener must live until this join, since the loop uses it.
    m_acceptThread.join();
    // No connection starts any more; wait for each one to end.
    std::map<std::uint64_t, std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(m_connectionsMutex);
        // Taken out so that the joins below run without the mutex. A connection needs that mutex
        // to forget its handle and report its end, so joining while holding it would deadlock.
        threads.swap(m_connectionThreads);
        m_endedConnections.clear();
    }
    for (auto& [id, thread] : threads)
        thread.join();
    {
        std::lock_guard<std::mutex> guard(m_connectionsMutex);
        // Cleared only after all threads have ended, so isRunning() stays true while the shutdown
        // is in progress.
        m_running = false;
    }
    boost::system::error_code ignored;
    m_listener->acceptor.close(ignored);
    m_listener.reset();
    // Comes last, when no connection can change the store any more, so the saved state includes
    // the final requests.
    persist();
}

bool TestService::isRunning() const
{
    std::lock_guard<std::mutex> guard(m_connectionsMutex);
    return m_running;
}

// Zero before the first successful start(); after stop() it still gives the last port used.
std::uint16_t TestService::port() const
{
    return m_port;
}

std::string TestService::url() const
{
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string TestService::storageUrl(const std::string& user) const
{
    return url() + "/v1/" + ServiceCodec::percentEncode(user);
}

void TestService::acceptLoop()
{
    while (true) {
        boost::asio::ip::tcp::socket socket(m_listener->context);
        boost::system::error_code error;
        m_listener->acceptor.accept(socket, error);
        // Runs before the lock below because it takes the same mutex, which is not recursive.
        // Ended threads are thus joined when the next accept returns; those left over wait for
        // stop().
        reapConnections();
        std::lock_guard<std::mutex> guard(m_connectionsMutex);
        // Checked before the error, as stop() shows up here as a failed accept. Since flag and
        // sockets share one mutex, a new connection is either registered in time for stop() to
        // shut it down, or it sees the flag here and is dropped.
        if (m_stopping) return;
        if (error) continue;
        // Turns off the joining of small writes, so short pieces of a reply go out without delay.
        // A failure here is ignored, as the connection works without the option.
        socket.set_option(boost::asio::ip::tcp::no_delay(true), error);
        ServiceConnection::Environment environment;
        environment.store = &m_store;
        environment.handler = m_handler.get();
        environment.bodyLimit = m_options.bodyLimit;
        environment.pause = [this](std::chrono::milliseconds duration) { return pause(duration); };
        // persist() takes the store's lock, so a connection must not call this while holding that
        // lock.
        environment.changed = [this] { persist(); };
        // Read before the socket is moved into the connection, after which this object no longer
        // has the handle.
        const int handle = socket.native_handle();
        // Counts up for the life of the object and is not reset by a restart. The system reuses
        // descriptors, so threads are filed by this number instead.
        const std::uint64_t id = ++m_lastConnection;
        m_connectionSockets.insert(handle);
        // Started under the lock, so the thread is filed before it can report its end.
        m_connectionThreads.emplace(
            id, std::thread([this, id, handle,
                             connection = std::make_unique<ServiceConnection>(
                                 std::move(socket), std::move(environment))]() mutable {
                connection->run();
                {
                    // Forget the handle before it is closed, so stop() never shuts down a
                    // descriptor that has been reused.
                    std::lock_guard<std::mutex> guard(m_connectionsMutex);
                    m_connectionSockets.erase(handle);
                }
                // Destroys the connection, and its socket with it, before the thread reports its
                // end. The mutex is not held meanwhile.
                connection.reset();
                std::lock_guard<std::mutex> guard(m_connectionsMutex);
                // The thread's last act, so whoever joins it after seeing the id has almost
                // nothing to wait for.
                m_endedConnections.push_back(id);
            }));
    }
}

void TestService::reapConnections()
{
    // Joins the threads of ended connections, so a long run does not pile them up.
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> guard(m_connectionsMutex);
        for (const std::uint64_t id : m_endedConnections) {
            const auto it = m_connectionThreads.find(id);
            // A connection that ends while stop() is joining files its id after the list was
            // cleared, and its thread is already out of the map. Such an id can survive into the
            // next run and is skipped here.
            if (it == m_connectionThreads.end()) continue;
            ended.push_back(std::move(it->second));
            m_connectionThreads.erase(it);
        }
        m_endedConnections.clear();
    }
    // Joined outside the mutex, so that other connections need not wait for it.
    for (std::thread& thread : ended)
        thread.join();
}

// Returns true when the whole duration passed and false as soon as stopping begins, at once if it
// already has. A 3 second delay therefore does not hold up stop().
bool TestService::pause(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> guard(m_connectionsMutex);
    return !m_connectionsChanged.wait_for(guard, duration, [this] { return m_stopping; });
}

void TestService::persist()
{
    if (m_options.dataDirectory.empty()) return;
    // Held for the whole save, so the file shows one consistent state and not a half-applied
    // request.
    auto guard = m_store.lock();
    m_store.save(m_options.dataDirectory);
}

// Calling it again for a known uuid keeps the account's containers but replaces all three fields;
// a display name or key that is left out becomes empty.
void TestService::addUser(const std::string& uuid, const std::string& token,
                          const std::string& displayName, const std::string& authKey)
{
    auto guard = m_store.lock();
    ServiceAccount& account = m_store.ensureAccount(uuid);
    account.token = token;
    account.displayName = displayName;
    account.authKey = authKey;
}

void TestService::setLoginUser(const std::string& uuid)
{
    auto guard = m_store.lock();
    m_store.setLoginUser(uuid);
}

// An empty member list removes the group instead of storing an empty one.
void TestService::setAccountGroup(const std::string& account, const std::string& group,
                                  const std::vector<std::string>& members)
{
    auto guard = m_store.lock();
    ServiceAccount& owner = m_store.ensureAccount(account);
    // Stored as a POST would store them: group names and metadata keys in lower case.
    if (members.empty())
        owner.groups.erase(ServiceCodec::lower(group));
    else
        owner.groups[ServiceCodec::lower(group)] = members;
}

void TestService::setAccountMeta(const std::string& account, const std::string& key,
                                 const std::string& value)
{
    auto guard = m_store.lock();
    m_store.ensureAccount(account).meta[ServiceCodec::lower(key)] = value;
}

void TestService::setAccountQuota(const std::string& account, std::uint64_t quota)
{
    auto guard = m_store.lock();
    m_store.ensureAccount(account).quota = quota;
}

std::optional<ServiceAccount> TestService::account(const std::string& uuid) const
{
    auto guard = m_store.lock();
    const ServiceAccount* found = m_store.account(uuid);
    if (found == nullptr) return std::nullopt;
    // The copy is made under the lock and then loses its containers, so the store's own account
    // keeps them.
    ServiceAccount copy = *found;
    copy.containers.clear();
    return copy;
}

bool TestService::putContainer(const std::string& account, const std::string& name,
                               const ContainerOptions& options)
{
    auto guard = m_store.lock();
    ServiceAccount* owner = m_store.account(account);
    if (owner == nullptr) return false;
    // Creates the container or reuses the existing one. An existing container keeps its objects
    // and history, but every option is replaced: a call with default options turns versioning
    // "none" back into "auto".
    ServiceContainer& container = owner->containers[name];
    container.name = name;
    container.versioning = options.versioning;
    container.quota = options.quota;
    container.blockSize = options.blockSize;
    container.blockHash = options.blockHash;
    container.meta = lowerKeys(options.meta);
    m_store.touch(*owner, &container);
    return true;
}

std::optional<ServiceContainer> TestService::container(const std::string& account,
                                                       const std::string& name) const
{
    auto guard = m_store.lock();
    const ServiceContainer* found = findContainer(m_store, account, name);
    if (found == nullptr) return std::nullopt;
    return *found;
}

// Builds the object from the options, stores its bytes as blocks and lets writeObject() fill in
// hash, version and dates. An object of the same name is replaced, and the directories in a name
// such as "notes/monday.txt" need not exist.
bool TestService::putObject(const std::string& account, const std::string& container,
                            const std::string& name, const std::string& bytes,
                            const ObjectOptions& options)
{
    auto guard = m_store.lock();
    ServiceAccount* owner = m_store.account(account);
    if (owner == nullptr || owner->containers.count(container) == 0) return false;
    ServiceObject object;
    object.name = name;
    object.contentType = options.contentType;
    object.meta = lowerKeys(options.meta);
    object.sharing = options.sharing;
    object.contentEncoding = options.contentEncoding;
    object.contentDisposition = options.contentDisposition;
    object.manifest = options.manifest;
    object.modifiedBy = options.modifiedBy.empty() ? account : options.modifiedBy;
    ServiceContainer& target = owner->containers.at(container);
    // Cut at the container's own block size, so writeObject() has no need to cut the content
    // again.
    object.data = m_store.storeContent(bytes, target.blockSize);
    // Looked up before the write, while the entry still holds the old object and its public path.
    const auto existing = target.objects.find(name);
    if (options.isPublic) {
        // The path is chosen in order of weight: an explicit option wins, then the path the object
        // already had, and makePublic() makes one only if both are missing. Overwriting a public
        // object thus keeps its link when isPublic is set again.
        if (existing != target.objects.end()) object.publicPath = existing->second.publicPath;
        if (!options.publicPath.empty()) object.publicPath = options.publicPath;
        ServiceStore::makePublic(object);
    }
    m_store.writeObject(*owner, target, std::move(object));
    return true;
}

bool TestService::putDirectory(const std::string& account, const std::string& container,
                               const std::string& name, const std::string& sharing)
{
    // Takes no lock here, because putObject() does and the mutex is not recursive.
    return putObject(account, container, name, {},
                     ObjectOptions{.contentType = "application/directory", .sharing = sharing});
}

bool TestService::removeObject(const std::string& account, const std::string& container,
                               const std::string& name)
{
    auto guard = m_store.lock();
    ServiceAccount* owner = m_store.account(account);
    if (owner == nullptr || owner->containers.count(container) == 0) return false;
    return m_store.removeObject(*owner, owner->containers.at(container), name);
}

std::optional<ServiceObject> TestService::object(const std::string& account,
                                                 const std::string& container,
                                                 const std::string& name) const
{
    auto guard = m_store.lock();
    const ServiceContainer* found = findContainer(m_store, account, container);
    if (found == nullptr) return std::nullopt;
    const auto it = found->objects.find(name);
    if (it == found->objects.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> TestService::objectBytes(const std::string& account,
                                                    const std::string& container,
                                                    const std::string& name) const
{
    // object() releases the lock before it returns, so the bytes are put together from the copy
    // without holding up requests. A missing object gives nullopt, while one without content gives
    // an empty string.
    const auto found = object(account, container, name);
    if (!found) return std::nullopt;
    return found->data.bytes();
}

std::vector<std::string> TestService::objectNames(const std::string& account,
                                                  const std::string& container) const
{
    auto guard = m_store.lock();
    std::vector<std::string> names;
    // A missing container gives the same empty list as a container without objects.
    if (const ServiceContainer* found = findContainer(m_store, account, container))
        for (const auto& [name, object] : found->objects)
            names.push_back(name);
    return names;
}

std::vector<ServiceObject> TestService::versions(const std::string& account,
                                                 const std::string& container,
                                                 const std::string& name) const
{
    auto guard = m_store.lock();
    const ServiceContainer* found = findContainer(m_store, account, container);
    if (found == nullptr) return {};
    // Searches the history alone, so the name need not be among the current objects.
    const auto it = found->history.find(name);
    if (it == found->history.end()) return {};
    return it->second;
}

bool TestService::hasBlock(const std::string& hash) const
{
    auto guard = m_store.lock();
    return m_store.hasBlock(hash);
}

std::size_t TestService::blockCount() const
{
    auto guard = m_store.lock();
    return m_store.blockCount();
}

std::uint64_t TestService::heldBytes() const
{
    auto guard = m_store.lock();
    return m_store.heldBytes();
}

std::vector<TestService::LoggedRequest> TestService::requests() const
{
    auto guard = m_store.lock();
    return m_store.loggedRequests();
}

std::size_t TestService::requestCount(const std::string& method,
                                      const std::string& pathPattern) const
{
    auto guard = m_store.lock();
    return m_store.countLogged(method, pathPattern);
}

// The wait releases the store's lock, so requests can be logged meanwhile, and counts again under
// the lock after each wake-up. The count covers the whole log, not just new entries: with 2
// matches already logged, a count of 3 waits for one more. Entries dropped by the limit or by
// clearRequests() no longer count, so a log limited to 5 can never reach 10.
bool TestService::waitForRequests(const std::string& method, const std::string& pathPattern,
                                  std::size_t count, std::chrono::milliseconds timeout)
{
    auto guard = m_store.lock();
    return m_store.waitForLog(guard, timeout,
                              [&] { return m_store.countLogged(method, pathPattern) >= count; });
}

void TestService::clearRequests()
{
    auto guard = m_store.lock();
    m_store.clearLog();
}

void TestService::setRequestLogLimit(std::size_t limit)
{
    auto guard = m_store.lock();
    m_store.setLogLimit(limit);
}

int TestService::addFault(const Fault& fault)
{
    auto guard = m_store.lock();
    return m_store.addFault(fault);
}

void TestService::removeFault(int id)
{
    auto guard = m_store.lock();
    m_store.removeFault(id);
}

void TestService::clearFaults()
{
    auto guard = m_store.lock();
    m_store.clearFaults();
}

int TestService::faultHits(int id) const
{
    auto guard = m_store.lock();
    return m_store.faultHits(id);
}

ServiceTime TestService::now() const
{
    auto guard = m_store.lock();
    return m_store.now();
}

void TestService::setNow(ServiceTime time)
{
    auto guard = m_store.lock();
    m_store.setNow(time);
}

void TestService::advanceClock(std::chrono::microseconds step)
{
    auto guard = m_store.lock();
    m_store.advanceClock(step);
}

void TestService::setCatalogMode(CatalogMode mode)
{
    auto guard = m_store.lock();
    m_store.setCatalogMode(mode);
}

void TestService::setServePublic(bool serve)
{
    auto guard = m_store.lock();
    m_store.setServePublic(serve);
}

// Uses the public control functions, so each step locks the store separately and a running service
// may show the seed half done. Users come before containers and containers before objects, because
// the later calls return false when their parent is missing, and those results are not checked
// here.
void TestService::seedDemo(const std::string& demoToken, const std::string& sharerToken)
{
    addUser(kDemoUser, demoToken, kDemoDisplayName);
    addUser(kSharerUser, sharerToken, kSharerDisplayName);
    setLoginUser(kDemoUser);

    putContainer(kDemoUser, "orvane");
    putContainer(kDemoUser, "trash");
    putContainer(kDemoUser, "photos", {.versioning = "none"});
    putObject(kDemoUser, "orvane", "README.txt", "Welcome to the demo account.\n",
              {.contentType = "text/plain", .meta = {{"origin", "demo"}}});
    putDirectory(kDemoUser, "orvane", "notes");
    putObject(kDemoUser, "orvane", "notes/monday.txt", "Buy milk.\n",
              {.contentType = "text/plain"});
    putObject(kDemoUser, "orvane", "notes/tuesday.txt", "Call Alex.\n",
              {.contentType = "text/plain"});
    putObject(kDemoUser, "orvane", "public-note.txt", "Anyone with the link can read this.\n",
              {.contentType = "text/plain", .isPublic = true});
    // The bytes are 2048 equal characters, so only the content type makes this an image.
    putObject(kDemoUser, "photos", "beach.jpg", std::string(2048, '\x5a'),
              {.contentType = "image/jpeg"});

    // The second user shares one folder for reading and one for writing.
    const std::string demo = kDemoUser;
    putContainer(kSharerUser, "orvane");
    // The sharing is set on the directory object and governs the paths below it, so the report and
    // the archive need none of their own.
    putDirectory(kSharerUser, "orvane", "read-only", "read=" + demo);
    putObject(kSharerUser, "orvane", "read-only/report.txt", "Quarterly numbers.\n",
              {.contentType = "text/plain"});
    putDirectory(kSharerUser, "orvane", "read-only/archive");
    putObject(kSharerUser, "orvane", "read-only/archive/2025.txt", "Last year.\n",
              {.contentType = "text/plain"});
    putDirectory(kSharerUser, "orvane", "shared-drafts", "write=" + demo);
    putObject(kSharerUser, "orvane", "shared-drafts/plan.txt", "Draft plan.\n",
              {.contentType = "text/plain"});
    // Lies outside both shared folders and carries no sharing, as the counterpart the demo user
    // has no grant for.
    putObject(kSharerUser, "orvane", "private.txt", "Not shared.\n", {.contentType = "text/plain"});
}
