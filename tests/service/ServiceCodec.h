#pragma once

// Text, date and hash conversions of the loopback storage service, written independently
// of the product's client so that the two cannot share a mistake.

#include "ServiceModel.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ServiceCodec {

// Only A-Z a-z 0-9 - _ . ~ stay; every other byte becomes %XX (upper-case hex).
std::string percentEncode(std::string_view text, bool keepSlash = false);
// None when a "%" is not followed by two hex digits. "+" stays "+".
std::optional<std::string> percentDecode(std::string_view text);
std::map<std::string, std::string> parseQuery(std::string_view rawQuery);

std::string xmlEscape(std::string_view text);
std::string lower(std::string_view text);
// ASCII case-insensitive equality, as header names compare.
bool equalsIgnoringCase(std::string_view a, std::string_view b);
bool globMatch(std::string_view pattern, std::string_view text);
std::vector<std::string> split(std::string_view text, char separator);

// IMF-fixdate, e.g. "Thu, 01 Jan 1970 00:00:00 GMT".
std::string httpDate(ServiceTime time);
std::optional<ServiceTime> parseHttpDate(std::string_view text);
// "yyyy-MM-ddTHH:mm:ss.ffffff+00:00"
std::string listingDate(ServiceTime time);
// Seconds since 1970 with the fraction, trailing zeros dropped: "1343302329.5".
std::string secondsText(ServiceTime time);
std::optional<ServiceTime> parseSeconds(std::string_view text);

std::string md5Hex(std::string_view bytes);
// The same over content, read block by block.
std::string md5Hex(const ServiceContent& content);
std::string sha256Hex(std::string_view bytes);
std::string hexToBytes(std::string_view hex);
// A block's name: SHA-256 of the block with its trailing zero bytes removed.
std::string blockHash(std::string_view block);
std::string_view stripTrailingZeros(std::string_view block);
// The binary hash tree over the block hashes, padded with zero hashes to a power of two.
std::string topHash(const std::vector<std::string>& blockHashes);

std::string gzip(std::string_view bytes);
std::string randomToken(std::size_t length);

} // namespace ServiceCodec
