// A sound made anew around the bytes that another one had before its sample data (its head:
// the sound tag and its 12 bytes, then its chunks as the tag walk passed them, in their order),
// or around a fresh head: what replace keeps of an entry whose sound it replaces, and what pack
// makes from a manifest's description of a sound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "output/sound_header.h"
#include "writer/block_encoder.h"
#include "writer/pack_sound.h"

namespace zel {

// The bytes of a sound before its "DATA" tag, and where its last "FRMT" chunk stands in them.
struct SoundHead {
    std::vector<std::uint8_t> bytes;
    std::size_t frmt_offset = static_cast<std::size_t>(-1);  // none
};

// The head of a new sound: the sound tag and its 12 zero bytes; a "FRMT" chunk is added.
SoundHead fresh_head();

// Where, of the chunks the tag walk passes, the last "FRMT" and the DATA chunk stand.
struct ChunkPlaces {
    std::size_t frmt = static_cast<std::size_t>(-1);  // none
    std::size_t data = static_cast<std::size_t>(-1);
};

// A sink for the tag walk that keeps the places in `places`, which must outlive it.
ChunkSink place_sink(ChunkPlaces& places);

// The head of an assembled sound: its bytes up to the DATA tag, and its last "FRMT" chunk.
SoundHead head_of(std::span<const std::uint8_t> sound, const ChunkPlaces& places);

// The most 12-bit samples that one entry holds after `head_bytes` bytes of sound before its sample
// data: every block of at most block_size bytes, none across the start of the sample data, and
// no more than max_assembled bytes, in whole groups of three bytes.
std::uint64_t entry_sample_room(std::uint64_t head_bytes);

// How many 12-bit samples an entry with `head` holds.
std::uint64_t head_sample_room(const SoundHead& head);

enum class HeadSoundStatus : std::uint8_t {
    ok,
    bad_sample,      // a sample above 4095
    too_long,        // the sound does not fit a DATA chunk, or the head is not one (a fault)
    data_not_found,  // the extractor's tag walk over the sound made does not find its own DATA
                     // chunk where it was put, whole
    not_packed,      // pack_sound failed; `pack` says how
};

struct HeadSoundResult {
    HeadSoundStatus status = HeadSoundStatus::ok;
    PackResult pack;
};

// Encodes the sound of `head` around 12-bit `samples` (channels interleaved; an odd number gets
// a sample of silence more, as build_12bit_sound does): its "FRMT" chunk gets 12 bits and the
// rate and channels, the rest of the head its bytes as they were, and the blocks the codecs that
// store them smallest (pack_sound, every payload checked). The sound made is read back with the
// extractor's tag walk, which must find its own DATA chunk.
HeadSoundResult encode_around_head(std::span<const std::uint16_t> samples, std::uint32_t sample_rate,
                                   std::uint32_t channels, const SoundHead& head,
                                   BlockEncoder& encoder, PackedSound& packed);

}  // namespace zel
