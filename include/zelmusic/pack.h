// Writing bundles: entries of 12-bit samples, each cut into blocks stored with the codecs that
// carry them smallest, every payload checked by decoding it before it is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zelmusic/export.h"

namespace zelmusic {

// One entry of a bundle to write: its directory name and its sound.
struct PackEntry {
    std::string name;               // up to 8 bytes
    std::string extension;          // up to 4 bytes
    std::uint32_t sample_rate = 0;  // not 0
    std::uint32_t channels = 0;     // not 0
    std::vector<std::uint16_t> samples;  // 12-bit values, 0 to 4095, channels interleaved, whole
                                         // frames
};

// 16-bit PCM samples as the 12-bit values an entry stores: s becomes (s + 32768) >> 4, which
// extraction widens back to s with its lowest 4 bits cleared.
ZELMUSIC_EXPORT std::vector<std::uint16_t> samples_from_16bit(std::span<const std::int16_t> samples);

enum class PackStatus : std::uint8_t {
    ok,
    bad_name,      // entry: more than 8 name bytes or 4 extension bytes
    bad_format,    // entry: a sample rate or channel count of 0, or samples that are no whole
                   // number of frames
    bad_sample,    // entry: a sample above 4095
    too_long,      // entry: the sound needs more than one entry's 2500 blocks or 30,000,000 bytes
    too_large,     // entry: with it the bundle would pass the 4 GiB its 32-bit offsets reach
    mismatch,      // entry: a payload made does not decode back to its bytes (a fault here)
    write_failed,  // `error` holds the errno (EEXIST: the file is there and `replace` is false)
};

struct PackResult {
    PackStatus status = PackStatus::ok;
    std::size_t entry = 0;  // the index in `entries` of the entry it is about
    int error = 0;
};

// A bundle of `entries`, in order, into `bundle` (emptied first).
ZELMUSIC_EXPORT PackResult pack_bundle(std::span<const PackEntry> entries,
                                       std::vector<std::uint8_t>& bundle);

// The same bundle written to `path`, under a temporary name beside it until it is complete; an
// existing file is replaced only when `replace` is set. On failure no file takes the name.
ZELMUSIC_EXPORT PackResult pack_bundle_file(std::span<const PackEntry> entries,
                                            const std::string& path, bool replace = false);

// Replacing entries of an existing bundle (zelbundle's `replace`) belongs here too, beside
// pack_bundle: it will take PackEntry records and give a PackResult.

}  // namespace zelmusic
