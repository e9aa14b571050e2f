// The bundle's file header (12 bytes) and its directory of 20-byte records.
#pragma once

#include <cstdint>
#include <vector>

#include "bundle/bundle_stream.h"
#include "output/console.h"

namespace zel {

inline constexpr std::uint64_t bundle_header_size = 12;
inline constexpr std::uint64_t directory_record_size = 20;

struct BundleEntry {
    // The non-zero name bytes, ".", the non-zero extension bytes, a terminator: at most 13 used.
    char name[16];
    std::uint32_t second = 0;  // the record's second number, kept as read
    std::uint32_t offset = 0;  // file position of the entry's compressed sound header
};

enum class DirectoryStatus {
    ok,
    records_cut,  // fewer records fit in the file than the header says; those that fit are read
    unreadable,   // shorter than the header, or the directory starts past the end: nothing read
};

// Reads the file header and every directory record that fits in the file. Problems are said on
// `console` ("ZEL music bundle truncated\n").
DirectoryStatus read_directory(BundleStream& stream, std::vector<BundleEntry>& directory,
                               Console& console);

// The entry name from a record's 8 name bytes and 4 extension bytes.
void make_entry_name(const std::uint8_t (&name)[8], const std::uint8_t (&extension)[4],
                     char (&out)[16]);

}  // namespace zel
