/*
 * Keeps accounts, containers and objects in memory, with object bytes cut into blocks that are
 * filed once under the SHA-256 of their content and shared by whatever uses them. Bytes come in
 * through storeContent(), or as known hashes through content(), and writeObject() then stamps the
 * object and files it both as the current one and in the history. access() works out rights from
 * the sharing text that governs a name. The request log and the faults live beside the data but
 * are not saved. save() and load() share one binary layout, so their fields must stay in step.
 * Nothing here takes a lock; callers must hold one.
 */
#include "ServiceStore.h"

#include "ServiceCodec.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace {

// Length-prefixed binary records for the standalone run's data directory, streamed
// straight to and from the file: the blocks first, then what refers to them.
class Writer
{
public:
    // Write errors are not reported here: a stream that has failed stays failed, so save() can
    // test it once at the end.
    explicit Writer(std::ostream& out) : m_out(out) {}
    // The eight bytes go out in the machine's own order, so a file from a machine with the
    // opposite order fails the format check in loadFile().
    void number(std::uint64_t value) { m_out.write(reinterpret_cast<const char*>(&value), 8); }
    // "abc" takes 11 bytes: eight for the length 3, then the letters. With the length in front, a
    // text may hold zero bytes.
    void text(const std::string& value)
    {
        number(value.size());
        m_out.write(value.data(), static_cast<std::streamsize>(value.size()));
    }
    void time(ServiceTime value)
    {
        // Microseconds since the epoch. A time before it is negative and survives the trip, as
        // Reader::time() casts back to a signed number.
        number(static_cast<std::uint64_t>(value.time_since_epoch().count()));
    }
    void textMap(const std::map<std::string, std::string>& values)
    {
        number(values.size());
        for (const auto& [key, value] : values) {
            text(key);
            text(value);
        }
    }

private:
    std::ostream& m_out;
};

// The counterpart of Writer, to be called in the same order. A failure sticks: m_ok never turns
// true again, so a caller can read a whole record and ask ok() afterwards, as long as its loops
// also test ok() and do not run on with a damaged count.
class Reader
{
public:
    explicit Reader(std::istream& in) : m_in(in) {}
    bool ok() const { return m_ok; }
    void fail() { m_ok = false; }
    std::uint64_t number()
    {
        std::uint64_t value = 0;
        // A short read can leave part of a number in value, so the result means something only
        // while ok() holds.
        if (!m_in.read(reinterpret_cast<char*>(&value), 8)) m_ok = false;
        return value;
    }
    std::string text()
    {
        const std::uint64_t size = number();
        // A damaged length could ask for an absurd amount of memory, so anything above 2^34
        // (17179869184 bytes) is refused before the string is made.
        if (!m_ok || size > (1ULL << 34)) {
            m_ok = false;
            return {};
        }
        std::string value(size, '\0');
        if (!m_in.read(value.data(), static_cast<std::streamsize>(size))) m_ok = false;
        return value;
    }
    ServiceTime time()
    {
        return ServiceTime(std::chrono::microseconds(static_cast<std::int64_t>(number())));
    }
    std::map<std::string, std::string> textMap()
    {
        std::map<std::string, std::string> values;
        const std::uint64_t count = number();
        for (std::uint64_t i = 0; m_ok && i < count; ++i) {
            // The key is read in a statement of its own. In values[text()] = text() the right side
            // would run first, and keys and values would change places.
            std::string key = text();
            values[key] = text();
        }
        return values;
    }

private:
    std::istream& m_in;
    bool m_ok = true;
};

using BlockMap = std::map<std::string, ServiceContent::Block>;

// The stored block of hash, an empty one for the all-zero block, null when missing.
ServiceContent::Block findBlock(const BlockMap& blocks, const std::string& hash)
{
    // An all-zero block can always be made, whatever was uploaded.
    static const std::string kEmpty = ServiceCodec::sha256Hex("");
    static const ServiceContent::Block kEmptyBlock = std::make_shared<const std::string>();
    // Stored blocks are looked at first; the shared empty block is the answer only when the map
    // has no entry for that hash.
    const auto it = blocks.find(hash);
    if (it != blocks.end()) return it->second;
    return hash == kEmpty ? kEmptyBlock : nullptr;
}

// An object's bytes are written as its block hashes; the blocks are written once.
void writeObjectRecord(Writer& out, const ServiceObject& object)
{
    // The order of these fields is the file format. readObjectRecord() must read them in the same
    // order, and a changed layout needs a new kStoreFormat so that older files are refused.
    out.text(object.name);
    // The hashes alone do not tell the length, since the last block may be short and blocks are
    // kept without their trailing zeros. Size and block size are therefore written as well.
    out.number(object.data.size());
    out.number(object.data.blockSize());
    out.text(object.contentType);
    out.textMap(object.meta);
    out.number(static_cast<std::uint64_t>(object.version));
    out.time(object.lastModified);
    for (const std::string* field :
         {&object.etag, &object.topHash, &object.modifiedBy, &object.uuid, &object.contentEncoding,
          &object.contentDisposition, &object.manifest, &object.sharing, &object.publicPath})
        out.text(*field);
    out.number(object.blockHashes().size());
    for (const std::string& hash : object.blockHashes())
        out.text(hash);
}

// Needs the complete block map, because hashes are turned into shared blocks while the record is
// read. Objects and versions naming the same hash end up holding the same block.
ServiceObject readObjectRecord(Reader& in, const BlockMap& blocks)
{
    ServiceObject object;
    object.name = in.text();
    const std::uint64_t size = in.number();
    const std::uint64_t blockSize = in.number();
    object.contentType = in.text();
    object.meta = in.textMap();
    object.version = static_cast<std::int64_t>(in.number());
    object.lastModified = in.time();
    for (std::string* field :
         {&object.etag, &object.topHash, &object.modifiedBy, &object.uuid, &object.contentEncoding,
          &object.contentDisposition, &object.manifest, &object.sharing, &object.publicPath})
        *field = in.text();
    const std::uint64_t count = in.number();
    std::vector<std::string> hashes;
    std::vector<ServiceContent::Block> held;
    for (std::uint64_t i = 0; in.ok() && i < count; ++i) {
        hashes.push_back(in.text());
        held.push_back(findBlock(blocks, hashes.back()));
        // A record naming a block the file lacks is damage, not an object.
        if (!held.back()) in.fail();
    }
    // After a failure the held list may end in a null block. The object is still returned, and
    // loadFile() drops everything it has read once it sees that ok() is false.
    object.data = ServiceContent(std::move(hashes), std::move(held), size, blockSize);
    return object;
}

const char* const kStoreFile = "store.dat";
// Leads the file, so that a file in another layout is refused rather than misread.
constexpr std::uint64_t kStoreFormat = 0x32'4f'54'53'42'56'52'4f; // "ORVBSTO2"

} // namespace

// A fixed time wins over the system clock, and the offset then plays no part. The system clock may
// tick finer than ServiceTime, hence the rounding down to whole microseconds.
ServiceTime ServiceStore::now() const
{
    if (m_fixedNow) return *m_fixedNow;
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now()) +
           m_clockOffset;
}

// From here on now() returns this same moment, however long the test runs, until advanceClock() or
// another setNow() moves it.
void ServiceStore::setNow(ServiceTime time)
{
    m_fixedNow = time;
}

void ServiceStore::advanceClock(std::chrono::microseconds step)
{
    // Steps add up in both modes: two steps of 5 s move a fixed 10:00:00 to 10:00:10, or put the
    // running clock 10 s ahead.
    if (m_fixedNow)
        *m_fixedNow += step;
    else
        m_clockOffset += step;
}

ServiceAccount& ServiceStore::ensureAccount(const std::string& uuid)
{
    // An account that exists is returned unchanged; only a new one gets its uuid and time. The
    // reference stays valid while more accounts are added, as a std::map does not move its
    // elements, but load() replaces them all.
    auto [it, created] = m_accounts.try_emplace(uuid);
    if (created) {
        it->second.uuid = uuid;
        it->second.lastModified = now();
    }
    return it->second;
}

// Null when the uuid is unknown. The pointer must not be kept across a load(), which replaces the
// accounts.
ServiceAccount* ServiceStore::account(const std::string& uuid)
{
    const auto it = m_accounts.find(uuid);
    return it == m_accounts.end() ? nullptr : &it->second;
}

const ServiceAccount* ServiceStore::account(const std::string& uuid) const
{
    const auto it = m_accounts.find(uuid);
    return it == m_accounts.end() ? nullptr : &it->second;
}

// A path once given is kept, so publishing an object again does not change its address.
void ServiceStore::makePublic(ServiceObject& object)
{
    if (object.publicPath.empty()) object.publicPath = "/public/" + ServiceCodec::randomToken(12);
}

const ServiceAccount* ServiceStore::accountByToken(const std::string& token) const
{
    // An account starts with an empty token, so without this line a request with no token could
    // pass for such an account.
    if (token.empty()) return nullptr;
    for (const auto& [uuid, account] : m_accounts)
        if (account.token == token) return &account;
    return nullptr;
}

// The clock is read once, so account and container carry exactly the same moment. Pass null when
// no container changed.
void ServiceStore::touch(ServiceAccount& account, ServiceContainer* container)
{
    const ServiceTime time = now();
    account.lastModified = time;
    if (container != nullptr) container->lastModified = time;
}

// Makes object the current one under its name, in place of any earlier one. An etag or uuid
// already set by the caller is kept, while top hash, version and time are always set anew.
void ServiceStore::writeObject(ServiceAccount& account, ServiceContainer& container,
                               ServiceObject object)
{
    // A copy from a container with another block size gets this container's hashmap.
    if (object.data.blockSize() != std::max<std::uint64_t>(container.blockSize, 1))
        object.data = storeContent(object.data.bytes(), container.blockSize);
    // Worked out after the bytes may have been cut anew above, since the top hash depends on where
    // the blocks begin and end.
    object.topHash = ServiceCodec::topHash(object.data.blockHashes());
    // The MD5 covers the bytes, not the blocks, so an etag copied from another container still
    // holds. A caller that knows it, for instance from heldEtag(), saves a pass over all the data.
    if (object.etag.empty()) object.etag = ServiceCodec::md5Hex(object.data);
    object.version = nextVersion();
    object.lastModified = now();
    // Looked up before the new object goes in, because an overwrite takes over the uuid of the
    // object it replaces. Only a new name gets a random one.
    const auto existing = container.objects.find(object.name);
    if (object.uuid.empty())
        object.uuid = existing != container.objects.end() ? existing->second.uuid
                                                          : ServiceCodec::randomToken(32);
    // Three writes of one name leave three versions here under "auto". Under "manual" or "none"
    // the list is cleared first, so it holds just the latest write.
    std::vector<ServiceObject>& versions = container.history[object.name];
    if (container.versioning != "auto") versions.clear();
    rememberEtag(object);
    // The history gets its copy first, as the next line moves the contents out of object.
    versions.push_back(object);
    container.objects[object.name] = std::move(object);
    touch(account, &container);
}

// Returns false, with nothing touched, when there is no such object. The name is still used after
// the erase, so it must not be a reference to the stored object's own name.
bool ServiceStore::removeObject(ServiceAccount& account, ServiceContainer& container,
                                const std::string& name)
{
    const auto it = container.objects.find(name);
    if (it == container.objects.end()) return false;
    // Copied out now, since erasing the object makes the iterator invalid.
    const std::int64_t version = it->second.version;
    container.objects.erase(it);
    // Under "auto" the older versions outlive the deletion; otherwise they go with the object.
    if (container.versioning != "auto") container.history.erase(name);
    touch(account, &container);
    // Has to follow touch(): it takes the container's new time, so that the deletion and the
    // container agree to the microsecond.
    container.deletions[name].emplace_back(container.lastModified, version);
    return true;
}

// Files a block under the hash of its bytes without trailing zeros, so "ab" and "ab" followed by
// two zeros share one entry. The original length is lost here and must be kept by the caller, as
// ServiceContent does with its size.
std::string ServiceStore::storeBlock(std::string_view block)
{
    const std::string_view kept = ServiceCodec::stripTrailingZeros(block);
    std::string hash = ServiceCodec::sha256Hex(kept);
    // The entry goes in empty and is filled only when new, so a block stored before is neither
    // copied nor counted again in m_heldBytes.
    const auto [it, added] = m_blocks.try_emplace(hash);
    if (added) {
        it->second = std::make_shared<const std::string>(kept);
        m_heldBytes += kept.size();
    }
    return hash;
}

ServiceContent ServiceStore::storeContent(std::string_view bytes, std::uint64_t blockSize)
{
    // With a block size of 0 the loop below would never advance.
    blockSize = std::max<std::uint64_t>(blockSize, 1);
    std::vector<std::string> hashes;
    std::vector<ServiceContent::Block> blocks;
    // Ten bytes with block size 4 give offsets 0, 4 and 8 and blocks of 4, 4 and 2 bytes, as
    // substr() stops at the end. Empty input gives no blocks at all.
    for (std::uint64_t offset = 0; offset < bytes.size(); offset += blockSize) {
        hashes.push_back(storeBlock(bytes.substr(offset, blockSize)));
        blocks.push_back(m_blocks.at(hashes.back()));
    }
    return ServiceContent(std::move(hashes), std::move(blocks), bytes.size(), blockSize);
}

ServiceContent::Block ServiceStore::blockFor(const std::string& hash) const
{
    return findBlock(m_blocks, hash);
}

// Also true for the all-zero block when nobody has uploaded it, since findBlock() supplies that
// one.
bool ServiceStore::hasBlock(const std::string& hash) const
{
    return blockFor(hash) != nullptr;
}

// Finds the MD5 of content given by its hashes without reading the bytes. The size belongs in the
// key: "a" and "a" with a zero after it have the same stripped block and the same top hash, but
// different MD5 sums.
std::optional<std::string> ServiceStore::heldEtag(const ServiceContent& content) const
{
    const auto it = m_etags.find(
        {ServiceCodec::topHash(content.blockHashes()), content.size(), content.blockSize()});
    if (it == m_etags.end()) return std::nullopt;
    return it->second;
}

// Expects topHash and etag to be set already. For equal content the latest etag wins, and
// removeObject() leaves the entry in place just as it leaves the blocks.
void ServiceStore::rememberEtag(const ServiceObject& object)
{
    m_etags.insert_or_assign({object.topHash, object.size(), object.data.blockSize()},
                             object.etag);
}

// Builds content from hashes alone, without any upload of bytes. The missing list must be empty on
// entry, because anything in it makes the result nullopt. The size is taken as given and not
// compared with the number of hashes.
std::optional<ServiceContent> ServiceStore::content(const std::vector<std::string>& hashes,
                                                    std::uint64_t size, std::uint64_t blockSize,
                                                    std::vector<std::string>& missing) const
{
    // A hash that occurs several times is reported once: for a, b, a with a unknown, missing
    // receives a single a. The loop runs on after a miss so that one call names them all.
    std::set<std::string> reported;
    std::vector<ServiceContent::Block> blocks;
    for (const std::string& hash : hashes) {
        blocks.push_back(blockFor(hash));
        if (!blocks.back() && reported.insert(hash).second) missing.push_back(hash);
    }
    if (!missing.empty()) return std::nullopt;
    return ServiceContent(hashes, std::move(blocks), size, blockSize);
}

std::optional<std::pair<std::string, std::string>>
ServiceStore::governingSharing(const ServiceContainer& container,
                               const std::string& objectName) const
{
    // The object itself first, then each directory object above it, nearest first.
    std::string path = objectName;
    // For "a/b/c" the names tried are "a/b/c", "a/b/c/", "a/b", "a/b/", "a" and "a/". The first
    // one with a sharing text decides alone: texts further up are not merged in. Apart from the
    // object itself, a match must be a directory object, so a plain file named "a/b" passes
    // nothing on.
    while (!path.empty()) {
        for (const std::string& candidate : {path, path + "/"}) {
            const auto it = container.objects.find(candidate);
            if (it != container.objects.end() && !it->second.sharing.empty() &&
                (candidate == objectName || it->second.isDirectory()))
                return std::make_pair(candidate, it->second.sharing);
        }
        // Cuts the last part off, "a/b" becoming "a". The path gets shorter on each round, so the
        // loop ends even for names with a leading slash or several in a row.
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos) break;
        path.resize(slash);
    }
    return std::nullopt;
}

bool ServiceStore::isMember(const ServiceAccount& owner, const std::string& member,
                            const std::string& caller) const
{
    // A star stands for every caller, and a name without a colon must equal the caller exactly.
    if (member == "*" || member == caller) return true;
    const std::size_t colon = member.find(':');
    if (colon == std::string::npos) return false;
    // "user:" names the user alone.
    if (colon + 1 == member.size()) return member.substr(0, colon) == caller;
    // "user:group" names a group defined on that user's account.
    const std::string groupOwner = member.substr(0, colon);
    // For "bob:Friends" the group is sought on bob's account, not on the owner's. The owner passed
    // in steps in only when it is itself the group's user but has no entry in m_accounts.
    const auto accountIt = m_accounts.find(groupOwner);
    const ServiceAccount& groupAccount = accountIt == m_accounts.end() ? owner : accountIt->second;
    if (accountIt == m_accounts.end() && groupOwner != owner.uuid) return false;
    // The name is lowered before the lookup, so group keys have to be stored in lower case to be
    // found. An unknown group has no members.
    const auto group = groupAccount.groups.find(ServiceCodec::lower(member.substr(colon + 1)));
    return group != groupAccount.groups.end() &&
           std::find(group->second.begin(), group->second.end(), caller) != group->second.end();
}

// Rights start at none and are only ever added. The owner has both whatever the sharing says, yet
// still passes through the lookup so that sharedBy is filled in.
ServiceStore::Access ServiceStore::access(const ServiceAccount& owner,
                                          const ServiceContainer& container,
                                          const std::string& objectName,
                                          const std::string& caller) const
{
    Access result;
    if (caller == owner.uuid) {
        result.read = true;
        result.write = true;
    }
    const auto sharing = governingSharing(container, objectName);
    if (!sharing) return result;
    // Set only for inherited sharing: with "trip" shared in container "pics", the object
    // "trip/a.jpg" gets "pics/trip". It does not mean that this caller was granted anything.
    if (sharing->first != objectName) result.sharedBy = container.name + "/" + sharing->first;
    if (caller == owner.uuid) return result;
    // With "read=a,b:g;write=c", a and the members of b's group g may read, while c may read and
    // write, as write includes read. Clauses without "=" and kinds other than these two grant
    // nothing.
    for (const std::string& clause : ServiceCodec::split(sharing->second, ';')) {
        const std::size_t equals = clause.find('=');
        if (equals == std::string::npos) continue;
        // Clients write "read=a; write=b" as well as "read=a;write=b".
        std::string kind = ServiceCodec::lower(clause.substr(0, equals));
        // When the kind is all blanks the search finds nothing and the erase empties it, so it
        // matches neither word.
        kind.erase(0, kind.find_first_not_of(' '));
        for (const std::string& member : ServiceCodec::split(clause.substr(equals + 1), ',')) {
            if (member.empty() || !isMember(owner, member, caller)) continue;
            if (kind == "read")
                result.read = true;
            else if (kind == "write")
                result.read = result.write = true;
        }
    }
    return result;
}

// Drops the oldest entries past the limit before waking those who wait, so they see the log as it
// will stay. With a limit of 0 the new entry goes at once.
void ServiceStore::logRequest(ServiceLoggedRequest entry)
{
    m_log.push_back(std::move(entry));
    while (m_log.size() > m_logLimit)
        m_log.pop_front();
    m_logged.notify_all();
}

// Counts what the log still holds, so requests pushed out by the limit are no longer included. An
// empty method matches all of them.
std::size_t ServiceStore::countLogged(const std::string& method,
                                      const std::string& pathPattern) const
{
    std::size_t count = 0;
    for (const ServiceLoggedRequest& request : m_log) {
        // Without a "?" find() returns npos, and substr() then takes the whole target.
        const std::string path = request.target.substr(0, request.target.find('?'));
        if ((method.empty() || request.method == method) &&
            ServiceCodec::globMatch(pathPattern, path))
            ++count;
    }
    return count;
}

void ServiceStore::setLogLimit(std::size_t limit)
{
    m_logLimit = limit;
    while (m_log.size() > m_logLimit)
        m_log.pop_front();
}

// Ids only go up, so the id of a removed fault does not come to mean a newer one.
int ServiceStore::addFault(const ServiceFault& fault)
{
    m_faults.push_back(FaultEntry{++m_lastFaultId, fault, 0});
    return m_lastFaultId;
}

void ServiceStore::removeFault(int id)
{
    std::erase_if(m_faults, [id](const FaultEntry& entry) { return entry.id == id; });
}

// Zero means the fault is waiting for its first match, -1 that no such id exists. A used-up fault
// stays in the list, so its hits can still be read.
int ServiceStore::faultHits(int id) const
{
    for (const FaultEntry& entry : m_faults)
        if (entry.id == id) return entry.hits;
    return -1;
}

// The first fault in the order of adding that matches and is not used up wins, and no other is
// charged for the request. The result is a copy, so it stays usable after removeFault().
std::optional<ServiceFault> ServiceStore::takeFault(const std::string& method,
                                                    const std::string& path,
                                                    const std::string& rawQuery)
{
    for (FaultEntry& entry : m_faults) {
        const ServiceFault& fault = entry.fault;
        // With count 2 the matching requests that find 0 and 1 hits are taken, and the third
        // passes on to later faults. A negative count never runs out, and 0 never applies.
        if (fault.count >= 0 && entry.hits >= fault.count) continue;
        if (!fault.method.empty() && fault.method != method) continue;
        if (!ServiceCodec::globMatch(fault.path, path)) continue;
        if (!fault.queryContains.empty() && rawQuery.find(fault.queryContains) == std::string::npos)
            continue;
        ++entry.hits;
        return fault;
    }
    return std::nullopt;
}

bool ServiceStore::save(const std::filesystem::path& directory) const
{
    // Each call overwrites this code. A directory that could not be made shows up instead as a
    // file that does not open.
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    const std::filesystem::path target = directory / kStoreFile;
    const std::filesystem::path temporary = directory / (std::string(kStoreFile) + ".tmp");
    {
        // The braces close the file before it is renamed.
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        // The store holds the users' tokens: only its owner may read it, from the start.
        std::filesystem::permissions(
            temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            error);
        Writer out(file);
        out.number(kStoreFormat);
        // Blocks must precede the accounts, since readObjectRecord() looks its hashes up in a
        // finished map.
        out.number(m_blocks.size());
        for (const auto& [hash, block] : m_blocks) {
            out.text(hash);
            out.text(*block);
        }
        out.number(static_cast<std::uint64_t>(m_lastVersion));
        out.text(m_loginUser);
        out.number(m_accounts.size());
        for (const auto& [uuid, account] : m_accounts) {
            out.text(account.uuid);
            out.text(account.token);
            out.text(account.displayName);
            out.text(account.authKey);
            out.number(account.groups.size());
            for (const auto& [group, members] : account.groups) {
                out.text(group);
                out.number(members.size());
                for (const std::string& member : members)
                    out.text(member);
            }
            out.textMap(account.meta);
            out.number(account.quota);
            out.time(account.lastModified);
            out.number(account.containers.size());
            for (const auto& [name, container] : account.containers) {
                out.text(container.name);
                out.number(container.blockSize);
                out.text(container.blockHash);
                out.text(container.versioning);
                out.number(container.quota);
                out.textMap(container.meta);
                out.time(container.lastModified);
                out.number(container.objects.size());
                for (const auto& [objectName, object] : container.objects)
                    writeObjectRecord(out, object);
                // Objects and history are both needed: a name deleted under "auto" has versions
                // here but no current object.
                out.number(container.history.size());
                for (const auto& [objectName, versions] : container.history) {
                    out.text(objectName);
                    out.number(versions.size());
                    for (const ServiceObject& version : versions)
                        writeObjectRecord(out, version);
                }
            }
        }
        // Leaves any earlier store file as it was, because all writing went to the temporary one.
        if (!file || error) return false;
    }
    // Renamed into place so that a crash never leaves half a store behind.
    std::filesystem::rename(temporary, target, error);
    return !error;
}

// False covers both a missing file and an unreadable one, and in either case the store in memory
// is unchanged.
bool ServiceStore::load(const std::filesystem::path& directory)
{
    const std::filesystem::path path = directory / kStoreFile;
    if (!std::filesystem::exists(path)) return false;
    if (loadFile(path)) return true;
    // The next save would replace what could not be read: keep it aside instead.
    std::error_code error;
    // The error code keeps a failed rename from throwing; the answer is false either way.
    std::filesystem::rename(path, directory / (std::string(kStoreFile) + ".unreadable"), error);
    return false;
}

// Reads everything into local values and hands them over at the very end, so a damaged file cannot
// leave the store half replaced.
bool ServiceStore::loadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    Reader in(file);
    if (in.number() != kStoreFormat) return false;
    BlockMap blocks;
    std::uint64_t heldBytes = 0;
    const std::uint64_t blockCount = in.number();
    for (std::uint64_t b = 0; in.ok() && b < blockCount; ++b) {
        std::string hash = in.text();
        auto block = std::make_shared<const std::string>(in.text());
        heldBytes += block->size();
        blocks.emplace(std::move(hash), std::move(block));
    }
    std::map<std::string, ServiceAccount> accounts;
    const auto lastVersion = static_cast<std::int64_t>(in.number());
    const std::string loginUser = in.text();
    const std::uint64_t accountCount = in.number();
    for (std::uint64_t a = 0; in.ok() && a < accountCount; ++a) {
        ServiceAccount account;
        account.uuid = in.text();
        account.token = in.text();
        account.displayName = in.text();
        account.authKey = in.text();
        const std::uint64_t groupCount = in.number();
        for (std::uint64_t g = 0; in.ok() && g < groupCount; ++g) {
            const std::string group = in.text();
            const std::uint64_t memberCount = in.number();
            for (std::uint64_t m = 0; in.ok() && m < memberCount; ++m)
                account.groups[group].push_back(in.text());
        }
        account.meta = in.textMap();
        account.quota = in.number();
        account.lastModified = in.time();
        const std::uint64_t containerCount = in.number();
        for (std::uint64_t c = 0; in.ok() && c < containerCount; ++c) {
            ServiceContainer container;
            container.name = in.text();
            container.blockSize = in.number();
            container.blockHash = in.text();
            container.versioning = in.text();
            container.quota = in.number();
            container.meta = in.textMap();
            container.lastModified = in.time();
            const std::uint64_t objectCount = in.number();
            for (std::uint64_t o = 0; in.ok() && o < objectCount; ++o) {
                ServiceObject object = readObjectRecord(in, blocks);
                // std::move alone moves nothing: the name is still read as the key before the
                // assignment empties object.
                container.objects[object.name] = std::move(object);
            }
            const std::uint64_t historyCount = in.number();
            for (std::uint64_t h = 0; in.ok() && h < historyCount; ++h) {
                const std::string objectName = in.text();
                const std::uint64_t versionCount = in.number();
                for (std::uint64_t v = 0; in.ok() && v < versionCount; ++v)
                    container.history[objectName].push_back(readObjectRecord(in, blocks));
            }
            account.containers[container.name] = std::move(container);
        }
        accounts[account.uuid] = std::move(account);
    }
    // One test is enough for all the reading above, as a failure anywhere sticks in the reader.
    if (!in.ok()) return false;
    m_accounts = std::move(accounts);
    // The etag index is not in the file. It is rebuilt from the current objects and the kept
    // versions, so content known before the restart is found by heldEtag() again.
    m_etags.clear();
    for (const auto& [uuid, account] : m_accounts)
        for (const auto& [name, container] : account.containers) {
            for (const auto& [objectName, object] : container.objects)
                rememberEtag(object);
            for (const auto& [objectName, versions] : container.history)
                for (const ServiceObject& version : versions)
                    rememberEtag(version);
        }
    m_blocks = std::move(blocks);
    m_heldBytes = heldBytes;
    // Restored along with the data so that version numbers carry on from where the saved store
    // stopped. The clock, log and faults keep their present state.
    m_lastVersion = lastVersion;
    m_loginUser = loginUser;
    return true;
}
