// zelbundle list and extract, and its command line, as its users run it: the built program in a
// folder of its own.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "output/console.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/run_program.h"
#include "tests/support/zelbundle_folder.h"

namespace zel {
namespace {

using Json = nlohmann::ordered_json;
using test::Bytes;
using test::TestBlock;
using test::TestBundle;
using test::TestEntry;

// The fixture adds one duty to test::ZelbundleFolder: it opens up again a folder that a case has
// locked. The cases take their working folder, its paths and their runs of the built program from
// the base class, so they share nothing with one another except the pure helpers below.
class Zelbundle : public test::ZelbundleFolder {
protected:
    void TearDown() override {
        std::error_code ignored;  // the folder that a case made read-only
        // Most cases make no "ro" folder, and the overload that takes an error code turns that
        // failure into a value to ignore instead of an exception. The call has to come before the
        // base class's TearDown, so that the folder is writable again by the time the base class
        // is done with it.
        std::filesystem::permissions(folder + "/ro", std::filesystem::perms::owner_all, ignored);
        ZelbundleFolder::TearDown();
    }
};

// Gives count bytes, not count samples: byte k is (seed * 7 + k * 13) modulo 256, so samples_of(3,
// 1) is 7, 20, 33. A count of 0 gives no bytes. Seeds less than 256 apart start on different
// bytes, which lets a comparison of files notice two entries that were swapped.
Bytes samples_of(std::size_t count, int seed) {
    Bytes samples;
    for (std::size_t k = 0; k < count; ++k) samples.push_back(static_cast<std::uint8_t>(static_cast<std::size_t>(seed) * 7 + k * 13));
    return samples;
}

// Entry offsets as the bundle's directory has them.
std::vector<std::uint32_t> offsets_of(const Bytes& bundle) {
    // The offsets are read back through the program's own read_directory instead of being computed
    // here, so the expected tables follow whatever layout build_bundle chooses. What the reader
    // says goes to a Console that ends with this function.
    InputStream stream = input_from_memory(bundle);
    std::vector<DirectoryRecord> directory;
    Console console;
    read_directory(stream, directory, 1000, console_sink(console));
    std::vector<std::uint32_t> offsets;
    for (const DirectoryRecord& entry : directory) offsets.push_back(entry.offset);
    return offsets;
}

// A row of list -l: its eleven fields, then the name, which may hold spaces.
std::vector<std::string> row_fields(const std::string& line) {
    // Splitting on white space works because a column without a value still prints a mark, "-" or
    // "none", which keeps the count at eleven for failed rows too. Index 10 of the result is the
    // status word and index 11 the name.
    std::istringstream in(line);
    std::vector<std::string> fields(11);
    for (std::string& field : fields) in >> field;
    std::string status;
    // Despite its name, this variable takes the entry's name. Skipping the padding first and then
    // reading to the end of the line keeps a name such as "A B.C D" in one piece, where >> would
    // stop at its first space.
    std::getline(in >> std::ws, status);
    fields.push_back(status);
    return fields;
}

// The summary line of extract with its seconds, which vary, as "T".
std::string timeless(const std::string& text) {
    // The pattern wants exactly three decimals and the newline, so a summary of another shape is
    // left as it is and fails the comparison. For example ", 0.012 seconds\n" becomes ", T
    // seconds\n". The regex is static so that it is compiled once.
    static const std::regex seconds(", [0-9]+\\.[0-9]{3} seconds\n");
    return std::regex_replace(text, seconds, ", T seconds\n");
}

// A newline at the end adds no empty last line, so "a\nb\n" gives two lines and an empty text
// gives none. Callers rely on this when they count a header plus its rows.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every kind of row: clean, with warnings, failing at the header, at the sound tag, with no
// blocks, and a name of hostile bytes.
Bytes listing_bundle() {
    // Two 12-bit samples take 3 bytes, so 6615 bytes hold 4410 samples. With 2 channels that is
    // 2205 for each, and at 22050 a second they last the 0.100 s that the listings expect. In the
    // same way the next sound's 200 mono samples at 8000 last 0.025 s, and the 441 16-bit samples
    // at 44100 last 0.010 s.
    const Bytes song = test::sound_12bit(22050, 2, samples_of(6615, 1));  // 4410 samples, 0.1 s
    const Bytes warn = test::sound_12bit(8000, 1, samples_of(300, 2));    // 200 samples
    const Bytes wide = test::sound(test::concat(
        {test::frmt_chunk(16, 44100, 1), test::data_chunk(samples_of(882, 3))}));  // 441 samples
    TestBundle bundle;
    // The first two sounds are split over several blocks, at bytes 1000 and 100, so the program
    // must join them before it can read them. Codecs 7 and 13 in the second entry are the ones it
    // reports as unknown. An entry that sets no name or extension is listed as SONG.ZEL. The order
    // here fixes the indexes 0 to 5 that the expected tables use.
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

// The progress line on a terminal (a pseudo-terminal of `script`) narrower than the text: each
// line cut to the width, its start and its file's name kept, never reaching the last column,
// and cleared at the end; for extract into a long path, for pack and for replace.
TEST_F(Zelbundle, TheProgressLineFitsANarrowTerminal) {
    if (test::on_windows()) GTEST_SKIP() << "script, which gives it a terminal, is not there for Windows";
    test::write_file(at("zelmusic.bun"), listing_bundle());
    const std::string long_folder = "a-folder-of-a-name-long-enough-to-wrap/and-more";
    ASSERT_EQ(shell("mkdir -p " + long_folder), 0);
    const std::string program = ZELBUNDLE_PATH;
    // The order matters: the first run extracts the two WAV files that the second packs, and the
    // third puts one of them into the bundle. The folder's path alone is longer than 30 columns,
    // so a progress line that shows it has to be shortened.
    const std::string runs[] = {
        "extract -o " + long_folder + " 0 1",
        "pack -o " + long_folder + "/x.bun " + long_folder + "/zelmusic000.wav " + long_folder + "/zelmusic001.wav",
        "replace zelmusic.bun -o " + long_folder + "/y.bun 0=" + long_folder + "/zelmusic001.wav",
    };
    for (const std::string& run : runs) {
        // stty narrows the pseudo-terminal before the program starts in it. With -e, script hands
        // on the exit status of its command, without which the check for 0 would say nothing about
        // zelbundle. The typescript goes to /dev/null, and what the terminal shows is caught in
        // tty.txt.
        ASSERT_EQ(shell("script -qec 'stty cols 30; " + program + " " + run + "' /dev/null > tty.txt"), 0) << run;
        const Bytes said = file("tty.txt");
        std::string text(said.begin(), said.end());
        std::vector<std::string> pieces;  // between carriage returns and line ends
        std::size_t start = 0;
        // The loop runs one step past the last character so that text after the final separator
        // becomes a piece as well. A "\r\n" leaves an empty piece between its two characters,
        // which passes the length check below.
        for (std::size_t at = 0; at <= text.size(); ++at) {
            if (at == text.size() || text[at] == '\r' || text[at] == '\n') {
                pieces.push_back(text.substr(start, at - start));
                start = at + 1;
            }
        }
        bool cut = false;
        for (const std::string& piece : pieces) {
            if (piece.starts_with("zelbundle: ")) continue;  // messages and summaries: whole lines
            // 29 is the width of 30 less one: a character in the last column can make a terminal
            // wrap, and a carriage return would then go back to the start of the wrong row.
            EXPECT_LE(piece.size(), 29u) << run << ": " << piece;
            // Three dots are the sign that a line was shortened. At least one piece of each run
            // must have them, otherwise the width check could pass merely because no long line was
            // printed.
            cut = cut || piece.find("...") != std::string::npos;
        }
        EXPECT_TRUE(cut) << run << ": " << text;
        // The last progress line is blanked before the summary or the end.
        const std::size_t last = text.rfind("...");
        ASSERT_NE(last, std::string::npos);
        EXPECT_NE(text.find("\r" + std::string(29, ' ') + "\r", last), std::string::npos) << run << ": " << text;
    }
}

// The listing in each of its text forms, exactly: the 80 columns of the default, every field
// with -l, --tsv for scripts, and -1, the file names of extract --names.
TEST_F(Zelbundle, ListsEveryRecordInEachForm) {
    const Bytes bundle = listing_bundle();
    test::write_file(at("zelmusic.bun"), bundle);
    const std::vector<std::uint32_t> offsets = offsets_of(bundle);
    // An offset as the -l column holds it, 10 wide.
    auto column = [&](std::size_t i) {
        const std::string offset = std::to_string(offsets[i]);
        return std::string(10 - offset.size(), ' ') + offset;
    };
    // The same number without padding, for the tab-separated form.
    auto offset = [&](std::size_t i) { return std::to_string(offsets[i]); };
    // Quote and backslash get a backslash in front, and bytes that do not print become \x and two
    // hex digits. The dot at the end is there because the listing joins name and extension with a
    // dot even when the extension is empty.
    const std::string hostile = "a\\\"b\\\\\\x01\\x81.";  // as printed: a\"b\\\x01\x81.
    struct Case {
        std::vector<std::string> arguments;
        std::string out;
    };
    // The sizes can be checked by hand. Each sound that decodes has 52 bytes around its samples:
    // 6615 + 52 = 6667, 300 + 52 = 352, 882 + 52 = 934. WARN has 354 compressed bytes because its
    // codec 7 block adds 2 that yield no output. BAD fails at its header, so even its block count
    // is blank, while NOSOUND has its 8 bytes counted before it fails. In the tab-separated form
    // the message bytes of WARN are 17 + 18 = 35, newlines included, though the message column
    // shows "; " between the two.
    const Case cases[] = {
        {{"list"},
         "index   seconds   rate ch bits  status   name\n"
         "    0     0.100  22050  2   12  ok       SONG.ZEL\n"
         "    1     0.025   8000  1   12  warning  WARN.ZEL\n"
         "    2         -      -  -    -  failed   BAD.ZEL\n"
         "    3     0.010  44100  1   16  ok       " + hostile + "\n"
         "    4         -      -  -    -  failed   NOSOUND.ZEL\n"
         "    5         -      -  -    -  failed   EMPTY.ZEL\n"},
        {{"list", "--long"},
         "index     offset blocks codecs       compressed  assembled bits   rate ch   seconds  status   name\n"
         "    0 " + column(0) + "      2 0                  6667       6667   12  22050  2     0.100  ok       SONG.ZEL\n"
         "      chunks: FRMT 20, DATA 6615\n"
         "    1 " + column(1) + "      4 0,7,13              354        352   12   8000  1     0.025  warning  WARN.ZEL\n"
         "      warning: Unknown codec 7!; Unknown codec 13!\n"
         "      chunks: FRMT 20, DATA 300\n"
         "    2 " + column(2) + "      - -                     -          -    -      -  -         -  failed   BAD.ZEL\n"
         "      failed: Compressed sound 2 invalid (XOMP)\n"
         "    3 " + column(3) + "      1 0                   934        934   16  44100  1     0.010  ok       " + hostile + "\n"
         "      chunks: FRMT 20, DATA 882\n"
         "    4 " + column(4) + "      1 0                     8          8    -      -  -         -  failed   NOSOUND.ZEL\n"
         "      failed: Decompression of bundle sound failed\n"
         "    5 " + column(5) + "      0 none                  0          0    -      -  -         -  failed   EMPTY.ZEL\n"
         "      failed: Decompression of bundle sound failed\n"},
        {{"list", "--tsv"},
         "index\tname\toffset\tblocks\tcodecs\tcompressed_bytes\tassembled_bytes\tbits_per_sample\t"
         "sample_rate\tchannels\tduration\tstatus\tmessages\tmessage_bytes\tchunks\tchunk_count\n"
         "0\tSONG.ZEL\t" + offset(0) + "\t2\t0\t6667\t6667\t12\t22050\t2\t0.100\tok\t\t0\tFRMT 20,DATA 6615\t2\n"
         "1\tWARN.ZEL\t" + offset(1) + "\t4\t0,7,13\t354\t352\t12\t8000\t1\t0.025\twarning\t"
         "Unknown codec 7!; Unknown codec 13!\t35\tFRMT 20,DATA 300\t2\n"
         "2\tBAD.ZEL\t" + offset(2) + "\t\t\t\t\t\t\t\t\tfailed\tCompressed sound 2 invalid (XOMP)\t33\t\t\n"
         "3\t" + hostile + "\t" + offset(3) + "\t1\t0\t934\t934\t16\t44100\t1\t0.010\tok\t\t0\tFRMT 20,DATA 882\t2\n"
         "4\tNOSOUND.ZEL\t" + offset(4) + "\t1\t0\t8\t8\t\t\t\t\tfailed\t"
         "Decompression of bundle sound failed\t36\t\t\n"
         "5\tEMPTY.ZEL\t" + offset(5) + "\t0\t\t0\t0\t\t\t\t\tfailed\t"
         "Decompression of bundle sound failed\t36\t\t\n"},
        {{"list", "-1"},
         "SONG.ZEL.wav\nWARN.ZEL.wav\nBAD.ZEL.wav\na_b___.wav\nNOSOUND.ZEL.wav\nEMPTY.ZEL.wav\n"},
    };
    for (const Case& c : cases) {
        // The bundle is not named on the command line except in the error text: without an operand
        // the program takes zelmusic.bun in its working folder.
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.out, c.out) << c.arguments.back();
        if (c.arguments.back() == "-1") {
            // The directory alone: nothing is decoded, so nothing fails.
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
        } else {
            // BAD, NOSOUND and EMPTY are the three. WARN does not count, since a sound with
            // warnings still extracts.
            EXPECT_EQ(run.status, 1) << c.arguments.back();  // entries that would fail
            EXPECT_EQ(run.err, "zelbundle: 3 of 6 entries of \"zelmusic.bun\" would not extract\n");
        }
    }
    // The names that -1 prints are the files extract --names writes.
    ASSERT_EQ(zelbundle({"extract", "--names", "-o", "named"}).status, 1);
    EXPECT_EQ(test::list_directory(at("named")),
              (std::vector<std::string>{"SONG.ZEL.wav", "WARN.ZEL.wav", "a_b___.wav"}));
}

// Whatever bytes a name holds, the rows keep their columns: the name starts where the header
// says, and a default row fits 80 columns, a name too long for them cut at a whole byte.
TEST_F(Zelbundle, RowsKeepTheirColumnsWhateverTheNames) {
    const Bytes sound = test::sound_12bit(8000, 1, samples_of(6, 0));
    TestBundle bundle;
    // The names try what could break a table: a space within the name and within the extension,
    // tabs and a newline, bytes outside ASCII, and the two characters that are themselves escaped.
    // The last entry is an ordinary name to compare with. The explicit length 4 takes the four
    // bytes as they stand.
    bundle.entries = {
        {.name = "A B", .extension = "C D", .blocks = {{0, sound}}},
        {.name = "\t\t\t\t\t\t\t\t", .extension = "\xff\xfe\xfd\xfc", .blocks = {{0, sound}}},
        {.name = std::string("\x81\"\\\n", 4), .extension = "", .blocks = {{0, sound}}},
        {.name = "PLAIN", .blocks = {{0, sound}}},
    };
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    for (const char* form : {"--long", ""}) {
        // The empty form stands for the default listing. It must become a command line without a
        // second word, because an empty argument would still be passed on as an operand.
        const std::vector<std::string> arguments =
            std::string(form).empty() ? std::vector<std::string>{"list"} : std::vector<std::string>{"list", form};
        const test::ProgramRun run = zelbundle(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> rows;
        for (const std::string& line : lines_of(run.out)) {
            // The index is right-aligned in five columns, so a row begins with at most four spaces
            // before its digit. Six spaces therefore mark the message and chunk lines, which are
            // dropped here.
            if (!line.starts_with("      ")) rows.push_back(line);  // not a line under a row
        }
        // The header and four rows. This is an ASSERT because the code below indexes into rows.
        ASSERT_EQ(rows.size(), 5u) << run.out;
        const std::size_t name_column = rows[0].find("name");
        // The column found must be the header's last word, four characters long, which makes sure
        // that find did not hit an earlier "name".
        EXPECT_EQ(name_column, rows[0].size() - 4);
        // In the default form the name starts at column 41, which leaves 39 of the 80. Eight tabs
        // at four characters each take 32, the dot 1 and the cut mark "..." 3, making 36. One more
        // escape of four characters would make 40, so the cut falls before \xFF, and the four dots
        // are the name's own dot and the mark.
        const std::vector<std::string> names = {
            "A B.C D",
            std::string(form).empty() ? "\\x09\\x09\\x09\\x09\\x09\\x09\\x09\\x09...."
                                      : "\\x09\\x09\\x09\\x09\\x09\\x09\\x09\\x09.\\xFF\\xFE\\xFD\\xFC",
            "\\x81\\\"\\\\\\x0A.", "PLAIN.ZEL"};
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Row 0 is the header, hence i + 1. Comparing from the name column to the end of the
            // row also shows that nothing before it was pushed to the right.
            EXPECT_EQ(rows[i + 1].substr(name_column), names[i]) << form << rows[i + 1];
            if (std::string(form).empty()) {
                EXPECT_LE(rows[i + 1].size(), 80u) << rows[i + 1];
            }
        }
    }
}

// Uses the same bundle as the text listings, so the same values are expected, now with their
// types: numbers as numbers, null where the text prints "-", and messages with their own newlines
// instead of "; ".
TEST_F(Zelbundle, ListsEveryRecordAsJson) {
    const Bytes bundle = listing_bundle();
    test::write_file(at("b.bun"), bundle);
    const std::vector<std::uint32_t> offsets = offsets_of(bundle);

    const test::ProgramRun run = zelbundle({"list", "--json", "b.bun"});
    EXPECT_EQ(run.status, 1);
    // ASCII alone: every byte of a name or message past 0x7F is the code point of its value.
    EXPECT_EQ(std::count_if(run.out.begin(), run.out.end(), [](char c) { return c < 0; }), 0);
    const Json listing = Json::parse(run.out);
    EXPECT_EQ(listing["bundle"], "b.bun");
    EXPECT_EQ(listing["records"], 6);
    EXPECT_EQ(listing["directory_truncated"], false);

    // Stands for a value the program could not learn. It is kept apart from 0 and from an empty
    // array, which EMPTY uses for a block count and codec list that are known to be empty.
    const Json null = nullptr;
    // The JSON library turns a brace list of pairs that begin with a string into an object, which
    // is what the two inner lists rely on. The outer list is said to be an array outright, so that
    // its meaning does not depend on that guess.
    auto chunks = [](std::uint32_t frmt_length, std::uint32_t data_length) {
        return Json::array({{{"tag", "FRMT"}, {"length", frmt_length}},
                            {{"tag", "DATA"}, {"length", data_length}}});
    };
    // The columns that can be null are Json, the others plain types. The rows below are filled in
    // by position, so a new field has to go in the same place in both.
    struct Row {
        std::string name;
        Json blocks, codecs, compressed, assembled, bits, rate, channels, duration;
        std::string status, messages;
        std::uint64_t message_bytes;
        Json chunks, chunk_count;
    };
    // A braced {0} makes an array of one codec, while a bare 0 makes a number; EMPTY has to write
    // Json::array(), because empty braces would give null. In the hostile name the byte 0x81 has
    // become the code point U+0081, which the parser returns as the two bytes C2 81, hence a
    // length of 8 where the listing's own text has 7 bytes with its dot.
    const Row rows[] = {
        {"SONG.ZEL", 2, {0}, 6667, 6667, 12, 22050, 2, 0.1, "ok", "", 0, chunks(20, 6615), 2},
        {"WARN.ZEL", 4, {0, 7, 13}, 354, 352, 12, 8000, 1, 0.025, "warning",
         "Unknown codec 7!\nUnknown codec 13!\n", 35, chunks(20, 300), 2},
        {"BAD.ZEL", null, null, null, null, null, null, null, null, "failed",
         "Compressed sound 2 invalid (XOMP)", 33, null, null},
        {std::string("a\"b\\\x01\xC2\x81.", 8), 1, {0}, 934, 934, 16, 44100, 1, 0.01, "ok", "", 0,
         chunks(20, 882), 2},
        {"NOSOUND.ZEL", 1, {0}, 8, 8, null, null, null, null, "failed",
         "Decompression of bundle sound failed", 36, null, null},
        {"EMPTY.ZEL", 0, Json::array(), 0, 0, null, null, null, null, "failed",
         "Decompression of bundle sound failed", 36, null, null},
    };
    // The sizes must agree before the loop indexes both sides.
    ASSERT_EQ(listing["entries"].size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // ordered_json keeps its keys in the order they were put in and compares them in that
        // order, so this checks the order of the keys in the output as well as the values.
        const Json expected = {
            {"index", i}, {"name", row.name}, {"offset", offsets[i]}, {"blocks", row.blocks},
            {"codecs", row.codecs}, {"compressed_bytes", row.compressed},
            {"assembled_bytes", row.assembled}, {"bits_per_sample", row.bits},
            {"sample_rate", row.rate}, {"channels", row.channels}, {"duration", row.duration},
            {"status", row.status}, {"messages", row.messages}, {"message_bytes", row.message_bytes},
            {"chunks", row.chunks}, {"chunk_count", row.chunk_count}};
        EXPECT_EQ(listing["entries"][i], expected) << i;
    }
}

// A sound's chunks in the listing: each tag as the walk passed it, its length (none for an
// unknown tag) and a title's text, DATA last; only the first 100 of a great many.
TEST_F(Zelbundle, ListsEachSoundsChunks) {
    // 150 bare tags of four bytes. With the DATA chunk after them the sound has 151 chunks, more
    // than the listing shows.
    Bytes many;
    for (int i = 0; i < 150; ++i) many.insert(many.end(), {'A', 'B', 'C', 'D'});
    TestBundle bundle;
    // The first sound mixes the cases: a title with a byte outside ASCII, a FRMT chunk whose
    // header claims 99 bytes, a known tag with 4 bytes, an unknown tag without a length, and a
    // chunk of length 0. The listing is to repeat the claimed 99, not the length that a FRMT chunk
    // has elsewhere.
    bundle.entries = {
        {.blocks = {{0, test::sound(test::concat({test::chunk("TEXT", test::bytes_of("Title \xE9")),
                                                  test::frmt_chunk(12, 8000, 1, 99),
                                                  test::chunk("REGN", {0, 0, 0, 1}),
                                                  test::bytes_of("XYZW"), test::chunk("STOP", {}),
                                                  test::data_chunk(samples_of(6, 1))}))}}},
        {.blocks = {{0, test::sound(test::concat({many, test::data_chunk(samples_of(6, 2))}))}}},
    };
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    const test::ProgramRun run = zelbundle({"list", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const Json listing = Json::parse(run.out);
    // The title is 7 bytes in the bundle, and that is the length given. Its last byte 0xE9 is the
    // code point U+00E9, which is two bytes, C3 A9, once parsed into UTF-8.
    const Json expected = Json::array({{{"tag", "TEXT"}, {"length", 7}, {"text", "Title \xC3\xA9"}},
                                       {{"tag", "FRMT"}, {"length", 99}},
                                       {{"tag", "REGN"}, {"length", 4}},
                                       {{"tag", "XYZW"}, {"length", nullptr}},
                                       {{"tag", "STOP"}, {"length", 0}},
                                       {{"tag", "DATA"}, {"length", 6}}});
    EXPECT_EQ(listing["entries"][0]["chunks"], expected);
    EXPECT_EQ(listing["entries"][0]["chunk_count"], 6);
    // The first 100 of 151 are kept, so the last one shown, at index 99, is still an unknown tag
    // and the DATA chunk is not in the array. The full count stands beside it in chunk_count.
    const Json& cut = listing["entries"][1]["chunks"];
    ASSERT_EQ(cut.size(), 100u);
    EXPECT_EQ(cut[99], (Json{{"tag", "ABCD"}, {"length", nullptr}}));
    EXPECT_EQ(listing["entries"][1]["chunk_count"], 151);
    // list -l: the messages, then the chunks, each on a line under the row.
    const std::vector<std::string> lines = lines_of(zelbundle({"list", "-l"}).out);
    // The header, then three lines for each of the two entries: row, warnings, chunks. That puts
    // the first entry's details at 2 and 3 and the second's at 5 and 6.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[2], "      warning: Unknown bundle header XYZW");
    EXPECT_EQ(lines[3], "      chunks: TEXT 7 \"Title \\xE9\", FRMT 99, REGN 4, XYZW, STOP 0, DATA 6");
    // The message about an unknown tag ends without a newline, so there is nothing to turn into ";
    // " and the messages run on from one to the next.
    EXPECT_TRUE(lines[5].starts_with("      warning: Unknown bundle header ABCDUnknown")) << lines[5];
    EXPECT_TRUE(lines[6].starts_with("      chunks: ABCD, ABCD, ")) << lines[6];
    EXPECT_TRUE(lines[6].ends_with(", ABCD, ... (151 in all)")) << lines[6];
}

// One small bundle can cause a great many messages, so there are bounds at two points: on how many
// unknown tags are reported and on how many bytes of text the listing keeps. Both are pinned down
// here, along with the count that goes on past the second.
TEST_F(Zelbundle, LongRunsOfMessagesAreCutInTheListing) {
    // A sound of unknown tags says a message per 4 bytes; the row shows the first of them.
    Bytes chunks;
    for (int i = 0; i < 5000; ++i) chunks.insert(chunks.end(), {'A', 'B', 'C', 'D'});
    TestBundle bundle;
    bundle.entries = {{.blocks = {{0, test::sound(chunks)}}}};
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    const test::ProgramRun run = zelbundle({"list", "-l"});
    const std::vector<std::string> lines = lines_of(run.out);
    // The header, the row and its failure. The sound fails for want of a DATA chunk, and no chunks
    // line follows a failed row.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(row_fields(lines[1])[10], "failed");
    // Takes off the six spaces that indent a line under a row.
    const std::string status = lines[2].substr(6);
    EXPECT_TRUE(status.starts_with("failed: Unknown bundle header ABCDUnknown bundle header ABCD"));
    EXPECT_TRUE(status.ends_with(" ...")) << status;
    // Leaves room for 400 bytes of messages with "failed: " in front and " ..." behind, without
    // fixing the exact length.
    EXPECT_LT(status.size(), 500u);
    // 5000 unknown tags and the missing DATA chunk: the first 4096 tags said, then the line
    // that the rest are not, all counted, the first 400 bytes kept.
    const Json json = Json::parse(zelbundle({"list", "--json"}).out);
    std::string kept;
    // The message is 26 bytes, so 15 of them make 390, and the 10 of "Unknown bu" bring the text
    // to the 400 bytes kept. The cut falls inside a word.
    for (int i = 0; i < 15; ++i) kept += "Unknown bundle header ABCD";
    kept += "Unknown bu";
    EXPECT_EQ(json["entries"][0]["messages"], kept);
    // 4096 * 26 = 106496, then 42 for the line about too many tags and 26 for the missing DATA
    // chunk, 106564 in all. The sum is written out from the messages so that a changed wording
    // shows where to change it.
    EXPECT_EQ(json["entries"][0]["message_bytes"],
              4096 * std::string("Unknown bundle header ABCD").size() +
                  std::string("Sound 0 has too many unknown tags to show\n").size() +
                  std::string("Sound 0 has no DATA chunk\n").size());
}

// 90 entries of every kind the extractor meets: 12-bit sounds of every length remainder, mono
// and stereo, 16-bit ones, failing entries, unknown codecs, and blocks of every codec number.
Bytes mixed_bundle() {
    const Bytes stream = {0xB3, 0x00, 0x41, 0x42, 0xFE, 0x00, 0x00, 0x00};  // decodes to ABABABAB
    TestBundle bundle;
    for (int i = 0; i < 90; ++i) {
        // Entries 3, 10, 17 and so on are 16-bit stereo, the others 12-bit. A 12-bit sound has i *
        // 5 bytes, which runs through the remainders 0, 1 and 2 of division by 3, the size of a
        // pair of samples. Entry 0 thus has no samples at all. The rate 22050 + i differs from
        // entry to entry, so a header taken from the wrong one would show.
        const Bytes sound = i % 7 == 3 ? test::sound(test::concat({test::frmt_chunk(16, 11025, 2),
                                                                   test::data_chunk(samples_of(40, i))}))
                                       : test::sound_12bit(22050 + static_cast<std::uint32_t>(i),
                                                           1 + static_cast<std::uint32_t>(i % 2),
                                                           samples_of(static_cast<std::size_t>(i) * 5, i));
        TestEntry entry{.blocks = {{0, sound}}};
        // From here on, chosen indexes are altered one by one, and other tests name them: 10, 12
        // and 13 fail, 11 gives a warning. Tests that want sounds without trouble use 0 to 4.
        // Changing an index here means changing their messages and counts too.
        if (i == 10) entry.tag = "XOMP";
        if (i == 11) entry.blocks.insert(entry.blocks.begin() + 1, {9, {1, 2, 3}});
        if (i == 12) entry.blocks[0].offset = 1u << 30;  // past the end of the file
        if (i == 13) entry.blocks = {{0, test::bytes_of("not a sound")}};
        // Entries 20 to 32 get codecs 0 to 12, with the same eight bytes in each case, whether or
        // not they make sense for that codec. What comes out is not spelled out anywhere; it is
        // compared with the output of zelextract.
        if (i >= 20 && i < 33) {
            // A block of codec i - 20 after the sound: the widening may read its bytes.
            entry.blocks.push_back({static_cast<std::uint32_t>(i - 20), stream});
        }
        bundle.entries.push_back(entry);
    }
    return test::build_bundle(bundle);
}

// zelextract serves as the reference here: both programs read the same bundle and their files are
// compared byte by byte. The messages that belong to zelbundle are checked against fixed text.
TEST_F(Zelbundle, ExtractsTheSameBytesAsZelextract) {
    const Bytes bundle = mixed_bundle();
    // zelextract is run without arguments and leaves its files in the folder it runs in, so it
    // gets a folder and a copy of the bundle to itself. Otherwise its files would mix with those
    // under test.
    ASSERT_TRUE(std::filesystem::create_directory(at("plain")));
    test::write_file(at("plain/zelmusic.bun"), bundle);
    test::write_file(at("zelmusic.bun"), bundle);
    const test::ProgramRun plain = test::run_program(ZELEXTRACT_PATH, {}, at("plain"));
    ASSERT_EQ(plain.status, 0);

    const test::ProgramRun run = zelbundle({"extract", "-o", "out"});
    EXPECT_EQ(run.status, 1);  // entries 10, 12 and 13 give no file
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> said = lines_of(run.err);
    // The lines are looked for anywhere in the output, since further warnings, such as those from
    // the codec blocks, stand among them. The summary alone has a fixed place, the last line.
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
        // A file that is not there reads as empty. For the failing entries the comparison
        // therefore says that neither program produced any bytes.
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

// Covers both halves of reading the operands: whether the first word is the bundle, and which
// records the rest choose. Output files are named by index, so the names in the output folder tell
// exactly which records were taken.
TEST_F(Zelbundle, ChoosesEntriesByIndexRangeAndName) {
    TestBundle bundle;
    // SONG appears twice, and once more in another case, so that an exact match and a match in any
    // case give different answers. The name "12" looks like an index, and is reached by writing it
    // with its extension.
    const char* names[] = {"INTRO", "SONG", "SONG", "Song", "OUTRO", "12"};
    for (int i = 0; i < 6; ++i) {
        bundle.entries.push_back({.name = names[i], .blocks = {{0, test::sound_12bit(8000, 1, samples_of(9, i))}}});
    }
    const Bytes bytes = test::build_bundle(bundle);
    test::write_file(at("zelmusic.bun"), bytes);
    // A copy whose name does not end in .bun: it can be recognised as the bundle because a file of
    // that name exists.
    test::write_file(at("mybundle"), bytes);
    struct Case {
        std::vector<std::string> arguments;
        std::vector<int> written;
    };
    // Indexes count from 0 and a range includes both its ends, so 1-3 gives three files.
    // Overlapping or repeated operands do not make an error or a second file.
    const Case cases[] = {
        {{"3"}, {3}},
        {{"1-3"}, {1, 2, 3}},
        {{"4", "0", "4", "3-4"}, {0, 3, 4}},  // each once, in directory order
        {{"0-5", "2-3"}, {0, 1, 2, 3, 4, 5}},  // a range inside another takes nothing from it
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
        // A new folder for each case keeps the files of earlier runs out of the listing, and no
        // case can be stopped by a file that is already there.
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
    // The number after "~" is the entry's index, which is its row in this table, so rows can only
    // be added at the end or with the later numbers changed. A "~" in a name itself becomes "_",
    // so x_1~13 turns into x_1_13 and cannot imitate the suffix given to entry 13. TUNE with the
    // extension WAV keeps its name without a second .wav.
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
        // The seed grows with the index, so the sounds all differ and the comparison below can
        // tell a right name on the wrong sound.
        bundle.entries.push_back({.name = c.name, .extension = c.extension,
                                  .blocks = {{0, test::sound_12bit(8000, 1, samples_of(6, i++))}}});
    }
    // The program runs one folder below the fixture's own. From out/sub the name "../../x" would
    // land in work, and a longer climb in the folder above, and both are listed afterwards.
    ASSERT_TRUE(std::filesystem::create_directory(at("work")));
    test::write_file(at("work/zelmusic.bun"), test::build_bundle(bundle));
    auto extract = [&](const std::vector<std::string>& arguments) {
        return test::run_program(ZELBUNDLE_PATH, arguments, at("work"));
    };

    const test::ProgramRun run = extract({"extract", "-o", "out/sub", "--names"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The same entries named by index serve as the reference for which sound belongs to which
    // name.
    ASSERT_EQ(extract({"extract", "-o", "plain"}).status, 0);
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back(c.file);
    // The table is in index order while a directory listing is compared in sorted order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::list_directory(at("work/out/sub")), expected);
    // Looks at each level above the output folder in turn. Beyond the folders asked for, only the
    // bundle may be there.
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"work"});
    EXPECT_EQ(test::list_directory(at("work")), (std::vector<std::string>{"out", "plain", "zelmusic.bun"}));
    EXPECT_EQ(test::list_directory(at("work/out")), std::vector<std::string>{"sub"});
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(test::read_file(at("work/out/sub/" + cases[k].file)),
                  test::read_file(at("work/plain/" + test::wav_name(static_cast<int>(k)))))
            << cases[k].file;
    }

    // A name does not depend on which entries are chosen.
    ASSERT_EQ(extract({"extract", "-o", "one", "--names", "8"}).status, 0);
    EXPECT_EQ(test::list_directory(at("work/one")), std::vector<std::string>{"SONG.ZEL~8.wav"});
}

// Three states of the target are set up: no file for entry 0, an ordinary file for entry 1 and a
// link for entry 2. Without --force the refusals do not stop entry 0 from being written.
TEST_F(Zelbundle, ExistingFilesAreKeptUnlessForced) {
    test::write_file(at("zelmusic.bun"), mixed_bundle());
    ASSERT_EQ(zelbundle({"extract", "-o", "fresh", "0-2"}).status, 0);
    ASSERT_TRUE(std::filesystem::create_directory(at("out")));
    test::write_file(at("out/zelmusic001.wav"), test::bytes_of("old"));
    // A link to a file outside; where the system makes no link, a file in its place.
    const bool linked = test::make_symbolic_link("../outside.wav", at("out/zelmusic002.wav"));
    if (!linked) test::write_file(at("out/zelmusic002.wav"), test::bytes_of("old"));

    // Nothing is lost by the refusals: two lines say which files stayed, and the status is 1
    // because two of the entries asked for were not extracted.
    test::ProgramRun run = zelbundle({"extract", "-o", "out", "0-2"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "zelbundle: entry 1 \"SONG.ZEL\": out/zelmusic001.wav is already there; not replaced "
              "(--force replaces it)\n"
              "zelbundle: entry 2 \"SONG.ZEL\": out/zelmusic002.wav is already there; not replaced "
              "(--force replaces it)\n"
              "zelbundle: 2 of 3 entries not extracted\n");
    EXPECT_EQ(test::read_file(at("out/zelmusic001.wav")), test::bytes_of("old"));
    EXPECT_EQ(test::read_file(at("out/zelmusic000.wav")), test::read_file(at("fresh/zelmusic000.wav")));

    run = zelbundle({"extract", "-o", "out", "--force", "0-2"});
    EXPECT_EQ(run.status, 0) << run.err;
    for (const char* name : {"zelmusic000.wav", "zelmusic001.wav", "zelmusic002.wav"}) {
        EXPECT_EQ(test::read_file(at(std::string("out/") + name)), test::read_file(at(std::string("fresh/") + name)));
    }
    // The link itself was replaced; nothing was written where it pointed.
    EXPECT_EQ(std::filesystem::symlink_status(at("out/zelmusic002.wav")).type(),
              std::filesystem::file_type::regular);
    // No outside.wav has appeared, and the count that follows shows that no temporary file was
    // left beside the three.
    EXPECT_EQ(test::list_directory(folder), (std::vector<std::string>{"fresh", "out", "zelmusic.bun"}));
    EXPECT_EQ(test::list_directory(at("out")).size(), 3u);
}

// -n: what is there is kept and counts as done, so that a run can be taken up again; -C DIR is
// -o DIR.
TEST_F(Zelbundle, SkipExistingKeepsWhatIsThereAndCountsItDone) {
    test::write_file(at("zelmusic.bun"), mixed_bundle());
    ASSERT_EQ(zelbundle({"extract", "-o", "fresh", "0-4"}).status, 0);
    ASSERT_TRUE(std::filesystem::create_directory(at("out")));
    test::write_file(at("out/zelmusic001.wav"), test::bytes_of("old"));
    const bool linked = test::make_symbolic_link("../outside.wav", at("out/zelmusic002.wav"));
    if (!linked) test::write_file(at("out/zelmusic002.wav"), test::bytes_of("old"));
    // The size is taken from a fresh extraction, so the expected text does not depend on the
    // length of the WAV header.
    const std::string size4 = std::to_string(test::read_file(at("fresh/zelmusic004.wav")).size());
    // Builds one line of the -v output. The part in brackets is either the size written or the
    // reason why nothing was.
    auto line = [](int i, const char* what) {
        return "entry " + std::to_string(i) + " \"SONG.ZEL\" -> out/" + test::wav_name(i) + " (" + what + ")\n";
    };
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    };
    // The cases build on one another in the same folder. The first writes 0 and 3 around the two
    // files already there. The second finds those four, writes 4 and makes the manifest. The third
    // finds 4 and the manifest and fails on 10. In "-nvCout" the last letter that takes a value,
    // C, uses the rest of the word, so the folder is "out".
    const Case cases[] = {
        {{"extract", "-n", "-C", "out", "0-3"}, 0, "", ""},
        {{"extract", "--skip-existing", "-v", "-o", "out", "--manifest", "out/m.json", "0-4"}, 0,
         line(0, "already there, kept") + line(1, "already there, kept") +
             line(2, "already there, kept") + line(3, "already there, kept") +
             line(4, (size4 + " bytes").c_str()),
         "zelbundle: 1 file written, 4 skipped, 0 failed, " + size4 + " bytes, T seconds\n"},
        {{"extract", "-nvCout", "--manifest", "out/m.json", "4", "10"}, 1,
         line(4, "already there, kept") + "manifest out/m.json is already there, kept\n",
         "zelbundle: entry 10 \"SONG.ZEL\": Compressed sound 10 invalid (XOMP); out/zelmusic010.wav "
         "not written\n"
         "zelbundle: 1 of 2 entries not extracted\n"
         "zelbundle: 0 files written, 1 skipped, 1 failed, 0 bytes, T seconds\n"},
    };
    for (const Case& c : cases) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[1];
        EXPECT_EQ(run.out, c.out) << c.arguments[1];
        // The seconds are masked by timeless; for the first case, which prints nothing, it changes
        // nothing.
        EXPECT_EQ(timeless(run.err), c.err) << c.arguments[1];
    }
    EXPECT_EQ(test::read_file(at("out/zelmusic001.wav")), test::bytes_of("old"));
    // The kept entry is still what it was before the runs: a link where one could be made,
    // otherwise the file that took its place.
    EXPECT_EQ(std::filesystem::symlink_status(at("out/zelmusic002.wav")).type(),
              linked ? std::filesystem::file_type::symlink : std::filesystem::file_type::regular);
    for (int i : {0, 3, 4}) {
        EXPECT_EQ(test::read_file(at("out/" + test::wav_name(i))), test::read_file(at("fresh/" + test::wav_name(i)))) << i;
    }
    EXPECT_EQ(test::list_directory(at("out")).size(), 6u);  // the five files and the manifest
    EXPECT_EQ(test::list_directory(folder), (std::vector<std::string>{"fresh", "out", "zelmusic.bun"}));
    // The manifest names the files kept as well as the one written.
    const Json manifest = Json::parse(test::read_file(at("out/m.json")));
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(manifest["records"][i]["file"], test::wav_name(static_cast<int>(i))) << i;
    }
    EXPECT_EQ(manifest["records"][5]["file"], nullptr);
}

// At a terminal: the progress line, cleared at the end, then the summary; nothing with -q.
TEST_F(Zelbundle, ProgressAndSummaryAtATerminal) {
    if (test::on_windows()) GTEST_SKIP() << "Windows has no pseudo-terminal";
    test::write_file(at("zelmusic.bun"), mixed_bundle());
    const test::ProgramRun run = test::run_program_on_terminal(ZELBUNDLE_PATH, {"extract", "-o", "t", "0-2"}, folder);
    EXPECT_EQ(run.status, 0);
    std::size_t bytes = 0;
    // The summary's total is worked out from the files themselves once the run is over.
    for (int i = 0; i < 3; ++i) bytes += test::read_file(at("t/" + test::wav_name(i))).size();
    EXPECT_TRUE(run.out.starts_with("\rextracting 1/3: t/zelmusic000.wav")) << run.out;
    EXPECT_NE(run.out.find("\rextracting 3/3: t/zelmusic002.wav"), std::string::npos) << run.out;
    // The terminal turns the final newline into "\r\n", which takes up the last two characters.
    // Starting the search at size - 3 passes over that return and finds the one that ended the
    // clearing of the progress line; the summary follows it.
    const std::size_t end = run.out.rfind('\r', run.out.size() - 3);
    ASSERT_NE(end, std::string::npos);
    // The length leaves out the final "\r\n": with 100 characters and the return at 20, it takes
    // the 77 characters from 21 to 97. A plain newline is put back because timeless looks for one
    // after "seconds".
    EXPECT_EQ(timeless(run.out.substr(end + 1, run.out.size() - end - 3) + "\n"),
              "zelbundle: 3 files written, 0 skipped, 0 failed, " + std::to_string(bytes) + " bytes, T seconds\n")
        << run.out;
    EXPECT_TRUE(run.out.ends_with("\r\n")) << run.out;

    // The files of the first run are still there, so -f is needed for a status of 0. The short
    // options are joined, and o takes the next word as its value.
    const test::ProgramRun quiet = test::run_program_on_terminal(ZELBUNDLE_PATH, {"extract", "-qfo", "t", "0-2"}, folder);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, "");
}

// zelbundle test: a line for each entry that would not extract, a summary, and list's judgement.
TEST_F(Zelbundle, TestSaysWhichEntriesWouldNotExtract) {
    test::write_file(at("zelmusic.bun"), listing_bundle());
    // Both entries extract: the second has an empty block of an unknown codec after its sound,
    // which is a warning and leaves the status at 0.
    TestBundle clean;
    clean.entries = {{.blocks = {{0, test::sound_12bit(8000, 1, samples_of(6, 0))}}},
                     {.blocks = {{0, test::sound_12bit(8000, 1, samples_of(6, 1))}, {8, {}}}}};
    test::write_file(at("clean.bun"), test::build_bundle(clean));
    // The header now claims five records while two are there. clean.bun has already been written,
    // so it keeps the true count.
    clean.entry_count = 5;
    test::write_file(at("cut.bun"), test::build_bundle(clean));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string out, err;
    };
    // For cut.bun no entry fails, yet the status is 1, because a directory cut short is itself a
    // fault. For a bundle that cannot be opened there is no summary, as nothing was tested.
    const Case cases[] = {
        {{"test"}, 1, "tested 6 entries of \"zelmusic.bun\": 2 ok, 1 with warnings, 3 failing\n",
         "zelbundle: entry 2 \"BAD.ZEL\": Compressed sound 2 invalid (XOMP)\n"
         "zelbundle: entry 4 \"NOSOUND.ZEL\": Decompression of bundle sound failed\n"
         "zelbundle: entry 5 \"EMPTY.ZEL\": Decompression of bundle sound failed\n"},
        {{"test", "clean.bun"}, 0, "tested 2 entries of \"clean.bun\": 1 ok, 1 with warnings, 0 failing\n", ""},
        {{"test", "cut.bun"}, 1, "tested 2 entries of \"cut.bun\": 1 ok, 1 with warnings, 0 failing\n",
         "zelbundle: bundle \"cut.bun\" is truncated: its header lists 5 directory records, only 2 fit "
         "in the file\n"},
        {{"test", "none.bun"}, 1, "", "zelbundle: cannot open bundle \"none.bun\": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments.back();
        EXPECT_EQ(run.out, c.out) << c.arguments.back();
        EXPECT_EQ(run.err, c.err) << c.arguments.back();
        // The judgement of list.
        std::vector<std::string> listing = c.arguments;
        listing[0] = "list";
        EXPECT_EQ(zelbundle(listing).status, c.status) << c.arguments.back();
    }
    // -q: no summary; the entries that would not extract are still said.
    const test::ProgramRun quiet = zelbundle({"test", "-q"});
    EXPECT_EQ(quiet.status, 1);
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(quiet.err, cases[0].err);
    EXPECT_EQ(test::list_directory(folder), (std::vector<std::string>{"clean.bun", "cut.bun", "zelmusic.bun"}));
}

// Pins down which stream carries what. The line per entry goes to stdout and only with -v;
// warnings and the summary go to stderr. -q drops the warnings, and the status stays 0 since both
// files were written.
TEST_F(Zelbundle, QuietAndVerbose) {
    TestBundle bundle;
    bundle.entries = {{.blocks = {{0, test::sound_12bit(8000, 1, samples_of(6, 0))}}},
                      {.name = "WARN", .blocks = {{0, test::sound_12bit(8000, 1, samples_of(6, 1))}, {8, {}}}}};
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    struct Case {
        std::vector<std::string> arguments;
        std::string out, err;
    };
    // The "%s" is a plain marker that the lambda below replaces with the file's path, not a format
    // for printf.
    const std::string warning =
        "zelbundle: entry 1 \"WARN.ZEL\": warning: Unknown codec 8! (%s written all the same)\n";
    auto warned = [&](const std::string& file) {
        std::string text = warning;
        return text.replace(text.find("%s"), 2, file);
    };
    // Each case writes to a folder of its own, and the last, without -o, to the working folder. In
    // "-vfoc" the o takes the rest of the word, so the folder is "c". The total of 110 bytes is
    // the two files of 55.
    const Case cases[] = {
        {{"extract", "-o", "a"}, "", warned("a/zelmusic001.wav")},
        {{"extract", "-qo", "b"}, "", ""},
        {{"extract", "-vfoc", "--names"},
         "entry 0 \"SONG.ZEL\" -> c/SONG.ZEL.wav (55 bytes)\n"
         "entry 1 \"WARN.ZEL\" -> c/WARN.ZEL.wav (55 bytes)\n",
         warned("c/WARN.ZEL.wav") +
             "zelbundle: 2 files written, 0 skipped, 0 failed, 110 bytes, T seconds\n"},
        {{"extract", "zelmusic.bun", "0", "--verbose"},
         "entry 0 \"SONG.ZEL\" -> zelmusic000.wav (55 bytes)\n",
         "zelbundle: 1 file written, 0 skipped, 0 failed, 55 bytes, T seconds\n"},
    };
    for (const Case& c : cases) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, 0) << c.arguments[2];
        EXPECT_EQ(run.out, c.out) << c.arguments[2];
        EXPECT_EQ(timeless(run.err), c.err) << c.arguments[2];
    }
}

// Each case is a command that has to stop before it creates anything: the bundle cannot be read,
// the output folder cannot be used, or the entries asked for are not there. The check is the same
// for all: status 1, one line on stderr, and an unchanged folder.
TEST_F(Zelbundle, InputsThatCannotBeUsedGiveOneMessageAndNoFiles) {
    test::write_file(at("good.bun"), mixed_bundle());
    // A bundle cut short before its directory, as an interrupted download leaves it.
    const Bytes whole = mixed_bundle();
    // Bytes 4 to 7 of the header hold the directory's offset with the highest byte first, so 00 00
    // 1B 58 is 7000. The bytes are widened to 32 unsigned bits before the shift by 24, since a
    // byte of 0x80 or more would overflow a signed int there.
    const std::uint32_t directory_offset = std::uint32_t{whole[4]} << 24 | std::uint32_t{whole[5]} << 16 |
                                           std::uint32_t{whole[6]} << 8 | whole[7];
    // Half the offset lies well before the directory and well after the header, so the program can
    // still read where the directory should have been and say so.
    const std::size_t cut_size = directory_offset / 2;
    test::write_file(at("cut.bun"), Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut_size)));
    // The text is 37 bytes long. Its bytes 4 to 7 are " is ", in hex 20 69 73 20, which read as an
    // offset give the 543781664 in the expected message. Another wording here would change both
    // numbers.
    test::write_file(at("text.txt"), test::bytes_of("this is not a bundle, only some text\n"));
    test::write_file(at("short.bun"), {1, 2, 3, 4, 5});
    test::write_file(at("file"), test::bytes_of("x"));
    ASSERT_TRUE(std::filesystem::create_directory(at("dir.bun")));
    ASSERT_TRUE(std::filesystem::create_directory(at("ro")));
    // Everyone may read and enter the folder, nobody may write in it. The fixture's TearDown gives
    // the owner's rights back.
    std::filesystem::permissions(at("ro"), std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                                               std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                                               std::filesystem::perms::others_read | std::filesystem::perms::others_exec);
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    std::vector<Case> cases = {
        {{"list", "missing.bun"}, "cannot open bundle \"missing.bun\": No such file or directory"},
        {{"extract", "missing.bun", "-o", "out"}, "cannot open bundle \"missing.bun\": No such file or directory"},
        {{"extract", "-o", "out"}, "cannot open bundle \"zelmusic.bun\": No such file or directory"},
        {{"list", "dir.bun"}, "cannot open bundle \"dir.bun\": Is a directory"},
        {{"extract", "text.txt", "-o", "out"},
         "\"text.txt\" is not a ZEL music bundle: the file ends at byte 37 but its directory would "
         "start at byte 543781664"},
        {{"list", "short.bun"},
         "\"short.bun\" is not a ZEL music bundle: it is 5 bytes long, less than the 12-byte header"},
        {{"extract", "good.bun", "-o", "file"}, "output \"file\" is not a directory"},
        {{"extract", "good.bun", "-o", "file/sub"},
         "cannot create output directory \"file/sub\": Not a directory"},
        {{"extract", "good.bun", "-o", "out", "NOPE.X"}, "no entry named \"NOPE.X\" in \"good.bun\""},
        {{"extract", "good.bun", "-o", "out", "SONG.ZEL.wav"},
         "no entry named \"SONG.ZEL.wav\" in \"good.bun\" (did you mean \"SONG.ZEL\"?)"},
        {{"list", "cut.bun"},
         "\"cut.bun\": the file ends at byte " + std::to_string(cut_size) +
             " but its directory starts at byte " + std::to_string(directory_offset) +
             ": it looks cut short (an interrupted download?)"},
        {{"extract", "good.bun", "-o", "out", "0", "90"},
         "no entry 90 in \"good.bun\": its directory has 90 records (0 to 89)"},
        {{"extract", "good.bun", "-o", "out", "5-2"}, "entry range 5-2 runs backwards"},
    };
    // On some systems, or for some users, the mode bits do not keep anyone out; the superuser on
    // Unix can write here regardless. There the command would succeed, so the case is added only
    // where the bits take effect.
    if (test::permissions_bind()) {
        cases.push_back({{"extract", "good.bun", "-o", "ro"},
                         "cannot write in output directory \"ro\": Permission denied"});
    }
    // Taken after the inputs are in place and before the first run. Each later listing must equal
    // it, so a run that left even an empty "out" folder would show.
    const std::vector<std::string> before = test::list_directory(folder);
    for (const Case& c : cases) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, 1) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_EQ(run.err, "zelbundle: " + c.message + "\n");
        EXPECT_EQ(test::list_directory(folder), before) << c.message;
        EXPECT_TRUE(test::list_directory(at("ro")).empty());
    }
}

// Every entry named that is not there is said, not only the first, and nothing is extracted.
TEST_F(Zelbundle, EveryMissingEntryIsSaid) {
    test::write_file(at("good.bun"), mixed_bundle());
    // Two good indexes, 3 and 7, stand between the bad ones. The messages come in the order of the
    // command line, and since the output folder is missing afterwards, the operands must have been
    // checked in full before the first file was written.
    const test::ProgramRun run = zelbundle({"extract", "good.bun", "-o", "out", "NOPE.X", "3", "90", "7"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "zelbundle: no entry named \"NOPE.X\" in \"good.bun\"\n"
              "zelbundle: no entry 90 in \"good.bun\": its directory has 90 records (0 to 89)\n");
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"good.bun"});
}

// A short directory is not a reason to refuse the bundle: the records that are there are used, and
// the fault is told by one message and a status of 1.
TEST_F(Zelbundle, DirectoryCutShortIsReadAsFarAsItGoes) {
    TestBundle bundle;
    for (int i = 0; i < 3; ++i) bundle.entries.push_back({.blocks = {{0, test::sound_12bit(8000, 1, samples_of(3, i))}}});
    // The header claims ten records, while the file holds the three added above.
    bundle.entry_count = 10;
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    const std::string said =
        "zelbundle: bundle \"zelmusic.bun\" is truncated: its header lists 10 directory records, "
        "only 3 fit in the file\n";

    test::ProgramRun run = zelbundle({"list"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, said);
    // The header line and the three rows.
    EXPECT_EQ(lines_of(run.out).size(), 4u);
    run = zelbundle({"extract", "-o", "out"});
    EXPECT_EQ(run.status, 1);
    // No line about entries that were not extracted follows, because all three were. The status of
    // 1 comes from the directory alone.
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
    // The DATA chunk claims 90 bytes and has 30, which is what makes the sound "truncated" in the
    // messages below.
    const Bytes warned = test::sound(test::concat({test::frmt_chunk(12, 8000, 1), test::data_chunk(90, samples_of(30, 1))}));
    // The four kinds take turns, so the index modulo 4 tells the kind of a record. WARN collects
    // messages with and without the record's index: the codec messages have none, while the
    // corrupt block, which is its fourth and so number 3, and the truncation name the sound. A
    // remembered result must therefore have its index put in anew for each record.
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
    // These offsets come from a bundle of the four entries alone. The records appended to shared
    // below carry empty raw bytes and add no data, so the four entries are expected to stay where
    // they were found here.
    const std::vector<std::uint32_t> offsets = offsets_of(test::build_bundle(shared));
    for (int i = 0; i < records; ++i) {
        const std::size_t kind = static_cast<std::size_t>(i) % kinds.size();
        copies.entries.push_back(kinds[kind]);
        // The first four records of shared are the entries themselves; from index 4 on a record
        // only points back to one of them. The copies get a full entry for each of the 1100
        // records.
        if (i >= static_cast<int>(kinds.size())) {
            shared.entries.push_back({.name = kinds[kind].name, .offset = offsets[kind], .raw = Bytes{}});
        }
    }
    // Each bundle in a folder of its own, so that the messages name the same files.
    for (const char* name : {"copies", "shared"}) ASSERT_TRUE(std::filesystem::create_directory(at(name)));
    test::write_file(at("copies/zelmusic.bun"), test::build_bundle(copies));
    test::write_file(at("shared/zelmusic.bun"), test::build_bundle(shared));
    // Runs the program inside one of the two folders, so that both runs are given identical
    // arguments and relative paths.
    auto run_in = [&](const char* name, const std::vector<std::string>& arguments) {
        return test::run_program(ZELBUNDLE_PATH, arguments, at(name));
    };

    // The JSON listings but for the offsets.
    auto listing = [&](const char* name) {
        const test::ProgramRun run = run_in(name, {"list", "--json"});
        EXPECT_EQ(run.status, 1);
        std::string text = run.out;
        // Removes the key and its number but leaves the comma that followed, so the text is no
        // longer valid JSON and has ",," in that place. The search goes on from the same position,
        // since the erased text has closed up.
        for (std::size_t at = 0; (at = text.find("\"offset\":", at)) != std::string::npos;) {
            text.erase(at, text.find(',', at) - at);
        }
        return text;
    };
    const std::string listed = listing("copies");
    // Comparing within EXPECT_TRUE keeps a failure from printing two listings of 1100 records. The
    // checks after it make sure that the equal texts hold what they should.
    EXPECT_TRUE(listing("shared") == listed);
    EXPECT_NE(listed.find("{\"index\":1097,\"name\":\"TAGS.ZEL\",,\"blocks\":1"), std::string::npos);
    // 200 messages of 26 bytes are 5200, and "Sound 1097 has no DATA chunk" with its newline is
    // 29. For sound 1 the same line would be 26 bytes, so a count copied from the first record
    // would be 3 short.
    EXPECT_NE(listed.find("\"message_bytes\":5229,"), std::string::npos);  // 200 tags, "Sound 1097 has..."

    const test::ProgramRun from_copies = run_in("copies", {"extract", "-o", "out"});
    const test::ProgramRun from_shared = run_in("shared", {"extract", "-o", "out"});
    EXPECT_EQ(from_copies.status, 1);
    EXPECT_EQ(from_shared.status, 1);
    EXPECT_TRUE(from_shared.err == from_copies.err);
    EXPECT_NE(from_copies.err.find("zelbundle: entry 1096 \"WARN.ZEL\": warning: Unknown codec 7!; "
                                   "Unknown codec 13!; Corrupt block 3 in compressed sound 1096; "
                                   "Sound 1096 truncated (out/zelmusic1096.wav written all the same)\n"),
              std::string::npos);
    const std::vector<std::string> names = test::list_directory(at("copies/out"));
    // TAGS and BAD give no files, which leaves two kinds of four, 550 files.
    ASSERT_EQ(names.size(), static_cast<std::size_t>(records / 2));  // WARN and GOOD
    EXPECT_EQ(test::list_directory(at("shared/out")), names);
    for (const std::string& name : names) {
        EXPECT_EQ(test::read_file(at("shared/out/" + name)), test::read_file(at("copies/out/" + name))) << name;
    }
    // Both 2 and 1098 leave the remainder 2 and are thus the GOOD entry; the two paths must lead
    // to one file on the disk, not to two equal ones.
    EXPECT_TRUE(test::same_file(at("shared/out/zelmusic002.wav"), at("shared/out/zelmusic1098.wav")));

    // test judges each record as the copies give it.
    const test::ProgramRun tested_copies = run_in("copies", {"test"});
    const test::ProgramRun tested_shared = run_in("shared", {"test"});
    EXPECT_EQ(tested_shared.status, 1);
    EXPECT_EQ(tested_shared.out, tested_copies.out);
    EXPECT_TRUE(tested_shared.err == tested_copies.err);
    // 1100 records make 275 of each kind: GOOD is ok, WARN has warnings, and TAGS and BAD together
    // are the 550 that fail.
    EXPECT_EQ(tested_shared.out, "tested 1100 entries of \"zelmusic.bun\": 275 ok, 275 with warnings, 550 failing\n");

    // The manifests describe the same records, but for where their entries are and the size of
    // the bundle.
    auto manifest = [&](const char* name) {
        const test::ProgramRun run = run_in(name, {"extract", "-o", "again", "-q", "--manifest", "m.json"});
        EXPECT_EQ(run.status, 1);
        // The file is read twice, once for the pointer and once for the size. Both temporaries
        // live until the end of the declaration, by which time the string has copied the bytes.
        std::istringstream lines(std::string(
            reinterpret_cast<const char*>(test::read_file(at(std::string(name) + "/m.json")).data()),
            test::read_file(at(std::string(name) + "/m.json")).size()));
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            // Drops whole lines, which relies on the manifest having a line for each key. If a
            // record were written on one line, its other fields would vanish from the comparison
            // as well.
            if (line.find("\"offset\":") == std::string::npos &&
                line.find("\"bundle_bytes\":") == std::string::npos) {
                kept += line + "\n";
            }
        }
        return kept;
    };
    const std::string described = manifest("copies");
    EXPECT_TRUE(manifest("shared") == described);
    // The backslashes are part of the text searched: the manifest is compared unparsed, where a
    // newline inside a message is written as a backslash and an n.
    EXPECT_NE(described.find("Corrupt block 3 in compressed sound 1096\\nSound 1096 truncated\\n\""),
              std::string::npos);
}

// What needs the whole directory at once (--names and list -1: the clashes of names; replace:
// every record written again; --manifest: every record described) takes 2^20 records at most: a
// larger bundle is refused before anything is written.
TEST_F(Zelbundle, WholeDirectoryViewsTakeABoundedDirectory) {
    Bytes header = test::bytes_of("ZELB");
    // The directory is said to start at byte 12, right after this header, and to have 2^20 + 1 =
    // 1048577 records, one above the limit.
    test::put_be32(header, 12);
    test::put_be32(header, (1u << 20) + 1);
    test::write_file(at("zelmusic.bun"), header);
    // Makes the file as long as the header claims, 12 + 20 * 1048577 = 20971552 bytes, or it would
    // be reported as truncated. The added bytes read as zero, so the records need not be written
    // out.
    std::filesystem::resize_file(at("zelmusic.bun"), 12 + 20 * ((1 << 20) + 1));
    struct Case {
        std::vector<std::string> arguments;
        std::string what;
        std::string instead;
    };
    // The a.wav in the replace case does not exist, and no message mentions it: the size of the
    // directory is judged first.
    const Case cases[] = {
        {{"extract", "--names", "-o", "out", "0"}, "--names", "without --names the files are named by index"},
        {{"list", "-1"}, "list -1", "list without -1 lists any number"},
        {{"replace", "zelmusic.bun", "-o", "new.bun", "0=a.wav"}, "replace", "extract and list take any number"},
        {{"extract", "-o", "out", "--manifest", "m.json", "0"}, "--manifest",
         "without --manifest the files are extracted all the same"},
    };
    for (const Case& c : cases) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.out, "") << c.what;
        EXPECT_EQ(run.err, "zelbundle: " + c.what + " takes bundles of at most 1048576 directory "
                           "records; \"zelmusic.bun\" has 1048577 (" + c.instead + ")\n");
        EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"zelmusic.bun"}) << c.what;
    }
    // Without them the records are read as far as they are used.
    const test::ProgramRun run = zelbundle({"extract", "-o", "out", "0"});
    EXPECT_EQ(run.status, 1);
    // The record is all zeros, so its name and extension are empty and print as ".", and its entry
    // lies at offset 0. There the program finds the bundle's own first four bytes, ZELB, which is
    // the tag it rejects.
    EXPECT_EQ(run.err, "zelbundle: entry 0 \".\": Compressed sound 0 invalid (ZELB); out/zelmusic000.wav "
                       "not written\nzelbundle: 1 of 1 entries not extracted\n");
}

// A usage error is one line that names the fault, then where the help is; exit status 2.
TEST_F(Zelbundle, UsageErrorsHelpAndVersion) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // None of the files named here exist, yet no message speaks of a missing file, so the command
    // line is judged before anything is opened. A suggestion appears when the word is close to a
    // known one, as with "lsit", and not for "--frob". An option that another command has, such as
    // --force for list, counts as unknown.
    const Case errors[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"lsit"}, "unknown command 'lsit' (did you mean 'list'?)"},
        {{"repalce"}, "unknown command 'repalce' (did you mean 'replace'?)"},
        {{"--versoin"}, "unknown option '--versoin' (did you mean '--version'?)"},
        {{"extract", "--nmaes"}, "unknown option '--nmaes' for extract (did you mean '--names'?)"},
        {{"pack", "--forse", "-o", "x.bun", "a.wav"}, "unknown option '--forse' for pack (did you mean '--force'?)"},
        {{"extract", "--names=yes"}, "--names takes no value: write --names, not '--names=yes'"},
        {{"--frob"}, "unknown option '--frob'"},
        {{"list", "--frob"}, "unknown option '--frob' for list"},
        {{"list", "--force"}, "unknown option '--force' for list"},
        {{"list", "--json=yes"}, "--json takes no value: write --json, not '--json=yes'"},
        {{"list", "a.bun", "b.bun"}, "list takes at most one BUNDLE"},
        {{"list", "-l", "--json"}, "list takes one of -l, -1, --tsv and --json"},
        {{"list", "-1", "--tsv"}, "list takes one of -l, -1, --tsv and --json"},
        {{"list", "-n"}, "unknown option '-n' for list"},
        {{"test", "a.bun", "b.bun"}, "test takes at most one BUNDLE"},
        {{"test", "--json"}, "unknown option '--json' for test"},
        {{"test", "-o", "x"}, "unknown option '-o' for test"},
        {{"extract", "-o"}, "-o needs an argument"},
        {{"extract", "-vo"}, "-o needs an argument"},
        {{"extract", "-C"}, "-C needs an argument"},
        {{"extract", "--output"}, "--output needs an argument"},
        {{"extract", "-o", "a", "--output=b"}, "-o is given more than once"},
        {{"extract", "-o", "a", "-C", "b"}, "-o or -C is given more than once"},
        {{"extract", "-q", "-v"}, "-q and -v cannot be used together"},
        {{"pack", "-o", "x.bun", "--dry-run", "-v", "a.wav"}, "--dry-run and -v cannot be used together: the dry run's table has a row per entry"},
        {{"extract", "--dry-run"}, "unknown option '--dry-run' for extract"},
        {{"extract", "-n", "-f"}, "-n keeps files that are already there and -f replaces them: give one"},
        {{"extract", "-n", "-o", "-", "3"},
         "-o - writes one entry to standard output, with no file to keep: leave out -n"},
        {{"extract", "--max-output", "lots"},
         "--max-output needs a size: a number of bytes, or with K, M, G or T (500M, 2G); 0 for no limit"},
        {{"extract", "--max-output", "-1"},
         "--max-output needs a size: a number of bytes, or with K, M, G or T (500M, 2G); 0 for no limit"},
        {{"extract", "--max-output=1G", "--max-output", "2G"}, "--max-output is given more than once"},
        {{"list", "--max-output", "1G"}, "unknown option '--max-output' for list"},
        {{"extract", "-j", ""}, "-j needs a number of threads (0 for the machine's cores), not ''"},
        {{"pack", "-o", "out.bun", "-j", "2x", "a.wav"}, "-j needs a number of threads (0 for the machine's cores), not '2x'"},
        {{"extract", "-x"}, "unknown option '-x' for extract"},
        {{"extract", "--json"}, "unknown option '--json' for extract"},
        {{"extract", "-l"}, "unknown option '-l' for extract"},
        {{"extract", "--strict-wav=yes"}, "--strict-wav takes no value: write --strict-wav, not '--strict-wav=yes'"},
        {{"pack", "a.wav"}, "pack needs -o OUT.bun"},
        {{"pack", "-o", "out.bun"}, "pack needs at least one sound file"},
        {{"pack", "--names", "-o", "out.bun", "a.wav"}, "unknown option '--names' for pack"},
        {{"pack", "-C", "x", "a.wav"}, "unknown option '-C' for pack"},
        {{"pack", "-o", "out.bun", "--manifest", "m.json", "a.wav"},
         "pack --manifest takes its sound files from the manifest, not from the command line"},
        {{"pack", "-o", "out.bun", "--manifest", "a", "--manifest", "b"}, "--manifest is given more than once"},
        {{"pack", "-o", "out.bun", "--rename"}, "--rename needs an argument"},
        {{"extract", "--rename", "0=A"}, "unknown option '--rename' for extract"},
        {{"list", "--manifest", "m.json"}, "unknown option '--manifest' for list"},
        {{"replace"}, "replace needs the BUNDLE to start from"},
        {{"replace", "a.bun", "0=a.wav"}, "replace needs -o OUT.bun"},
        {{"replace", "a.bun", "-o", "b.bun"}, "replace needs an ENTRY=SOUND or a --rename"},
        {{"replace", "a.bun", "-o", "b.bun", "a.wav"}, "replace takes ENTRY=SOUND, or one FOLDER of sound files, not 'a.wav'"},
        {{"replace", "a.bun", "-o", "b.bun", "--names", "0=a.wav"}, "unknown option '--names' for replace"},
        {{"replace", "a.bun", "-o", "b.bun", "--strict-wav", "0=a.wav"},
         "unknown option '--strict-wav' for replace"},
    };
    const std::vector<std::string> commands = {"list", "extract", "test", "pack", "replace"};
    for (const Case& c : errors) {
        const test::ProgramRun run = zelbundle(c.arguments);
        // The hint names the command when the first word is a known one: after "extract -x" it is
        // 'zelbundle extract --help', after the misspelt "lsit" plain 'zelbundle --help'. The size
        // is tested first because the first case has no words at all.
        const bool named = !c.arguments.empty() &&
                           std::find(commands.begin(), commands.end(), c.arguments[0]) != commands.end();
        const std::string hint = "Try 'zelbundle " + (named ? c.arguments[0] + " " : "") + "--help' for more.";
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_EQ(run.out, "") << c.message;
        EXPECT_EQ(run.err, "zelbundle: " + c.message + "\n" + hint + "\n");
    }

    // --help and --version after any command, among its other words.
    const Case helps[] = {
        {{"--help"}, "Usage: zelbundle COMMAND"},
        {{"-h"}, "Usage: zelbundle COMMAND"},
        {{"list", "--help"}, "Usage: zelbundle list"},
        {{"list", "-l", "a.bun", "b.bun", "-h"}, "Usage: zelbundle list"},
        {{"extract", "-o", "x", "-h"}, "Usage: zelbundle extract"},
        {{"test", "--help"}, "Usage: zelbundle test"},
        {{"pack", "--help"}, "Usage: zelbundle pack"},
        {{"replace", "--help"}, "Usage: zelbundle replace"},
        {{"--version"}, "zelbundle " ZEL_VERSION "\n"},
        {{"-V"}, "zelbundle " ZEL_VERSION "\n"},
        {{"list", "--version"}, "zelbundle " ZEL_VERSION "\n"},
        {{"extract", "-q", "-v", "--version"}, "zelbundle " ZEL_VERSION "\n"},
        {{"test", "-V"}, "zelbundle " ZEL_VERSION "\n"},
        {{"pack", "--version"}, "zelbundle " ZEL_VERSION "\n"},
        {{"replace", "-V"}, "zelbundle " ZEL_VERSION "\n"},
    };
    for (const Case& c : helps) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, 0) << c.message;
        // A version is compared in full, and its newline at the end marks it as such. A help text
        // is checked by its opening words, so its body can change without touching this test.
        if (c.message.ends_with("\n")) {
            EXPECT_EQ(run.out, c.message);
        } else {
            EXPECT_TRUE(run.out.starts_with(c.message)) << run.out;
        }
        EXPECT_EQ(run.err, "");
    }
    // Neither the errors nor the help runs may have made a file, though several of them name an
    // output.
    EXPECT_TRUE(test::list_directory(folder).empty());
}

// An operand that names no file, no index or range and no record: the file that is not there is
// said, as the user wrote it.
TEST_F(Zelbundle, AnOperandThatNamesNothingIsSaidAsAFileThatIsNotThere) {
    TestBundle bundle;
    bundle.entries = {{.name = "SONG", .blocks = {{0, test::sound_12bit(8000, 1, samples_of(6, 0))}}}};
    const Bytes bytes = test::build_bundle(bundle);
    // Two folders, one without a bundle and one with a zelmusic.bun, because the meaning of a
    // first word depends on whether the default bundle is there to look it up in.
    ASSERT_TRUE(std::filesystem::create_directory(at("empty")));
    ASSERT_TRUE(std::filesystem::create_directory(at("music")));
    test::write_file(at("music/zelmusic.bun"), bytes);
    test::write_file(at("music/mybundle"), bytes);
    struct Case {
        // The folder of the case, relative to the fixture's folder, and the place where the
        // program is run.
        std::string folder;
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    // With no default bundle a plain word is reported as the file that is missing, and a lone
    // index leads to the default name. Where zelmusic.bun exists, "mybundel" could be either, so
    // the message names both meanings, while "nope.bun" is taken for a file by its ending. NOPE.X
    // comes after an index, where a bundle is no longer expected, and is reported as an entry.
    const Case cases[] = {
        {"empty", {"extract", "mybundle", "3"}, 1,
         "zelbundle: cannot open bundle \"mybundle\": No such file or directory\n"},
        {"empty", {"extract", "mybundle"}, 1,
         "zelbundle: cannot open bundle \"mybundle\": No such file or directory\n"},
        {"empty", {"extract", "3"}, 1,
         "zelbundle: cannot open bundle \"zelmusic.bun\": No such file or directory\n"},
        {"empty", {"list", "mybundle"}, 1,
         "zelbundle: cannot open bundle \"mybundle\": No such file or directory\n"},
        {"music", {"extract", "mybundel", "0"}, 1,
         "zelbundle: no such file \"mybundel\", nor an entry of that name in \"zelmusic.bun\"\n"},
        {"music", {"extract", "nope.bun", "0"}, 1,
         "zelbundle: cannot open bundle \"nope.bun\": No such file or directory\n"},
        {"music", {"extract", "0", "NOPE.X"}, 1, "zelbundle: no entry named \"NOPE.X\" in \"zelmusic.bun\"\n"},
        {"music", {"extract", "-o", "a", "song.zel"}, 0, ""},  // a record's name, in any case
        {"music", {"extract", "-o", "b", "mybundle", "0"}, 0, ""},  // a file: the bundle
    };
    for (const Case& c : cases) {
        const test::ProgramRun run = test::run_program(ZELBUNDLE_PATH, c.arguments, at(c.folder));
        EXPECT_EQ(run.status, c.status) << c.arguments[1];
        EXPECT_EQ(run.out, "") << c.arguments[1];
        EXPECT_EQ(run.err, c.err) << c.arguments[1];
    }
    // The failed runs left nothing behind, and the two good ones each wrote the single sound
    // chosen.
    EXPECT_TRUE(test::list_directory(at("empty")).empty());
    EXPECT_EQ(test::list_directory(at("music/a")), std::vector<std::string>{"zelmusic000.wav"});
    EXPECT_EQ(test::list_directory(at("music/b")), std::vector<std::string>{"zelmusic000.wav"});
}

}  // namespace
}  // namespace zel
