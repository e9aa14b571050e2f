// Damaged bundles through the whole extraction, in memory: what is said, which files are
// written and with what bytes, and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "bundle/extract.h"
#include "tests/support/extractor_run.h"
#include "codecs/codec.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/lz_stream.h"

namespace zel {
namespace {

using test::Bytes;
using test::concat;
using test::TestBlock;
using test::TestBundle;
using test::TestEntry;

using test::Outcome;

Outcome run(const Bytes& bundle) { return test::extract_in_memory(bundle); }

Bytes pattern(std::size_t size, unsigned seed) {
    Bytes out(size);
    std::uint32_t x = seed;
    for (std::uint8_t& byte : out) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    return out;
}

using test::shared_entry_bundle;

// ---- the directory ----

// The builder puts the directory last, so each cut below its start leaves the header's
// directory offset past the end, and each cut inside it leaves the records before the cut.
TEST(DamagedDirectory, FileCutAtEveryPoint) {
    const Bytes sound = test::sound_12bit(22050, 1, pattern(9, 1));
    const Bytes whole = shared_entry_bundle({.blocks = {{0, sound}}}, 84);
    const Outcome full = run(whole);
    ASSERT_EQ(full.text, "");
    ASSERT_EQ(full.files.size(), 84u);
    const std::size_t directory = whole.size() - 84 * 20;

    for (std::size_t size = 0; size < whole.size(); ++size) {
        SCOPED_TRACE(size);
        const Outcome cut = run(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));
        if (size < directory) {
            EXPECT_EQ(cut.status, 1);
            EXPECT_EQ(cut.text, "ZEL music bundle truncated\n");
            EXPECT_TRUE(cut.files.empty());
            continue;
        }
        const std::size_t records = (size - directory) / 20;
        EXPECT_EQ(cut.status, 0);
        EXPECT_EQ(cut.text, "ZEL music bundle truncated\nZEL music bundle has only " +
                                std::to_string(records) + " entries\n");
        ASSERT_EQ(cut.files.size(), records);
        for (std::size_t i = 0; i < records; ++i) {
            const std::string name = test::wav_name(static_cast<int>(i));
            EXPECT_EQ(cut.files.at(name), full.files.at(name)) << name;
        }
    }
}

// The count is the file's word only as far as whole records fit.
TEST(DamagedDirectory, EntryCountBeyondTheFile) {
    const TestEntry entry{.blocks = {{0, test::sound_12bit(8000, 1, {1, 2, 3})}}};
    for (std::int32_t count : {85, 0x7FFFFFFF}) {
        SCOPED_TRACE(count);
        TestBundle bundle;
        bundle.entries.assign(84, entry);
        bundle.entry_count = count;
        const Outcome result = run(test::build_bundle(bundle));
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.text, "ZEL music bundle truncated\n");
        EXPECT_EQ(result.files.size(), 84u);
    }
}

// ---- block tables ----

TEST(DamagedEntry, TwoThousandFiveHundredBlocksAreAllowed) {
    const Bytes sound = test::sound_12bit(8000, 1, pattern(30, 2));
    TestEntry entry;
    for (std::size_t i = 0; i < 2500; ++i) {
        // The sound a byte a block, the rest empty blocks.
        entry.blocks.push_back({0, i < sound.size() ? Bytes{sound[i]} : Bytes{}});
    }
    TestBundle bundle;
    bundle.entries.push_back(entry);
    bundle.entries.push_back({.blocks = {{0, sound}}});
    const Outcome result = run(test::build_bundle(bundle));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.text, "ZEL music bundle has only 2 entries\n");
    ASSERT_EQ(result.files.size(), 2u);
    EXPECT_EQ(result.files.at("zelmusic000.wav"), result.files.at("zelmusic001.wav"));
}

// ---- corrupt compressed streams ----

// The steps of a literal for each byte, without an end marker.
test::LzStream literals_of(const Bytes& bytes) {
    test::LzStream s;
    for (std::uint8_t byte : bytes) test::put_literal(s, byte);
    return s;
}

Bytes with_end(test::LzStream s) {
    test::put_end(s);
    return s.bytes;
}

using test::literal_stream;

// What a codec gives for a compressed block.
Bytes decode(std::uint32_t codec, const Bytes& compressed, bool* corrupt = nullptr) {
    BlockBuffer block{};
    CodecScratch scratch{};
    const BlockResult result = find_codec(codec)(compressed, block, scratch);
    if (corrupt != nullptr) *corrupt = result.corrupt;
    return Bytes(block.begin(), block.begin() + result.length);
}

// A block that breaks a limit keeps the bytes of its completed steps, and its codec's later
// stages run on them: it gives what a well-formed block of those steps alone gives. The
// message names the block's index in the table, unknown and plain blocks counted.
TEST(CorruptBlocks, KeepTheCompletedStepsInEveryCodec) {
    const Bytes literals = pattern(200, 3);
    struct Fault {
        const char* what;
        Bytes stream;
        Bytes kept;  // the literals of the completed steps
    };
    // After the literals, a short match of length 6 from one byte before the first output byte.
    test::LzStream early = literals_of(literals);
    for (unsigned bit : {0u, 0u, 1u, 1u}) test::put_bit(early, bit);
    test::put_byte(early, static_cast<unsigned>(256 - (literals.size() + 1)));
    const Bytes cut_end = literal_stream(literals);
    const Bytes full = pattern(block_size, 4);
    const Fault faults[] = {
        {"fewer than 2 bytes", {0xFF}, {}},
        {"cut inside the end marker", Bytes(cut_end.begin(), cut_end.end() - 1), literals},
        {"no end marker", literals_of(literals).bytes, literals},
        {"a match from before the output", with_end(early), literals},
        {"output past 10,000 bytes", literal_stream(concat({full, Bytes{0x55}})), full},
    };
    const std::uint32_t codecs[] = {1, 2, 3, 4, 5, 6, 10, 11, 12};
    for (const Fault& fault : faults) {
        for (std::uint32_t codec : codecs) {
            SCOPED_TRACE(std::string(fault.what) + ", codec " + std::to_string(codec));
            bool corrupt = false;
            const Bytes expected = decode(codec, literal_stream(fault.kept));
            ASSERT_EQ(expected.size(), fault.kept.size());
            EXPECT_EQ(decode(codec, fault.stream, &corrupt), expected);
            EXPECT_TRUE(corrupt);

            const Bytes tail = {0xA1, 0xB2, 0xC3};
            const Bytes head = test::sound(concat({test::frmt_chunk(12, 8000, 1),
                                                   test::data_chunk(static_cast<std::uint32_t>(expected.size() + 3), {})}));
            const TestEntry entry{.blocks = {{0, head}, {7, {1}}, {codec, fault.stream}, {0, tail}}};
            const Outcome result = run(shared_entry_bundle(entry, 2));
            EXPECT_EQ(result.status, 0);
            EXPECT_EQ(result.text,
                      "ZEL music bundle has only 2 entries\n"
                      "Unknown codec 7!\nCorrupt block 2 in compressed sound 0\n"
                      "Unknown codec 7!\nCorrupt block 2 in compressed sound 1\n");
            const Bytes widened = test::widened_12bit(concat({expected, tail}));
            const Bytes& file = result.files.at("zelmusic001.wav");
            ASSERT_EQ(file.size(), 44 + widened.size());
            EXPECT_EQ(Bytes(file.begin() + 44, file.end()), widened);
        }
    }
}

// The limit on the assembled sound counts decoded blocks as they are appended: within one
// block the corrupt-block message comes first, then "too large". The sounds reach the limit
// by one 1,000,000-byte payload that many block records name.
TEST(AssembledLimit, DecodedBlocksCountToo) {
    const Bytes head = test::sound(concat({test::frmt_chunk(16, 8000, 1), test::data_chunk(0, {})}));
    const std::uint32_t chunk = 1'000'000;
    auto sound_of = [&](std::size_t before_last, const Bytes& last) {
        const std::size_t fill = before_last - head.size();
        const std::size_t repeats = (fill + chunk - 1) / chunk;
        const std::size_t count = 1 + repeats + 1;
        const auto chunk_at = static_cast<std::uint32_t>(16 + 16 * count + head.size());
        TestEntry entry{.blocks = {{0, head}, {0, Bytes(chunk, 0x11)}}};
        for (std::size_t i = 1; i < repeats; ++i) {
            const std::size_t left = fill - i * chunk;
            entry.blocks.push_back({0, {}, chunk_at, static_cast<std::uint32_t>(std::min<std::size_t>(left, chunk))});
        }
        entry.blocks.push_back({1, last});
        return entry;
    };
    const Bytes twenty = pattern(20, 5);
    TestBundle bundle;
    bundle.entries = {
        sound_of(max_assembled - 19, literals_of(twenty).bytes),  // corrupt, then too large
        sound_of(max_assembled - 19, literal_stream(twenty)),     // too large
        sound_of(max_assembled - 20, literal_stream(twenty)),     // exactly the limit
    };
    const std::size_t last_block = bundle.entries[0].blocks.size() - 1;
    const Outcome result = run(test::build_bundle(bundle));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.text, "ZEL music bundle has only 3 entries\n"
                           "Corrupt block " + std::to_string(last_block) + " in compressed sound 0\n"
                           "Compressed sound 0 too large\nCompressed sound 1 too large\n");
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files.count("zelmusic002.wav"), 1u);
}

}  // namespace
}  // namespace zel
