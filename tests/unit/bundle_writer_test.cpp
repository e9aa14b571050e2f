// Sounds and bundles made by the writer and read by the extractor: the sound's layout, the cut
// into blocks, the bundle's layout, and the samples that come out of the WAV files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "tests/support/extractor_run.h"
#include "output/console.h"
#include "output/sound_header.h"
#include "output/wav.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/run_program.h"
#include "tests/support/writer_test_data.h"
#include "writer/bundle_writer.h"
#include "writer/pack_sound.h"
#include "writer/sound_builder.h"

namespace zel {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::uint16_t>;

using test::bytes_of;

BuiltSound built(const SoundLayout& layout) {
    BuiltSound sound;
    EXPECT_EQ(build_sound(layout, sound), BuildStatus::ok);
    return sound;
}

SoundLayout sound_of(const Samples& samples, std::uint32_t channels) {
    SoundLayout layout;
    layout.channels = channels;
    EXPECT_TRUE(pack_12bit(samples, layout.data));
    return layout;
}

// The WAV file's sample data for these 12-bit samples: (v - 2048) * 16, little-endian, then the
// zero bytes by which the data length floor(4e / 3) + 3 exceeds them. An odd last sample is
// packed in a group of two bytes, whose missing third byte reads as 0: a second sample of 0.
Bytes widened(const Samples& samples) {
    Bytes out;
    for (std::size_t i = 0; i < samples.size() + samples.size() % 2; ++i) {
        const unsigned v = i < samples.size() ? samples[i] : 0u;
        const auto wide = static_cast<std::uint16_t>((v - 2048u) * 16u);
        out.push_back(static_cast<std::uint8_t>(wide));
        out.push_back(static_cast<std::uint8_t>(wide >> 8));
    }
    const std::size_t e = samples.size() / 2 * 3 + (samples.size() % 2) * 2;
    out.resize(4 * e / 3 + 3, 0);
    return out;
}

class Writer : public ::testing::Test {
protected:
    PackedSound pack(const BuiltSound& sound, const PackOptions& options) {
        PackedSound packed;
        const PackResult result = pack_sound(sound.bytes, sound.data_offset, options, *encoder, packed);
        EXPECT_EQ(result.status, PackStatus::ok) << pack_result_text(result);
        return packed;
    }

    std::unique_ptr<BlockEncoder> encoder = std::make_unique<BlockEncoder>();
};

TEST(SoundBuilder, TheTagWalkFindsWhatWasLaidOut) {
    SoundLayout layout;
    layout.sample_rate = 11025;
    layout.channels = 2;
    layout.chunks = {{"TEXT", bytes_of("a tune")}, {"REGN", Bytes(12, 1)}, {"STOP", {}}, {"JUMP", {0, 0, 0, 4}}};
    layout.data = {1, 2, 3, 4, 5, 6};
    const BuiltSound sound = built(layout);
    EXPECT_EQ(Bytes(sound.bytes.begin(), sound.bytes.begin() + 4), bytes_of("yBRE"));
    EXPECT_EQ(sound.data_offset, 16u + 28 + 14 + 20 + 8 + 12 + 8);
    EXPECT_EQ(Bytes(sound.bytes.begin() + static_cast<std::ptrdiff_t>(sound.data_offset), sound.bytes.end()), layout.data);

    Console console;
    SoundHeader header;
    ASSERT_EQ(parse_sound_header(sound.bytes, 0, console_sink(console), header), EntryStatus::ok);
    EXPECT_EQ(console.text, "");
    EXPECT_EQ(header.format.bits_per_sample, 12u);
    EXPECT_EQ(header.format.sample_rate, 11025u);
    EXPECT_EQ(header.format.channels, 2u);
    EXPECT_EQ(header.data_offset, sound.data_offset);
    EXPECT_EQ(header.data_length, 6u);
}

TEST(SoundBuilder, RefusesChunksTheWalkWouldMisread) {
    SoundLayout layout;
    layout.chunks = {{"NAME", {}}};
    BuiltSound sound;
    EXPECT_EQ(build_sound(layout, sound), BuildStatus::unknown_chunk);
}

TEST(SoundBuilder, PacksTwelveBitSamplesTwoToThreeBytes) {
    const struct {
        Samples samples;
        Bytes packed;
    } cases[] = {
        {{}, {}},
        {{0x123, 0x456}, {0x23, 0x41, 0x56}},
        {{0x000, 0xFFF, 0x800, 0x7FF}, {0x00, 0xF0, 0xFF, 0x00, 0x78, 0xFF}},
        {{0xABC}, {0xBC, 0x0A}},  // an odd last sample: b0 and b1 alone
    };
    for (const auto& c : cases) {
        Bytes out;
        EXPECT_TRUE(pack_12bit(c.samples, out));
        EXPECT_EQ(out, c.packed);
    }
    Bytes out = {9};
    EXPECT_FALSE(pack_12bit(Samples{0x100, 0x1000}, out));
    EXPECT_TRUE(out.empty());
}

// Blocks of at most a block buffer, back to back over the whole sound, the first ending where
// the sample data starts, each of an allowed codec: the fallback only where none of the others
// carries a byte (codec 4 alone cannot end a block on some of the header's bytes).
TEST_F(Writer, CutsTheSoundIntoBlocksOfAllowedCodecs) {
    const BuiltSound sound = built(sound_of(test::tone_samples(30000, 330.0, 1200.0), 1));
    const PackOptions cases[] = {{{0}, {}}, {{1}, {}}, {{4}, {2}}, {{10, 11, 12}, {0}}, {{}, {}}};
    for (const PackOptions& options : cases) {
        const PackedSound packed = pack(sound, options);
        ASSERT_FALSE(packed.blocks.empty());
        std::size_t total = 0;
        for (const PackedBlock& block : packed.blocks) {
            EXPECT_GT(block.decoded, 0u);
            EXPECT_LE(block.decoded, block_size);
            EXPECT_TRUE(total >= sound.data_offset || total + block.decoded <= sound.data_offset)
                << "a block runs across the start of the sample data";
            const auto listed = [&](const std::vector<std::uint32_t>& codecs) {
                return std::find(codecs.begin(), codecs.end(), block.codec) != codecs.end();
            };
            EXPECT_TRUE(options.codecs.empty() || listed(options.codecs) || listed(options.fallback))
                << block.codec;
            total += block.decoded;
        }
        EXPECT_EQ(total, sound.bytes.size());
        EXPECT_EQ(packed.assembled, sound.bytes.size());
    }
}

// With every codec allowed, each full block of packed samples goes to a regrouping codec whose
// groups start where the block starts (on a group's first, middle or last byte), and the whole
// is far smaller than with the plain compressor.
TEST_F(Writer, PicksTheSmallestCodecPerBlock) {
    const BuiltSound sound = built(sound_of(test::tone_samples(40000, 262.0, 1500.0), 1));
    const PackedSound chosen = pack(sound, {});
    const PackedSound plain = pack(sound, {{1}, {}});
    std::size_t chosen_bytes = 0;
    std::size_t plain_bytes = 0;
    for (const PackedBlock& block : chosen.blocks) chosen_bytes += block.payload.size();
    for (const PackedBlock& block : plain.blocks) plain_bytes += block.payload.size();
    EXPECT_LT(chosen_bytes * 10, plain_bytes * 8);
    std::size_t start = 0;
    for (const PackedBlock& block : chosen.blocks) {
        if (start >= sound.data_offset && block.decoded > block_size - 10) {
            const std::size_t phase = (start - sound.data_offset) % 3;
            const std::uint32_t family = phase == 0 ? 4 : phase == 1 ? 5 : 6;
            EXPECT_TRUE(block.codec == family || block.codec == family + 6)
                << "block at " << start << " (phase " << phase << "): codec " << block.codec;
        }
        start += block.decoded;
    }
}

TEST_F(Writer, SaysWhyItCannotPack) {
    PackedSound packed;
    auto pack_of = [&](const Bytes& bytes, const PackOptions& options) {
        return pack_sound(bytes, 0, options, *encoder, packed);
    };
    PackResult result = pack_of(Bytes(10, 0), {{1, 7}, {}});
    EXPECT_EQ(result.status, PackStatus::unknown_codec);
    EXPECT_EQ(result.codec, 7u);
    result = pack_of(Bytes(10, 0), {{1}, {9}});
    EXPECT_EQ(result.status, PackStatus::unknown_codec);
    EXPECT_EQ(result.codec, 9u);

    // Codec 4 cannot end a block anywhere on these bytes; the fallback can.
    result = pack_of(Bytes(100, 0x12), {{4}, {}});
    EXPECT_EQ(result.status, PackStatus::not_carried);
    EXPECT_EQ(result.position, 0u);
    EXPECT_EQ(pack_of(Bytes(100, 0x12), {{4}, {3}}).status, PackStatus::ok);
    ASSERT_EQ(packed.blocks.size(), 1u);
    EXPECT_EQ(packed.blocks[0].codec, 3u);

    EXPECT_EQ(pack_of(Bytes(max_assembled + 1, 0), {{0}, {}}).status, PackStatus::too_long);
    EXPECT_EQ(pack_of(Bytes(block_size * max_blocks + 1, 0), {{0}, {}}).status,
              PackStatus::too_many_blocks);
}

// The file header, the directory and the "COMP" headers as the extractor reads them, and the
// same bundle whether it goes to memory or to a file.
TEST_F(Writer, BundleLayout) {
    const BuiltSound sound = built(sound_of(test::tone_samples(100, 440.0, 100.0), 1));
    const PackedSound packed = pack(sound, {{3}, {}});

    Bytes memory;
    BundleWriter writer{.memory = &memory};
    ASSERT_EQ(start_bundle(writer), BundleWriteStatus::ok);
    ASSERT_EQ(add_sound(writer, "SONG0001", "ZEL", packed), BundleWriteStatus::ok);
    ASSERT_EQ(add_sound(writer, "B", "", packed), BundleWriteStatus::ok);
    EXPECT_EQ(add_sound(writer, "NINECHARS", "ZEL", packed), BundleWriteStatus::name_too_long);
    writer.status = BundleWriteStatus::ok;  // the failure is kept; here it is let go
    ASSERT_EQ(finish_bundle(writer), BundleWriteStatus::ok);

    InputStream stream = input_from_memory(memory);
    std::vector<DirectoryRecord> directory;
    Console console;
    ASSERT_EQ(read_directory(stream, directory, 1000, console_sink(console)).status, DirectoryStatus::ok);
    ASSERT_EQ(directory.size(), 2u);
    EXPECT_STREQ(directory[0].name, "SONG0001.ZEL");
    EXPECT_STREQ(directory[1].name, "B.");
    std::vector<BlockEntry> blocks;
    for (const DirectoryRecord& entry : directory) {
        ASSERT_EQ(read_block_table(stream, entry.offset, 0, blocks, console_sink(console)), EntryStatus::ok);
        ASSERT_EQ(blocks.size(), packed.blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].codec, packed.blocks[i].codec);
            EXPECT_EQ(blocks[i].size, packed.blocks[i].payload.size());
        }
    }
    EXPECT_EQ(console.text, "");

    const std::string folder = test::make_temporary_directory();
    AtomicFile file;
    ASSERT_EQ(create_atomic(file, folder + "/b.bun"), 0);
    BundleWriter to_file{.file = &file};
    start_bundle(to_file);
    add_sound(to_file, "SONG0001", "ZEL", packed);
    add_sound(to_file, "B", "", packed);
    ASSERT_EQ(finish_bundle(to_file), BundleWriteStatus::ok) << bundle_write_text(to_file);
    ASSERT_EQ(commit_atomic(file, false), 0);
    EXPECT_EQ(test::read_file(folder + "/b.bun"), memory);
    test::remove_tree(folder);
}

// Entries whose blocks share payloads, all payloads after both entries' records and in reverse
// order: extracted, they give the files of the same sounds laid out one after the other. A
// payload before its entry is refused.
TEST_F(Writer, PlacedPayloadsSharedAndInAnyOrder) {
    const BuiltSound sound = built(sound_of(test::tone_samples(9000, 440.0, 900.0), 2));
    const PackedSound packed = pack(sound, {{3, 4, 5, 6}, {1}});
    ASSERT_GE(packed.blocks.size(), 3u);

    Bytes plain;
    BundleWriter plain_writer{.memory = &plain};
    start_bundle(plain_writer);
    add_sound(plain_writer, "A", "ZEL", packed);
    add_sound(plain_writer, "B", "ZEL", packed);
    ASSERT_EQ(finish_bundle(plain_writer), BundleWriteStatus::ok);

    // Payload i at `at[i]`: the payloads follow both entries, last one first.
    const std::size_t count = packed.blocks.size();
    std::vector<std::uint64_t> at(count);
    std::uint64_t next = bundle_header_size + 2 * placed_sound_size(count);
    for (std::size_t i = count; i-- > 0;) {
        at[i] = next;
        next += packed.blocks[i].payload.size();
    }
    std::vector<PlacedBlock> blocks;
    for (std::size_t i = 0; i < count; ++i) {
        blocks.push_back({packed.blocks[i].codec, at[i],
                          static_cast<std::uint32_t>(packed.blocks[i].payload.size())});
    }
    Bytes placed;
    BundleWriter writer{.memory = &placed};
    start_bundle(writer);
    ASSERT_EQ(add_placed_sound(writer, "A", "ZEL", blocks, packed.assembled), BundleWriteStatus::ok);
    ASSERT_EQ(add_placed_sound(writer, "B", "ZEL", blocks, packed.assembled), BundleWriteStatus::ok);
    for (std::size_t i = count; i-- > 0;) {
        ASSERT_EQ(writer.size, at[i]);
        ASSERT_EQ(add_payload(writer, packed.blocks[i].payload), BundleWriteStatus::ok);
    }
    ASSERT_EQ(finish_bundle(writer), BundleWriteStatus::ok);
    EXPECT_LT(placed.size(), plain.size());  // one copy of each payload

    const test::Outcome from_plain = test::extract_in_memory(plain);
    const test::Outcome from_placed = test::extract_in_memory(placed);
    ASSERT_EQ(from_placed.files.size(), 2u);
    EXPECT_EQ(from_placed.text, from_plain.text);
    EXPECT_TRUE(from_placed.files == from_plain.files);

    // The first block's payload would lie before the second entry.
    Bytes refused;
    BundleWriter early{.memory = &refused};
    start_bundle(early);
    blocks[0].position = bundle_header_size + placed_sound_size(count) - 1;
    ASSERT_EQ(add_placed_sound(early, "A", "ZEL", blocks, packed.assembled), BundleWriteStatus::ok);
    EXPECT_EQ(add_placed_sound(early, "B", "ZEL", blocks, packed.assembled), BundleWriteStatus::misplaced);
}

// A bundle stops at the first entry that would take it past what its offsets reach (here a
// smaller limit, in place of 4 GiB), before any byte of that entry is written; what was written
// before it is a bundle that finishes within the limit.
TEST_F(Writer, StopsBeforeTheEntryThatWouldPassTheSizeLimit) {
    const PackedSound packed = pack(built(sound_of(test::tone_samples(300, 440.0, 100.0), 1)), {{3}, {}});
    std::uint64_t entry = sound_header_size + block_record_size * packed.blocks.size();
    for (const PackedBlock& block : packed.blocks) entry += block.payload.size();
    // Room for the header, two entries and their two records, not for a third entry.
    const std::uint64_t limit = bundle_header_size + 2 * (entry + directory_record_size) + entry / 2;
    Bytes memory;
    BundleWriter writer{.memory = &memory, .size_limit = limit};
    ASSERT_EQ(start_bundle(writer), BundleWriteStatus::ok);
    ASSERT_EQ(add_sound(writer, "ONE", "ZEL", packed), BundleWriteStatus::ok);
    ASSERT_EQ(add_sound(writer, "TWO", "ZEL", packed), BundleWriteStatus::ok);
    const Bytes before = memory;
    EXPECT_EQ(check_sound(writer, "THREE", "ZEL", packed), BundleWriteStatus::too_large);
    EXPECT_EQ(add_sound(writer, "THREE", "ZEL", packed), BundleWriteStatus::too_large);
    EXPECT_EQ(memory, before);
    EXPECT_EQ(writer.directory.size(), 2u);

    // Without the third, the two finish within the limit and extract.
    writer.status = BundleWriteStatus::ok;
    ASSERT_EQ(finish_bundle(writer), BundleWriteStatus::ok);
    EXPECT_LE(memory.size(), limit);
    const test::Outcome outcome = test::extract_in_memory(memory);
    EXPECT_EQ(outcome.files.size(), 2u);
    EXPECT_EQ(outcome.text, "ZEL music bundle has only 2 entries\n");
}

TEST_F(Writer, RefusesMoreBlocksThanTheExtractorTakes) {
    PackedSound packed;
    packed.blocks.resize(max_blocks + 1);
    Bytes memory;
    BundleWriter writer{.memory = &memory};
    start_bundle(writer);
    EXPECT_EQ(add_sound(writer, "MANY", "ZEL", packed), BundleWriteStatus::too_many_blocks);
    EXPECT_EQ(finish_bundle(writer), BundleWriteStatus::too_many_blocks);
}

// 84 sounds, mono and stereo, of every codec and of codecs chosen per block, packed into one
// bundle and extracted: each WAV file holds the sound's samples widened as the tool widens
// them.
TEST_F(Writer, ExtractedSamplesAreTheSamplesPacked) {
    const std::vector<PackOptions> codec_sets = {
        {{0}, {}},     {{1}, {}},  {{2}, {}},  {{3}, {}},  {{4}, {1}},         {{5}, {0}},
        {{6}, {2}},    {{10}, {3}}, {{11}, {1}}, {{12}, {1}}, {{}, {}}, {{4, 5, 6}, {1}},
        {{10, 11, 12}, {1}}, {{1, 3}, {}}};
    struct Entry {
        Samples samples;
        std::uint32_t channels;
    };
    std::vector<Entry> entries;
    Bytes memory;
    BundleWriter writer{.memory = &memory};
    ASSERT_EQ(start_bundle(writer), BundleWriteStatus::ok);
    std::mt19937 rng(5);
    for (int i = 0; i < 84; ++i) {
        const std::uint32_t channels = 1 + static_cast<std::uint32_t>(i % 2);
        std::size_t count = 2 * (1000 + rng() % 14000);
        if (i == 7) count = 0;
        if (i == 9) count = 12345;  // mono, odd: a last group of two bytes
        Samples samples;
        switch (i % 3) {
            case 0: samples = test::tone_samples(count, 110.0 * (1 + i % 7), 1800.0); break;
            case 1: samples.assign(count, 2048); break;  // silence
            default:
                for (std::size_t k = 0; k < count; ++k) samples.push_back(static_cast<std::uint16_t>(rng() % 4096));
        }
        SoundLayout layout = sound_of(samples, channels);
        if (i % 5 == 0) layout.chunks = {{"TEXT", bytes_of("entry " + std::to_string(i))}, {"STOP", {}}};
        const PackedSound packed = pack(built(layout), codec_sets[static_cast<std::size_t>(i) % codec_sets.size()]);
        ASSERT_EQ(add_sound(writer, "SONG" + std::to_string(i), "ZEL", packed), BundleWriteStatus::ok);
        entries.push_back({samples, channels});
    }
    ASSERT_EQ(finish_bundle(writer), BundleWriteStatus::ok) << bundle_write_text(writer);

    std::map<std::string, Bytes> files;
    InputStream stream = input_from_memory(memory);
    Console console;
    EXPECT_EQ(run_extraction(stream, test::memory_writer(files), console_sink(console)), 0);
    EXPECT_EQ(console.text, "");
    ASSERT_EQ(files.size(), 84u);
    for (int i = 0; i < 84; ++i) {
        const Bytes& file = files[test::wav_name(i)];
        const Entry& entry = entries[static_cast<std::size_t>(i)];
        ASSERT_GE(file.size(), wav_header_size) << i;
        EXPECT_EQ(file[22], entry.channels) << i;
        EXPECT_EQ(test::le16(file, 24), 22050u) << i;
        EXPECT_EQ(file[34], 16) << i;
        EXPECT_TRUE(Bytes(file.begin() + wav_header_size, file.end()) == widened(entry.samples))
            << "entry " << i << " (" << entry.samples.size() << " samples)";
    }
}

}  // namespace
}  // namespace zel
