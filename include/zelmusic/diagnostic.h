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
    bundle_unopenable,     // name, error: the file cannot be opened for reading or is no
                           // regular file
    header_short,          // value: the file's size, less than the 12-byte header
    directory_past_end,    // value: the directory offset, limit: the file's size
    directory_cut,         // value: the records the header lists, limit: those that fit
    directory_unreadable,  // error: a read of the directory failed
    // One entry, with `entry` set.
    entry_truncated,  // its header, block records or a payload lie past the end of the file
    invalid_header,   // tag: the four bytes where "COMP" should be
    too_many_blocks,  // value: the block count (signed, as read)
    unknown_codec,    // block, value: the codec number; the block gives no bytes
    corrupt_block,    // block: its compressed stream breaks a limit; its whole steps are kept
    too_large,        // block: appending it would carry the sound past 30,000,000 bytes
    bad_sound_tag,    // the assembled sound does not start with "yBRE"
    unknown_chunk,    // tag, value: where the tag stands in the sound
    no_data_chunk,    // the sound ends before its "DATA" chunk
    data_truncated,   // value: the DATA length field, limit: the bytes that follow it
    write_failed,     // name: the file, error: what failed
    // One entry, added since: kept last so that the values above stay as they were.
    entry_unreadable,  // error: a read inside the entry failed although its bytes lie in the file
                       // (the file shrank since it was opened, or an I/O error; 0 for a short read)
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

// The message zelextract prints for `diagnostic`, byte for byte. Four kinds (invalid_header,
// bad_sound_tag, unknown_chunk, bundle_unopenable) have no line end of their own, and a tag's
// zero byte stays a zero byte.
ZELMUSIC_EXPORT std::string diagnostic_text(const Diagnostic& diagnostic);

}  // namespace zelmusic
