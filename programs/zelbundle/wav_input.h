// PCM WAV files as pack takes them: a RIFF/WAVE file whose "fmt " chunk says PCM (format 1, or
// the extensible form with the PCM sub-format), 8 or 16 bits per sample, 1 or 2 channels, and
// a "data" chunk of whole frames. Numbers in a WAV file are little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/input_stream.h"

namespace zel {

struct WavInput {
    std::uint32_t channels = 0;
    std::uint32_t bits_per_sample = 0;
    std::uint32_t sample_rate = 0;
    std::uint64_t data_offset = 0;  // the sample bytes in the file
    std::uint64_t data_length = 0;
    std::uint64_t samples = 0;      // all channels together
};

// Reads and checks the chunks of the file open in `stream`; every read is checked against the
// file's size. False, with `error` saying what is wrong, for anything pack cannot take.
bool read_wav_header(InputStream& stream, WavInput& wav, std::string& error);

// The samples as unsigned 12-bit values, in the file's order: a 16-bit sample s becomes
// (s + 32768) >> 4, which the extractor widens back to s with its lowest 4 bits cleared; an
// 8-bit sample u becomes u << 4, which it widens to (u - 128) * 256.
bool read_wav_samples(InputStream& stream, const WavInput& wav,
                      std::vector<std::uint16_t>& samples, std::string& error);

}  // namespace zel
