// zelextract as its users run it: in a folder holding zelmusic.bun, no arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/run_program.h"

namespace zel {
namespace {

using test::Bytes;

// Gives each test a fresh folder, which TearDown removes even after a fatal assertion has ended
// the test early.
class Zelextract : public ::testing::Test {
protected:
    void SetUp() override { folder = test::make_temporary_directory(); }
    void TearDown() override { test::remove_tree(folder); }
    // The two arguments go along on each run here, so the expected texts also show that they
    // change nothing.
    test::ProgramRun extract() { return test::run_program(ZELEXTRACT_PATH, {"ignored", "arguments"}, folder); }
    std::string folder;
};

// Entry i holds 3 * (i + 1) sample bytes, so a whole number of three-byte groups, and odd entries
// have two channels. Entry 10 carries a wrong tag.
Bytes demo_bundle() {
    test::TestBundle bundle;
    for (int i = 0; i < 84; ++i) {
        Bytes samples;
        for (int k = 0; k < 3 * (i + 1); ++k) samples.push_back(static_cast<std::uint8_t>(i + k));
        test::TestEntry entry{.blocks = {{0, test::sound_12bit(22050, 1 + static_cast<std::uint32_t>(i % 2), samples)}}};
        if (i == 10) entry.tag = "XOMP";
        // The block with codec 9 goes in front of the sound block, so entry 11 must report the
        // codec and still yield a file from the block after it.
        if (i == 11) entry.blocks.insert(entry.blocks.begin(), {9, {1, 2, 3}});
        bundle.entries.push_back(entry);
    }
    return test::build_bundle(bundle);
}

TEST_F(Zelextract, ExtractsEveryEntryOfTheBundle) {
    test::write_file(folder + "/zelmusic.bun", demo_bundle());
    test::ProgramRun run = extract();
    EXPECT_EQ(run.status, 0);
    // The first message has no line end of its own, so the second follows it directly.
    EXPECT_EQ(run.out, "Compressed sound 10 invalid (XOMP)Unknown codec 9!\n");
    EXPECT_EQ(run.err, "");
    std::vector<std::string> names = test::list_directory(folder);
    ASSERT_EQ(names.size(), 84u);  // 83 files and the bundle
    EXPECT_EQ(names.front(), "zelmusic.bun");
    for (int i = 0; i < 84; ++i) {
        const std::string name = test::wav_name(i);
        // read_file returns no bytes for a missing file, so a size above zero shows that the file
        // is there.
        const bool present = test::read_file(folder + "/" + name).size() > 0;
        EXPECT_EQ(present, i != 10) << name;
    }
    // Entry 83: 252 sample bytes, 84 groups, D = 4 * 252 / 3 + 3.
    Bytes file = test::read_file(folder + "/zelmusic083.wav");
    EXPECT_EQ(file.size(), 44u + 336 + 3);
    // Byte 22 of a WAV header is the low byte of the channel count; entry 83 is odd, so 1 + 83 % 2
    // = 2.
    EXPECT_EQ(file[22], 2);
}

TEST_F(Zelextract, BundleThatCannotBeOpened) {
    test::ProgramRun run = extract();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Unable to open ZEL music bundle: zelmusic.bun");
    // A directory under the bundle's name must give the same message as a missing file.
    ASSERT_TRUE(std::filesystem::create_directory(folder + "/zelmusic.bun"));
    run = extract();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "Unable to open ZEL music bundle: zelmusic.bun");
    EXPECT_EQ(test::list_directory(folder), std::vector<std::string>{"zelmusic.bun"});
}

TEST_F(Zelextract, FileThatCannotBeWrittenLeavesNothingBehind) {
    test::write_file(folder + "/zelmusic.bun", demo_bundle());
    // The directory takes the name of entry 1's output, so that one write fails while the entries
    // after it can go on.
    ASSERT_TRUE(std::filesystem::create_directory(folder + "/zelmusic001.wav"));
    test::ProgramRun run = extract();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out,
              "Unable to write zelmusic001.wav: Is a directory\n"
              "Compressed sound 10 invalid (XOMP)Unknown codec 9!\n");
    // No temporary file is left, and every other entry is there.
    std::vector<std::string> names = test::list_directory(folder);
    // The bundle, the directory in the way and 82 files: 84 entries less numbers 1 and 10.
    EXPECT_EQ(names.size(), 84u);
    for (const std::string& name : names) EXPECT_NE(name[0], '.') << name;
}

}  // namespace
}  // namespace zel
