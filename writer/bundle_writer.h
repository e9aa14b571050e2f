// Bundles: the 12-byte file header, each sound's "COMP" header, block records and payloads, and
// the directory of names and entry offsets. Numbers are big-endian.
//
// The writer goes forward only, so that a bundle far larger than one sound never has to be held
// at once: start_bundle, add_sound for each entry in directory order, finish_bundle. The file
// header's directory offset is filled in at the end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/atomic_file.h"
#include "writer/pack_sound.h"

namespace zel {

struct DirectoryRecord {
    std::string name;       // up to 8 bytes
    std::string extension;  // up to 4 bytes
    std::uint32_t offset = 0;
    std::uint32_t size = 0;  // the entry's bytes; kept in the record's second number
};

enum class BundleWriteStatus : std::uint8_t {
    ok,
    name_too_long,    // a name of more than 8 bytes or an extension of more than 4
    too_many_blocks,  // a sound of more than max_blocks blocks
    too_large,        // the bundle would no longer fit 32-bit offsets
    write_failed,     // `error` holds the errno
    no_output,        // neither a file nor memory to write to
};

// The last byte position that the bundle's 32-bit offsets reach.
inline constexpr std::uint64_t max_bundle_offset = 0xFFFF'FFFF;

struct BundleWriter {
    AtomicFile* file = nullptr;                   // the bundle goes to this file when set,
    std::vector<std::uint8_t>* memory = nullptr;  // else to these bytes
    // The most bytes the bundle may have: what its offsets reach, or less for a bundle that
    // must stay smaller. Every entry is checked against it before any of its bytes is written.
    std::uint64_t size_limit = max_bundle_offset;
    std::uint64_t size = 0;                       // bytes written so far
    std::vector<DirectoryRecord> directory;
    // The first failure; every later call then does nothing and returns it again.
    BundleWriteStatus status = BundleWriteStatus::ok;
    int error = 0;
};

// Writes the file header, its directory offset still 0.
BundleWriteStatus start_bundle(BundleWriter& writer);

// Whether an entry of `sound` can still be added: its name fits a record, and the bundle with it
// and a directory record more still fits the size limit (too_large). Nothing is written.
BundleWriteStatus check_sound(const BundleWriter& writer, std::string_view name,
                              std::string_view extension, const PackedSound& sound);

// Appends one entry, once check_sound allows it (else nothing is written): "COMP", the block count, two numbers that the extractor does not read (the
// assembled length and 0), a record per block (payload offset from the "COMP" tag, payload size,
// codec, 0), then the payloads in order.
BundleWriteStatus add_sound(BundleWriter& writer, std::string_view name,
                            std::string_view extension, const PackedSound& sound);

// Appends the directory and sets the header's directory offset and entry count.
BundleWriteStatus finish_bundle(BundleWriter& writer);

// What went wrong, in a few words, for the developer tools that make bundles.
std::string bundle_write_text(const BundleWriter& writer);

}  // namespace zel
