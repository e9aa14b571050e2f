// zelbundle pack, as its users run it: sound files in, a bundle out, and back again by extract.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"
#include "tests/support/run_program.h"
#include "tests/support/wav_builder.h"
#include "tests/support/zelbundle_folder.h"

namespace zel {
namespace {

using Json = nlohmann::ordered_json;
using test::Bytes;
using test::fmt_body;
using test::wav_of;

// Runs the zelbundle program on generated sound files and checks its exit status, its messages and
// the bundles it leaves. The helpers below come first: some make sample bytes or a test signal,
// others work out by a separate rule the 12-bit steps that packing must give. A typical test
// writes WAV files into the fixture's folder, packs them, extracts or lists the bundle, and
// compares the result with those steps. Entries are matched to inputs by position, so the order of
// the pack arguments matters throughout. The later tests cover refusals, record names, overwriting
// and worker threads.
class ZelbundlePack : public test::ZelbundleFolder {};

// Sample bytes that a codec can shrink (runs and slopes) and that it cannot (noise).
Bytes sample_bytes(std::size_t count, unsigned seed) {
    Bytes out;
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on; the noise byte is
        // taken from bits 16 to 23 of the state.
        state = state * 1103515245u + 12345u;
        // The quarter that i falls in. With a count of 20, bytes 0 to 4 are noise, 5 to 9 are all
        // 0x80, and 10 to 19 climb by one every seven bytes.
        const std::size_t part = i * 4 / count;
        out.push_back(part == 0 ? static_cast<std::uint8_t>(state >> 16)
                      : part == 1 ? std::uint8_t{0x80}
                                  : static_cast<std::uint8_t>(i / 7));
    }
    return out;
}

// The 12-bit value of each sample by the rule: the nearest of the 4096 steps, clamped.
std::vector<unsigned> twelve_bit_of(const Bytes& data, std::uint32_t bits) {
    std::vector<unsigned> values;
    if (bits == 16) {
        // The bound i + 1 keeps the pair inside the data, so an odd last byte is left out.
        for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
            const unsigned u = (data[i] | unsigned{data[i + 1]} << 8) ^ 0x8000u;  // s + 32768
            // Adding 8, half a step, before the shift rounds to the nearest step. A sample of 7
            // gives (32775 + 8) >> 4 = 2048, and 8 gives 2049. The top sample 32767 would give
            // 4096, which does not fit in 12 bits, hence the clamp to 4095.
            values.push_back(std::min((u + 8) >> 4, 4095u));
        }
    } else {
        // Eight bits widen without rounding: silence, 0x80, becomes 2048, and 0xFF becomes 4080.
        for (const std::uint8_t u : data) values.push_back(unsigned{u} << 4);
    }
    return values;
}

// What the extracted WAV's sample data must be: the values made an even number (a last silent
// one dropped, else a silent one added), each widened to (v - 2048) * 16, then 3 zero bytes.
Bytes extracted_samples(std::vector<unsigned> values) {
    // Two 12-bit values fill three whole bytes, so an odd count has to change by one. Five values
    // that end in 2048 become four; five that end in anything else become six.
    if (values.size() % 2 == 1) {
        if (values.back() == 2048) {
            values.pop_back();
        } else {
            values.push_back(2048);
        }
    }
    Bytes out;
    // Step 0 gives -32768, 2048 gives 0 and 4095 gives 32752, so full scale upward never comes
    // back as 32767. The cast to unsigned keeps the two's complement bits, of which the low two
    // bytes are written.
    for (const unsigned v : values) test::put_le(out, static_cast<std::uint32_t>((static_cast<int>(v) - 2048) * 16), 2);
    out.insert(out.end(), 3, 0);
    return out;
}

// Takes what follows a 44-byte header, the 3 zero bytes at the end included. The file must hold at
// least 44 bytes, or the start iterator would lie past its end.
Bytes data_of(const Bytes& wav) { return Bytes(wav.begin() + 44, wav.end()); }

// Packs six sounds into one bundle and follows them through extract and list. Expected samples are
// worked out from the input bytes, never from the program's own output.
TEST_F(ZelbundlePack, PackedSoundsExtractToTheirTwelveBitSamples) {
    struct Input {
        std::string file;       // the WAV's name
        std::string extracted;  // the file extract --names makes of its entry
        Bytes fmt;
        std::uint32_t channels, rate, bits;
        Bytes data;
        Bytes other_chunks;
    };
    // The same 3333 samples as long_file_name.wave, apart from the last. That one ends in a sound
    // and must grow to 3334 samples, while this one ends in silence and must shrink to 3332.
    Bytes odd_silent = sample_bytes(2 * 3333, 3);
    odd_silent[odd_silent.size() - 2] = 0;  // the last of an odd number of samples is silence
    odd_silent[odd_silent.size() - 1] = 0;
    const std::vector<Input> inputs = {
        {"intro.wav", "intro.wav", fmt_body(2, 44100, 16), 2, 44100, 16, sample_bytes(4 * 30011, 1), {}},
        {"mono8.wav", "mono8.wav", fmt_body(1, 11025, 8), 1, 11025, 8, sample_bytes(25003, 2), {}},
        // An odd number of samples; chunks the walk must step over; a name cut to 8 and 4 bytes.
        {"long_file_name.wave", "long_fil.wave.wav", fmt_body(1, 8000, 16), 1, 8000, 16,
         sample_bytes(2 * 3333, 3),
         test::concat({test::riff_chunk("LIST", test::bytes_of("odd")), test::riff_chunk("fact", {1, 0, 0, 0})})},
        {"silent_end.wav", "silent_e.wav", fmt_body(1, 8000, 16), 1, 8000, 16, odd_silent, {}},
        {"ext.wav", "ext.wav", test::extensible_fmt_body(2, 48000, 16, 1), 2, 48000, 16, sample_bytes(4 * 100, 4), {}},
        {"noext", "noext.wav", fmt_body(2, 7, 8), 2, 7, 8, sample_bytes(2 * 5, 5), {}},
        // A file of no frames is refused (InputsThatCannotBePackedSayWhatToDoAndLeaveNoBundle).
    };
    std::vector<std::string> arguments = {"pack", "-o", "out.bun"};
    // Arguments are added in the order of the table, and the list of names further down expects
    // the entries in that same order.
    for (const Input& input : inputs) {
        test::write_file(at(input.file), wav_of(input.fmt, input.data, input.other_chunks));
        arguments.push_back(input.file);
    }
    test::ProgramRun run = zelbundle(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");
    // The whole of standard error is compared, so a note about one of the other four files would
    // fail here too. The name noext, which gains only a dot, brings no note.
    EXPECT_EQ(run.err,
              "zelbundle: note: \"long_file_name.wave\" is stored as \"long_fil.wave\" (up to 8 "
              "bytes of name, 4 of extension)\n"
              "zelbundle: note: \"silent_end.wav\" is stored as \"silent_e.wav\" (up to 8 bytes of "
              "name, 4 of extension)\n");

    run = zelbundle({"extract", "out.bun", "--names", "-o", "back"});
    ASSERT_EQ(run.status, 0) << run.err;
    for (const Input& input : inputs) {
        const Bytes file = test::read_file(at("back/" + input.extracted));
        // Stops the test before the header fields are read and before data_of steps over 44 bytes.
        ASSERT_GE(file.size(), 44u) << input.extracted;
        EXPECT_EQ(test::le16(file, 20), 1u) << input.extracted;  // PCM
        EXPECT_EQ(test::le16(file, 22), input.channels) << input.extracted;
        EXPECT_EQ(test::le32(file, 24), input.rate) << input.extracted;
        // Bytes per second are counted at 2 bytes a sample whatever the depth of the input, as
        // extract writes 16 bits. The 8-bit noext at 7 Hz stereo must say 7 * 2 * 2 = 28.
        EXPECT_EQ(test::le32(file, 28), input.rate * input.channels * 2) << input.extracted;
        EXPECT_EQ(test::le16(file, 32), input.channels * 2) << input.extracted;
        EXPECT_EQ(test::le16(file, 34), 16u) << input.extracted;
        const Bytes expected = extracted_samples(twelve_bit_of(input.data, input.bits));
        // The length counts the 3 zero bytes as data: the 10 samples of noext make 20 + 3 = 23
        // bytes.
        EXPECT_EQ(test::le32(file, 40), expected.size()) << input.extracted;
        EXPECT_TRUE(data_of(file) == expected) << input.extracted;
    }

    // Names and sound formats as the listing has them, and compression where there is some.
    run = zelbundle({"list", "--json", "out.bun"});
    EXPECT_EQ(run.status, 0) << run.err;
    const Json listing = Json::parse(run.out);
    std::vector<std::string> names;
    for (const Json& entry : listing["entries"]) {
        names.push_back(entry["name"]);
        EXPECT_EQ(entry["status"], "ok") << entry["name"];
    }
    EXPECT_EQ(names, (std::vector<std::string>{"intro.wav", "mono8.wav", "long_fil.wave", "silent_e.wav",
                                               "ext.wav", "noext."}));
    // The size of the samples as bare 12-bit data, 3 bytes for every 2 samples: intro.wav has
    // 60022 samples and so 90033 bytes. All six come to 137850.
    std::size_t twelve_bit_bytes = 0;
    for (const Input& input : inputs) twelve_bit_bytes += input.data.size() / (input.bits / 8) * 3 / 2;
    // The whole bundle file, with whatever it holds besides samples, must stay under nine tenths
    // of that, 124065 bytes. Noise is only a quarter of each input, which leaves the room to
    // shrink.
    EXPECT_LT(std::filesystem::file_size(at("out.bun")), twelve_bit_bytes * 9 / 10);
}

// Samples for the forms of input: full scale both ways, the steps' halves either side, and a
// tone, as fractions of full scale.
std::vector<double> test_signal() {
    std::vector<double> values = {-1.0, 1.0 - 1.0 / 32768, 0.0, 8.0 / 32768, 7.0 / 32768,
                                  -8.0 / 32768, -9.0 / 32768, 0.5, -0.5, 1.0, -1.25, 1.25};
    for (int i = 0; i < 500; ++i) values.push_back(0.8 * std::sin(i * 0.05) + 0.01 * std::cos(i * 1.7));
    return values;
}

// The integer of `bits` bits (8: unsigned) for a fraction of full scale, rounded and clamped
// as a writer of that depth stores it.
std::int64_t integer_sample(double value, int bits) {
    const double full = std::ldexp(1.0, bits - 1);
    // Clamping matters for the values at or past full scale. At 16 bits 1.0 scales to 32768 and is
    // held at 32767, and -1.25 scales to -40960 and is held at -32768.
    const double scaled = std::fmin(full - 1, std::fmax(-full, std::nearbyint(value * full)));
    return static_cast<std::int64_t>(scaled);
}

// A sample as its 12-bit step: integers by shifting with the half step added, floats by
// rounding, both clamped.
unsigned step_of_integer(std::int64_t sample, int bits) {
    const std::int64_t offset = sample + (std::int64_t{1} << (bits - 1));  // unsigned
    // This must return before the lines below, whose shift by bits - 13 would be negative for such
    // depths. An 8-bit silence has offset 128 and gives 128 << 4 = 2048.
    if (bits <= 12) return static_cast<unsigned>(offset << (12 - bits));
    // At 16 bits this adds 8 and shifts by 4, at 24 bits it adds 2048 and shifts by 12. A 32-bit
    // sample near the top passes 32 bits once the half step is added, so the sum needs 64.
    const std::int64_t step = (offset + (std::int64_t{1} << (bits - 13))) >> (bits - 12);
    return static_cast<unsigned>(std::min<std::int64_t>(step, 4095));
}

unsigned step_of_float(double value) {
    // The .5 makes floor round to the nearest step, halves upward: 8/32768 is half a step and
    // gives 2049, 7/32768 gives 2048. Clamping comes before the cast, since converting a negative
    // double to unsigned is undefined; -1.25 would otherwise be -512.
    return static_cast<unsigned>(std::fmin(4095.0, std::fmax(0.0, std::floor(value * 2048 + 2048.5))));
}

// Returns the sample bytes of a WAV data chunk and fills steps with one expected step per value.
// The step is taken from the sample as stored, after its rounding to that depth, so forms of
// different depth may expect different steps for one value. With floats set, bits other than 32
// mean 64-bit samples.
Bytes encode_samples(const std::vector<double>& values, int bits, bool floats,
                     std::vector<unsigned>& steps) {
    Bytes data;
    // Old contents must go first, since the caller uses the positions in steps as sample
    // positions.
    steps.clear();
    for (const double value : values) {
        if (floats && bits == 32) {
            const float f = static_cast<float>(value);
            std::uint32_t word;
            // Copies the bit pattern, where a cast would convert the number to an integer.
            std::memcpy(&word, &f, 4);
            test::put_le(data, word, 4);
            steps.push_back(step_of_float(f));
        } else if (floats) {
            std::uint64_t word;
            std::memcpy(&word, &value, 8);
            // put_le is given 32 bits at a time, so the low half goes first to keep all eight
            // bytes little-endian.
            test::put_le(data, static_cast<std::uint32_t>(word), 4);
            test::put_le(data, static_cast<std::uint32_t>(word >> 32), 4);
            steps.push_back(step_of_float(value));
        } else {
            const std::int64_t s = integer_sample(value, bits);
            // WAV holds 8-bit samples unsigned, so -128 is stored as 0 and 127 as 255. The deeper
            // forms are signed, and the cast to 64 bits leaves their two's complement in the low
            // bytes.
            const std::uint64_t stored = bits == 8 ? static_cast<std::uint64_t>(s + 128)
                                                   : static_cast<std::uint64_t>(s);
            for (int b = 0; b < bits / 8; ++b) data.push_back(static_cast<std::uint8_t>(stored >> (8 * b)));
            steps.push_back(step_of_integer(s, bits));
        }
    }
    return data;
}

// One signal is written in nine WAV forms, and sox makes two more files from one of them. Position
// ties everything together: forms[i], expected[i], line i of the output and entry i must all speak
// of the same file.
TEST_F(ZelbundlePack, EveryFormOfInputPacksToItsNearestSteps) {
    if (test::on_windows()) GTEST_SKIP() << "its AIFF and FLAC files are made by sox, which is not there for Windows";
    struct Form {
        std::string file;
        int bits;
        bool floats;
        bool extensible;
        std::string encoding;  // as pack -v says it
    };
    const Form forms[] = {
        {"u8.wav", 8, false, false, "8-bit"},        {"s16.wav", 16, false, false, "16-bit"},
        {"s24.wav", 24, false, false, "24-bit"},     {"s32.wav", 32, false, false, "32-bit"},
        {"f32.wav", 32, true, false, "32-bit float"}, {"f64.wav", 64, true, false, "64-bit float"},
        {"x16.wav", 16, false, true, "16-bit"},      {"x24.wav", 24, false, true, "24-bit"},
        {"xf32.wav", 32, true, true, "32-bit float"},
    };
    const std::vector<double> signal = test_signal();
    std::vector<std::vector<unsigned>> expected;
    std::vector<std::string> arguments = {"pack", "-v", "-o", "forms.bun"};
    for (const Form& form : forms) {
        std::vector<unsigned> steps;
        const Bytes data = encode_samples(signal, form.bits, form.floats, steps);
        // The WAVE format tags: 1 is PCM, 3 is IEEE float.
        const std::uint32_t format = form.floats ? 3 : 1;
        const Bytes fmt = form.extensible ? test::extensible_fmt_body(1, 16000, static_cast<std::uint32_t>(form.bits), format)
                                          : fmt_body(1, 16000, static_cast<std::uint32_t>(form.bits), format);
        test::write_file(at(form.file), wav_of(fmt, data));
        expected.push_back(steps);
        arguments.push_back(form.file);
    }
    // AIFF and FLAC of the 16-bit samples, made by sox.
    ASSERT_EQ(shell("sox s16.wav s16.aiff && sox s16.wav s16.flac"), 0);
    arguments.insert(arguments.end(), {"s16.aiff", "s16.flac"});
    // Index 1 is s16.wav, the file both conversions start from. If the order of forms changes,
    // this index must change with it.
    expected.push_back(expected[1]);
    expected.push_back(expected[1]);

    const test::ProgramRun run = zelbundle(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> out;
        // Splits at each newline and ends when none is left, so text after the last newline would
        // not count as a line.
        for (std::size_t start = 0, end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
            out.push_back(run.out.substr(start, end - start));
        }
        return out;
    }();
    // Exactly one line for each of the 11 files; the lookups by index below rely on it.
    ASSERT_EQ(lines.size(), std::size(forms) + 2);
    for (std::size_t i = 0; i < std::size(forms); ++i) {
        // The 512 is the number of values that test_signal returns.
        EXPECT_NE(lines[i].find("<- " + forms[i].file + " (" + forms[i].encoding + " mono at 16000 Hz, 512 samples"),
                  std::string::npos)
            << lines[i];
    }
    EXPECT_NE(lines[std::size(forms)].find("(AIFF 16-bit mono"), std::string::npos) << lines[std::size(forms)];
    EXPECT_NE(lines[std::size(forms) + 1].find("(FLAC 16-bit mono"), std::string::npos);

    ASSERT_EQ(zelbundle({"extract", "forms.bun", "-o", "back"}).status, 0);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(data_of(test::read_file(at("back/" + test::wav_name(static_cast<int>(i))))),
                  extracted_samples(expected[i]))
            << i;
    }
}

// A lossy codec gives no exact samples to expect, so the decoded sound is compared with the
// original tone within a bound, and a small share of samples may miss it.
TEST_F(ZelbundlePack, OggVorbisPacksAsItsDecodedSound) {
    if (test::on_windows()) GTEST_SKIP() << "its Ogg file is made by sox, which is not there for Windows";
    std::vector<unsigned> steps;
    std::vector<double> tone;
    for (int i = 0; i < 8000; ++i) tone.push_back(0.5 * std::sin(i * 0.1));
    test::write_file(at("tone.wav"), wav_of(fmt_body(1, 8000, 16), encode_samples(tone, 16, false, steps)));
    ASSERT_EQ(shell("sox tone.wav tone.ogg"), 0);
    const test::ProgramRun run = zelbundle({"pack", "-v", "-o", "ogg.bun", "tone.ogg"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(Ogg Vorbis mono at 8000 Hz, 8000 samples"), std::string::npos) << run.out;
    ASSERT_EQ(zelbundle({"extract", "ogg.bun", "-o", "back"}).status, 0);
    const Bytes data = data_of(test::read_file(at("back/zelmusic000.wav")));
    // The 8000 samples are an even number, so none is added or dropped, and the 3 zero bytes
    // follow. The loop below indexes the data on the strength of this check.
    ASSERT_EQ(data.size(), 2 * 8000 + 3u);
    // Lossy, but close to the tone: within a few steps of 16 almost everywhere.
    std::size_t close = 0;
    for (std::size_t i = 0; i < 8000; ++i) {
        // The two bytes join into a number from 0 to 65535; the cast to 16 bits brings back the
        // sign.
        const int got = static_cast<std::int16_t>(data[2 * i] | data[2 * i + 1] << 8);
        const int want = (static_cast<int>(steps[i]) - 2048) * 16;
        // The bound is 1024, which is 64 of the 12-bit steps or 1/32 of full scale. More than 7800
        // of the 8000 samples, 97.5 percent, must keep within it.
        if (std::abs(got - want) <= 16 * 64) ++close;
    }
    EXPECT_GT(close, 7800u);
}

// A program that writes WAV to a pipe does not know the length yet and says 0xFFFFFFFF for the
// RIFF and the data chunk; the samples run to the end of the file. From a file and from a pipe.
TEST_F(ZelbundlePack, StreamedLengthsRunToTheEndOfTheFile) {
    // Ten samples, 20 bytes, that serve as ten mono frames and as five stereo frames. Several lie
    // next to a rounding edge: 7 stays at step 2048, while 9, 15 and 16 go to 2049.
    const std::vector<std::int32_t> samples = {-32768, -16, 0, 15, 16, 32767, 1000, -1000, 7, 9};
    const Bytes data = test::le16_samples(samples);
    const Bytes streamed = test::concat({test::wav_with_lengths(fmt_body(1, 8000, 16), {}, 0xFFFFFFFF, 0xFFFFFFFF), data});
    // The ffmpeg form: a LIST chunk before the data.
    Bytes listed = test::bytes_of("RIFF");
    // The header is put together by hand because the LIST chunk has to stand between the format
    // and the data, with both lengths still unknown.
    test::put_le(listed, 0xFFFFFFFF, 4);
    listed = test::concat({listed, test::bytes_of("WAVE"), test::riff_chunk("fmt ", fmt_body(2, 8000, 16)),
                           test::riff_chunk("LIST", test::bytes_of("INFOISFT")), test::bytes_of("data"),
                           {0xFF, 0xFF, 0xFF, 0xFF}, data});
    test::write_file(at("streamed.wav"), streamed);
    // Only the data chunk's length streamed, and a byte past the last whole frame.
    test::write_file(at("odd.wav"), test::concat({test::wav_with_lengths(fmt_body(1, 8000, 16), {}, 100, 0xFFFFFFFF), data, {0x55}}));

    test::ProgramRun run = zelbundle({"pack", "-o", "a.bun", "streamed.wav", "odd.wav"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The 20 bytes of samples and the one extra make 21. The extra byte costs a note only: the
    // status stays 0 and the whole frames are packed.
    EXPECT_EQ(run.err,
              "zelbundle: note: \"odd.wav\": its data chunk of 21 bytes ends inside a frame of 2 "
              "bytes: its 10 whole frames are packed, the 1 byte after them is not\n");
    // The input named - is standard input, and an option is still accepted after it.
    run = zelbundle_reading({"pack", "-o", "b.bun", "-", "-v"}, listed);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find(" (")), "entry 0 \"stdin.wav\" <- -");

    ASSERT_EQ(zelbundle({"extract", "a.bun", "-o", "a"}).status, 0);
    ASSERT_EQ(zelbundle({"extract", "b.bun", "-o", "b"}).status, 0);
    // Packing keeps the interleaved order, so one expected result serves both mono files and the
    // stereo one: 10 samples, 23 bytes with the zeros.
    const Bytes expected = extracted_samples(twelve_bit_of(data, 16));
    EXPECT_EQ(data_of(test::read_file(at("a/zelmusic000.wav"))), expected);
    EXPECT_EQ(data_of(test::read_file(at("a/zelmusic001.wav"))), expected);
    const Bytes stereo = test::read_file(at("b/zelmusic000.wav"));
    EXPECT_EQ(test::le16(stereo, 22), 2u);
    EXPECT_EQ(data_of(stereo), expected);  // five frames of two samples
}

// Gives seven inputs at once, of which only good.wav can be packed. Every bad one must be reported
// in a single run, and the good one must not lead to a bundle.
TEST_F(ZelbundlePack, InputsThatCannotBePackedSayWhatToDoAndLeaveNoBundle) {
    const Bytes good = wav_of(fmt_body(2, 22050, 16), sample_bytes(40, 9));
    test::write_file(at("good.wav"), good);
    test::write_file(at("notes.txt"), test::bytes_of("These are not the sounds you are looking for.\n"));
    test::write_file(at("six.wav"), wav_of(fmt_body(6, 8000, 16), sample_bytes(48, 1)));
    Bytes cut = good;
    // Offset 40 is the length field of the data chunk in a file with the plain 44-byte header. It
    // now says 1000 while 40 bytes follow.
    test::set_le(cut, 40, 1000, 4);  // the data chunk says more than the file holds
    test::write_file(at("cut.wav"), cut);
    // 190 seconds of 44,100 Hz stereo: more than one entry's 2500 blocks of 10,000 bytes.
    const std::uint32_t frames = 190 * 44100;
    test::write_file(at("long.wav"), test::wav_with_lengths(fmt_body(2, 44100, 8), Bytes(2 * std::size_t{frames}, 0x80),
                                                            36 + 2 * frames, 2 * frames));
    ASSERT_TRUE(std::filesystem::create_directory(at("dir.wav")));
    test::write_file(at("empty.wav"), wav_of(fmt_body(2, 11025, 16), {}));
    // In the order of the arguments, with nothing for good.wav. These are only the beginnings of
    // the lines, so the first can stop where libsndfile's own wording starts. The file name with
    // the umlaut is split into two literals because a hex escape would otherwise take the
    // following b and e as further digits.
    const std::string messages[] = {
        "\"notes.txt\" cannot be packed: it is not a sound file that libsndfile reads (",
        "\"six.wav\" cannot be packed: it has 6 channels, and an entry holds mono or stereo only; "
        "mix it down first: sox six.wav -c 2 six-stereo.wav",  // the user's own file
        "\"cut.wav\" cannot be packed: it is cut short: its data chunk says 1000 bytes, but the file "
        "ends 40 bytes after its start; get the whole file again, or keep what is there by saving "
        "it anew (sox cut.wav cut-whole.wav)",
        "\"long.wav\" cannot be packed: it lasts 190.000 seconds, and one entry holds at most "
        "188.889 seconds of stereo sound at 44100 Hz; cut it shorter (sox long.wav long-short.wav trim 0 "
        "188) or lower its rate (sox long.wav -r 22050 long-rate.wav)",
        "cannot open \"\xC3\x9C" "berraschung.wav\": No such file or directory",  // the user's name as it is
        "\"empty.wav\" cannot be packed: it holds no sound (0 frames), and an entry needs at least "
        "one; to silence one, give a short silent file (sox -n -r 11025 -c 2 silence.wav trim 0 0.1)",
    };
    // Taken after the inputs are written and before the run, so that a file left behind would show
    // as a difference.
    const std::vector<std::string> before = test::list_directory(folder);
    const test::ProgramRun run = zelbundle({"pack", "-o", "out.bun", "notes.txt", "good.wav", "six.wav",
                                            "cut.wav", "long.wav", "\xC3\x9C" "berraschung.wav", "empty.wav"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    std::vector<std::string> said;
    for (std::size_t start = 0, end; (end = run.err.find('\n', start)) != std::string::npos; start = end + 1) {
        said.push_back(run.err.substr(start, end - start));
    }
    // One line for each refused input; the comparison below indexes messages by line.
    ASSERT_EQ(said.size(), std::size(messages)) << run.err;
    for (std::size_t i = 0; i < said.size(); ++i) {
        EXPECT_TRUE(said[i].starts_with("zelbundle: " + messages[i])) << said[i];
    }
    // The advice comes after the reason from libsndfile, so it is searched for on its own.
    EXPECT_NE(said[0].find("; convert it to WAV first, for example with ffmpeg -i notes.txt notes-converted.wav"),
              std::string::npos);
    EXPECT_EQ(test::list_directory(folder), before);  // no bundle, no temporary file
}

// A folder or a manifest among other sounds is said with what to give instead, before any sound
// is read.
TEST_F(ZelbundlePack, AFolderOrAManifestAmongTheSoundsSaysWhatToGive) {
    ASSERT_TRUE(std::filesystem::create_directory(at("wav")));
    test::write_file(at("wav/zelmusic000.wav"), wav_of(fmt_body(1, 8000, 16), sample_bytes(20, 1)));
    test::write_file(at("wav/m.json"), test::bytes_of("{}\n"));
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"pack", "-o", "x.bun", "wav/", "wav/zelmusic000.wav"},
         "zelbundle: \"wav/\" is a folder among other sounds: give the folder alone (pack -o "
         "OUT.bun wav/) to pack the sound files in it, or the manifest in it, or name its files "
         "(wav/*.wav)\n"},
        {{"pack", "-o", "x.bun", "wav/zelmusic000.wav", "wav/m.json"},
         "zelbundle: \"wav/m.json\" is no sound: to build the bundle that a manifest describes, "
         "give it alone: zelbundle pack -o x.bun --manifest wav/m.json\n"},
    };
    // Both messages repeat the path as the user typed it, the slash of wav/ included, and are
    // compared whole. The valid zelmusic000.wav beside them must not lead to a bundle.
    for (const Case& c : cases) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(at("x.bun")));
    }
}

// -q leaves out the notes of pack and replace, never a refusal.
TEST_F(ZelbundlePack, QuietSilencesNotesNotRefusals) {
    // A name longer than 8 bytes is the cause of the note that the runs below either show or leave
    // out.
    test::write_file(at("long_file_name.wav"), wav_of(fmt_body(1, 8000, 16), sample_bytes(20, 1)));
    test::write_file(at("six.wav"), wav_of(fmt_body(6, 8000, 16), sample_bytes(48, 1)));
    const test::ProgramRun noted = zelbundle({"pack", "-o", "a.bun", "long_file_name.wav"});
    ASSERT_EQ(noted.status, 0);
    EXPECT_NE(noted.err, "");
    const test::ProgramRun packed = zelbundle({"pack", "-q", "-o", "b.bun", "long_file_name.wav"});
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.err, "");
    // The option may change what is said, not what is written: both bundles must be equal byte for
    // byte.
    EXPECT_EQ(test::read_file(at("a.bun")), test::read_file(at("b.bun")));
    const test::ProgramRun replaced = zelbundle({"replace", "a.bun", "-q", "-o", "c.bun", "0=long_file_name.wav"});
    EXPECT_EQ(replaced.status, 0);
    EXPECT_EQ(replaced.err, "");
    // Two inputs, one worth a note and one refused. Only the refusal may appear, and the long
    // spelling of the option must act as the short one does.
    const test::ProgramRun refused = zelbundle({"pack", "--quiet", "-o", "d.bun", "long_file_name.wav", "six.wav"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "zelbundle: \"six.wav\" cannot be packed: it has 6 channels, and an entry holds mono or "
              "stereo only; mix it down first: sox six.wav -c 2 six-stereo.wav\n");
}

TEST_F(ZelbundlePack, RecordNamesComeFromTheFileNames) {
    // Every file has the same contents, since only the names matter here.
    const Bytes wav = wav_of(fmt_body(1, 8000, 16), sample_bytes(20, 1));
    ASSERT_TRUE(std::filesystem::create_directory(at("in")));
    struct Case {
        std::string file, record;
    };
    // A last .wav is dropped when the rest still has an extension: A.EXTRA.wav becomes A.EXTRA and
    // is then cut to A.EXTR, while intro.wav keeps its .wav. The accented letter takes two bytes,
    // the eighth and ninth, so that name is cut to 7. A numbered name gives up letters for its
    // digits: five letters stay before 007, four before 1234.
    const Case cases[] = {
        {"DEMO0000.SND.wav", "DEMO0000.SND"},  // what extract --names writes for DEMO0000.SND
        {"intro.wav", "intro.wav"},
        {"TUNE.WAV", "TUNE.WAV"},
        {"a.b.c.wav", "a.b.c"},                 // split at the last dot
        {"SONG.ZEL~7.wav", "SONG.ZEL"},         // the mark of a clash left out
        {"x.flac.wav", "x.flac"},
        {"noext", "noext."},
        {"ninechars.wav", "ninechar.wav"},
        {"A.EXTRA.wav", "A.EXTR"},
        {"boss th\xC3\xA9me.wav", "boss th.wav"},  // cut before the character, not inside it
        {"zelmusic007.wav", "zelmu007.wav"},           // extract's numbered names keep their numbers
        {"zelmusic1234.flac", "zelm1234.flac"},
    };
    std::vector<std::string> arguments = {"pack", "-o", "names.bun"};
    for (const Case& c : cases) {
        test::write_file(at("in/" + c.file), wav);
        arguments.push_back("in/" + c.file);
    }
    test::ProgramRun run = zelbundle(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // Notes follow the order of the arguments and leave out the folder in/. Names that fit, or
    // lose only an added .wav, bring none.
    EXPECT_EQ(run.err,
              "zelbundle: note: \"SONG.ZEL~7.wav\": the ~7 before .wav is taken as the mark that "
              "extract --names gives names that clash, and left out; only pack --manifest brings back "
              "a record's name exactly\n"
              "zelbundle: note: \"ninechars.wav\" is stored as \"ninechar.wav\" (up to 8 bytes of name, 4 of extension)\n"
              "zelbundle: note: \"A.EXTRA.wav\" is stored as \"A.EXTR\" (up to 8 bytes of name, 4 of extension)\n"
              "zelbundle: note: \"boss th\xC3\xA9me.wav\" is stored as \"boss th.wav\" (up to 8 bytes of name, 4 of extension)\n"
              "zelbundle: note: \"zelmusic007.wav\" is stored as \"zelmu007.wav\": the name extract gives by "
              "index is longer than a record's 8 bytes, so its number is kept\n"
              "zelbundle: note: \"zelmusic1234.flac\" is stored as \"zelm1234.flac\": the name extract gives by "
              "index is longer than a record's 8 bytes, so its number is kept\n");
    Json listing = Json::parse(zelbundle({"list", "--json", "names.bun"}).out);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(listing["entries"][i]["name"], cases[i].record);

    // extract --names and pack again: the same names.
    ASSERT_EQ(zelbundle({"extract", "names.bun", "--names", "-o", "back"}).status, 0);
    std::vector<std::string> again = {"pack", "-o", "again.bun"};
    for (const std::string& name : test::list_directory(at("back"))) again.push_back("back/" + name);
    ASSERT_EQ(zelbundle(again).status, 0);
    std::vector<std::string> first, second;
    for (const Json& entry : listing["entries"]) first.push_back(entry["name"]);
    const Json listed_again = Json::parse(zelbundle({"list", "--json", "again.bun"}).out);
    for (const Json& entry : listed_again["entries"]) second.push_back(entry["name"]);
    // Only a record without an extension cannot be known again from its file: noext. comes back
    // as noext.wav (the manifest brings it back exactly).
    std::replace(first.begin(), first.end(), std::string("noext."), std::string("noext.wav"));
    // Sorting both lists makes the comparison independent of the order in which list_directory
    // gives the files.
    std::sort(first.begin(), first.end());
    std::sort(second.begin(), second.end());
    EXPECT_EQ(first, second);

    // --rename, by index or by the name a file gives; standard input is named stdin.wav.
    run = zelbundle_reading({"pack", "-o", "renamed.bun", "in/intro.wav", "-", "in/noext", "--rename",
                             "0=INTRO.SND", "--rename", "noext.=N"},
                            wav);
    ASSERT_EQ(run.status, 0) << run.err;
    listing = Json::parse(zelbundle({"list", "--json", "renamed.bun"}).out);
    EXPECT_EQ(listing["entries"][0]["name"], "INTRO.SND");
    EXPECT_EQ(listing["entries"][1]["name"], "stdin.wav");
    // The new name N has no extension, and the listing still shows the dot. The entry was picked
    // by its full record name, noext. with the dot.
    EXPECT_EQ(listing["entries"][2]["name"], "N.");
    run = zelbundle({"pack", "-o", "bad.bun", "in/intro.wav", "--rename", "0=TOOLONGNAME.X", "--rename",
                     "5=A.B", "--rename", "nothing"});
    EXPECT_EQ(run.status, 1);
    // All three mistakes are reported in one run, in the order given. Entry 5 is out of range
    // because the bundle would hold a single record, number 0.
    EXPECT_EQ(run.err,
              "zelbundle: --rename 0=TOOLONGNAME.X: \"TOOLONGNAME.X\" does not fit a directory record, "
              "which holds up to 8 bytes of name and 4 of extension\n"
              "zelbundle: no entry 5 in the bundle being packed: its directory has 1 records\n"
              "zelbundle: --rename nothing: give the entry and its new name as ENTRY=NAME.EXT\n");
    EXPECT_FALSE(test::read_file(at("bad.bun")).size() > 0);
}

TEST_F(ZelbundlePack, OutputIsReplacedOnlyWhenForced) {
    test::write_file(at("a.wav"), wav_of(fmt_body(1, 8000, 8), sample_bytes(100, 1)));
    // The contents are no bundle, so it is easy to tell whether the file was touched.
    test::write_file(at("out.bun"), test::bytes_of("old"));
    ASSERT_TRUE(std::filesystem::create_directory(at("dir.bun")));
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
    for (const Case& c : cases) {
        const test::ProgramRun run = zelbundle(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.err;
        EXPECT_EQ(run.err, c.err);
    }
    // The refused runs must leave the old bytes in place, and the listing after this shows that
    // neither a temporary file nor the folder nowhere was made.
    EXPECT_EQ(test::read_file(at("out.bun")), test::bytes_of("old"));
    EXPECT_EQ(test::list_directory(folder), (std::vector<std::string>{"a.wav", "dir.bun", "out.bun"}));

    const test::ProgramRun run = zelbundle({"pack", "-f", "-v", "-o", "out.bun", "a.wav"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Only the start of the line is fixed; what follows the sample count is left open.
    EXPECT_TRUE(run.out.starts_with("entry 0 \"a.wav\" <- a.wav (8-bit mono at 8000 Hz, 100 samples, ")) << run.out;
    EXPECT_EQ(zelbundle({"list", "out.bun"}).status, 0);
    EXPECT_EQ(test::list_directory(folder), (std::vector<std::string>{"a.wav", "dir.bun", "out.bun"}));
}

// What one pack run gives: its status, what it printed, the bundle it left (empty for none) and
// the files of its folder.
struct PackOutcome {
    int status = -1;
    std::string out;
    std::string err;
    Bytes bundle;
    std::vector<std::string> files;
};

// Adds nothing to its base. GoogleTest names a suite after its fixture class, so the thread test
// forms a suite that can be selected or left out by name.
class ZelbundlePackThreads : public ZelbundlePack {};

// Worker threads encode the sounds, and any count of them gives what one thread gives: the same
// bundle, the same lines on standard output and error, the same status. With every sound packed,
// with standard input among them, with a sound in the middle that passes the checks but cannot be
// read as it is packed (nothing said of the sounds after it), and with the disk full halfway.
TEST_F(ZelbundlePackThreads, EveryCountGivesTheBundleAndTheMessagesOfOneThread) {
    if (test::on_windows()) GTEST_SKIP() << "its broken FLAC file is made by sox, which is not there for Windows";
    // Sizes that differ, larger first, so that the workers end out of order.
    std::vector<std::string> sounds;
    for (unsigned i = 0; i < 12; ++i) {
        sounds.push_back("s" + std::to_string(i) + ".wav");
        // Sizes run through 40000, 31000, 22000, 13000 and 4000 bytes and start again, while mono
        // and stereo take turns. Each size is a multiple of 4, so the stereo files hold whole
        // frames too.
        test::write_file(at(sounds.back()), wav_of(fmt_body(1 + i % 2, 22050, 16),
                                                   sample_bytes(40'000 - 9'000 * (i % 5), i)));
    }
    ASSERT_TRUE(test::write_flac_that_breaks(folder, "bad.flac"));
    const Bytes piped = wav_of(fmt_body(2, 11025, 16), sample_bytes(30'000, 99));
    std::vector<std::string> with_bad = sounds;
    // Six good sounds now come before the broken one, which is where the 6 lines expected on
    // standard output come from.
    with_bad.insert(with_bad.begin() + 6, "bad.flac");
    std::vector<std::string> with_pipe = sounds;
    with_pipe.insert(with_pipe.begin() + 5, "-");

    // Runs pack once and returns its outcome, leaving no bundle behind. A size_limit of 0 means no
    // limit. The limit reaches only runs that do not read standard input, so a case with - in its
    // inputs must keep it at 0.
    const auto pack = [&](const std::vector<std::string>& inputs, const char* threads,
                          std::uint64_t size_limit) {
        std::vector<std::string> arguments = {"pack", "-o", "out.bun", "-v", "-j", threads};
        arguments.insert(arguments.end(), inputs.begin(), inputs.end());
        test::RunOptions options;
        if (size_limit != 0) options.file_size_limit = size_limit;
        const bool reads = std::find(inputs.begin(), inputs.end(), "-") != inputs.end();
        const test::ProgramRun run = reads ? zelbundle_reading(arguments, piped)
                                           : test::run_program(ZELBUNDLE_PATH, arguments, folder, options);
        // The folder is listed before the bundle is removed, so a successful run shows out.bun and
        // a failed one shows whatever it left.
        PackOutcome outcome{run.status, run.out, run.err, {}, test::list_directory(folder)};
        if (std::filesystem::exists(at("out.bun"))) {
            outcome.bundle = test::read_file(at("out.bun"));
            // The next run is given no --force and would refuse to replace an existing out.bun.
            std::filesystem::remove(at("out.bun"));
        }
        return outcome;
    };
    // An unlimited run on one thread gives the full size, half of which becomes the limit of the
    // last case.
    const PackOutcome whole = pack(sounds, "1", 0);
    ASSERT_EQ(whole.status, 0) << whole.err;
    struct Case {
        const char* what;
        // A reference to one of the vectors above, which must outlive the table.
        const std::vector<std::string>& inputs;
        std::uint64_t size_limit;
        int status;
        std::string said;  // how standard error starts
        std::size_t lines;  // on standard output
    };
    const Case cases[] = {
        {"every sound packed", sounds, 0, 0, "", sounds.size()},
        {"standard input among them", with_pipe, 0, 0, "", with_pipe.size()},
        {"a sound that cannot be read in the middle", with_bad, 0, 1,
         "zelbundle: cannot read \"bad.flac\": libsndfile stopped after ", 6},
        {"the disk full halfway", sounds, whole.bundle.size() / 2, 1,
         "zelbundle: cannot write \"out.bun\": File too large\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The run on one thread is first checked against the table, then used as the measure for
        // the other counts.
        const PackOutcome one = pack(c.inputs, "1", c.size_limit);
        EXPECT_EQ(one.status, c.status);
        EXPECT_TRUE(one.err.starts_with(c.said)) << one.err;
        // The failure, or the closing line of -v.
        EXPECT_EQ(std::count(one.err.begin(), one.err.end(), '\n'), 1) << one.err;
        if (c.said.empty()) {
            EXPECT_TRUE(one.err.starts_with("zelbundle: packed ")) << one.err;
        }
        const auto lines = static_cast<std::size_t>(std::count(one.out.begin(), one.out.end(), '\n'));
        // How many sounds fit under the limit depends on how well they compress, so the number of
        // lines is only held between none and all. The 0 in that row of the table is not compared.
        if (c.size_limit == 0) {
            EXPECT_EQ(lines, c.lines) << one.out;
        } else {
            EXPECT_GT(lines, 0u);
            EXPECT_LT(lines, c.inputs.size());
        }
        // A bundle is there exactly when the run succeeded; a failure halfway must not leave part
        // of one.
        EXPECT_EQ(one.bundle.empty(), c.status != 0);
        for (const char* threads : {"4", "0"}) {
            const PackOutcome many = pack(c.inputs, threads, c.size_limit);
            EXPECT_EQ(many.status, one.status) << threads;
            EXPECT_EQ(many.out, one.out) << threads;
            EXPECT_EQ(many.err, one.err) << threads;
            // The bundles are compared byte for byte, so the order in which workers finish must
            // show neither in the file nor in the messages.
            EXPECT_TRUE(many.bundle == one.bundle) << threads;
            EXPECT_EQ(many.files, one.files) << threads;
        }
    }
}

}  // namespace
}  // namespace zel
