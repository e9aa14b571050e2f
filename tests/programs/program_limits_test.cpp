// Both programs on what bounds them, run as from a shell: bundles whose header asks for more
// than the file holds, bundles that make a little go a long way, too little memory, signals that
// end a run, a standard output that cannot be written, a bundle that is no regular file. Each
// test checks the exit status or signal, what is said, the files left and the peak memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/run_program.h"

namespace zel {
namespace {

using test::Bytes;

constexpr std::uint64_t kib = 1024;
constexpr std::uint64_t mib = 1024 * kib;

// The most a run of either program on these bundles may hold: far above what they need (a few
// MiB, and the 70 MiB of a largest sound and its file where there is one), far below what the
// bundle's header asks for. A sanitizer build holds more for itself.
std::uint64_t small_peak_kib() { return (test::sanitizer_build() ? 512 : 128) * kib; }

class Programs : public ::testing::Test {
protected:
    void SetUp() override { folder = test::make_temporary_directory(); }
    void TearDown() override { test::remove_tree(folder); }
    std::string at(const std::string& name) const { return folder + "/" + name; }
    test::ProgramRun zelextract(const test::RunOptions& options = {}) {
        return test::run_program(ZELEXTRACT_PATH, {}, folder, options);
    }
    test::ProgramRun zelbundle(const std::vector<std::string>& arguments,
                               const test::RunOptions& options = {}) {
        return test::run_program(ZELBUNDLE_PATH, arguments, folder, options);
    }
    // A bundle of `size` bytes of which only the header is written: a directory of `count`
    // records from byte 12 that all read as zeros. False when the file system keeps the zeros.
    bool write_sparse_bundle(std::uint64_t size, std::uint32_t count) {
        Bytes header = test::bytes_of("ZELB");
        test::put_be32(header, 12);
        test::put_be32(header, count);
        test::write_file(at("zelmusic.bun"), header);
        if (::truncate(at("zelmusic.bun").c_str(), static_cast<off_t>(size)) != 0) return false;
        struct stat status {};
        return ::stat(at("zelmusic.bun").c_str(), &status) == 0 &&
               static_cast<std::uint64_t>(status.st_blocks) * 512 < mib;
    }
    std::string folder;
};

// What the extractor says of entries 0 to 83 whose header is the file's own ("ZELB").
std::string invalid_zelb() {
    std::string out;
    for (int i = 0; i < 84; ++i) out += "Compressed sound " + std::to_string(i) + " invalid (ZELB)";
    return out;
}

// ---- a header that asks for far more than the file holds ----

// 2^31 - 1 records, which a 48 GiB file holds and a 4 GiB one does not (214,748,364 fit): all
// zero, so every record names the entry at offset 0, the file header, whose tag is "ZELB".
TEST_F(Programs, SparseBundlesAreReadAsFarAsTheyAreUsed) {
    struct Case {
        std::uint64_t size;
        std::string said_first;
    };
    const Case cases[] = {{48ull << 30, ""}, {4ull << 30, "ZEL music bundle truncated\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        if (!write_sparse_bundle(c.size, 0x7FFFFFFF)) GTEST_SKIP() << "no sparse files here";
        const test::ProgramRun run = zelextract();
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.said_first + invalid_zelb());
        EXPECT_EQ(run.err, "");
        EXPECT_LT(run.peak_rss_kib, small_peak_kib());
        EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"zelmusic.bun"});

        // `zelbundle list | head`: rows as long as anyone reads them, then the closed pipe.
        const test::ProgramRun list = zelbundle({"list"}, {.read_then_close = 256 * kib});
        EXPECT_EQ(list.signal, SIGPIPE);
        EXPECT_EQ(list.out.size(), 256 * kib);
        EXPECT_TRUE(list.out.starts_with("index   seconds ")) << list.out.substr(0, 200);
        EXPECT_NE(list.out.find("\n 1000         -      -  -    -  failed   .\n"), std::string::npos);
        EXPECT_LT(list.peak_rss_kib, small_peak_kib());
    }
}

// ---- a little that goes a long way ----

// One entry whose 2500 blocks all read one plain payload of 12,000 bytes: a sound of 29,988,052
// bytes, in a file of 56 KB. `bits` 12 makes it a WAV file of 39,984,047 bytes; 16, one of 44.
Bytes widening_entry_bundle(int records, std::uint32_t bits) {
    Bytes payload(12'000);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes head = test::sound(test::concat(
        {test::frmt_chunk(bits, 22'050, 1), test::data_chunk(2499 * 12'000, {})}));
    return test::shared_entry_bundle(test::shared_payload_entry(head, 0, payload, 2499), records);
}

constexpr std::uint64_t large_wav = 39'984'047;

// Under `ulimit -v`, which a sanitizer build cannot run under.
class Bounded : public Programs {
protected:
    void SetUp() override {
        if (test::sanitizer_build()) {
            GTEST_SKIP() << "a sanitizer build reserves more address space than ulimit -v leaves";
        }
        Programs::SetUp();
    }
    static constexpr std::uint64_t address_space = 400 * mib;
};

TEST_F(Bounded, EntriesSharedByManyRecordsAreReadOnce) {
    test::write_file(at("zelmusic.bun"), widening_entry_bundle(200, 12));

    // Every record is extracted until the next file would pass the default --max-output of
    // 4 GiB: 107 files of 39,984,047 bytes. The entry is decoded once; the others are links.
    test::ProgramRun run = zelbundle({"extract", "-o", "out"}, {.address_space_limit = address_space});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "zelbundle: stopping before entry 107 \"SONG.ZEL\": its 39984047 bytes "
              "(out/zelmusic107.wav) would take the files written past the --max-output limit of "
              "4294967296 bytes (4 GiB)\n"
              "zelbundle: 93 of 200 entries not extracted\n");
    std::vector<std::string> names = test::list_directory(at("out"));
    ASSERT_EQ(names.size(), 107u);
    EXPECT_EQ(names.back(), "zelmusic106.wav");
    struct stat first {};
    ASSERT_EQ(::stat(at("out/zelmusic000.wav").c_str(), &first), 0);
    EXPECT_EQ(static_cast<std::uint64_t>(first.st_size), large_wav);
    EXPECT_LT(run.peak_rss_kib, small_peak_kib());

    // With no limit, all 200; a limit in other units stops where it says.
    // The manifest describes the 200 records from one decoding of the entry too.
    run = zelbundle({"extract", "-o", "all", "--max-output", "0", "-q", "--manifest", "all.json"},
                    {.address_space_limit = address_space});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::list_directory(at("all")).size(), 200u);
    const Bytes manifest = test::read_file(at("all.json"));
    const std::string described(manifest.begin(), manifest.end());
    EXPECT_NE(described.find("\"index\": 199,"), std::string::npos);
    EXPECT_NE(described.find("\"file\": \"all/zelmusic199.wav\""), std::string::npos);
    EXPECT_LT(run.peak_rss_kib, small_peak_kib());
    run = zelbundle({"extract", "-o", "some", "--max-output=100m", "-q", "10-19"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.starts_with("zelbundle: stopping before entry 12 ")) << run.err;
    EXPECT_TRUE(run.err.ends_with("limit of 104857600 bytes (100 MiB)\nzelbundle: 8 of 10 entries not extracted\n"))
        << run.err;
    EXPECT_EQ(test::list_directory(at("some")), (std::vector<std::string>{"zelmusic010.wav", "zelmusic011.wav"}));

    // list reads the entry once for its 200 rows, all the same but for the index; so does test.
    run = zelbundle({"list", "-l"}, {.address_space_limit = address_space});
    EXPECT_EQ(run.status, 0);
    const std::string row =
        "         12   2500 0              29988052   29988052   12  22050  1   906.667  ok       SONG.ZEL\n"
        "      chunks: FRMT 20, DATA 29988000\n";
    std::string rows = run.out.substr(0, run.out.find('\n') + 1);
    for (int i = 0; i < 200; ++i) rows += (i < 10 ? "    " : i < 100 ? "   " : "  ") + std::to_string(i) + row;
    EXPECT_EQ(run.out, rows);
    EXPECT_LT(run.peak_rss_kib, small_peak_kib());
    run = zelbundle({"test"}, {.address_space_limit = address_space});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "tested 200 entries of \"zelmusic.bun\": 200 ok, 0 with warnings, 0 failing\n");
    EXPECT_LT(run.peak_rss_kib, small_peak_kib());
}

// zelextract reads each of its 84 records' entry itself (its work is bounded by the 84): the
// largest sound there is, 84 times, in bounded memory.
TEST_F(Bounded, TheExtractorHoldsOneSoundAtATime) {
    test::write_file(at("zelmusic.bun"), widening_entry_bundle(84, 16));
    const test::ProgramRun run = zelextract({.address_space_limit = address_space});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(test::list_directory(folder).size(), 85u);
    EXPECT_EQ(test::read_file(at("zelmusic083.wav")).size(), 44u);
    EXPECT_LT(run.peak_rss_kib, small_peak_kib());
}

// Memory that runs out is said, and the run ends with status 1, never an abort; no temporary
// file is left.
TEST_F(Bounded, MemoryThatRunsOutIsSaid) {
    test::write_file(at("zelmusic.bun"), widening_entry_bundle(3, 12));
    const test::RunOptions tight{.address_space_limit = 24 * mib};
    test::ProgramRun run = zelextract(tight);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zelextract: out of memory\n");
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"zelmusic.bun"});
    run = zelbundle({"extract", "-o", "."}, tight);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zelbundle: out of memory\n");
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"zelmusic.bun"});
}

// ---- signals ----

// A signal while a file is being written: the temporary file is removed and the program dies of
// that signal. Files that have their names are whole; no partial file is left under any name.
TEST_F(Programs, SignalsThatEndARunLeaveNoPartialFile) {
    // 84 entries, each a 12-bit sound of 10 MB: its file takes a while to write. (Entries of
    // their own: zelbundle would write the file of an entry shared by every record once, then
    // only links, and so might be done before its one temporary file is caught.)
    Bytes payload(10'000);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 13);
    const Bytes head = test::sound(test::concat({test::frmt_chunk(12, 8'000, 1), test::data_chunk(1000 * 10'000, {})}));
    test::TestBundle bundle;
    bundle.entries.assign(84, test::shared_payload_entry(head, 0, payload, 1000));
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    const std::uint64_t wav_bytes = 44 + 4 * 10'000'000 / 3 + 3;

    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        int signal;
    };
    const Case cases[] = {
        {ZELEXTRACT_PATH, {}, SIGINT},
        {ZELEXTRACT_PATH, {}, SIGTERM},
        {ZELEXTRACT_PATH, {}, SIGHUP},
        {ZELEXTRACT_PATH, {}, SIGPIPE},  // as a reader of standard output that went away sends it
        {ZELBUNDLE_PATH, {"extract", "-o", "out", "-q"}, SIGINT},
        {ZELBUNDLE_PATH, {"extract", "-o", "out", "-q"}, SIGTERM},
        {ZELBUNDLE_PATH, {"extract", "-o", "out", "-q"}, SIGPIPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " " + strsignal(c.signal));
        const std::string out = c.arguments.empty() ? folder : at("out");
        ASSERT_EQ(::mkdir(out.c_str(), 0755) == 0 || errno == EEXIST, true);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);
        test::StartedProgram started = test::start_program(c.program, c.arguments, folder);
        // inotify tells of every file made; the program ends before it is caught only if the
        // machine is very slow, and then there is nothing to check.
        const bool caught = test::stop_while_writing(started.pid, watch, out);
        ::close(watch);
        if (caught) {
            ::kill(started.pid, c.signal);
            ::kill(started.pid, SIGCONT);
        }
        const test::ProgramRun run = test::finish_program(started);
        ASSERT_TRUE(caught) << "the program ended before a file was caught in flight";
        EXPECT_EQ(run.signal, c.signal);
        const std::vector<std::string> names = test::list_directory(out);
        EXPECT_TRUE(test::no_hidden_files(names));
        for (const std::string& name : names) {
            if (name == "zelmusic.bun" || name == "out") continue;
            EXPECT_EQ(test::read_file(out + "/" + name).size(), wav_bytes) << name;
            ::unlink((out + "/" + name).c_str());
        }
    }
}

// A signal that the shell had the program ignore (`nohup`) stays ignored: a SIGHUP while a file
// is being written ends nothing, and every file is written whole.
TEST_F(Programs, ASignalIgnoredAtTheStartStaysIgnored) {
    const std::string nohup = test::program_on_path("nohup");
    ASSERT_FALSE(nohup.empty()) << "nohup (package coreutils) is not on the PATH";
    const Bytes payload(10'000, 0x5A);
    const Bytes head = test::sound(test::concat({test::frmt_chunk(12, 8'000, 1), test::data_chunk(300 * 10'000, {})}));
    test::TestBundle bundle;
    bundle.entries.assign(12, test::shared_payload_entry(head, 0, payload, 300));
    const Bytes bytes = test::build_bundle(bundle);
    test::write_file(at("zelmusic.bun"), bytes);
    const std::map<std::string, Bytes> expected = test::extract_in_memory(bytes).files;
    ASSERT_EQ(expected.size(), 12u);

    const std::vector<std::vector<std::string>> runs = {{ZELEXTRACT_PATH},
                                                        {ZELBUNDLE_PATH, "extract", "-o", "out", "-q"}};
    for (const std::vector<std::string>& arguments : runs) {
        SCOPED_TRACE(arguments[0]);
        const std::string out = arguments.size() == 1 ? folder : at("out");
        ASSERT_EQ(::mkdir(out.c_str(), 0755) == 0 || errno == EEXIST, true);
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, out.c_str(), IN_CREATE), 0);
        test::StartedProgram started = test::start_program(nohup, arguments, folder);
        const bool caught = test::stop_while_writing(started.pid, watch, out);
        ::close(watch);
        if (caught) {
            ::kill(started.pid, SIGHUP);
            ::kill(started.pid, SIGCONT);
        }
        const test::ProgramRun run = test::finish_program(started);
        ASSERT_TRUE(caught) << "the program ended before a file was caught in flight";
        EXPECT_EQ(run.signal, 0);
        EXPECT_EQ(run.status, 0) << run.err;
        for (const auto& [name, wav] : expected) EXPECT_EQ(test::read_file(out + "/" + name), wav) << name;
        EXPECT_TRUE(test::no_hidden_files(test::list_directory(out)));
    }
}

// A reader of standard output that goes away ends the run by SIGPIPE, as `| head` expects, with
// no temporary file left.
TEST_F(Programs, AClosedPipeEndsTheRun) {
    // 84 entries whose sounds are 40,000 bytes of unknown tags: 260,000 bytes of messages each.
    Bytes tags;
    for (int i = 0; i < 10'000; ++i) tags.insert(tags.end(), {'A', 'B', 'C', 'D'});
    const Bytes noisy = test::shared_entry_bundle({.blocks = {{0, test::sound(tags)}}}, 84);
    test::write_file(at("zelmusic.bun"), noisy);
    test::ProgramRun run = zelextract({.read_then_close = 1000});
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_EQ(run.out.size(), 1000u);
    EXPECT_TRUE(run.out.starts_with("Unknown bundle header ABCDUnknown bundle header ABCD")) << run.out;
    EXPECT_TRUE(test::no_hidden_files(test::list_directory(folder)));

    // `zelbundle extract -v | head`: a line per file, 3000 files.
    test::write_file(at("many.bun"), test::shared_entry_bundle({.blocks = {{0, test::sound_12bit(8000, 1, {1, 2, 3})}}}, 3000));
    run = zelbundle({"extract", "many.bun", "-o", "out", "-v"}, {.read_then_close = 1000});
    EXPECT_EQ(run.signal, SIGPIPE);
    EXPECT_TRUE(run.out.starts_with("entry 0 \"SONG.ZEL\" -> out/zelmusic000.wav (51 bytes)\n")) << run.out;
    const std::vector<std::string> names = test::list_directory(at("out"));
    EXPECT_TRUE(test::no_hidden_files(names));
    EXPECT_LT(names.size(), 3000u);
}

// ---- standard output, the bundle ----

// A standard output that cannot be written (a full disk, here /dev/full) fails the run with one
// line on standard error; the files are written all the same.
TEST_F(Programs, StandardOutputThatCannotBeWritten) {
    test::TestBundle bundle;
    for (int i = 0; i < 84; ++i) bundle.entries.push_back({.blocks = {{0, test::sound_12bit(8000, 1, {1, 2, 3})}}});
    bundle.entries[7].tag = "XOMP";
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    const test::RunOptions full{.out_file = "/dev/full"};

    test::ProgramRun run = zelextract(full);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zelextract: cannot write to standard output: No space left on device\n");
    EXPECT_EQ(test::list_directory(folder).size(), 84u);  // the bundle and 83 files

    const std::string line = "zelbundle: cannot write to standard output: No space left on device\n";
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"list"}, line},
        {{"list", "-1"}, line},
        {{"test"}, "zelbundle: entry 7 \"SONG.ZEL\": Compressed sound 7 invalid (XOMP)\n" + line},
        {{"extract", "-o", "out", "-v", "0-5"}, line},
        {{"--version"}, line},
        {{"list", "--help"}, line},
    };
    for (const Case& c : cases) {
        run = zelbundle(c.arguments, full);
        EXPECT_EQ(run.status, 1) << c.arguments[0];
        EXPECT_EQ(run.err, c.err) << c.arguments[0];
    }
    EXPECT_EQ(test::list_directory(at("out")).size(), 6u);
    // With nothing to say, there is nothing that fails.
    bundle.entries[7].tag = "COMP";
    test::write_file(at("zelmusic.bun"), test::build_bundle(bundle));
    EXPECT_EQ(zelextract(full).status, 0);
}

// A FIFO (or any file that is not a regular file) is refused at once, without waiting for a
// writer.
TEST_F(Programs, ABundleThatIsNoRegularFileIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo(at("zelmusic.bun").c_str(), 0644), 0);
    test::ProgramRun run = zelextract();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Unable to open ZEL music bundle: zelmusic.bun");
    run = zelbundle({"list"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zelbundle: cannot open bundle \"zelmusic.bun\": it is not a regular file\n");
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"zelmusic.bun"});
}

}  // namespace
}  // namespace zel
