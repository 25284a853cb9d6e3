/*
 * Turns a parsed request into a status, headers and a body by working on the store. handle holds
 * the store's lock for the whole request, and route splits the path and picks the level that
 * answers: login, public link, catalogue, account, container or object. The account, container and
 * object methods check what the caller may do before they change anything. Listings and XML are
 * built as strings, while object bytes travel as shared blocks that can be written out after the
 * lock is released. A fault given to handle sits in m_serving for that one call, and a few methods
 * look at it to alter their answer.
 */
#include "ServiceHandler.h"

#include "ServiceCodec.h"

#include <algorithm>
#include <set>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

using ServiceCodec::percentDecode;
using ServiceCodec::percentEncode;

namespace {

// Both the default length of a listing page and the longest one a caller can get; pageLimit
// applies it.
constexpr std::size_t kPageSize = 10000;
const char* const kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// A reply without a body gets no Content-Type here, so callers that add XML, JSON or object bytes
// afterwards set their own.
ServiceReply status(int code, std::string body = {})
{
    ServiceReply reply;
    reply.status = code;
    reply.body = std::move(body);
    if (!reply.body.empty()) reply.setHeader("Content-Type", "text/plain; charset=UTF-8");
    return reply;
}

// Gives an empty string both for a missing parameter and for one sent without a value. Code that
// must tell the two apart, such as the marker checks, asks call.hasQuery as well.
std::string queryValue(const ServiceCall& call, const std::string& key)
{
    const auto it = call.query.find(key);
    return it == call.query.end() ? std::string() : it->second;
}

// A listing's entries in each format it can be asked for.
struct Listing
{
    // The listing methods fill all three texts while they walk the entries, and listingReply keeps
    // the one asked for. They also write the XML root element themselves, whereas the brackets
    // around the JSON array are added in listingReply.
    std::string xml;
    std::string json; // the array's items, comma-separated
    std::string text;

    // A comma goes in front of an item once json holds something, so the first item gets none.
    void addJson(const std::string& item) { json += (json.empty() ? "" : ",") + item; }
};

// A listing in the format asked for: XML with "format=xml", a JSON array with "format=json",
// else one name per line.
ServiceReply listingReply(const ServiceCall& call, Listing listing)
{
    ServiceReply reply = status(200);
    // This only marks the reply. compressIfAsked decides later, from the status, the body and the
    // client's Accept-Encoding.
    reply.compressible = true;
    const std::string format = queryValue(call, "format");
    if (format == "xml") {
        reply.setHeader("Content-Type", "application/xml; charset=UTF-8");
        reply.body = std::move(listing.xml);
    } else if (format == "json") {
        reply.setHeader("Content-Type", "application/json; charset=UTF-8");
        reply.body = "[" + listing.json + "]";
    } else {
        reply.setHeader("Content-Type", "text/plain; charset=UTF-8");
        reply.body = std::move(listing.text);
    }
    return reply;
}

ServiceReply xmlReply(int code, std::string xml)
{
    ServiceReply reply = status(code);
    reply.setHeader("Content-Type", "application/xml; charset=UTF-8");
    reply.body = std::move(xml);
    return reply;
}

// Expects the lower-cased keys that prefixed returns. Other policy names are ignored, and a policy
// that is not mentioned keeps its value. A quota that does not start with a number becomes 0,
// which fitsQuota takes as no limit.
void applyContainerPolicy(const std::vector<std::pair<std::string, std::string>>& policy,
                          ServiceContainer& container)
{
    for (const auto& [key, value] : policy) {
        if (key == "versioning")
            container.versioning = value;
        else if (key == "quota")
            container.quota = std::strtoull(value.c_str(), nullptr, 10);
    }
}

// Falls back to the raw text when it cannot be decoded, so a header sent unencoded still counts.
// Path segments are treated more strictly: route answers 400 when one of them cannot be decoded.
std::string decodedOr(const std::string& text)
{
    return percentDecode(text).value_or(text);
}

// The account a header names, or the caller's own when the header is absent.
std::string accountNamedBy(const ServiceCall& call, const char* header, const std::string& caller)
{
    const auto named = call.header(header);
    return named ? decodedOr(*named) : caller;
}

// Headers starting with prefix (case-insensitive), with the name rest and the value decoded.
std::vector<std::pair<std::string, std::string>>
prefixed(const ServiceCall& call, const std::string& prefix, bool decodeValues = true)
{
    // With the prefix "X-Object-Meta-", a header "x-object-meta-My%20Key" with the value "a%20b"
    // gives the pair "my key" and "a b". Pairs keep the order in which they were sent, and
    // duplicates stay in; applyMap lets the last one win.
    std::vector<std::pair<std::string, std::string>> result;
    const std::string lowerPrefix = ServiceCodec::lower(prefix);
    for (const auto& [name, value] : call.headers) {
        const std::string lowerName = ServiceCodec::lower(name);
        // A header that is nothing but the prefix names no key, so it is skipped like one that
        // does not match. rfind from position 0 tests the start of the name and nothing further
        // along.
        if (lowerName.size() <= lowerPrefix.size() || lowerName.rfind(lowerPrefix, 0) != 0)
            continue;
        // Header names may be re-cased on the way (clients canonicalise them), so keys
        // are kept in lower case.
        const std::string key = ServiceCodec::lower(decodedOr(name.substr(prefix.size())));
        result.emplace_back(key, decodeValues ? decodedOr(value) : value);
    }
    return result;
}

// With update the given pairs are merged into target, without it they replace what was there. An
// empty value removes its key: {a:1, b:2} updated with a="" and c=3 becomes {b:2, c:3}. With an
// empty list and no update, target ends up empty.
void applyMap(std::map<std::string, std::string>& target,
              const std::vector<std::pair<std::string, std::string>>& given, bool update)
{
    if (!update) target.clear();
    for (const auto& [key, value] : given) {
        target.erase(key);
        if (!value.empty()) target[key] = value;
    }
}

// Anything that cannot serve as a limit falls back to the full page instead of an error: 0, a
// number above kPageSize, an overflowing number or text such as "abc". "-1" ends there too,
// because stoull wraps it to a huge value. The result is therefore between 1 and kPageSize.
std::size_t pageLimit(const ServiceCall& call)
{
    const auto it = call.query.find("limit");
    if (it == call.query.end()) return kPageSize;
    try {
        const unsigned long long limit = std::stoull(it->second);
        return limit == 0 || limit > kPageSize ? kPageSize : static_cast<std::size_t>(limit);
    } catch (...) {
        return kPageSize;
    }
}

// The moment a request refers to. listObjects picks versions by it and DELETE uses it as a
// cut-off, while the account and container headers and the container listing just echo it.
std::optional<ServiceTime> untilOf(const ServiceCall& call)
{
    if (!call.hasQuery("until")) return std::nullopt;
    return ServiceCodec::parseSeconds(queryValue(call, "until"));
}

std::chrono::sys_seconds wholeSeconds(ServiceTime time)
{
    return std::chrono::floor<std::chrono::seconds>(time);
}

// False when the header is missing or its date cannot be parsed, so a bad date is ignored rather
// than refused. The same second counts as not modified.
bool notModifiedSince(const ServiceCall& call, ServiceTime lastModified)
{
    const auto since = call.header("If-Modified-Since");
    if (!since) return false;
    const auto date = ServiceCodec::parseHttpDate(*since);
    return date && wholeSeconds(lastModified) <= *date;
}

// Here the change must be strictly later than the date, and a missing or unreadable date again
// decides nothing.
bool modifiedSince(const ServiceCall& call, ServiceTime lastModified)
{
    const auto since = call.header("If-Unmodified-Since");
    if (!since) return false;
    const auto date = ServiceCodec::parseHttpDate(*since);
    return date && wholeSeconds(lastModified) > *date;
}

// The answer to If-Unmodified-Since or If-Modified-Since, when one of them decides.
std::optional<ServiceReply> dateConditions(const ServiceCall& call, ServiceTime lastModified)
{
    // The failed precondition is tested first, so a request that carries both headers gets 412
    // even where If-Modified-Since alone would have led to 304.
    if (modifiedSince(call, lastModified)) return status(412, "Precondition Failed");
    if (!notModifiedSince(call, lastModified)) return std::nullopt;
    ServiceReply reply = status(304);
    reply.setHeader("Last-Modified", ServiceCodec::httpDate(lastModified));
    return reply;
}

// Reduces a tag from a header to its bare value: spaces around it go first, then the weak mark,
// then one pair of quotes. The order matters, since W/ stands outside the quotes and can be hidden
// behind a space left from splitting a list. An item like W/"abc" with a leading space becomes
// abc, so weak and strong tags compare equal.
std::string unquote(std::string tag)
{
    while (!tag.empty() && tag.front() == ' ')
        tag.erase(0, 1);
    while (!tag.empty() && tag.back() == ' ')
        tag.pop_back();
    if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);
    if (tag.size() >= 2 && tag.front() == '"' && tag.back() == '"')
        tag = tag.substr(1, tag.size() - 2);
    return tag;
}

// True when one item of a comma-separated If-Match or If-None-Match list names etag, or is the
// wildcard. The wildcard says nothing about whether the object exists, so writeObject checks that
// before it calls this.
bool tagListMatches(const std::string& list, const std::string& etag)
{
    for (const std::string& item : ServiceCodec::split(list, ',')) {
        const std::string tag = unquote(item);
        if (tag == "*" || tag == etag) return true;
    }
    return false;
}

// Escapes the text but not the name, so name must be a valid element name already. The callers
// pass literals.
std::string element(const std::string& name, const std::string& text)
{
    return "<" + name + ">" + ServiceCodec::xmlEscape(text) + "</" + name + ">";
}

// Finds an attribute in the text of one opening tag. The blank in front of the name keeps "bytes"
// from matching inside a longer name such as "x_bytes". The result is empty when the attribute is
// missing or its closing quote is, and the value is returned without undoing XML escapes.
std::string attributeOf(const std::string& tag, const std::string& name)
{
    const std::string needle = " " + name + "=\"";
    const std::size_t start = tag.find(needle);
    if (start == std::string::npos) return {};
    const std::size_t valueStart = start + needle.size();
    const std::size_t end = tag.find('"', valueStart);
    return end == std::string::npos ? std::string() : tag.substr(valueStart, end - valueStart);
}

// What a client claims about content whose blocks should be stored already: the total size and the
// block hashes in order. Parsing does not compare the two; writeObject does that and then looks
// the blocks up.
struct UploadedHashmap
{
    std::uint64_t bytes = 0;
    std::vector<std::string> hashes;
};

// Reads the hashmap by searching for its tags instead of parsing the XML as a whole, so elements
// it does not look for are passed over. It gives nothing when the object tag or its bytes
// attribute is unusable or when a hash element is not closed. No hash elements at all is a valid
// result, which an empty object needs.
std::optional<UploadedHashmap> parseHashmap(const std::string& body)
{
    const std::size_t objectStart = body.find("<object");
    if (objectStart == std::string::npos) return std::nullopt;
    const std::size_t objectEnd = body.find('>', objectStart);
    if (objectEnd == std::string::npos) return std::nullopt;
    UploadedHashmap hashmap;
    try {
        // A missing attribute arrives here as an empty string, for which stoull throws just as it
        // does for text or an overflowing number, so these cases share the catch below.
        hashmap.bytes =
            std::stoull(attributeOf(body.substr(objectStart, objectEnd - objectStart), "bytes"));
    } catch (...) {
        return std::nullopt;
    }
    std::size_t position = objectEnd;
    while (true) {
        const std::size_t open = body.find("<hash>", position);
        if (open == std::string::npos) break;
        const std::size_t close = body.find("</hash>", open);
        if (close == std::string::npos) return std::nullopt;
        // 6 is the length of "<hash>" and the 7 below that of "</hash>". Lower case makes a hash
        // sent in upper-case hex equal to its lower-case spelling in the lookup.
        hashmap.hashes.push_back(ServiceCodec::lower(body.substr(open + 6, close - open - 6)));
        position = close + 7;
    }
    return hashmap;
}

// Returns text as a quoted JSON string. Quotes and backslashes get a backslash and control
// characters become a numeric escape, while UTF-8 bytes pass through as they are.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Holds the backslash, the u, four hex digits and the terminator, 7 bytes in all; a
            // newline is written with the digits 000a. The unsigned cast in the test above keeps
            // UTF-8 bytes out of this branch, because a signed char would make them negative and
            // so less than 0x20.
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else
            out.push_back(c);
    }
    return out + "\"";
}

// One field of a listed object: an element in XML, a member in JSON.
struct ListingField
{
    // Just the pointer is kept, so the text must outlive the field; the keys used are literals.
    // number leaves the value unquoted in JSON and makes no difference to the XML.
    const char* key;
    std::string value;
    bool number = false;
};

// A JSON object of these members, whose values are JSON already.
std::string jsonObject(std::initializer_list<std::pair<const char*, std::string>> members)
{
    // Callers must quote text with jsonString first; a bare number or a nested jsonObject goes in
    // unchanged. A length above 1 means that a member already follows the opening brace, so a
    // comma is due.
    std::string out = "{";
    for (const auto& [key, value] : members)
        out += (out.size() > 1 ? "," : "") + jsonString(key) + ":" + value;
    return out + "}";
}

// Sends length bytes of content from offset as the reply's body, straight from the blocks.
void streamContent(ServiceReply& reply, const ServiceContent& content, std::uint64_t offset,
                   std::uint64_t length)
{
    // Copying the content shares its blocks, so the reply can still be sent after the object has
    // been replaced or deleted. The callers pass a range that already lies within the content.
    reply.stream = content;
    reply.streamOffset = offset;
    reply.streamLength = length;
}

// The object state a caller reads: the current object or one of its kept versions.
const ServiceObject* findVersion(const ServiceContainer& container, const std::string& name,
                                 const std::optional<std::string>& version)
{
    // The returned pointer leads into the container, so it is good only until that object or its
    // history changes. Callers that write afterwards take a copy first.
    const auto current = container.objects.find(name);
    if (!version) return current == container.objects.end() ? nullptr : &current->second;
    const auto history = container.history.find(name);
    if (history == container.history.end()) return nullptr;
    // Versions are compared as decimal text, so "7" finds version 7 and "07" finds nothing. A
    // request that names the current version is also answered from the history, which is why
    // updateObject keeps the copy there in step.
    for (const ServiceObject& kept : history->second)
        if (std::to_string(kept.version) == *version) return &kept;
    return nullptr;
}

// The objects of a container as they stood at a moment (the kept versions decide).
std::vector<const ServiceObject*> objectsAt(const ServiceContainer& container,
                                            const std::optional<ServiceTime>& until)
{
    // The result points into the container and follows the order of its maps. listObjects searches
    // it by name with a binary search, so that order must stay sorted by name in both branches.
    std::vector<const ServiceObject*> objects;
    if (!until) {
        for (const auto& [name, object] : container.objects)
            objects.push_back(&object);
        return objects;
    }
    for (const auto& [name, versions] : container.history) {
        const ServiceObject* latest = nullptr;
        // The last version that is not newer than the moment wins, so the history has to run from
        // oldest to newest. With versions from 10:00, 11:00 and 12:00 and a moment of 11:30, the
        // one from 11:00 is taken. An object first written later has none and is left out.
        for (const ServiceObject& version : versions)
            if (version.lastModified <= *until) latest = &version;
        if (latest == nullptr) continue;
        // A deletion is recorded with its time and the version it removed. It hides the object
        // only if it had happened by then and removed the very version found above; an earlier
        // deletion followed by a new upload names an older version and does not count.
        const auto deleted = container.deletions.find(name);
        if (deleted != container.deletions.end() &&
            std::any_of(deleted->second.begin(), deleted->second.end(), [&](const auto& entry) {
                return entry.second == latest->version && entry.first <= *until;
            }))
            continue;
        objects.push_back(latest);
    }
    return objects;
}

// freedInContainer and freedInAccount: what a move takes away from there as it writes.
bool fitsQuota(const ServiceAccount& account, const ServiceContainer& container,
               const std::string& name, std::uint64_t newSize, std::uint64_t freedInContainer = 0,
               std::uint64_t freedInAccount = 0)
{
    // Checks the totals as they would be after the write, so the bytes of an object being replaced
    // are not counted twice. With a quota of 100, 90 bytes used and a 30-byte object replaced by
    // 40 bytes, the result is 100 and still fits. A quota of 0 means no limit. Container and
    // account are tested separately, and either can refuse.
    const auto existing = container.objects.find(name);
    const std::uint64_t replaced =
        existing == container.objects.end() ? 0 : existing->second.size();
    if (container.quota > 0 &&
        container.bytesUsed() - replaced - freedInContainer + newSize > container.quota)
        return false;
    if (account.quota > 0 &&
        account.bytesUsed() - replaced - freedInAccount + newSize > account.quota)
        return false;
    return true;
}

// The object headers of a PUT, POST, COPY or MOVE applied to object.
void applyObjectHeaders(const ServiceCall& call, ServiceObject& object, bool replaceMeta)
{
    // Headers that are absent leave their field alone, so the caller decides what applies by
    // default through the object it passes in: a blank one for PUT, a copy of the existing one for
    // the other methods.
    if (const auto type = call.header("Content-Type")) object.contentType = *type;
    if (const auto encoding = call.header("Content-Encoding"))
        object.contentEncoding = decodedOr(*encoding);
    if (const auto disposition = call.header("Content-Disposition"))
        object.contentDisposition = decodedOr(*disposition);
    if (const auto manifest = call.header("X-Object-Manifest"))
        object.manifest = decodedOr(*manifest);
    if (const auto sharing = call.header("X-Object-Sharing")) object.sharing = decodedOr(*sharing);
    // Any value other than "true" withdraws the public link; leaving the header out keeps the link
    // as it is.
    if (const auto isPublic = call.header("X-Object-Public")) {
        if (ServiceCodec::lower(*isPublic) == "true")
            ServiceStore::makePublic(object);
        else
            object.publicPath.clear();
    }
    // With replaceMeta a request without metadata headers clears the metadata. Without it, the
    // headers that were sent are merged in, and an empty value deletes its key.
    const auto meta = prefixed(call, "X-Object-Meta-");
    if (replaceMeta || !meta.empty()) applyMap(object.meta, meta, !replaceMeta);
}

// The first header named name, whatever the case of either.
template <typename Headers> auto findHeader(Headers& headers, const std::string& name)
{
    // A template so that setHeader gets an iterator it can write through while the lookups on
    // const headers share the same comparison.
    return std::find_if(headers.begin(), headers.end(), [&](const auto& header) {
        return ServiceCodec::equalsIgnoringCase(header.first, name);
    });
}

std::optional<std::string> headerValue(const ServiceHeaders& headers, const std::string& name)
{
    const auto found = findHeader(headers, name);
    if (found == headers.end()) return std::nullopt;
    return found->second;
}

} // namespace

std::optional<std::string> ServiceCall::header(const std::string& name) const
{
    return headerValue(headers, name);
}

std::optional<std::string> ServiceLoggedRequest::header(const std::string& name) const
{
    return headerValue(headers, name);
}

// Replaces the value when the name is there in any case, so a later call wins and the name does
// not appear twice. readObject relies on this when it gives a hashmap reply its XML type after the
// object's own headers have been added.
void ServiceReply::setHeader(const std::string& name, const std::string& value)
{
    const auto found = findHeader(headers, name);
    if (found != headers.end())
        found->second = value;
    else
        headers.emplace_back(name, value);
}

// The guard covers the whole of route, because the methods below hold references and pointers into
// the store from one step to the next. m_serving points to a fault owned by the caller and is
// reset before returning, so that it does not carry over into the next request.
ServiceReply ServiceHandler::handle(const ServiceCall& call, const ServiceFault* serving)
{
    auto guard = m_store.lock();
    m_serving = serving;
    ServiceReply reply = route(call);
    m_serving = nullptr;
    return reply;
}

// Uses neither the store nor m_serving, so it needs no lock and the compression can run after
// handle has returned. The body is replaced as a whole, so no Content-Length may have been set
// from the uncompressed size before.
void ServiceHandler::compressIfAsked(const ServiceCall& call, ServiceReply& reply)
{
    // Listings may travel compressed; object data never does.
    const auto accept = call.header("Accept-Encoding");
    if (reply.compressible && reply.status == 200 && !reply.body.empty() && accept &&
        ServiceCodec::lower(*accept).find("gzip") != std::string::npos) {
        reply.body = ServiceCodec::gzip(reply.body);
        reply.setHeader("Content-Encoding", "gzip");
    }
}

ServiceReply ServiceHandler::route(const ServiceCall& call)
{
    // Split the raw path before decoding, so "%2F" inside a segment stays part of it.
    std::vector<std::string> segments = ServiceCodec::split(call.path.substr(1), '/');
    const std::string& first = segments.front();
    // login and public links are answered before the token is looked at, because their callers
    // have none yet or need none.
    if (first == "login" && segments.size() == 1) return login(call);
    if (first == "public" && segments.size() >= 2 && m_store.servePublic())
        return publicObject(call);

    const auto token = call.header("X-Auth-Token");
    const ServiceAccount* callerAccount = token ? m_store.accountByToken(*token) : nullptr;
    // This has to come before the 401 below: a client that signs in with X-Auth-User and
    // X-Auth-Key has no token so far. Both "/v1" and "/v1/" end up here.
    if (first == "v1" && (segments.size() == 1 || (segments.size() == 2 && segments[1].empty())))
        return authenticationUrl(call, callerAccount);
    // From here on the caller is known. Whether that caller may touch the account named in the
    // path is left to the level methods, which compare caller with the owner.
    if (callerAccount == nullptr) return status(401, "Unauthorized");
    const std::string caller = callerAccount->uuid;
    if (first == "user_catalogs" && segments.size() == 1) return userCatalog(call);
    if (first != "v1") return status(404, "Not Found");

    const auto accountName = percentDecode(segments[1]);
    if (!accountName) return status(400, "Bad account name");
    ServiceAccount* owner = m_store.account(*accountName);
    if (owner == nullptr) return status(404, "No such account");
    if (segments.size() == 2) return accountLevel(call, caller, *owner);

    // An empty name, as in "/v1/u/", means the account itself, while a name that cannot be decoded
    // is an error.
    const auto containerName = percentDecode(segments[2]);
    if (!containerName || containerName->empty())
        return containerName ? accountLevel(call, caller, *owner)
                             : status(400, "Bad container name");
    // Object names may contain slashes, so the remaining segments are joined again before
    // decoding. "/v1/u/c/a/b" names the object a/b and "/v1/u/c/a/" the object a/ with its
    // trailing slash, whereas "/v1/u/c/" leaves nothing and addresses the container.
    std::string rawObject;
    for (std::size_t i = 3; i < segments.size(); ++i)
        rawObject += (i > 3 ? "/" : "") + segments[i];
    if (rawObject.empty()) return containerLevel(call, caller, *owner, *containerName);
    const auto objectName = percentDecode(rawObject);
    if (!objectName) return status(400, "Bad object name");
    return objectLevel(call, caller, *owner, *containerName, *objectName);
}

// Serves two purposes on the same path. Without a valid token, a user and key pair is exchanged
// for the token and the storage address. With a valid token, the reply lists the other accounts
// that share something with the caller, and the user and key headers are not looked at.
ServiceReply ServiceHandler::authenticationUrl(const ServiceCall& call,
                                               const ServiceAccount* caller)
{
    const auto user = call.header("X-Auth-User");
    const auto key = call.header("X-Auth-Key");
    if (caller == nullptr && user && key) {
        ServiceAccount* account = m_store.account(*user);
        // An account without an authKey is matched against its token instead. An empty key is
        // refused first, so it cannot match an account for which both are empty.
        const bool matches = account != nullptr && !key->empty() &&
                             *key == (account->authKey.empty() ? account->token : account->authKey);
        if (!matches || call.method != "GET") return status(401, "Unauthorized");
        ServiceReply reply = status(204);
        // The address is built from the Host header, so the client gets back the name and port by
        // which it reached the service.
        const std::string host = call.header("Host").value_or("127.0.0.1");
        reply.setHeader("X-Auth-Token", account->token);
        reply.setHeader("X-Storage-Url", "http://" + host + "/v1/" + percentEncode(account->uuid));
        return reply;
    }
    if (caller == nullptr) return status(401, "Unauthorized");
    if (call.method != "GET" && call.method != "HEAD") return status(405, "Method Not Allowed");

    // The accounts that share something with the caller.
    const std::string marker = queryValue(call, "marker");
    const std::size_t limit = pageLimit(call);
    Listing listing;
    listing.xml = std::string(kXmlDeclaration) + "<accounts>";
    std::size_t count = 0;
    for (const auto& [uuid, account] : m_store.accounts()) {
        // The limit is tested before an entry is added, and accounts that are skipped below do not
        // count towards it. Names up to and including the marker are passed over, so the last name
        // of one page, sent as marker, starts the next page right after it. This needs accounts()
        // to run in order of uuid.
        if (count == limit) break;
        if (uuid == caller->uuid || (call.hasQuery("marker") && uuid <= marker) ||
            !sharesAnything(account, caller->uuid))
            continue;
        const std::string containers = std::to_string(account.containers.size());
        const std::string bytes = std::to_string(account.bytesUsed());
        const std::string lastModified = ServiceCodec::listingDate(account.lastModified);
        listing.xml += "<account>" + element("name", uuid) + element("count", containers) +
                       element("bytes", bytes) + element("last_modified", lastModified) +
                       "</account>";
        listing.addJson(jsonObject({{"name", jsonString(uuid)},
                                    {"count", containers},
                                    {"bytes", bytes},
                                    {"last_modified", jsonString(lastModified)}}));
        listing.text += uuid + "\n";
        ++count;
    }
    listing.xml += "</accounts>";
    return listingReply(call, std::move(listing));
}

// Translates display names to uuids and uuids to display names in one request. Entries that match
// no account are left out of the answer instead of causing an error.
ServiceReply ServiceHandler::userCatalog(const ServiceCall& call)
{
    if (call.method != "POST") return status(405, "Method Not Allowed");
    // The modes other than Normal let a test see how a client copes with a service that has no
    // catalogue, answers with a page that is not JSON, or sends valid JSON of the wrong shape.
    // They answer before the request body is parsed.
    switch (m_store.catalogMode()) {
    case ServiceStore::CatalogMode::Missing:
        return status(404, "Not Found");
    case ServiceStore::CatalogMode::NotJson:
        return status(200, "<html><body>not a catalog</body></html>");
    case ServiceStore::CatalogMode::WrongTypes: {
        ServiceReply reply = status(200);
        reply.setHeader("Content-Type", "application/json");
        reply.body = R"({"displayname_catalog":["Ann"],"uuid_catalog":"u1"})";
        return reply;
    }
    case ServiceStore::CatalogMode::Normal:
        break;
    }
    boost::property_tree::ptree request;
    try {
        std::istringstream in(call.body);
        boost::property_tree::read_json(in, request);
    } catch (...) {
        return status(400, "Body is not JSON");
    }
    std::vector<std::string> names;
    std::vector<std::string> uuids;
    // Both lists go through the same steps, and a missing one stays empty. Only the item values
    // are collected.
    for (const auto& [key, list] :
         {std::pair{"displaynames", &names}, std::pair{"uuids", &uuids}}) {
        const auto child = request.get_child_optional(key);
        if (!child) continue;
        // The property tree has no separate type for lists: a list is a node with children, a
        // plain value a node with data and no children. So {"uuids":"u1"} is refused here, while
        // an empty list has neither and passes.
        if (child->empty() && !child->data().empty())
            return status(400, std::string(key) + " must be a list");
        for (const auto& [unused, item] : *child)
            list->push_back(item.data());
    }
    std::string byName;
    std::string byUuid;
    for (const auto& [uuid, account] : m_store.accounts()) {
        // An account without a display name has nothing to offer in either direction, so it is
        // missing even when its uuid was asked for.
        if (account.displayName.empty()) continue;
        if (std::find(names.begin(), names.end(), account.displayName) != names.end())
            byName += (byName.empty() ? "" : ",") + jsonString(account.displayName) + ":" +
                      jsonString(uuid);
        if (std::find(uuids.begin(), uuids.end(), uuid) != uuids.end())
            byUuid += (byUuid.empty() ? "" : ",") + jsonString(uuid) + ":" +
                      jsonString(account.displayName);
    }
    ServiceReply reply = status(200);
    reply.setHeader("Content-Type", "application/json");
    reply.body = "{\"displayname_catalog\":{" + byName + "},\"uuid_catalog\":{" + byUuid + "}}";
    reply.compressible = true;
    return reply;
}

// Redirects to the address in next with the uuid and token of the store's login user added to the
// query, as a browser login would hand them over.
ServiceReply ServiceHandler::login(const ServiceCall& call)
{
    if (call.method != "GET") return status(405, "Method Not Allowed");
    const ServiceAccount* account = m_store.account(m_store.loginUser());
    if (account == nullptr) return status(404, "No login user configured");
    const std::string next = queryValue(call, "next");
    if (next.empty()) return status(400, "Missing next");
    ServiceReply reply = status(302);
    // An address that already has a query is continued with "&", otherwise "?" starts one: "/done"
    // becomes "/done?user=..." and "/done?x=1" becomes "/done?x=1&user=...". Both values are
    // encoded so that their characters cannot break the query apart.
    reply.setHeader("Location", next + (next.find('?') == std::string::npos ? "?" : "&") +
                                    "user=" + percentEncode(account->uuid) +
                                    "&token=" + percentEncode(account->token));
    return reply;
}

// Finds the object by comparing the undecoded request path with each publicPath, so the two must
// match character by character. It searches the containers of every account, because a public link
// names no owner. Objects without a link have an empty publicPath and are passed over.
ServiceReply ServiceHandler::publicObject(const ServiceCall& call)
{
    if (call.method != "GET" && call.method != "HEAD") return status(405, "Method Not Allowed");
    for (const auto& [uuid, account] : m_store.accounts())
        for (const auto& [name, container] : account.containers)
            for (const auto& [objectName, object] : container.objects)
                if (!object.publicPath.empty() && object.publicPath == call.path) {
                    ServiceReply reply = status(200);
                    reply.setHeader("Content-Type", object.contentType);
                    reply.setHeader("ETag", object.etag);
                    reply.setHeader("Last-Modified", ServiceCodec::httpDate(object.lastModified));
                    if (call.method == "HEAD")
                        reply.setHeader("Content-Length", std::to_string(object.size()));
                    else
                        streamContent(reply, object.data, 0, object.size());
                    return reply;
                }
    return status(404, "Not Found");
}

// Access is decided per object, so a container is visible to others through at least one object
// they can read; an empty container is visible to its owner alone. With sharedOnly, even the owner
// sees only containers holding an object that some sharing governs.
bool ServiceHandler::containerVisible(const ServiceAccount& owner,
                                      const ServiceContainer& container, const std::string& caller,
                                      bool sharedOnly) const
{
    if (caller == owner.uuid && !sharedOnly) return true;
    for (const auto& [name, object] : container.objects) {
        if (caller == owner.uuid) {
            if (m_store.governingSharing(container, name)) return true;
        } else if (m_store.access(owner, container, name, caller).read)
            return true;
    }
    return false;
}

// True for the owner, otherwise as soon as one existing object in the container is writable by the
// caller. containerLevel uses it to decide who may send blocks.
bool ServiceHandler::containerWritable(const ServiceAccount& owner,
                                       const ServiceContainer& container,
                                       const std::string& caller) const
{
    if (caller == owner.uuid) return true;
    for (const auto& [name, object] : container.objects)
        if (m_store.access(owner, container, name, caller).write) return true;
    return false;
}

bool ServiceHandler::sharesAnything(const ServiceAccount& owner, const std::string& caller) const
{
    for (const auto& [name, container] : owner.containers)
        if (containerVisible(owner, container, caller, false)) return true;
    return false;
}

void ServiceHandler::addAccountHeaders(ServiceReply& reply, const ServiceAccount& account,
                                       const ServiceCall& call) const
{
    reply.setHeader("X-Account-Container-Count", std::to_string(account.containers.size()));
    reply.setHeader("X-Account-Bytes-Used", std::to_string(account.bytesUsed()));
    reply.setHeader("Last-Modified", ServiceCodec::httpDate(account.lastModified));
    if (const auto until = untilOf(call))
        reply.setHeader("X-Account-Until-Timestamp", ServiceCodec::httpDate(*until));
    // The members are joined first and then encoded as one value. accountLevel decodes the value
    // before it splits at the commas, so a list read here can be sent back in the same form.
    for (const auto& [group, members] : account.groups) {
        std::string joined;
        for (const std::string& member : members)
            joined += (joined.empty() ? "" : ",") + member;
        reply.setHeader("X-Account-Group-" + percentEncode(group), percentEncode(joined));
    }
    reply.setHeader("X-Account-Policy-Quota", std::to_string(account.quota));
    for (const auto& [key, value] : account.meta)
        reply.setHeader("X-Account-Meta-" + percentEncode(key), percentEncode(value));
}

void ServiceHandler::addContainerHeaders(ServiceReply& reply, const ServiceContainer& container,
                                         const ServiceCall& call) const
{
    // Collects the metadata keys in use on any current object; the set removes duplicates and
    // sorts them, so the header does not depend on the order of the objects.
    std::set<std::string> metaKeys;
    for (const auto& [name, object] : container.objects)
        for (const auto& [key, value] : object.meta)
            metaKeys.insert(key);
    std::string objectMeta;
    for (const std::string& key : metaKeys)
        objectMeta += (objectMeta.empty() ? "" : ",") + percentEncode(key);
    reply.setHeader("X-Container-Object-Count", std::to_string(container.objects.size()));
    reply.setHeader("X-Container-Bytes-Used", std::to_string(container.bytesUsed()));
    // A fault can leave the two block headers out, to show a client a container whose block size
    // and hash it is not told.
    if (!m_serving || !m_serving->withoutBlockHeaders) {
        reply.setHeader("X-Container-Block-Size", std::to_string(container.blockSize));
        reply.setHeader("X-Container-Block-Hash", container.blockHash);
    }
    reply.setHeader("X-Container-Object-Meta", objectMeta);
    reply.setHeader("Last-Modified", ServiceCodec::httpDate(container.lastModified));
    reply.setHeader("X-Container-Policy-Versioning", container.versioning);
    reply.setHeader("X-Container-Policy-Quota", std::to_string(container.quota));
    if (const auto until = untilOf(call))
        reply.setHeader("X-Container-Until-Timestamp", ServiceCodec::httpDate(*until));
    for (const auto& [key, value] : container.meta)
        reply.setHeader("X-Container-Meta-" + percentEncode(key), percentEncode(value));
}

// Describes one object state, current or kept, for readObject. Text that may hold characters unfit
// for a header is percent-encoded, and optional fields are left out while empty. Values set here
// can be replaced later by another setHeader with the same name.
void ServiceHandler::addObjectHeaders(ServiceReply& reply, const ServiceObject& object,
                                      const ServiceAccount& owner,
                                      const ServiceContainer& container,
                                      const std::string& caller) const
{
    reply.setHeader("ETag", object.etag);
    reply.setHeader("X-Object-Hash", object.topHash);
    reply.setHeader("X-Object-UUID", object.uuid);
    reply.setHeader("Content-Type", object.contentType);
    reply.setHeader("Last-Modified", ServiceCodec::httpDate(object.lastModified));
    if (!object.contentEncoding.empty())
        reply.setHeader("Content-Encoding", percentEncode(object.contentEncoding));
    if (!object.contentDisposition.empty())
        reply.setHeader("Content-Disposition", percentEncode(object.contentDisposition));
    reply.setHeader("X-Object-Version", std::to_string(object.version));
    reply.setHeader("X-Object-Version-Timestamp", ServiceCodec::httpDate(object.lastModified));
    reply.setHeader("X-Object-Modified-By", object.modifiedBy);
    if (!object.manifest.empty())
        reply.setHeader("X-Object-Manifest", percentEncode(object.manifest));
    if (!object.sharing.empty()) reply.setHeader("X-Object-Sharing", percentEncode(object.sharing));
    // Access is asked again for this object because the headers need to say more than whether
    // reading is allowed: which path the sharing comes from and, for callers other than the owner,
    // whether they may write as well.
    const ServiceStore::Access access = m_store.access(owner, container, object.name, caller);
    if (!access.sharedBy.empty())
        reply.setHeader("X-Object-Shared-By", percentEncode(access.sharedBy));
    if (!object.publicPath.empty()) reply.setHeader("X-Object-Public", object.publicPath);
    if (caller != owner.uuid)
        reply.setHeader("X-Object-Allowed-To", access.write ? "write" : "read");
    for (const auto& [key, value] : object.meta)
        reply.setHeader("X-Object-Meta-" + percentEncode(key), percentEncode(value));
}

// Others may read the account as soon as it shares something with them, and listContainers then
// leaves out what they cannot see. Changing it is left to the owner. Reads check access before the
// date conditions, so a 304 or 412 goes only to those who may read.
ServiceReply ServiceHandler::accountLevel(const ServiceCall& call, const std::string& caller,
                                          ServiceAccount& owner)
{
    const bool own = caller == owner.uuid;
    if (call.method == "HEAD" || call.method == "GET") {
        if (!own && !sharesAnything(owner, caller)) return status(403, "Forbidden");
        if (auto answered = dateConditions(call, owner.lastModified)) return *answered;
        if (call.method == "HEAD") {
            ServiceReply reply = status(204);
            addAccountHeaders(reply, owner, call);
            return reply;
        }
        return listContainers(call, caller, owner);
    }
    if (call.method == "POST") {
        if (!own) return status(403, "Forbidden");
        const bool update = call.hasQuery("update");
        const auto groups = prefixed(call, "X-Account-Group-");
        // Groups follow the same rule as applyMap: a POST without update replaces them all, one
        // with update changes the groups it names, and an empty member list deletes a group. They
        // are handled here because their values are lists.
        if (!update) owner.groups.clear();
        for (const auto& [group, members] : groups) {
            if (members.empty())
                owner.groups.erase(group);
            else
                owner.groups[group] = ServiceCodec::split(members, ',');
        }
        applyMap(owner.meta, prefixed(call, "X-Account-Meta-"), update);
        // The quota stays as it is when the header is absent, even in a POST without update. 0
        // lifts the limit.
        if (const auto quota = call.header("X-Account-Policy-Quota"))
            owner.quota = std::strtoull(quota->c_str(), nullptr, 10);
        m_store.touch(owner, nullptr);
        return status(202);
    }
    return status(405, "Method Not Allowed");
}

// Builds one page of the containers the caller may see, with the account headers added. until does
// not choose older container states here; it is repeated in the XML and the headers.
ServiceReply ServiceHandler::listContainers(const ServiceCall& call, const std::string& caller,
                                            const ServiceAccount& owner)
{
    const bool sharedOnly = call.hasQuery("shared");
    const std::string marker = queryValue(call, "marker");
    const bool hasMarker = call.hasQuery("marker");
    const std::size_t limit = pageLimit(call);
    const auto until = untilOf(call);
    Listing listing;
    listing.xml = std::string(kXmlDeclaration) + "<account name=\"" +
                  ServiceCodec::xmlEscape(owner.uuid) + "\">";
    std::size_t count = 0;
    for (const auto& [name, container] : owner.containers) {
        if (count == limit) break;
        // The marker itself was the last entry of the previous page, so it is left out too.
        // Skipped containers do not count towards the limit.
        if ((hasMarker && name <= marker) ||
            !containerVisible(owner, container, caller, sharedOnly))
            continue;
        const std::string objects = std::to_string(container.objects.size());
        const std::string bytes = std::to_string(container.bytesUsed());
        const std::string lastModified = ServiceCodec::listingDate(container.lastModified);
        const std::string quota = std::to_string(container.quota);
        listing.xml += "<container>" + element("name", name) + element("count", objects) +
                       element("bytes", bytes) + element("last_modified", lastModified);
        if (until)
            listing.xml +=
                element("x_container_until_timestamp", ServiceCodec::secondsText(*until));
        listing.xml += "<x_container_policy>" + element("key", "versioning") +
                       element("value", container.versioning) + "</x_container_policy>" +
                       "<x_container_policy>" + element("key", "quota") + element("value", quota) +
                       "</x_container_policy>" + "</container>";
        // The counts go in as bare JSON numbers, while the quota inside the policy object is
        // written as a string. In the XML above, each policy is a separate key and value element
        // instead.
        listing.addJson(jsonObject(
            {{"name", jsonString(name)},
             {"count", objects},
             {"bytes", bytes},
             {"last_modified", jsonString(lastModified)},
             {"x_container_policy", jsonObject({{"versioning", jsonString(container.versioning)},
                                                {"quota", jsonString(quota)}})}}));
        listing.text += name + "\n";
        ++count;
    }
    listing.xml += "</account>";
    ServiceReply reply = listingReply(call, std::move(listing));
    addAccountHeaders(reply, owner, call);
    return reply;
}

// PUT is handled before the lookup can fail, since it is the one method that may name a container
// that does not exist yet. For the rest a missing container is answered with 404 before access is
// checked.
ServiceReply ServiceHandler::containerLevel(const ServiceCall& call, const std::string& caller,
                                            ServiceAccount& owner, const std::string& containerName)
{
    const bool own = caller == owner.uuid;
    const auto it = owner.containers.find(containerName);
    if (call.method == "PUT") {
        if (!own) return status(403, "Forbidden");
        const bool created = it == owner.containers.end();
        // Creates the container when it is missing and otherwise returns the existing one, so the
        // code below serves both cases. created has to be worked out before this line. Metadata is
        // merged, so a repeated PUT keeps the keys it does not name and answers 202 instead of
        // 201.
        ServiceContainer& container = owner.containers[containerName];
        container.name = containerName;
        applyContainerPolicy(prefixed(call, "X-Container-Policy-", false), container);
        applyMap(container.meta, prefixed(call, "X-Container-Meta-"), true);
        m_store.touch(owner, &container);
        return status(created ? 201 : 202);
    }
    if (it == owner.containers.end()) return status(404, "No such container");
    ServiceContainer& container = it->second;
    if (call.method == "HEAD" || call.method == "GET") {
        if (!own && !containerVisible(owner, container, caller, false))
            return status(403, "Forbidden");
        if (auto answered = dateConditions(call, container.lastModified)) return *answered;
        if (call.method == "HEAD") {
            ServiceReply reply = status(204);
            addContainerHeaders(reply, container, call);
            return reply;
        }
        return listObjects(call, caller, owner, container);
    }
    // A POST with update is a block upload if its type is application/octet-stream, with or
    // without parameters after it; with another type it updates the container's metadata.
    const bool blockUpload = call.method == "POST" && call.hasQuery("update") &&
                             ServiceCodec::lower(call.header("Content-Type").value_or(""))
                                     .rfind("application/octet-stream", 0) == 0;
    // Whoever may write somewhere in a shared container may send it blocks for that write.
    if (!own && !(blockUpload && containerWritable(owner, container, caller)))
        return status(403, "Forbidden");
    if (call.method == "POST") {
        const bool update = call.hasQuery("update");
        if (blockUpload) {
            // Block upload: the body, cut at the block size, lands in the block store.
            std::string hashes;
            // Nothing but blocks is stored here: no object appears and the container is not
            // touched. The reply lists the hashes in body order, one per line, and a later PUT
            // with a hashmap names them. With a block size of 4, a body of 10 bytes yields three
            // hashes.
            const ServiceContent stored = m_store.storeContent(call.body, container.blockSize);
            for (const std::string& hash : stored.blockHashes())
                hashes += hash + "\n";
            // An empty body has no blocks to cut, so the empty block is stored explicitly and the
            // client still gets one hash.
            if (call.body.empty()) hashes = m_store.storeBlock("") + "\n";
            return status(202, hashes);
        }
        applyContainerPolicy(prefixed(call, "X-Container-Policy-", false), container);
        applyMap(container.meta, prefixed(call, "X-Container-Meta-"), update);
        m_store.touch(owner, &container);
        return status(202);
    }
    if (call.method == "DELETE") {
        // Only the current objects count. A container whose objects have been deleted can be
        // removed, and the versions kept in its history go with it.
        if (!container.objects.empty()) return status(409, "Container not empty");
        owner.containers.erase(it);
        m_store.touch(owner, nullptr);
        return status(204);
    }
    return status(405, "Method Not Allowed");
}

// Builds one page of a listing from names in sorted order. The options first settle the prefix,
// delimiter and limit; the loop then drops what the caller may not see, folds names into
// pseudo-directories and writes the remaining objects in all three formats. Only entries that are
// written count towards the limit.
ServiceReply ServiceHandler::listObjects(const ServiceCall& call, const std::string& caller,
                                         const ServiceAccount& owner,
                                         const ServiceContainer& container)
{
    const bool own = caller == owner.uuid;
    const bool sharedOnly = call.hasQuery("shared");
    std::string prefix = queryValue(call, "prefix");
    std::string delimiter = queryValue(call, "delimiter");
    bool includePrefixObject = false;
    // path is a short form of prefix and delimiter and overrides both. "photos" turns into the
    // prefix "photos/" with "/" as the delimiter, and an empty path lists the top level of the
    // container. Unlike the prefix form below, it does not list the object "photos" itself.
    if (call.hasQuery("path")) {
        const std::string path = queryValue(call, "path");
        prefix = path.empty() || path.back() == '/' ? path : path + "/";
        delimiter = "/";
    } else if (!delimiter.empty() && !prefix.empty() &&
               prefix.compare(prefix.size() - std::min(prefix.size(), delimiter.size()),
                              delimiter.size(), delimiter) != 0) {
        // "photos" with "/" lists what is directly below "photos/", and "photos" itself.
        includePrefixObject = true;
        prefix += delimiter;
    }
    const std::string marker = queryValue(call, "marker");
    const bool hasMarker = call.hasQuery("marker");
    std::size_t limit = pageLimit(call);
    // A fault can shorten the page but not lengthen it, which makes a client page through even a
    // small container.
    if (m_serving && m_serving->pageLimit) limit = std::min(limit, *m_serving->pageLimit);
    std::vector<std::string> wantedMeta;
    if (call.hasQuery("meta"))
        for (const std::string& key : ServiceCodec::split(queryValue(call, "meta"), ','))
            if (!key.empty()) wantedMeta.push_back(ServiceCodec::lower(key));

    if (!own && !containerVisible(owner, container, caller, false)) return status(403, "Forbidden");
    Listing listing;
    listing.xml = std::string(kXmlDeclaration) + "<container name=\"" +
                  ServiceCodec::xmlEscape(container.name) + "\">";
    std::size_t count = 0;
    std::string lastSubdir;
    // Entries come sorted by name, so the page starts at the first one that can match and
    // ends where the names leave the prefix.
    const std::vector<const ServiceObject*> objects = objectsAt(container, untilOf(call));
    const auto byName = [](const ServiceObject* object, const std::string& name) {
        return object->name < name;
    };
    // The object "photos" sorts before "photos/", so the search starts at the name without the
    // delimiter when that object is to be listed too.
    const std::string firstName =
        includePrefixObject ? prefix.substr(0, prefix.size() - delimiter.size()) : prefix;
    auto start = std::lower_bound(objects.begin(), objects.end(), firstName, byName);
    // The marker can lie before or after the prefix, and the later of the two starting points
    // counts. upper_bound steps past the marker itself; a marker that names no object works as
    // well.
    if (hasMarker)
        start = std::max(start,
                         std::upper_bound(objects.begin(), objects.end(), marker,
                                          [](const std::string& name, const ServiceObject* object) {
                                              return name < object->name;
                                          }));
    for (auto it = start; it != objects.end() && count < limit; ++it) {
        const ServiceObject* object = *it;
        const std::string& name = object->name;
        const bool isPrefixObject = includePrefixObject && name + delimiter == prefix;
        // "photos-old" sorts between "photos" and "photos/" because "-" comes before "/". Such a
        // name lacks the prefix without being past it, so it is skipped; the first name without
        // the prefix that is greater than it ends the loop, because no later one can match.
        if (!isPrefixObject && name.compare(0, prefix.size(), prefix) != 0) {
            if (name > prefix) break;
            continue;
        }
        const ServiceStore::Access access = m_store.access(owner, container, name, caller);
        if (!access.read) continue;
        // The listing may be limited to shared objects for the owner as well, who can read the
        // others too.
        if (sharedOnly && !m_store.governingSharing(container, name)) continue;
        if (!delimiter.empty() && !isPrefixObject) {
            // The search starts behind the prefix, so the delimiter that ends the prefix is not
            // found again. With the prefix "photos/", "photos/2024/a.jpg" folds into
            // "photos/2024/", while "photos/b.jpg" has no further delimiter and is listed as an
            // object.
            const std::size_t cut = name.find(delimiter, prefix.size());
            if (cut != std::string::npos) {
                const std::string subdir = name.substr(0, cut + delimiter.size());
                // Each pseudo-directory once, also when an earlier page ended inside it.
                if (subdir == lastSubdir || (hasMarker && subdir <= marker)) continue;
                // Names with a common beginning stand next to each other in sorted order, so
                // remembering the last pseudo-directory is enough to write it once.
                lastSubdir = subdir;
                listing.xml += "<subdir name=\"" + ServiceCodec::xmlEscape(subdir) + "\"/>";
                listing.addJson(jsonObject({{"subdir", jsonString(subdir)}}));
                listing.text += subdir + "\n";
                ++count;
                continue;
            }
        }
        // An object must carry every wanted key to be listed; the values play no part.
        // Pseudo-directories were written above and are not filtered by this.
        if (!wantedMeta.empty() &&
            !std::all_of(wantedMeta.begin(), wantedMeta.end(), [&](const std::string& key) {
                return std::any_of(
                    object->meta.begin(), object->meta.end(),
                    [&](const auto& entry) { return ServiceCodec::lower(entry.first) == key; });
            }))
            continue;
        // One list of fields feeds both XML and JSON, so the two formats cannot drift apart. The
        // code below addresses x_object_hash by its position, so index 2 must be adjusted there if
        // fields are put in front of it.
        std::vector<ListingField> fields = {
            {"name", name},
            {"hash", object->etag},
            {"x_object_hash", object->topHash},
            {"x_object_uuid", object->uuid},
            {"bytes", std::to_string(object->size()), true},
            {"content_type", object->contentType},
            {"last_modified", ServiceCodec::listingDate(object->lastModified)},
            {"x_object_version", std::to_string(object->version), true},
            {"x_object_version_timestamp", ServiceCodec::secondsText(object->lastModified)},
            {"x_object_modified_by", object->modifiedBy},
        };
        // A fault may replace the hash or hide it. Hiding removes the field altogether, so the
        // client sees no such member rather than an empty one.
        if (const std::optional<std::string> listed = listedObjectHash(*object))
            fields[2].value = *listed;
        else
            fields.erase(fields.begin() + 2);
        if (!object->sharing.empty()) fields.push_back({"x_object_sharing", object->sharing});
        if (!access.sharedBy.empty()) fields.push_back({"x_object_shared_by", access.sharedBy});
        if (!object->publicPath.empty()) fields.push_back({"x_object_public", object->publicPath});
        // The owner is not told about access, since the field describes what a sharing grants to
        // someone else.
        if (!own) fields.push_back({"x_object_allowed_to", access.write ? "write" : "read"});
        listing.xml += "<object>";
        std::string json = "{";
        for (const ListingField& field : fields) {
            listing.xml += element(field.key, field.value);
            json += (json.size() > 1 ? "," : "") + jsonString(field.key) + ":" +
                    (field.number ? field.value : jsonString(field.value));
        }
        listing.xml += "</object>";
        listing.addJson(json + "}");
        listing.text += name + "\n";
        ++count;
    }
    listing.xml += "</container>";
    ServiceReply reply = listingReply(call, std::move(listing));
    addContainerHeaders(reply, container, call);
    return reply;
}

// An entry in listedObjectHashes replaces the hash of the object with that name, and an empty
// entry means that the listing shows none. Only listings ask here; the headers of the object
// itself still give the real topHash.
std::optional<std::string> ServiceHandler::listedObjectHash(const ServiceObject& object) const
{
    if (m_serving) {
        const auto listed = m_serving->listedObjectHashes.find(object.name);
        if (listed != m_serving->listedObjectHashes.end()) {
            if (listed->second.empty()) return std::nullopt;
            return listed->second;
        }
    }
    return object.topHash;
}

// Sorts out the object methods by the access they need. GET and HEAD need read access, COPY and
// MOVE leave their checks to copyObject, and for the others write access is tested once before the
// method is looked at.
ServiceReply ServiceHandler::objectLevel(const ServiceCall& call, const std::string& caller,
                                         ServiceAccount& owner, const std::string& containerName,
                                         const std::string& objectName)
{
    const auto it = owner.containers.find(containerName);
    if (it == owner.containers.end()) return status(404, "No such container");
    ServiceContainer& container = it->second;
    // Access is worked out from the name before the object is looked up, so PUT can ask about an
    // object that does not exist yet. It also means that a caller without access gets 403 whether
    // or not the object exists.
    const ServiceStore::Access access = m_store.access(owner, container, objectName, caller);
    if (call.method == "GET" || call.method == "HEAD") {
        if (!access.read) return status(403, "Forbidden");
        return readObject(call, caller, owner, container, objectName);
    }
    // In a COPY or MOVE the path names the source. This must come before the write check below,
    // because a copy needs only read access there; copyObject tests the destination separately.
    if (call.method == "COPY" || call.method == "MOVE") {
        const auto destination = call.header("Destination");
        if (!destination) return status(400, "Missing Destination");
        const std::string destinationAccount = accountNamedBy(call, "Destination-Account", caller);
        return copyObject(call, caller, owner, containerName, objectName, destinationAccount,
                          decodedOr(*destination), call.method == "MOVE");
    }
    if (!access.write) return status(403, "Forbidden");
    if (call.method == "PUT") {
        // When both headers are present, X-Copy-From is found first and decides. Here the path
        // names the destination, for which write access has just been checked.
        for (const char* header : {"X-Copy-From", "X-Move-From"})
            if (const auto source = call.header(header)) {
                // The PUT form of a copy: the roles of source and destination swap.
                const std::string sourcePath = decodedOr(*source);
                // The search starts behind the leading slash: for "/c/dir/o" it finds position 2,
                // giving the container c and the object dir/o. A source without a second slash
                // names no object and is refused.
                const std::size_t slash = sourcePath.find('/', 1);
                if (sourcePath.empty() || sourcePath[0] != '/' || slash == std::string::npos)
                    return status(400, "Bad source");
                ServiceAccount* sourceAccount =
                    m_store.account(accountNamedBy(call, "X-Source-Account", caller));
                if (sourceAccount == nullptr) return status(404, "No such account");
                return copyObject(call, caller, *sourceAccount, sourcePath.substr(1, slash - 1),
                                  sourcePath.substr(slash + 1), owner.uuid,
                                  "/" + containerName + "/" + objectName,
                                  std::string(header) == "X-Move-From");
            }
        return writeObject(call, caller, owner, container, objectName);
    }
    if (call.method == "POST") return updateObject(call, caller, owner, container, objectName);
    if (call.method == "DELETE") {
        // With until, DELETE clears out the past instead of the object. Kept versions up to that
        // moment are dropped first, even when there is no current object and the answer is 404.
        // The current object goes only if it is that old itself; a newer one stays and the answer
        // is 204.
        if (const auto until = untilOf(call)) {
            auto history = container.history.find(objectName);
            if (history != container.history.end())
                std::erase_if(history->second, [&](const ServiceObject& version) {
                    return version.lastModified <= *until;
                });
            const auto current = container.objects.find(objectName);
            if (current == container.objects.end()) return status(404, "Not Found");
            if (current->second.lastModified <= *until)
                m_store.removeObject(owner, container, objectName);
            return status(204);
        }
        return m_store.removeObject(owner, container, objectName) ? status(204)
                                                                  : status(404, "Not Found");
    }
    return status(405, "Method Not Allowed");
}

// Answers GET and HEAD in one of three forms: the list of versions, the hashmap of one version, or
// its bytes. The first two return early and look at neither conditions nor ranges. Access has been
// checked by objectLevel.
ServiceReply ServiceHandler::readObject(const ServiceCall& call, const std::string& caller,
                                        const ServiceAccount& owner,
                                        const ServiceContainer& container,
                                        const std::string& objectName)
{
    if (queryValue(call, "version") == "list") {
        // A deleted object can still be listed as long as the container keeps a history for its
        // name; 404 needs both to be missing.
        const auto history = container.history.find(objectName);
        if (container.objects.count(objectName) == 0 && history == container.history.end())
            return status(404, "Not Found");
        std::string xml = std::string(kXmlDeclaration) + "<object name=\"" +
                          ServiceCodec::xmlEscape(objectName) + "\">";
        if (history != container.history.end())
            for (const ServiceObject& version : history->second)
                xml += "<version timestamp=\"" + ServiceCodec::secondsText(version.lastModified) +
                       "\">" + std::to_string(version.version) + "</version>";
        xml += "</object>";
        ServiceReply reply = xmlReply(200, std::move(xml));
        reply.compressible = true;
        return reply;
    }
    std::optional<std::string> version;
    if (call.hasQuery("version")) version = queryValue(call, "version");
    const ServiceObject* object = findVersion(container, objectName, version);
    if (object == nullptr) return status(404, "Not Found");

    if (call.hasQuery("hashmap")) {
        std::string xml =
            std::string(kXmlDeclaration) + "<object name=\"" + ServiceCodec::xmlEscape(objectName) +
            "\" block_size=\"" + std::to_string(container.blockSize) + "\" block_hash=\"" +
            container.blockHash + "\" bytes=\"" + std::to_string(object->size()) + "\">";
        // The hashes appear in block order, in the form parseHashmap reads, so a hashmap fetched
        // here can be sent back with PUT to create the same content from stored blocks.
        for (const std::string& hash : object->blockHashes())
            xml += element("hash", hash);
        xml += "</object>";
        ServiceReply reply = xmlReply(200, std::move(xml));
        reply.compressible = true;
        addObjectHeaders(reply, *object, owner, container, caller);
        // addObjectHeaders has just set the object's own type, so the XML type must be set after
        // it.
        reply.setHeader("Content-Type", "application/xml; charset=UTF-8");
        // The object's Content-Encoding would tell the client to decode the XML itself.
        std::erase_if(reply.headers, [](const auto& header) {
            return ServiceCodec::equalsIgnoringCase(header.first, "Content-Encoding");
        });
        return reply;
    }

    // The object headers are prepared for the successful answers. The refusals below start a fresh
    // reply, so they do not carry the description of an object they do not send.
    ServiceReply reply = status(200);
    addObjectHeaders(reply, *object, owner, container, caller);
    if (const auto ifMatch = call.header("If-Match");
        ifMatch && !tagListMatches(*ifMatch, object->etag))
        return status(412, "Precondition Failed");
    if (modifiedSince(call, object->lastModified)) return status(412, "Precondition Failed");
    // If-None-Match takes precedence: when it is present and does not match, the object is sent
    // even if If-Modified-Since alone would have given 304. A change within the same second can be
    // told by its tag but not by its date.
    const auto ifNoneMatch = call.header("If-None-Match");
    if ((ifNoneMatch && tagListMatches(*ifNoneMatch, object->etag)) ||
        (!ifNoneMatch && notModifiedSince(call, object->lastModified))) {
        ServiceReply notModified = status(304);
        notModified.setHeader("ETag", object->etag);
        notModified.setHeader("Last-Modified", ServiceCodec::httpDate(object->lastModified));
        return notModified;
    }

    const ServiceContent& bytes = object->data;
    const auto range = call.header("Range");
    bool useRange = range.has_value();
    if (useRange)
        if (const auto ifRange = call.header("If-Range")) {
            // A validator that no longer matches asks for the whole, current entity.
            const auto date = ServiceCodec::parseHttpDate(*ifRange);
            // A value that reads as a date is compared by whole seconds, anything else is taken as
            // a tag. If the check fails, Range is ignored and the answer is a normal 200.
            useRange = date ? wholeSeconds(object->lastModified) <= *date
                            : unquote(*ifRange) == object->etag;
        }
    // One range in bytes is supported. A different unit, a missing dash or a list of several
    // ranges skips the inner block, and the whole object is sent with 200.
    if (useRange) {
        const std::string rangeText =
            range->rfind("bytes=", 0) == 0 ? range->substr(6) : std::string();
        const std::size_t dash = rangeText.find('-');
        std::optional<std::pair<std::uint64_t, std::uint64_t>> span;
        if (!rangeText.empty() && dash != std::string::npos &&
            rangeText.find(',') == std::string::npos) {
            const std::string startText = rangeText.substr(0, dash);
            const std::string endText = rangeText.substr(dash + 1);
            const std::uint64_t size = bytes.size();
            try {
                // A range without a start counts from the end: "-300" of 1000 bytes gives 700 to
                // 999. A suffix longer than the object is cut to its size and yields everything,
                // while "-0" or an empty object yields no span.
                if (startText.empty() && !endText.empty()) {
                    const std::uint64_t suffix = std::stoull(endText);
                    if (suffix > 0 && size > 0)
                        span = std::make_pair(size - std::min(suffix, size), size - 1);
                } else if (!startText.empty()) {
                    // With 1000 bytes, "900-" and "900-1999" both give 900 to 999, since the end
                    // is clipped to the last byte. For an empty object size - 1 wraps round, but
                    // start < size is false then, so the value is not used.
                    const std::uint64_t start = std::stoull(startText);
                    std::uint64_t end = endText.empty() ? size - 1 : std::stoull(endText);
                    if (start < size && end >= start)
                        span = std::make_pair(start, std::min(end, size - 1));
                }
            } catch (...) {
            }
            // Reached for a start past the end, an end before the start, and numbers that stoull
            // cannot read, whose exception is swallowed above. The reply states the real size so
            // that the client can ask again.
            if (!span) {
                ServiceReply unsatisfiable = status(416, "Requested Range Not Satisfiable");
                unsatisfiable.setHeader("Content-Range", "bytes */" + std::to_string(size));
                return unsatisfiable;
            }
            reply.status = 206;
            reply.setHeader("Content-Range", "bytes " + std::to_string(span->first) + "-" +
                                                 std::to_string(span->second) + "/" +
                                                 std::to_string(size));
            // HEAD sends no body from which a length could follow, so the length is set by hand.
            // Both ends of the span are included, hence the + 1: 900 to 999 is 100 bytes.
            if (call.method == "HEAD")
                reply.setHeader("Content-Length", std::to_string(span->second - span->first + 1));
            else
                streamContent(reply, bytes, span->first, span->second - span->first + 1);
            return reply;
        }
    }
    if (call.method == "HEAD")
        reply.setHeader("Content-Length", std::to_string(bytes.size()));
    else
        streamContent(reply, bytes, 0, bytes.size());
    return reply;
}

// Stores a new object from a hashmap or from the body itself. Preconditions, the hashmap or ETag
// check and the quota come before anything is written to the container, so a refused PUT leaves an
// existing object as it was.
ServiceReply ServiceHandler::writeObject(const ServiceCall& call, const std::string& caller,
                                         ServiceAccount& owner, ServiceContainer& container,
                                         const std::string& objectName)
{
    const auto existing = container.objects.find(objectName);
    const ServiceObject* current =
        existing == container.objects.end() ? nullptr : &existing->second;
    // If-Match needs an existing object, so even "*" fails when there is none. If-None-Match with
    // "*" does the reverse and allows the upload only while the name is free.
    if (const auto ifMatch = call.header("If-Match"))
        if (current == nullptr || !tagListMatches(*ifMatch, current->etag))
            return status(412, "Precondition Failed");
    if (const auto ifNoneMatch = call.header("If-None-Match"))
        if (current != nullptr && tagListMatches(*ifNoneMatch, current->etag))
            return status(412, "Precondition Failed");

    ServiceObject object;
    object.name = objectName;
    object.modifiedBy = caller;
    // The hashmapAsData fault treats the hashmap as ordinary content, so the XML itself is stored
    // as the object.
    if (call.hasQuery("hashmap") && !(m_serving && m_serving->hashmapAsData)) {
        const auto hashmap = parseHashmap(call.body);
        if (!hashmap) return status(400, "Bad hashmap");
        // The number of hashes must be just what the size calls for. With a block size of 4 and 9
        // bytes, three hashes fit: two cover only 8 bytes, and with four the first three would
        // already reach 12. No hashes with a size above 0 fails the first test, so size() - 1 is
        // not evaluated for an empty list then.
        if (hashmap->hashes.size() * container.blockSize < hashmap->bytes ||
            (hashmap->bytes > 0 &&
             (hashmap->hashes.size() - 1) * container.blockSize >= hashmap->bytes))
            return status(400, "Hashmap does not match the size");
        std::vector<std::string> missing;
        auto content =
            m_store.content(hashmap->hashes, hashmap->bytes, container.blockSize, missing);
        // The blocks not found in the store are named in the 409 reply, so the client can upload
        // just those to the container and repeat the PUT.
        if (!content) {
            std::string xml = std::string(kXmlDeclaration) + "<nonexistent>";
            for (const std::string& hash : missing)
                xml += element("item", hash);
            xml += "</nonexistent>";
            return xmlReply(409, std::move(xml));
        }
        if (!fitsQuota(owner, container, objectName, content->size()))
            return status(413, "Quota exceeded");
        object.data = std::move(*content);
        // Held content keeps its MD5: a re-upload under a new name answers at once.
        if (auto etag = m_store.heldEtag(object.data)) object.etag = std::move(*etag);
    } else {
        // The sender's tag is compared before anything is stored, so a body damaged on the way is
        // refused and not saved.
        if (const auto etag = call.header("ETag"))
            if (unquote(*etag) != ServiceCodec::md5Hex(call.body))
                return status(422, "ETag does not match the body");
        // Checked before the blocks are stored, so a refused upload leaves none behind.
        if (!fitsQuota(owner, container, objectName, call.body.size()))
            return status(413, "Quota exceeded");
        object.data = m_store.storeContent(call.body, container.blockSize);
    }
    // object started out blank, so metadata of the object being replaced is not carried over by
    // this step.
    applyObjectHeaders(call, object, true);
    m_store.writeObject(owner, container, std::move(object));
    ServiceReply reply = status(201);
    // object has been moved from, so the reply is read from the stored copy, which holds the final
    // ETag and version.
    const ServiceObject& stored = container.objects.at(objectName);
    reply.setHeader("ETag", stored.etag);
    reply.setHeader("X-Object-Version", std::to_string(stored.version));
    return reply;
}

// Serves COPY, MOVE and the PUT forms of both. It checks the source, then the destination, then
// the quota, and changes the store only after that, so a refused move leaves its source in place.
// The content is shared by reference to its blocks, so no object bytes are copied.
ServiceReply ServiceHandler::copyObject(const ServiceCall& call, const std::string& caller,
                                        ServiceAccount& sourceOwner,
                                        const std::string& sourceContainer,
                                        const std::string& sourceObject,
                                        const std::string& destinationAccount,
                                        const std::string& destinationPath, bool move)
{
    const auto sourceIt = sourceOwner.containers.find(sourceContainer);
    if (sourceIt == sourceOwner.containers.end()) return status(404, "No such source container");
    const ServiceStore::Access sourceAccess =
        m_store.access(sourceOwner, sourceIt->second, sourceObject, caller);
    // A move also takes the object away, so it needs write access to the source as well.
    if (!sourceAccess.read || (move && !sourceAccess.write)) return status(403, "Forbidden");
    std::optional<std::string> version;
    // A move concerns the current object, so a version header is considered for copies alone.
    if (!move) version = call.header("X-Source-Version");
    const ServiceObject* source = findVersion(sourceIt->second, sourceObject, version);
    if (source == nullptr) return status(404, "No such source object");

    // "/c/o" splits into the container c and the object o, and further slashes stay in the object
    // name. "/c" and "/c/" name no object and are refused.
    const std::size_t slash = destinationPath.find('/', 1);
    if (destinationPath.empty() || destinationPath[0] != '/' || slash == std::string::npos ||
        slash + 1 == destinationPath.size())
        return status(400, "Bad destination");
    ServiceAccount* destinationOwner = m_store.account(destinationAccount);
    if (destinationOwner == nullptr) return status(404, "No such destination account");
    const std::string containerName = destinationPath.substr(1, slash - 1);
    const std::string objectName = destinationPath.substr(slash + 1);
    const auto destinationIt = destinationOwner->containers.find(containerName);
    if (destinationIt == destinationOwner->containers.end())
        return status(404, "No such destination container");
    ServiceContainer& destination = destinationIt->second;
    if (!m_store.access(*destinationOwner, destination, objectName, caller).write)
        return status(403, "Forbidden");
    // A move onto its own name must not remove the source, so it becomes a rewrite of the object
    // in place. Comparing account addresses works because both come from the same store.
    const bool samePlace = move && &sourceOwner == destinationOwner &&
                           sourceContainer == containerName && sourceObject == objectName;
    // A move elsewhere frees the source's bytes in its own container and account.
    const bool freesSource = move && !samePlace && &sourceOwner == destinationOwner;
    // Freed bytes matter only when the destination belongs to the same account. With an account
    // quota of 100 and 80 bytes used, moving a 30-byte object needs 80 - 30 + 30 = 80 and fits,
    // while copying it needs 110 and is refused. The container's share is freed only if the
    // container stays the same too.
    const std::uint64_t freed = freesSource ? source->size() : 0;
    if (!fitsQuota(*destinationOwner, destination, objectName, source->size(),
                   sourceContainer == containerName ? freed : 0, freed))
        return status(413, "Quota exceeded");

    // The copy must be taken before the store changes, because source points into a container from
    // which the object may be removed below, or in which it may be overwritten.
    ServiceObject copy = *source;
    copy.name = objectName;
    copy.modifiedBy = caller;
    // A copy is a separate object, so it does not inherit the identity, the sharing or the public
    // link. They are cleared before the request's headers are applied; otherwise a sharing or
    // public header sent with the copy would be lost.
    if (!move) {
        copy.uuid.clear();
        copy.sharing.clear();
        copy.publicPath.clear();
    }
    // The source's type is kept unless the request sends its own. With ignore_content_type the
    // header does not count even if it is there.
    const std::string keptType = copy.contentType;
    applyObjectHeaders(call, copy, false);
    if (call.hasQuery("ignore_content_type") || !call.header("Content-Type"))
        copy.contentType = keptType;
    if (move && !samePlace) {
        // A moved object keeps its identity only where it lands.
        const std::string uuid = copy.uuid;
        m_store.removeObject(sourceOwner, sourceIt->second, sourceObject);
        copy.uuid = uuid;
    }
    // copy is moved away here, so the version in the reply is looked up under the new name.
    m_store.writeObject(*destinationOwner, destination, std::move(copy));
    ServiceReply reply = status(201);
    reply.setHeader("X-Object-Version", std::to_string(destination.objects.at(objectName).version));
    return reply;
}

// Handles two kinds of POST. One that carries a range, a source object or a size rewrites part of
// the content and stores it as a new write; any other changes metadata only and keeps the version
// number.
ServiceReply ServiceHandler::updateObject(const ServiceCall& call, const std::string& caller,
                                          ServiceAccount& owner, ServiceContainer& container,
                                          const std::string& objectName)
{
    const auto it = container.objects.find(objectName);
    if (it == container.objects.end()) return status(404, "Not Found");
    const bool update = call.hasQuery("update");
    // The changes are made on a copy, so a refusal on the way leaves the stored object as it was.
    ServiceObject changed = it->second;
    const auto contentRange = call.header("Content-Range");
    const auto sourceObject = call.header("X-Source-Object");
    if (contentRange || sourceObject || call.header("X-Object-Bytes")) {
        // Partial write: bytes from the body (or another object) at the given offset.
        std::string data = changed.data.bytes();
        std::string piece = call.body;
        if (sourceObject) {
            const std::string path = decodedOr(*sourceObject);
            const std::size_t slash = path.find('/', 1);
            ServiceAccount* sourceAccount =
                m_store.account(accountNamedBy(call, "X-Source-Account", caller));
            if (sourceAccount == nullptr || path.empty() || slash == std::string::npos)
                return status(400, "Bad source");
            const auto sourceContainer = sourceAccount->containers.find(path.substr(1, slash - 1));
            if (sourceContainer == sourceAccount->containers.end())
                return status(404, "No such source container");
            const ServiceObject* source = findVersion(
                sourceContainer->second, path.substr(slash + 1), call.header("X-Source-Version"));
            // A source that does not exist and one the caller may not read get the same answer.
            if (source == nullptr ||
                !m_store.access(*sourceAccount, sourceContainer->second, source->name, caller).read)
                return status(404, "No such source object");
            piece = source->data.bytes();
        }
        std::uint64_t offset = data.size();
        if (contentRange) {
            const std::string rangeText =
                contentRange->rfind("bytes ", 0) == 0 ? contentRange->substr(6) : *contentRange;
            if (rangeText.rfind("*", 0) != 0)
                offset = std::strtoull(rangeText.c_str(), nullptr, 10);
        }
        // A write past the end fills the gap with zeros: offset 10 in 6 bytes adds 4 zeros first.
        // It also keeps offset within the string, without which replace would throw.
        if (offset > data.size()) data.resize(offset, '\0');
        // Overwrites what the piece covers and grows the data if it reaches further. With 10
        // bytes, offset 8 and a piece of 5, the last 2 bytes are replaced and the size becomes 13.
        data.replace(offset, std::min<std::uint64_t>(piece.size(), data.size() - offset), piece);
        // The requested size is applied last, so it counts for the result of the write: 13 bytes
        // with a size of 8 are cut to 8, and a larger size adds zeros.
        if (const auto size = call.header("X-Object-Bytes"))
            data.resize(std::strtoull(size->c_str(), nullptr, 10), '\0');
        if (!fitsQuota(owner, container, objectName, data.size()))
            return status(413, "Quota exceeded");
        changed.data = m_store.storeContent(data, container.blockSize);
        // The old tag describes the former bytes, so it must not go along with the new content.
        changed.etag.clear();
        changed.modifiedBy = caller;
        applyObjectHeaders(call, changed, false);
        // The Content-Type of a partial write belongs to the body that was sent, not to the
        // object, so the object's own type is restored after the headers have been applied.
        changed.contentType = it->second.contentType;
        m_store.writeObject(owner, container, std::move(changed));
        return status(204);
    }
    // Here too the request's Content-Type does not change the object. Without update the metadata
    // is replaced by what was sent, and cleared if nothing was; with update it is merged.
    const std::string keptType = changed.contentType;
    applyObjectHeaders(call, changed, !update);
    changed.contentType = keptType;
    // A metadata change is not a new version of the data; edit the kept copy too.
    it->second = changed;
    // Only the newest kept version can be the current object, and the version numbers confirm it.
    // Older versions keep the metadata they had. The lookup creates an empty history if there is
    // none, hence the empty test before back().
    auto& versions = container.history[objectName];
    if (!versions.empty() && versions.back().version == changed.version) versions.back() = changed;
    m_store.touch(owner, &container);
    return status(202);
}
