// The assembled sound: the "yBRE" sound tag, 12 bytes, then tag chunks up to "DATA".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/diagnostic.h"

namespace zel {

// From the last "FRMT" chunk before "DATA"; all zero when there is none.
struct SoundFormat {
    std::uint32_t bits_per_sample = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
};

struct SoundHeader {
    SoundFormat format;
    std::size_t data_offset = 0;    // first byte of the sample data, just past the DATA length
    std::uint32_t data_length = 0;  // e, cut to the bytes that follow the length field
};

// Checks the sound tag and walks the tag chunks of `sound` (the assembled bytes, exactly as many
// as were assembled); `entry` is the sound's number in what is reported. Returns `ok` with
// `header` filled in, `bad_sound_tag`, or `no_data_chunk` when the walk reaches the end of the
// sound before a whole DATA chunk header. A DATA length past the end of the sound is cut to what
// is there (data_truncated).
EntryStatus parse_sound_header(std::span<const std::uint8_t> sound, int entry,
                               const DiagnosticSink& sink, SoundHeader& header);

}  // namespace zel
