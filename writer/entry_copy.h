// Entries copied from one bundle into another byte for byte: the "COMP" header with its two
// uninterpreted numbers, and for each block its size, codec number, fourth number and payload
// bytes. Only the payload offsets change with the new layout, so the entry extracts to the same
// bytes, or fails with the same message.
#pragma once

#include <cstdint>
#include <vector>

#include "bundle/extract.h"
#include "format/diagnostic.h"
#include "io/input_stream.h"
#include "writer/bundle_writer.h"

namespace zel {

enum class CopyKind : std::uint8_t {
    blocks,   // its block table and payloads
    header,   // its 16 header bytes alone: the extractor reads no further (a tag other than
              // "COMP", too many blocks, or none)
    missing,  // its bytes are not all in the file: it cannot be copied
};

// How the entry at `offset` (the directory's entry `entry`) would be copied; why it cannot be
// goes to `sink`, as the extractor's reading of its block table reports it.
CopyKind entry_copy_kind(InputStream& stream, std::uint32_t offset, int entry,
                         std::vector<BlockEntry>& blocks, const DiagnosticSink& sink);

// Writes the entry at `offset` of `stream` into `writer` as it is; `written_at` gets its new entry
// offset. False when it cannot be copied or written: `writer.status` says a write failure, else
// the entry is missing or the file changed while it was read. `blocks` and `spare` are buffers
// kept by the caller.
bool copy_entry(InputStream& stream, std::uint32_t offset, int entry, BundleWriter& writer,
                std::vector<BlockEntry>& blocks, std::vector<std::uint8_t>& spare,
                std::uint32_t& written_at);

}  // namespace zel
