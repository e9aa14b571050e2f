// What packing and replacing share: a sound source read and rounded to 12 bits, its sound encoded
// around the head of a sound (a fresh one for a new entry, the old sound's for a replaced one),
// and the sources of the whole-vector calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "writer/block_encoder.h"
#include "writer/pack_sound.h"
#include "writer/sound_head.h"
#include "zelmusic/pack.h"
#include "zelmusic/sound_source.h"

namespace zelmusic::api {

// A rate and a channel count that are not 0, and `samples` in whole frames.
bool whole_frames(std::uint32_t sample_rate, std::uint32_t channels, std::size_t samples);

// Whether every value is a 12-bit sample.
bool samples_fit(std::span<const std::uint16_t> samples);

// A source over 12-bit samples held by the caller (who keeps them while it is read): each value
// v yields (v - 2048) / 2048, which rounds back to v; its samples are exact.
SoundSource samples_source(std::uint32_t sample_rate, std::uint32_t channels,
                           std::span<const std::uint16_t> samples);

// A sound read from its source and encoded, or why not.
struct MadeSound {
    PackStatus status = PackStatus::ok;
    SoundFacts facts;
    std::uint64_t samples_read = 0;  // before an odd count is made even
    zel::PackedSound packed;
};

// Opens `source` and checks its form, and its length against the room of `head`: ok (the source
// left open), source_failed, bad_format or too_long (the source ended), with `facts.form` and
// `facts.sample_room`.
PackStatus open_source(const SoundSource& source, const zel::SoundHead& head, SoundFacts& facts);

// Ends a source opened for a check.
void end_source(const SoundSource& source);

// Reads the source that open_source opened (`made.facts` as it left them) as 12-bit samples, ends
// it, and encodes the sound of `head` around them (encode_around_head).
void encode_source(const SoundSource& source, const zel::SoundHead& head,
                   zel::BlockEncoder& encoder, MadeSound& made);

// open_source and encode_source.
void make_sound(const SoundSource& source, const zel::SoundHead& head, zel::BlockEncoder& encoder,
                MadeSound& made);

// The status and facts of encoding 12-bit `samples` around `head` (encode_around_head).
PackStatus encode_samples(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                          std::uint32_t channels, const zel::SoundHead& head,
                          zel::BlockEncoder& encoder, zel::PackedSound& packed, SoundFacts& facts);

}  // namespace zelmusic::api
