// PCM samples as a 12-bit sound: the 12-bit value stored for a sample, and the assembled sound
// of such samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "writer/sound_builder.h"

namespace zel {

// The 12-bit step nearest to a sample in [-1, 1) (a 16-bit sample s is s / 32768), halves
// rounded up, clamped to 0 .. 4095; NaN is silence. A sample that the extractor widened comes
// back exactly; a 16-bit sample s becomes min((s + 32768 + 8) >> 4, 4095).
std::uint16_t sample_of_unit(double sample);

inline std::uint16_t sample_of_16bit(std::int16_t sample) { return sample_of_unit(sample / 32768.0); }

enum class PcmSoundStatus : std::uint8_t {
    ok,
    sample_too_large,  // a sample above 4095
    too_long,          // the samples do not fit a DATA chunk's 32-bit length
};

// The assembled sound of 12-bit `samples` (0 to 4095, channels interleaved) around `head`, the
// bytes of a sound before its "DATA" tag (fresh_sound_head() for a new one): its "FRMT" chunk at
// `frmt_offset` gets 12 bits per sample, `sample_rate` and `channels` (no_frmt: such a chunk is
// added), as rebuild_sound lays it out; then "DATA" with the samples packed two in three bytes
// (pack_12bit). An odd number of samples gets one of silence more, so that the DATA length is a
// multiple of 3, as every sound the writer makes has it. too_long also for a head that is not
// one.
PcmSoundStatus build_12bit_sound(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                                 std::uint32_t channels, std::span<const std::uint8_t> head,
                                 std::size_t frmt_offset, BuiltSound& sound);

}  // namespace zel
