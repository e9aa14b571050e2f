// Bundles: the 12-byte file header, each sound's "COMP" header, block records and payloads, and
// the directory of names and entry offsets. Numbers are big-endian.
//
// The writer goes forward only, so that a bundle far larger than one sound never has to be held
// at once: start_bundle, add_sound for each entry in directory order, finish_bundle. The file
// header's directory offset is filled in at the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "writer/pack_sound.h"

namespace zel {

struct DirectoryRecord {
    std::string name;       // up to 8 bytes
    std::string extension;  // up to 4 bytes
    std::uint32_t offset = 0;
    std::uint32_t size = 0;  // the entry's bytes; kept in the record's second number
};

struct BundleWriter {
    std::FILE* file = nullptr;                    // the bundle goes to this file (opened empty,
                                                  // for writing and seeking) when set,
    std::vector<std::uint8_t>* memory = nullptr;  // else to these bytes
    std::uint64_t size = 0;                       // bytes written so far
    std::vector<DirectoryRecord> directory;
    std::string error;  // the first failure; every later call then does nothing
};

// Writes the file header, its directory offset still 0.
bool start_bundle(BundleWriter& writer);

// Appends one entry: "COMP", the block count, two numbers that the extractor does not read (the
// assembled length and 0), a 16-byte record per block (payload offset from the "COMP" tag,
// payload size, codec, 0), then the payloads in order. False for a name longer than 8 bytes, an
// extension longer than 4, too many blocks, or a bundle that no longer fits 32-bit offsets.
bool add_sound(BundleWriter& writer, std::string_view name, std::string_view extension,
               const PackedSound& sound);

// Appends the directory and sets the header's directory offset and entry count.
bool finish_bundle(BundleWriter& writer);

}  // namespace zel
