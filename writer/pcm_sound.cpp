#include "writer/pcm_sound.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "format/format.h"

namespace zel {

std::uint16_t sample_of_unit(double sample) {
    constexpr double half_range = packed_silence;
    const double step = std::floor(sample * half_range + half_range + 0.5);
    if (!(step >= 0)) return static_cast<std::uint16_t>(std::isnan(sample) ? packed_silence : 0);
    return static_cast<std::uint16_t>(std::min(step, double{max_packed_sample}));
}

PcmSoundStatus build_12bit_sound(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                                 std::uint32_t channels, BuiltSound& sound) {
    SoundLayout layout;
    layout.bits_per_sample = packed_sample_bits;
    layout.sample_rate = sample_rate;
    layout.channels = channels;
    std::vector<std::uint16_t> whole(samples.begin(), samples.end());
    if (whole.size() % 2 == 1) whole.push_back(static_cast<std::uint16_t>(packed_silence));
    if (!pack_12bit(whole, layout.data)) return PcmSoundStatus::sample_too_large;
    return build_sound(layout, sound) == BuildStatus::ok ? PcmSoundStatus::ok
                                                         : PcmSoundStatus::too_long;
}

}  // namespace zel
