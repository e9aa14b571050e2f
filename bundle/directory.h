// The bundle's file header and its directory of 20-byte records.
#pragma once

#include <cstdint>
#include <vector>

#include "format/diagnostic.h"
#include "io/input_stream.h"

namespace zel {

inline constexpr std::size_t entry_name_size = 16;

struct DirectoryRecord {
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
    records_cut,  // fewer records fit in the file than the header says; those that fit count
    unreadable,   // shorter than the header, the directory starts past the end, or a read of it
                  // failed: there are no records
};

// What the file header says of the directory, checked against the file's size.
struct DirectoryResult {
    DirectoryStatus status = DirectoryStatus::ok;
    std::uint32_t directory_offset = 0;
    std::int32_t listed = 0;    // the entry count of the header, as read
    std::uint64_t records = 0;  // the records there are: the entry count, or the whole records
                                // that fit when fewer do; 0 when unreadable
    Tag first_word = 0;         // the header's first four bytes, not interpreted
};

// Reads the file header and checks it against the file's size. A problem is reported to `sink`
// (header_short, directory_past_end or directory_cut). No record is read: a directory is read
// as far as it is used, never sized by its count.
DirectoryResult read_directory_header(InputStream& stream, const DiagnosticSink& sink);

// Reads `count` records from the record `first` on (all of them among the `directory.records`)
// into `records`. False when a read failed although the records lie in the file (the file
// changed, or an I/O error); `stream.error` then says why.
bool read_directory_records(InputStream& stream, const DirectoryResult& directory,
                            std::uint64_t first, std::size_t count,
                            std::vector<DirectoryRecord>& records);

// The header and the first records, at most `most` of them (the extractor uses 84). A read that
// fails is reported (directory_unreadable, unless the header's problem was said already) and
// leaves the result `unreadable`, without records.
DirectoryResult read_directory(InputStream& stream, std::vector<DirectoryRecord>& directory,
                               std::size_t most, const DiagnosticSink& sink);

// The entry name from a record's name bytes and extension bytes.
void make_entry_name(const std::uint8_t (&name)[record_name_bytes],
                     const std::uint8_t (&extension)[record_extension_bytes],
                     char (&out)[entry_name_size]);

}  // namespace zel
