// The bundle's file header and its directory of 20-byte records.
#pragma once

#include <cstdint>
#include <vector>

#include "format/diagnostic.h"
#include "io/input_stream.h"

namespace zel {

inline constexpr std::size_t entry_name_size = 16;

struct BundleEntry {
    // The non-zero name bytes, ".", the non-zero extension bytes, a terminator: at most 13 used.
    char name[entry_name_size];
    std::uint32_t second = 0;  // the record's second number, kept as read
    std::uint32_t offset = 0;  // file position of the entry's compressed sound header
    // The record's name and extension bytes as stored, zero bytes included, for those who write
    // the record again.
    std::uint8_t name_bytes[record_name_bytes] = {};
    std::uint8_t extension_bytes[record_extension_bytes] = {};
};

enum class DirectoryStatus {
    ok,
    records_cut,  // fewer records fit in the file than the header says; those that fit are read
    unreadable,   // shorter than the header, the directory starts past the end, or a read of it
                  // failed: nothing is read
};

// What reading the directory found, for those who say more about it than the extractor does.
struct DirectoryResult {
    DirectoryStatus status = DirectoryStatus::ok;
    std::uint32_t directory_offset = 0;
    std::int32_t listed = 0;  // the entry count of the header, as read
    Tag first_word = 0;       // the header's first four bytes, not interpreted
};

// Reads the file header and every directory record that fits in the file. A problem is reported
// to `sink` (header_short, directory_past_end, directory_cut or directory_unreadable).
DirectoryResult read_directory(InputStream& stream, std::vector<BundleEntry>& directory,
                               const DiagnosticSink& sink);

// The entry name from a record's name bytes and extension bytes.
void make_entry_name(const std::uint8_t (&name)[record_name_bytes],
                     const std::uint8_t (&extension)[record_extension_bytes],
                     char (&out)[entry_name_size]);

}  // namespace zel
