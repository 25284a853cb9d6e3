#pragma once

// An object's bytes as the run of stored blocks they are made of. Each block is held once,
// in the store, without its trailing zero bytes, and shared by every object, version and
// reply that uses it, so a copy of a ServiceContent costs no object bytes. Blocks never
// change once stored, so a reply may read them without the store's lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ServiceContent
{
public:
    // A stored block without its trailing zeros; shared with the store.
    using Block = std::shared_ptr<const std::string>;
    // Takes the pieces of a read in order; false stops the read.
    using Sink = std::function<bool(std::string_view)>;

    ServiceContent() = default;
    // hashes and blocks match one to one; the last block may be longer than what is left
    // of size (a hashmap may name any stored block last).
    ServiceContent(std::vector<std::string> hashes, std::vector<Block> blocks, std::uint64_t size,
                   std::uint64_t blockSize);

    std::uint64_t size() const { return m_size; }
    std::uint64_t blockSize() const { return m_blockSize; }
    const std::vector<std::string>& blockHashes() const { return m_hashes; }

    // Hands the bytes [offset, offset + length) to sink in pieces, straight from the blocks
    // and a shared run of zeros; false when sink stopped it.
    bool read(std::uint64_t offset, std::uint64_t length, const Sink& sink) const;
    // A copy of the bytes [offset, offset + length), clipped to the size.
    std::string bytes(std::uint64_t offset = 0, std::uint64_t length = UINT64_MAX) const;
    // The whole content, so that a test reads back what landed as `*object.data`.
    std::string operator*() const { return bytes(); }

private:
    std::vector<std::string> m_hashes;
    std::vector<Block> m_blocks;
    std::uint64_t m_size = 0;
    std::uint64_t m_blockSize = 1;
};
