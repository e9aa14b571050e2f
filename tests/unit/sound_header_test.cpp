/*
 * Checks parse_sound_header on small sounds built in memory: where it finds the sample data, which
 * format it takes from the chunks before it, and what it prints. The tests hand their bytes to
 * parse, which runs the parser with a fresh console and returns status, header and printed text
 * together. The builder's sound() puts 16 bytes before the first chunk, and a DATA chunk spends 8
 * on its tag and length, so expected offsets are sums that start at 16 and end in + 8. The printed
 * text is compared whole, so an extra message fails a test just as a wrong header does.
 */
#include <gtest/gtest.h>

#include <string>

#include "output/console.h"
#include "output/sound_header.h"
#include "tests/support/bundle_builder.h"

namespace zel {
namespace {

using test::Bytes;
using test::bytes_of;
using test::chunk;
using test::concat;
using test::data_chunk;
using test::frmt_chunk;
using test::sound;

struct Parsed {
    EntryStatus status;
    SoundHeader header;
    std::string text;
};

// The entry number ends up in the parser's messages; the default is the 5 of "Sound 5 ..." in the
// expected texts.
Parsed parse(const Bytes& bytes, int entry = 5) {
    Console console;
    Parsed parsed;
    parsed.status = parse_sound_header(bytes, entry, console_sink(console), parsed.header);
    parsed.text = console.text;
    return parsed;
}

TEST(SoundHeader, EmptyDataChunkGivesZeroFormat) {
    Parsed parsed = parse(sound(data_chunk({})));
    ASSERT_EQ(parsed.status, EntryStatus::ok);
    EXPECT_EQ(parsed.header.format.bits_per_sample, 0u);
    EXPECT_EQ(parsed.header.format.sample_rate, 0u);
    EXPECT_EQ(parsed.header.format.channels, 0u);
    EXPECT_EQ(parsed.header.data_offset, 24u);
    EXPECT_EQ(parsed.header.data_length, 0u);
    EXPECT_EQ(parsed.text, "");
}

TEST(SoundHeader, WalksChunksToData) {
    struct Case {
        const char* what;
        Bytes chunks;
        SoundFormat format;
        // Chunks are not padded to an even length: REGN with 2 bytes takes 10 and JUMP with 1 byte
        // takes 9, which gives 16 + 10 + 28 + 9 + 8 = 71 in the last case.
        std::size_t data_offset;
    };
    const Bytes data = data_chunk({1, 2, 3});
    const Case cases[] = {
        // FRMT is left 28 bytes after its tag whatever its length field says.
        {"FRMT length 100", concat({frmt_chunk(12, 22050, 2, 100), data}), {12, 22050, 2}, 16 + 28 + 8},
        {"second FRMT wins", concat({frmt_chunk(8, 11025, 1), frmt_chunk(16, 44100, 2), data}),
         {16, 44100, 2}, 16 + 56 + 8},
        {"STOP of length 0 takes 8", concat({chunk("STOP", {}), frmt_chunk(12, 1, 1), data}),
         {12, 1, 1}, 16 + 8 + 28 + 8},
        {"TEXT of length 6 takes 14", concat({chunk("TEXT", bytes_of("hello!")), data}), {}, 16 + 14 + 8},
        {"chunks around FRMT change nothing",
         concat({chunk("REGN", {9, 9}), frmt_chunk(12, 8000, 1), chunk("JUMP", {7}), data}),
         {12, 8000, 1}, 16 + 10 + 28 + 9 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed parsed = parse(sound(c.chunks));
        ASSERT_EQ(parsed.status, EntryStatus::ok);
        EXPECT_EQ(parsed.header.format.bits_per_sample, c.format.bits_per_sample);
        EXPECT_EQ(parsed.header.format.sample_rate, c.format.sample_rate);
        EXPECT_EQ(parsed.header.format.channels, c.format.channels);
        EXPECT_EQ(parsed.header.data_offset, c.data_offset);
        EXPECT_EQ(parsed.header.data_length, 3u);
        EXPECT_EQ(parsed.text, "");
    }
}

TEST(SoundHeader, UnknownTagsAreReportedFourBytesAtATime) {
    // "ABCD" with a zero length field: the length field is read as a second unknown tag.
    Parsed parsed = parse(sound(concat({bytes_of("ABCD"), Bytes(4, 0), data_chunk({})})));
    ASSERT_EQ(parsed.status, EntryStatus::ok);
    // The second string needs its explicit length, 22 characters and 4 zero bytes, or it would end
    // at the first zero. The two messages run together because no line break follows a tag.
    EXPECT_EQ(parsed.text, std::string("Unknown bundle header ABCD") +
                               std::string("Unknown bundle header \0\0\0\0", 26));

    // A tag that starts with 0x81 is printed byte for byte.
    parsed = parse(sound(concat({Bytes{0x81, 'x', 'y', 'z'}, data_chunk({})})));
    ASSERT_EQ(parsed.status, EntryStatus::ok);
    EXPECT_EQ(parsed.text, "Unknown bundle header \x81xyz");
}

TEST(SoundHeader, MissingSoundTagFails) {
    // Two inputs are shorter than a tag, one differs from it in the last byte alone, and one has
    // its bytes in reverse order.
    for (const Bytes& bytes : {Bytes{}, bytes_of("yBR"), bytes_of("yBRF"), bytes_of("ERBy....")}) {
        Parsed parsed = parse(bytes);
        EXPECT_EQ(parsed.status, EntryStatus::bad_sound_tag);
        EXPECT_EQ(parsed.text, "Decompression of bundle sound failed");
    }
}

TEST(SoundHeader, WalkEndsAtTheAssembledLength) {
    const std::string no_data = "Sound 5 has no DATA chunk\n";
    struct Case {
        const char* what;
        Bytes bytes;
        std::string text;
    };
    const Bytes frmt = frmt_chunk(12, 22050, 1);
    const Case cases[] = {
        {"only the sound tag", bytes_of("yBRE"), no_data},
        {"no chunks", sound({}), no_data},
        {"tag cut", sound(bytes_of("DAT")), no_data},
        {"DATA length cut", sound(concat({bytes_of("DATA"), Bytes{0, 0, 0}})), no_data},
        {"FRMT fields cut", sound(Bytes(frmt.begin(), frmt.end() - 1)), no_data},
        {"chunk length past the end", sound(concat({bytes_of("TEXT"), Bytes{0xFF, 0xFF, 0xFF, 0xF0},
                                                     data_chunk({})})), no_data},
        {"unknown tags up to the end", sound(bytes_of("junkjunk")),
         "Unknown bundle header junkUnknown bundle header junk" + no_data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Parsed parsed = parse(c.bytes);
        EXPECT_EQ(parsed.status, EntryStatus::no_data_chunk);
        EXPECT_EQ(parsed.text, c.text);
    }
}

TEST(SoundHeader, DataLengthPastTheEndIsCut) {
    Parsed parsed = parse(sound(data_chunk(10, {1, 2, 3, 4})));
    ASSERT_EQ(parsed.status, EntryStatus::ok);
    EXPECT_EQ(parsed.header.data_length, 4u);
    EXPECT_EQ(parsed.text, "Sound 5 truncated\n");

    // The largest length a 32-bit field can hold: added to the offset 24 in 32 bits it would wrap
    // to 23 and seem to lie inside the sound.
    parsed = parse(sound(data_chunk(0xFFFFFFFFu, {})));
    ASSERT_EQ(parsed.status, EntryStatus::ok);
    EXPECT_EQ(parsed.header.data_length, 0u);
    EXPECT_EQ(parsed.text, "Sound 5 truncated\n");
}

}  // namespace
}  // namespace zel
