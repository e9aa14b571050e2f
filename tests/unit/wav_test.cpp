#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "output/console.h"
#include "output/wav.h"
#include "tests/support/bundle_builder.h"
#include "tests/support/expected_wav.h"

namespace zel {
namespace {

using test::Bytes;

using test::le16;
using test::le32;

// The file that write_wav makes for the sample bytes `data` under `format`.
Bytes wav_file(const SoundFormat& format, const Bytes& data) {
    Bytes sound = data;  // the sample data as the whole sound, so nothing follows it
    SoundHeader header{format, 0, static_cast<std::uint32_t>(data.size())};
    std::map<std::string, Bytes> files;
    std::vector<std::uint8_t> buffer;
    EXPECT_EQ(write_wav("out.wav", header, sound, buffer, test::memory_writer(files)), 0);
    return files["out.wav"];
}

TEST(Wav, OtherDepthsGiveAHeaderAlone) {
    struct Case {
        std::uint32_t bits, channels;
        std::uint32_t byte_rate, block_align;  // (bits div 8) * channels (* rate)
    };
    const Case cases[] = {
        {16, 2, 176'400, 4},
        {8, 2, 88'200, 2},
        {0, 2, 0, 0},
        // Only whole bytes of a sample count: (20 div 8) * 3 = 6, not 20 * 3 / 8 = 7.
        {20, 3, 264'600, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) + " channels");
        Bytes file = wav_file({c.bits, 44100, c.channels}, {1, 2, 3, 4, 5, 6});
        ASSERT_EQ(file.size(), 44u);
        EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
        EXPECT_EQ(le32(file, 4), 36u);
        EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(le32(file, 16), 16u);
        EXPECT_EQ(le16(file, 20), 1u);
        EXPECT_EQ(le16(file, 22), c.channels);
        EXPECT_EQ(le32(file, 24), 44100u);
        EXPECT_EQ(le32(file, 28), c.byte_rate);
        EXPECT_EQ(le16(file, 32), c.block_align);
        EXPECT_EQ(le16(file, 34), c.bits);
        EXPECT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
        EXPECT_EQ(le32(file, 40), 0u);
    }
}

TEST(Wav, TwelveBitStereoHeader) {
    Bytes file = wav_file({12, 22050, 2}, {0x12, 0x34, 0x56});
    ASSERT_EQ(file.size(), 51u);
    EXPECT_EQ(le32(file, 4), 43u);
    EXPECT_EQ(le16(file, 22), 2u);
    EXPECT_EQ(le32(file, 24), 22050u);
    EXPECT_EQ(le32(file, 28), 4u * 22050);
    EXPECT_EQ(le16(file, 32), 4u);
    EXPECT_EQ(le16(file, 34), 16u);
    EXPECT_EQ(le32(file, 40), 7u);
    // The widened group, then the 3 bytes that no group fills, zero.
    EXPECT_EQ(Bytes(file.begin() + 44, file.end()), (Bytes{0x20, 0xC1, 0x60, 0xB5, 0, 0, 0}));
}

TEST(Wav, WidensGroups) {
    struct Case {
        Bytes group;
        Bytes widened;
    };
    const Case cases[] = {
        {{0x12, 0x34, 0x56}, {0x20, 0xC1, 0x60, 0xB5}},
        {{0x00, 0x00, 0x00}, {0x00, 0x80, 0x00, 0x80}},
        {{0xFF, 0xFF, 0xFF}, {0xF0, 0x7F, 0xF0, 0x7F}},
        {{0x00, 0x08, 0x00}, {0x00, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        std::uint8_t out[7];
        widen_12bit(c.group, 0, 3, out);
        EXPECT_EQ(Bytes(out, out + 4), c.widened);
    }
}

TEST(Wav, DataLengthAndTheBytesNoGroupFills) {
    struct Case {
        Bytes data;
        std::uint32_t length;  // D
        Bytes samples;
    };
    // Bytes the last group needs past the end of the sound are read as 0; bytes of the data that
    // no group fills are 0.
    const Case cases[] = {
        {{}, 3, {0, 0, 0}},
        {{0x12, 0x34, 0x56}, 7, {0x20, 0xC1, 0x60, 0xB5, 0, 0, 0}},
        {{0x12, 0x34, 0x56, 0xFF}, 8, {0x20, 0xC1, 0x60, 0xB5, 0xF0, 0x8F, 0x00, 0x80}},
        {{0x12, 0x34, 0x56, 0xFF, 0xFF}, 9, {0x20, 0xC1, 0x60, 0xB5, 0xF0, 0x7F, 0x00, 0x70, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.size());
        EXPECT_EQ(wav_data_length({12, 1, 1}, static_cast<std::uint32_t>(c.data.size())), c.length);
        Bytes file = wav_file({12, 8000, 1}, c.data);
        ASSERT_EQ(file.size(), 44u + c.length);
        EXPECT_EQ(le32(file, 40), c.length);
        EXPECT_EQ(le32(file, 4), c.length + 36);
        EXPECT_EQ(Bytes(file.begin() + 44, file.end()), c.samples);
    }
}

TEST(Wav, LastGroupReadsTheBytesAfterTheData) {
    // e = 4 inside a longer sound: the last group takes its b1 and b2 from what follows.
    const Bytes sound = {0x12, 0x34, 0x56, 0xFF, 0x00, 0x01, 0x99};
    std::uint8_t out[8];
    widen_12bit(sound, 0, 4, out);
    EXPECT_EQ(Bytes(out, out + 8), (Bytes{0x20, 0xC1, 0x60, 0xB5, 0xF0, 0x8F, 0x10, 0x80}));
}

TEST(Wav, ChannelCountAboveByteRange) {
    WavHeader header = make_wav_header({16, 1000, 0x1234}, 0);
    EXPECT_EQ(header[22], 0x34);
    EXPECT_EQ(header[23], 0);
    Bytes bytes(header.begin(), header.end());
    EXPECT_EQ(le32(bytes, 28), 2u * 0x1234 * 1000);
    EXPECT_EQ(le16(bytes, 32), 2u * 0x1234);
    // Byte rate wraps modulo 2^32, block alignment keeps its low 16 bits, bits their low 8.
    header = make_wav_header({0x1008, 0xFFFFFFFFu, 0x10001}, 0);
    bytes = Bytes(header.begin(), header.end());
    EXPECT_EQ(le32(bytes, 28), static_cast<std::uint32_t>(0x201u * 0x10001u * 0xFFFFFFFFu));
    EXPECT_EQ(le16(bytes, 32), (0x201u * 0x10001u) & 0xFFFF);
    EXPECT_EQ(bytes[34], 0x08);
    EXPECT_EQ(bytes[35], 0);
}

// The strict form: exactly the whole samples, two per three bytes and one for two left over, cut
// to whole frames, the same widened values as the extractor's file; the RIFF length that of the
// file; then the LIST chunk, its odd ISFT chunk followed by a pad byte.
TEST(Wav, StrictFormHoldsTheWholeSamplesAlone) {
    const Bytes list_chunk = {'L', 'I', 'S', 'T', 22, 0, 0, 0, 'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T',
                              9, 0, 0, 0, 'z', 'e', 'l', 'm', 'u', 's', 'i', 'c', 0, 0};
    struct Case {
        std::uint32_t bits, channels, e;
        std::size_t samples;
    };
    const Case cases[] = {
        {12, 1, 0, 0}, {12, 1, 1, 0}, {12, 1, 2, 1}, {12, 1, 3, 2}, {12, 1, 4, 2}, {12, 1, 5, 3},
        {12, 2, 5, 2},  // 3 whole samples: one frame and a half
        {12, 2, 6, 4}, {12, 2, 8, 4}, {12, 3, 9, 6}, {12, 0, 9, 0},
        {16, 2, 9, 0},  // no samples written for other depths, as in the extractor's file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.channels) +
                     " channels, e = " + std::to_string(c.e));
        Bytes data;
        for (std::uint32_t i = 0; i < c.e; ++i) data.push_back(static_cast<std::uint8_t>(0x35 * i + 7));
        const SoundFormat format{c.bits, 11025, c.channels};
        EXPECT_EQ(strict_wav_data_length(format, c.e), 2 * c.samples);
        const SoundHeader header{format, 0, c.e};
        std::map<std::string, Bytes> files;
        std::vector<std::uint8_t> buffer;
        ASSERT_EQ(write_wav("s.wav", header, data, buffer, test::memory_writer(files), WavForm::strict), 0);
        const Bytes& file = files["s.wav"];
        ASSERT_EQ(file.size(), 44 + 2 * c.samples + list_chunk.size());
        EXPECT_EQ(std::memcmp(file.data(), "RIFF", 4), 0);
        EXPECT_EQ(le32(file, 4), file.size() - 8);
        EXPECT_EQ(std::memcmp(file.data() + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ(le32(file, 16), 16u);
        EXPECT_EQ(le16(file, 20), 1u);
        EXPECT_EQ(le16(file, 22), c.channels);
        const std::uint32_t bits = c.bits == 12 ? 16 : c.bits;
        EXPECT_EQ(le32(file, 28), bits / 8 * c.channels * 11025);
        EXPECT_EQ(le16(file, 32), bits / 8 * c.channels);
        EXPECT_EQ(le16(file, 34), bits);
        EXPECT_EQ(std::memcmp(file.data() + 36, "data", 4), 0);
        EXPECT_EQ(le32(file, 40), 2 * c.samples);
        const Bytes widened = test::widened_12bit(data);
        EXPECT_EQ(Bytes(file.begin() + 44, file.begin() + 44 + static_cast<std::ptrdiff_t>(2 * c.samples)),
                  Bytes(widened.begin(), widened.begin() + static_cast<std::ptrdiff_t>(2 * c.samples)));
        EXPECT_EQ(Bytes(file.end() - static_cast<std::ptrdiff_t>(list_chunk.size()), file.end()), list_chunk);
    }
    // Channels and bits in all their 16 bits.
    const WavHeader header = make_strict_wav_header({0x1008, 1000, 0x1234}, 0);
    const Bytes bytes(header.begin(), header.end());
    EXPECT_EQ(le16(bytes, 22), 0x1234u);
    EXPECT_EQ(le16(bytes, 34), 0x1008u);
}

TEST(Wav, FileNames) {
    EXPECT_EQ(output_file_name(0), "zelmusic000.wav");
    EXPECT_EQ(output_file_name(7), "zelmusic007.wav");
    EXPECT_EQ(output_file_name(83), "zelmusic083.wav");
}

}  // namespace
}  // namespace zel
