// Faults on the output side, made real: a file size limit (RLIMIT_FSIZE) makes a write fail part
// way, as a full disk would, and a descriptor limit makes a file that cannot be created. Also the
// bundle as an empty file, and the same bundle extracted twice.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "output/file_writer.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/run_program.h"

namespace zel {
namespace {

using test::Bytes;

// While it lives, no file of this process may grow past `bytes`, and a write that would pass
// the limit fails with EFBIG instead of killing the process: SIGXFSZ is ignored, as the programs
// ignore it themselves. For the library's writer in this process only; a program is run with
// the limit alone (RunOptions), as from a shell.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_limit_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = old_limit_;
        limit.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_limit_);
        std::signal(SIGXFSZ, old_handler_);
    }
    bool set() const { return set_; }

private:
    rlimit old_limit_{};
    void (*old_handler_)(int) = nullptr;
    bool set_ = false;
};

class Folder : public ::testing::Test {
protected:
    void SetUp() override { folder = test::make_temporary_directory(); }
    void TearDown() override { test::remove_tree(folder); }
    std::string path(const std::string& name) const { return folder + "/" + name; }
    test::ProgramRun extract(const std::string& in, const test::RunOptions& options = {}) {
        return test::run_program(ZELEXTRACT_PATH, {}, in, options);
    }
    std::string folder;
};

using OutputFaults = Folder;
using RepeatedRuns = Folder;

// ---- the directory writer ----

TEST_F(OutputFaults, WriteThatFailsPartWayLeavesTheOlderFile) {
    const Bytes older = test::bytes_of("an older file");
    test::write_file(path("zelmusic004.wav"), older);
    const Bytes header(44, 0x11);
    const Bytes data(5000, 0x22);
    const std::span<const std::uint8_t> pieces[] = {header, data};
    const FileWriter writer = directory_writer(folder);
    int failed = 0;
    int small = 0;
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.set());
        failed = writer("zelmusic004.wav", pieces);  // the header fits, the data does not
        small = writer("zelmusic005.wav", {pieces, 1});
    }
    EXPECT_EQ(failed, EFBIG);
    EXPECT_EQ(test::read_file(path("zelmusic004.wav")), older);
    EXPECT_EQ(small, 0);
    EXPECT_EQ(test::read_file(path("zelmusic005.wav")), header);
    EXPECT_EQ(test::list_directory(folder), (std::vector<std::string>{"zelmusic004.wav", "zelmusic005.wav"}));
}

// With no file descriptor to spare, not even the temporary file can be created.
TEST_F(OutputFaults, FileThatCannotBeCreated) {
    const Bytes older = test::bytes_of("an older file");
    test::write_file(path("zelmusic004.wav"), older);
    const Bytes header(44, 0x11);
    const std::span<const std::uint8_t> pieces[] = {header};
    const FileWriter writer = directory_writer(folder);
    int failed = 0;
    {
        rlimit old_limit{};
        ::getrlimit(RLIMIT_NOFILE, &old_limit);
        rlimit limit = old_limit;
        limit.rlim_cur = 0;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &limit), 0);
        failed = writer("zelmusic004.wav", pieces);
        ::setrlimit(RLIMIT_NOFILE, &old_limit);
    }
    EXPECT_EQ(failed, EMFILE);
    EXPECT_EQ(test::read_file(path("zelmusic004.wav")), older);
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"zelmusic004.wav"});
}

// ---- zelextract ----

// Entry 5 makes a file far larger than the others; entry 10's header is not "COMP".
Bytes bundle_with_one_large_file() {
    test::TestBundle bundle;
    for (int i = 0; i < 84; ++i) {
        const Bytes samples(i == 5 ? 30'000 : 3, static_cast<std::uint8_t>(i));
        bundle.entries.push_back({.blocks = {{0, test::sound_12bit(8000, 1, samples)}}});
    }
    bundle.entries[10].tag = "XOMP";
    return test::build_bundle(bundle);
}

TEST_F(OutputFaults, ExtractionGoesOnPastAFileThatCannotBeWritten) {
    const Bytes bundle = bundle_with_one_large_file();
    test::write_file(path("zelmusic.bun"), bundle);
    // Files of an earlier run: the one that cannot be written and the one of the failed entry
    // stay as they were; the others are replaced.
    const Bytes older = test::bytes_of("older");
    for (const char* name : {"zelmusic005.wav", "zelmusic010.wav", "zelmusic020.wav"}) {
        test::write_file(path(name), older);
    }
    // As `ulimit -f 16` leaves it, SIGXFSZ at its default: the program itself makes the write fail.
    const test::ProgramRun run = extract(folder, {.file_size_limit = 16'384});
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Unable to write zelmusic005.wav: File too large\nCompressed sound 10 invalid (XOMP)");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::read_file(path("zelmusic005.wav")), older);
    EXPECT_EQ(test::read_file(path("zelmusic010.wav")), older);
    const std::vector<std::string> names = test::list_directory(folder);
    EXPECT_EQ(names.size(), 85u);  // the bundle and 84 files
    EXPECT_TRUE(test::no_hidden_files(names));
    for (int i = 0; i < 84; ++i) {
        if (i == 5 || i == 10) continue;
        EXPECT_EQ(test::read_file(path(test::wav_name(i))).size(), 51u) << i;
    }
}

TEST_F(OutputFaults, EmptyBundleFile) {
    test::write_file(path("zelmusic.bun"), {});
    const test::ProgramRun run = extract(folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "ZEL music bundle truncated\n");
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"zelmusic.bun"});
}

// ---- the same bundle twice ----

// Entries of many kinds, good and damaged, whose files and messages must come out the same on
// every run.
Bytes varied_bundle() {
    using test::concat;
    test::TestBundle bundle;
    Bytes noise(4000);
    std::uint32_t x = 99;
    for (std::uint8_t& byte : noise) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    for (int i = 0; i < 84; ++i) {
        const Bytes part(noise.begin() + 40 * i, noise.begin() + 40 * i + 40 + i);
        test::TestEntry entry;
        switch (i % 6) {
            case 0: entry.blocks = {{0, test::sound_12bit(22050, 2, part)}}; break;
            case 1:  // garbage in every codec after the sound's header
                entry.blocks = {{0, test::sound(test::frmt_chunk(12, 8000, 1))},
                                {static_cast<std::uint32_t>(1 + i % 12), part}, {0, test::data_chunk(part)}};
                break;
            case 2: entry.blocks = {{0, test::sound(part)}}; break;  // unknown tags
            case 3: entry.blocks = {{0, test::sound(concat({test::frmt_chunk(12, 1, 1), test::data_chunk(9999, part)}))}}; break;
            case 4: entry.blocks = {{0, part, {}, 0x100000}}; break;
            default: entry.blocks = {{0, test::sound_12bit(8000, 1, Bytes(part.begin(), part.begin() + i % 3))}, {9, part}};
        }
        bundle.entries.push_back(entry);
    }
    return test::build_bundle(bundle);
}

TEST_F(RepeatedRuns, SameBundleSameFilesAndText) {
    const Bytes bundle = varied_bundle();
    const std::string other = test::make_temporary_directory();
    test::write_file(path("zelmusic.bun"), bundle);
    test::write_file(other + "/zelmusic.bun", bundle);
    const test::ProgramRun first = extract(folder);
    const test::ProgramRun second = extract(other);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(second.status, first.status);
    EXPECT_EQ(second.out, first.out);
    EXPECT_NE(first.out, "");
    const std::vector<std::string> names = test::list_directory(folder);
    EXPECT_GT(names.size(), 40u);
    EXPECT_EQ(test::list_directory(other), names);
    for (const std::string& name : names) {
        EXPECT_EQ(test::read_file(other + "/" + name), test::read_file(path(name))) << name;
    }
    test::remove_tree(other);
}

}  // namespace
}  // namespace zel
