// The block compressor against the block decompressor: streams of exactly the decoder's format.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/lz_decode.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/writer_test_data.h"
#include "writer/lz_encode.h"

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;

using test::bytes_of;
using test::concat;

class LzEncode : public ::testing::Test {
protected:
    Bytes encode(const Bytes& input, LzStats* stats = nullptr) {
        Bytes stream;
        EXPECT_TRUE(lz_encode(input, *encoder, stream, stats));
        EXPECT_LE(stream.size(), lz_encode_bound(input.size()));
        return stream;
    }

    // The stream is well formed and gives back `input`: the decode ends at an end marker without
    // a fault, and needs the stream's last byte (without it the decode faults), so it consumed
    // exactly the stream.
    void expect_round_trip(const Bytes& input, const Bytes& stream, const std::string& what) {
        block->fill(0);
        const BlockResult whole = lz_decode(stream, *block);
        EXPECT_FALSE(whole.corrupt) << what;
        ASSERT_EQ(static_cast<std::size_t>(whole.length), input.size()) << what;
        EXPECT_TRUE(std::equal(input.begin(), input.end(), block->begin())) << what;
        block->fill(0);
        const BlockResult cut = lz_decode(std::span(stream).first(stream.size() - 1), *block);
        EXPECT_TRUE(cut.corrupt) << what;
    }

    std::unique_ptr<LzEncoder> encoder = std::make_unique<LzEncoder>();
    std::unique_ptr<BlockBuffer> block = std::make_unique<BlockBuffer>();
};

// Where control words stand, byte for byte: a new word exactly where the 16th bit of the one
// before is taken, before that step's data bytes, and one more when the end marker's second bit
// is the 16th.
TEST_F(LzEncode, ControlWordsStandWhereTheDecoderTakesThem) {
    const Bytes fourteen = bytes_of("0123456789abcd");
    const Bytes fifteen = bytes_of("0123456789abcde");
    const Bytes sixteen = bytes_of("0123456789abcdef");
    const struct {
        const char* what;
        Bytes input;
        Bytes stream;
    } cases[] = {
        {"empty: the end marker alone", {}, {0x02, 0x00, 0x00, 0x00, 0x00}},
        {"one literal", bytes_of("A"), {0x05, 0x00, 0x41, 0x00, 0x00, 0x00}},
        {"two literals and a short match of 6 back 2", bytes_of("ABABABAB"),
         {0xB3, 0x00, 0x41, 0x42, 0xFE, 0x00, 0x00, 0x00}},
        {"short match whose second bit is the 16th: its H and L from the next word",
         bytes_of("0123456789abcdbcdb"),
         concat({{0xFF, 0x3F}, fourteen, {0x0A, 0x00, 0xFD, 0x00, 0x00, 0x00}})},
        {"end marker's second bit is the 16th: one more word before lo, hi, e", fourteen,
         concat({{0xFF, 0xBF}, fourteen, {0x00, 0x00, 0x00, 0x00, 0x00}})},
        {"end marker's first bit is the 16th", fifteen,
         concat({{0xFF, 0x7F}, fifteen, {0x01, 0x00, 0x00, 0x00, 0x00}})},
        {"literal whose bit is the 16th: the next word stands before its byte", sixteen,
         concat({{0xFF, 0xFF}, Bytes(sixteen.begin(), sixteen.end() - 1), {0x02, 0x00, 'f'},
                 {0x00, 0x00, 0x00}})},
    };
    for (const auto& c : cases) {
        const Bytes stream = encode(c.input);
        EXPECT_EQ(stream, c.stream) << c.what;
        expect_round_trip(c.input, stream, c.what);
    }
}

// Every kind of step, with the windows' far ends: a short match exactly 256 back, a long match
// exactly 4096 back, and a long match of length 3 (with its non-zero e byte) beyond 256.
TEST_F(LzEncode, EveryKindOfStep) {
    Bytes input = test::make_data(test::DataKind::random, 4096, 5);
    // Bytes 4096.. repeat bytes 0.. 18 at a time: long matches exactly 4096 back.
    for (std::size_t i = 0; i < 40; ++i) input.push_back(input[i]);
    // Three bytes that last stood 300 back, then a byte that breaks the match.
    const std::size_t at = input.size() - 300;
    input.insert(input.end(), {input[at], input[at + 1], input[at + 2], 0xEE});
    // Four bytes exactly 256 back.
    const std::size_t near = input.size() - 256;
    input.insert(input.end(), {input[near], input[near + 1], input[near + 2], input[near + 3], 0xEF});

    LzStats stats;
    const Bytes stream = encode(input, &stats);
    expect_round_trip(input, stream, "every kind");
    EXPECT_GT(stats.literals, 0u);
    EXPECT_GT(stats.short_matches, 0u);
    EXPECT_GT(stats.long_matches, 0u);
    EXPECT_GT(stats.long3_matches, 0u);
}

// The round trip for every kind of data at every length where a block's edges lie.
TEST_F(LzEncode, RoundTripsEveryKindAtEveryEdgeLength) {
    for (test::DataKind kind : test::all_kinds) {
        for (std::size_t length : test::edge_lengths) {
            const Bytes input = test::make_data(kind, length, static_cast<unsigned>(length));
            const std::string what = std::string(test::kind_name(kind)) + " " + std::to_string(length);
            expect_round_trip(input, encode(input), what);
        }
    }
}

// Random lengths and mixtures, so that steps straddle control words at every bit position.
TEST_F(LzEncode, RoundTripsRandomMixtures) {
    std::mt19937 rng(11);
    for (int trial = 0; trial < 200; ++trial) {
        Bytes input;
        const std::size_t length = rng() % (block_size + 1);
        while (input.size() < length) {
            const auto kind = test::all_kinds[rng() % test::all_kinds.size()];
            const Bytes piece = test::make_data(kind, 1 + rng() % 600, static_cast<unsigned>(rng()));
            input.insert(input.end(), piece.begin(), piece.end());
        }
        input.resize(length);
        expect_round_trip(input, encode(input), "mixture " + std::to_string(trial));
    }
}

TEST_F(LzEncode, CompressesWhatRepeats) {
    EXPECT_LT(encode(Bytes(block_size, 0)).size(), 1500u);
    EXPECT_LT(encode(test::make_data(test::DataKind::period256, block_size)).size(), 1800u);
}

TEST_F(LzEncode, RefusesMoreThanABlock) {
    Bytes stream = {1, 2, 3};
    EXPECT_FALSE(lz_encode(Bytes(block_size + 1, 7), *encoder, stream));
    EXPECT_TRUE(stream.empty());
}

}  // namespace
}  // namespace zel
