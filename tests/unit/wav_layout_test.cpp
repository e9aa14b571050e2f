// What a WAV file's chunks say of its samples (zelmusic/wav_layout.h): the extractor's layout, the
// length that runs to the end, the strict form's mark, and files whose chunks lie or are cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zelmusic/wav_layout.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

void put_le32(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_chunk(Bytes& bytes, const char* tag, std::uint32_t length, const Bytes& body) {
    bytes.insert(bytes.end(), tag, tag + 4);
    put_le32(bytes, length);
    bytes.insert(bytes.end(), body.begin(), body.end());
}

// A RIFF/WAVE file: a fmt chunk, `before`, a data chunk of `length` (its body `data` bytes), what
// follows.
Bytes wav(std::uint32_t length, std::size_t data, const Bytes& after = {}, const Bytes& before = {}) {
    Bytes bytes = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF, 'W', 'A', 'V', 'E'};
    put_chunk(bytes, "fmt ", 16, Bytes(16, 0));
    bytes.insert(bytes.end(), before.begin(), before.end());
    put_chunk(bytes, "data", length, Bytes(data, 0x11));
    bytes.insert(bytes.end(), after.begin(), after.end());
    return bytes;
}

Bytes strict_mark(const char* software = "zelmusic") {
    Bytes item;
    put_chunk(item, "ISFT", 9, Bytes(software, software + 9));
    item.push_back(0);
    Bytes list = {'I', 'N', 'F', 'O'};
    list.insert(list.end(), item.begin(), item.end());
    Bytes out;
    put_chunk(out, "LIST", static_cast<std::uint32_t>(list.size()), list);
    return out;
}

zelmusic::WavData data_of(const Bytes& file, zelmusic::WavSampleForm form) {
    const zelmusic::ByteReader read = [&file](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (offset > file.size() || out.size() > file.size() - offset) return false;
        std::memcpy(out.data(), file.data() + offset, out.size());
        return true;
    };
    return zelmusic::read_wav_data(file.size(), read, form);
}

TEST(WavLayout, TheDataChunkSaysTheFramesAsTheExtractorWroteThem) {
    using zelmusic::WavDataStatus;
    const zelmusic::WavSampleForm mono16{1, 2, true};
    const zelmusic::WavSampleForm stereo16{2, 2, true};
    const zelmusic::WavSampleForm stereo24{2, 3, false};
    const zelmusic::WavSampleForm vorbis{2, 0, false};
    struct Case {
        const char* what;
        Bytes file;
        zelmusic::WavSampleForm form;
        WavDataStatus status;
        std::uint64_t frames;
        std::uint64_t left_over;
        bool exact;
    };
    // The extractor's odd data length ends in slack bytes it leaves zero: 3 when the length is
    // 3 past a multiple of 4, else 1.
    const auto extractor = [](std::uint32_t length) {
        Bytes file = wav(length, length);
        const std::size_t slack = length % 4 == 3 ? 3 : 1;
        std::fill(file.end() - static_cast<std::ptrdiff_t>(slack), file.end(), 0);
        return file;
    };
    const Bytes padded = [&extractor] {
        Bytes body = extractor(7);  // 4 packed bytes as 4 samples and 3 bytes
        body.push_back(0);          // the chunk's pad byte
        return body;
    }();
    // 16-bit stereo with a stray byte after its last whole frame, as another program may write
    // it: the slack would be that byte, which is not zero.
    const Bytes stray = wav(88'201, 88'201, Bytes{0});
    // A chunk of an odd length is followed by a pad byte, which its length does not count.
    Bytes odd_chunk;
    put_chunk(odd_chunk, "note", 3, Bytes{'a', 'b', 'c', 0});
    const std::vector<Case> cases = {
        {"plain", wav(8, 8), stereo16, WavDataStatus::ok, 2, 0, false},
        {"inside a frame", wav(10, 10), stereo16, WavDataStatus::ok, 2, 2, false},
        {"after an odd chunk's pad byte", wav(8, 8, {}, odd_chunk), stereo16, WavDataStatus::ok, 2, 0, false},
        {"the extractor's, mono", padded, mono16, WavDataStatus::ok, 2, 0, true},
        {"the extractor's, stereo", extractor(11), stereo16, WavDataStatus::ok, 2, 0, true},
        {"the extractor's, odd samples", extractor(9), stereo16, WavDataStatus::ok, 1, 2, true},
        {"the extractor's, a large one", extractor(88'201), stereo16, WavDataStatus::ok, 22'049, 2, true},
        {"a stray byte, not the extractor's", stray, stereo16, WavDataStatus::ok, 22'050, 1, false},
        {"odd, slack not zero", wav(11, 11), stereo16, WavDataStatus::ok, 2, 3, false},
        {"an odd length of 24-bit", wav(9, 9), stereo24, WavDataStatus::ok, 1, 3, false},
        {"to the end of the file", wav(0xFFFF'FFFF, 13), stereo16, WavDataStatus::ok, 3, 1, false},
        {"cut short", wav(100, 10), stereo16, WavDataStatus::cut_short, 0, 0, false},
        {"no fixed sample size", wav(10, 10), vorbis, WavDataStatus::no_frames, 0, 0, false},
        {"strict", wav(10, 10, strict_mark()), stereo16, WavDataStatus::ok, 2, 2, true},
        {"strict, mono", wav(6, 6, strict_mark()), mono16, WavDataStatus::ok, 3, 0, true},
        {"another software", wav(8, 8, strict_mark("othersoft")), stereo16, WavDataStatus::ok, 2, 0, false},
        {"no RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, stereo16, WavDataStatus::not_wav, 0, 0, false},
        {"shorter than a header", Bytes{'R', 'I', 'F', 'F'}, stereo16, WavDataStatus::not_wav, 0, 0, false},
    };
    for (const Case& c : cases) {
        const zelmusic::WavData data = data_of(c.file, c.form);
        EXPECT_EQ(data.status, c.status) << c.what;
        EXPECT_EQ(data.frames, c.frames) << c.what;
        EXPECT_EQ(data.left_over, c.left_over) << c.what;
        EXPECT_EQ(data.exact_samples, c.exact) << c.what;
    }
}

TEST(WavLayout, ChunksThatLieAboutTheirLengthsAreWalkedOnlyInTheFile) {
    // A chunk of 0xFFFFFFFE bytes before the data chunk, a LIST chunk that says more than the
    // file holds, an ISFT chunk cut by the end of the file.
    Bytes huge = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
    put_chunk(huge, "junk", 0xFFFF'FFFE, Bytes(4, 0));
    EXPECT_EQ(data_of(huge, {2, 2, true}).status, zelmusic::WavDataStatus::not_wav);

    Bytes list;
    put_chunk(list, "LIST", 0xFFFF'FFF0, Bytes{'I', 'N', 'F', 'O', 'I', 'S', 'F', 'T', 9, 0, 0, 0, 'z', 'e'});
    const zelmusic::WavData cut = data_of(wav(8, 8, list), {2, 2, true});
    EXPECT_EQ(cut.status, zelmusic::WavDataStatus::ok);
    EXPECT_FALSE(cut.strict);
}

}  // namespace
