// Extraction with worker threads against one thread, run as users run the programs: zelextract
// with ZEL_THREADS, zelbundle extract, list and test with -j. On bundles of every kind (the demo,
// damaged entries, records that share entries, entries past the end, large sounds that fill the
// workers' memory budget), under a file size limit and with a signal that ends the run, every
// file, byte, message and status must be what one thread gives.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bundle/entry_workers.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/same_outcome.h"

namespace zel {
namespace {

using test::Bytes;
using test::expect_same;
using Outcome = test::RunOutcome;

class ThreadedExtraction : public ::testing::Test {
protected:
    // A program the test's own environment might set ZEL_THREADS for: the runs that leave it
    // unset are those of a shell where it is not set.
    void SetUp() override { test::unset_environment("ZEL_THREADS"); }
    void TearDown() override {
        for (const std::string& folder : folders) test::remove_tree(folder);
    }

    // Runs `program` in a fresh folder holding `bundle` as zelmusic.bun.
    Outcome run(const Bytes& bundle, const char* program, const std::vector<std::string>& arguments,
                const test::RunOptions& options = {}) {
        const std::string folder = folders.emplace_back(test::make_temporary_directory());
        test::write_file(folder + "/zelmusic.bun", bundle);
        Outcome outcome;
        outcome.run = test::run_program(program, arguments, folder, options);
        outcome.files = test::files_under(folder);
        return outcome;
    }
    Outcome zelextract(const Bytes& bundle, const char* threads, const test::RunOptions& limits = {}) {
        test::RunOptions options = limits;
        if (threads != nullptr) options.environment = {{"ZEL_THREADS", threads}};
        return run(bundle, ZELEXTRACT_PATH, {}, options);
    }

    std::vector<std::string> folders;
};

// ---- the bundles ----

// 100 records (zelextract takes the first 84) of every kind of entry, good and damaged; what
// zelextract says of them is 8 KB.
Bytes damaged_bundle() {
    using test::concat;
    test::TestBundle bundle;
    const Bytes random = test::noise(8000, 7);
    for (int i = 0; i < 100; ++i) {
        const Bytes part(random.begin() + 40 * i, random.begin() + 40 * i + 40 + i);
        const auto codec = static_cast<std::uint32_t>(1 + i % 12);
        test::TestEntry entry;
        switch (i % 10) {
            case 0:  // good sounds, a few of 40 KB files
                entry.blocks = {{0, test::sound_12bit(22050, 1 + static_cast<std::uint32_t>(i % 4 / 2),
                                                      i % 30 == 0 ? test::noise(30'000, 9) : part)}};
                break;
            case 1:  // a block of an unknown codec between good ones
                entry.blocks = {{0, test::sound(test::frmt_chunk(12, 8000, 1))}, {77, part}, {0, test::data_chunk(part)}};
                break;
            case 2:  // garbage in a codec: a corrupt block
                entry.blocks = {{0, test::sound(test::frmt_chunk(12, 8000, 2))}, {codec, part}, {0, test::data_chunk(part)}};
                break;
            case 3: entry.blocks = {{0, part, {}, 0x100000}}; break;  // a block past the end
            case 4: entry.offset = 0xFFFFFF00; break;                // the entry past the end
            case 5: entry.same_as = static_cast<std::size_t>(i % 20 == 5 ? i - 5 : 0); break;  // shared
            case 6: entry.tag = "XOMP"; entry.blocks = {{0, test::sound_12bit(8000, 1, part)}}; break;
            case 7: entry.blocks = {{0, test::sound(part)}}; break;  // unknown tags, many messages
            case 8:  // a DATA chunk longer than the sound
                entry.blocks = {{0, test::sound(concat({test::frmt_chunk(12, 1, 1), test::data_chunk(9999, part)}))}};
                break;
            default: entry.blocks = {{0, test::sound_12bit(11025, 2, part)}}; entry.block_count = 0x7FFFFFFF;
        }
        bundle.entries.push_back(entry);
    }
    return test::build_bundle(bundle);
}

// 400 records that name three entries in turn, one of them damaged: zelbundle decodes each
// once, zelextract each of its 84 records.
Bytes shared_bundle() {
    test::TestBundle bundle;
    bundle.entries.push_back({.blocks = {{0, test::sound_12bit(22050, 2, test::noise(3000, 1))}}});
    bundle.entries.push_back({.blocks = {{0, test::sound(test::frmt_chunk(12, 8000, 1))}, {4, test::noise(500, 2)}}});
    bundle.entries.push_back({.blocks = {{0, test::sound_12bit(8000, 1, test::noise(7, 3))}}});
    for (int i = 3; i < 400; ++i) bundle.entries.push_back({.same_as = static_cast<std::size_t>(i % 3)});
    return test::build_bundle(bundle);
}

// A sound of `blocks` plain blocks of 10,000 bytes that all read one payload, `bits` per sample.
test::TestEntry large_entry(std::size_t blocks, std::uint32_t bits, std::uint32_t seed) {
    const Bytes head = test::sound(test::concat(
        {test::frmt_chunk(bits, 22'050, 1), test::data_chunk(static_cast<std::uint32_t>(blocks * 10'000), {})}));
    return test::shared_payload_entry(head, 0, test::noise(10'000, seed), blocks);
}

// Large sounds among small ones: eight 16-bit sounds of 10 MB in a row (their files are headers
// alone), more than the workers' memory budget of assemblies in flight, then two 12-bit sounds
// of 6 MB whose files are 8 MB.
Bytes large_bundle() {
    test::TestBundle bundle;
    for (int i = 0; i < 30; ++i) {
        if (i >= 4 && i < 12) {
            bundle.entries.push_back(large_entry(1000, 16, static_cast<std::uint32_t>(i)));
        } else if (i == 15 || i == 20) {
            bundle.entries.push_back(large_entry(600, 12, static_cast<std::uint32_t>(i)));
        } else {
            bundle.entries.push_back({.blocks = {{0, test::sound_12bit(8000, 1, test::noise(30, static_cast<std::uint32_t>(i)))}}});
        }
    }
    return test::build_bundle(bundle);
}

Bytes demo_bundle() {
    const std::string folder = test::make_temporary_directory();
    const test::ProgramRun made = test::run_program(MAKE_DEMO_BUNDLE_PATH, {"zelmusic.bun", "demo.list"}, folder);
    EXPECT_EQ(made.status, 0) << made.err;
    Bytes bundle = test::read_file(folder + "/zelmusic.bun");
    test::remove_tree(folder);
    return bundle;
}

struct NamedBundle {
    const char* name;
    Bytes (*make)();
};

const NamedBundle bundles[] = {
    {"demo", demo_bundle},
    {"damaged", damaged_bundle},
    {"shared", shared_bundle},
    {"large", large_bundle},
};

// ---- the same output with any number of threads ----

TEST_F(ThreadedExtraction, EveryProgramGivesWhatOneThreadGives) {
    for (const NamedBundle& named : bundles) {
        SCOPED_TRACE(named.name);
        const Bytes bundle = named.make();
        const Outcome one = zelextract(bundle, "1");
        EXPECT_NE(one.files.size(), 0u);
        for (const char* threads : {"4", static_cast<const char*>(nullptr)}) {
            SCOPED_TRACE(threads == nullptr ? "ZEL_THREADS unset" : threads);
            expect_same(one, zelextract(bundle, threads));
        }

        const std::vector<std::vector<std::string>> commands = {
            {"extract", "-o", "out", "-v"},
            {"extract", "-o", "out", "--names", "--manifest", "out.json", "-q"},
            {"list"},
            {"list", "-l"},
            {"test"},
        };
        for (const std::vector<std::string>& command : commands) {
            SCOPED_TRACE(command[0] + " " + (command.size() > 1 ? command[1] : ""));
            std::vector<std::string> single = command;
            single.insert(single.begin() + 1, "-j1");
            std::vector<std::string> several = command;
            several.insert(several.begin() + 1, "-j4");
            expect_same(run(bundle, ZELBUNDLE_PATH, single), run(bundle, ZELBUNDLE_PATH, several));
        }
    }
}

// A ZEL_THREADS that is no count is said once on standard error, and the default is used: the
// files and what is said on standard output are those of one thread. Empty is the same as unset.
TEST_F(ThreadedExtraction, AThreadCountThatIsNoNumberIsSaidOnce) {
    const Bytes bundle = damaged_bundle();
    const Outcome one = zelextract(bundle, "1");
    const std::string said = "zelextract: ZEL_THREADS is not a number of threads; using " +
                             std::to_string(machine_workers()) + " (the machine's cores, at most " +
                             std::to_string(default_workers) + ")\n";
    struct Case {
        const char* value;
        std::string err;
    };
    const Case cases[] = {{"x", said}, {"-1", said}, {"4 ", said}, {"", ""}, {"99999999999999999999", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ZEL_THREADS=\"") + c.value + "\"");
        Outcome many = zelextract(bundle, c.value);
        EXPECT_EQ(many.run.err, c.err);
        many.run.err = one.run.err;
        expect_same(one, many);
    }
}

// A file that cannot be written (a file size limit, as `ulimit -f` sets it, makes the write fail
// as a full disk does) fails the same entries with several threads as with one. The limit is
// above what is said, which goes to a file too.
TEST_F(ThreadedExtraction, FilesThatCannotBeWrittenFailTheSameEntries) {
    if (test::on_windows()) GTEST_SKIP() << "Windows has no file size limit (ulimit -f)";
    struct Case {
        const char* name;
        Bytes bundle;
        std::uint64_t limit;
    };
    const Case cases[] = {{"damaged", damaged_bundle(), 16 << 10}, {"large", large_bundle(), 1 << 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::RunOptions limited{.file_size_limit = c.limit};
        const Outcome one = zelextract(c.bundle, "1", limited);
        EXPECT_EQ(one.run.status, 1);
        EXPECT_NE(one.run.out.find("File too large"), std::string::npos) << one.run.out;
        expect_same(one, zelextract(c.bundle, "4", limited));
        expect_same(run(c.bundle, ZELBUNDLE_PATH, {"extract", "-j1", "-o", "out"}, limited),
                    run(c.bundle, ZELBUNDLE_PATH, {"extract", "-j4", "-o", "out"}, limited));
    }
}

// SIGINT while the files are written, the workers decoding ahead: the run ends by the signal as
// one thread's does, its temporary file removed, every file under its own name whole.
TEST_F(ThreadedExtraction, AnInterruptedRunLeavesNoPartialFile) {
    if (test::on_windows()) GTEST_SKIP() << "Ctrl-C under wine is tested from outside (ctrl_c_test.sh)";
    // 84 entries with 12-bit sounds of 10 MB: their files take a while to write.
    test::TestBundle entries;
    for (std::uint32_t i = 0; i < 84; ++i) entries.entries.push_back(large_entry(1000, 12, i));
    const Bytes bundle = test::build_bundle(entries);
    const std::uint64_t wav_bytes = 44 + 4 * 10'000'000 / 3 + 3;
    struct Case {
        const char* program;
        std::vector<std::string> arguments;
        const char* threads;
    };
    const Case cases[] = {
        {ZELEXTRACT_PATH, {}, "1"},
        {ZELEXTRACT_PATH, {}, "4"},
        {ZELBUNDLE_PATH, {"extract", "-j1", "-o", "out", "-q"}, nullptr},
        {ZELBUNDLE_PATH, {"extract", "-j4", "-o", "out", "-q"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + (c.arguments.empty() ? "" : " " + c.arguments[1]) +
                     (c.threads != nullptr ? std::string(" ZEL_THREADS=") + c.threads : ""));
        const std::string folder = folders.emplace_back(test::make_temporary_directory());
        test::write_file(folder + "/zelmusic.bun", bundle);
        const std::string out = c.arguments.empty() ? folder : folder + "/out";
        std::filesystem::create_directory(out);
        test::RunOptions options;
        if (c.threads != nullptr) options.environment = {{"ZEL_THREADS", c.threads}};
        bool caught = false;
        const test::ProgramRun ran =
            test::interrupt_while_writing(c.program, c.arguments, folder, out, SIGINT, caught, options);
        ASSERT_TRUE(caught) << "the program ended before a file was caught in flight";
        EXPECT_EQ(ran.signal, SIGINT);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(ran.err, "");
        const std::vector<std::string> names = test::list_directory(out);
        EXPECT_TRUE(test::no_hidden_files(names));
        for (const std::string& name : names) {
            if (name == "zelmusic.bun" || name == "out") continue;
            EXPECT_EQ(test::read_file(out + "/" + name).size(), wav_bytes) << name;
        }
    }
}

}  // namespace
}  // namespace zel
