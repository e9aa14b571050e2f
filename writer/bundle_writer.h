// Bundles: the 12-byte file header, each sound's "COMP" header, block records and payloads, and
// the directory of names and entry offsets. Numbers are big-endian.
//
// The writer goes forward only, so that a bundle far larger than one sound never has to be held
// at once: start_bundle, then the entries in the order they are to lie in the file, finish_bundle.
// The file header's directory offset is filled in at the end. An entry is added whole from packed
// blocks (add_sound), or record by record with its payloads after it (start_entry, put_payload),
// for an entry carried over from another bundle byte for byte.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/format.h"
#include "io/atomic_file.h"
#include "writer/pack_sound.h"

namespace zel {

// A directory record as the writer writes it: its name and extension as text.
struct RecordToWrite {
    std::string name;       // up to 8 bytes, zero bytes allowed; padded with zero bytes
    std::string extension;  // up to 4 bytes, likewise
    std::uint32_t offset = 0;
    std::uint32_t second = 0;  // the record's second number; add_sound puts the entry's bytes
};

// The two numbers of a "COMP" header that the extractor does not interpret.
struct EntryNumbers {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
};

// A block record as written; its payload is placed after the records, in record order.
struct BlockRecord {
    std::uint32_t size = 0;
    std::uint32_t codec = 0;
    std::uint32_t fourth = 0;  // not interpreted by the extractor
};

enum class BundleWriteStatus : std::uint8_t {
    ok,
    name_too_long,     // a name of more than 8 bytes or an extension of more than 4
    too_many_blocks,   // a sound of more than max_blocks blocks
    too_large,         // the bundle would pass its size limit (32-bit offsets unless smaller)
    payload_mismatch,  // payloads that do not add up to the sizes of their entry's block records
    write_failed,      // `error` holds the errno
    no_output,         // neither a file nor memory to write to
    misplaced,         // a placed block's payload before its entry, or past the size limit
};

// The last byte position that the bundle's 32-bit offsets reach.
inline constexpr std::uint64_t max_bundle_offset = 0xFFFF'FFFF;

struct BundleWriter {
    AtomicFile* file = nullptr;                   // the bundle goes to this file when set,
    std::vector<std::uint8_t>* memory = nullptr;  // else to these bytes,
    bool count_only = false;                      // else nowhere: only `size` counts them
    Tag first_word = bundle_magic;                // the header's first four bytes
    // The most bytes the bundle may have: what its offsets reach, or less for a bundle that
    // must stay smaller. Every entry is checked against it before any of its bytes is written.
    std::uint64_t size_limit = max_bundle_offset;
    std::uint64_t size = 0;                       // bytes written so far
    std::uint64_t payload_due = 0;                // payload bytes the last entry still needs
    std::vector<RecordToWrite> directory;
    // The first failure; every later call then does nothing and returns it again.
    BundleWriteStatus status = BundleWriteStatus::ok;
    int error = 0;
};

// Writes the file header, its directory offset still 0.
BundleWriteStatus start_bundle(BundleWriter& writer);

// The bytes of an entry of these blocks: its header, records and payloads.
std::uint64_t entry_size(std::span<const BlockRecord> blocks);

// Whether an entry of `entry_bytes` can still be written with a directory of
// `directory_records` records after it, all within the size limit. Nothing is written.
BundleWriteStatus check_entry(const BundleWriter& writer, std::uint64_t entry_bytes,
                              std::uint64_t directory_records);

// Whether an entry of `sound` can still be added by add_sound: its name fits a record, and the
// bundle with it and a directory record more still fits the size limit (too_large). Nothing is
// written.
BundleWriteStatus check_sound(const BundleWriter& writer, std::string_view name,
                              std::string_view extension, const PackedSound& sound);

// Writes an entry's "COMP" header (the tag, the block count, `numbers`) and its block records,
// each with the offset from the "COMP" tag at which its payload will lie: the payloads follow the
// records back to back, in record order. They must then be written, all of them and nothing
// else, through put_payload before the next entry or the directory. `offset` gets the entry
// offset.
BundleWriteStatus start_entry(BundleWriter& writer, EntryNumbers numbers,
                              std::span<const BlockRecord> blocks, std::uint32_t& offset);

// Appends payload bytes of the entry last started (in pieces, as the caller has them).
BundleWriteStatus put_payload(BundleWriter& writer, std::span<const std::uint8_t> bytes);

// Writes an entry of `sound`'s blocks, its "COMP" header with `numbers`: start_entry and every
// payload. No directory record is added. `offset` gets the entry offset.
BundleWriteStatus put_sound(BundleWriter& writer, EntryNumbers numbers, const PackedSound& sound,
                            std::uint32_t& offset);

// Writes `bytes` as an entry, as they are: for an entry that the extractor reads no further
// than its 16 header bytes (a tag other than "COMP", too many blocks, or none). `offset` gets
// the entry offset.
BundleWriteStatus put_raw_entry(BundleWriter& writer, std::span<const std::uint8_t> bytes,
                                std::uint32_t& offset);

// Adds a record to the directory, which finish_bundle writes in the order the records came.
BundleWriteStatus add_record(BundleWriter& writer, const RecordToWrite& record);

// Appends one entry and its record: "COMP", the block count, two numbers that the extractor does
// not read (the assembled length and 0), a record per block (payload offset from the "COMP" tag,
// payload size, codec, 0), then the payloads in order; the record's second number is the
// entry's bytes.
BundleWriteStatus add_sound(BundleWriter& writer, std::string_view name,
                            std::string_view extension, const PackedSound& sound);

// An entry whose payloads lie elsewhere in the bundle, so that blocks and entries can share
// payloads and payloads can lie in any order: add_placed_sound writes the entry's "COMP" header
// and block records alone (and its directory record), each block record pointing at a payload by
// its file position, and add_payload writes the payloads where the caller planned them
// (placed_sound_size tells how long each entry's part is). A payload must start at or after the
// "COMP" header of every entry that points at it, since block offsets count forward from there.
struct PlacedBlock {
    std::uint32_t codec = 0;
    std::uint64_t position = 0;  // the payload's file position
    std::uint32_t size = 0;
};

// The bytes that add_placed_sound writes for an entry of `block_count` blocks.
std::uint64_t placed_sound_size(std::size_t block_count);

// Appends one entry's header and records; `assembled` is the sound's length, which the header
// keeps in a number that the extractor does not read.
BundleWriteStatus add_placed_sound(BundleWriter& writer, std::string_view name,
                                   std::string_view extension, std::span<const PlacedBlock> blocks,
                                   std::size_t assembled);

// Appends bytes as they are: a payload that placed blocks point at.
BundleWriteStatus add_payload(BundleWriter& writer, std::span<const std::uint8_t> payload);

// Appends the directory and sets the header's directory offset and entry count.
BundleWriteStatus finish_bundle(BundleWriter& writer);

// What went wrong, in a few words, for the developer tools that make bundles.
std::string bundle_write_text(const BundleWriter& writer);

}  // namespace zel
