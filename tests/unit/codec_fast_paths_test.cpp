// The wide paths of the decompressor, the running sums and the 12-bit widening, against plain
// byte-at-a-time rules written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "codecs/lz_decode.h"
#include "codecs/running_sum.h"
#include "output/wav.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/lz_stream.h"

namespace zel {
namespace {

using test::Bytes;

// ---- the decompressor ----

using test::LzStream;

void put_literals(LzStream& s, std::size_t count, std::mt19937& random) {
    for (std::size_t i = 0; i < count; ++i) test::put_literal(s, random() & 0xFF);
}

// Short for length 3 to 6 and distance up to 256 when `short_form`, else long (a length-3 long
// match with e = 0x5A).
void put_match(LzStream& s, std::size_t length, std::size_t distance, bool short_form) {
    const auto l = static_cast<unsigned>(length);
    const auto d = static_cast<unsigned>(distance);
    if (short_form) {
        test::put_short_match(s, l, d);
    } else {
        test::put_long_match(s, l, d, 0x5A);
    }
}

// Decodes an exact-size heap copy of the stream into a zero block buffer; the result must be
// the stream's output, well formed, with every byte after it zero.
void expect_decodes(const LzStream& s) {
    const auto copy = std::make_unique<std::uint8_t[]>(s.bytes.size());
    std::copy(s.bytes.begin(), s.bytes.end(), copy.get());
    auto block = std::make_unique<BlockBuffer>();
    block->fill(0);
    const BlockResult result = lz_decode({copy.get(), s.bytes.size()}, *block);
    ASSERT_FALSE(result.corrupt);
    ASSERT_EQ(static_cast<std::size_t>(result.length), s.output.size());
    ASSERT_TRUE(std::equal(s.output.begin(), s.output.end(), block->begin()));
    ASSERT_TRUE(std::all_of(block->begin() + result.length, block->end(), [](std::uint8_t b) { return b == 0; }));
}

// Output up to `count` bytes cheaply: varied literals, then long matches far back.
void fill_to(LzStream& s, std::size_t count, std::mt19937& random) {
    put_literals(s, std::min<std::size_t>(64, count - s.output.size()), random);
    while (count - s.output.size() >= 3) put_match(s, std::min<std::size_t>(18, count - s.output.size()), 61, false);
    put_literals(s, count - s.output.size(), random);
}

const std::size_t distances[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                                 19, 20, 23, 24, 31, 100, 255, 256, 257, 1000, 4095, 4096};

// Every length at every short and a few far distances, in both forms where the short form
// reaches, at every control-bit phase, far from both ends: the wide copies repeat the distance's
// pattern as the forward copy does, and the bytes they write past the match are overwritten.
TEST(LzFastPath, MatchesOfEveryLengthAndShortDistance) {
    std::mt19937 random(7);
    for (std::size_t distance : distances) {
        for (std::size_t length = 3; length <= 18; ++length) {
            for (unsigned phase = 0; phase < 16; ++phase) {
                if (distance > 24 && phase % 5 != 0) continue;  // far ones at a few phases
                for (bool short_form : {false, true}) {
                    if (short_form && (length > 6 || distance > 256)) continue;
                    SCOPED_TRACE("length " + std::to_string(length) + ", distance " + std::to_string(distance) +
                                 ", phase " + std::to_string(phase) + (short_form ? ", short" : ", long"));
                    LzStream s;
                    put_literals(s, 20 + distance + phase, random);
                    put_match(s, length, distance, short_form);
                    put_match(s, std::size_t{3} + random() % 16, std::size_t{1} + random() % 20, false);  // a second right after
                    put_literals(s, 40, random);
                    test::put_end(s);
                    expect_decodes(s);
                }
            }
        }
    }
}

// The same matches as the last steps of the stream, and as steps that end at or just short of
// the end of the block buffer.
TEST(LzFastPath, MatchesNearTheEnds) {
    std::mt19937 random(8);
    for (std::size_t distance : distances) {
        for (std::size_t length = 3; length <= 18; ++length) {
            SCOPED_TRACE("length " + std::to_string(length) + ", distance " + std::to_string(distance));
            LzStream s;
            put_literals(s, distance + 30, random);
            put_match(s, length, distance, false);
            test::put_end(s);
            expect_decodes(s);
            if (distance > 24 && distance != 4096) continue;  // the block's end: the short ones
            for (std::size_t short_of : {0u, 1u, 20u}) {
                LzStream t;
                fill_to(t, block_size - length - short_of - 30, random);
                put_literals(t, 30, random);
                put_match(t, length, distance, false);
                put_literals(t, short_of, random);
                test::put_end(t);
                expect_decodes(t);
            }
        }
    }
}

// Runs of 0 to 16 literals starting at every bit of the control word, between matches, far
// from both ends: a run stops at the word's 16th bit and at the next match, whatever its length.
TEST(LzFastPath, LiteralRunsAtEveryPhase) {
    std::mt19937 random(9);
    for (unsigned phase = 0; phase < 16; ++phase) {
        for (std::size_t run = 0; run <= 16; ++run) {
            SCOPED_TRACE("phase " + std::to_string(phase) + ", run " + std::to_string(run));
            LzStream s;
            put_literals(s, 20 + phase, random);
            put_match(s, 3, 1, true);
            put_literals(s, run, random);
            put_match(s, 5, 2, true);
            put_literals(s, run, random);
            put_match(s, 9, 13, false);
            put_literals(s, 40, random);
            test::put_end(s);
            expect_decodes(s);
        }
    }
}

// ---- the running sums ----

Bytes random_bytes(std::size_t count, std::mt19937& random) {
    Bytes bytes(count);
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

// bytes[i] += bytes[i - 1] for i from `start` on, one at a time.
void plain_sum(Bytes& bytes, std::size_t start, std::size_t length) {
    for (std::size_t i = start; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(bytes[i] + bytes[i - 1]);
}

std::vector<std::size_t> sum_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (std::size_t n : {63u, 64u, 65u, 66u, 1001u, 9999u, 10000u}) lengths.push_back(n);
    return lengths;
}

TEST(RunningSumWide, EveryLengthFromOneAndTwo) {
    std::mt19937 random(10);
    for (std::size_t length : sum_lengths()) {
        for (bool all_255 : {false, true}) {
            for (std::int32_t start : {1, 2}) {
                SCOPED_TRACE("length " + std::to_string(length) + ", start " + std::to_string(start) +
                             (all_255 ? ", all 255" : ""));
                // Bytes after the length must stay as they are.
                Bytes bytes = all_255 ? Bytes(length + 9, 255) : random_bytes(length + 9, random);
                Bytes expected = bytes;
                plain_sum(expected, static_cast<std::size_t>(start), length);
                running_sum(bytes.data(), start, static_cast<std::int32_t>(length));
                ASSERT_EQ(bytes, expected);
            }
        }
    }
}

// Codec 2 sums once from index 1; codec 3 (and the front end of the regrouping codecs) from
// index 2 and then from index 1, in one pass.
TEST(RunningSumWide, CodecsTwoAndThree) {
    std::mt19937 random(11);
    for (std::size_t length : sum_lengths()) {
        for (bool all_255 : {false, true}) {
            SCOPED_TRACE("length " + std::to_string(length) + (all_255 ? ", all 255" : ""));
            const Bytes bytes = all_255 ? Bytes(length, 255) : random_bytes(length, random);
            const Bytes stream = test::literal_stream(bytes);
            Bytes two = bytes;
            plain_sum(two, 1, length);
            Bytes three = bytes;
            plain_sum(three, 2, length);
            plain_sum(three, 1, length);
            struct Run {
                BlockCodec codec;
                const Bytes& expected;
            };
            CodecScratch scratch{};
            for (const Run& run : {Run{find_codec(2), two}, Run{find_codec(3), three}}) {
                auto block = std::make_unique<BlockBuffer>();
                block->fill(0);
                const BlockResult result = run.codec(stream, *block, scratch);
                ASSERT_FALSE(result.corrupt);
                ASSERT_EQ(static_cast<std::size_t>(result.length), length);
                ASSERT_TRUE(std::equal(run.expected.begin(), run.expected.end(), block->begin()));
                ASSERT_TRUE(std::all_of(block->begin() + result.length, block->end(), [](std::uint8_t b) { return b == 0; }));
            }
            auto block = std::make_unique<BlockBuffer>();
            block->fill(0);
            ASSERT_EQ(static_cast<std::size_t>(find_codec(3)(stream, *block, scratch).length), length);
            ASSERT_TRUE(std::equal(three.begin(), three.end(), block->begin()));
        }
    }
}

// ---- the 12-bit widening ----

TEST(WidenWide, EveryShortLengthAtEveryOffset) {
    std::mt19937 random(12);
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (std::size_t n : {46u, 47u, 48u, 49u, 50u, 63u, 64u, 65u, 95u, 96u, 97u, 1000u, 1001u, 1002u}) lengths.push_back(n);
    for (std::size_t length : lengths) {
        for (std::size_t offset = 0; offset < 8; ++offset) {
            // The sound ends right after the data, or runs on for a few bytes that the last group
            // may take.
            for (std::size_t after : {0u, 1u, 2u, 9u}) {
                SCOPED_TRACE("length " + std::to_string(length) + ", offset " + std::to_string(offset) +
                             ", bytes after " + std::to_string(after));
                const Bytes bytes = random_bytes(offset + length + after, random);
                // Exact-size heap copies, so that the sanitizer build sees any access past them.
                const auto sound = std::make_unique<std::uint8_t[]>(bytes.size());
                std::copy(bytes.begin(), bytes.end(), sound.get());
                const std::size_t total = 4 * length / 3 + 3;
                const auto out = std::make_unique<std::uint8_t[]>(total);
                std::fill(out.get(), out.get() + total, 0xEE);
                widen_12bit({sound.get(), bytes.size()}, offset, static_cast<std::uint32_t>(length), out.get());
                ASSERT_EQ(Bytes(out.get(), out.get() + total), test::widened_12bit(bytes, offset, length));
            }
        }
    }
}

}  // namespace
}  // namespace zel
