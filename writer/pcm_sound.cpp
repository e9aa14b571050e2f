/*
 * Turns samples into 12-bit steps and packs them, in pairs, into a layout that rebuild_sound puts
 * around an existing head.
 */
#include "writer/pcm_sound.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "format/format.h"

namespace zel {

std::uint16_t sample_of_unit(double sample) {
    constexpr double half_range = packed_silence;
    // A 16-bit sample of 8 gives 0.5 + 2048 + 0.5, so 2049; one of 7 gives 2048.
    const double step = std::floor(sample * half_range + half_range + 0.5);
    // The negated test also catches NaN, which fails every ordered comparison; NaN and negative
    // steps must leave before the cast below, which is undefined for values outside the type's
    // range.
    if (!(step >= 0)) return static_cast<std::uint16_t>(std::isnan(sample) ? packed_silence : 0);
    return static_cast<std::uint16_t>(std::min(step, double{max_packed_sample}));
}

PcmSoundStatus build_12bit_sound(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                                 std::uint32_t channels, std::span<const std::uint8_t> head,
                                 std::size_t frmt_offset, BuiltSound& sound) {
    SoundLayout layout;
    layout.bits_per_sample = packed_sample_bits;
    layout.sample_rate = sample_rate;
    layout.channels = channels;
    // Five samples pack as four into 6 bytes, then the fifth with silence into 3 more, without
    // copying the input.
    const std::size_t even = samples.size() / 2 * 2;
    if (!pack_12bit(samples.first(even), layout.data)) return PcmSoundStatus::sample_too_large;
    if (even != samples.size()) {
        const std::uint16_t last[2] = {samples.back(), static_cast<std::uint16_t>(packed_silence)};
        std::vector<std::uint8_t> group;
        if (!pack_12bit(last, group)) return PcmSoundStatus::sample_too_large;
        layout.data.insert(layout.data.end(), group.begin(), group.end());
    }
    return rebuild_sound(head, frmt_offset, layout, sound) == BuildStatus::ok ? PcmSoundStatus::ok
                                                                               : PcmSoundStatus::too_long;
}

}  // namespace zel
