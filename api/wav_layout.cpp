// zelmusic/wav_layout.h over the writer's reading of WAV chunks.
#include "zelmusic/wav_layout.h"

#include "writer/wav_input.h"

namespace zelmusic {

namespace {

// A data chunk length that says "to the end of the file".
constexpr std::uint32_t streamed_length = 0xFFFF'FFFF;

// Whether the odd-length data chunk of `length` bytes at `body` can be the extractor's: the slack
// bytes that end its D bytes (3 when D is 3 past a multiple of 4, else 1), which no group of
// samples fills, are zero as the extractor leaves them. A file that another program wrote with
// a stray byte after its last whole frame has that byte where the slack would be.
bool extractor_slack(const ByteReader& read, std::uint64_t body, std::uint32_t length) {
    const std::size_t slack = length % 4 == 3 ? 3 : 1;
    std::uint8_t end[3] = {};
    if (!read(body + length - slack, std::span<std::uint8_t>(end, slack))) return false;
    for (std::size_t i = 0; i < slack; ++i) {
        if (end[i] != 0) return false;
    }
    return true;
}

}  // namespace

WavData read_wav_data(std::uint64_t file_size, const ByteReader& read, const WavSampleForm& form) {
    WavData data;
    data.chunks_in_file = zel::wav_chunks_in_file(file_size, read);
    std::uint64_t body = 0;
    std::uint32_t length = 0;
    if (!zel::find_wav_data(file_size, read, body, length)) return data;
    data.length = length;
    data.strict = length != streamed_length &&
                  zel::strict_wav_marked(file_size, read, body + std::uint64_t{length} + (length & 1));
    data.available = file_size - body;
    data.frame_bytes = std::uint64_t{form.sample_bytes} * form.channels;
    data.bytes = length;
    if (length == streamed_length) {
        data.bytes = data.available;  // written to a pipe: the samples run to the end of the file
    } else if (length > data.available) {
        data.status = WavDataStatus::cut_short;
        return data;
    }
    data.status = WavDataStatus::ok;
    if (data.strict && data.frame_bytes != 0) {
        // The strict form: the data chunk holds the sound's whole samples, no padding.
        data.frames = data.bytes / data.frame_bytes;
        data.left_over = data.bytes % data.frame_bytes;
        data.exact_samples = true;
    } else if (form.pcm16 && form.channels != 0 && length % 2 == 1 && length != streamed_length &&
               length >= 3 && extractor_slack(read, body, length)) {
        // No ordinary 16-bit file has an odd data length: this is the extractor's, 4e/3 + 3
        // bytes for e packed bytes, whose whole samples are the first (D - 3) / 2.
        const std::uint64_t samples = (data.bytes - 3) / 2;
        data.frames = samples / form.channels;
        data.left_over = (samples % form.channels) * 2;
        data.exact_samples = true;
    } else if (data.frame_bytes != 0) {
        data.frames = data.bytes / data.frame_bytes;
        data.left_over = data.bytes % data.frame_bytes;
    } else {
        data.status = WavDataStatus::no_frames;
    }
    return data;
}

}  // namespace zelmusic
