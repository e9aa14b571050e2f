/*
 * Builds sound bundles in memory, runs them through the extraction and compares the exit status,
 * the exact console text and the written files, keyed by name. Most tests go through `run`; the
 * one on failed reads and the one on failed writes drive the stream, console and writer
 * themselves, because they need a stream already marked failed or a writer that refuses some
 * names. Tests aimed at one faulty entry use `bundle_with`, which fills the bundle up to 84
 * entries so that no message about a short bundle mixes with the text under test. Tests with fewer
 * entries expect that message first.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "tests/support/extractor_run.h"
#include "output/console.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"

namespace zel {
namespace {

using test::Bytes;
using test::bytes_of;
using test::concat;
using test::TestBlock;
using test::TestBundle;
using test::TestEntry;
using test::widened_12bit;

using test::Outcome;

Outcome run(const Bytes& bundle) { return test::extract_in_memory(bundle); }

// 84 entries; entry `index` is `entry`, the others a small good 16-bit sound each.
Bytes bundle_with(int index, const TestEntry& entry) {
    TestBundle bundle;
    const Bytes good = test::sound(concat({test::frmt_chunk(16, 8000, 1), test::data_chunk({})}));
    // `index` has to lie in 0 to 83, or `entry` never gets into the bundle. The 83 others must
    // extract without a word, since callers compare the whole console text.
    for (int i = 0; i < 84; ++i) {
        bundle.entries.push_back(i == index ? entry : TestEntry{.blocks = {{0, good}}});
    }
    return test::build_bundle(bundle);
}

TestEntry entry_of(std::vector<TestBlock> blocks) { return TestEntry{.blocks = std::move(blocks)}; }

// Drops the 44 bytes that come before the samples, so `file` must be at least that long.
Bytes wav_samples(const Bytes& file) { return Bytes(file.begin() + 44, file.end()); }

TEST(Extract, EightyFourEntriesOfMoreAreExtracted) {
    TestBundle bundle;
    for (int i = 0; i < 90; ++i) {
        // The first sample byte is the entry's index, so a file written under another entry's name
        // would show up in the comparison below.
        const Bytes samples = {static_cast<std::uint8_t>(i), 0x34, 0x56};
        bundle.entries.push_back(entry_of({{0, test::sound_12bit(22050, 1, samples)}}));
    }
    Outcome result = run(test::build_bundle(bundle));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.text, "");
    ASSERT_EQ(result.files.size(), 84u);
    for (int i = 0; i < 84; ++i) {
        const Bytes& file = result.files[test::wav_name(i)];
        // 51 is the 44 bytes that `wav_samples` drops plus the 7 that three packed bytes are
        // expected to widen to.
        ASSERT_EQ(file.size(), 51u);
        EXPECT_EQ(wav_samples(file), widened_12bit({static_cast<std::uint8_t>(i), 0x34, 0x56}));
    }
}

TEST(Extract, FewerThanEightyFourEntries) {
    TestBundle bundle;
    for (int i = 0; i < 3; ++i) bundle.entries.push_back(entry_of({{0, test::sound_12bit(8000, 1, {})}}));
    Outcome result = run(test::build_bundle(bundle));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.text, "ZEL music bundle has only 3 entries\n");
    EXPECT_EQ(result.files.size(), 3u);

    // A directory cut by the end of the file says so first; the whole records are extracted.
    Bytes cut = test::build_bundle(bundle);
    // The directory ends the bundle and its records take 20 bytes each, so losing 10 of the 60
    // bytes leaves two whole records and half of the third.
    cut.resize(cut.size() - 10);
    result = run(cut);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.text, "ZEL music bundle truncated\nZEL music bundle has only 2 entries\n");
    EXPECT_EQ(result.files.size(), 2u);

    // A negative count is taken as no entries. It brings no "truncated" message, as no record is
    // missing from the file.
    bundle.entry_count = -5;
    result = run(test::build_bundle(bundle));
    EXPECT_EQ(result.text, "ZEL music bundle has only 0 entries\n");
    EXPECT_TRUE(result.files.empty());
}

TEST(Extract, BundleThatIsNotABundle) {
    // An empty file, a file one byte short of the 12-byte header, and a whole header whose
    // directory offset (bytes 4 to 7) is 13, one past the end of the 12 bytes. These end with
    // status 1, while a directory that starts inside the file but is cut short still gives 0.
    for (const Bytes& bytes : {Bytes{}, Bytes(11, 0), Bytes{0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0, 1}}) {
        Outcome result = run(bytes);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.text, "ZEL music bundle truncated\n");
        EXPECT_TRUE(result.files.empty());
    }
}

// Entries whose problem the driver reports; the message, then no file for that entry.
TEST(Extract, EntryProblems) {
    const Bytes sound = test::sound_12bit(8000, 1, {1, 2, 3});
    // A codec 1 payload whose first step is a match from before the output: decoding it, or
    // the zeros read past the end of the file, would say "Corrupt block".
    const Bytes corrupt_stream = {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00};
    struct Case {
        const char* what;
        TestEntry entry;
        // Compared with the whole console output, so a missing line end here is deliberate: some
        // messages have none.
        std::string text;
    };
    // A count of 2501 is refused as such, while 2500 passes that check and fails because 2500
    // records of 16 bytes need 40,000 bytes. For the wrapping cases, an offset of 0xFFFFFFF8 added
    // in 32 bits would land 8 bytes before the entry, inside the file, and an entry offset of
    // 0xFFFFFFF0 plus its 16-byte header would come to 0.
    const Case cases[] = {
        {"bad COMP tag", {.tag = "XOMP", .blocks = {{0, sound}}}, "Compressed sound 3 invalid (XOMP)"},
        {"no blocks", {.blocks = {}}, "Decompression of bundle sound failed"},
        {"negative block count", {.blocks = {{0, sound}}, .block_count = -1},
         "Decompression of bundle sound failed"},
        {"block count over the limit", {.blocks = {}, .block_count = 2501},
         "Compressed sound 3 has too many blocks (2501)\n"},
        {"block records past the end", {.blocks = {}, .block_count = 2500},
         "Compressed sound 3 truncated\n"},
        {"payload past the end", {.blocks = {{0, sound, {}, 0x10000}}}, "Compressed sound 3 truncated\n"},
        {"payload offset that wraps past 2^32", {.blocks = {{0, sound, 0xFFFFFFF8u, 4}}},
         "Compressed sound 3 truncated\n"},
        {"payload size that wraps past 2^32", {.blocks = {{0, sound, {}, 0xFFFFFFFFu}}},
         "Compressed sound 3 truncated\n"},
        // The same with a decoding codec, whose late failure would say more than "truncated": a
        // check that sums in 32 bits passes these and decodes.
        {"payload offset that wraps past 2^32, codec 1", {.blocks = {{1, corrupt_stream, 0xFFFFFFF8u, 4}}},
         "Compressed sound 3 truncated\n"},
        {"payload size that wraps past 2^32, codec 1", {.blocks = {{1, corrupt_stream, {}, 0xFFFFFFFFu}}},
         "Compressed sound 3 truncated\n"},
        {"entry header past the end", {.offset = 0xFFFFFFF0u}, "Compressed sound 3 truncated\n"},
        {"bad sound tag", {.blocks = {{0, bytes_of("yBRX")}}}, "Decompression of bundle sound failed"},
        {"no DATA chunk", {.blocks = {{0, test::sound(test::frmt_chunk(12, 1, 1))}}},
         "Sound 3 has no DATA chunk\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome result = run(bundle_with(3, c.entry));
        // A refused entry does not change the exit status, and the 83 others are still written.
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.files.size(), 83u);
        EXPECT_EQ(result.files.count("zelmusic003.wav"), 0u);
    }
}

TEST(Extract, ChecksComeInOrderAndBeforeAnyDecoding) {
    // An unknown codec whose payload lies past the end: the entry is refused before the codec
    // is looked at, so only "truncated" is said.
    Outcome result = run(bundle_with(0, entry_of({{7, {}}, {0, {1}, {}, 0x1000000}})));
    EXPECT_EQ(result.text, "Compressed sound 0 truncated\n");
    // A bad tag is said before the block count is looked at.
    result = run(bundle_with(0, {.tag = "COMX", .blocks = {}, .block_count = 5000}));
    EXPECT_EQ(result.text, "Compressed sound 0 invalid (COMX)");
}

TEST(Extract, EntryCutAtEveryPointSaysTruncated) {
    const TestEntry entry = entry_of({{0, test::sound_12bit(8000, 1, {1, 2, 3})}, {0, {}}});
    TestBundle bundle;
    bundle.entries.push_back(entry);
    const Bytes whole = test::build_bundle(bundle);
    // Directory first, the entry after it, so cutting the file cuts into the entry.
    const std::size_t entry_size = whole.size() - 12 - 20;
    // The builder puts the directory last, where any cut would hit it before the entry. The pieces
    // are therefore reordered to header, record, entry, and the two offsets are patched to match.
    Bytes header(whole.begin(), whole.begin() + 12);
    // Byte 7 is the low byte of the big-endian directory offset. Patching it alone is enough
    // because the upper bytes are already zero in a bundle this small.
    header[7] = 12;  // directory at 12
    Bytes record(whole.end() - 20, whole.end());
    // The low byte of the entry offset, held in bytes 12 to 15 of the record: 12 bytes of header
    // plus 20 of directory give 32.
    record[15] = 32;  // entry at 32
    // Starts at 0, where the entry's offset is exactly the end of the file, and includes
    // `entry_size`, the one length that must succeed.
    for (std::size_t keep = 0; keep <= entry_size; ++keep) {
        const Bytes cut(whole.begin() + 12, whole.begin() + 12 + static_cast<std::ptrdiff_t>(keep));
        Outcome result = run(concat({header, record, cut}));
        SCOPED_TRACE(keep);
        if (keep == entry_size) {  // the whole entry: the last block, empty, ends with the file
            EXPECT_EQ(result.text, "ZEL music bundle has only 1 entries\n");
            ASSERT_EQ(result.files.size(), 1u);
            EXPECT_EQ(wav_samples(result.files.at("zelmusic000.wav")), widened_12bit({1, 2, 3}));
            continue;
        }
        // The last block is empty and may start right at the end of the file.
        EXPECT_EQ(result.text, "ZEL music bundle has only 1 entries\nCompressed sound 0 truncated\n");
        EXPECT_TRUE(result.files.empty());
    }
}

// A read that failed (as one past the end of a file that shrank does) says nothing of the entry
// read after it: its block table and its whole extraction are as good as on a fresh stream.
TEST(Extract, AFailedReadSaysNothingOfTheNextEntry) {
    const Bytes samples = {0x12, 0x34, 0x56, 0x78};
    TestBundle bundle;
    bundle.entries.push_back(entry_of({{0, test::sound_12bit(8000, 1, {9, 9, 9})}}));
    bundle.entries.push_back(entry_of({{0, test::sound_12bit(8000, 1, samples)}, {0, {}}}));
    const Bytes bytes = test::build_bundle(bundle);
    InputStream stream = input_from_memory(bytes);
    Console console;
    std::vector<DirectoryRecord> directory;
    ASSERT_EQ(read_directory(stream, directory, 1000, console_sink(console)).status, DirectoryStatus::ok);
    ASSERT_EQ(directory.size(), 2u);
    // Reads four bytes from two before the end, which leaves `stream.failed` set. The assertion
    // returns from the lambda alone, so if it fails the test is marked failed but carries on.
    auto fail_a_read = [&] {
        seek_stream(stream, bytes.size() - 2);
        read_be32(stream);
        ASSERT_TRUE(stream.failed);
    };

    fail_a_read();
    std::vector<BlockEntry> blocks;
    EXPECT_EQ(read_block_table(stream, directory[1].offset, 1, blocks, console_sink(console)), EntryStatus::ok);
    EXPECT_EQ(blocks.size(), 2u);

    // The stream is made to fail again so that `extract_sound` also starts from a failed stream,
    // whatever state the table read left behind.
    fail_a_read();
    auto workspace = std::make_unique<Workspace>();
    std::map<std::string, Bytes> files;
    EXPECT_EQ(extract_sound(stream, directory[1].offset, 1, "zelmusic001.wav", *workspace,
                            test::memory_writer(files), console_sink(console)),
              EntryStatus::written);
    // The console is shared by the directory read, the table read and the extraction, so this
    // covers all three.
    EXPECT_EQ(console.text, "");
    ASSERT_EQ(files.count("zelmusic001.wav"), 1u);
    EXPECT_EQ(wav_samples(files.at("zelmusic001.wav")), widened_12bit(samples));
}

TEST(Extract, UnknownCodecsBetweenPlainBlocksJoinWithoutAGap) {
    const Bytes sound = test::sound_12bit(8000, 1, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    // The sound is 52 bytes of headers plus 6 of samples, so the cut at 29 falls inside the
    // headers. A single stray byte from a skipped block would upset the parsing as well as the
    // samples.
    const std::size_t half = sound.size() / 2;
    const Bytes first(sound.begin(), sound.begin() + static_cast<std::ptrdiff_t>(half));
    const Bytes second(sound.begin() + static_cast<std::ptrdiff_t>(half), sound.end());
    Outcome result = run(bundle_with(0, entry_of({{0, first}, {7, {1, 2}}, {8, {}}, {0, {}}, {9, {3}},
                                              {13, {4}}, {0xFFFFFFFFu, {5}}, {0, second}})));
    // An unknown codec is reported even when its payload is empty, the empty plain block says
    // nothing, and 0xFFFFFFFF is printed as a signed number.
    EXPECT_EQ(result.text,
              "Unknown codec 7!\nUnknown codec 8!\nUnknown codec 9!\nUnknown codec 13!\n"
              "Unknown codec -1!\n");
    EXPECT_EQ(wav_samples(result.files["zelmusic000.wav"]),
              widened_12bit({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
}

TEST(Extract, PayloadsAreReadWhereTheirRecordsSayInTableOrder) {
    const Bytes sound = test::sound_12bit(8000, 2, {0xAB, 0xCD, 0xEF});
    std::vector<TestBlock> blocks;
    // Slices of five bytes; `std::min` keeps the last one inside the sound when the size is not a
    // multiple of five.
    for (std::size_t at = 0; at < sound.size(); at += 5) {
        blocks.push_back({0, Bytes(sound.begin() + static_cast<std::ptrdiff_t>(at),
                                   sound.begin() + static_cast<std::ptrdiff_t>(std::min(at + 5, sound.size())))});
    }
    TestEntry reversed = entry_of(blocks);
    // With the payloads laid out in the opposite order to their records, reading them one after
    // another instead of by offset would join the slices backwards.
    reversed.payloads_reversed = true;
    Outcome result = run(bundle_with(0, reversed));
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(wav_samples(result.files["zelmusic000.wav"]), widened_12bit({0xAB, 0xCD, 0xEF}));

    // Block offsets count from the entry offset: an entry at 64 with a block at 32 reads from 96.
    Bytes raw(32 + sound.size(), 0);
    // A 16-byte entry header (tag, block count 1, 8 zero bytes), then one 16-byte block record:
    // payload offset 32, a size filled in below, and zeros, which select codec 0.
    Bytes header = concat({bytes_of("COMP"), {0, 0, 0, 1}, Bytes(8, 0), {0, 0, 0, 32}, Bytes(4, 0),
                           Bytes(8, 0)});
    std::copy(header.begin(), header.end(), raw.begin());
    // Index 23 is the low byte of the size at bytes 20 to 23; one byte is enough for a sound this
    // short.
    raw[4 + 4 + 8 + 7] = static_cast<std::uint8_t>(sound.size());
    std::copy(sound.begin(), sound.end(), raw.begin() + 32);
    TestBundle bundle;
    bundle.entries.push_back({.raw = Bytes(52, 0xEE)});  // entry 0 at 12, 52 bytes of filler
    bundle.entries.push_back({.raw = raw});                // entry 1 at 64
    Bytes bytes = test::build_bundle(bundle);
    // The text is not compared here, as the filler entry has no COMP tag and the bundle is short
    // of 84 entries.
    result = run(bytes);
    EXPECT_EQ(wav_samples(result.files["zelmusic001.wav"]), widened_12bit({0xAB, 0xCD, 0xEF}));
}

TEST(Extract, PlainBlocksOverTenThousandBytesAreAppendedWhole) {
    // 52 bytes of headers and 9,949 of samples make 10,001, one more than a compressed block may
    // decode to. Plain blocks are not held to that limit.
    Bytes samples(10'001 - 16 - 28 - 8, 0);
    // Seven is odd, so the values repeat only after 256 bytes and a lost or shifted stretch shows.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes sound = test::sound_12bit(8000, 1, samples);
    ASSERT_EQ(sound.size(), 10'001u);
    Outcome result = run(bundle_with(0, entry_of({{0, sound}})));
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(wav_samples(result.files["zelmusic000.wav"]), widened_12bit(samples));
}

TEST(Extract, AssembledSoundLimit) {
    // Exactly 30,000,000 bytes is allowed; one more byte is not.
    Bytes sound = test::sound_12bit(8000, 1, Bytes(30'000'000 - 52, 0));
    ASSERT_EQ(sound.size(), 30'000'000u);
    TestBundle bundle;
    bundle.entries.push_back(entry_of({{0, sound}}));
    // At the limit, an empty block and an unknown codec add nothing and pass. The block `{1}` then
    // goes one byte over and ends the entry, so `{2}` brings no second message.
    bundle.entries.push_back(entry_of({{0, sound}, {0, {}}, {7, {}}, {0, {1}}, {0, {2}}}));
    Outcome result = run(test::build_bundle(bundle));
    EXPECT_EQ(result.text,
              "ZEL music bundle has only 2 entries\nUnknown codec 7!\nCompressed sound 1 too large\n");
    EXPECT_EQ(result.files.count("zelmusic000.wav"), 1u);
    EXPECT_EQ(result.files.count("zelmusic001.wav"), 0u);
}

TEST(Extract, DataLengthPastTheEndIsCutAndWritten) {
    // The chunk claims 9 bytes but holds 4, and those 4 are kept.
    const Bytes sound = test::sound(concat({test::frmt_chunk(12, 8000, 1), test::data_chunk(9, {1, 2, 3, 4})}));
    Outcome result = run(bundle_with(5, entry_of({{0, sound}})));
    EXPECT_EQ(result.text, "Sound 5 truncated\n");
    EXPECT_EQ(wav_samples(result.files["zelmusic005.wav"]), widened_12bit({1, 2, 3, 4}));
}

TEST(Extract, MessagesWithoutLineEndsRunTogether) {
    TestBundle bundle;
    for (int i = 0; i < 84; ++i) {
        if (i == 1) bundle.entries.push_back({.tag = "ABCD"});
        else if (i == 2) bundle.entries.push_back(entry_of({{0, bytes_of("nope")}}));
        else if (i == 4) bundle.entries.push_back(entry_of({{0, test::sound(concat({bytes_of("WHAT"), test::data_chunk({})}))}}));
        else bundle.entries.push_back(entry_of({{0, test::sound_12bit(1, 1, {})}}));
    }
    Outcome result = run(test::build_bundle(bundle));
    EXPECT_EQ(result.text,
              "Compressed sound 1 invalid (ABCD)Decompression of bundle sound failedUnknown bundle header WHAT");
    // Entries 1 and 2 give no file. Entry 4 is written despite its unknown chunk, which is why 82
    // remain and not 81.
    EXPECT_EQ(result.files.size(), 82u);
}

TEST(Extract, WriteFailureIsSaidAndTheRunGoesOn) {
    TestBundle bundle;
    for (int i = 0; i < 84; ++i) bundle.entries.push_back(entry_of({{0, test::sound_12bit(1, 1, {})}}));
    const Bytes bytes = test::build_bundle(bundle);
    std::map<std::string, Bytes> files;
    FileWriter keep = test::memory_writer(files);
    // Returns an errno value for two names and hands the rest to the in-memory writer, which fills
    // `files`.
    FileWriter failing = [&](const std::string& name, FilePieces pieces) {
        if (name == "zelmusic002.wav" || name == "zelmusic050.wav") return ENOSPC;
        return keep(name, pieces);
    };
    InputStream stream = input_from_memory(bytes);
    Console console;
    // Unlike a damaged entry, a failed write makes the exit status 1, even though the later
    // entries are still extracted.
    EXPECT_EQ(run_extraction(stream, failing, console_sink(console)), 1);
    EXPECT_EQ(console.text,
              "Unable to write zelmusic002.wav: No space left on device\n"
              "Unable to write zelmusic050.wav: No space left on device\n");
    EXPECT_EQ(files.size(), 82u);
}

}  // namespace
}  // namespace zel
