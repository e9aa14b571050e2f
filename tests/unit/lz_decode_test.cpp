#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/extractor_run.h"
#include "codecs/lz_decode.h"
#include "io/input_stream.h"
#include "output/console.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/lz_stream.h"

namespace zel {
namespace {

using test::Bytes;
using test::bytes_of;
using test::concat;
using test::literal_stream;
using test::LzStream;
using test::put_bit;
using test::put_byte;
using test::put_end;
using test::put_literal;
using test::put_long_match;
using test::put_short_match;
using test::StepEnd;

struct Decoded {
    Bytes output;
    bool corrupt = false;
};

bool operator==(const Decoded& a, const Decoded& b) {
    return a.output == b.output && a.corrupt == b.corrupt;
}

std::ostream& operator<<(std::ostream& out, const Decoded& d) {
    out << (d.corrupt ? "corrupt, " : "") << d.output.size() << " bytes:";
    for (std::size_t i = 0; i < std::min<std::size_t>(d.output.size(), 40); ++i) {
        out << ' ' << static_cast<int>(d.output[i]);
    }
    return out;
}

// Decodes the first `size` bytes of `stream` from a heap copy of exactly that size, so that the
// sanitizer build catches a read past them, into a fresh zero block buffer, and checks that
// nothing past the returned length was written.
Decoded decode(const Bytes& stream, std::size_t size) {
    auto copy = std::make_unique<std::uint8_t[]>(size);
    std::copy_n(stream.begin(), size, copy.get());
    auto block = std::make_unique<BlockBuffer>();
    const BlockResult result = lz_decode({copy.get(), size}, *block);
    EXPECT_GE(result.length, 0);
    EXPECT_LE(result.length, static_cast<std::int32_t>(block_size));
    const auto length = static_cast<std::size_t>(std::clamp<std::int32_t>(result.length, 0, 10'000));
    EXPECT_TRUE(std::all_of(block->begin() + static_cast<std::ptrdiff_t>(length), block->end(),
                            [](std::uint8_t byte) { return byte == 0; }))
        << "a byte past the output was written";
    return {Bytes(block->begin(), block->begin() + static_cast<std::ptrdiff_t>(length)),
            result.corrupt};
}

Decoded decode(const Bytes& stream) { return decode(stream, stream.size()); }

Decoded good(const Bytes& output) { return {output, false}; }
Decoded corrupt(const Bytes& output) { return {output, true}; }

// ---------------------------------------------------------------------------------------------
// Streams stated by hand.

struct HandCase {
    const char* what;
    Bytes stream;
    Decoded expected;
};

void check(const HandCase& c) { EXPECT_EQ(decode(c.stream), c.expected) << c.what; }

TEST(LzDecode, WorkedExamples) {
    const HandCase cases[] = {
        {"short match repeating a pair", {0xB3, 0x00, 0x41, 0x42, 0xFE, 0x00, 0x00, 0x00},
         good(bytes_of("ABABABAB"))},
        {"a short match's bits straddle two words",
         concat({{0xFF, 0x3F}, bytes_of("0123456789abcd"), {0x0A, 0x00, 0xFD, 0x00, 0x00, 0x00}}),
         good(bytes_of("0123456789abcdbcdb"))},
        {"long matches, one of length 3",
         {0x57, 0x01, 0x78, 0x79, 0x7A, 0xFD, 0xF2, 0xFE, 0xF0, 0x01, 0x00, 0x00, 0x00},
         good(bytes_of("xyzxyzxyxyx"))},
        {"the end marker's second bit reloads", concat({{0xFF, 0xBF}, bytes_of("abcdefghijklmn"),
                                                        {0x55, 0xAA, 0x00, 0x00, 0x00}}),
         good(bytes_of("abcdefghijklmn"))},
        {"an end marker alone", {0x02, 0x00, 0x00, 0x00, 0x00}, good({})},
    };
    for (const HandCase& c : cases) check(c);
}

// Each row makes one control bit of one kind of step the 16th of the first word. The next word
// must then stand right there, before the step's data bytes and its remaining bits: a decoder
// that reloads only when it needs another bit reads these streams differently.
TEST(LzDecode, ReloadAtEachPositionOfAStep) {
    const HandCase cases[] = {
        {"literal", concat({{0xFF, 0xFF}, bytes_of("abcdefghijklmno"), {0x02, 0x00},
                            bytes_of("p"), {0x00, 0x00, 0x00}}),
         good(bytes_of("abcdefghijklmnop"))},
        {"short match, first bit",
         concat({{0xFF, 0x7F}, bytes_of("abcdefghijklmno"), {0x12, 0x00, 0xFD, 0x00, 0x00, 0x00}}),
         good(bytes_of("abcdefghijklmnomnomn"))},
        {"short match, second bit",
         concat({{0xFF, 0x3F}, bytes_of("abcdefghijklmn"), {0x0B, 0x00, 0xFE, 0x00, 0x00, 0x00}}),
         good(bytes_of("abcdefghijklmnmnmnmn"))},
        {"short match, third bit (H)",
         concat({{0xFF, 0x9F}, bytes_of("abcdefghijklm"), {0x04, 0x00, 0xFF, 0x00, 0x00, 0x00}}),
         good(bytes_of("abcdefghijklmmmmmm"))},
        {"short match, fourth bit (L)",
         concat({{0xFF, 0x8F}, bytes_of("abcdefghijkl"), {0x02, 0x00, 0xFC, 0x00, 0x00, 0x00}}),
         good(bytes_of("abcdefghijklijkl"))},
        {"long match, second bit",
         concat({{0xFF, 0xBF}, bytes_of("abcdefghijklmn"), {0x02, 0x00, 0xFD, 0xF2, 0x00, 0x00, 0x00}}),
         good(bytes_of("abcdefghijklmnlmnlm"))},
        {"end marker, second bit: two bytes read though no bit is taken from them",
         concat({{0xFF, 0xBF}, bytes_of("abcdefghijklmn"), {0xFF, 0xFF, 0x00, 0x00, 0x00}}),
         good(bytes_of("abcdefghijklmn"))},
    };
    for (const HandCase& c : cases) check(c);
}

TEST(LzDecode, StepForms) {
    const HandCase cases[] = {
        // Control bits 1, 0 1, 0 1: a literal, a long match, the end marker.
        {"distance -1, length 18 repeats one byte", {0x15, 0x00, 0x41, 0xFF, 0xFF, 0x00, 0x00, 0x00},
         good(Bytes(19, 0x41))},
        // Control bits 1 1, 0 1, 1, 0 1: the byte after e is the next literal.
        {"length 3 with e = 1", {0x5B, 0x00, 0x78, 0x79, 0xFE, 0xF0, 0x01, 0x7A, 0x00, 0x00, 0x00},
         good(bytes_of("xyxyxz"))},
        {"length 3 with e = 255", {0x5B, 0x00, 0x78, 0x79, 0xFE, 0xF0, 0xFF, 0x7A, 0x00, 0x00, 0x00},
         good(bytes_of("xyxyxz"))},
        {"end marker with lo FF and hi F0", {0xB3, 0x00, 0x41, 0x42, 0xFE, 0xFF, 0xF0, 0x00},
         good(bytes_of("ABABABAB"))},
        {"end marker with lo 34 and hi 70", {0xB3, 0x00, 0x41, 0x42, 0xFE, 0x34, 0x70, 0x00},
         good(bytes_of("ABABABAB"))},
        {"bytes after the end marker are not read",
         concat({{0xB3, 0x00, 0x41, 0x42, 0xFE, 0x00, 0x00, 0x00}, Bytes(32, 0xFF)}),
         good(bytes_of("ABABABAB"))},
    };
    for (const HandCase& c : cases) check(c);
}

TEST(LzDecode, FaultsStatedByHand) {
    const HandCase cases[] = {
        {"no bytes", {}, corrupt({})},
        {"one byte, no first control word", {0xFF}, corrupt({})},
        {"a match before any output", {0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}, corrupt({})},
        {"a short match two back after one byte", {0x41, 0x00, 0x41, 0xFE, 0x00, 0x00, 0x00},
         corrupt(bytes_of("A"))},
        {"the same with more stream after it",
         concat({{0x41, 0x00, 0x41, 0xFE, 0x00, 0x00, 0x00}, Bytes(32, 0xFF)}), corrupt(bytes_of("A"))},
        {"a length-3 long match three back after two bytes",
         {0x0B, 0x00, 0x41, 0x42, 0xFD, 0xF0, 0x01, 0x00, 0x00, 0x00}, corrupt(bytes_of("AB"))},
        {"the stream ends before its end marker", {0xB3, 0x00, 0x41, 0x42, 0xFE},
         corrupt(bytes_of("ABABABAB"))},
        {"the reload after the end marker's second bit is missing",
         concat({{0xFF, 0xBF}, bytes_of("abcdefghijklmn"), {0x00}}),
         corrupt(bytes_of("abcdefghijklmn"))},
    };
    for (const HandCase& c : cases) check(c);
}

// ---------------------------------------------------------------------------------------------
// Streams written step by step (tests/lz_stream.h), for what is too long or too many to state
// by hand.

// Output of `count` bytes: up to 50 varied literals, then long matches.
void put_filler(LzStream& w, std::size_t count) {
    for (unsigned i = 0; i < 50 && w.output.size() < count; ++i) put_literal(w, i * 37 + 11);
    while (w.output.size() < count) {
        const std::size_t left = count - w.output.size();
        if (left < 3) {
            put_literal(w, 0xA5);
        } else {
            put_long_match(w, static_cast<unsigned>(std::min<std::size_t>(left, 18)), 47);
        }
    }
}

// The stream writer against streams written out by hand from the format, the worked example
// of the format's description among them: the same bytes, the same output, the same step ends,
// and lz_decode gives that output for the hand-written bytes.
TEST(LzDecode, WriterPlacesControlWordsAsTheFormatDoes) {
    struct Case {
        const char* what;
        void (*write)(LzStream&);
        Bytes stream;  // by hand
        Bytes output;
        std::vector<StepEnd> steps;  // (stream bytes read, output bytes) after each step
    };
    const Case cases[] = {
        {"the worked example: literals, both match forms, length 3 with e, an unused last word",
         [](LzStream& w) {
             for (char c : std::string("ABC")) put_literal(w, static_cast<unsigned>(c));
             put_short_match(w, 3, 3);
             put_long_match(w, 3, 2, 0x01);
             put_long_match(w, 5, 7);
             for (char c : std::string("DEF")) put_literal(w, static_cast<unsigned>(c));
             put_end(w);
         },
         {0x07, 0xBD, 0x41, 0x42, 0x43, 0xFD, 0xFE, 0xF0, 0x01, 0xF9, 0xF2, 0x44, 0x45, 0x46,
          0x00, 0x00, 0x00, 0x00, 0x00},
         bytes_of("ABCABCBCBCABCBDEF"),
         {{2, 0}, {3, 1}, {4, 2}, {5, 3}, {6, 6}, {9, 9}, {11, 14}, {12, 15}, {13, 16}, {14, 17},
          {19, 17}}},
        {"a short match whose H and L come from the second word",
         [](LzStream& w) {
             for (char c : std::string("0123456789abcd")) put_literal(w, static_cast<unsigned>(c));
             put_short_match(w, 4, 3);
             put_end(w);
         },
         concat({{0xFF, 0x3F}, bytes_of("0123456789abcd"), {0x0A, 0x00, 0xFD, 0x00, 0x00, 0x00}}),
         bytes_of("0123456789abcdbcdb"), {}},
        {"the end marker's second bit reloads",
         [](LzStream& w) {
             for (char c : std::string("abcdefghijklmn")) put_literal(w, static_cast<unsigned>(c));
             put_end(w);
         },
         concat({{0xFF, 0xBF}, bytes_of("abcdefghijklmn"), {0x00, 0x00, 0x00, 0x00, 0x00}}),
         bytes_of("abcdefghijklmn"), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LzStream w;
        c.write(w);
        EXPECT_EQ(w.bytes, c.stream);
        EXPECT_EQ(w.output, c.output);
        if (!c.steps.empty()) {
            ASSERT_EQ(w.steps.size(), c.steps.size());
            for (std::size_t i = 0; i < c.steps.size(); ++i) {
                EXPECT_EQ(w.steps[i].stream_end, c.steps[i].stream_end) << "step " << i;
                EXPECT_EQ(w.steps[i].produced, c.steps[i].produced) << "step " << i;
            }
        }
        EXPECT_EQ(decode(c.stream), good(c.output));
    }
    // Without the two bytes of the worked example's unused last word the stream is corrupt: the
    // reload takes 00 00 from the end marker, whose hi then lies past the end.
    const Bytes without_last_word = {0x07, 0xBD, 0x41, 0x42, 0x43, 0xFD, 0xFE, 0xF0, 0x01, 0xF9,
                                     0xF2, 0x44, 0x45, 0x46, 0x00, 0x00, 0x00};
    EXPECT_EQ(decode(without_last_word), corrupt(bytes_of("ABCABCBCBCABCBDEF")));
}

// The same 19 control bits of steps after 0 to 15 literals, so that across the streams the 16th
// bit of a word falls on every control bit of every kind of step, the end marker's included.
LzStream mixed_stream(unsigned leading_literals) {
    LzStream w;
    for (unsigned i = 0; i < leading_literals; ++i) put_literal(w, 0x61 + i);
    put_literal(w, 0x30);
    put_literal(w, 0x31);
    put_short_match(w, 3, 2);
    put_long_match(w, 3, 4, 0xFF);
    put_long_match(w, 18, 1);
    put_short_match(w, 6, 3);
    put_long_match(w, 5, 5);
    put_literal(w, 0x32);
    put_end(w, 0x5A, 0xC0);
    return w;
}

TEST(LzDecode, ReloadsAnywhereInAStream) {
    for (unsigned leading = 0; leading < 16; ++leading) {
        const LzStream w = mixed_stream(leading);
        EXPECT_EQ(decode(w.bytes), good(w.output)) << leading << " leading literals";
    }
}

// A stream cut anywhere short of its end marker is corrupt and keeps the bytes of the steps that
// lie wholly before the cut. The heap copy of exactly the cut size shows any read past it.
TEST(LzDecode, CutStreamsKeepTheCompletedSteps) {
    std::vector<LzStream> streams;
    for (unsigned leading = 0; leading < 16; ++leading) streams.push_back(mixed_stream(leading));
    for (unsigned literals = 1; literals < 40; ++literals) {  // runs of every length before a match
        LzStream w;
        for (unsigned i = 0; i < literals; ++i) put_literal(w, 0x40 + i);
        put_long_match(w, 3, 1);
        put_end(w);
        streams.push_back(w);
    }
    for (const LzStream& w : streams) {
        for (std::size_t cut = 0; cut < w.bytes.size(); ++cut) {
            std::size_t produced = 0;
            for (const StepEnd& step : w.steps) {
                if (step.stream_end <= cut) produced = step.produced;
            }
            const Bytes kept(w.output.begin(), w.output.begin() + static_cast<std::ptrdiff_t>(produced));
            EXPECT_EQ(decode(w.bytes, cut), corrupt(kept)) << w.bytes.size() << " bytes cut at " << cut;
        }
    }
}

TEST(LzDecode, MatchesReachingTheFirstOutputByte) {
    struct Case {
        unsigned literals;
        bool short_match;
        unsigned distance;
        bool fits;
    };
    const Case cases[] = {
        {256, true, 256, true},     // x = 00 copies from byte 0
        {300, true, 256, true},
        {255, true, 256, false},
        {4096, false, 4096, true},  // lo 00, hi high nibble 0 copies from byte 0
        {4100, false, 4096, true},
        {4095, false, 4096, false},
    };
    for (const Case& c : cases) {
        LzStream w;
        for (unsigned i = 0; i < c.literals; ++i) put_literal(w, i * 7 + i / 256);
        const Bytes before = w.output;
        if (c.short_match) {
            for (unsigned bit : {0u, 0u, 1u, 1u}) put_bit(w, bit);  // length 6
            put_byte(w, 256 - c.distance);
        } else {
            for (unsigned bit : {0u, 1u}) put_bit(w, bit);  // length 18
            put_byte(w, (4096 - c.distance) & 0xFF);
            put_byte(w, (4096 - c.distance) >> 8 << 4 | 0x0F);
        }
        put_end(w);
        Bytes expected = before;
        if (c.fits) {
            const std::size_t length = c.short_match ? 6 : 18;
            const std::size_t from = before.size() - c.distance;
            expected.insert(expected.end(), before.begin() + static_cast<std::ptrdiff_t>(from),
                            before.begin() + static_cast<std::ptrdiff_t>(from + length));
        }
        EXPECT_EQ(decode(w.bytes), (Decoded{expected, !c.fits}))
            << c.literals << " bytes, then distance " << c.distance;
    }
}

// The last step ends exactly at byte 10,000 or would pass it by one byte.
TEST(LzDecode, TheBlockBuffersEnd) {
    struct Case {
        const char* last_step;
        std::size_t before;
        bool fits;
    };
    const Case cases[] = {
        {"literal", 9'999, true},        {"literal", 10'000, false},
        {"short match 6", 9'994, true},  {"short match 6", 9'995, false},
        {"long match 18", 9'982, true},  {"long match 18", 9'983, false},
        {"long match 3", 9'997, true},   {"long match 3", 9'998, false},
    };
    for (const Case& c : cases) {
        LzStream w;
        put_filler(w, c.before);
        const std::string step = c.last_step;
        if (step == "literal") put_literal(w, 0x7E);
        if (step == "short match 6") put_short_match(w, 6, 200);
        if (step == "long match 18") put_long_match(w, 18, 3000);
        if (step == "long match 3") put_long_match(w, 3, 2);
        put_end(w);
        if (c.fits) {
            ASSERT_EQ(w.output.size(), block_size);
            EXPECT_EQ(decode(w.bytes), good(w.output)) << c.last_step;
        } else {
            w.output.resize(c.before);
            EXPECT_EQ(decode(w.bytes), corrupt(w.output)) << c.last_step;
        }
    }
}

// Random runs of literals and matches near the end of a full block: the last steps either end
// at byte 10,000 or the one that would pass it faults with nothing written for it.
TEST(LzDecode, RandomEndsOfAFullBlock) {
    std::mt19937 random(777);
    auto pick = [&random](std::size_t n) { return static_cast<unsigned>(random() % n); };  // 0 to n - 1
    LzStream prefix;
    put_filler(prefix, block_size - 100);
    for (int round = 0; round < 1000; ++round) {
        LzStream w = prefix;
        std::size_t before_last = 0;
        while (w.output.size() < block_size) {
            before_last = w.output.size();
            if (pick(2) == 0) {
                const unsigned literals = 1 + pick(20);
                for (unsigned i = 0; i < literals && w.output.size() < block_size; ++i) {
                    before_last = w.output.size();
                    put_literal(w, 0xD0 + i);
                }
            } else if (pick(2) == 0) {
                put_short_match(w, 3 + pick(4), 18 + pick(200));
            } else {
                put_long_match(w, 3 + pick(16), 18 + pick(2000));
            }
        }
        put_end(w);
        Decoded expected = good(w.output);
        if (w.output.size() > block_size) {
            w.output.resize(before_last);
            expected = corrupt(w.output);
        }
        ASSERT_EQ(decode(w.bytes), expected) << "round " << round;
    }
}

// Random well-formed streams of every step kind up to a full block: the wide copies must give
// what the forward byte-by-byte copy gives.
TEST(LzDecode, RandomStreamsDecodeAsWritten) {
    std::mt19937 random(12345);
    auto pick = [&random](std::size_t n) { return static_cast<unsigned>(random() % n); };  // 0 to n - 1
    for (int round = 0; round < 300; ++round) {
        LzStream w;
        const std::size_t target = pick(block_size + 1);
        while (w.output.size() < target) {
            const std::size_t have = w.output.size();
            const std::size_t left = target - have;
            const unsigned kind = have == 0 || left < 3 ? 0 : pick(3);
            if (kind == 0) {
                put_literal(w, pick(256));
            } else if (kind == 1) {
                put_short_match(w, 3 + pick(std::min<std::size_t>(4, left - 2)),
                                1 + pick(std::min<std::size_t>(256, have)));
            } else {
                put_long_match(w, 3 + pick(std::min<std::size_t>(16, left - 2)),
                               1 + pick(std::min<std::size_t>(4096, have)), 1 + pick(255));
            }
        }
        put_end(w, pick(256), pick(256));
        ASSERT_EQ(decode(w.bytes), good(w.output)) << "round " << round;
    }
}

// ---------------------------------------------------------------------------------------------
// Codecs 1, 2 and 3 through the whole tool.

void put_le32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// Undoes a running sum from `start`: byte i becomes its difference from byte i - 1.
Bytes differences(const Bytes& bytes, std::size_t start) {
    Bytes out = bytes;
    for (std::size_t i = start; i < bytes.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(bytes[i] - bytes[i - 1]);
    }
    return out;
}

const Bytes samples = {0x12, 0x34, 0x56, 0x00, 0x08, 0x00};

// A 12-bit mono sound at 22,050 Hz in three blocks: the sound tag and its 12 zero bytes by
// codec 1 (a literal and a run), the FRMT chunk by codec 2, the DATA chunk by codec 3.
std::vector<test::TestBlock> split_sound() {
    const Bytes sound = test::sound_12bit(22'050, 1, samples);
    const Bytes head(sound.begin(), sound.begin() + 16);
    const Bytes frmt(sound.begin() + 16, sound.begin() + 44);
    const Bytes data(sound.begin() + 44, sound.end());

    LzStream codec1;
    for (char c : std::string("yBRE")) put_literal(codec1, static_cast<unsigned>(c));
    put_literal(codec1, 0);
    put_long_match(codec1, 11, 1);
    put_end(codec1);
    EXPECT_EQ(codec1.output, head);

    return {{1, codec1.bytes, {}, {}},
            {2, literal_stream(differences(frmt, 1)), {}, {}},
            {3, literal_stream(differences(differences(data, 1), 2)), {}, {}}};
}

Bytes expected_wav() {
    Bytes wav = bytes_of("RIFF");
    put_le32(wav, 36 + 11);
    const Bytes fmt = bytes_of("WAVEfmt ");
    wav.insert(wav.end(), fmt.begin(), fmt.end());
    put_le32(wav, 16);
    wav.insert(wav.end(), {1, 0, 1, 0});  // PCM, one channel
    put_le32(wav, 22'050);
    put_le32(wav, 2 * 22'050);
    wav.insert(wav.end(), {2, 0, 16, 0});
    const Bytes data = bytes_of("data");
    wav.insert(wav.end(), data.begin(), data.end());
    put_le32(wav, 11);  // floor(4 * 6 / 3) + 3
    wav.insert(wav.end(), {0x20, 0xC1, 0x60, 0xB5, 0x00, 0x00, 0x00, 0x80, 0, 0, 0});
    return wav;
}

struct Extraction {
    std::map<std::string, Bytes> files;
    std::string console;
};

Extraction extract(const test::TestBundle& bundle) {
    const Bytes bytes = test::build_bundle(bundle);
    InputStream stream = input_from_memory(bytes);
    Extraction run;
    Console console;
    EXPECT_EQ(run_extraction(stream, test::memory_writer(run.files), console_sink(console)), 0);
    run.console = console.text;
    return run;
}

TEST(LzDecodeInTheTool, CodecsOneTwoAndThreeAssembleASound) {
    test::TestBundle bundle;
    bundle.entries.push_back({.blocks = split_sound()});
    const Extraction run = extract(bundle);
    EXPECT_EQ(run.console, "ZEL music bundle has only 1 entries\n");
    ASSERT_EQ(run.files.size(), 1u);
    EXPECT_EQ(run.files.at("zelmusic000.wav"), expected_wav());
}

// A codec 1 block without its end marker is reported, and the bytes it did decode still count.
TEST(LzDecodeInTheTool, CorruptCodecOneBlock) {
    test::TestBundle bundle;
    bundle.entries.push_back({.blocks = split_sound()});
    std::vector<test::TestBlock> blocks = split_sound();
    blocks[0].payload.resize(blocks[0].payload.size() - 3);  // drop lo, hi and e
    bundle.entries.push_back({.blocks = blocks});
    const Extraction run = extract(bundle);
    EXPECT_EQ(run.console,
              "ZEL music bundle has only 2 entries\nCorrupt block 0 in compressed sound 1\n");
    ASSERT_EQ(run.files.size(), 2u);
    EXPECT_EQ(run.files.at("zelmusic000.wav"), expected_wav());
    EXPECT_EQ(run.files.at("zelmusic001.wav"), expected_wav());
}

}  // namespace
}  // namespace zel
