// What pack_bundle and replace_bundle share: the check of a sound's format, and its packing
// around the head of a sound (a fresh one for pack_bundle, the old sound's for replace_bundle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "writer/block_encoder.h"
#include "writer/pack_sound.h"
#include "writer/sound_head.h"
#include "zelmusic/pack.h"

namespace zelmusic::api {

// A rate and a channel count that are not 0, and `samples` in whole frames.
bool whole_frames(std::uint32_t sample_rate, std::uint32_t channels, std::size_t samples);

// The sound of 12-bit `samples` around `head`, cut into blocks: ok, bad_sample, too_long, or
// mismatch for a fault.
PackStatus pack_around_head(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                            std::uint32_t channels, const zel::SoundHead& head,
                            zel::BlockEncoder& encoder, zel::PackedSound& packed);

}  // namespace zelmusic::api
