#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "codecs/codec.h"
#include "codecs/lz_decode.h"
#include "codecs/running_sum.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/lz_stream.h"

namespace zel {
namespace {

using test::Bytes;

TEST(RunningSum, Passes) {
    struct Case {
        Bytes bytes;
        std::int32_t start;
        std::int32_t length;
        Bytes expected;
    };
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, 1, 5, {1, 3, 6, 10, 15}},
        {{1, 2, 3, 4, 5}, 2, 5, {1, 2, 5, 9, 14}},     // byte 0 takes no part
        {{10, 20, 250, 7}, 1, 4, {10, 30, 24, 31}},    // 30 + 250 wraps
        {{10, 20, 250, 7}, 2, 4, {10, 20, 14, 21}},    // 20 + 250 wraps
        {{255, 1, 255, 1}, 1, 4, {255, 0, 255, 0}},
        {{1, 2, 3, 4, 5}, 1, 3, {1, 3, 6, 4, 5}},      // bytes from the length on stay
        {{1, 2, 3}, 2, 2, {1, 2, 3}},                  // length = start: nothing
        {{1, 2, 3}, 2, 1, {1, 2, 3}},                  // length below start: nothing
        {{1, 2, 3}, 1, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        Bytes bytes = c.bytes;
        running_sum(bytes.data(), c.start, c.length);
        EXPECT_EQ(bytes, c.expected) << "start " << c.start << ", length " << c.length;
    }
}

using test::literal_stream;

struct Decoded {
    Bytes output;
    bool corrupt = false;
};

// Runs `codec` on an exact-size heap copy of `stream` into a fresh zero block buffer, and checks
// that every byte from the returned length on is still zero.
Decoded run_codec(BlockCodec codec, const Bytes& stream) {
    auto copy = std::make_unique<std::uint8_t[]>(stream.size());
    std::copy(stream.begin(), stream.end(), copy.get());
    auto block = std::make_unique<BlockBuffer>();
    auto scratch = std::make_unique<CodecScratch>();
    const BlockResult result = codec({copy.get(), stream.size()}, *block, *scratch);
    const auto m = static_cast<std::ptrdiff_t>(std::clamp<std::int32_t>(result.length, 0, 10'000));
    EXPECT_EQ(result.length, m);
    EXPECT_TRUE(std::all_of(block->begin() + m, block->end(), [](std::uint8_t b) { return b == 0; }))
        << "a byte from m on was written";
    return {Bytes(block->begin(), block->begin() + m), result.corrupt};
}

TEST(RunningSumCodecs, UndoTheDifferences) {
    struct Case {
        Bytes decoded;  // what the decompressor writes
        Bytes codec2;
        Bytes codec3;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{7}, {7}, {7}},
        {{200, 100}, {200, 44}, {200, 44}},  // codec 3's first pass does nothing
        {{1, 2, 3}, {1, 3, 6}, {1, 3, 8}},
        {{1, 2, 3, 4, 5}, {1, 3, 6, 10, 15}, {1, 3, 8, 17, 31}},  // not codec 2's pass twice
        {{10, 20, 250, 7}, {10, 30, 24, 31}, {10, 30, 44, 65}},
    };
    for (const Case& c : cases) {
        const Bytes stream = literal_stream(c.decoded);
        EXPECT_EQ(run_codec(find_codec(1), stream).output, c.decoded);
        EXPECT_EQ(run_codec(find_codec(2), stream).output, c.codec2);
        EXPECT_EQ(run_codec(find_codec(3), stream).output, c.codec3);
        EXPECT_FALSE(run_codec(find_codec(3), stream).corrupt);
        BlockBuffer block{};
        CodecScratch scratch;
        EXPECT_EQ(find_codec(3)(stream, block, scratch).length, static_cast<std::int32_t>(c.decoded.size()));
    }
}

TEST(RunningSumCodecs, AFullBlock) {
    const Bytes stream = literal_stream(Bytes(block_size, 1));
    const Decoded codec2 = run_codec(find_codec(2), stream);
    const Decoded codec3 = run_codec(find_codec(3), stream);
    ASSERT_EQ(codec2.output.size(), block_size);
    ASSERT_EQ(codec3.output.size(), block_size);
    for (std::size_t i : {std::size_t{0}, std::size_t{1}, std::size_t{255}, block_size - 1}) {
        // Codec 2: 1 + i. Codec 3: first pass 1, 1, 2, 3, ..., i; second pass 1 + i (i + 1) / 2.
        EXPECT_EQ(codec2.output[i], static_cast<std::uint8_t>(1 + i)) << i;
        EXPECT_EQ(codec3.output[i], static_cast<std::uint8_t>(1 + i * (i + 1) / 2)) << i;
    }
}

// A corrupt stream keeps the bytes of its completed steps, and the sums run over those.
TEST(RunningSumCodecs, CorruptBlocksAreSummedToo) {
    Bytes stream = literal_stream({1, 2, 3, 4, 5});
    stream.resize(stream.size() - 3);  // the end marker's bytes are missing
    const Decoded cases[] = {
        run_codec(find_codec(1), stream),
        run_codec(find_codec(2), stream),
        run_codec(find_codec(3), stream),
    };
    EXPECT_TRUE(cases[0].corrupt && cases[1].corrupt && cases[2].corrupt);
    EXPECT_EQ(cases[0].output, (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(cases[1].output, (Bytes{1, 3, 6, 10, 15}));
    EXPECT_EQ(cases[2].output, (Bytes{1, 3, 8, 17, 31}));
}

}  // namespace
}  // namespace zel
