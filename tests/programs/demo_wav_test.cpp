// The demo bundle as its users meet it: made by make_demo_bundle, extracted by zelextract in a
// folder of its own, and every WAV file opened by a standard reader (soxi, from sox), which must
// find the sample rate, channel count and length that the demo's list says.
//
// The WAV data length is floor(4e / 3) + 3 bytes for e bytes of packed samples. The demo's
// sample data is whole groups (e a multiple of 3), so every file's data chunk holds 3 bytes more
// than its samples. soxi counts floor(data length / block alignment) frames and says nothing of
// the rest: in a mono file (2-byte frames) the 3 bytes make one more sample, of value 0, and a
// stray byte; in a stereo file (4-byte frames) they are less than a frame and are not counted.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace zel {
namespace {

std::string find_soxi() { return test::program_on_path("soxi"); }

// "Channels       : 2" and the like, by the name left of the colon.
std::map<std::string, std::string> soxi_fields(const std::string& text) {
    std::map<std::string, std::string> fields;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        fields[name] = value;
    }
    return fields;
}

// The "N samples" of soxi's duration line, "00:00:02.00 = 44100 samples ~ 150 CDDA sectors".
long samples_of(const std::string& duration) {
    const std::size_t equals = duration.find('=');
    if (equals == std::string::npos) return -1;
    return std::strtol(duration.c_str() + equals + 1, nullptr, 10);
}

struct Listed {
    std::string file;
    unsigned channels = 0;
    unsigned rate = 0;
    unsigned long frames = 0;
};

TEST(DemoBundle, EveryFileOpensInSoxiWithItsRateChannelsAndLength) {
    const std::string soxi = find_soxi();
    ASSERT_FALSE(soxi.empty()) << "soxi is not on the PATH: install the sox package";

    const std::string folder = test::make_temporary_directory();
    test::ProgramRun made = test::run_program(MAKE_DEMO_BUNDLE_PATH, {"zelmusic.bun", "demo.list"}, folder);
    ASSERT_EQ(made.status, 0) << made.err;
    test::ProgramRun extracted = test::run_program(ZELEXTRACT_PATH, {}, folder);
    EXPECT_EQ(extracted.status, 0);
    EXPECT_EQ(extracted.out, "");

    std::vector<Listed> list;
    std::ifstream in(folder + "/demo.list");
    for (Listed entry; in >> entry.file >> entry.channels >> entry.rate >> entry.frames;) list.push_back(entry);
    ASSERT_EQ(list.size(), 84u);

    int stereo = 0;
    for (const Listed& entry : list) {
        SCOPED_TRACE(entry.file);
        const std::string path = folder + "/" + entry.file;
        const std::size_t e = entry.frames * entry.channels / 2 * 3;
        EXPECT_EQ(test::read_file(path).size(), 44 + 4 * e / 3 + 3);

        test::ProgramRun info = test::run_program(soxi, {path}, folder);
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_EQ(info.err, "");  // no warning about the data length
        std::map<std::string, std::string> fields = soxi_fields(info.out);
        EXPECT_EQ(fields["Channels"], std::to_string(entry.channels));
        EXPECT_EQ(fields["Sample Rate"], std::to_string(entry.rate));
        EXPECT_EQ(fields["Precision"], "16-bit");
        EXPECT_EQ(fields["Sample Encoding"], "16-bit Signed Integer PCM");
        const long expected = static_cast<long>(entry.frames) + (entry.channels == 1 ? 1 : 0);
        EXPECT_EQ(samples_of(fields["Duration"]), expected) << fields["Duration"];
        EXPECT_GE(entry.frames, 2u * entry.rate) << "a few seconds each";
        stereo += entry.channels == 2;
    }
    EXPECT_EQ(stereo, 42);
    test::remove_tree(folder);
}

// The same demo through zelbundle extract --strict-wav: sox and ffmpeg read every file without a
// word (but for ffmpeg's note that it guessed the channel layout, which it makes for every plain
// PCM header), and soxi finds the sound's frames exactly.
TEST(DemoBundle, EveryStrictFileOpensInSoxAndFfmpegWithoutAWarning) {
    const std::string soxi = find_soxi();
    ASSERT_FALSE(soxi.empty()) << "soxi is not on the PATH: install the sox package";
    const std::string sox = test::program_on_path("sox");
    const std::string ffmpeg = test::program_on_path("ffmpeg");
    ASSERT_FALSE(ffmpeg.empty()) << "ffmpeg is not on the PATH: install the ffmpeg package";

    const std::string folder = test::make_temporary_directory();
    test::ProgramRun made = test::run_program(MAKE_DEMO_BUNDLE_PATH, {"zelmusic.bun", "demo.list"}, folder);
    ASSERT_EQ(made.status, 0) << made.err;
    test::ProgramRun extracted = test::run_program(ZELBUNDLE_PATH, {"extract", "--strict-wav", "-o", "strict"}, folder);
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(extracted.err, "");

    std::vector<Listed> list;
    std::ifstream in(folder + "/demo.list");
    for (Listed entry; in >> entry.file >> entry.channels >> entry.rate >> entry.frames;) list.push_back(entry);
    ASSERT_EQ(list.size(), 84u);
    for (const Listed& entry : list) {
        SCOPED_TRACE(entry.file);
        const std::string path = folder + "/strict/" + entry.file;
        EXPECT_EQ(test::run_program(sox, {path, "-n"}, folder).err, "");
        const test::ProgramRun read =
            test::run_program(ffmpeg, {"-nostdin", "-v", "warning", "-i", path, "-f", "null", "-"}, folder);
        EXPECT_EQ(read.status, 0);
        EXPECT_EQ(read.err, "Guessed Channel Layout for Input Stream #0.0 : " +
                                  std::string(entry.channels == 1 ? "mono" : "stereo") + "\n");
        const std::map<std::string, std::string> fields = soxi_fields(test::run_program(soxi, {path}, folder).out);
        EXPECT_EQ(samples_of(fields.at("Duration")), static_cast<long>(entry.frames)) << fields.at("Duration");
    }
    test::remove_tree(folder);
}

}  // namespace
}  // namespace zel
