// What pack, pack --manifest and replace say of the sounds they read: the words for a sound that
// cannot be packed, the codecs of an entry, the output bundle's checks.
#pragma once

#include <cstdint>
#include <string>

#include <zelmusic/pack.h>

#include "frontend/sound_file.h"

namespace zel {

// The whole message for the sound of `file` that the library could not check or make, `status`
// and `facts` saying why (source_failed: the file's own error).
std::string sound_problem(const SoundFileSource& file, zelmusic::PackStatus status,
                          const zelmusic::SoundFacts& facts);

// The codec numbers of an entry's blocks, ascending, each once: "0,1,4"; "none" for none.
std::string codec_list(const zelmusic::SoundFacts& facts);

// The -v line's account of a sound: "16-bit stereo at 22050 Hz, 1000 samples, 3 blocks, codecs 0,1".
std::string sound_account(const SoundFileSource& file, const zelmusic::SoundFacts& facts);

// Whether OUT.bun may be written: not a directory, and not already there without --force.
// Problems are said.
bool output_usable(const std::string& path, bool force);

// The size of the file at `path` (a bundle just written); 0 when it cannot be learned.
std::uint64_t file_size_of(const std::string& path);

// Says the input's notes on standard error.
void report_notes(const SoundInput& input);

}  // namespace zel
