/*
 * Rebuilds any byte range of an object from its shared blocks, which are held without their
 * trailing zeros. read walks the range block by block, handing the kept bytes and then the missing
 * zeros to the sink, and bytes collects the same pieces into one string.
 */
#include "ServiceContent.h"

#include <algorithm>

namespace {

std::string_view zeros(std::uint64_t length)
{
    static const std::string kZeros(256 * 1024, '\0');
    return std::string_view(kZeros).substr(0, std::min<std::uint64_t>(length, kZeros.size()));
}

} // namespace

// The block size is at least 1 because read divides by it.
ServiceContent::ServiceContent(std::vector<std::string> hashes, std::vector<Block> blocks,
                               std::uint64_t size, std::uint64_t blockSize)
    : m_hashes(std::move(hashes)), m_blocks(std::move(blocks)), m_size(size),
      m_blockSize(std::max<std::uint64_t>(blockSize, 1))
{
}

bool ServiceContent::read(std::uint64_t offset, std::uint64_t length, const Sink& sink) const
{
    if (offset >= m_size) return true;
    // The length is clipped to what remains before it is added, so the default UINT64_MAX cannot
    // overflow: size 10 and offset 4 give end 10.
    const std::uint64_t end = offset + std::min(length, m_size - offset);
    for (std::uint64_t at = offset; at < end;) {
        const std::uint64_t index = at / m_blockSize;
        const std::uint64_t blockStart = index * m_blockSize;
        const std::uint64_t blockEnd = std::min(blockStart + m_blockSize, end);
        const std::string_view stored = index < m_blocks.size() && m_blocks[index]
                                            ? std::string_view(*m_blocks[index])
                                            : std::string_view();
        const std::uint64_t within = at - blockStart;
        if (within < stored.size()) {
            // With block size 8, three kept bytes and a read from 1 to 8, this piece is two bytes
            // and the loop below adds five zeros.
            const std::string_view piece =
                stored.substr(within, std::min(stored.size(), blockEnd - blockStart) - within);
            if (!sink(piece)) return false;
            at += piece.size();
        }
        // The zeros that were stripped off the block when it was stored.
        while (at < blockEnd) {
            const std::string_view run = zeros(blockEnd - at);
            if (!sink(run)) return false;
            at += run.size();
        }
    }
    return true;
}

std::string ServiceContent::bytes(std::uint64_t offset, std::uint64_t length) const
{
    std::string result;
    if (offset < m_size) result.reserve(std::min(length, m_size - offset));
    read(offset, length, [&result](std::string_view piece) {
        result += piece;
        return true;
    });
    return result;
}
