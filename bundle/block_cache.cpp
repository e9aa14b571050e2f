#include "bundle/block_cache.h"

#include <cstring>
#include <mutex>
#include <new>

#include "io/threads.h"

namespace zel {

namespace {

std::uint64_t mixed(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

std::uint64_t key_hash(const BlockKey& key) {
    const std::uint64_t h = mixed(key.offset ^ mixed((std::uint64_t{key.size} << 32) | key.codec));
    return h == 0 ? 1 : h;  // 0 marks an empty slot of the table of payloads met
}

BlockCacheShard& shard_of(BlockCache& cache, std::uint64_t hash) {
    // The high bits: the low ones pick the slot of the table of payloads met.
    return cache.shards[static_cast<std::size_t>((hash >> 40) % block_cache_shards)];
}

// The part of the cache's buffer for `shard`, mapped when first asked for; null when it cannot be.
std::uint8_t* shard_bytes(BlockCache& cache, const BlockCacheShard& shard) {
    BlockCacheBuffer& buffer = cache.buffer;
    const std::lock_guard lock(buffer.mutex);
    if (buffer.bytes == nullptr && !buffer.failed) {
        buffer.bytes = static_cast<std::uint8_t*>(map_shared_buffer(block_cache_bytes));
        buffer.failed = buffer.bytes == nullptr;
    }
    if (buffer.bytes == nullptr) return nullptr;
    return buffer.bytes + shard.index * block_cache_stripe;
}

// Where the byte `at` of a part's room lies: in its stripe (at / block_cache_stripe, counted
// round its room), the parts' stripes taking turns.
std::uint8_t* place_of(const BlockCacheShard& shard, std::uint64_t at) {
    const std::size_t in_room = static_cast<std::size_t>(at % block_cache_shard_bytes);
    const std::size_t stripe = in_room / block_cache_stripe;
    return shard.bytes + stripe * block_cache_shards * block_cache_stripe + in_room % block_cache_stripe;
}

}  // namespace

BlockCache::BlockCache() {
    for (std::size_t i = 0; i < block_cache_shards; ++i) shards[i].index = i;
}

BlockCacheBuffer::~BlockCacheBuffer() { unmap_shared_buffer(bytes, block_cache_bytes); }

std::size_t BlockKeyHash::operator()(const BlockKey& key) const {
    return static_cast<std::size_t>(key_hash(key));
}

BlockLookup find_block(BlockCache& cache, const BlockKey& key, std::uint8_t* into, std::size_t room,
                       std::size_t& length, bool& corrupt) {
    const std::uint64_t hash = key_hash(key);
    if (cache.any_kept.load(std::memory_order_acquire)) {
        // A part that another thread is using is not waited for: the block is decoded instead.
        BlockCacheShard& shard = shard_of(cache, hash);
        const std::unique_lock lock(shard.mutex, std::try_to_lock);
        const auto found = !lock.owns_lock() ? shard.numbers.end() : shard.numbers.find(key);
        if (found != shard.numbers.end()) {
            const KeptBlock& block = shard.kept[static_cast<std::size_t>(found->second - shard.first_number)];
            if (block.length <= room) {
                if (block.length > 0) std::memcpy(into, place_of(shard, block.at), block.length);
                length = block.length;
                corrupt = block.corrupt;
                return BlockLookup::found;
            }
        }
    }
    // Met before when its slot holds its hash (or, rarely, another payload's of the same hash:
    // that one is then kept at its first meeting, which costs only room).
    std::atomic<std::uint64_t>& slot = cache.seen[static_cast<std::size_t>(hash % block_cache_seen_slots)];
    return slot.exchange(hash, std::memory_order_relaxed) == hash ? BlockLookup::keep_it
                                                                  : BlockLookup::first_time;
}

void keep_block(BlockCache& cache, const BlockKey& key, std::span<const std::uint8_t> decoded,
                bool corrupt) {
    constexpr std::size_t room = block_cache_shard_bytes;
    const std::size_t length = decoded.size();
    if (length > block_cache_stripe) return;
    BlockCacheShard& shard = shard_of(cache, key_hash(key));
    const std::unique_lock lock(shard.mutex, std::try_to_lock);
    if (!lock.owns_lock()) return;  // another thread uses the part: the block is not kept this time
    if (shard.no_room || shard.numbers.count(key) != 0) return;
    if (shard.bytes == nullptr) {
        // Mapped, not from operator new: a cache that cannot be had is no failure of the run.
        shard.bytes = shard_bytes(cache, shard);
        if (shard.bytes == nullptr) {
            shard.no_room = true;
            return;
        }
    }
    // Each block's bytes lie in one piece: one that would run past the end of a stripe starts
    // the next.
    std::uint64_t at = shard.end;
    const std::size_t in_stripe = static_cast<std::size_t>(at % block_cache_stripe);
    if (in_stripe + length > block_cache_stripe) at += block_cache_stripe - in_stripe;
    while (!shard.kept.empty() && at + length - shard.kept.front().at > room) {
        shard.numbers.erase(shard.kept.front().key);
        shard.kept.pop_front();
        ++shard.first_number;
    }
    try {
        shard.kept.push_back({key, at, static_cast<std::uint32_t>(length), corrupt});
        try {
            shard.numbers.emplace(key, shard.first_number + shard.kept.size() - 1);
        } catch (const std::bad_alloc&) {
            shard.kept.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return;  // not kept: it is decoded again when met again
    }
    if (length > 0) std::memcpy(place_of(shard, at), decoded.data(), length);
    shard.end = at + length;
    cache.any_kept.store(true, std::memory_order_release);
}

}  // namespace zel
