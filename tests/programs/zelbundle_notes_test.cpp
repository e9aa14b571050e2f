// What replace and pack --manifest say of the new sounds, on files made by sox and ffmpeg as a
// modder makes them: a new form, samples past full scale, an Opus decoder's own rate; and
// --match, which converts each new sound to its entry's own rate and channels.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/support/zelbundle_folder.h"

namespace zel {
namespace {

using test::Bytes;
using Json = nlohmann::json;

class ZelbundleNotes : public test::ZelbundleFolder {
protected:
    // A bundle of one entry: 2 seconds of 22050 Hz mono with a title.
    void SetUp() override {
        test::ZelbundleFolder::SetUp();
        test::TestBundle bundle;
        const Bytes samples(22050 * 2 * 3 / 2, 0x80);
        bundle.entries.push_back({.name = "SONG", .blocks = {{0, test::sound(test::concat({
            test::chunk("TEXT", test::bytes_of("A title")), test::frmt_chunk(12, 22050, 1, 20),
            test::data_chunk(samples)}))}}});
        test::write_file(at("orig.bun"), test::build_bundle(bundle));
        // The edits: 1.5 s of 48 kHz stereo, 1 s of 32-bit float twice past full scale, and an
        // Opus file made from a 22050 Hz sound (its encoder takes 24000 Hz).
        ASSERT_EQ(shell("sox -n -r 48000 -c 2 wide.wav synth 1.5 sine 440 gain -3"), 0);
        ASSERT_EQ(shell("ffmpeg -nostdin -loglevel error -f lavfi -i 'sine=f=440:r=22050:d=1,volume=16' "
                        "-c:a pcm_f32le hot.wav"), 0);
        ASSERT_EQ(shell("sox -n -r 22050 -c 1 tone.wav synth 2 sine 330 gain -3 && "
                        "ffmpeg -nostdin -loglevel error -i tone.wav -c:a libopus tone.opus"), 0);
    }

    // The rate, channels and frames of the entry extracted from `bundle`.
    Json entry_of(const std::string& bundle) {
        return Json::parse(zelbundle({"list", "--json", bundle}).out)["entries"][0];
    }
};

TEST_F(ZelbundleNotes, ReplaceSaysEachChangeAndMatchConvertsToTheEntrysForm) {
    const std::string note = "zelbundle: note: entry 0 \"SONG.ZEL\": ";
    const std::string kept = "kept as they were: TEXT 7 bytes; they may describe the old sound";
    struct Case {
        std::vector<std::string> arguments;
        std::string said;
        std::uint32_t rate;
        std::uint32_t channels;
        double seconds;
    };
    const Case cases[] = {
        {{"0=wide.wav"}, note + "22050 -> 48000 Hz, mono -> stereo, 2.000 -> 1.500 s; " + kept + "\n", 48000, 2, 1.5},
        {{"--match", "0=wide.wav"},
         note + "2.000 -> 1.500 s; " + kept + "; converted from stereo at 48000 Hz to mono at 22050 Hz\n",
         22050, 1, 1.5},
        {{"0=hot.wav"}, note + "2.000 -> 1.000 s; " + kept + "; 14700 of 22050 samples clamped to full scale (peak 2.000)\n",
         22050, 1, 1.0},
        {{"0=tone.opus"}, note + "22050 -> 24000 Hz; decoded at 24000 Hz, its decoder's own rate\n", 24000, 1, 2.0},
        {{"--match", "0=tone.opus"}, note + "converted from 24000 Hz to 22050 Hz\n", 22050, 1, 2.0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"replace", "orig.bun", "-f", "-o", "new.bun"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const test::ProgramRun run = zelbundle(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, c.said) << c.arguments.back();
        const Json entry = entry_of("new.bun");
        EXPECT_EQ(entry["sample_rate"], c.rate) << c.arguments.back();
        EXPECT_EQ(entry["channels"], c.channels) << c.arguments.back();
        EXPECT_NEAR(entry["duration"].get<double>(), c.seconds, 0.001) << c.arguments.back();
        // -q says nothing, and changes nothing of what is written.
        const Bytes said = file("new.bun");
        arguments.push_back("-q");
        const test::ProgramRun quiet = zelbundle(arguments);
        EXPECT_EQ(quiet.err, "");
        EXPECT_EQ(file("new.bun"), said);
    }
    // The converted sound is the edit, at the entry's rate: a 440 Hz tone, not another.
    ASSERT_EQ(zelbundle({"replace", "orig.bun", "-f", "-o", "new.bun", "--match", "0=wide.wav"}).status, 0);
    ASSERT_EQ(zelbundle({"extract", "new.bun", "-q", "-o", "out"}).status, 0);
    ASSERT_EQ(shell("sh -c 'sox out/zelmusic000.wav -n stat 2> stat.txt'"), 0);
    const Bytes stat = file("stat.txt");
    const std::string text(stat.begin(), stat.end());
    const std::size_t at_frequency = text.find("Rough   frequency:");
    ASSERT_NE(at_frequency, std::string::npos) << text;
    EXPECT_NEAR(std::stod(text.substr(at_frequency + 18)), 440, 10) << text;
}

TEST_F(ZelbundleNotes, PackFromAManifestMatchesEachRecordsForm) {
    ASSERT_EQ(zelbundle({"extract", "orig.bun", "-q", "--names", "-o", "x", "--manifest", "x/m.json"}).status, 0);
    ASSERT_EQ(shell("cp wide.wav x/SONG.ZEL.wav"), 0);
    const test::ProgramRun own = zelbundle({"pack", "--manifest", "x/m.json", "-o", "own.bun"});
    ASSERT_EQ(own.status, 0) << own.err;
    EXPECT_EQ(entry_of("own.bun")["sample_rate"], 48000);
    const test::ProgramRun matched = zelbundle({"pack", "--manifest", "x/m.json", "--match", "-o", "matched.bun"});
    ASSERT_EQ(matched.status, 0) << matched.err;
    EXPECT_EQ(matched.err, "zelbundle: note: record 0 \"SONG.ZEL\": converted from stereo at 48000 Hz to mono at 22050 Hz\n");
    EXPECT_EQ(entry_of("matched.bun")["sample_rate"], 22050);
    EXPECT_EQ(entry_of("matched.bun")["channels"], 1);
    // pack of sound files keeps each file's own form: --match is refused there.
    const test::ProgramRun refused = zelbundle({"pack", "--match", "-o", "p.bun", "wide.wav"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.starts_with("zelbundle: --match converts each sound to its record's own rate")) << refused.err;
}

}  // namespace
}  // namespace zel
