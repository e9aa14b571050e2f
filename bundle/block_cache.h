// Decoded blocks kept for payloads that more than one block record names, so that a payload that
// entries share (or that one entry repeats) is decoded once, not at every record of it.
//
// A block's bytes depend only on its payload and its codec: the codec starts from a block buffer
// of zeros. So a payload, known by where it lies in the bundle, its size and its codec, gives the
// same bytes and the same fault every time, and what is kept is that: the decoded bytes and
// whether the block was corrupt. The entry that takes a kept block says its own diagnostics, as
// when it decodes the block itself.
//
// Only a payload met before is kept: the first time a payload is met it is only noted (in a
// small table of the payloads met lately), the second time its decoded bytes are kept. So a
// bundle whose payloads each serve one record costs a look-up per block and no memory.
//
// The kept bytes lie in one buffer of block_cache_bytes, mapped when the first block is kept
// (io/threads.h: in large pages where the system has them) and never grown, in block_cache_shards
// parts; in each part the oldest blocks make way for new ones. Threads share one cache: a
// payload's hash picks its part, each part is used by one thread at a time, and a thread never
// waits for a part that another one uses: it decodes the block itself, and does not keep it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>

#include "format/format.h"

namespace zel {

// The bytes of decoded blocks kept at most, in all.
inline constexpr std::size_t block_cache_bytes = std::size_t{16} << 20;
inline constexpr std::size_t block_cache_shards = 16;
inline constexpr std::size_t block_cache_shard_bytes = block_cache_bytes / block_cache_shards;
// Each part's room is in stripes of this many bytes, the parts' stripes taking turns through the
// buffer: the parts' first stripes come first, then their second ones, and so on. So the buffer is
// touched (and its large pages made) about as far as blocks have been kept, not all at once.
inline constexpr std::size_t block_cache_stripe = std::size_t{128} << 10;
static_assert(block_cache_shard_bytes % block_cache_stripe == 0 && block_size <= block_cache_stripe);

// How many payloads met once are remembered (a table indexed by a hash of the payload: one met
// since with the same slot is forgotten).
inline constexpr std::size_t block_cache_seen_slots = std::size_t{1} << 14;

// A payload: where it starts in the bundle, its size in the block record, and its codec.
struct BlockKey {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
    std::uint32_t codec = 0;
    bool operator==(const BlockKey&) const = default;
};

struct BlockKeyHash {
    std::size_t operator()(const BlockKey& key) const;
};

struct KeptBlock {
    BlockKey key;
    std::uint64_t at = 0;  // where its bytes start, counted over every byte its part ever kept
    std::uint32_t length = 0;
    bool corrupt = false;
};

// One part of the cache.
struct BlockCacheShard {
    std::mutex mutex;
    // The kept bytes, its stripes of the cache's buffer (null until its first block is kept):
    // block `b` at (b.at % block_cache_shard_bytes) of its room, which no block straddles a
    // stripe of; those of `kept` lie from kept.front().at to `end`, within
    // block_cache_shard_bytes of each other.
    std::uint8_t* bytes = nullptr;  // its first stripe
    std::size_t index = 0;          // its place among the parts
    bool no_room = false;  // the buffer could not be had: nothing is kept here
    std::uint64_t end = 0;
    std::deque<KeptBlock> kept;      // oldest first
    std::uint64_t first_number = 0;  // the number of kept.front(), counted from the first kept
    std::unordered_map<BlockKey, std::uint64_t, BlockKeyHash> numbers;  // of the blocks in `kept`
};

// The one buffer of block_cache_bytes that the parts share, mapped when the first block is kept.
struct BlockCacheBuffer {
    std::mutex mutex;
    std::uint8_t* bytes = nullptr;
    bool failed = false;
    BlockCacheBuffer() = default;
    BlockCacheBuffer(const BlockCacheBuffer&) = delete;
    BlockCacheBuffer& operator=(const BlockCacheBuffer&) = delete;
    ~BlockCacheBuffer();
};

struct BlockCache {
    std::atomic<bool> any_kept{false};  // set once a block is kept: until then no part is looked in
    // Hashes of the payloads met lately (0: none).
    std::unique_ptr<std::atomic<std::uint64_t>[]> seen =
        std::make_unique<std::atomic<std::uint64_t>[]>(block_cache_seen_slots);
    BlockCacheBuffer buffer;
    std::unique_ptr<BlockCacheShard[]> shards = std::make_unique<BlockCacheShard[]>(block_cache_shards);
    BlockCache();
};

// What a look-up found.
enum class BlockLookup {
    found,       // the block was kept: its bytes were copied
    keep_it,     // not kept, but met before: keep it once decoded (keep_block)
    first_time,  // met for the first time (or not since it was forgotten)
};

// Looks for the payload `key`. When it was kept, copies its bytes to `into` (room for
// `room` bytes; a block of more is not taken, and counts as not kept), sets `length` and
// `corrupt`, and returns found; else says whether it was met before.
BlockLookup find_block(BlockCache& cache, const BlockKey& key, std::uint8_t* into, std::size_t room,
                       std::size_t& length, bool& corrupt);

// Keeps the decoded bytes of the payload `key`, the oldest kept blocks making way; nothing when
// the buffer cannot be had, or the block is already kept.
void keep_block(BlockCache& cache, const BlockKey& key, std::span<const std::uint8_t> decoded,
                bool corrupt);

}  // namespace zel
