// Temporaries that a killed run leaves (kill -9, a machine stopped): the next run into that folder
// removes those of processes of this host that are gone, and leaves those of living processes,
// of other hosts (a shared folder) and names that are not a temporary's. On POSIX and on Windows,
// where a process is asked for by its number in another way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/wav_builder.h"
#include "tests/support/zelbundle_folder.h"

namespace zel {
namespace {

using test::Bytes;

class StaleTemporaries : public test::ZelbundleFolder {
public:
    test::ProgramRun zelextract() { return test::run_program(ZELEXTRACT_PATH, {}, folder); }
    void write_wav(const std::string& name) {
        Bytes samples;
        for (int i = 0; i < 400; ++i) samples.push_back(static_cast<std::uint8_t>(i * 7));
        test::write_file(at(name), test::wav_of(test::fmt_body(1, 8000, 8), samples));
    }
};

// This machine's name as temporary names carry it.
std::string host_part() {
    const std::string name = test::host_name();
    std::string part;
    for (const char c : name) {
        if (part.size() == 64) break;
        const bool kept = std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-';
        part += kept ? c : '_';
    }
    return part.empty() ? "host" : part;
}

// After kill -9, a run's temporaries stay; the next run into that folder removes those of
// processes of this host that are gone (extract says so with -v), never another host's or a
// living process's.
TEST_F(StaleTemporaries, OnlyThoseOfGoneProcessesOfThisHostAreRemoved) {
    write_wav("a.wav");
    ASSERT_EQ(zelbundle({"pack", "-o", "zelmusic.bun", "a.wav"}).status, 0);
    const std::string host = host_part();
    const std::string gone = std::to_string(test::ended_process());
    const std::string dead = ".zelmusic005.wav." + host + "." + gone + ".3.tmp";
    const std::string living = ".zelmusic006.wav." + host + "." + std::to_string(test::this_process()) + ".0.tmp";
    const std::string elsewhere = ".zelmusic007.wav.other-host." + gone + ".0.tmp";
    const std::string not_ours = ".notes." + host + ".x.0.tmp";
    ASSERT_TRUE(std::filesystem::create_directory(at("out")));
    for (const std::string& name : {dead, living, elsewhere, not_ours}) {
        test::write_file(at(name), test::bytes_of("partial"));
        test::write_file(at("out/" + name), test::bytes_of("partial"));
    }
    ASSERT_EQ(zelextract().status, 0);
    std::vector<std::string> left = test::list_directory(folder);
    EXPECT_EQ(std::count(left.begin(), left.end(), dead), 0);
    for (const std::string& name : {living, elsewhere, not_ours}) {
        EXPECT_EQ(std::count(left.begin(), left.end(), name), 1) << name;
    }
    const test::ProgramRun run = zelbundle({"extract", "-v", "-o", "out"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.starts_with("removed out/" + dead + ", left by a run that ended\n")) << run.out;
    left = test::list_directory(at("out"));
    EXPECT_EQ(std::count(left.begin(), left.end(), dead), 0);
    EXPECT_EQ(left.size(), 4u);  // the three kept and zelmusic000.wav

    // pack (and replace) into a folder: the same, in the folder of OUT.bun.
    const std::string bundle = "out/.p.bun." + host + "." + gone + ".0.tmp";
    test::write_file(at(bundle), test::bytes_of("partial"));
    ASSERT_EQ(zelbundle({"pack", "-o", "out/p.bun", "a.wav"}).status, 0);
    left = test::list_directory(at("out"));
    EXPECT_EQ(left.size(), 5u);
    EXPECT_EQ(std::count(left.begin(), left.end(), bundle.substr(4)), 0);
}

}  // namespace
}  // namespace zel
