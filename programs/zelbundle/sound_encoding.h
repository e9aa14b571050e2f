// What pack and replace share: a sound input encoded as an entry around the head of a sound (a
// fresh one, or the bytes an entry had before its sample data), and the output bundle's checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "output/sound_header.h"
#include "programs/zelbundle/sound_input.h"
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

// How many 12-bit samples an entry with `head` holds.
std::uint64_t head_sample_room(const SoundHead& head);

// Reads `input` as 12-bit samples and encodes the sound of `head` around them: the "FRMT" chunk
// gets 12 bits and the input's rate and channels, the blocks the codecs that store them
// smallest. The sound made is read back with the extractor's tag walk, which must find its own
// DATA chunk. False, with a whole message in `error`, when it cannot be made.
bool encode_input(SoundInput& input, const SoundHead& head, BlockEncoder& encoder,
                  PackedSound& packed, std::uint64_t& samples, std::string& error);

// The codec numbers of the blocks, ascending, each once: "0,1,4".
std::string codec_list(const PackedSound& packed);

// Whether OUT.bun may be written: not a directory, and not already there without --force.
// Problems are said.
bool output_usable(const std::string& path, bool force);

// Says the input's notes on standard error.
void report_notes(const SoundInput& input);

}  // namespace zel
