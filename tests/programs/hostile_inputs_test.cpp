// zelbundle on inputs made to hurt it, run as from a shell: manifests that would take far more
// memory than their size, memory that runs out under `ulimit -v`, a standard output that fails
// while a manifest is due, sounds cut short, many sounds that cannot be packed, names and
// numbers far too long. Each test checks the status, what is said and, where memory is the
// point, the peak memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/run_program.h"
#include "tests/support/wav_builder.h"
#include "tests/support/zelbundle_folder.h"

namespace zel {
namespace {

using test::Bytes;

constexpr std::uint64_t mib = 1024 * 1024;

// What a run holds beside the text it reads: the program's own, far more in a sanitizer build.
std::uint64_t slack() { return (test::sanitizer_build() ? 1024 : 64) * mib; }

class HostileInputs : public test::ZelbundleFolder {
public:
    test::ProgramRun run(const std::vector<std::string>& arguments, const test::RunOptions& options = {}) {
        return test::run_program(ZELBUNDLE_PATH, arguments, folder, options);
    }
    void write_text(const std::string& name, const std::string& text) {
        test::write_file(at(name), Bytes(text.begin(), text.end()));
    }
    // `head`, `count` times `unit`, then `tail`, written as they go: the test never holds the
    // text, so that the program, forked from it, starts small (its peak memory is measured).
    // The file's size.
    std::uint64_t write_repeated(const std::string& name, const std::string& head, const std::string& unit,
                                 std::size_t count, const std::string& tail) {
        std::ofstream out(at(name), std::ios::binary);
        out << head;
        std::string block;
        for (int i = 0; i < 4096; ++i) block += unit;
        for (std::size_t i = 0; i < count / 4096; ++i) out << block;
        for (std::size_t i = 0; i < count % 4096; ++i) out << unit;
        out << tail;
        return head.size() + count * unit.size() + tail.size();
    }
    void write_wav(const std::string& name, int frames = 400) {
        Bytes samples;
        for (int i = 0; i < frames; ++i) samples.push_back(static_cast<std::uint8_t>(i * 7));
        test::write_file(at(name), test::wav_of(test::fmt_body(1, 8000, 8), samples));
    }
    // A bundle of three sounds and its manifest (m/m.json) with their files, as extract writes them.
    void write_bundle_and_manifest() {
        write_wav("a.wav");
        write_wav("b.wav", 100'000);
        write_wav("c.wav", 400'000);
        ASSERT_EQ(run({"pack", "-o", "s.bun", "a.wav", "b.wav", "c.wav"}).status, 0);
        ASSERT_EQ(run({"extract", "s.bun", "-o", "m", "--manifest", "m/m.json"}).status, 0);
    }
    // The manifest's text, its records replaced by `records` (the text of a JSON list's items).
    std::string manifest_with_records(const std::string& records) {
        const Bytes bytes = file("m/m.json");
        nlohmann::json manifest = nlohmann::json::parse(bytes.begin(), bytes.end());
        manifest["records"] = nlohmann::json::array();
        std::string text = manifest.dump();
        const std::string empty = "\"records\":[]";
        return text.replace(text.find(empty), empty.size(), "\"records\":[" + records + "]");
    }
};

// What reading a manifest holds is a few times its text at most: a text that would take far more
// as JSON values is refused at once, or read in little more than its own size.
TEST_F(HostileInputs, AManifestThatWouldTakeFarMoreMemoryThanItsTextIsRefusedSmall) {
    struct Case {
        const char* what;
        std::string head;
        std::string unit;
        std::size_t count;
        std::string tail;
        std::string said;
    };
    const Case cases[] = {
        {"100 MB of [", "", "[", 100'000'000, "", "it is not JSON of one object; write it again with zelbundle extract --manifest\n"},
        {"100 MB of [ as records", "{\"records\":", "[", 100'000'000, "",
         "its values nest more than 32 deep, which no manifest does; write it again with zelbundle extract --manifest\n"},
        {"39 MB of {} as records", "{\"records\":[", "{},", 13'000'000, "{}]}",
         "it is not a manifest of version 1 (\"format\": \"zelbundle manifest\"); write it again with zelbundle extract --manifest\n"},
    };
    for (const Case& c : cases) {
        const std::uint64_t size = write_repeated("m.json", c.head, c.unit, c.count, c.tail);
        const test::ProgramRun refused = run({"pack", "-o", "p.bun", "--manifest", "m.json"});
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_EQ(refused.err, "zelbundle: manifest \"m.json\": " + c.said) << c.what;
        // A few times the text at most: the text, and what nlohmann's lexer keeps of it since its
        // last string or number (here all of it, as a list that grows).
        EXPECT_LT(refused.peak_rss_kib * 1024, 3 * size + slack()) << c.what;
    }
    // 39 MB of records in trouble in a manifest that is one otherwise: the first 1,000 said, the
    // others counted, in the same bounded memory.
    write_bundle_and_manifest();
    const std::string around = manifest_with_records("@");
    const std::uint64_t size = write_repeated("many.json", around.substr(0, around.find('@')), "{},", 13'000'000,
                                              "{}" + around.substr(around.find('@') + 1));
    const test::ProgramRun refused = run({"pack", "-o", "p.bun", "--manifest", "many.json"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.starts_with("zelbundle: manifest \"many.json\": record 0: \"name_bytes\" must be 16 hexadecimal digits\n"))
        << refused.err.substr(0, 400);
    EXPECT_TRUE(refused.err.ends_with("record 999: \"name_bytes\" must be 16 hexadecimal digits\n"
                                      "zelbundle: manifest \"many.json\": 12999001 more records with a problem, not shown\n"))
        << refused.err.substr(refused.err.size() - 400);
    EXPECT_LT(refused.peak_rss_kib * 1024, 3 * size + slack());
}

// Memory that runs out under `ulimit -v`, at any point of any command, is "out of memory" and
// status 1, never an abort: the address space is raised step by step from the least in which the
// program starts (below it the loader or the C++ runtime's own start fails, before main) through
// each command's allocations to enough.
TEST_F(HostileInputs, MemoryThatRunsOutAnywhereIsSaidNeverAnAbort) {
    if (test::sanitizer_build()) GTEST_SKIP() << "a sanitizer reserves more address space than the limits leave";
    write_bundle_and_manifest();
    const std::vector<std::vector<std::string>> commands = {
        {"extract", "s.bun", "-f", "-o", "x", "--manifest", "x/m.json"},
        {"pack", "-f", "-o", "p.bun", "--manifest", "m/m.json"},
        {"list", "--json", "s.bun"},
        {"test", "s.bun"},
        {"pack", "-f", "-o", "q.bun", "a.wav", "b.wav", "c.wav"},
        {"replace", "s.bun", "-f", "-o", "r.bun", "0=c.wav"},
    };
    std::uint64_t least = 4 * mib;
    while (least < 64 * mib && run({"--version"}, {.address_space_limit = least}).status != 0) least += mib / 16;
    least += mib / 4;  // where the runtime's start passes each time, whatever the layout
    std::size_t ran_out = 0;  // commands that ran out of memory at some limit
    for (const std::vector<std::string>& command : commands) {
        bool passed = false;
        bool said = false;
        for (std::uint64_t limit = least; limit <= 128 * mib && !passed; limit += mib / 8) {
            const test::ProgramRun limited = run(command, {.address_space_limit = limit});
            ASSERT_EQ(limited.signal, 0) << command[0] << " at " << limit / 1024 << " KiB: " << limited.err;
            if (limited.status == 0) {
                passed = true;
                continue;
            }
            EXPECT_EQ(limited.status, 1) << command[0] << " at " << limit / 1024 << " KiB";
            EXPECT_TRUE(limited.err.ends_with("zelbundle: out of memory\n"))
                << command[0] << " at " << limit / 1024 << " KiB: " << limited.err;
            said = true;
        }
        EXPECT_TRUE(passed) << command[0];
        ran_out += said ? 1 : 0;
    }
    // Those that hold more than the program's start (the sounds, the manifest) ran out first.
    EXPECT_GE(ran_out, 3u);
}

// `extract -v --manifest o/m.json >/dev/full`: the files and the manifest are written, and the
// lost -v lines are said, status 1.
TEST_F(HostileInputs, TheManifestIsWrittenWhateverBecomesOfStandardOutput) {
    write_bundle_and_manifest();
    const test::ProgramRun full =
        run({"extract", "s.bun", "-v", "-o", "o", "--manifest", "o/m.json"}, {.out_file = "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "zelbundle: cannot write to standard output: No space left on device\n");
    EXPECT_EQ(test::list_directory(at("o")),
              (std::vector<std::string>{"m.json", "zelmusic000.wav", "zelmusic001.wav", "zelmusic002.wav"}));
    // The manifest is the one written with standard output fine, its paths aside.
    const test::ProgramRun packed = run({"pack", "-o", "again.bun", "--manifest", "o/m.json"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(file("again.bun"), file("s.bun"));
}

// A sound that cannot be read to its end is said as cut short with the frames read, never with
// a length from its broken header; a sound too long for an entry is said so only when it is.
TEST_F(HostileInputs, ASoundCutShortIsSaidWithTheFramesRead) {
    // WAV files whose LIST chunk runs past the end of the file (4096 bytes in a file of 68), or
    // holds an item that runs past the list's end, which libsndfile would walk without end
    // (found by the fuzz target of sound input): refused at once.
    for (const std::uint32_t list_length : {4096u, 12u}) {
        Bytes broken = test::bytes_of("RIFF");
        test::put_le(broken, 60, 4);
        broken = test::concat({broken, test::bytes_of("WAVE"), test::riff_chunk("fmt ", test::fmt_body(2, 8000, 16)),
                               test::bytes_of("LIST")});
        test::put_le(broken, list_length, 4);
        broken = test::concat({broken, test::bytes_of("INFOISFT")});
        test::put_le(broken, 0xFFFFF7, 4);
        test::write_file(at("broken.wav"), broken);
        const test::ProgramRun damaged = run({"pack", "-o", "p.bun", "broken.wav"});
        EXPECT_EQ(damaged.status, 1) << list_length;
        EXPECT_EQ(damaged.err, "zelbundle: \"broken.wav\" cannot be packed: it is a WAV file whose chunks run "
                               "past its end, or in which no data chunk lies: it looks cut short or damaged; get "
                               "the whole file again\n")
            << list_length;
    }

    const std::string sox = test::program_on_path("sox");
    ASSERT_FALSE(sox.empty()) << "sox is not on the PATH: install the sox package";
    ASSERT_EQ(shell("sox -n -r 22050 -c 1 long.ogg synth 30 sine 440 && head -c 20000 long.ogg > cut.ogg && "
                    "sox -n -r 22050 -c 1 s.flac synth 3 sine 440 && head -c 5000 s.flac > cut.flac"),
              0);
    struct Case {
        const char* file;
        std::string said;
    };
    const Case cases[] = {
        // libsndfile gives 2^63 - 1 frames for an Ogg file cut short.
        {"cut.ogg", " frames, far short of what its header gives: it looks cut short; get the whole file again\n"},
        {"cut.flac", " of its 66150 frames (Error : flac decoder lost sync.)\n"},
    };
    for (const Case& c : cases) {
        const test::ProgramRun refused = run({"pack", "-o", "p.bun", c.file});
        EXPECT_EQ(refused.status, 1) << c.file;
        EXPECT_TRUE(refused.err.starts_with("zelbundle: cannot read \"" + std::string(c.file) + "\": ")) << refused.err;
        EXPECT_TRUE(refused.err.ends_with(c.said)) << refused.err;
        // The frames read, a plain number of them.
        EXPECT_NE(refused.err.find(" after "), std::string::npos) << refused.err;
    }
    const test::ProgramRun whole = run({"pack", "-o", "p.bun", "long.ogg"});
    EXPECT_EQ(whole.status, 0) << whole.err;
}

// A pack of many sounds that cannot be packed says the first 10 and counts the rest, which it
// does not open; so does a manifest of 100,000 records naming one broken file, in bounded
// memory and lines.
TEST_F(HostileInputs, ManySoundsThatCannotBePackedAreSaidTenAndCounted) {
    std::vector<std::string> arguments = {"pack", "-o", "p.bun"};
    for (int i = 0; i < 15; ++i) {
        const std::string name = "bad" + std::to_string(100 + i) + ".wav";
        write_text(name, "RIFF junk, no sound");
        arguments.push_back(name);
    }
    test::ProgramRun refused = run(arguments);
    EXPECT_EQ(refused.status, 1);
    std::vector<std::string> lines;
    for (std::size_t at = 0, end = 0; (end = refused.err.find('\n', at)) != std::string::npos; at = end + 1) {
        lines.push_back(refused.err.substr(at, end - at));
    }
    ASSERT_EQ(lines.size(), 11u) << refused.err;
    EXPECT_TRUE(lines[0].starts_with("zelbundle: \"bad100.wav\" cannot be packed: ")) << lines[0];
    EXPECT_TRUE(lines[9].starts_with("zelbundle: \"bad109.wav\" cannot be packed: ")) << lines[9];
    EXPECT_EQ(lines[10], "zelbundle: 5 more sounds were not checked, after 10 that cannot be packed");

    write_bundle_and_manifest();
    write_text("m/broken.ogg", "OggS, and nothing of a sound");
    const Bytes bytes = file("m/m.json");
    nlohmann::json manifest = nlohmann::json::parse(bytes.begin(), bytes.end());
    nlohmann::json record = manifest["records"][0];
    record["file"] = "broken.ogg";
    const std::string around = manifest_with_records("@");
    const std::uint64_t size = write_repeated("m/many.json", around.substr(0, around.find('@')) + record.dump(),
                                              "," + record.dump(), 99'999, around.substr(around.find('@') + 1));
    refused = run({"pack", "-o", "p.bun", "--manifest", "m/many.json"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.starts_with("zelbundle: record 0 \"a.wav\": \"m/broken.ogg\" cannot be packed: ")) << refused.err.substr(0, 400);
    EXPECT_TRUE(refused.err.ends_with("\nzelbundle: 99990 more records were not checked, after 10 that cannot be packed\n"));
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 11);
    EXPECT_LT(refused.peak_rss_kib * 1024, 4 * size + slack());
}

// What the user gave is echoed cut at 400 bytes, with its length; a number past 64 bits is
// refused as one past the limits of a size is; a manifest's chunks that leave no room for a sound
// are said so, not as a length of 0 seconds.
TEST_F(HostileInputs, LongNamesAndNumbersAreSaidShortAndRefused) {
    write_bundle_and_manifest();
    const Bytes bytes = file("m/m.json");
    nlohmann::json manifest = nlohmann::json::parse(bytes.begin(), bytes.end());
    manifest["records"][0]["file"] = std::string(10'000'000, 'a');
    write_text("m/long.json", manifest.dump());
    test::ProgramRun refused = run({"pack", "-o", "p.bun", "--manifest", "m/long.json"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zelbundle: record 0 \"a.wav\": cannot open \"m/" + std::string(398, 'a') +
                               "...(10000002 bytes in all)\": File name too long\n");

    for (const char* size : {"99999999999999999999", "18446744073709551616", "16E"}) {
        refused = run({"extract", "s.bun", "-o", "x", "--max-output", size});
        EXPECT_EQ(refused.status, 2) << size;
        EXPECT_TRUE(refused.err.starts_with("zelbundle: --max-output needs a size")) << size << refused.err;
    }
    EXPECT_EQ(run({"extract", "s.bun", "-o", "x", "--max-output", "18446744073709551615"}).status, 0);

    // A chunk of 50 MB before the sound: more than an entry holds.
    manifest = nlohmann::json::parse(bytes.begin(), bytes.end());
    const std::size_t length = 50'000'000;
    std::string chunk = "54455854" + std::string("02faf080");  // "TEXT", 50,000,000
    chunk += std::string(2 * length, '0');
    nlohmann::json& chunks = manifest["records"][0]["sound"]["chunks"];
    chunks.insert(chunks.begin() + 1, nlohmann::json{{"tag", "TEXT"}, {"length", length}, {"bytes", chunk}});
    write_text("m/big.json", manifest.dump());
    refused = run({"pack", "-o", "p.bun", "--manifest", "m/big.json"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "zelbundle: record 0 \"a.wav\": \"m/zelmusic000.wav\" cannot be packed: the chunks before the "
                           "sound in its entry take all the room one entry has, leaving none for a single "
                           "frame; make them shorter\n");
}

}  // namespace
}  // namespace zel
