// PCM samples as a 12-bit sound: the 12-bit value stored for a 16-bit or an 8-bit PCM sample,
// and the assembled sound of such samples.
#pragma once

#include <cstdint>
#include <span>

#include "writer/sound_builder.h"

namespace zel {

// A signed 16-bit sample s as (s + 32768) >> 4, which the extractor widens back to s with its
// lowest 4 bits cleared.
constexpr std::uint16_t sample_of_16bit(std::int16_t sample) {
    return static_cast<std::uint16_t>((sample + 32768) >> 4);
}

// An unsigned 8-bit sample u as u << 4, which the extractor widens to (u - 128) * 256.
constexpr std::uint16_t sample_of_8bit(std::uint8_t sample) {
    return static_cast<std::uint16_t>(sample << 4);
}

enum class PcmSoundStatus : std::uint8_t {
    ok,
    sample_too_large,  // a sample above 4095
    too_long,          // the samples do not fit a DATA chunk's 32-bit length
};

// The assembled sound of 12-bit `samples` (0 to 4095, channels interleaved): a "FRMT" chunk of
// 12 bits per sample, `sample_rate` and `channels`, then "DATA" with the samples packed two in
// three bytes (pack_12bit). The extractor widens the last group whole, so the unused top nibble
// of an odd last sample's group becomes a sample of its own: it is set to 8, which widens to
// silence.
PcmSoundStatus build_12bit_sound(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                                 std::uint32_t channels, BuiltSound& sound);

}  // namespace zel
