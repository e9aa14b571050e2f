// What reading a bundle can meet, as values: the library reports each problem to a sink as a
// Diagnostic and leaves the wording to its caller (output/messages.h has the extractor's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "format/format.h"

namespace zel {

enum class DiagnosticKind : std::uint8_t {
    // The bundle as a whole.
    bundle_unopenable,     // name, error: it cannot be opened for reading or is no regular file
    header_short,          // value: the file's size, less than the 12-byte header
    directory_past_end,    // value: the directory offset, limit: the file's size, tag: the four
                           // bytes after the header (0 when the file ends first)
    directory_cut,         // value: the records the header lists, limit: those that fit
    directory_unreadable,  // error: a read of the directory failed (the file changed or an
                           // I/O error)
    few_entries,           // value: the records there are, fewer than the extractor's 84
    // One entry, with `entry` set.
    entry_truncated,       // its header, block records or a payload lie past the end of the file
    entry_unreadable,      // error: a read inside the entry failed although its bytes lie in the
                           // file (the file shrank, or an I/O error; 0 for a short read)
    invalid_header,        // tag: the four bytes where "COMP" should be
    too_many_blocks,       // value: the block count (signed, as read)
    unknown_codec,         // block, value: the codec number
    corrupt_block,         // block: its compressed stream breaks a limit of a well-formed block
    too_large,             // block: appending it would pass the assembled limit
    bad_sound_tag,         // the assembled sound does not start with "yBRE"
    unknown_chunk,         // tag, value: where the tag stands in the sound
    no_data_chunk,         // the tag walk reached the end of the sound before "DATA"
    data_truncated,        // value: the DATA length field, limit: the bytes that follow it
    write_failed,          // name: the file, error: what failed
    unknown_chunks_unshown,  // the walk met more unknown tags than are said; it goes on silently
};

struct Diagnostic {
    DiagnosticKind kind = DiagnosticKind::entry_truncated;
    int entry = -1;            // the entry index, for the kinds of one entry
    std::size_t block = 0;     // the block's index in the entry's table
    std::uint64_t value = 0;   // the number the problem is about (see the kind)
    std::uint64_t limit = 0;   // what that number is measured against (see the kind)
    Tag tag = 0;
    int error = 0;             // the errno of the operation that failed
    std::string_view name = {};  // a file name; valid only during the call to the sink
};

// Where diagnostics go, in the order they arise.
using DiagnosticSink = std::function<void(const Diagnostic&)>;

// How one entry's reading or extraction ended.
enum class EntryStatus : std::uint8_t {
    ok,               // no problem so far: the step that returned it did its part
    written,          // the file was written
    no_record,        // the directory has no record at this index
    truncated,        // entry_truncated
    unreadable,       // entry_unreadable: the bundle could not be read as its size promised
    invalid_header,   // invalid_header
    too_many_blocks,  // too_many_blocks
    too_large,        // too_large
    bad_sound_tag,    // bad_sound_tag
    no_data_chunk,    // no_data_chunk
    write_failed,     // write_failed
};

}  // namespace zel
