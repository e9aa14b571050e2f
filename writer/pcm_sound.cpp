#include "writer/pcm_sound.h"

#include "format/format.h"

namespace zel {

PcmSoundStatus build_12bit_sound(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                                 std::uint32_t channels, BuiltSound& sound) {
    SoundLayout layout;
    layout.bits_per_sample = packed_sample_bits;
    layout.sample_rate = sample_rate;
    layout.channels = channels;
    if (!pack_12bit(samples, layout.data)) return PcmSoundStatus::sample_too_large;
    if (samples.size() % 2 == 1) {
        layout.data.back() = static_cast<std::uint8_t>(layout.data.back() | 0x80);
    }
    return build_sound(layout, sound) == BuildStatus::ok ? PcmSoundStatus::ok
                                                         : PcmSoundStatus::too_long;
}

}  // namespace zel
