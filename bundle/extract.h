// The extraction of one entry: its "COMP" header and block table, the decoding of every block
// into the assembled sound, and the hand-off to the sound header and the WAV writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bundle/bundle_stream.h"
#include "bundle/directory.h"
#include "codecs/codec.h"
#include "output/console.h"
#include "output/file_writer.h"
#include "output/sound_header.h"

namespace zel {

inline constexpr std::uint64_t sound_header_size = 16;
inline constexpr std::uint64_t block_record_size = 16;
inline constexpr std::size_t max_blocks = 2500;
inline constexpr std::size_t max_assembled = 30'000'000;

// A decoding codec never reads this far into a payload: 10,000 output bytes cost at most
// 9 bits each (a literal) or 26 bits per 3 bytes (a length-3 long match), plus the end marker.
// Only this much of a longer payload is read; the decode is the same.
inline constexpr std::size_t max_compressed_read = 16'384;

struct BlockEntry {
    std::uint32_t offset = 0;  // from the entry offset, the first byte of "COMP"
    std::uint32_t size = 0;    // compressed bytes
    std::uint32_t codec = 0;
};

// The decoded blocks of one entry, back to back. Grown as needed, never cleared: bytes from
// `length` on are not part of the sound.
struct Assembly {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t length = 0;
};

// Buffers that one extraction uses, kept from entry to entry so that none is allocated again.
struct Workspace {
    std::vector<BlockEntry> blocks;          // the block table, at most max_blocks records
    std::vector<std::uint8_t> compressed;    // one payload, when it cannot be read in place
    BlockBuffer block{};
    std::size_t block_dirty = 0;             // bytes of `block` from which on all are zero
    CodecScratch scratch{};
    Assembly assembly;
    std::vector<std::uint8_t> wav_data;      // the widened samples of one file
};

// How one entry's extraction ended.
enum class EntryStatus {
    ok,               // no problem so far: the step that returned it did its part
    written,          // the file was written
    no_record,        // the directory has no record at this index
    truncated,        // "Compressed sound %d truncated"
    invalid_header,   // "Compressed sound %d invalid (%c%c%c%c)"
    too_many_blocks,  // "Compressed sound %d has too many blocks (%d)"
    too_large,        // "Compressed sound %d too large"
    bad_sound_tag,    // "Decompression of bundle sound failed"
    no_data_chunk,    // "Sound %d has no DATA chunk"
    write_failed,     // "Unable to write %s: %s"
};

// Reads the entry's compressed sound header and block table into `blocks`, checking, in this
// order, that the 16 header bytes lie in the file, the "COMP" tag, the block count limit, that
// the block records lie in the file, and that every payload does. Returns `ok` when all hold,
// else the failure, said on `console`.
EntryStatus read_block_table(BundleStream& stream, std::uint32_t entry_offset, int entry,
                             std::vector<BlockEntry>& blocks, Console& console);

// Decodes every block of the table in order into `workspace.assembly`. Unknown codecs and
// corrupt blocks are said and the entry goes on; `too_large` ends it. Returns `ok` when the
// sound is assembled.
EntryStatus assemble_sound(BundleStream& stream, std::uint32_t entry_offset, int entry,
                           Workspace& workspace, Console& console);

// The whole extraction of directory entry `entry` into the file `name`.
EntryStatus extract_sound(BundleStream& stream, const std::vector<BundleEntry>& directory,
                          int entry, const std::string& name, Workspace& workspace,
                          const FileWriter& writer, Console& console);

}  // namespace zel
