// What reading a bundle can meet, as values: every function that reads a bundle hands back the
// problems it met, in the order they arose, and leaves the wording to its caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zelmusic/export.h"

namespace zelmusic {

enum class DiagnosticKind : std::uint8_t {
    // The bundle as a whole.
    bundle_unopenable = 0,     // name, error: the file cannot be opened for reading or is no
                               // regular file
    header_short = 1,          // value: the file's size, less than the 12-byte header
    directory_past_end = 2,    // value: the directory offset, limit: the file's size
    directory_cut = 3,         // value: the records the header lists, limit: those that fit
    directory_unreadable = 4,  // error: a read of the directory failed
    // One entry, with `entry` set.
    entry_truncated = 5,   // its header, block records or a payload lie past the end of the file
    invalid_header = 6,    // tag: the four bytes where "COMP" should be
    too_many_blocks = 7,   // value: the block count (signed, as read)
    unknown_codec = 8,     // block, value: the codec number; the block gives no bytes
    corrupt_block = 9,     // block: its compressed stream breaks a limit; its whole steps are kept
    too_large = 10,        // block: appending it would carry the sound past 30,000,000 bytes
    bad_sound_tag = 11,    // the assembled sound does not start with "yBRE"
    unknown_chunk = 12,    // tag, value: where the tag stands in the sound
    no_data_chunk = 13,    // the sound ends before its "DATA" chunk
    data_truncated = 14,   // value: the DATA length field, limit: the bytes that follow it
    write_failed = 15,     // name: the file, error: what failed
    // One entry, added since: kept last so that the values above stay as they were.
    entry_unreadable = 16,  // error: a read inside the entry failed although its bytes lie in the
                            // file (the file shrank since it was opened, or an I/O error; 0 for a
                            // short read)
    unknown_chunks_unshown = 17,  // the sound's walk met more unknown tags than are said (4,096);
                                  // it goes on silently with the same result
};

struct Diagnostic {
    DiagnosticKind kind = DiagnosticKind::entry_truncated;
    int entry = -1;           // the entry's index in the directory, for the kinds of one entry
    std::size_t block = 0;    // the block's index in the entry's block table
    std::uint64_t value = 0;  // the number the problem is about (see the kind)
    std::uint64_t limit = 0;  // what that number is measured against (see the kind)
    std::uint32_t tag = 0;    // four bytes, the first in the top 8 bits
    int error = 0;            // the errno of the operation that failed
    std::string name;         // a file name
};

// How the bundle's own bytes in a message (tags, record names) are written: as they are, or,
// for a terminal, those that are not printable ASCII as \xHH, so that no bundle can send
// control sequences to it.
enum class BundleBytes : std::uint8_t { raw = 0, escaped = 1 };

// The message zelextract prints for `diagnostic`, byte for byte. Four kinds (invalid_header,
// bad_sound_tag, unknown_chunk, bundle_unopenable) have no line end of their own, and a tag's
// zero byte stays a zero byte (with BundleBytes::raw).
ZELMUSIC_EXPORT std::string diagnostic_text(const Diagnostic& diagnostic,
                                            BundleBytes bytes = BundleBytes::raw);

}  // namespace zelmusic
