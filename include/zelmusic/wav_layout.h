// What a WAV file's own chunks say of its samples, for a program that packs WAV files: its data
// chunk, the extractor's layout (an odd data length in a 16-bit file whose slack bytes, the last
// 3 or 1 of the length, are zero: 4e/3 + 3 bytes for e packed bytes, the whole samples the first
// (length - 3) / 2; with a byte that is not zero there, the file's whole frames), the length that runs to the end
// of the file (0xFFFFFFFF, as a program writing to a pipe leaves it), and the mark of the strict
// form that zelbundle extract --strict-wav writes (a "LIST" chunk of type "INFO" after the data,
// with an "ISFT" chunk naming the software). The chunk walk reads only what lies in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "zelmusic/export.h"

namespace zelmusic {

// Reads `bytes.size()` bytes at `offset` of the file into `bytes`; false when it cannot.
using ByteReader = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> bytes)>;

// The samples as a WAV reader gives them: how many channels, and the bytes of one sample (0 for
// an encoding that has no fixed size); `pcm16` for 16-bit integer samples.
struct WavSampleForm {
    std::uint32_t channels = 0;
    std::uint32_t sample_bytes = 0;
    bool pcm16 = false;
};

enum class WavDataStatus : std::uint8_t {
    ok = 0,          // `frames` are the whole frames the data chunk holds
    not_wav = 1,     // no RIFF/WAVE file, or no data chunk header lies in it: nothing said here
    cut_short = 2,   // the data chunk's length runs past the end of the file
    no_frames = 3,   // the samples have no fixed size: the chunk's length says nothing of them
};

struct WavData {
    WavDataStatus status = WavDataStatus::not_wav;
    std::uint32_t length = 0;         // the data chunk's length field
    std::uint64_t available = 0;      // the bytes from the data chunk's samples to the end of the file
    std::uint64_t bytes = 0;          // the bytes the samples are taken from
    std::uint64_t frame_bytes = 0;    // of one frame
    std::uint64_t frames = 0;         // whole frames
    std::uint64_t left_over = 0;      // bytes after them in the chunk, which no whole frame holds
    bool exact_samples = false;       // the extractor's layout or the strict form: the samples
                                      // are exactly those of the sound the file was made from
    bool strict = false;              // the strict form's mark is there
    bool chunks_in_file = true;       // every chunk but the data chunk lies within the file, and
                                      // every item of a LIST chunk within it (one that runs past
                                      // its end is a file cut short or damaged, which no reader
                                      // should walk)
};

// The data chunk of the file of `file_size` bytes that `read` reads, and the frames of `form`
// it holds. The chunks are walked to the end of the file (the RIFF length is not trusted).
ZELMUSIC_EXPORT WavData read_wav_data(std::uint64_t file_size, const ByteReader& read,
                                      const WavSampleForm& form);

}  // namespace zelmusic
