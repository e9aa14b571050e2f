// The modder's round trip, as its users run it: extract, edit, put back with replace or pack,
// extract again. Replace keeps every other entry's bytes; the manifest brings back records,
// names and chunks; '-' is standard output and input.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "format/endian.h"
#include "output/console.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/run_program.h"
#include "tests/support/wav_builder.h"
#include "tests/support/zelbundle_folder.h"

namespace zel {
namespace {

using Json = nlohmann::ordered_json;
using test::Bytes;
using test::TestBundle;
using test::TestEntry;

class RoundTrip : public test::ZelbundleFolder {};

Bytes varied(std::size_t count, unsigned seed) {
    Bytes out;
    std::uint32_t state = seed * 2654435761u + 7;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        out.push_back(static_cast<std::uint8_t>(i % 64 < 32 ? state >> 16 : i * 3));
    }
    return out;
}

// A 12-bit sound with a title, loop data and `extra` chunks before its FRMT, its sound tag's 12
// bytes not all zero.
Bytes sound_with_chunks(std::uint32_t channels, const Bytes& data, const Bytes& extra = {}) {
    Bytes sound = test::sound(test::concat({test::chunk("TEXT", test::bytes_of("A title")), extra,
                                            test::frmt_chunk(12, 11025, channels, 20),
                                            test::chunk("REGN", {0, 0, 0, 0, 0, 0, 1, 0}),
                                            test::data_chunk(data)}));
    sound[5] = 0x5A;
    sound[15] = 0xA5;
    return sound;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

// An entry as it lies in a bundle: its 16 header bytes, and for each block its size, codec and
// fourth number and its payload. Read with the library's own reading of the block table.
struct EntryBytes {
    Bytes header;
    std::vector<std::vector<std::uint32_t>> records;
    std::vector<Bytes> payloads;
    bool operator==(const EntryBytes&) const = default;
};

struct BundleBytes {
    std::uint32_t first_word = 0;
    std::int32_t listed = 0;
    std::vector<DirectoryRecord> directory;
    std::vector<EntryBytes> entries;  // by record
};

BundleBytes bundle_bytes(const Bytes& bundle) {
    BundleBytes out;
    InputStream stream = input_from_memory(bundle);
    Console console;
    const DirectoryResult result = read_directory(stream, out.directory, SIZE_MAX, console_sink(console));
    out.first_word = result.first_word;
    out.listed = result.listed;
    for (const DirectoryRecord& entry : out.directory) {
        EntryBytes parts;
        std::vector<BlockEntry> blocks;
        EntryHeader header;
        read_block_table(stream, entry.offset, 0, blocks, console_sink(console), &header);
        if (header.read) parts.header.assign(bundle.begin() + entry.offset, bundle.begin() + entry.offset + 16);
        for (const BlockEntry& block : blocks) {
            parts.records.push_back({block.size, block.codec, block.fourth});
            const std::size_t from = std::size_t{entry.offset} + block.offset;
            parts.payloads.emplace_back(bundle.begin() + static_cast<std::ptrdiff_t>(from),
                                        bundle.begin() + static_cast<std::ptrdiff_t>(from + block.size));
        }
        out.entries.push_back(parts);
    }
    return out;
}

Bytes raw_name(const DirectoryRecord& entry) {
    return test::concat({Bytes(entry.name_bytes, entry.name_bytes + 8),
                         Bytes(entry.extension_bytes, entry.extension_bytes + 4)});
}

// The sounds of the round trips: mono and stereo, DATA lengths of every remainder mod 3, an odd
// and an even number of frames.
struct Case {
    std::string name;  // the record's name, NAME.EXT
    std::uint32_t channels;
    std::size_t data_length;
    std::size_t whole_samples;  // those of the packed bytes
};
const Case round_cases[] = {
    {"MONO0.SND", 1, 300, 200},  {"MONO1.SND", 1, 303, 202},   {"STEREO0.SND", 2, 300, 200},
    {"STEREO1.SND", 2, 303, 202}, {"MONOA.SND", 1, 301, 200},  {"MONOB.SND", 1, 302, 201},
    {"STEREOA.SND", 2, 301, 200}, {"STEREOB.SND", 2, 302, 201},
};

Bytes round_bundle() {
    TestBundle bundle;
    unsigned seed = 0;
    for (const Case& c : round_cases) {
        const std::size_t dot = c.name.find('.');
        TestEntry entry{.name = c.name.substr(0, dot), .extension = c.name.substr(dot + 1)};
        entry.blocks = {{0, sound_with_chunks(c.channels, varied(c.data_length, ++seed))}};
        bundle.entries.push_back(entry);
    }
    return test::build_bundle(bundle);
}

// Extracts `bundle` into `directory` with --names; false with a failure.
bool extract_names(RoundTrip& test, const std::string& bundle, const std::string& directory) {
    const test::ProgramRun run = test.zelbundle({"extract", bundle, "--names", "-q", "-o", directory});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.status == 0;
}

// Checks the files of round `round` against the first extraction: an entry whose DATA length is
// a multiple of 3 byte for byte; any other with its whole samples kept, and after the first
// round never longer.
void check_round(RoundTrip& test, const std::string& first, const std::string& now,
                 const std::string& previous, int round) {
    for (const Case& c : round_cases) {
        const std::string name = c.name + ".wav";
        const Bytes original = test.file(first + "/" + name);
        const Bytes got = test.file(now + "/" + name);
        ASSERT_GE(got.size(), 44u) << name << " round " << round;
        if (c.data_length % 3 == 0) {
            EXPECT_EQ(got, original) << name << " round " << round;
            continue;
        }
        // The header but for its lengths, the whole samples, and a length that settles.
        EXPECT_TRUE(std::equal(got.begin() + 8, got.begin() + 40, original.begin() + 8)) << name;
        const std::size_t kept = c.channels == 2 ? c.whole_samples / 2 * 2 : c.whole_samples;
        EXPECT_TRUE(std::equal(original.begin() + 44, original.begin() + 44 + 2 * static_cast<std::ptrdiff_t>(kept),
                               got.begin() + 44))
            << name << " round " << round;
        if (round > 1) {
            EXPECT_EQ(got, test.file(previous + "/" + name)) << name << " round " << round;
        }
    }
}

TEST_F(RoundTrip, ExtractPackExtractGivesTheSameFilesThreeTimes) {
    test::write_file(at("orig.bun"), round_bundle());
    ASSERT_TRUE(extract_names(*this, "orig.bun", "r0"));
    for (int round = 1; round <= 3; ++round) {
        const std::string from = "r" + std::to_string(round - 1);
        std::vector<std::string> arguments = {"pack", "-o", "p" + std::to_string(round) + ".bun"};
        for (const Case& c : round_cases) arguments.push_back(from + "/" + c.name + ".wav");
        const test::ProgramRun run = zelbundle(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err.find("cannot"), std::string::npos) << run.err;
        ASSERT_TRUE(extract_names(*this, "p" + std::to_string(round) + ".bun", "r" + std::to_string(round)));
        check_round(*this, "r0", "r" + std::to_string(round), from, round);
    }
    // Names survive: the record NAME.EXT is packed back from NAME.EXT.wav as NAME.EXT.
    const Json listing = Json::parse(zelbundle({"list", "--json", "p3.bun"}).out);
    for (std::size_t i = 0; i < std::size(round_cases); ++i) {
        EXPECT_EQ(listing["entries"][i]["name"], round_cases[i].name);
    }
}

TEST_F(RoundTrip, ExtractReplaceExtractGivesTheSameFilesAndKeepsTheChunksThreeTimes) {
    test::write_file(at("r0.bun"), round_bundle());
    ASSERT_TRUE(extract_names(*this, "r0.bun", "r0"));
    const Json before = Json::parse(zelbundle({"list", "--json", "r0.bun"}).out);
    for (int round = 1; round <= 3; ++round) {
        const std::string from = "r" + std::to_string(round - 1);
        const std::string to = "r" + std::to_string(round);
        std::vector<std::string> arguments = {"replace", from + ".bun", "-o", to + ".bun"};
        for (const Case& c : round_cases) arguments.push_back(c.name + "=" + from + "/" + c.name + ".wav");
        const test::ProgramRun run = zelbundle(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(extract_names(*this, to + ".bun", to));
        check_round(*this, "r0", to, from, round);
        // Each sound keeps its chunks in their order, its sound tag's bytes and its "COMP" numbers.
        const Json after = Json::parse(zelbundle({"list", "--json", to + ".bun"}).out);
        for (std::size_t i = 0; i < std::size(round_cases); ++i) {
            Json chunks = after["entries"][i]["chunks"];
            Json old_chunks = before["entries"][i]["chunks"];
            chunks.erase(chunks.size() - 1);  // DATA, whose length may change
            old_chunks.erase(old_chunks.size() - 1);
            EXPECT_EQ(chunks, old_chunks) << i;
        }
        const BundleBytes replaced = bundle_bytes(file(to + ".bun"));
        const BundleBytes original = bundle_bytes(file("r0.bun"));
        for (std::size_t i = 0; i < std::size(round_cases); ++i) {
            EXPECT_TRUE(std::equal(replaced.entries[i].header.begin() + 8, replaced.entries[i].header.end(),
                                   original.entries[i].header.begin() + 8));
        }
    }
}

// Re-saved with sox, which reads the extractor's 3 bytes of padding as one more sample of
// silence in a mono file: replace and pack give back the very same files all the same.
TEST_F(RoundTrip, FilesResavedWithSoxComeBackTheSame) {
    if (test::on_windows()) GTEST_SKIP() << "sox is not there for Windows";
    test::write_file(at("orig.bun"), round_bundle());
    ASSERT_TRUE(extract_names(*this, "orig.bun", "wav"));
    ASSERT_TRUE(std::filesystem::create_directory(at("sox")));
    std::vector<std::string> replace = {"replace", "orig.bun", "-o", "new.bun"};
    std::vector<std::string> pack = {"pack", "-o", "packed.bun"};
    for (const Case& c : round_cases) {
        if (c.data_length % 3 != 0) continue;
        ASSERT_EQ(shell("sox wav/" + c.name + ".wav sox/" + c.name + ".wav"), 0) << c.name;
        replace.push_back(c.name + "=sox/" + c.name + ".wav");
        pack.push_back("sox/" + c.name + ".wav");
    }
    ASSERT_EQ(zelbundle(replace).status, 0);
    ASSERT_EQ(zelbundle(pack).status, 0);
    ASSERT_TRUE(extract_names(*this, "new.bun", "back"));
    ASSERT_TRUE(extract_names(*this, "packed.bun", "packed"));
    for (const Case& c : round_cases) {
        if (c.data_length % 3 != 0) continue;
        const std::string name = c.name + ".wav";
        EXPECT_NE(file("sox/" + name), file("wav/" + name)) << name;  // sox wrote its own file
        EXPECT_EQ(file("back/" + name), file("wav/" + name)) << name;
        EXPECT_EQ(file("packed/" + name), file("wav/" + name)) << name;
    }
}

// A folder in: replace takes the files of a folder by the names extract gives them, in any
// format sox writes, and replaces only the entries whose samples they change; a folder out and
// in again: pack takes a folder in name order, or the manifest in it.
TEST_F(RoundTrip, FoldersOfEditedFilesGoBackEntryByEntry) {
    if (test::on_windows()) GTEST_SKIP() << "its edited files are made by sox, which is not there for Windows";
    test::write_file(at("orig.bun"), round_bundle());
    ASSERT_TRUE(extract_names(*this, "orig.bun", "wav"));
    ASSERT_EQ(zelbundle({"extract", "orig.bun", "-q", "-o", "numbered"}).status, 0);
    // Edited: MONO0 reversed as FLAC, record 2 (STEREO0) louder under its numbered name in
    // AIFF. Unchanged: STEREO1 as FLAC, MONO1 re-saved by sox (one more sample of silence).
    ASSERT_EQ(shell("sox wav/MONO0.SND.wav wav/MONO0.SND.flac reverse && rm wav/MONO0.SND.wav"), 0);
    ASSERT_EQ(shell("sox numbered/zelmusic002.wav wav/zelmusic002.aiff vol 0.5 && rm wav/STEREO0.SND.wav"), 0);
    ASSERT_EQ(shell("sox wav/STEREO1.SND.wav wav/STEREO1.SND.flac && rm wav/STEREO1.SND.wav"), 0);
    ASSERT_EQ(shell("sox wav/MONO1.SND.wav wav/m.wav && mv wav/m.wav wav/MONO1.SND.wav"), 0);
    test::write_file(at("wav/.hidden"), test::bytes_of("x"));
    const test::ProgramRun run = zelbundle({"replace", "orig.bun", "-o", "new.bun", "wav/", "-v"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("note: 6 of the files in \"wav/\" hold their entries' sounds as they "
                           "are; those entries keep their bytes"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("entry 0 \"MONO0.SND\" <- wav/MONO0.SND.flac (FLAC 16-bit"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("entry 2 \"STEREO0.SND\" <- wav/zelmusic002.aiff"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("entry 3 \"STEREO1.SND\" kept: wav/STEREO1.SND.flac holds its sound as it is"),
              std::string::npos) << run.out;
    const BundleBytes before = bundle_bytes(file("orig.bun"));
    const BundleBytes after = bundle_bytes(file("new.bun"));
    ASSERT_EQ(after.entries.size(), before.entries.size());
    for (std::size_t i = 0; i < before.entries.size(); ++i) {
        EXPECT_EQ(after.entries[i] == before.entries[i], i != 0 && i != 2) << i;
    }
    ASSERT_TRUE(extract_names(*this, "new.bun", "back"));
    ASSERT_EQ(shell("sox back/MONO0.SND.wav -t s16 r1.raw && sox wav/MONO0.SND.flac -t s16 r2.raw && "
                    "cmp -s -n 402 r1.raw r2.raw"), 0) << "MONO0's reversed samples, a silent one first";

    // Refusals, each naming its files; nothing is written.
    ASSERT_TRUE(std::filesystem::create_directory(at("bad")));
    ASSERT_EQ(shell("cp back/MONO0.SND.wav bad/ && cp back/MONO0.SND.wav bad/zelmusic000.flac && "
                    "cp back/MONO1.SND.wav bad/MONO1.wav && echo x > bad/notes.txt"), 0);
    const test::ProgramRun refused = zelbundle({"replace", "orig.bun", "-o", "x.bun", "bad"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "zelbundle: \"bad/MONO1.wav\" is the file of no entry of \"orig.bun\": replace takes the "
              "files that extract names (zelmusic003.EXT, or with --names NAME.EXT.EXT), any sound "
              "format (did you mean the entry \"MONO1.SND\"?)\n"
              "zelbundle: \"bad/notes.txt\" is the file of no entry of \"orig.bun\": replace takes the "
              "files that extract names (zelmusic003.EXT, or with --names NAME.EXT.EXT), any sound "
              "format\n"
              "zelbundle: \"bad/MONO0.SND.wav\" and \"bad/zelmusic000.flac\" are both for entry 0 "
              "\"MONO0.SND\": keep one of them in the folder\n");
    EXPECT_FALSE(std::filesystem::exists(at("x.bun")));

    // Out and in again: a folder packs in name order; with the manifest in it, as pack --manifest.
    ASSERT_EQ(zelbundle({"pack", "-o", "folder.bun", "back"}).status, 0);
    const BundleBytes packed = bundle_bytes(file("folder.bun"));
    std::vector<std::string> names;
    for (const DirectoryRecord& record : packed.directory) {
        char name[entry_name_size];
        make_entry_name(record.name_bytes, record.extension_bytes, name);
        names.emplace_back(name);
    }
    std::vector<std::string> sorted;
    for (const Case& c : round_cases) sorted.push_back(c.name);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    ASSERT_EQ(zelbundle({"extract", "new.bun", "--names", "-q", "-o", "m", "--manifest", "m/m.json"}).status, 0);
    const test::ProgramRun from_folder = zelbundle({"pack", "-o", "m1.bun", "m/"});
    ASSERT_EQ(from_folder.status, 0) << from_folder.err;
    EXPECT_TRUE(from_folder.err.starts_with("zelbundle: note: building the bundle that \"m/m.json\" describes\n"))
        << from_folder.err;
    ASSERT_EQ(zelbundle({"pack", "-o", "m2.bun", "--manifest", "m/m.json"}).status, 0);
    EXPECT_EQ(file("m1.bun"), file("m2.bun"));
    ASSERT_EQ(shell("cp m/m.json m/n.json"), 0);
    EXPECT_EQ(zelbundle({"pack", "-o", "m3.bun", "m"}).err,
              "zelbundle: \"m\" holds 2 manifests (m.json, n.json): give the one to build from "
              "(--manifest m/FILE)\n");
}

// Sounds made by sox and ffmpeg as a modder makes them, each put back with replace (or packed):
// what each changes is said in one note, a sound of no frames is refused with what to do, a stray
// byte after the last frame is counted right, a name beyond ASCII is cut at a character and
// printed as the user wrote it.
TEST_F(RoundTrip, EditsMadeBySoxAndFfmpegAreSaid) {
    if (test::on_windows()) GTEST_SKIP() << "its edits are made by sox and ffmpeg, which are not there for Windows";
    test::write_file(at("orig.bun"), round_bundle());
    ASSERT_TRUE(extract_names(*this, "orig.bun", "wav"));
    // A 16-bit stereo WAV file whose data chunk holds a byte past its last whole frame (a zero
    // byte there would be the extractor's padding).
    ASSERT_EQ(shell("sox wav/STEREO0.SND.wav whole.wav"), 0);
    Bytes odd = file("whole.wav");
    const Bytes tag = test::bytes_of("data");
    const auto found = std::search(odd.begin() + 12, odd.end(), tag.begin(), tag.end());
    ASSERT_NE(found, odd.end());
    const auto data = static_cast<std::size_t>(found - odd.begin());
    const std::uint32_t length = load_le32(odd.data() + data + 4);
    store_le32(odd.data() + data + 4, length + 1);
    odd.insert(odd.begin() + static_cast<std::ptrdiff_t>(data + 8 + length), 0x7F);  // not 0: no padding
    store_le32(odd.data() + 4, static_cast<std::uint32_t>(odd.size() - 8));
    test::write_file(at("odd.wav"), odd);
    struct EditCase {
        std::string make;  // the shell line that makes the file
        std::vector<std::string> arguments;
        int status;
        std::string said;  // a line on standard error, from its start
    };
    const EditCase cases[] = {
        {"sox wav/MONO0.SND.wav -r 22050 f.wav", {"replace", "orig.bun", "-o", "x.bun", "0=f.wav"}, 0,
         "zelbundle: note: entry 0 \"MONO0.SND\": 11025 -> 22050 Hz"},
        {"sox wav/MONO0.SND.wav -c 2 f.flac", {"replace", "orig.bun", "-o", "x.bun", "0=f.flac"}, 0,
         "zelbundle: note: entry 0 \"MONO0.SND\": mono -> stereo"},
        {"sox wav/MONO0.SND.wav f.aiff pad 0 0.1", {"replace", "orig.bun", "-o", "x.bun", "0=f.aiff"}, 0,
         "zelbundle: note: entry 0 \"MONO0.SND\": 0.018 -> 0.118 s; kept as they were: TEXT 7 bytes, REGN 8 "
         "bytes; they may describe the old sound"},
        // Opus keeps the rate its encoder chose: 12000 Hz for a sound of 11025 Hz.
        {"ffmpeg -nostdin -v error -i wav/STEREO0.SND.wav -c:a libopus f.opus",
         {"replace", "orig.bun", "-o", "x.bun", "STEREO0.SND=f.opus"}, 0,
         "zelbundle: note: entry 2 \"STEREO0.SND\": 11025 -> 12000 Hz"},
        {"true", {"replace", "orig.bun", "-o", "x.bun", "2=odd.wav"}, 0,
         "zelbundle: note: \"odd.wav\": its data chunk of " + std::to_string(length + 1) +
             " bytes ends inside a frame of 4 bytes: its " + std::to_string(length / 4) +
             " whole frames are packed, the 1 byte after them is not"},
        {"sox -n -r 11025 -c 1 f.wav trim 0 0", {"replace", "orig.bun", "-o", "x.bun", "0=f.wav"}, 1,
         "zelbundle: entry 0 \"MONO0.SND\": \"f.wav\" cannot be packed: it holds no sound (0 frames), and an "
         "entry needs at least one; to silence one, give a short silent file (sox -n -r 11025 -c 1 silence.wav "
         "trim 0 0.1)"},
        {"sox wav/MONO0.SND.wav 'boss th\u00e9me.flac'", {"pack", "-o", "x.bun", "boss th\u00e9me.flac"}, 0,
         "zelbundle: note: \"boss th\u00e9me.flac\" is stored as \"boss th.flac\""},
    };
    for (const EditCase& c : cases) {
        ASSERT_EQ(shell(c.make), 0) << c.make;
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.make << "\n" << run.err;
        const std::vector<std::string> lines = lines_of(run.err);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&c](const std::string& line) { return line.starts_with(c.said); }))
            << c.make << "\n" << run.err;
        EXPECT_EQ(std::filesystem::exists(at("x.bun")), c.status == 0) << c.make;
        ::unlink(at("x.bun").c_str());
    }
}

// --dry-run: the table of what the run would write and the bundle's size, the size the run then
// writes, and no file; for replace, pack and pack of a manifest.
TEST_F(RoundTrip, DryRunTellsWhatTheRunWritesAndWritesNothing) {
    if (test::on_windows()) GTEST_SKIP() << "its edited file is made by sox, which is not there for Windows";
    test::write_file(at("orig.bun"), round_bundle());
    ASSERT_TRUE(extract_names(*this, "orig.bun", "wav"));
    ASSERT_EQ(zelbundle({"extract", "orig.bun", "--names", "-q", "-o", "m", "--manifest", "m/m.json"}).status, 0);
    ASSERT_EQ(shell("sox wav/STEREO0.SND.wav e.flac rate 8000"), 0);
    struct DryCase {
        std::vector<std::string> arguments;
        std::vector<std::string> rows;  // the start of each row after the header
        std::string counts;
    };
    const DryCase cases[] = {
        {{"replace", "orig.bun", "-o", "x.bun", "STEREO0.SND=e.flac", "--rename", "0=NEW.SND"},
         {"    0  kept          0.018  11025  1", "    1  kept", "    2  replaced      0.009   8000  2",
          "    3  kept", "    4  kept", "    5  kept", "    6  kept", "    7  kept"},
         "7 kept, 1 replaced"},
        {{"pack", "-o", "x.bun", "wav"},
         {"    0  new           0.018  11025  1", "    1  new", "    2  new", "    3  new", "    4  new",
          "    5  new", "    6  new", "    7  new"},
         "8 new"},
        {{"pack", "-o", "x.bun", "--manifest", "m/m.json"},
         {"    0  new", "    1  new", "    2  new", "    3  new", "    4  new", "    5  new", "    6  new",
          "    7  new"},
         "8 new"},
    };
    for (const DryCase& c : cases) {
        std::vector<std::string> dry = c.arguments;
        dry.push_back("--dry-run");
        const test::ProgramRun told = zelbundle(dry);
        ASSERT_EQ(told.status, 0) << told.err;
        EXPECT_FALSE(std::filesystem::exists(at("x.bun")));
        EXPECT_EQ(test::list_directory(folder).size(), 4u);  // orig.bun, wav, m and e.flac
        const test::ProgramRun run = zelbundle(c.arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(told.err, run.err);  // the same notes
        const std::vector<std::string> lines = lines_of(told.out);
        ASSERT_EQ(lines.size(), c.rows.size() + 2) << told.out;
        EXPECT_EQ(lines[0], "index  action      seconds   rate ch  blocks      bytes  name           from");
        for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_TRUE(lines[i + 1].starts_with(c.rows[i])) << lines[i + 1];
        EXPECT_EQ(lines.back(), "\"x.bun\" would be " + std::to_string(file("x.bun").size()) + " bytes, 8 entries (" +
                                    c.counts + "); nothing written (--dry-run)");
        ASSERT_EQ(::unlink(at("x.bun").c_str()), 0);
    }
    EXPECT_NE(zelbundle({"pack", "-o", "x.bun", "--dry-run", "wav"}).out.find("STEREO0.SND    wav/STEREO0.SND.wav"),
              std::string::npos);
}

// diff: a bundle against itself, a replaced copy, a copy packed again from its manifest (its
// sounds the same, stored otherwise), a damaged copy, and one packed from WAV files (no chunks)
// with a record less and one more; exit statuses as cmp's.
TEST_F(RoundTrip, DiffSaysWhichRecordsDifferAndHow) {
    if (test::on_windows()) GTEST_SKIP() << "its edited file is made by sox, which is not there for Windows";
    const Bytes original = round_bundle();
    test::write_file(at("orig.bun"), original);
    ASSERT_TRUE(extract_names(*this, "orig.bun", "wav"));
    ASSERT_EQ(shell("sox wav/STEREO0.SND.wav e.flac reverse rate 8000"), 0);
    ASSERT_EQ(zelbundle({"replace", "orig.bun", "-o", "replaced.bun", "-q", "STEREO0.SND=e.flac"}).status, 0);
    ASSERT_EQ(zelbundle({"extract", "orig.bun", "--names", "-q", "-o", "m", "--manifest", "m/m.json"}).status, 0);
    ASSERT_EQ(zelbundle({"pack", "-o", "again.bun", "-q", "m"}).status, 0);
    ASSERT_EQ(zelbundle({"pack", "-o", "fewer.bun", "-q", "wav/MONO0.SND.wav", "wav/MONO1.SND.wav", "wav/STEREO0.SND.wav",
                         "wav/STEREO1.SND.wav", "wav/MONOA.SND.wav", "wav/MONOB.SND.wav", "wav/STEREOA.SND.wav",
                         "e.flac"}).status, 0);
    Bytes damaged = original;
    const std::uint32_t directory = load_be32(damaged.data() + 4);
    damaged[load_be32(damaged.data() + directory + 20 + 12) + 40] ^= 0x55;  // in entry 1's payload
    test::write_file(at("damaged.bun"), damaged);
    struct DiffCase {
        std::vector<std::string> arguments;
        int status;
        std::vector<std::string> lines;  // the start of each line
    };
    const DiffCase cases[] = {
        {{"orig.bun", "orig.bun"}, 0,
         {"\"orig.bun\" and \"orig.bun\": the same; 8 same bytes, 0 same sound, 0 changed, 0 only in the first, "
          "0 only in the second"}},
        {{"orig.bun", "replaced.bun"}, 1,
         {"entry 2 \"STEREO0.SND\": changed: 11025 Hz stereo 12-bit 100 frames (0.009 s) -> 8000 Hz stereo 12-bit "
          "73 frames (0.009 s); 1 blocks, ",
          "\"orig.bun\" and \"replaced.bun\": they differ; 7 same bytes, 0 same sound, 1 changed, 0 only"}},
        {{"orig.bun", "again.bun"}, 1,  // the sounds whose DATA lengths are no multiple of 3 lose their part pair
         {"entry 0 \"MONO0.SND\": same sound, stored otherwise (1 blocks, ", "entry 1 ", "entry 2 ", "entry 3 ",
          "entry 4 \"MONOA.SND\": changed: 11025 Hz mono 12-bit 200 frames (0.018 s) -> 11025 Hz mono 12-bit 202 "
          "frames (0.018 s); 1 blocks, 384 bytes -> 2 blocks, 286 bytes; the samples differ from 0.018 s on (frame 202)",
          "entry 5 ", "entry 6 ", "entry 7 ",
          "\"orig.bun\" and \"again.bun\": they differ; 0 same bytes, 4 same sound, 4 changed"}},
        {{"orig.bun", "damaged.bun"}, 1,
         {"entry 1 \"MONO1.SND\": changed: the sounds' bytes differ from byte 8 on",
          "\"orig.bun\" and \"damaged.bun\": they differ; 7 same bytes, 0 same sound, 1 changed"}},
        {{"orig.bun", "fewer.bun"}, 1,
         {"entry 0 \"MONO0.SND\": changed: 1 blocks, 383 bytes -> 2 blocks, 256 bytes; chunks TEXT 7, FRMT, REGN 8 "
          "-> FRMT",
          "entry 1 ", "entry 2 \"STEREO0.SND\": changed: ", "entry 3 ", "entry 4 ", "entry 5 ", "entry 6 ",
          "entry 7 \"STEREOB.SND\": only in \"orig.bun\"", "entry 7 \"e.flac\": only in \"fewer.bun\"",
          "\"orig.bun\" and \"fewer.bun\": they differ; 0 same bytes, 0 same sound, 7 changed, 1 only in the "
          "first, 1 only in the second"}},
        {{"-q", "orig.bun", "replaced.bun"}, 1, {}},
        {{"orig.bun", "missing.bun"}, 2, {}},
        {{"orig.bun"}, 2, {}},
    };
    for (const DiffCase& c : cases) {
        std::vector<std::string> arguments = {"diff"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const test::ProgramRun run = zelbundle(arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments.back() << run.err;
        const std::vector<std::string> lines = lines_of(run.out);
        ASSERT_EQ(lines.size(), c.lines.size()) << run.out;
        for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].starts_with(c.lines[i])) << run.out;
        EXPECT_EQ(run.err.empty(), c.status != 2) << run.err;
    }
}

// A bundle of every kind of entry: shared entries, failed ones, numbers the extractor does not
// read, names with zero bytes, records past 83.
Bytes kept_bundle() {
    TestBundle bundle;
    bundle.first_word = 0x12345678;
    for (int i = 0; i < 90; ++i) {
        TestEntry entry{.name = "E" + std::to_string(i), .extension = "SND"};
        entry.numbers[0] = 1000u + static_cast<unsigned>(i);
        entry.numbers[1] = 0xDEADBEEF;
        entry.second = 7u * static_cast<unsigned>(i);
        const Bytes sound = sound_with_chunks(1 + static_cast<std::uint32_t>(i % 2), varied(30 + 3 * static_cast<std::size_t>(i), static_cast<unsigned>(i)));
        entry.blocks = {{0, Bytes(sound.begin(), sound.begin() + 20)}, {0, Bytes(sound.begin() + 20, sound.end())}};
        entry.blocks[0].fourth = 0xF0000000u + static_cast<unsigned>(i);
        entry.blocks[1].fourth = 42;
        bundle.entries.push_back(entry);
    }
    bundle.entries[3].name = std::string("A\0B", 3);        // a zero byte inside the name
    bundle.entries[4].tag = "XOMP";                         // no "COMP"
    bundle.entries[5].block_count = 3000;                   // too many blocks
    bundle.entries[6].block_count = -4;                     // none
    bundle.entries[7].blocks.push_back({9, {1, 2, 3}, {}, {}, 77});  // an unknown codec
    bundle.entries[8].blocks = {{1, {0xFF, 0xFF, 0xFF}, {}, {}, 5}};  // a corrupt block
    return test::build_bundle(bundle);
}

// Points record `record` at the entry of record `target`.
void share(Bytes& bundle, std::size_t record, std::size_t target) {
    const std::uint32_t directory = load_be32(bundle.data() + 4);
    for (int b = 0; b < 4; ++b) {
        bundle[directory + 20 * record + 12 + static_cast<std::size_t>(b)] =
            bundle[directory + 20 * target + 12 + static_cast<std::size_t>(b)];
    }
}

TEST_F(RoundTrip, ReplaceKeepsEveryOtherEntrysBytesAndEveryRecord) {
    Bytes original = kept_bundle();
    share(original, 11, 10);
    share(original, 12, 10);
    share(original, 13, 9);
    test::write_file(at("orig.bun"), original);
    test::write_file(at("new.wav"), test::wav_of(test::fmt_body(2, 32000, 16), varied(4000, 99)));
    ASSERT_EQ(zelbundle({"extract", "orig.bun", "-o", "before"}).status, 1);  // entries 4, 5, 6 fail

    const test::ProgramRun run = zelbundle({"replace", "orig.bun", "-o", "new.bun", "-v", "11=new.wav",
                                            "--rename", "E20.SND=RENAMED.X", "--rename", "3=Z"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Every change of the sound is said, and the chunks kept beside its new length; -v ends with
    // what was written.
    EXPECT_EQ(run.err,
              "zelbundle: note: entry 11 \"E11.SND\": 11025 -> 32000 Hz, mono -> stereo, 0.004 -> 0.031 s; "
              "kept as they were: TEXT 7 bytes, REGN 8 bytes; they may describe the old sound\n"
              "zelbundle: replaced 1 of 90 records, " + std::to_string(file("new.bun").size()) + " bytes; 1 note\n");
    const std::vector<std::string> said = lines_of(run.out);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_TRUE(said[0].starts_with("entry 3 \"AB.SND\" renamed \"Z.\"")) << said[0];
    EXPECT_TRUE(said[1].starts_with("entry 11 \"E11.SND\" <- new.wav (16-bit stereo at 32000 Hz, 2000 samples, ")) << said[1];
    EXPECT_EQ(said[2], "entry 20 \"E20.SND\" renamed \"RENAMED.X\"");

    const BundleBytes old_bytes = bundle_bytes(original);
    const BundleBytes new_bytes = bundle_bytes(file("new.bun"));
    EXPECT_EQ(new_bytes.first_word, 0x12345678u);
    EXPECT_EQ(new_bytes.listed, 90);
    ASSERT_EQ(new_bytes.directory.size(), 90u);
    for (std::size_t i = 0; i < 90; ++i) {
        EXPECT_EQ(new_bytes.directory[i].second, old_bytes.directory[i].second) << i;
        if (i != 3 && i != 20) {
            EXPECT_EQ(raw_name(new_bytes.directory[i]), raw_name(old_bytes.directory[i])) << i;
        }
        if (i == 11) continue;
        // The header, every block's size, codec and fourth number, every payload.
        EXPECT_EQ(new_bytes.entries[i], old_bytes.entries[i]) << i;
    }
    EXPECT_EQ(raw_name(new_bytes.directory[3]), test::concat({{'Z', 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0}}));
    EXPECT_EQ(raw_name(new_bytes.directory[20]), test::bytes_of(std::string("RENAMED\0X\0\0\0", 12)));
    // Records that shared an entry still do, but for the one replaced.
    EXPECT_EQ(new_bytes.directory[12].offset, new_bytes.directory[10].offset);
    EXPECT_NE(new_bytes.directory[11].offset, new_bytes.directory[10].offset);
    EXPECT_EQ(new_bytes.directory[13].offset, new_bytes.directory[9].offset);
    // Its "COMP" numbers kept.
    EXPECT_TRUE(std::equal(new_bytes.entries[11].header.begin() + 8, new_bytes.entries[11].header.end(),
                           old_bytes.entries[11].header.begin() + 8));

    // Every entry extracts as it did, failures included, but the one replaced.
    test::ProgramRun after = zelbundle({"extract", "new.bun", "-o", "after"});
    EXPECT_EQ(after.status, 1);
    EXPECT_EQ(test::list_directory(at("after")), test::list_directory(at("before")));
    for (const std::string& name : test::list_directory(at("before"))) {
        if (name == test::wav_name(11)) continue;
        EXPECT_EQ(file("after/" + name), file("before/" + name)) << name;
    }
    const Bytes replaced = file("after/" + test::wav_name(11));
    EXPECT_EQ(test::le16(replaced, 22), 2u);
    EXPECT_EQ(test::le32(replaced, 24), 32000u);
    EXPECT_EQ(test::le32(replaced, 40), 4003u);
    // The same failures, said the same.
    const Json old_listing = Json::parse(zelbundle({"list", "--json", "orig.bun"}).out)["entries"];
    const Json new_listing = Json::parse(zelbundle({"list", "--json", "new.bun"}).out)["entries"];
    for (std::size_t i = 0; i < 90; ++i) {
        if (i != 11) {
            EXPECT_EQ(new_listing[i]["messages"], old_listing[i]["messages"]) << i;
        }
    }
}

// A replacement that changes the sound's form says each change, old -> new, in one line; one
// that changes nothing says nothing, and -q says nothing at all.
TEST_F(RoundTrip, ReplaceSaysWhatTheNewSoundChanges) {
    test::write_file(at("a.wav"), test::wav_of(test::fmt_body(1, 8000, 16), varied(200, 1)));
    ASSERT_EQ(zelbundle({"pack", "-o", "a.bun", "a.wav"}).status, 0);
    struct Change {
        const char* file;
        Bytes wav;
        std::string note;
    };
    const Change cases[] = {
        {"same.wav", test::wav_of(test::fmt_body(1, 8000, 16), varied(200, 2)), ""},
        {"stereo.wav", test::wav_of(test::fmt_body(2, 8000, 16), varied(400, 3)), "mono -> stereo"},
        {"fast.wav", test::wav_of(test::fmt_body(1, 16000, 16), varied(400, 4)), "8000 -> 16000 Hz"},
        {"long.wav", test::wav_of(test::fmt_body(1, 8000, 16), varied(300, 5)), "0.013 -> 0.019 s"},
        {"all.wav", test::wav_of(test::fmt_body(2, 11025, 16), varied(100, 6)),
         "8000 -> 11025 Hz, mono -> stereo, 0.013 -> 0.002 s"},
    };
    for (const Change& c : cases) {
        test::write_file(at(c.file), c.wav);
        const test::ProgramRun run = zelbundle({"replace", "a.bun", "-f", "-o", "b.bun", std::string("0=") + c.file});
        EXPECT_EQ(run.status, 0) << c.file;
        EXPECT_EQ(run.err, c.note.empty() ? "" : "zelbundle: note: entry 0 \"a.wav\": " + c.note + "\n") << c.file;
        const test::ProgramRun quiet = zelbundle({"replace", "-q", "a.bun", "-f", "-o", "b.bun", std::string("0=") + c.file});
        EXPECT_EQ(quiet.err, "") << c.file;
    }
}

TEST_F(RoundTrip, ReplaceRefusalsSayWhatToDoAndLeaveNoFile) {
    TestBundle bundle;
    for (const char* name : {"SONG", "SONG", "OTHER", "CUT"}) {
        bundle.entries.push_back({.name = name, .blocks = {{0, test::sound_12bit(8000, 1, varied(30, 1))}}});
    }
    bundle.entries[3].blocks[0].size = 1u << 20;  // runs past the end of the file
    test::write_file(at("b.bun"), test::build_bundle(bundle));
    TestBundle cut = bundle;
    cut.entries.pop_back();
    cut.entry_count = 9;
    test::write_file(at("cut.bun"), test::build_bundle(cut));
    test::write_file(at("a.wav"), test::wav_of(test::fmt_body(1, 8000, 16), varied(100, 2)));
    test::write_file(at("six.wav"), test::wav_of(test::fmt_body(6, 8000, 16), varied(120, 2)));
    test::write_file(at("empty.wav"), test::wav_of(test::fmt_body(1, 8000, 16), {}));
    test::write_file(at("there.bun"), test::bytes_of("old"));
    struct Refusal {
        std::vector<std::string> arguments;
        std::string err;
    };
    const std::string cut_entry =
        "zelbundle: entry 3 \"CUT.ZEL\" cannot be kept as it is: Compressed sound 3 truncated; its "
        "bytes are not all in \"b.bun\" (replace it too: 3=SOUND)\n";
    const Refusal refusals[] = {
        {{"replace", "b.bun", "-o", "o.bun", "SONG.ZEL=a.wav", "3=a.wav"},
         "zelbundle: \"SONG.ZEL\" names 2 records in \"b.bun\" (0, 1); give the index of the one meant\n"},
        {{"replace", "b.bun", "-o", "o.bun", "NONE.X=a.wav", "3=a.wav"},
         "zelbundle: no entry named \"NONE.X\" in \"b.bun\"\n"},
        // A name that picks nothing gets the record it was most likely meant to be: the one of the
        // file extract writes, the index of a numbered file, or the nearest spelling.
        {{"replace", "b.bun", "-o", "o.bun", "OTHER.ZEL.wav=a.wav", "3=a.wav"},
         "zelbundle: no entry named \"OTHER.ZEL.wav\" in \"b.bun\" (did you mean \"OTHER.ZEL\"?)\n"},
        {{"replace", "b.bun", "-o", "o.bun", "music/zelmusic002.wav=a.wav", "3=a.wav"},
         "zelbundle: no entry named \"music/zelmusic002.wav\" in \"b.bun\" (did you mean \"2\"?)\n"},
        {{"replace", "b.bun", "-o", "o.bun", "OHTER.ZEL=a.wav", "3=a.wav"},
         "zelbundle: no entry named \"OHTER.ZEL\" in \"b.bun\" (did you mean \"OTHER.ZEL\"?)\n"},
        {{"replace", "b.bun", "-o", "o.bun", "2=empty.wav", "3=a.wav"},
         "zelbundle: note: entry 3 \"CUT.ZEL\" has no sound whose chunks could be kept (Compressed "
         "sound 3 truncated); it gets a new one\n"
         "zelbundle: entry 2 \"OTHER.ZEL\": \"empty.wav\" cannot be packed: it holds no sound (0 "
         "frames), and an entry needs at least one; to silence one, give a short silent file (sox -n "
         "-r 8000 -c 1 silence.wav trim 0 0.1)\n"},
        {{"replace", "b.bun", "-o", "o.bun", "7=a.wav", "3=a.wav"},
         "zelbundle: no entry 7 in \"b.bun\": its directory has 4 records\n"},
        {{"replace", "b.bun", "-o", "o.bun", "2=a.wav", "OTHER.ZEL=a.wav", "3=a.wav"},
         "zelbundle: entry 2 \"OTHER.ZEL\" is named more than once to be replaced\n"},
        {{"replace", "b.bun", "-o", "o.bun", "3=a.wav", "--rename", "2=A", "--rename", "2=B"},
         "zelbundle: entry 2 \"OTHER.ZEL\" is renamed more than once\n"},
        // What a new sound changes is said once it is read: not when nothing is written.
        {{"replace", "b.bun", "-o", "o.bun", "2=a.wav"}, cut_entry},
        {{"replace", "b.bun", "-o", "o.bun", "2=six.wav", "3=a.wav"},
         "zelbundle: note: entry 3 \"CUT.ZEL\" has no sound whose chunks could be kept (Compressed "
         "sound 3 truncated); it gets a new one\n"
         "zelbundle: entry 2 \"OTHER.ZEL\": \"six.wav\" cannot be packed: it has 6 channels, and an "
         "entry holds mono or stereo only; mix it down first: sox six.wav -c 2 six-stereo.wav\n"},
        {{"replace", "b.bun", "-o", "b.bun", "3=a.wav"},
         "zelbundle: b.bun is the bundle replace reads; --force replaces it, once the new bundle is complete\n"},
        {{"replace", "b.bun", "-o", "there.bun", "3=a.wav"},
         "zelbundle: there.bun is already there; not replaced (--force replaces it)\n"},
        {{"replace", "cut.bun", "-o", "o.bun", "0=a.wav"},
         "zelbundle: bundle \"cut.bun\" is truncated: its header lists 9 directory records, only 3 fit "
         "in the file\nzelbundle: replace writes nothing from a bundle whose directory is cut short; make "
         "a whole one of the records there are first (zelbundle extract BUNDLE -o DIR --names "
         "--manifest DIR/m.json, then zelbundle pack --manifest DIR/m.json -o WHOLE.bun)\n"},
        {{"replace", "missing.bun", "-o", "o.bun", "0=a.wav"},
         "zelbundle: cannot open bundle \"missing.bun\": No such file or directory\n"},
    };
    const std::vector<std::string> before = test::list_directory(folder);
    for (const Refusal& refusal : refusals) {
        const test::ProgramRun run = zelbundle(refusal.arguments);
        EXPECT_EQ(run.status, 1) << refusal.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, refusal.err);
        EXPECT_EQ(test::list_directory(folder), before) << refusal.err;
    }
    EXPECT_EQ(file("there.bun"), test::bytes_of("old"));

    // With --force the bundle itself is replaced, once the new one is whole.
    const Bytes old = file("b.bun");
    ASSERT_EQ(zelbundle({"replace", "b.bun", "-o", "b.bun", "--force", "3=a.wav", "--rename", "1=SONG1.ZEL"}).status, 0);
    EXPECT_NE(file("b.bun"), old);
    EXPECT_EQ(test::list_directory(folder), before);
    const Json listing = Json::parse(zelbundle({"list", "--json", "b.bun"}).out);
    EXPECT_EQ(listing["entries"][1]["name"], "SONG1.ZEL");
    EXPECT_EQ(listing["entries"][3]["status"], "ok");
}

TEST_F(RoundTrip, TheManifestBringsBackRecordsNamesAndChunks) {
    Bytes original = kept_bundle();
    share(original, 12, 10);
    test::write_file(at("orig.bun"), original);
    // Every record, into a folder beside the manifest's.
    ASSERT_TRUE(std::filesystem::create_directory(at("m")));
    test::ProgramRun run = zelbundle({"extract", "orig.bun", "--names", "-q", "-o", "wav", "--manifest", "m/manifest.json"});
    EXPECT_EQ(run.status, 1);  // entries 4, 5 and 6 fail, and the manifest is written all the same
    const Json manifest = Json::parse(file("m/manifest.json"));
    EXPECT_EQ(manifest["bundle"], "../orig.bun");
    ASSERT_EQ(manifest["records"].size(), 90u);
    const Json& third = manifest["records"][3];
    EXPECT_EQ(third["name_bytes"], "4100420000000000");
    EXPECT_EQ(third["file"], "../wav/AB.SND.wav");
    EXPECT_EQ(third["source"], "file");
    EXPECT_EQ(third["sound"]["chunks"][0]["text"], "A title");
    EXPECT_EQ(manifest["records"][4]["source"], "bundle");
    EXPECT_EQ(manifest["records"][4]["file"], nullptr);

    // The WAV files renamed as a user might: the manifest names them.
    ASSERT_EQ(std::rename(at("wav").c_str(), at("m/sounds").c_str()), 0);
    run = zelbundle({"pack", "--manifest", "m/manifest.json", "-o", "again.bun"});
    EXPECT_NE(run.status, 0);  // the files are not where the manifest says
    ASSERT_EQ(std::rename(at("m/sounds").c_str(), at("wav").c_str()), 0);
    run = zelbundle({"pack", "--manifest", "m/manifest.json", "-o", "again.bun", "-v"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("record 4 \"E4.SND\" carried from m/../orig.bun\n"), std::string::npos) << run.out;

    const BundleBytes old_bytes = bundle_bytes(original);
    const BundleBytes new_bytes = bundle_bytes(file("again.bun"));
    EXPECT_EQ(new_bytes.first_word, old_bytes.first_word);
    ASSERT_EQ(new_bytes.directory.size(), 90u);
    for (std::size_t i = 0; i < 90; ++i) {
        EXPECT_EQ(raw_name(new_bytes.directory[i]), raw_name(old_bytes.directory[i])) << i;
        EXPECT_EQ(new_bytes.directory[i].second, old_bytes.directory[i].second) << i;
        // The tag and the two numbers; the block count is that of the blocks written.
        const Bytes& header = new_bytes.entries[i].header;
        const Bytes& old_header = old_bytes.entries[i].header;
        ASSERT_EQ(header.size(), old_header.size()) << i;
        if (!header.empty()) {
            EXPECT_TRUE(std::equal(header.begin(), header.begin() + 4, old_header.begin())) << i;
            EXPECT_TRUE(std::equal(header.begin() + 8, header.end(), old_header.begin() + 8)) << i;
        }
        const std::string source = manifest["records"][i]["source"];
        if (source == "bundle") {
            EXPECT_EQ(new_bytes.entries[i], old_bytes.entries[i]) << i;
        }
    }
    // The same listing (chunks, formats, failures) and the same files.
    Json before = Json::parse(zelbundle({"list", "--json", "orig.bun"}).out)["entries"];
    Json after = Json::parse(zelbundle({"list", "--json", "again.bun"}).out)["entries"];
    for (std::size_t i = 0; i < 90; ++i) {
        for (const char* key : {"index", "name", "bits_per_sample", "sample_rate", "channels", "duration", "chunks", "chunk_count"}) {
            EXPECT_EQ(after[i][key], before[i][key]) << i << " " << key;
        }
        if (i != 7 && i != 8) {
            EXPECT_EQ(after[i]["messages"], before[i]["messages"]) << i;
        }
    }
    zelbundle({"extract", "orig.bun", "--names", "-q", "-o", "a"});
    zelbundle({"extract", "again.bun", "--names", "-q", "-o", "b"});
    EXPECT_EQ(test::list_directory(at("a")), test::list_directory(at("b")));
    for (const std::string& name : test::list_directory(at("a"))) EXPECT_EQ(file("a/" + name), file("b/" + name)) << name;
}

TEST_F(RoundTrip, AManifestThatCannotBeUsedIsSaid) {
    TestBundle bundle;
    bundle.entries = {{.blocks = {{0, test::sound_12bit(8000, 1, varied(30, 1))}}},
                      {.name = "BAD", .tag = "XOMP", .blocks = {{0, {1, 2, 3}}}}};
    test::write_file(at("orig.bun"), test::build_bundle(bundle));
    ASSERT_EQ(zelbundle({"extract", "orig.bun", "-q", "-o", "wav", "--manifest", "m.json"}).status, 1);
    const Json manifest = Json::parse(file("m.json"));
    auto write = [&](const Json& edited) {
        const std::string text = edited.dump();
        test::write_file(at("e.json"), Bytes(text.begin(), text.end()));
    };
    struct Edit {
        std::string what;
        Json manifest;
        std::string err;
    };
    std::vector<Edit> edits;
    Json edited = manifest;
    edited["records"][0]["name_bytes"] = "41";
    edits.push_back({"short name", edited, "zelbundle: manifest \"e.json\": record 0: \"name_bytes\" must be 16 hexadecimal digits\n"});
    edited = manifest;
    edited["records"][0]["sound"]["chunks"][0]["bytes"] = "46524d5400";
    edits.push_back({"cut chunk", edited,
                     "zelbundle: manifest \"e.json\": record 0: its \"sound_tag\" and chunks are not a sound's "
                     "start whose tag walk reaches a DATA chunk right after them; undo the edit, or write the "
                     "manifest again with zelbundle extract --manifest\n"});
    edited = manifest;
    edited["version"] = 2;
    edits.push_back({"version", edited,
                     "zelbundle: manifest \"e.json\": it is not a manifest of version 1 (\"format\": \"zelbundle "
                     "manifest\"); write it again with zelbundle extract --manifest\n"});
    edited = manifest;
    edited["bundle"] = "gone.bun";
    edits.push_back({"no bundle", edited,
                     "zelbundle: record 1 \"BAD.ZEL\" is carried from its bundle, and cannot open bundle "
                     "\"./gone.bun\": No such file or directory; put the bundle the manifest was made from at "
                     "\"./gone.bun\", or give the record a file\n"});
    edited = manifest;
    edited["records"][1]["comp_header"] = "434f4d5000000001000000000000000f";
    edits.push_back({"changed", edited,
                     "zelbundle: record 1 \"BAD.ZEL\" cannot be carried from \"./orig.bun\": its entry there is "
                     "not the one the manifest describes; it cannot be made from a WAV file either\n"});
    edited = manifest;
    edited["records"][0]["file"] = "-";
    edits.push_back({"dash", edited, "zelbundle: manifest \"e.json\": record 0: \"file\" must name a file ('-' is no file here)\n"});
    write(manifest);
    const std::vector<std::string> before = test::list_directory(folder);
    for (const Edit& edit : edits) {
        write(edit.manifest);
        const test::ProgramRun run = zelbundle({"pack", "--manifest", "e.json", "-o", "x.bun"});
        EXPECT_EQ(run.status, 1) << edit.what;
        EXPECT_EQ(run.err, edit.err) << edit.what;
        EXPECT_EQ(test::list_directory(folder), before) << edit.what;
    }
    test::write_file(at("e.json"), test::bytes_of("{\"format\": "));
    EXPECT_EQ(zelbundle({"pack", "--manifest", "e.json", "-o", "x.bun"}).err,
              "zelbundle: manifest \"e.json\": it is not JSON of one object; write it again with zelbundle "
              "extract --manifest\n");
    EXPECT_EQ(zelbundle({"extract", "orig.bun", "-q", "-o", "wav", "--force", "--manifest", "wav"}).err,
              "zelbundle: manifest \"wav\" is a directory\n");
    EXPECT_EQ(zelbundle({"extract", "orig.bun", "-q", "-o", "wav", "--manifest", "m.json"}).err,
              "zelbundle: manifest m.json is already there; not replaced (--force replaces it)\n");
}

// What sox and ffmpeg say of a WAV file beyond ffmpeg's note that it guessed the channel layout,
// which it makes for every plain PCM header.
std::string strict_readers_say(const std::string& folder, const std::string& file) {
    const std::string sox = test::program_on_path("sox");
    const std::string ffmpeg = test::program_on_path("ffmpeg");
    if (sox.empty() || ffmpeg.empty()) return "sox and ffmpeg must be installed";
    std::string said = test::run_program(sox, {file, "-n"}, folder).err;
    const test::ProgramRun run =
        test::run_program(ffmpeg, {"-nostdin", "-v", "warning", "-i", file, "-f", "null", "-"}, folder);
    for (const std::string& line : lines_of(run.err)) {
        if (!line.starts_with("Guessed Channel Layout for Input Stream #0.0 : ")) said += line + "\n";
    }
    return said;
}

// extract --strict-wav: files that sox and ffmpeg read without a word, of exactly the sound's
// whole samples in whole frames; pack and replace read them back as they read the extractor's
// files. Only where e = 3k + 1 does the extractor's file hold two samples more (made of the bytes
// after the sound), which a reader cannot tell from the sound's own; the strict form has the
// sound's alone.
TEST_F(RoundTrip, StrictFilesPassStrictReadersAndPackBackAsTheExtractorsDo) {
    TestBundle bundle;
    std::vector<Case> cases(std::begin(round_cases), std::end(round_cases));
    cases.push_back({"SILENT.SND", 1, 302, 201});  // its last whole sample is silence (2048)
    unsigned seed = 0;
    for (const Case& c : cases) {
        Bytes data = varied(c.data_length, ++seed);
        if (c.name == "SILENT.SND") {
            data[300] = 0x00;
            data[301] = 0x08;
        }
        const std::size_t dot = c.name.find('.');
        bundle.entries.push_back({.name = c.name.substr(0, dot), .extension = c.name.substr(dot + 1),
                                  .blocks = {{0, sound_with_chunks(c.channels, data)}}});
    }
    test::write_file(at("orig.bun"), test::build_bundle(bundle));
    ASSERT_TRUE(extract_names(*this, "orig.bun", "plain"));
    test::ProgramRun run = zelbundle({"extract", "orig.bun", "--names", "--strict-wav", "-o", "strict"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    std::vector<std::string> pack_plain = {"pack", "-o", "plain.bun"};
    std::vector<std::string> pack_strict = {"pack", "-o", "strict.bun"};
    std::vector<std::string> replace_plain = {"replace", "orig.bun", "-o", "rplain.bun"};
    std::vector<std::string> replace_strict = {"replace", "orig.bun", "-o", "rstrict.bun"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::string name = c.name + ".wav";
        SCOPED_TRACE(name);
        if (!test::on_windows()) {  // no sox nor ffmpeg there
            EXPECT_EQ(strict_readers_say(folder, "strict/" + name), "");
        }
        const std::size_t kept = c.whole_samples / c.channels * c.channels;
        const Bytes strict = file("strict/" + name);
        const Bytes plain = file("plain/" + name);
        ASSERT_EQ(test::le32(strict, 40), 2 * kept);
        EXPECT_TRUE(std::equal(strict.begin() + 8, strict.begin() + 36, plain.begin() + 8));
        EXPECT_TRUE(std::equal(strict.begin() + 44, strict.begin() + 44 + static_cast<std::ptrdiff_t>(2 * kept),
                               plain.begin() + 44));
        pack_plain.push_back("plain/" + name);
        pack_strict.push_back("strict/" + name);
        replace_plain.push_back(std::to_string(i) + "=plain/" + name);
        replace_strict.push_back(std::to_string(i) + "=strict/" + name);
    }
    for (const auto* arguments : {&pack_plain, &pack_strict, &replace_plain, &replace_strict}) {
        run = zelbundle(*arguments);
        ASSERT_EQ(run.status, 0) << run.err;
    }
    for (const char* made : {"plain", "strict", "rplain", "rstrict"}) {
        ASSERT_TRUE(extract_names(*this, std::string(made) + ".bun", std::string("again-") + made));
    }
    for (const Case& c : cases) {
        const std::string name = c.name + ".wav";
        SCOPED_TRACE(name);
        const Bytes from_strict = file("again-strict/" + name);
        EXPECT_EQ(file("again-rstrict/" + name), from_strict);
        if (c.data_length % 3 != 1) {
            EXPECT_EQ(file("again-plain/" + name), from_strict);
            EXPECT_EQ(file("again-rplain/" + name), from_strict);
        }
        // The sound's whole samples, as the first extraction has them, and no more.
        const std::size_t kept = c.whole_samples / c.channels * c.channels;
        const Bytes plain = file("plain/" + name);
        EXPECT_TRUE(std::equal(plain.begin() + 44, plain.begin() + 44 + static_cast<std::ptrdiff_t>(2 * kept),
                               from_strict.begin() + 44));
        EXPECT_EQ(from_strict.size(), 44 + 2 * (kept + kept % 2) + 3);
    }
}

TEST_F(RoundTrip, DashIsStandardOutputForOneEntryAndStandardInputForOneSound) {
    test::write_file(at("orig.bun"), round_bundle());
    ASSERT_EQ(zelbundle({"extract", "orig.bun", "-o", "wav"}).status, 0);
    // Out: the WAV bytes alone on standard output, every message on standard error.
    test::ProgramRun run = zelbundle({"extract", "orig.bun", "2", "-o", "-", "-v"});
    EXPECT_EQ(run.status, 0) << run.err;
    const Bytes second = file("wav/zelmusic002.wav");
    EXPECT_TRUE(run.out == std::string(second.begin(), second.end()));
    const std::string size = std::to_string(run.out.size());
    EXPECT_TRUE(run.err.starts_with("entry 2 \"STEREO0.SND\" -> standard output (" + size + " bytes)\n"
                                    "zelbundle: 1 file written, 0 skipped, 0 failed, " + size + " bytes, "))
        << run.err;
    run = zelbundle({"extract", "orig.bun", "2-3", "-o", "-"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zelbundle: -o - writes one entry to standard output, and 2 are chosen; name one ENTRY\n");
    EXPECT_EQ(run.out, "");

    // In: one sound from a pipe, for pack and for replace.
    const Bytes wav = file("wav/zelmusic002.wav");
    run = zelbundle_reading({"replace", "orig.bun", "-o", "new.bun", "0=-"}, wav);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(zelbundle({"extract", "new.bun", "0", "-o", "new"}).status, 0);
    EXPECT_EQ(file("new/zelmusic000.wav"), wav);
    run = zelbundle_reading({"pack", "-o", "piped.bun", "wav/zelmusic001.wav", "-"}, wav);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(zelbundle({"extract", "piped.bun", "1", "-o", "piped"}).status, 0);
    EXPECT_EQ(file("piped/zelmusic001.wav"), wav);
    run = zelbundle_reading({"pack", "-o", "text.bun", "-"}, test::bytes_of("not a sound"));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("zelbundle: standard input cannot be packed: it is not a sound file")) << run.err;

    // Everywhere else '-' is no file name.
    const std::string ambiguous =
        "'-' stands for standard output only in extract -o - and for standard input only as one SOUND "
        "of pack or replace; for a file called -, write ./-";
    const std::vector<std::vector<std::string>> refused = {
        {"list", "-"},
        {"extract", "-", "0"},
        {"extract", "orig.bun", "--manifest", "-"},
        {"pack", "-o", "-", "wav/zelmusic000.wav"},
        {"pack", "-o", "x.bun", "--manifest", "-"},
        {"replace", "-", "-o", "x.bun", "0=a.wav"},
        {"replace", "orig.bun", "-o", "-", "0=a.wav"},
    };
    const std::vector<std::string> before = test::list_directory(folder);
    for (const std::vector<std::string>& arguments : refused) {
        run = zelbundle(arguments);
        EXPECT_EQ(run.status, 2) << arguments[0] << " " << arguments[1];
        EXPECT_EQ(run.err, "zelbundle: " + ambiguous + "\nTry 'zelbundle " + arguments[0] + " --help' for more.\n");
    }
    struct Usage {
        std::vector<std::string> arguments;
        std::string message;
    };
    const Usage usages[] = {
        {{"pack", "-o", "x.bun", "-", "-"}, "standard input ('-') can be only one of the sounds"},
        {{"replace", "orig.bun", "-o", "x.bun", "0=-", "1=-"}, "standard input ('-') can be only one of the sounds"},
        {{"extract", "orig.bun", "0", "-o", "-", "--names"},
         "-o - writes one entry to standard output, with no name and no other file: leave out --names"},
    };
    for (const Usage& usage : usages) {
        run = zelbundle(usage.arguments);
        EXPECT_EQ(run.status, 2) << usage.message;
        EXPECT_EQ(run.err, "zelbundle: " + usage.message + "\nTry 'zelbundle " + usage.arguments[0] +
                               " --help' for more.\n");
    }
    EXPECT_EQ(test::list_directory(folder), before);
}

// What one run gives: its status, what it printed, and the bundle it left (empty for none).
struct WriteOutcome {
    int status = -1;
    std::string out;
    std::string err;
    Bytes bundle;
};

class RoundTripThreads : public RoundTrip {};

// replace and pack --manifest encode the new sounds on worker threads, and any count of them
// gives what one thread gives: the same bundle, lines and status. The sounds are named out of
// directory order; one in the middle passes the checks but cannot be read as it is packed
// (nothing said of the entries after it); one comes from standard input.
TEST_F(RoundTripThreads, ReplaceAndTheManifestGiveTheBundleAndTheMessagesOfOneThread) {
    if (test::on_windows()) GTEST_SKIP() << "its broken FLAC file is made by sox, which is not there for Windows";
    test::write_file(at("orig.bun"), round_bundle());
    ASSERT_EQ(zelbundle({"extract", "orig.bun", "--names", "-q", "-o", "r0", "--manifest", "r0/m.json"}).status, 0);
    const std::size_t count = std::size(round_cases);
    std::vector<std::string> pairs;
    for (std::size_t i = count; i-- > 0;) {
        const std::string name = "n" + std::to_string(i) + ".wav";
        test::write_file(at(name), test::wav_of(test::fmt_body(1 + i % 2, 11025, 16),
                                                varied(30'000 - 7'000 * (i % 4), static_cast<unsigned>(i))));
        pairs.push_back(std::to_string(i) + "=" + name);
    }
    ASSERT_TRUE(test::write_flac_that_breaks(folder, "bad.flac"));
    const Bytes piped = test::wav_of(test::fmt_body(2, 11025, 16), varied(20'000, 99));
    std::vector<std::string> replace = {"replace", "orig.bun", "-o", "out.bun", "-v", "--rename", "3=NEW.SND"};
    replace.insert(replace.end(), pairs.begin(), pairs.end());
    std::vector<std::string> with_bad = replace;
    with_bad[with_bad.size() - 5] = "4=bad.flac";
    std::vector<std::string> with_pipe = replace;
    with_pipe[with_pipe.size() - 3] = "2=-";
    const std::vector<std::string> manifest = {"pack", "--manifest", "r0/m.json", "-o", "out.bun", "-v"};

    const auto write = [&](std::vector<std::string> arguments, const char* threads) {
        arguments.insert(arguments.end(), {"-j", threads});
        const bool reads = std::find(arguments.begin(), arguments.end(), "2=-") != arguments.end();
        const test::ProgramRun run = reads ? zelbundle_reading(arguments, piped) : zelbundle(arguments);
        WriteOutcome outcome{run.status, run.out, run.err, {}};
        if (std::filesystem::exists(at("out.bun"))) {
            outcome.bundle = file("out.bun");
            std::filesystem::remove(at("out.bun"));
        }
        return outcome;
    };
    struct Run {
        const char* what;
        const std::vector<std::string>& arguments;
        std::string said;   // how standard error starts
        std::size_t lines;  // on standard output
    };
    const Run cases[] = {
        {"replace", replace, "", count + 1},
        {"replace from standard input", with_pipe, "", count + 1},
        {"replace with a sound that cannot be read", with_bad,
         "zelbundle: entry 4 \"MONOA.SND\": cannot read \"bad.flac\": libsndfile stopped after ", 5},
        {"pack --manifest", manifest, "", count},
        {"pack --manifest with a file that cannot be read", manifest,
         "zelbundle: record 6 \"STEREOA.SND\": cannot read \"r0/STEREOA.SND.wav\": libsndfile stopped after ", 6},
    };
    for (const Run& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.said.empty() && c.arguments == manifest) {
            test::write_file(at("r0/STEREOA.SND.wav"), file("bad.flac"));
        }
        const WriteOutcome one = write(c.arguments, "1");
        EXPECT_EQ(one.status, c.said.empty() ? 0 : 1);
        // The notes on the extracted files, then the failure or the closing line of -v.
        std::vector<std::string> failures = lines_of(one.err);
        std::erase_if(failures, [](const std::string& line) {
            return line.starts_with("zelbundle: note: ") || line.starts_with("zelbundle: replaced ") ||
                   line.starts_with("zelbundle: packed ");
        });
        ASSERT_EQ(failures.size(), c.said.empty() ? 0u : 1u) << one.err;
        if (!c.said.empty()) {
            EXPECT_TRUE(failures[0].starts_with(c.said)) << one.err;
        }
        EXPECT_EQ(lines_of(one.out).size(), c.lines) << one.out;
        EXPECT_EQ(one.bundle.empty(), !c.said.empty());
        for (const char* threads : {"4", "0"}) {
            const WriteOutcome many = write(c.arguments, threads);
            EXPECT_EQ(many.status, one.status) << threads;
            EXPECT_EQ(many.out, one.out) << threads;
            EXPECT_EQ(many.err, one.err) << threads;
            EXPECT_TRUE(many.bundle == one.bundle) << threads;
        }
    }
    EXPECT_TRUE(test::no_hidden_files(test::list_directory(folder)));
}

}  // namespace
}  // namespace zel
