// zelbundle list and extract, and its command line, as its users run it: the built program in a
// folder of its own.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "output/console.h"
#include "tests/bundle_builder.h"
#include "tests/expected_wav.h"
#include "tests/run_program.h"

namespace zel {
namespace {

using test::Bytes;
using test::TestBlock;
using test::TestBundle;
using test::TestEntry;

// These tests build bundles in memory, write them to a temporary folder, run the built zelbundle
// program there and compare its exit status, output and files with what is expected. The helpers
// supply sample bytes, two bundles of mixed entries and the means to take a listing apart.
// Extraction is checked against a second source where there is one: the zelextract program, an
// extraction by index, or a bundle that holds copies in place of shared entries. An exit status of
// 1 stands for a bundle or entry that could not be fully used, and 2 for a wrong command line.
class Zelbundle : public ::testing::Test {
protected:
    void SetUp() override { folder = test::make_temporary_directory(); }
    // One test makes a folder `ro` without write permission. Its mode is put back first, as files
    // cannot be deleted from a folder that may not be written; in the other tests there is no such
    // folder and the failed call does no harm.
    void TearDown() override {
        ::chmod((folder + "/ro").c_str(), 0755);
        test::remove_tree(folder);
    }
    test::ProgramRun zelbundle(const std::vector<std::string>& arguments) {
        return test::run_program(ZELBUNDLE_PATH, arguments, folder);
    }
    // For the test process, which does not run in the folder; the program itself is given bare
    // names.
    std::string at(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

// Byte k is seed * 7 + k * 13, cut to 8 bits: seed 1 gives 7, 20, 33. As 13 is odd, 256 bytes pass
// before the values repeat, and different small seeds give different sounds, so that mixed-up
// entries show.
Bytes samples_of(std::size_t count, int seed) {
    Bytes samples;
    for (std::size_t k = 0; k < count; ++k) samples.push_back(static_cast<std::uint8_t>(static_cast<std::size_t>(seed) * 7 + k * 13));
    return samples;
}

// Entry offsets as the bundle's directory has them.
std::vector<std::uint32_t> offsets_of(const Bytes& bundle) {
    InputStream stream = input_from_memory(bundle);
    std::vector<BundleEntry> directory;
    Console console;
    // The offsets come from the program's own directory reader, so the tests need not know how the
    // builder lays out a bundle. What the reader says goes to a console that is not looked at.
    read_directory(stream, directory, 1000, console_sink(console));
    std::vector<std::uint32_t> offsets;
    for (const BundleEntry& entry : directory) offsets.push_back(entry.offset);
    return offsets;
}

// A text row of the listing: its eleven fields, then the status, which may hold spaces.
std::vector<std::string> row_fields(const std::string& line) {
    std::istringstream in(line);
    // Reading by white space drops the padding of the columns. A line with too few fields leaves
    // the rest empty, so it fails a comparison instead of reading out of range.
    std::vector<std::string> fields(11);
    for (std::string& field : fields) in >> field;
    std::string status;
    // Skips the padding before the status, then takes the rest of the line, which becomes field
    // 11.
    std::getline(in >> std::ws, status);
    fields.push_back(status);
    return fields;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every kind of row: clean, with warnings, failing at the header, at the sound tag, with no
// blocks, and a name of hostile bytes.
Bytes listing_bundle() {
    // Two 12-bit samples take 3 bytes, so 6615 bytes are 4410 samples; in stereo that is 2205 per
    // channel, 0.1 s at 22050 Hz.
    const Bytes song = test::sound_12bit(22050, 2, samples_of(6615, 1));  // 4410 samples, 0.1 s
    const Bytes warn = test::sound_12bit(8000, 1, samples_of(300, 2));    // 200 samples
    const Bytes wide = test::sound(test::concat(
        {test::frmt_chunk(16, 44100, 1), test::data_chunk(samples_of(882, 3))}));  // 441 samples
    TestBundle bundle;
    // The first sound is cut at byte 1000 into two blocks that must be joined to be valid. In WARN
    // two blocks of unknown codecs stand between the halves, so the sound comes out right only if
    // they add nothing. An entry without a name or extension of its own gets the builder's, SONG
    // and ZEL.
    bundle.entries = {
        {.blocks = {{0, Bytes(song.begin(), song.begin() + 1000)}, {0, Bytes(song.begin() + 1000, song.end())}}},
        {.name = "WARN",
         .blocks = {{0, Bytes(warn.begin(), warn.begin() + 100)}, {7, {1, 2}}, {13, {}},
                    {0, Bytes(warn.begin() + 100, warn.end())}}},
        {.name = "BAD", .tag = "XOMP", .blocks = {{0, song}}},
        {.name = std::string("a\"b\\\x01\x81", 6), .extension = "", .blocks = {{0, wide}}},
        {.name = "NOSOUND", .blocks = {{0, test::bytes_of("garbage!")}}},
        {.name = "EMPTY", .blocks = {}},
    };
    return test::build_bundle(bundle);
}

TEST_F(Zelbundle, ListsEveryRecordAsText) {
    const Bytes bundle = listing_bundle();
    test::write_file(at("zelmusic.bun"), bundle);
    const std::vector<std::uint32_t> offsets = offsets_of(bundle);
    // The offset column depends on how the builder places the entries, so the expected rows take
    // it from the directory itself.
    auto offset = [&](std::size_t i) { return std::to_string(offsets[i]); };

    // No bundle is named, so the program reads zelmusic.bun in its working directory.
    const test::ProgramRun run = zelbundle({"list"});
    EXPECT_EQ(run.status, 1);  // entries that would fail
    EXPECT_EQ(run.err, "zelbundle: 3 of 6 entries of \"zelmusic.bun\" would not extract\n");
    const std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(row_fields(lines[0]),
              (std::vector<std::string>{"index", "name", "offset", "blocks", "codecs", "compressed",
                                        "assembled", "bits", "rate", "ch", "seconds", "status"}));
    // A dash stands for what could not be learned: BAD fails at its tag, before its blocks are
    // read, while NOSOUND has blocks and sizes but no sound format. WARN has 354 compressed bytes
    // and 352 assembled, the difference being the 2 bytes of the codec 7 block. The name of odd
    // bytes is shown escaped, and keeps its dot although its extension is empty.
    const std::vector<std::vector<std::string>> rows = {
        {"0", "SONG.ZEL", offset(0), "2", "0", "6667", "6667", "12", "22050", "2", "0.100", "ok"},
        {"1", "WARN.ZEL", offset(1), "4", "0,7,13", "354", "352", "12", "8000", "1", "0.025",
         "warning: Unknown codec 7!; Unknown codec 13!"},
        {"2", "BAD.ZEL", offset(2), "-", "-", "-", "-", "-", "-", "-", "-",
         "failed: Compressed sound 2 invalid (XOMP)"},
        {"3", "a\\\"b\\\\\\x01\\x81.", offset(3), "1", "0", "934", "934", "16", "44100", "1",
         "0.010", "ok"},
        {"4", "NOSOUND.ZEL", offset(4), "1", "0", "8", "8", "-", "-", "-", "-",
         "failed: Decompression of bundle sound failed"},
        {"5", "EMPTY.ZEL", offset(5), "0", "none", "0", "0", "-", "-", "-", "-",
         "failed: Decompression of bundle sound failed"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(row_fields(lines[i + 1]), rows[i]) << i;
}

// The same bundle as in the text listing, with the output compared as a whole, so that the order
// of the keys, the spacing and the escapes are held fixed too.
TEST_F(Zelbundle, ListsEveryRecordAsJson) {
    const Bytes bundle = listing_bundle();
    test::write_file(at("b.bun"), bundle);
    const std::vector<std::uint32_t> offsets = offsets_of(bundle);
    auto offset = [&](std::size_t i) { return std::to_string(offsets[i]); };

    const test::ProgramRun run = zelbundle({"list", "--json", "b.bun"});
    EXPECT_EQ(run.status, 1);
    // What is unknown is null, which differs from nothing: BAD has null blocks and codecs, EMPTY
    // has 0 and an empty list. The count of message bytes is taken before escaping: "Unknown codec
    // 7!" and "Unknown codec 13!" with their line ends are 17 + 18 = 35, though each line end is
    // written as six characters.
    const std::string expected =
        "{\n  \"bundle\": \"b.bun\",\n  \"records\": 6,\n  \"directory_truncated\": false,\n"
        "  \"entries\": [\n"
        "    {\"index\": 0, \"name\": \"SONG.ZEL\", \"offset\": " + offset(0) +
        ", \"blocks\": 2, \"codecs\": [0], \"compressed_bytes\": 6667, \"assembled_bytes\": 6667, "
        "\"bits_per_sample\": 12, \"sample_rate\": 22050, \"channels\": 2, \"duration\": 0.100, "
        "\"status\": \"ok\", \"messages\": \"\", \"message_bytes\": 0},\n"
        "    {\"index\": 1, \"name\": \"WARN.ZEL\", \"offset\": " + offset(1) +
        ", \"blocks\": 4, \"codecs\": [0, 7, 13], \"compressed_bytes\": 354, \"assembled_bytes\": 352, "
        "\"bits_per_sample\": 12, \"sample_rate\": 8000, \"channels\": 1, \"duration\": 0.025, "
        "\"status\": \"warning\", \"messages\": \"Unknown codec 7!\\u000AUnknown codec 13!\\u000A\", "
        "\"message_bytes\": 35},\n"
        "    {\"index\": 2, \"name\": \"BAD.ZEL\", \"offset\": " + offset(2) +
        ", \"blocks\": null, \"codecs\": null, \"compressed_bytes\": null, \"assembled_bytes\": null, "
        "\"bits_per_sample\": null, \"sample_rate\": null, \"channels\": null, \"duration\": null, "
        "\"status\": \"failed\", \"messages\": \"Compressed sound 2 invalid (XOMP)\", \"message_bytes\": 33},\n"
        "    {\"index\": 3, \"name\": \"a\\\"b\\\\\\u0001\\u0081.\", \"offset\": " + offset(3) +
        ", \"blocks\": 1, \"codecs\": [0], \"compressed_bytes\": 934, \"assembled_bytes\": 934, "
        "\"bits_per_sample\": 16, \"sample_rate\": 44100, \"channels\": 1, \"duration\": 0.010, "
        "\"status\": \"ok\", \"messages\": \"\", \"message_bytes\": 0},\n"
        "    {\"index\": 4, \"name\": \"NOSOUND.ZEL\", \"offset\": " + offset(4) +
        ", \"blocks\": 1, \"codecs\": [0], \"compressed_bytes\": 8, \"assembled_bytes\": 8, "
        "\"bits_per_sample\": null, \"sample_rate\": null, \"channels\": null, \"duration\": null, "
        "\"status\": \"failed\", \"messages\": \"Decompression of bundle sound failed\", \"message_bytes\": 36},\n"
        "    {\"index\": 5, \"name\": \"EMPTY.ZEL\", \"offset\": " + offset(5) +
        ", \"blocks\": 0, \"codecs\": [], \"compressed_bytes\": 0, \"assembled_bytes\": 0, "
        "\"bits_per_sample\": null, \"sample_rate\": null, \"channels\": null, \"duration\": null, "
        "\"status\": \"failed\", \"messages\": \"Decompression of bundle sound failed\", \"message_bytes\": 36}\n"
        "  ]\n}\n";
    EXPECT_EQ(run.out, expected);
}

TEST_F(Zelbundle, LongRunsOfMessagesAreCutInTheListing) {
    // A sound of unknown tags says a message per 4 bytes; the row shows the first of them.
    Bytes chunks;
    // 20,000 bytes, read as 5000 tags of 4 bytes.
    for (int i = 0; i < 5000; ++i) chunks.insert(chunks.end(), {'A', 'B', 'C', 'D'});
    TestBundle bundle;
    bundle.entries = {{.blocks = {{0, test::sound(chunks)}}}};
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    const test::ProgramRun run = zelbundle({"list"});
    const std::vector<std::string> lines = lines_of(run.out);
    // The heading and a single row: however many messages there are, they do not spread over more
    // lines.
    ASSERT_EQ(lines.size(), 2u);
    const std::string status = row_fields(lines[1])[11];
    EXPECT_TRUE(status.starts_with("failed: Unknown bundle header ABCDUnknown bundle header ABCD"));
    EXPECT_TRUE(status.ends_with(" ...")) << status;
    // Room for "failed: ", the 400 bytes kept and the dots, 412 in all, with some to spare.
    EXPECT_LT(status.size(), 500u);
    // 5000 unknown tags and the missing DATA chunk: all counted, the first 400 bytes kept.
    const std::string json = zelbundle({"list", "--json"}).out;
    std::string kept;
    // One message is 26 bytes long, so 15 of them are 390 and the first 10 bytes of the next make
    // up the 400. The total counts them all: 5000 * 26 = 130000, and 26 more for the missing DATA
    // chunk.
    for (int i = 0; i < 15; ++i) kept += "Unknown bundle header ABCD";
    kept += "Unknown bu";
    EXPECT_NE(json.find("\"messages\": \"" + kept + "\", \"message_bytes\": 130026}"),
              std::string::npos)
        << json;
}

// 90 entries of every kind the extractor meets: 12-bit sounds of every length remainder, mono
// and stereo, 16-bit ones, failing entries, unknown codecs, and blocks of every codec number.
Bytes mixed_bundle() {
    const Bytes stream = {0xB3, 0x00, 0x41, 0x42, 0xFE, 0x00, 0x00, 0x00};  // decodes to ABABABAB
    TestBundle bundle;
    for (int i = 0; i < 90; ++i) {
        // Entries 3, 10, 17 and so on are 16-bit stereo. The others have i * 5 sample bytes, so
        // the remainder by 3, the size of a pair of 12-bit samples, goes 0, 2, 1 in turn, and
        // entry 0 has no samples. The rate grows with i, so that these files differ in their
        // headers too.
        const Bytes sound = i % 7 == 3 ? test::sound(test::concat({test::frmt_chunk(16, 11025, 2),
                                                                   test::data_chunk(samples_of(40, i))}))
                                       : test::sound_12bit(22050 + static_cast<std::uint32_t>(i),
                                                           1 + static_cast<std::uint32_t>(i % 2),
                                                           samples_of(static_cast<std::size_t>(i) * 5, i));
        TestEntry entry{.blocks = {{0, sound}}};
        // Entries 10, 12 and 13 fail in different places: at the tag, at the offset and at the
        // sound itself. Entry 11 only gains a block of an unknown codec after its sound, so it is
        // still written, with a warning. Tests below count on these indexes.
        if (i == 10) entry.tag = "XOMP";
        if (i == 11) entry.blocks.insert(entry.blocks.begin() + 1, {9, {1, 2, 3}});
        if (i == 12) entry.blocks[0].offset = 1u << 30;  // past the end of the file
        if (i == 13) entry.blocks = {{0, test::bytes_of("not a sound")}};
        // Thirteen entries, 20 to 32, for the codecs 0 to 12.
        if (i >= 20 && i < 33) {
            // A block of codec i - 20 after the sound: the widening may read its bytes.
            entry.blocks.push_back({static_cast<std::uint32_t>(i - 20), stream});
        }
        bundle.entries.push_back(entry);
    }
    return test::build_bundle(bundle);
}

TEST_F(Zelbundle, ExtractsTheSameBytesAsZelextract) {
    const Bytes bundle = mixed_bundle();
    // zelextract is run without arguments and writes into its working directory, so it gets a
    // folder and a copy of the bundle of its own.
    ASSERT_EQ(::mkdir(at("plain").c_str(), 0755), 0);
    test::write_file(at("plain/zelmusic.bun"), bundle);
    test::write_file(at("zelmusic.bun"), bundle);
    const test::ProgramRun plain = test::run_program(ZELEXTRACT_PATH, {}, at("plain"));
    // zelextract ends with 0 for this bundle although some entries give no file; zelbundle below
    // must end with 1.
    ASSERT_EQ(plain.status, 0);

    const test::ProgramRun run = zelbundle({"extract", "-o", "out"});
    EXPECT_EQ(run.status, 1);  // entries 10, 12 and 13 give no file
    EXPECT_EQ(run.out, "");
    // Three messages are looked for as whole lines, wherever they stand; the count of failures has
    // to come last.
    const std::vector<std::string> said = lines_of(run.err);
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "zelbundle: entry 10 \"SONG.ZEL\": Compressed sound 10 invalid (XOMP); "
                        "out/zelmusic010.wav not written"),
              said.end())
        << run.err;
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "zelbundle: entry 11 \"SONG.ZEL\": warning: Unknown codec 9! "
                        "(out/zelmusic011.wav written all the same)"),
              said.end())
        << run.err;
    EXPECT_NE(std::find(said.begin(), said.end(),
                        "zelbundle: entry 12 \"SONG.ZEL\": Compressed sound 12 truncated; "
                        "out/zelmusic012.wav not written"),
              said.end())
        << run.err;
    EXPECT_EQ(said.back(), "zelbundle: 3 of 90 entries not extracted");

    for (int i = 0; i < 90; ++i) {
        const std::string name = test::wav_name(i);
        const Bytes mine = test::read_file(at("out/" + name));
        // A file that is not there reads as empty, so the comparison also holds the two programs
        // to leaving out the same entries.
        if (i < 84) {
            EXPECT_EQ(mine, test::read_file(at("plain/" + name))) << name;
        } else {
            EXPECT_FALSE(mine.empty()) << name;  // every record, not only the first 84
        }
        EXPECT_EQ(mine.empty(), i == 10 || i == 12 || i == 13) << name;
    }
    // 90 records less the three that fail.
    EXPECT_EQ(test::list_directory(at("out")).size(), 87u);  // nothing else, no temporary files
}

TEST_F(Zelbundle, ChoosesEntriesByIndexRangeAndName) {
    TestBundle bundle;
    // The choices depend on these names: SONG is there twice, Song differs from it by case alone,
    // and one name is a number. The extension is the builder's ZEL.
    const char* names[] = {"INTRO", "SONG", "SONG", "Song", "OUTRO", "12"};
    for (int i = 0; i < 6; ++i) {
        bundle.entries.push_back({.name = names[i], .blocks = {{0, test::sound_12bit(8000, 1, samples_of(9, i))}}});
    }
    const Bytes bytes = test::build_bundle(bundle);
    test::write_file(at("zelmusic.bun"), bytes);
    // The same bundle under a name without .bun, so that what tells it from an entry's name is
    // that the file exists.
    test::write_file(at("mybundle"), bytes);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<int> written;
    };
    // The expected indexes are in rising order, as the listing of the output folder they are
    // compared with is sorted. With SONG.ZEL the exact case wins, so entry 3, Song, is left out;
    // for outro.zel there is no exact match and OUTRO is taken. "12.ZEL" is a name, not index 12,
    // which this bundle of six does not have.
    const Case cases[] = {
        {{"3"}, {3}},
        {{"1-3"}, {1, 2, 3}},
        {{"4", "0", "4", "3-4"}, {0, 3, 4}},  // each once, in directory order
        {{"SONG.ZEL"}, {1, 2}},                // every record of the name, case as given
        {{"outro.zel"}, {4}},                  // no record with the case given: any case
        {{"12.ZEL", "5"}, {5}},
        {{"zelmusic.bun", "2"}, {2}},          // the bundle named first
        {{"mybundle", "0-1"}, {0, 1}},         // a file that exists is the bundle
        {{"mybundle"}, {0, 1, 2, 3, 4, 5}},
        {{}, {0, 1, 2, 3, 4, 5}},
    };
    int run_number = 0;
    for (const Case& c : cases) {
        // A new output folder for each case, so that files of an earlier one neither stand in the
        // way nor hide a missing one.
        const std::string out = "out" + std::to_string(run_number++);
        std::vector<std::string> arguments = {"extract", "-o", out};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const test::ProgramRun run = zelbundle(arguments);
        EXPECT_EQ(run.status, 0) << out << run.err;
        std::vector<std::string> expected;
        for (int i : c.written) expected.push_back(test::wav_name(i));
        EXPECT_EQ(test::list_directory(at(out)), expected) << out;
    }
}

TEST_F(Zelbundle, NamesFromTheBundleNeverLeaveTheOutputDirectory) {
    struct Case {
        std::string name, extension, file;
    };
    // A case's place in the table is its record's index, which is also the number after "~", so a
    // new case belongs at the end. Both kinds of slash, control bytes and a leading dot become
    // underscores. Clashes are judged after that and without regard to case. A "~" in a name
    // becomes an underscore as well, so x_1~13 turns into x_1_13 and cannot meet the file that
    // record 13 gets.
    const Case cases[] = {
        {"../../x", "", "___.__x.wav"},
        {"/etc/p", "", "_etc_p.wav"},
        {"a/b", "", "a_b~2.wav"},  // "a/b" and "a\b" both become a_b: a clash
        {"a\\b", "", "a_b~3.wav"},
        {".hidden", "", "_hidden.wav"},
        {"..", "..", "__._.wav"},
        {"", "", "_.wav"},
        {"SONG", "ZEL", "SONG.ZEL~7.wav"},  // a clash of three, one of them by case alone
        {"SONG", "ZEL", "SONG.ZEL~8.wav"},
        {"Song", "zel", "Song.zel~9.wav"},
        {"x~1", "", "x_1~10.wav"},  // clashes with x_1: the index cannot clash again
        {std::string("\x01\x7f\xff\n", 4), "", "____.wav"},
        {"TUNE", "WAV", "TUNE.WAV"},
        {"x_1", "", "x_1~13.wav"},
        {"x_1~13", "", "x_1_13.wav"},
        {"x", "Y", "x.Y.wav"},
    };
    TestBundle bundle;
    int i = 0;
    for (const Case& c : cases) {
        bundle.entries.push_back({.name = c.name, .extension = c.extension,
                                  .blocks = {{0, test::sound_12bit(8000, 1, samples_of(6, i++))}}});
    }
    // The program runs one level down, with its output two levels below that, so that a name
    // climbing out with ".." would leave something in a folder that is listed below.
    ASSERT_EQ(::mkdir(at("work").c_str(), 0755), 0);
    test::write_file(at("work/zelmusic.bun"), test::build_bundle(bundle));
    auto extract = [&](const std::vector<std::string>& arguments) {
        return test::run_program(ZELBUNDLE_PATH, arguments, at("work"));
    };

    const test::ProgramRun run = extract({"extract", "-o", "out/sub", "--names"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The same entries under names made from their index, as the reference for the contents.
    ASSERT_EQ(extract({"extract", "-o", "plain"}).status, 0);
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back(c.file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::list_directory(at("work/out/sub")), expected);
    // These three listings cover the levels above the output, where nothing but the folders asked
    // for may have appeared.
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"work"});
    EXPECT_EQ(test::list_directory(at("work")), (std::vector<std::string>{"out", "plain", "zelmusic.bun"}));
    EXPECT_EQ(test::list_directory(at("work/out")), std::vector<std::string>{"sub"});
    // The seeds differ from entry to entry, so equal bytes show that each name was given to its
    // own sound, not merely that the right set of names exists.
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(test::read_file(at("work/out/sub/" + cases[k].file)),
                  test::read_file(at("work/plain/" + test::wav_name(static_cast<int>(k)))))
            << cases[k].file;
    }

    // A name does not depend on which entries are chosen.
    ASSERT_EQ(extract({"extract", "-o", "one", "--names", "8"}).status, 0);
    EXPECT_EQ(test::list_directory(at("work/one")), std::vector<std::string>{"SONG.ZEL~8.wav"});
}

TEST_F(Zelbundle, ExistingFilesAreKeptUnlessForced) {
    test::write_file(at("zelmusic.bun"), mixed_bundle());
    // A first extraction into a new folder gives the bytes that the later ones are compared with.
    ASSERT_EQ(zelbundle({"extract", "-o", "fresh", "0-2"}).status, 0);
    ASSERT_EQ(::mkdir(at("out").c_str(), 0755), 0);
    test::write_file(at("out/zelmusic001.wav"), test::bytes_of("old"));
    // The link points to a file that does not exist. It must count as being there all the same,
    // since a check that followed it would find nothing in the way.
    ASSERT_EQ(::symlink("../outside.wav", at("out/zelmusic002.wav").c_str()), 0);

    test::ProgramRun run = zelbundle({"extract", "-o", "out", "0-2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "zelbundle: entry 1 \"SONG.ZEL\": out/zelmusic001.wav is already there; not replaced "
              "(--force replaces it)\n"
              "zelbundle: entry 2 \"SONG.ZEL\": out/zelmusic002.wav is already there; not replaced "
              "(--force replaces it)\n"
              "zelbundle: 2 of 3 entries not extracted\n");
    EXPECT_EQ(test::read_file(at("out/zelmusic001.wav")), test::bytes_of("old"));
    // Two refusals do not keep entry 0 from being written.
    EXPECT_EQ(test::read_file(at("out/zelmusic000.wav")), test::read_file(at("fresh/zelmusic000.wav")));

    run = zelbundle({"extract", "-o", "out", "--force", "0-2"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"zelmusic000.wav", "zelmusic001.wav", "zelmusic002.wav"}) {
        EXPECT_EQ(test::read_file(at(std::string("out/") + name)), test::read_file(at(std::string("fresh/") + name)));
    }
    // The link itself was replaced; nothing was written where it pointed.
    struct stat status {};
    // lstat looks at the link itself where stat would follow it, so a regular file here means that
    // the link is gone.
    ASSERT_EQ(::lstat(at("out/zelmusic002.wav").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    // Had the forced write gone through the link, outside.wav would be listed here.
    EXPECT_EQ(test::list_directory(folder), (std::vector<std::string>{"fresh", "out", "zelmusic.bun"}));
    EXPECT_EQ(test::list_directory(at("out")).size(), 3u);
}

TEST_F(Zelbundle, QuietAndVerbose) {
    TestBundle bundle;
    bundle.entries = {{.blocks = {{0, test::sound_12bit(8000, 1, samples_of(6, 0))}}},
                      {.name = "WARN", .blocks = {{0, test::sound_12bit(8000, 1, samples_of(6, 1))}, {8, {}}}}};
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    struct Case {
        std::vector<std::string> arguments;
        std::string out, err;
    };
    // The "%s" is only a mark, which `warned` below replaces with the path of the file, as that
    // changes with the output folder.
    const std::string warning =
        "zelbundle: entry 1 \"WARN.ZEL\": warning: Unknown codec 8! (%s written all the same)\n";
    auto warned = [&](const std::string& file) {
        std::string text = warning;
        return text.replace(text.find("%s"), 2, file);
    };
    // Short options may be joined: in -qo the folder is the next argument, in -vfoc it is the rest
    // of the word, c. Quiet drops the warning too, and a warning leaves the status at 0. Without
    // -o the file goes to the working directory. The 55 bytes are a 44-byte header, 4 samples of 2
    // bytes (6 bytes at 12 bits) and 3 zero bytes.
    const Case cases[] = {
        {{"extract", "-o", "a"}, "", warned("a/zelmusic001.wav")},
        {{"extract", "-qo", "b"}, "", ""},
        {{"extract", "-vfoc", "--names"},
         "entry 0 \"SONG.ZEL\" -> c/SONG.ZEL.wav (55 bytes)\n"
         "entry 1 \"WARN.ZEL\" -> c/WARN.ZEL.wav (55 bytes)\n",
         warned("c/WARN.ZEL.wav")},
        {{"extract", "zelmusic.bun", "0", "--verbose"}, "entry 0 \"SONG.ZEL\" -> zelmusic000.wav (55 bytes)\n", ""},
    };
    for (const Case& c : cases) {
        const test::ProgramRun run = zelbundle(c.arguments);
        // The third argument serves as the label of a failure, so a case needs at least three.
        EXPECT_EQ(run.status, 0) << c.arguments[2];
        EXPECT_EQ(run.out, c.out) << c.arguments[2];
        EXPECT_EQ(run.err, c.err) << c.arguments[2];
    }
}

TEST_F(Zelbundle, InputsThatCannotBeUsedGiveOneMessageAndNoFiles) {
    test::write_file(at("good.bun"), mixed_bundle());
    test::write_file(at("text.txt"), test::bytes_of("this is not a bundle, only some text\n"));
    test::write_file(at("short.bun"), {1, 2, 3, 4, 5});
    test::write_file(at("file"), test::bytes_of("x"));
    ASSERT_EQ(::mkdir(at("dir.bun").c_str(), 0755), 0);
    // Readable but not writable, for the case added below; TearDown gives the permission back.
    ASSERT_EQ(::mkdir(at("ro").c_str(), 0555), 0);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The directory's place is read from bytes 4 to 7, most significant first: in the text file
    // these are " is ", 0x20697320, or 543781664. In the case with entries 0 and 90, the first
    // exists but must not be extracted either.
    std::vector<Case> cases = {
        {{"list", "missing.bun"}, "cannot open bundle \"missing.bun\": No such file or directory"},
        {{"extract", "missing.bun", "-o", "out"}, "cannot open bundle \"missing.bun\": No such file or directory"},
        {{"extract", "-o", "out"}, "cannot open bundle \"zelmusic.bun\": No such file or directory"},
        {{"list", "dir.bun"}, "cannot open bundle \"dir.bun\": Is a directory"},
        {{"extract", "text.txt", "-o", "out"},
         "\"text.txt\" is not a ZEL music bundle: its directory would start at byte 543781664, "
         "past the end of the file (37 bytes)"},
        {{"list", "short.bun"},
         "\"short.bun\" is not a ZEL music bundle: it is 5 bytes long, less than the 12-byte header"},
        {{"extract", "good.bun", "-o", "file"}, "output \"file\" is not a directory"},
        {{"extract", "good.bun", "-o", "file/sub"},
         "cannot create output directory \"file/sub\": Not a directory"},
        {{"extract", "good.bun", "-o", "out", "NOPE.X"}, "no entry named \"NOPE.X\" in \"good.bun\""},
        {{"extract", "good.bun", "-o", "out", "0", "90"},
         "no entry 90 in \"good.bun\": its directory has 90 records (0 to 89)"},
        {{"extract", "good.bun", "-o", "out", "5-2"}, "entry range 5-2 runs backwards"},
    };
    if (::geteuid() != 0) {  // permissions do not bind the superuser
        cases.push_back({{"extract", "good.bun", "-o", "ro"},
                         "cannot write in output directory \"ro\": Permission denied"});
    }
    // Most of the extractions name an output folder `out` that is not there yet, so this listing
    // also shows that it is not created when a run is refused.
    const std::vector<std::string> before = test::list_directory(folder);
    for (const Case& c : cases) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_EQ(run.err, "zelbundle: " + c.message + "\n");
        EXPECT_EQ(test::list_directory(folder), before) << c.message;
        // The listing of the test's folder does not show what is inside `ro`, so it is looked at
        // by itself.
        EXPECT_TRUE(test::list_directory(at("ro")).empty());
    }
}

// Every entry named that is not there is said, not only the first, and nothing is extracted.
TEST_F(Zelbundle, EveryMissingEntryIsSaid) {
    test::write_file(at("good.bun"), mixed_bundle());
    // Entries 3 and 7 exist and get no message, but the two that are missing keep them from being
    // extracted. The messages follow the order of the arguments.
    const test::ProgramRun run = zelbundle({"extract", "good.bun", "-o", "out", "NOPE.X", "3", "90", "7"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "zelbundle: no entry named \"NOPE.X\" in \"good.bun\"\n"
              "zelbundle: no entry 90 in \"good.bun\": its directory has 90 records (0 to 89)\n");
    // The output folder is not created either.
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"good.bun"});
}

TEST_F(Zelbundle, DirectoryCutShortIsReadAsFarAsItGoes) {
    TestBundle bundle;
    for (int i = 0; i < 3; ++i) bundle.entries.push_back({.blocks = {{0, test::sound_12bit(8000, 1, samples_of(3, i))}}});
    // The header claims 10 records while only the three above are written.
    bundle.entry_count = 10;
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    const std::string said =
        "zelbundle: bundle \"zelmusic.bun\" is truncated: its header lists 10 directory records, "
        "only 3 fit in the file\n";

    test::ProgramRun run = zelbundle({"list"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, said);
    // The heading and the three records that are there. The status is 1 in both runs, though none
    // of those three fails.
    EXPECT_EQ(lines_of(run.out).size(), 4u);
    run = zelbundle({"extract", "-o", "out"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, said);
    EXPECT_EQ(test::list_directory(at("out")).size(), 3u);
}

// Records that name an entry already read are listed and extracted from what was learned of it:
// the rows, messages and files are those of a bundle where each record has a copy of its own,
// the messages naming each record's index (here up to four digits, where the counts of long
// messages change too), and a file again is a link to the first.
TEST_F(Zelbundle, RecordsSharingAnEntryGiveWhatCopiesGive) {
    const Bytes stream = {0xB3, 0x00, 0x41, 0x42, 0xFE, 0x00, 0x00, 0x00};  // decodes to ABABABAB
    Bytes tags;
    for (int i = 0; i < 200; ++i) tags.insert(tags.end(), {'W', 'H', 'A', 'T'});
    // The chunk's header claims 90 bytes and only 30 follow, which gives the "truncated" warning
    // looked for below.
    const Bytes warned = test::sound(test::concat({test::frmt_chunk(12, 8000, 1), test::data_chunk(90, samples_of(30, 1))}));
    // WARN collects four warnings in one entry; the last block's stream lacks its final 2 bytes
    // and is reported as block 3, counted from 0. Two kinds give a file, WARN and GOOD, and two
    // fail, TAGS and BAD. A record's kind is its index modulo 4.
    const std::vector<TestEntry> kinds = {
        {.name = "WARN", .blocks = {{0, warned}, {7, {1}}, {13, {}}, {1, {stream.begin(), stream.end() - 2}}}},
        {.name = "TAGS", .blocks = {{0, test::sound(tags)}}},                 // no DATA, long messages
        {.name = "GOOD", .blocks = {{0, test::sound_12bit(8000, 2, samples_of(12, 2))}}},
        {.name = "BAD", .tag = "XOMP", .blocks = {{0, warned}}},              // not remembered
    };
    constexpr int records = 1100;
    TestBundle copies;
    TestBundle shared;
    shared.entries = kinds;
    // Taken from a bundle of the four entries alone. They hold in the large one only while the
    // records added below, which bring no bytes of their own, do not move these four.
    const std::vector<std::uint32_t> offsets = offsets_of(test::build_bundle(shared));
    for (int i = 0; i < records; ++i) {
        const std::size_t kind = static_cast<std::size_t>(i) % kinds.size();
        copies.entries.push_back(kinds[kind]);
        // In `shared` the first four records keep their own bytes; each later one has only a name
        // and the offset of the first of its kind.
        if (i >= static_cast<int>(kinds.size())) {
            shared.entries.push_back({.name = kinds[kind].name, .offset = offsets[kind], .raw = Bytes{}});
        }
    }
    // Each bundle in a folder of its own, so that the messages name the same files.
    for (const char* name : {"copies", "shared"}) ASSERT_EQ(::mkdir(at(name).c_str(), 0755), 0);
    test::write_file(at("copies/zelmusic.bun"), test::build_bundle(copies));
    test::write_file(at("shared/zelmusic.bun"), test::build_bundle(shared));
    auto run_in = [&](const char* name, const std::vector<std::string>& arguments) {
        return test::run_program(ZELBUNDLE_PATH, arguments, at(name));
    };

    // The JSON listings but for the offsets.
    auto listing = [&](const char* name) {
        const test::ProgramRun run = run_in(name, {"list", "--json"});
        EXPECT_EQ(run.status, 1);
        std::string text = run.out;
        // Cuts from the key up to the comma, which stays, so the text looked for below has ", ,"
        // in that place. The offsets are the one thing in which the two listings may differ.
        for (std::size_t at = 0; (at = text.find("\"offset\": ", at)) != std::string::npos;) {
            text.erase(at, text.find(',', at) - at);
        }
        return text;
    };
    const std::string listed = listing("copies");
    EXPECT_TRUE(listing("shared") == listed);
    // 1097 leaves 1 when divided by 4, so it is a TAGS record.
    EXPECT_NE(listed.find("\"index\": 1097, \"name\": \"TAGS.ZEL\", , \"blocks\": 1"), std::string::npos);
    // 200 messages of 26 bytes are 5200, and the one about the missing chunk is 29 with a
    // four-digit index, where it takes 26 with a single digit. A count carried over from the first
    // TAGS record, index 1, would be 3 too small.
    EXPECT_NE(listed.find("\"message_bytes\": 5229}"), std::string::npos);  // 200 tags, "Sound 1097 has..."

    const test::ProgramRun from_copies = run_in("copies", {"extract", "-o", "out"});
    const test::ProgramRun from_shared = run_in("shared", {"extract", "-o", "out"});
    EXPECT_EQ(from_copies.status, 1);
    EXPECT_EQ(from_shared.status, 1);
    EXPECT_TRUE(from_shared.err == from_copies.err);
    // The messages must name record 1096 and not record 0, whose entry it shares in the other
    // bundle; the comparison above holds both programs' runs to this text.
    EXPECT_NE(from_copies.err.find("zelbundle: entry 1096 \"WARN.ZEL\": warning: Unknown codec 7!; "
                                   "Unknown codec 13!; Corrupt block 3 in compressed sound 1096; "
                                   "Sound 1096 truncated (out/zelmusic1096.wav written all the same)\n"),
              std::string::npos);
    const std::vector<std::string> names = test::list_directory(at("copies/out"));
    // 1100 records are 275 of each kind, and two of the four kinds give a file: 550.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(records / 2));  // WARN and GOOD
    EXPECT_EQ(test::list_directory(at("shared/out")), names);
    for (const std::string& name : names) {
        EXPECT_EQ(test::read_file(at("shared/out/" + name)), test::read_file(at("copies/out/" + name))) << name;
    }
    struct stat first {};
    struct stat again {};
    // Records 2 and 1098 are both GOOD and share one entry. Equal inode numbers within one folder
    // mean that the two names are links to one file, not two equal files.
    ASSERT_EQ(::stat(at("shared/out/zelmusic002.wav").c_str(), &first), 0);
    ASSERT_EQ(::stat(at("shared/out/zelmusic1098.wav").c_str(), &again), 0);
    EXPECT_EQ(again.st_ino, first.st_ino);
}

// --names needs the whole directory at once; past 2^20 records it is refused before anything
// is read or written.
TEST_F(Zelbundle, NamesTakeABoundedDirectory) {
    // A header of 12 bytes: the tag, the directory's offset, which is 12 and so directly after it,
    // and a count one above the limit.
    Bytes header = test::bytes_of("ZELB");
    test::put_be32(header, 12);
    test::put_be32(header, (1u << 20) + 1);
    test::write_file(at("zelmusic.bun"), header);
    // Lengthens the file with zeros to hold the whole directory at 20 bytes a record, 20,971,552
    // bytes in all. Otherwise the bundle would count as cut short, with fewer records than its
    // header claims.
    ASSERT_EQ(::truncate(at("zelmusic.bun").c_str(), 12 + 20 * ((1 << 20) + 1)), 0);
    // One entry is asked for, but a name depends on the whole directory, so the limit holds all
    // the same.
    const test::ProgramRun run = zelbundle({"extract", "--names", "-o", "out", "0"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "zelbundle: --names takes bundles of at most 1048576 directory records; "
              "\"zelmusic.bun\" has 1048577 (without --names the files are named by index)\n");
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"zelmusic.bun"});
}

TEST_F(Zelbundle, UsageErrorsHelpAndVersion) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // No bundle or WAV file exists in this test, so these messages must come from the command line
    // alone, before a file is opened. -o and --output count as one option when given twice, and
    // "-1" is taken as the size that --max-output needs, not as an option.
    const Case errors[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--frob"}, "unknown option '--frob'"},
        {{"list", "--force"}, "unknown option '--force' for list"},
        {{"list", "--json=yes"}, "unknown option '--json=yes' for list"},
        {{"list", "a.bun", "b.bun"}, "list takes at most one BUNDLE"},
        {{"extract", "-o"}, "-o needs an argument"},
        {{"extract", "-o", "a", "--output=b"}, "-o is given more than once"},
        {{"extract", "-q", "-v"}, "-q and -v cannot be used together"},
        {{"extract", "--max-output", "lots"},
         "--max-output needs a size: a number of bytes, or with K, M, G or T (500M, 2G); 0 for no limit"},
        {{"extract", "--max-output", "-1"},
         "--max-output needs a size: a number of bytes, or with K, M, G or T (500M, 2G); 0 for no limit"},
        {{"extract", "--max-output=1G", "--max-output", "2G"}, "--max-output is given more than once"},
        {{"list", "--max-output", "1G"}, "unknown option '--max-output' for list"},
        {{"extract", "-x"}, "unknown option '-x' for extract"},
        {{"extract", "--json"}, "unknown option '--json' for extract"},
        {{"pack", "a.wav"}, "pack needs -o OUT.bun"},
        {{"pack", "-o", "out.bun"}, "pack needs at least one WAV file"},
        {{"pack", "--names", "-o", "out.bun", "a.wav"}, "unknown option '--names' for pack"},
    };
    for (const Case& c : errors) {
        const test::ProgramRun run = zelbundle(c.arguments);
        // 2 tells a wrong command line from a run that failed, which gives 1.
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_TRUE(run.err.starts_with("zelbundle: " + c.message + "\nUsage: zelbundle")) << run.err;
    }

    // Here `message` is the start of the normal output. Help asked for after other options still
    // wins, and is that of the command given.
    const Case helps[] = {
        {{"--help"}, "Usage: zelbundle COMMAND"},
        {{"-h"}, "Usage: zelbundle COMMAND"},
        {{"list", "--help"}, "Usage: zelbundle list"},
        {{"extract", "-o", "x", "-h"}, "Usage: zelbundle extract"},
        {{"pack", "--help"}, "Usage: zelbundle pack"},
        {{"--version"}, "zelbundle " ZEL_VERSION "\n"},
    };
    for (const Case& c : helps) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, 0) << c.message;
        EXPECT_TRUE(run.out.starts_with(c.message)) << run.out;
        EXPECT_EQ(run.err, "");
    }
    // Nothing was created, not even the folder x named in the extract line that asks for help.
    EXPECT_TRUE(test::list_directory(folder).empty());
}

}  // namespace
}  // namespace zel
