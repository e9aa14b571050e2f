// The worker threads write the files, the main thread names them in entry order: where writing
// fails (a file system that fills, `ulimit -f` set in a shell) or descriptors are few
// (`ulimit -n` set in a shell), the files left and every message and status are still those of
// one thread.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/bundle_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/same_outcome.h"

namespace zel {
namespace {

using test::Bytes;
using test::expect_same;
using Outcome = test::RunOutcome;

// 84 12-bit sounds whose files are 27 KB to 360 KB in no order, a few damaged between them, and
// a few records that name an earlier record's entry (zelbundle links or copies its file, which
// zelextract writes again): once a small file system is nearly full, smaller files still fit
// where larger ones do not. The bundle itself is 1 MB (the blocks of a sound read one payload).
Bytes mixed_bundle() {
    test::TestBundle bundle;
    for (std::uint32_t i = 0; i < 84; ++i) {
        if (i % 17 == 5) {
            bundle.entries.push_back({.tag = "XOMP"});
            continue;
        }
        if (i % 13 == 9) {
            bundle.entries.push_back({.same_as = std::size_t{i} - 8});
            continue;
        }
        const std::size_t blocks = 2 + (i * 7) % 26;
        const Bytes head = test::sound(test::concat(
            {test::frmt_chunk(12, 22'050, 1 + i % 2), test::data_chunk(static_cast<std::uint32_t>(blocks * 10'000), {})}));
        bundle.entries.push_back(test::shared_payload_entry(head, 0, test::noise(10'000, i), blocks));
    }
    return test::build_bundle(bundle);
}

class ThreadedWriting : public ::testing::Test {
protected:
    void SetUp() override { ::unsetenv("ZEL_THREADS"); }
    void TearDown() override {
        for (const std::string& mounted : mounts) ::umount2(mounted.c_str(), MNT_DETACH);
        for (const std::string& folder : folders) test::remove_tree(folder);
    }

    std::string fresh_folder() { return folders.emplace_back(test::make_temporary_directory()); }

    // Mounts a fresh file system of `bytes` in memory on the folder `folder`; false where this
    // process may not mount one.
    bool mount_small_file_system(const std::string& folder, std::uint64_t bytes) {
        const std::string size = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) return false;
        mounts.push_back(folder);
        return true;
    }

    // Runs zelextract (`arguments` empty) or zelbundle through `sh -c SCRIPT`, the script setting
    // what a user's shell would before it runs the program, in `folder` (which holds the
    // bundle). zelextract is given `threads` by ZEL_THREADS, zelbundle by -j after its command;
    // null: neither. `out` is where the files go.
    Outcome run(const std::string& folder, const std::string& script, const char* program,
                std::vector<std::string> arguments, const char* threads, const std::string& out) {
        test::RunOptions options;
        if (threads != nullptr && arguments.empty()) options.environment = {{"ZEL_THREADS", threads}};
        if (threads != nullptr && !arguments.empty()) {
            arguments.insert(arguments.begin() + 1, std::string("-j") + threads);
        }
        std::vector<std::string> command = {"-c", script + " && exec \"$0\" \"$@\"", program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        Outcome outcome;
        outcome.run = test::run_program("/bin/sh", command, folder, options);
        outcome.files = test::files_under(out);
        return outcome;
    }

    std::vector<std::string> folders;
    std::vector<std::string> mounts;
};

bool says(const Outcome& outcome, const std::string& text) {
    return outcome.run.out.find(text) != std::string::npos || outcome.run.err.find(text) != std::string::npos;
}

// zelextract and zelbundle extract, with one thread, two, four and the default.
struct Program {
    const char* path;
    std::vector<std::string> arguments;  // for zelbundle, which writes into "out"
};

const Program programs[] = {
    {ZELEXTRACT_PATH, {}},
    {ZELBUNDLE_PATH, {"extract", "-v", "-o", "out"}},
};

const char* const thread_counts[] = {"1", "2", "4", nullptr};

std::string named(const Program& program, const char* threads) {
    return std::string(program.arguments.empty() ? "zelextract" : "zelbundle extract") +
           (threads != nullptr ? std::string(" threads ") + threads : " default threads");
}

// Into a file system of 4 MB, which fills part way through: with any number of threads the
// same files fail "No space left on device" and the same ones are written as with one, and no
// temporary is left.
TEST_F(ThreadedWriting, AFileSystemThatFillsFailsTheSameEntries) {
    const Bytes bundle = mixed_bundle();
    for (const Program& program : programs) {
        std::vector<Outcome> outcomes;
        for (const char* threads : thread_counts) {
            SCOPED_TRACE(named(program, threads));
            const std::string folder = fresh_folder();
            const std::string small = program.arguments.empty() ? folder : folder + "/out";
            ASSERT_TRUE(small == folder || ::mkdir(small.c_str(), 0755) == 0);
            if (!mount_small_file_system(small, std::uint64_t{4} << 20)) {
                GTEST_SKIP() << "no file system can be mounted here: " << std::strerror(errno);
            }
            test::write_file(folder + "/zelmusic.bun", bundle);
            const Outcome& outcome =
                outcomes.emplace_back(run(folder, "true", program.path, program.arguments, threads, small));
            EXPECT_EQ(outcome.run.status, 1);
            EXPECT_TRUE(says(outcome, "No space left on device")) << outcome.run.out << outcome.run.err;
            EXPECT_GT(outcome.files.size(), 10u);
            EXPECT_TRUE(test::no_hidden_files(test::list_directory(small)));
        }
        for (std::size_t i = 1; i < outcomes.size(); ++i) {
            SCOPED_TRACE(named(program, thread_counts[i]));
            expect_same(outcomes[0], outcomes[i]);
        }
    }
}

// `ulimit -f` set in the shell that runs the program: every file larger than the limit fails
// "File too large", the same ones with any number of threads.
TEST_F(ThreadedWriting, AFileSizeLimitFailsTheSameEntries) {
    const Bytes bundle = mixed_bundle();
    // In the shell's blocks (512 bytes in some shells, 1,024 in others): files of 100 KB to
    // 200 KB pass in one and fail in the other.
    const std::string script = "ulimit -f 200";
    for (const Program& program : programs) {
        std::vector<Outcome> outcomes;
        for (const char* threads : thread_counts) {
            SCOPED_TRACE(named(program, threads));
            const std::string folder = fresh_folder();
            test::write_file(folder + "/zelmusic.bun", bundle);
            const std::string out = program.arguments.empty() ? folder : folder + "/out";
            const Outcome& outcome = outcomes.emplace_back(run(folder, script, program.path, program.arguments, threads, out));
            EXPECT_EQ(outcome.run.status, 1);
            EXPECT_TRUE(says(outcome, "File too large")) << outcome.run.out << outcome.run.err;
            EXPECT_GT(outcome.files.size(), 10u);
            EXPECT_TRUE(test::no_hidden_files(test::list_directory(out)));
        }
        for (std::size_t i = 1; i < outcomes.size(); ++i) {
            SCOPED_TRACE(named(program, thread_counts[i]));
            expect_same(outcomes[0], outcomes[i]);
        }
    }
}

// `ulimit -n 12` set in the shell: the default threads have too few descriptors for a file each
// in flight, and the run goes on with fewer or alone, every file written as with one thread and
// no limit.
TEST_F(ThreadedWriting, FewDescriptorsGiveWhatOneThreadGives) {
    const Bytes bundle = mixed_bundle();
    for (const Program& program : programs) {
        SCOPED_TRACE(named(program, nullptr));
        Outcome outcomes[2];
        for (const bool limited : {false, true}) {
            const std::string folder = fresh_folder();
            test::write_file(folder + "/zelmusic.bun", bundle);
            const std::string out = program.arguments.empty() ? folder : folder + "/out";
            outcomes[limited] = run(folder, limited ? "ulimit -n 12" : "true", program.path, program.arguments,
                                    limited ? nullptr : "1", out);
        }
        EXPECT_GT(outcomes[0].files.size(), 70u);
        expect_same(outcomes[0], outcomes[1]);
    }
}

}  // namespace
}  // namespace zel
