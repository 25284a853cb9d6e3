/*
 * Turns text, times and bytes into the forms the storage service exchanges, and reads several of
 * them back. The functions hold no state of their own and share private helpers: digest yields raw
 * hash bytes that lowerHex makes printable, and utcParts splits a time for both date formats. The
 * readers for percent escapes, dates and seconds reject text with an empty optional, whereas
 * parseQuery falls back to the raw text. Block hashes are passed around as hex, so topHash turns
 * them into bytes before combining them and back into hex at the end.
 */
#include "ServiceCodec.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <ctime>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

namespace ServiceCodec {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // Lies outside 0 to 15, so percentDecode can recognise a character that is no hex digit.
    return -1;
}

std::string digest(const EVP_MD* type, std::string_view bytes)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), raw.data(), &length, type, nullptr);
    // The length is passed explicitly because a raw hash may contain zero bytes.
    return std::string(reinterpret_cast<const char*>(raw.data()), length);
}

std::string lowerHex(std::string_view bytes)
{
    static const char* const kHex = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // A plain char may be negative, and shifting it would then index before the table. As
        // unsigned, 0xAF gives 10 and 15, hence "af".
        const auto byte = static_cast<unsigned char>(c);
        text.push_back(kHex[byte >> 4]);
        text.push_back(kHex[byte & 15]);
    }
    return text;
}

// Indexed by tm_wday, which counts from Sunday. Fixed English names keep the dates independent of
// the locale.
const std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// The order matters twice: httpDate indexes with tm_mon, and parseHttpDate derives the month
// number from the position.
const std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::tm utcParts(ServiceTime time)
{
    // floor rounds towards the past, also before 1970: half a second before the epoch becomes
    // second -1, which is 23:59:59, and not second 0.
    const std::time_t seconds =
        std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::floor<std::chrono::seconds>(time).time_since_epoch())
            .count();
    std::tm parts{};
    // The reentrant variant fills the caller's struct, so concurrent calls do not share gmtime's
    // static buffer.
    gmtime_r(&seconds, &parts);
    return parts;
}

} // namespace

std::string percentEncode(std::string_view text, bool keepSlash)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // isalnum follows the locale and may accept bytes above 127; the second test keeps those
        // encoded. "a/b c" becomes "a%2Fb%20c", or "a/b%20c" with keepSlash.
        if (std::isalnum(byte) != 0 && byte < 128)
            encoded.push_back(c);
        else if (c == '-' || c == '_' || c == '.' || c == '~' || (keepSlash && c == '/'))
            encoded.push_back(c);
        else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 15]);
        }
    }
    return encoded;
}

std::optional<std::string> percentDecode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // Both digits must exist: "%4" fails here because 0 + 2 reaches the size 2, while "%41"
        // passes and yields "A".
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        decoded.push_back(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own increment skips the percent sign.
        i += 2;
    }
    return decoded;
}

std::map<std::string, std::string> parseQuery(std::string_view rawQuery)
{
    std::map<std::string, std::string> query;
    // Splitting comes before decoding, so an escaped "&" or "=" stays part of its key or value.
    for (const std::string& pair : split(rawQuery, '&')) {
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        // Only the first "=" divides, so "a=b=c" has the value "b=c". Without one, substr takes
        // the whole pair as the key.
        const std::string key = pair.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : pair.substr(equals + 1);
        // A later duplicate replaces an earlier one: "a=1&a=2" leaves a as "2". A key or value
        // with a broken escape is kept undecoded.
        query[percentDecode(key).value_or(key)] = percentDecode(value).value_or(value);
    }
    return query;
}

std::string xmlEscape(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    // One pass over the input, so the "&" of an entity just written is not escaped again.
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

std::string lower(std::string_view text)
{
    std::string result(text);
    // The lambda takes unsigned char because tolower is undefined for negative values other than
    // EOF.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    // With both end iterators given, texts of different length compare unequal instead of being
    // read past the end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) == std::tolower(y);
    });
}

bool globMatch(std::string_view pattern, std::string_view text)
{
    // Iterative matcher with one backtrack point, enough for "*" and "?".
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starP = std::string_view::npos;
    std::size_t starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Remembers the star and where its match begins; at first the star stands for no
            // characters.
            starP = p++;
            starT = t;
        } else if (starP != std::string_view::npos) {
            // On a mismatch the latest star swallows one more character and matching resumes
            // behind it. With "a*bc" and "abbc", the second "b" fails against "c", so the star
            // takes the first "b" and the rest then matches.
            p = starP + 1;
            t = ++starT;
        } else
            return false;
    }
    // The text is used up, so what remains of the pattern may only be stars, which match nothing.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        // For the last part end is npos, and substr clamps the huge count to the rest of the text.
        // Empty parts are kept: "a&&b" gives three parts, and an empty text gives one empty part.
        parts.emplace_back(text.substr(start, end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string httpDate(ServiceTime time)
{
    const std::tm parts = utcParts(time);
    char text[64];
    // tm_year counts from 1900, hence the addition.
    std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[parts.tm_wday],
                  parts.tm_mday, kMonths[parts.tm_mon], parts.tm_year + 1900, parts.tm_hour,
                  parts.tm_min, parts.tm_sec);
    return text;
}

std::optional<ServiceTime> parseHttpDate(std::string_view text)
{
    char day[4] = {};
    char month[4] = {};
    int dayOfMonth = 0;
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    // sscanf needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    // The result counts converted fields, so fewer than seven means that one is missing or
    // malformed. The width 3 leaves room for the terminator in the four-byte arrays.
    if (std::sscanf(copy.c_str(), "%3s, %d %3s %d %d:%d:%d GMT", day, &dayOfMonth, month, &year,
                    &hour, &minute, &second) != 7)
        return std::nullopt;
    const auto found = std::find_if(kMonths.begin(), kMonths.end(), [&](const char* name) {
        return std::string_view(name) == month;
    });
    if (found == kMonths.end()) return std::nullopt;
    // The table starts at 0 and months at 1: "Mar" is found at index 2 and becomes month 3.
    const auto date = std::chrono::year(year) /
                      std::chrono::month(static_cast<unsigned>(found - kMonths.begin() + 1)) /
                      std::chrono::day(static_cast<unsigned>(dayOfMonth));
    // Rejects days the month does not have, such as 30 February, before the conversion to
    // sys_days.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours(hour) + std::chrono::minutes(minute) +
           std::chrono::seconds(second);
}

std::string listingDate(ServiceTime time)
{
    const std::tm parts = utcParts(time);
    // The part above the whole second, from 0 to 999999. Zero padding keeps its place value: 42
    // microseconds print as ".000042".
    const auto micros = (time - std::chrono::floor<std::chrono::seconds>(time)).count();
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld+00:00",
                  parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour,
                  parts.tm_min, parts.tm_sec, static_cast<long long>(micros));
    return text;
}

std::string secondsText(ServiceTime time)
{
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto micros = (time - seconds).count();
    std::string text = std::to_string(seconds.time_since_epoch().count());
    if (micros != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
        std::string digits = fraction;
        // Ends before the point is reached, since micros is not zero and some digit therefore
        // differs from "0". ".500000" shrinks to ".5".
        while (digits.back() == '0')
            digits.pop_back();
        text += digits;
    }
    return text;
}

std::optional<ServiceTime> parseSeconds(std::string_view text)
{
    // from_chars ignores the locale, which a Qt application sets from the environment.
    double seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The number must fill the whole text, so "12x" is rejected although from_chars reads the 12.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    // The cast cuts off anything finer than a microsecond; "1.5" becomes 1500000.
    return ServiceTime(std::chrono::microseconds(static_cast<long long>(seconds * 1e6)));
}

std::string md5Hex(std::string_view bytes)
{
    return lowerHex(digest(EVP_md5(), bytes));
}

std::string md5Hex(const ServiceContent& content)
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_md5(), nullptr);
    // Feeds the pieces into one running digest, so the content need not be joined in memory. The
    // result equals that of hashing the joined bytes.
    content.read(0, content.size(), [context](std::string_view piece) {
        EVP_DigestUpdate(context, piece.data(), piece.size());
        return true;
    });
    std::array<unsigned char, EVP_MAX_MD_SIZE> raw{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, raw.data(), &length);
    EVP_MD_CTX_free(context);
    return lowerHex(std::string_view(reinterpret_cast<const char*>(raw.data()), length));
}

std::string sha256Hex(std::string_view bytes)
{
    return lowerHex(digest(EVP_sha256(), bytes));
}

// Joins digits in pairs, the high one first: "0aff" gives the bytes 0x0A and 0xFF. Expects hex
// digits only, as hexValue's result is used untested.
std::string hexToBytes(std::string_view hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(hexValue(hex[i]) * 16 + hexValue(hex[i + 1])));
    return bytes;
}

// Returns a view into the caller's bytes, which must outlive it. A block of nothing but zeros
// gives an empty view.
std::string_view stripTrailingZeros(std::string_view block)
{
    std::size_t end = block.size();
    while (end > 0 && block[end - 1] == '\0')
        --end;
    return block.substr(0, end);
}

std::string blockHash(std::string_view block)
{
    // Blocks that differ only in the number of trailing zeros therefore share one hash.
    return sha256Hex(stripTrailingZeros(block));
}

std::string topHash(const std::vector<std::string>& blockHashes)
{
    // Handled apart because level.front() below needs at least one element.
    if (blockHashes.empty()) return sha256Hex("");
    // A single block's hash is the top hash itself and is not hashed again.
    if (blockHashes.size() == 1) return blockHashes.front();
    std::vector<std::string> level;
    for (const std::string& hash : blockHashes)
        level.push_back(hexToBytes(hash));
    std::size_t width = 1;
    // Finds the smallest power of two that holds all hashes, so every later level has an even size
    // until one is left. Five hashes give width 8 and three zero hashes as padding.
    while (width < level.size())
        width *= 2;
    level.resize(width, std::string(32, '\0'));
    while (level.size() > 1) {
        std::vector<std::string> next;
        // A parent is the SHA-256 of its two children's raw bytes, left before right. A level of 4
        // shrinks to 2 and then to 1.
        for (std::size_t i = 0; i < level.size(); i += 2)
            next.push_back(digest(EVP_sha256(), level[i] + level[i + 1]));
        level = std::move(next);
    }
    return lowerHex(level.front());
}

std::string gzip(std::string_view bytes)
{
    z_stream stream{};
    // 15 + 16: a gzip wrapper rather than a bare zlib stream.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // Must follow deflateInit2, since the bound depends on the stream's settings. Room for the
    // worst case lets the single deflate call below finish.
    std::string out(deflateBound(&stream, bytes.size()) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    // total_out is the size really used; the rest of the buffer is dropped.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string randomToken(std::size_t length)
{
    // Tokens and public paths must not be guessable, so they come from OpenSSL's generator.
    static const char* const kAlphabet =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<unsigned char> random(length);
    RAND_bytes(random.data(), static_cast<int>(random.size()));
    std::string token;
    token.reserve(length);
    for (const unsigned char byte : random)
        token.push_back(kAlphabet[byte % 62]);
    return token;
}

} // namespace ServiceCodec
