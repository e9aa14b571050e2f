// What pack, pack --manifest and replace say of the sounds they read: the words for a sound that
// cannot be packed, the codecs of an entry, the output bundle's checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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

// What a run says of inputs that cannot be packed: the first max_said_failures, then no more are
// opened (a run of 100,000 broken files stops early, and what reading them holds stays small) nor
// said, and one line counts the rest.
inline constexpr std::size_t max_said_failures = 10;
struct FailureCount {
    std::size_t said = 0;            // failures said
    std::uint64_t not_said = 0;      // failures past those, not said
    std::uint64_t not_checked = 0;   // inputs not opened
    std::vector<char> skipped;       // by input: not opened, for its failure not to be said
};

// `source` for input `index` of `count`, not opened once the failures said reach the bound.
zelmusic::SoundSource checked_while_few_fail(zelmusic::SoundSource source, FailureCount& count,
                                             std::size_t index, std::size_t inputs);

// For a failure of input `index`: true when it is to be said (it is counted either way).
bool say_failure(FailureCount& count, std::size_t index);

// The line that counts what was not said, when there is any: "zelbundle: 99990 more inputs were
// not checked, after 10 that cannot be packed".
void report_failures_not_said(const FailureCount& count, const char* inputs);

}  // namespace zel
