#pragma once

// Everything the loopback service holds: accounts with their containers and objects, the
// block store, the request log, the fault hooks and the clock. One mutex guards it all;
// the member functions expect the caller to hold it (see lock()).

#include "ServiceModel.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

class ServiceStore
{
public:
    enum class CatalogMode
    {
        Normal,
        Missing,    // 404: no catalog service
        NotJson,    // 200 with a body that is not JSON
        WrongTypes, // 200 with members of the wrong type
    };

    // What a caller may do with one path of an account.
    struct Access
    {
        bool read = false;
        bool write = false;
        std::string sharedBy; // "<container>/<path>" of the directory object that shares it
    };

    std::unique_lock<std::mutex> lock() const { return std::unique_lock<std::mutex>(m_mutex); }

    ServiceTime now() const;
    void setNow(ServiceTime time);
    void advanceClock(std::chrono::microseconds step);

    ServiceAccount& ensureAccount(const std::string& uuid);
    ServiceAccount* account(const std::string& uuid);
    const ServiceAccount* account(const std::string& uuid) const;
    const ServiceAccount* accountByToken(const std::string& token) const;
    std::map<std::string, ServiceAccount>& accounts() { return m_accounts; }

    // Fills in the top hash, version, UUID and dates of object, and its ETag unless it has
    // one (a copy keeps its source's), and stores it, keeping a version as the container's
    // policy says. Content cut at another block size is cut again at the container's.
    void writeObject(ServiceAccount& account, ServiceContainer& container, ServiceObject object);
    // Gives object a public path unless it already has one.
    static void makePublic(ServiceObject& object);
    bool removeObject(ServiceAccount& account, ServiceContainer& container,
                      const std::string& name);
    void touch(ServiceAccount& account, ServiceContainer* container);
    // The content the stored blocks make, or the hashes that are missing (in order, each
    // once).
    std::optional<ServiceContent> content(const std::vector<std::string>& hashes,
                                          std::uint64_t size, std::uint64_t blockSize,
                                          std::vector<std::string>& missing) const;
    std::string storeBlock(std::string_view block);
    // Cuts bytes at blockSize (at least 1) and stores each block once.
    ServiceContent storeContent(std::string_view bytes, std::uint64_t blockSize);
    bool hasBlock(const std::string& hash) const;
    // The MD5 of content when some object or version already had the same blocks, size and
    // block size (the same bytes), so that a hashmap of held content needs no pass over it.
    std::optional<std::string> heldEtag(const ServiceContent& content) const;
    std::size_t blockCount() const { return m_blocks.size(); }
    // The bytes the block store holds: every object's bytes are in here, once.
    std::uint64_t heldBytes() const { return m_heldBytes; }

    Access access(const ServiceAccount& owner, const ServiceContainer& container,
                  const std::string& objectName, const std::string& caller) const;
    // The sharing that governs a path (its own or the nearest directory object above it).
    std::optional<std::pair<std::string, std::string>>
    governingSharing(const ServiceContainer& container, const std::string& objectName) const;

    std::int64_t nextVersion() { return ++m_lastVersion; }

    // The log keeps the newest entries up to its limit, so long benchmark runs stay bounded.
    void logRequest(ServiceLoggedRequest entry);
    std::vector<ServiceLoggedRequest> loggedRequests() const
    {
        return std::vector<ServiceLoggedRequest>(m_log.begin(), m_log.end());
    }
    void clearLog() { m_log.clear(); }
    // Logged requests with the method ("" any) whose raw path matches the glob.
    std::size_t countLogged(const std::string& method, const std::string& pathPattern) const;
    void setLogLimit(std::size_t limit);
    // Waits, with the store locked by guard, until pred holds or the time runs out.
    template <typename Predicate>
    bool waitForLog(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds timeout,
                    Predicate pred)
    {
        return m_logged.wait_for(guard, timeout, pred);
    }
    int addFault(const ServiceFault& fault);
    void removeFault(int id);
    void clearFaults() { m_faults.clear(); }
    int faultHits(int id) const;
    std::optional<ServiceFault> takeFault(const std::string& method, const std::string& path,
                                          const std::string& rawQuery);

    CatalogMode catalogMode() const { return m_catalogMode; }
    void setCatalogMode(CatalogMode mode) { m_catalogMode = mode; }
    const std::string& loginUser() const { return m_loginUser; }
    void setLoginUser(const std::string& uuid) { m_loginUser = uuid; }
    bool servePublic() const { return m_servePublic; }
    void setServePublic(bool serve) { m_servePublic = serve; }

    bool save(const std::filesystem::path& directory) const;
    // False when there is nothing to load or the file cannot be read; an unreadable file
    // is moved aside as "store.dat.unreadable", so that no later save replaces it.
    bool load(const std::filesystem::path& directory);

private:
    bool isMember(const ServiceAccount& owner, const std::string& member,
                  const std::string& caller) const;
    bool loadFile(const std::filesystem::path& path);
    // The stored block of hash (an empty one for the all-zero block), null when missing.
    ServiceContent::Block blockFor(const std::string& hash) const;
    void rememberEtag(const ServiceObject& object);

    // What identifies an object's bytes: its top hash, size and block size.
    using ContentKey = std::tuple<std::string, std::uint64_t, std::uint64_t>;

    struct FaultEntry
    {
        int id = 0;
        ServiceFault fault;
        int hits = 0;
    };

    mutable std::mutex m_mutex;
    std::map<std::string, ServiceAccount> m_accounts;      // by UUID
    std::map<std::string, ServiceContent::Block> m_blocks; // hash -> block without trailing zeros
    std::uint64_t m_heldBytes = 0;                         // of m_blocks
    // MD5 per content ever written; like the blocks, never dropped (the MD5 stays right).
    std::map<ContentKey, std::string> m_etags;
    std::deque<ServiceLoggedRequest> m_log;
    std::size_t m_logLimit = 100000;
    std::condition_variable m_logged; // a request was logged
    std::vector<FaultEntry> m_faults;
    int m_lastFaultId = 0;
    std::int64_t m_lastVersion = 1000;
    std::chrono::microseconds m_clockOffset{0};
    std::optional<ServiceTime> m_fixedNow;
    CatalogMode m_catalogMode = CatalogMode::Normal;
    std::string m_loginUser;
    bool m_servePublic = true;
};
