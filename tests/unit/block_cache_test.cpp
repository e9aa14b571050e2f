// The decoded blocks kept for payloads met more than once: an entry assembled through the cache
// is byte for byte, and message for message, what decoding every block gives, and the cache's
// buffer keeps the newest blocks whole as the oldest make way.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bundle/block_cache.h"
#include "bundle/extract.h"
#include "output/console.h"
#include "tests/support/bundle_builder.h"
#include "writer/block_encoder.h"

namespace zel {
namespace {

using test::Bytes;

struct Assembled {
    EntryStatus status = EntryStatus::ok;
    Bytes bytes;
    std::string said;
};

Assembled assemble(InputStream& stream, std::uint32_t entry_offset, Workspace& workspace) {
    Console console;
    Assembled out;
    out.status = read_block_table(stream, entry_offset, 0, workspace.blocks, console_sink(console));
    if (out.status == EntryStatus::ok) {
        out.status = assemble_sound(stream, entry_offset, 0, workspace, console_sink(console));
    }
    const std::span<const std::uint8_t> sound = assembled_sound(workspace);
    out.bytes.assign(sound.begin(), sound.end());
    out.said = console.text;
    return out;
}

TEST(BlockCache, PayloadsMetAgainGiveWhatTheirDecodingGives) {
    std::mt19937 random(5);
    Bytes samples(9'000);
    for (std::uint8_t& byte : samples) byte = static_cast<std::uint8_t>(random() % 7 + 120);
    auto encoder = std::make_unique<BlockEncoder>();
    Bytes coded;
    ASSERT_EQ(encode_block(3, samples, *encoder, coded), BlockEncoding::ok);
    Bytes noise(300);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());

    // One payload read as two codecs and at two sizes, a corrupt one, a plain copy between them,
    // each met again and again, as keys of their own.
    test::TestEntry entry;
    entry.blocks = {{3, coded}, {1, noise}, {0, Bytes{1, 2, 3}}};
    const auto again = [&entry](std::uint32_t codec, std::size_t of, std::optional<std::uint32_t> size = {}) {
        entry.blocks.push_back({.codec = codec, .size = size, .payload_of = of});
    };
    for (int round = 0; round < 3; ++round) {
        again(3, 0);
        again(1, 1);
        again(1, 0);
        again(3, 0, static_cast<std::uint32_t>(coded.size() - 40));
        again(0, 2);
    }
    const Bytes bundle = test::build_bundle({.entries = {entry}});
    InputStream stream = input_from_memory(bundle);
    const std::uint32_t entry_offset = 12;  // the builder puts the first entry after the header

    Workspace plain;
    const Assembled decoded = assemble(stream, entry_offset, plain);
    ASSERT_EQ(decoded.status, EntryStatus::ok);
    ASSERT_NE(decoded.said.find("orrupt"), std::string::npos) << "the noise must be a corrupt block";

    BlockCache cache;
    Workspace first;
    Workspace second;
    first.cache = &cache;
    second.cache = &cache;
    for (Workspace* workspace : {&first, &first, &second}) {
        const Assembled kept = assemble(stream, entry_offset, *workspace);
        EXPECT_EQ(kept.status, decoded.status);
        EXPECT_EQ(kept.said, decoded.said);
        EXPECT_TRUE(kept.bytes == decoded.bytes);
    }
    // It was taken from the cache, not decoded again.
    std::vector<std::uint8_t> into(block_size);
    std::size_t length = 0;
    bool corrupt = true;
    const BlockKey key{entry_offset + first.blocks[0].offset, first.blocks[0].size, 3};
    EXPECT_EQ(find_block(cache, key, into.data(), into.size(), length, corrupt), BlockLookup::found);
    EXPECT_EQ(length, samples.size());
    EXPECT_FALSE(corrupt);
    EXPECT_TRUE(Bytes(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(length)) == samples);
    // A block of more than the room given is not taken.
    EXPECT_NE(find_block(cache, key, into.data(), length - 1, length, corrupt), BlockLookup::found);
}

TEST(BlockCache, TheNewestBlocksStayWholeAsTheOldestMakeWay) {
    BlockCache cache;
    constexpr std::size_t length = 9'001;
    constexpr std::size_t count = 3 * block_cache_bytes / length;
    const auto bytes_of = [](std::size_t i) {
        Bytes bytes(length);
        for (std::size_t j = 0; j < length; ++j) bytes[j] = static_cast<std::uint8_t>(i * 31 + j);
        return bytes;
    };
    const auto key_of = [](std::size_t i) {
        return BlockKey{std::uint64_t{i} * 20'000, static_cast<std::uint32_t>(length), 4};
    };
    std::vector<std::uint8_t> into(block_size);
    std::size_t got = 0;
    bool corrupt = false;
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_EQ(find_block(cache, key_of(i), into.data(), into.size(), got, corrupt), BlockLookup::first_time);
        ASSERT_EQ(find_block(cache, key_of(i), into.data(), into.size(), got, corrupt), BlockLookup::keep_it);
        keep_block(cache, key_of(i), bytes_of(i), i % 5 == 0);
        keep_block(cache, key_of(i), Bytes(10, 0), false);  // kept already: nothing changes
    }
    std::size_t found = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (find_block(cache, key_of(i), into.data(), into.size(), got, corrupt) != BlockLookup::found) continue;
        ++found;
        ASSERT_EQ(got, length);
        EXPECT_EQ(corrupt, i % 5 == 0);
        ASSERT_TRUE(Bytes(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(got)) == bytes_of(i)) << i;
    }
    EXPECT_LE(found, block_cache_bytes / length);
    EXPECT_GT(found, block_cache_bytes / length / 2);
    EXPECT_EQ(find_block(cache, key_of(count - 1), into.data(), into.size(), got, corrupt), BlockLookup::found);
    EXPECT_NE(find_block(cache, key_of(0), into.data(), into.size(), got, corrupt), BlockLookup::found);
}

// Threads that meet the same payloads at once, each keeping and taking them: every block taken
// is the one kept for its payload, whole, while others are kept and make way beside it.
TEST(BlockCache, ThreadsThatShareItTakeWhatWasKept) {
    BlockCache cache;
    constexpr std::size_t payloads = 3'000;  // 30 MB of blocks: more than the cache keeps
    const auto length_of = [](std::size_t i) { return 7'000 + i % 3'000; };
    const auto byte_of = [](std::size_t i, std::size_t j) { return static_cast<std::uint8_t>(i * 7 + j * 13); };
    const auto key_of = [](std::size_t i) { return BlockKey{std::uint64_t{i} * 16'384, 9'000, static_cast<std::uint32_t>(1 + i % 12)}; };
    std::vector<std::thread> threads;
    std::vector<std::size_t> wrong(4, 0);
    std::vector<std::size_t> taken(4, 0);
    for (std::size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 random(static_cast<std::uint32_t>(t));
            std::vector<std::uint8_t> into(block_size);
            Bytes block;
            for (int step = 0; step < 6'000; ++step) {
                const std::size_t i = random() % payloads;
                std::size_t length = 0;
                bool corrupt = false;
                const BlockLookup lookup = find_block(cache, key_of(i), into.data(), into.size(), length, corrupt);
                if (lookup == BlockLookup::found) {
                    ++taken[t];
                    bool same = length == length_of(i) && corrupt == (i % 4 == 0);
                    for (std::size_t j = 0; same && j < length; ++j) same = into[j] == byte_of(i, j);
                    if (!same) ++wrong[t];
                } else if (lookup == BlockLookup::keep_it) {
                    block.resize(length_of(i));
                    for (std::size_t j = 0; j < block.size(); ++j) block[j] = byte_of(i, j);
                    keep_block(cache, key_of(i), block, i % 4 == 0);
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (std::size_t t = 0; t < 4; ++t) {
        EXPECT_EQ(wrong[t], 0u) << "thread " << t;
        EXPECT_GT(taken[t], 0u) << "thread " << t;
    }
}

}  // namespace
}  // namespace zel
