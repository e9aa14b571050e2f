// The block buffer between blocks: only as much of it is cleared as the last codec may have
// written, so a short block after a long one must still see zeros past its own bytes.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bundle/extract.h"
#include "io/input_stream.h"
#include "output/console.h"
#include "tests/support/bundle_builder.h"
#include "writer/block_encoder.h"
#include "writer/lz_encode.h"

namespace zel {
namespace {

using test::Bytes;

const std::uint32_t codecs[] = {1, 2, 3, 4, 5, 6, 10, 11, 12};

// Varied bytes of m = 3t + 2, no zero among them but the last, which every regrouping codec
// carries when it is 0.
Bytes block_bytes(std::size_t count, std::mt19937& random) {
    Bytes bytes(count);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(1 + random() % 255);
    bytes.back() = 0;
    return bytes;
}

// Assembles the one entry of a bundle made of `entry`, with the driver's reused buffers, and
// checks that it gives exactly `expected`.
void expect_assembled(const test::TestEntry& entry, const Bytes& expected) {
    test::TestBundle bundle;
    bundle.entries.push_back(entry);
    const Bytes bytes = test::build_bundle(bundle);
    InputStream stream = input_from_memory(bytes);
    Console console;
    Workspace workspace;
    const std::uint32_t entry_offset = 12;  // the builder puts the first entry after the header
    ASSERT_EQ(read_block_table(stream, entry_offset, 0, workspace.blocks, console_sink(console)), EntryStatus::ok);
    ASSERT_EQ(assemble_sound(stream, entry_offset, 0, workspace, console_sink(console)), EntryStatus::ok);
    EXPECT_EQ(console.text, "");
    ASSERT_EQ(workspace.assembly.length, expected.size());
    const Bytes assembled(workspace.assembly.bytes.get(), workspace.assembly.bytes.get() + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(assembled[i], expected[i]) << "byte " << i;
    }
}

TEST(BlockBuffer, ShortBlocksAfterLongOnesInEveryCodecPair) {
    std::mt19937 random(21);
    auto encoder = std::make_unique<BlockEncoder>();
    struct Coded {
        Bytes bytes;
        Bytes payload;
    };
    auto encode = [&](std::uint32_t codec, std::size_t count) {
        Coded coded{block_bytes(count, random), {}};
        EXPECT_EQ(encode_block(codec, coded.bytes, *encoder, coded.payload), BlockEncoding::ok)
            << "codec " << codec << ", " << count << " bytes";
        return coded;
    };
    const std::size_t short_lengths[] = {2, 5, 8, 14, 29};
    std::vector<Coded> longs;
    std::vector<std::vector<Coded>> shorts;
    for (std::uint32_t codec : codecs) {
        longs.push_back(encode(codec, 9998));
        shorts.emplace_back();
        for (std::size_t length : short_lengths) shorts.back().push_back(encode(codec, length));
    }
    ASSERT_FALSE(HasFailure());

    // Every codec's long block before every codec's short blocks, then long again.
    test::TestEntry entry;
    Bytes expected;
    auto add = [&](std::uint32_t codec, const Coded& coded) {
        entry.blocks.push_back({codec, coded.payload, {}, {}});
        expected.insert(expected.end(), coded.bytes.begin(), coded.bytes.end());
    };
    for (std::size_t a = 0; a < std::size(codecs); ++a) {
        for (std::size_t b = 0; b < std::size(codecs); ++b) {
            for (std::size_t s = 0; s < std::size(short_lengths); ++s) {
                add(codecs[a], longs[a]);
                add(codecs[b], shorts[b][s]);
                add(codecs[b], shorts[b][(s + 1) % std::size(short_lengths)]);
            }
        }
    }
    expect_assembled(entry, expected);
}


// Every codec's blocks must decode in the driver's reused buffers exactly as they decode in a
// fresh zero block and fresh scratch: every pair of codecs, at lengths of each remainder mod 3,
// so that codec 11's store at m and full blocks come before every other codec.
TEST(BlockBuffer, ReusedBuffersDecodeAsFreshOnes) {
    std::mt19937 random(7);
    auto encoder = std::make_unique<LzEncoder>();
    auto payload_of = [&](std::size_t count) {
        Bytes restored(count);
        for (std::uint8_t& b : restored) b = static_cast<std::uint8_t>(random());
        Bytes stream;
        EXPECT_TRUE(lz_encode(restored, *encoder, stream));
        return stream;
    };
    test::TestEntry entry;
    Bytes expected;
    auto add = [&](std::uint32_t codec, const Bytes& payload) {
        entry.blocks.push_back({codec, payload, {}, {}});
        auto block = std::make_unique<BlockBuffer>();
        block->fill(0);
        auto scratch = std::make_unique<CodecScratch>();
        const BlockResult result = find_codec(codec)(payload, *block, *scratch);
        expected.insert(expected.end(), block->begin(), block->begin() + result.length);
    };
    for (std::size_t m : {3u, 30u, 9999u, 31u, 32u, 9998u, 10000u}) {
        for (std::uint32_t first : codecs) {
            for (std::uint32_t then : codecs) {
                add(first, payload_of(m));
                add(then, payload_of(m));
            }
        }
    }
    expect_assembled(entry, expected);
}

}  // namespace
}  // namespace zel
