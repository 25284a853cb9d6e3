#pragma once

// The plain records the loopback storage service keeps and exchanges: what is stored, a
// parsed request, a reply, a request-log entry and a fault hook. Kept together because
// they are values without behaviour that every part of the service passes around.

#include "ServiceContent.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using ServiceTime = std::chrono::sys_time<std::chrono::microseconds>;
using ServiceHeaders = std::vector<std::pair<std::string, std::string>>;

constexpr std::uint64_t kServiceDefaultBlockSize = 4194304;

struct ServiceObject
{
    std::string name{};
    // Made of stored blocks, so versions and copies do not duplicate the bytes.
    ServiceContent data{};
    std::string contentType = "application/octet-stream";
    std::map<std::string, std::string> meta{};
    std::string etag{};    // MD5 of the bytes, lower-case hex
    std::string topHash{}; // tree hash of the block hashes
    std::int64_t version = 0;
    ServiceTime lastModified{};
    std::string modifiedBy{};
    std::string uuid{};
    std::string contentEncoding{};
    std::string contentDisposition{};
    std::string manifest{};
    std::string sharing{};    // "read=a,b:g;write=c", empty when not shared
    std::string publicPath{}; // "/public/xyz", empty when not public

    std::uint64_t size() const { return data.size(); }
    const std::vector<std::string>& blockHashes() const { return data.blockHashes(); }
    bool isDirectory() const { return contentType == "application/directory"; }
};

struct ServiceContainer
{
    std::string name{};
    std::uint64_t blockSize = kServiceDefaultBlockSize;
    std::string blockHash = "sha256";
    std::string versioning = "auto"; // auto, manual or none
    std::uint64_t quota = 0;         // 0 = unlimited
    std::map<std::string, std::string> meta{};
    ServiceTime lastModified{};
    std::map<std::string, ServiceObject> objects{};
    // Every kept version per object name, oldest first; the current one is last.
    std::map<std::string, std::vector<ServiceObject>> history{};
    // When each name was deleted and the version that went, so that a listing "until" a
    // later moment leaves it out (a fixed test clock can give a rewrite the same moment).
    std::map<std::string, std::vector<std::pair<ServiceTime, std::int64_t>>> deletions{};

    std::uint64_t bytesUsed() const
    {
        std::uint64_t total = 0;
        for (const auto& [name, object] : objects)
            total += object.size();
        return total;
    }
};

struct ServiceAccount
{
    std::string uuid{};
    std::string token{};
    std::string displayName{};
    std::string authKey{}; // the key for the header login; the token when not set
    std::map<std::string, std::vector<std::string>> groups{};
    std::map<std::string, std::string> meta{};
    std::uint64_t quota = 0;
    ServiceTime lastModified{};
    std::map<std::string, ServiceContainer> containers{};

    std::uint64_t bytesUsed() const
    {
        std::uint64_t total = 0;
        for (const auto& [name, container] : containers)
            total += container.bytesUsed();
        return total;
    }
};

// One parsed request as the handler sees it.
struct ServiceCall
{
    std::string method{};
    std::string target{};                       // raw, as sent
    std::string path{};                         // raw path without the query
    std::map<std::string, std::string> query{}; // decoded keys and values
    ServiceHeaders headers{};                   // as sent
    std::string body{};

    // Case-insensitive header lookup; the first occurrence wins.
    std::optional<std::string> header(const std::string& name) const;
    bool hasQuery(const std::string& key) const { return query.count(key) != 0; }
};

struct ServiceReply
{
    int status = 200;
    ServiceHeaders headers{};
    std::string body{};
    // Object bytes travel from the block store instead of body: streamLength bytes of
    // stream from streamOffset on.
    std::optional<ServiceContent> stream{};
    std::uint64_t streamOffset = 0;
    std::uint64_t streamLength = 0;
    bool compressible = false; // XML and JSON replies may be gzipped, object data never

    void setHeader(const std::string& name, const std::string& value);
};

struct ServiceLoggedRequest
{
    std::string method{};
    std::string target{};
    ServiceHeaders headers{};
    std::string body{}; // kept up to 64 KiB; bodySize always holds the full length
    std::size_t bodySize = 0;
    int status = 0;

    std::optional<std::string> header(const std::string& name) const;
};

// A fault hook: requests whose method and raw path match are answered differently.
struct ServiceFault
{
    enum class BodyDamage
    {
        None,
        Truncate, // cut the body in half, Content-Length still matching the cut body
        Malform,  // break the XML while keeping status 200
    };
    enum class HeaderCase
    {
        AsIs,
        Lower,
        Upper,
        Alternating, // "x-AuTh-ToKeN" style
    };

    std::string method{};        // empty matches every method
    std::string path = "*";      // glob on the raw path ("*" matches any run, "?" one char)
    std::string queryContains{}; // when non-empty the raw query must contain it
    int count = 1;               // matching requests it applies to; negative = every one

    std::optional<int> status{}; // answer this status (with body) instead of serving
    std::string body{};
    std::string contentType = "text/plain";
    std::chrono::milliseconds delay{0}; // before the first byte of the reply
    std::size_t chunkBytes = 0;         // with chunkPause: a slow but steady body
    std::chrono::milliseconds chunkPause{0};
    std::optional<std::size_t> closeAfterBodyBytes{}; // then drop the connection
    bool dropConnection = false; // serve, then close without replying (after any delay)
    BodyDamage damage = BodyDamage::None;
    HeaderCase headerCase = HeaderCase::AsIs;

    // Served as a stricter or older server would serve it (the request is still carried out).
    std::optional<std::size_t> pageLimit{}; // listings end after at most this many entries
    // Listing entries of these names carry this x_object_hash instead; "" leaves it out.
    std::map<std::string, std::string> listedObjectHashes{};
    bool withoutBlockHeaders = false; // no X-Container-Block-Size or -Block-Hash
    bool hashmapAsData = false;       // a "?hashmap" PUT stores its body as the object's data

    // Put into the served body just before its last closing tag: rows a listing should
    // not hold.
    std::string insertBeforeEnd{};
    // Reply headers of these names (any case) are left out.
    std::vector<std::string> dropHeaders{};
};
