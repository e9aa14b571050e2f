/*
 * Moves one entry from an input stream into a BundleWriter, reading its block table first and then
 * choosing between a bare header and a full copy. Both functions make that choice through kind_of,
 * so what entry_copy_kind announces is what copy_entry goes by.
 */
#include "writer/entry_copy.h"

#include <algorithm>
#include <array>

#include "format/endian.h"
#include "format/format.h"

namespace zel {

namespace {

// Payloads are copied in pieces of this many bytes at most.
constexpr std::size_t copy_piece = std::size_t{1} << 20;

// A readable entry without blocks counts as a header, since there are no payloads to carry over.
CopyKind kind_of(EntryStatus status, const std::vector<BlockEntry>& blocks) {
    switch (status) {
        case EntryStatus::ok: return blocks.empty() ? CopyKind::header : CopyKind::blocks;
        case EntryStatus::invalid_header:
        case EntryStatus::too_many_blocks: return CopyKind::header;
        default: return CopyKind::missing;
    }
}

}  // namespace

CopyKind entry_copy_kind(InputStream& stream, std::uint32_t offset, int entry,
                         std::vector<BlockEntry>& blocks, const DiagnosticSink& sink) {
    return kind_of(read_block_table(stream, offset, entry, blocks, sink), blocks);
}

bool copy_entry(InputStream& stream, std::uint32_t offset, int entry, BundleWriter& writer,
                std::vector<BlockEntry>& blocks, std::vector<std::uint8_t>& spare,
                std::uint32_t& written_at) {
    EntryHeader header;
    // The empty sink drops the diagnostics; entry_copy_kind is the call that reports them.
    const EntryStatus status =
        read_block_table(stream, offset, entry, blocks, [](const Diagnostic&) {}, &header);
    const CopyKind kind = kind_of(status, blocks);
    // Nothing has been written yet, so the writer stays usable for other entries.
    if (kind == CopyKind::missing || !header.read) return false;
    if (kind == CopyKind::header) {
        std::array<std::uint8_t, sound_header_size> bytes{};
        store_be32(bytes.data(), header.tag);
        // The count comes from the header, not from `blocks`, so an excessive count is carried
        // over unchanged.
        store_be32(bytes.data() + 4, static_cast<std::uint32_t>(header.block_count));
        store_be32(bytes.data() + 8, header.numbers[0]);
        store_be32(bytes.data() + 12, header.numbers[1]);
        return put_raw_entry(writer, bytes, written_at) == BundleWriteStatus::ok;
    }
    std::vector<BlockRecord> records;
    records.reserve(blocks.size());
    // The old payload offset is left out, because start_entry works out new ones.
    for (const BlockEntry& block : blocks) records.push_back({block.size, block.codec, block.fourth});
    if (start_entry(writer, {header.numbers[0], header.numbers[1]}, records, written_at) !=
        BundleWriteStatus::ok) {
        return false;
    }
    for (const BlockEntry& block : blocks) {
        // Seeking for each block frees the copy from the order of payloads in the source.
        seek_stream(stream, std::uint64_t{offset} + block.offset);
        // A block of 2.5 MiB goes over in pieces of 1, 1 and 0.5 MiB; an empty block reads
        // nothing.
        for (std::uint64_t left = block.size; left > 0;) {
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, copy_piece));
            const std::span<const std::uint8_t> bytes = read_view(stream, piece, spare);
            // The writer's status is still ok here, but its payloads remain due, so a later entry
            // or finish_bundle ends in payload_mismatch.
            if (stream.failed) return false;
            if (put_payload(writer, bytes) != BundleWriteStatus::ok) return false;
            left -= piece;
        }
    }
    return true;
}

}  // namespace zel
