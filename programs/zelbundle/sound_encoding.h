// What pack and replace share: a sound input encoded as an entry around the head of a sound (a
// fresh one, or the bytes an entry had before its sample data: writer/sound_head.h), and the
// output bundle's checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "programs/zelbundle/sound_input.h"
#include "writer/pack_sound.h"
#include "writer/sound_head.h"

namespace zel {

// Reads `input` as 12-bit samples and encodes the sound of `head` around them (encode_around_head):
// the "FRMT" chunk gets 12 bits and the input's rate and channels, the blocks the codecs that
// store them smallest. False, with a whole message in `error`, when it cannot be made.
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
