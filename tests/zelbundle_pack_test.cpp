// zelbundle pack, as its users run it: WAV files in, a bundle out, and back again by extract.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/bundle_builder.h"
#include "tests/expected_wav.h"
#include "tests/run_program.h"

namespace zel {
namespace {

using test::Bytes;

// These tests write WAV files built byte by byte, run the built zelbundle program on them, and
// judge it by its exit status, its exact messages and the files it leaves. The round trip packs
// several sounds, extracts them again and compares the result with bytes that expected_samples
// works out from the input alone. The other two tests look at refusals, where the folder must be
// as it was before the run, and at replacing an output. Each test works in a temporary folder of
// its own, made before it and removed after it.
class ZelbundlePack : public ::testing::Test {
protected:
    void SetUp() override { folder = test::make_temporary_directory(); }
    void TearDown() override { test::remove_tree(folder); }
    test::ProgramRun zelbundle(const std::vector<std::string>& arguments) {
        // The program runs with the test's folder as its working directory, so arguments and
        // expected messages can use bare names such as out.bun.
        return test::run_program(ZELBUNDLE_PATH, arguments, folder);
    }
    // The test process itself does not run in the folder, so whatever it reads or writes directly
    // needs this full path.
    std::string at(const std::string& name) const { return folder + "/" + name; }
    std::string folder;
};

// Least significant byte first: 44100 (0xAC44) in 2 bytes is appended as 44 AC. `bytes` may be 4
// at most, as a 32-bit value must not be shifted by 32 or more.
void put_le(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Overwrites bytes in place, so the file keeps its length and the fields after it keep their
// offsets. There is no bounds check: at + bytes must not pass the end of `out`.
void set_le(Bytes& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

Bytes riff_chunk(const std::string& tag, const Bytes& body) {
    Bytes out = test::bytes_of(tag);
    put_le(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    // A RIFF chunk of odd length is followed by a pad byte that its size field does not count: the
    // body "odd" gives a size of 3 and 12 bytes in all.
    if (body.size() % 2 == 1) out.push_back(0);
    return out;
}

Bytes fmt_body(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits) {
    Bytes body;
    put_le(body, 1, 2);
    put_le(body, channels, 2);
    put_le(body, rate, 4);
    // Bytes per second, then bytes per frame: 2 channels of 16 bits at 44100 Hz give 176400 and 4.
    // The two have to agree with the other fields, since pack refuses a block alignment that does
    // not fit.
    put_le(body, rate * channels * bits / 8, 4);
    put_le(body, channels * bits / 8, 2);
    put_le(body, bits, 2);
    return body;
}

// The extensible form of the format chunk, with the sub-format's first two bytes `sub_format`.
Bytes extensible_fmt_body(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                          std::uint32_t sub_format) {
    // The plain 16 bytes come first and only their format number is changed; the size of the
    // extension and its 22 bytes follow, 40 bytes in all.
    Bytes body = fmt_body(channels, rate, bits);
    set_le(body, 0, 0xFFFE, 2);
    put_le(body, 22, 2);    // extra bytes
    put_le(body, bits, 2);  // valid bits
    put_le(body, 3, 4);     // channel mask
    put_le(body, sub_format, 2);
    // The sub-format is 16 bytes long: the two of `sub_format` written above and these 14.
    const Bytes guid_tail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    body.insert(body.end(), guid_tail.begin(), guid_tail.end());
    return body;
}

// With a 16-byte format chunk and no other chunks, the data chunk's tag is at offset 36, its size
// at 40 and the samples at 44; the table of damaged files below counts on these offsets.
// `other_chunks` must be whole chunks, padding included.
Bytes wav_of(const Bytes& fmt, const Bytes& data, const Bytes& other_chunks = {}) {
    Bytes body = test::concat({test::bytes_of("WAVE"), riff_chunk("fmt ", fmt), other_chunks, riff_chunk("data", data)});
    Bytes out = test::bytes_of("RIFF");
    // The RIFF size counts from "WAVE" to the end, which is the file's length less 8.
    put_le(out, static_cast<std::uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Sample bytes that a codec can shrink (runs and slopes) and that it cannot (noise).
Bytes sample_bytes(std::size_t count, unsigned seed) {
    Bytes out;
    // The noise comes from the seed alone, so a run can be repeated exactly; the unsigned
    // arithmetic may wrap.
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1103515245u + 12345u;
        // The quarter that byte i is in, 0 to 3. Of 100 bytes, 0 to 24 are noise, 25 to 49 are
        // 0x80, and the rest rise by one every 7 bytes. With a count of 0 the loop does not run,
        // so nothing is divided by 0.
        const std::size_t part = i * 4 / count;
        out.push_back(part == 0 ? static_cast<std::uint8_t>(state >> 16)
                      : part == 1 ? std::uint8_t{0x80}
                                  : static_cast<std::uint8_t>(i / 7));
    }
    return out;
}

// What the extracted WAV's sample bytes must be: each sample widened from its 12 bits (a 16-bit
// sample with its lowest 4 bits cleared, an 8-bit one as (u - 128) * 256), then 3 zero bytes.
Bytes expected_samples(const Bytes& data, std::uint32_t bits) {
    Bytes out;
    if (bits == 16) {
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            // The low byte comes first and holds the 4 bits that are lost: 0x1234, stored as 34
            // 12, is expected back as 30 12.
            out.push_back(static_cast<std::uint8_t>(data[i] & 0xF0));
            out.push_back(data[i + 1]);
        }
    } else {
        for (std::uint8_t u : data) {
            out.push_back(0);
            // Flipping the top bit is the same as taking 128 away: 0xFF becomes the high byte
            // 0x7F, and 127 * 256 = 32512; 0x80 becomes 0.
            out.push_back(static_cast<std::uint8_t>(u ^ 0x80));
        }
    }
    // Added even when there are no samples, so empty.wav is expected to come back with 3 bytes of
    // data.
    out.insert(out.end(), 3, 0);
    return out;
}

TEST_F(ZelbundlePack, PackedSoundsExtractToTheirTwelveBitSamples) {
    struct Input {
        std::string file;       // the WAV's name
        std::string extracted;  // the file extract --names makes of its entry
        Bytes fmt;
        std::uint32_t channels, rate, bits;
        Bytes data;
        Bytes other_chunks;
    };
    // The channels, rate and bits are given again beside the format chunk because the checks of
    // the extracted header read them from here. The name expected back gains ".wav" unless the
    // stored extension is already wav.
    const std::vector<Input> inputs = {
        {"intro.wav", "intro.wav", fmt_body(2, 44100, 16), 2, 44100, 16, sample_bytes(4 * 30011, 1), {}},
        {"mono8.wav", "mono8.wav", fmt_body(1, 11025, 8), 1, 11025, 8, sample_bytes(25003, 2), {}},
        // An odd number of samples; chunks the walk must step over; a name cut to 8 and 4 bytes.
        {"long_file_name.wave", "long_fil.wave.wav", fmt_body(1, 8000, 16), 1, 8000, 16,
         sample_bytes(2 * 3333, 3), test::concat({riff_chunk("LIST", test::bytes_of("odd")), riff_chunk("fact", {1, 0, 0, 0})})},
        {"ext.wav", "ext.wav", extensible_fmt_body(2, 48000, 16, 1), 2, 48000, 16, sample_bytes(4 * 100, 4), {}},
        {"noext", "noext.wav", fmt_body(2, 7, 8), 2, 7, 8, sample_bytes(2 * 5, 5), {}},
        {"empty.wav", "empty.wav", fmt_body(1, 22050, 16), 1, 22050, 16, {}, {}},
    };
    std::vector<std::string> arguments = {"pack", "-o", "out.bun"};
    for (const Input& input : inputs) {
        test::write_file(at(input.file), wav_of(input.fmt, input.data, input.other_chunks));
        arguments.push_back(input.file);
    }
    test::ProgramRun run = zelbundle(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The whole of the error output is compared, so a note about one of the names that fit would
    // fail here too.
    EXPECT_EQ(run.err,
              "zelbundle: note: \"long_file_name.wave\" is stored as \"long_fil.wave\" (up to 8 "
              "bytes of name, 4 of extension)\n");

    run = zelbundle({"extract", "out.bun", "--names", "-o", "back"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const Input& input : inputs) {
        const Bytes file = test::read_file(at("back/" + input.extracted));
        // Stops the test if the file is too short, as the reads of the header and begin() + 44
        // below need those bytes.
        ASSERT_GE(file.size(), 44u) << input.extracted;
        EXPECT_EQ(test::le16(file, 20), 1u) << input.extracted;  // PCM
        EXPECT_EQ(test::le16(file, 22), input.channels) << input.extracted;
        EXPECT_EQ(test::le32(file, 24), input.rate) << input.extracted;
        // Extracted sounds have 2 bytes per sample whatever the input had, so mono8.wav, 11025
        // bytes per second going in, has 22050 here.
        EXPECT_EQ(test::le32(file, 28), input.rate * input.channels * 2) << input.extracted;
        EXPECT_EQ(test::le16(file, 32), input.channels * 2) << input.extracted;
        EXPECT_EQ(test::le16(file, 34), 16u) << input.extracted;
        const Bytes expected = expected_samples(input.data, input.bits);
        EXPECT_EQ(test::le32(file, 40), expected.size()) << input.extracted;
        EXPECT_TRUE(Bytes(file.begin() + 44, file.end()) == expected) << input.extracted;
    }

    // Names and sound formats as the listing has them, and compression where there is some.
    run = zelbundle({"list", "--json", "out.bun"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"name\": \"long_fil.wave\""), std::string::npos);
    EXPECT_NE(run.out.find("\"name\": \"noext.\""), std::string::npos);
    EXPECT_EQ(run.out.find("\"status\": \"warning\""), std::string::npos);
    EXPECT_EQ(run.out.find("\"status\": \"failed\""), std::string::npos);
    struct stat status {};
    ASSERT_EQ(::stat(at("out.bun").c_str(), &status), 0);
    std::size_t twelve_bit_bytes = 0;
    // What the samples take at 12 bits, two in 3 bytes, before compression: intro.wav has 60022
    // samples, so 90033 bytes. The six inputs come to 132851, and the bundle, its own headers
    // included, must stay below nine tenths of that, 119565.
    for (const Input& input : inputs) twelve_bit_bytes += input.data.size() / (input.bits / 8) * 3 / 2;
    EXPECT_LT(static_cast<std::size_t>(status.st_size), twelve_bit_bytes * 9 / 10);
}

// All the inputs go to one run, so the test also shows that pack goes on past a bad file and
// reports the others, in the order of the arguments.
TEST_F(ZelbundlePack, InputsThatCannotBePackedGiveOneMessageEachAndNoBundle) {
    const Bytes good = wav_of(fmt_body(2, 22050, 16), sample_bytes(40, 9));
    // Changes to the good file: {offset, bytes, value}, and what is said.
    struct Case {
        std::size_t offset;
        int bytes;
        std::uint32_t value;
        std::string message;
    };
    // The offsets are those of wav_of's 44-byte header. The good file has 2 channels of 16 bits
    // and 40 bytes of samples, which is why 1000 runs past its end and 6 stops in the middle of
    // the second 4-byte frame.
    const Case cases[] = {
        {8, 4, 0x20495641, "it is not a WAV file (no RIFF/WAVE header)"},  // "AVI "
        {16, 4, 10, "its fmt chunk is 10 bytes long, less than 16"},
        {20, 2, 3, "it is not PCM (format 3); only PCM can be packed"},
        {22, 2, 3, "it has 3 channels; only mono and stereo can be packed"},
        {34, 2, 24, "it has 24 bits per sample; only 8 and 16 can be packed"},
        {32, 2, 3, "its block alignment 3 does not fit 2 channels of 16 bits"},
        {24, 4, 0, "its sample rate is 0"},
        {36, 4, 0x6B6E756A, "it has no data chunk"},  // "junk"
        {40, 4, 1000, "its data chunk says 1000 bytes, but the file ends 40 bytes after it"},
        {40, 4, 6, "its data chunk of 6 bytes ends inside a frame of 4 bytes"},
    };
    std::vector<std::string> arguments = {"pack", "-o", "out.bun"};
    std::string expected;
    int number = 0;
    for (const Case& c : cases) {
        // A fresh copy for each case, so that a file has one fault and gives one message.
        Bytes wav = good;
        set_le(wav, c.offset, c.value, c.bytes);
        const std::string name = "bad" + std::to_string(number++) + ".wav";
        test::write_file(at(name), wav);
        arguments.push_back(name);
        expected += "zelbundle: \"" + name + "\" cannot be packed: " + c.message + "\n";
    }
    struct Whole {
        std::string name;
        Bytes bytes;
        std::string message;
    };
    const Whole wholes[] = {
        {"float.wav", wav_of(extensible_fmt_body(2, 8000, 16, 3), sample_bytes(8, 1)),
         "it is not PCM (format 3); only PCM can be packed"},  // the extensible form of float
        {"short.wav", test::bytes_of("RIFF"), "it is not a WAV file (no RIFF/WAVE header)"},
    };
    for (const Whole& w : wholes) {
        test::write_file(at(w.name), w.bytes);
        arguments.push_back(w.name);
        expected += "zelbundle: \"" + w.name + "\" cannot be packed: " + w.message + "\n";
    }
    // A file that could be packed stands among the others: it gets no message, and it must not
    // lead to a bundle by itself.
    test::write_file(at("good.wav"), good);
    ASSERT_EQ(::mkdir(at("dir.wav").c_str(), 0755), 0);
    arguments.insert(arguments.end(), {"good.wav", "missing.wav", "dir.wav"});
    expected += "zelbundle: cannot open \"missing.wav\": No such file or directory\n"
                "zelbundle: cannot open \"dir.wav\": Is a directory\n";

    // Taken once the inputs are in place and before the run, so any difference afterwards is
    // something pack left behind.
    const std::vector<std::string> before = test::list_directory(folder);
    const test::ProgramRun run = zelbundle(arguments);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, expected);
    EXPECT_EQ(test::list_directory(folder), before);  // no bundle, no temporary file
}

TEST_F(ZelbundlePack, OutputIsReplacedOnlyWhenForced) {
    test::write_file(at("a.wav"), wav_of(fmt_body(1, 8000, 8), sample_bytes(100, 1)));
    test::write_file(at("out.bun"), test::bytes_of("old"));
    ASSERT_EQ(::mkdir(at("dir.bun").c_str(), 0755), 0);
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"pack", "-o", "out.bun", "a.wav"}, 1,
         "zelbundle: out.bun is already there; not replaced (--force replaces it)\n"},
        {{"pack", "-o", "dir.bun", "a.wav"}, 1, "zelbundle: output \"dir.bun\" is a directory\n"},
        {{"pack", "-o", "nowhere/x.bun", "a.wav"}, 1,
         "zelbundle: cannot write \"nowhere/x.bun\": No such file or directory\n"},
    };
    // The three refusals run before the forced one, so that "old" can still be looked for in
    // out.bun after them.
    for (const Case& c : cases) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(test::read_file(at("out.bun")), test::bytes_of("old"));
    EXPECT_EQ(test::list_directory(folder), (std::vector<std::string>{"a.wav", "dir.bun", "out.bun"}));

    const test::ProgramRun run = zelbundle({"pack", "-f", "-v", "-o", "out.bun", "a.wav"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Only the start of the line is compared; 100 bytes of 8-bit mono are 100 samples.
    EXPECT_TRUE(run.out.starts_with("entry 0 \"a.wav\" <- a.wav (8-bit mono at 8000 Hz, 100 samples, ")) << run.out;
    // Listing the new file with status 0 shows that "old" gave way to a bundle that can be read.
    EXPECT_EQ(zelbundle({"list", "out.bun"}).status, 0);
    EXPECT_EQ(test::list_directory(folder), (std::vector<std::string>{"a.wav", "dir.bun", "out.bun"}));
}

}  // namespace
}  // namespace zel
