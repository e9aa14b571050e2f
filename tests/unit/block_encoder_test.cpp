// Blocks of every codec made to decode to chosen bytes: the running sums' inverses, the
// regrouping codecs' inverses and what they can carry, and whole blocks checked by decoding.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/interleave_regroup.h"
#include "codecs/regroup.h"
#include "codecs/running_sum.h"
#include "tests/support/writer_test_data.h"
#include "writer/block_encoder.h"
#include "writer/difference.h"
#include "writer/regroup_inverse.h"

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Regroup = void (*)(BlockBuffer&, std::int32_t, CodecScratch&);

struct RegroupCodec {
    std::uint32_t number;
    Regroup regroup;
};
const RegroupCodec regroup_codecs[] = {
    {4, regroup_first_byte},   {5, regroup_middle_byte},   {6, regroup_last_byte},
    {10, regroup_interleaved_first_byte}, {11, regroup_interleaved_middle_byte}, {12, regroup_interleaved_last_byte},
};

// The extractor's regrouping of `restored`, in a zero-filled block as the driver hands it over.
struct Forward {
    std::unique_ptr<BlockBuffer> block = std::make_unique<BlockBuffer>();
    std::unique_ptr<CodecScratch> scratch = std::make_unique<CodecScratch>();

    Bytes operator()(const RegroupCodec& codec, const Bytes& restored) {
        block->fill(0);
        std::copy(restored.begin(), restored.end(), block->begin());
        const auto m = static_cast<std::int32_t>(restored.size());
        codec.regroup(*block, m, *scratch);
        return Bytes(block->begin(), block->begin() + m);
    }
};

Bytes random_bytes(std::mt19937& rng, std::size_t length) {
    Bytes out(length);
    for (std::uint8_t& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

TEST(DifferenceCoding, RunningSumsGiveTheBytesBack) {
    std::mt19937 rng(3);
    for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 255u, 10000u}) {
        const Bytes original = random_bytes(rng, length);
        const auto m = static_cast<std::int32_t>(length);

        Bytes bytes = original;
        difference_one_sum(bytes);
        running_sum(bytes.data(), 1, m);
        EXPECT_EQ(bytes, original) << "codec 2, " << length;

        bytes = original;
        difference_front_end(bytes);
        running_sum(bytes.data(), 2, m);
        running_sum(bytes.data(), 1, m);
        EXPECT_EQ(bytes, original) << "codec 3, " << length;
    }
    // Codec 3's sums (from 2, then from 1) over the worked example 1 2 3 4 5 give 1 3 8 17 31.
    Bytes restored = {1, 3, 8, 17, 31};
    difference_front_end(restored);
    EXPECT_EQ(restored, (Bytes{1, 2, 3, 4, 5}));
}

// For one and two bytes every output is tried: the codec carries exactly the outputs that some
// restored bytes give.
TEST(RegroupInverse, ExactlyTheReachableOutputsOfOneAndTwoBytes) {
    Forward forward;
    for (const RegroupCodec& codec : regroup_codecs) {
        for (std::size_t m : {1u, 2u}) {
            const std::uint32_t count = 1u << (8 * m);
            std::vector<bool> reachable(count);
            for (std::uint32_t value = 0; value < count; ++value) {
                Bytes restored(m);
                for (std::size_t i = 0; i < m; ++i) restored[i] = static_cast<std::uint8_t>(value >> (8 * i));
                const Bytes out = forward(codec, restored);
                std::uint32_t index = 0;
                for (std::size_t i = 0; i < m; ++i) index |= std::uint32_t{out[i]} << (8 * i);
                reachable[index] = true;
            }
            for (std::uint32_t value = 0; value < count; ++value) {
                Bytes out(m);
                for (std::size_t i = 0; i < m; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
                ASSERT_EQ(regroup_can_carry(codec.number, out), reachable[value])
                    << "codec " << codec.number << ", m " << m << ", output " << value;
                Bytes restored(m);
                if (reachable[value]) {
                    ASSERT_TRUE(regroup_inverse(codec.number, out, restored));
                    ASSERT_EQ(forward(codec, restored), out) << "codec " << codec.number;
                }
            }
        }
    }
}

// Longer blocks, at every remainder of m by 3 and at the block buffer's end: whatever the
// extractor makes of random restored bytes is carried, and whatever is carried comes back
// through the inverse exactly. Random outputs are mostly refused for their end bytes, so their
// ends are tied: the last three bytes alike, byte 0 as byte m - 2, half of them zero.
TEST(RegroupInverse, CarriesWhatTheCodecMakesAndMakesWhatItCarries) {
    Forward forward;
    std::mt19937 rng(17);
    const std::size_t lengths[] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 30, 31, 32, 9998, 9999, 10000};
    for (const RegroupCodec& codec : regroup_codecs) {
        for (std::size_t m : lengths) {
            const std::string what = "codec " + std::to_string(codec.number) + ", m " + std::to_string(m);
            const int trials = m > 100 ? 20 : 300;
            int carried = 0;
            for (int trial = 0; trial < trials; ++trial) {
                const Bytes made = forward(codec, random_bytes(rng, m));
                Bytes restored(m);
                ASSERT_TRUE(regroup_can_carry(codec.number, made)) << what;
                ASSERT_TRUE(regroup_inverse(codec.number, made, restored)) << what;
                ASSERT_EQ(forward(codec, restored), made) << what;

                Bytes out = random_bytes(rng, m);
                const auto tie = static_cast<std::uint8_t>(rng() % 2 == 0 ? 0 : 0x11 * (rng() % 16));
                out[m - 1] = out[m - 2] = out[m - 3] = tie;
                out[0] = tie;
                if (!regroup_can_carry(codec.number, out)) continue;
                ++carried;
                ASSERT_TRUE(regroup_inverse(codec.number, out, restored)) << what;
                ASSERT_EQ(forward(codec, restored), out) << what;
            }
            EXPECT_GT(carried, trials / 4) << what;
        }
    }
}

// What the ends of a block allow, one case each: the rules behind the refusals.
TEST(RegroupInverse, TheTiedEndBytes) {
    const struct {
        std::uint32_t codec;
        Bytes out;
        bool carried;
    } cases[] = {
        {4, {0x00}, true},                      // m = 1: a zero byte only
        {4, {0x05}, false},
        {4, {0x12, 0x33}, true},                // r = 2: the last byte's nibbles agree
        {4, {0x12, 0x34}, false},
        {4, {0x12, 0x34, 0x70}, true},          // r = 0: last nibble 0, hi(34) = 3 within hi(70) = 7
        {4, {0x12, 0x34, 0x71}, false},
        {4, {0x12, 0x34, 0x40}, false},         // 3 is not within 4
        {4, {0x12, 0x34, 0x35, 0x00}, true},    // r = 1: the last byte 0
        {4, {0x12, 0x34, 0x35, 0x01}, false},
        {5, {0x0F}, true},                      // m = 1 (r = 1): high nibble 0
        {5, {0x2F}, false},
        {5, {0xAB, 0xCD, 0xE0}, true},          // r = 0: last nibble 0
        {5, {0xAB, 0xCD, 0xEF}, false},
        {11, {0xAB, 0xCD, 0xEF}, false},
        {5, {0xAB, 0xCD, 0xEF, 0x12, 0x34}, true},  // r = 2: anything
        {6, {0xA5, 0x15, 0x0C}, true},          // r = 0: hi(last) 0, lo(byte 1) = lo(byte 0)
        {6, {0xA5, 0x16, 0x0C}, false},
        {12, {0xA5, 0x15, 0x1C}, false},
        {6, {0xFF, 0xFF, 0x0F, 0xFF}, true},    // r = 1: hi(byte m - 2) 0
        {6, {0xFF, 0xFF, 0x1F, 0xFF}, false},
        {10, {0xAB, 0xCD, 0xE0}, true},         // r = 0: last nibble 0
        {10, {0xAB, 0xCD, 0xE1}, false},
        {10, {0xAB, 0xCD, 0xE7, 0x7F}, true},   // r = 1: lo(byte m - 2) = hi(last)
        {10, {0xAB, 0xCD, 0xE7, 0x8F}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(regroup_can_carry(c.codec, c.out), c.carried)
            << "codec " << c.codec << ", " << c.out.size() << " bytes";
    }
}

// Whole blocks through the extractor's own codecs, decoded here again: every codec, every kind
// of data, every edge length. A codec that refuses must be one whose rules tie those bytes.
TEST(EncodeBlock, EveryCodecDecodesBackToItsBytes) {
    auto encoder = std::make_unique<BlockEncoder>();
    auto block = std::make_unique<BlockBuffer>();
    auto scratch = std::make_unique<CodecScratch>();
    Bytes payload;
    for (std::uint32_t codec : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 10u, 11u, 12u}) {
        for (test::DataKind kind : test::all_kinds) {
            for (std::size_t length : test::edge_lengths) {
                const Bytes bytes = test::make_data(kind, length, 3);
                const std::string what = "codec " + std::to_string(codec) + ", " +
                                         test::kind_name(kind) + " " + std::to_string(length);
                const BlockEncoding result = encode_block(codec, bytes, *encoder, payload);
                ASSERT_NE(result, BlockEncoding::mismatch) << what;
                if (result == BlockEncoding::cannot_carry) {
                    EXPECT_TRUE(is_regroup_codec(codec) && !regroup_can_carry(codec, bytes)) << what;
                    if (length % 3 == 2) {
                        EXPECT_EQ(codec, 4u) << what;  // the others carry any such block
                    }
                    EXPECT_TRUE(payload.empty());
                    continue;
                }
                if (codec == 0) {
                    EXPECT_EQ(payload, bytes) << what;
                    continue;
                }
                block->fill(0);
                const BlockResult decoded = find_codec(codec)(payload, *block, *scratch);
                EXPECT_FALSE(decoded.corrupt) << what;
                ASSERT_EQ(static_cast<std::size_t>(decoded.length), length) << what;
                EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), block->begin())) << what;
            }
        }
    }
}

TEST(EncodeBlock, RefusesWhatNoBlockHolds) {
    auto encoder = std::make_unique<BlockEncoder>();
    Bytes payload = {1};
    EXPECT_EQ(encode_block(7, Bytes(10, 0), *encoder, payload), BlockEncoding::cannot_carry);
    EXPECT_EQ(encode_block(13, Bytes(10, 0), *encoder, payload), BlockEncoding::cannot_carry);
    EXPECT_EQ(encode_block(1, Bytes(block_size + 1, 0), *encoder, payload), BlockEncoding::cannot_carry);
    EXPECT_EQ(encode_block(4, Bytes{0x12, 0x34}, *encoder, payload), BlockEncoding::cannot_carry);
    EXPECT_TRUE(payload.empty());
}

// Blocks of packed tone samples that start on a group's first, middle or last byte: the codec
// whose groups start there packs them far better than the plain compressor.
TEST(EncodeBlock, RegroupingPaysOnSamplesInPhase) {
    auto encoder = std::make_unique<BlockEncoder>();
    const Bytes samples = test::packed(test::tone_samples(7000, 440.0, 1500.0));
    Bytes plain;
    Bytes regrouped;
    const struct {
        std::size_t start;
        std::uint32_t codec;
    } cases[] = {{0, 4}, {1, 5}, {2, 6}, {0, 10}, {1, 11}, {2, 12}};
    for (const auto& c : cases) {
        const std::span<const std::uint8_t> bytes(samples.data() + c.start, 9998);
        ASSERT_EQ(encode_block(1, bytes, *encoder, plain), BlockEncoding::ok);
        const BlockEncoding result = encode_block(c.codec, bytes, *encoder, regrouped);
        if (c.codec == 4 && result == BlockEncoding::cannot_carry) continue;  // its tied last byte
        ASSERT_EQ(result, BlockEncoding::ok) << c.codec;
        EXPECT_LT(regrouped.size() * 10, plain.size() * 8) << c.codec;
    }
}

}  // namespace
}  // namespace zel
