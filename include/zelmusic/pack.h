// Writing bundles: entries of 12-bit samples, each cut into blocks stored with the codecs that
// carry them smallest, every payload checked by decoding it before it is written; a new bundle
// from entries (pack_bundle), or from an open one with some of its entries replaced
// (replace_bundle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zelmusic/bundle.h"
#include "zelmusic/diagnostic.h"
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

// Replacing entries of an open bundle, as zelbundle's `replace` does: a new bundle in which the
// entries named get new sounds and every other entry keeps its bytes. Every entry not named keeps
// its "COMP" header and, for each block, its size, codec number, fourth number and payload (only
// the payload offsets change with the new layout), so it extracts as it did, or fails with the
// same problems; records that shared an entry still share it. A replaced entry is made as
// pack_bundle makes one, and keeps the old sound's bytes before its "DATA" chunk (its sound tag
// and its 12 bytes, its chunks in their order; its last "FRMT" chunk gets 12 bits and the new
// rate and channels) and the old "COMP" header's two numbers; where several records shared the
// entry, only the one named gets the new sound. The directory keeps its records in their order,
// with their names (but for those renamed), their second numbers and their count.

// A new sound for the entry of record `index`, as a PackEntry gives one.
struct ReplaceEntry {
    int index = 0;                  // the record, as Record::index
    std::uint32_t sample_rate = 0;  // not 0
    std::uint32_t channels = 0;     // not 0
    std::vector<std::uint16_t> samples;  // 12-bit values, 0 to 4095, channels interleaved, whole
                                         // frames
};

// A new name for record `index`.
struct RenameRecord {
    int index = 0;
    std::string name;       // up to 8 bytes
    std::string extension;  // up to 4 bytes
};

enum class ReplaceStatus : std::uint8_t {
    ok,
    no_record,         // entry: the bundle has no record of that index
    named_twice,       // entry: a record given twice among the sounds, or twice among the renames
    bad_name,          // entry: a new name of more than 8 bytes or an extension of more than 4
    bad_format,        // entry: as PackStatus
    bad_sample,        // entry: as PackStatus
    too_long,          // entry: the sound, after the old sound's bytes it keeps, needs more than
                       // one entry's 2500 blocks or 30,000,000 bytes
    records_cut,       // the bundle's directory is cut short by the end of its file
    too_many_records,  // the bundle has more than 1,048,576 (2^20) records, which replacing holds
    not_in_file,       // entry: an entry to be kept whose bytes are not all in the file (the
                       // diagnostics say why); it can only be replaced
    unreadable,        // the bundle could not be read as its size promised (entry: the record
                       // being read, or -1 for the directory; error: the errno, or 0)
    too_large,         // entry: with it the bundle would pass the 4 GiB its 32-bit offsets reach
                       // (-1: with its directory)
    mismatch,          // entry: a payload made does not decode back to its bytes (a fault here)
    write_failed,      // `error` holds the errno (EEXIST: the file is there and `replace` is false)
};

struct ReplaceResult {
    ReplaceStatus status = ReplaceStatus::ok;
    int entry = -1;  // the record it is about
    int error = 0;
    // What reading the bundle met: why an entry to be kept is not in the file (not_in_file),
    // and for each replaced entry whose old sound could not be read (its new sound then keeps
    // none of its chunks), what that reading met.
    std::vector<Diagnostic> diagnostics;
};

// The bundle `bundle` with the entries of `sounds` replaced and the records of `renames` renamed,
// into `out` (emptied first). Every sound and name is checked, and every entry to be kept looked
// at, before any is written; a bundle that fails leaves `out` empty.
ZELMUSIC_EXPORT ReplaceResult replace_bundle(Bundle& bundle, std::span<const ReplaceEntry> sounds,
                                             std::span<const RenameRecord> renames,
                                             std::vector<std::uint8_t>& out);

// The same bundle written to `path`, under a temporary name beside it until it is complete; an
// existing file is replaced only when `replace` is set, the file `bundle` was opened from too,
// which is then replaced only once the new one is complete (the open bundle goes on reading the
// old one). On failure no file takes the name.
ZELMUSIC_EXPORT ReplaceResult replace_bundle_file(Bundle& bundle, std::span<const ReplaceEntry> sounds,
                                                  std::span<const RenameRecord> renames,
                                                  const std::string& path, bool replace = false);

}  // namespace zelmusic
