#include "bundle/extract.h"

#include <algorithm>
#include <cstring>

#include "bundle/block_cache.h"
#include "output/wav.h"

namespace zel {

namespace {

// Makes room for `total` assembled bytes, keeping those already there.
void reserve_assembly(Assembly& assembly, std::size_t total) {
    if (total <= assembly.capacity) return;
    // Capacity doubles up to max_assembled, or goes straight to the total when that is larger, and
    // is at least 1 MiB: an empty buffer asked for 300 bytes gets 1 MiB.
    std::size_t capacity = std::max<std::size_t>(total, std::min(2 * assembly.capacity, max_assembled));
    capacity = std::max<std::size_t>(capacity, 1 << 20);
    // Not value-initialised: only the bytes appended are ever read.
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[capacity]);
    if (assembly.length > 0) std::memcpy(bytes.get(), assembly.bytes.get(), assembly.length);
    assembly.bytes = std::move(bytes);
    assembly.capacity = capacity;
}

// Appends `count` bytes unless that would carry the sound past max_assembled.
bool append(Assembly& assembly, const std::uint8_t* bytes, std::size_t count) {
    // Comparing with the room left, instead of adding first, cannot overflow, because the length
    // never exceeds max_assembled.
    if (count > max_assembled - assembly.length) return false;
    reserve_assembly(assembly, assembly.length + count);
    if (count > 0) std::memcpy(assembly.bytes.get() + assembly.length, bytes, count);
    assembly.length += count;
    return true;
}

// Appends the kept bytes of the payload `key` to the sound, when they are kept and fit the room
// already made for it (at most max_assembled): found then, and `corrupt` says whether the block
// was corrupt.
BlockLookup find_kept(BlockCache& cache, const BlockKey& key, Assembly& assembly, bool& corrupt) {
    const std::size_t room = std::min(assembly.capacity, max_assembled) - assembly.length;
    std::size_t length = 0;
    const BlockLookup lookup =
        find_block(cache, key, assembly.bytes.get() + assembly.length, room, length, corrupt);
    if (lookup == BlockLookup::found) assembly.length += length;
    return lookup;
}

// Keeps a block as the codec decoded it into `decoded` (the block buffer, or the end of the sound).
void keep_decoded(BlockCache& cache, const BlockKey& key, std::span<const std::uint8_t> decoded,
                  const BlockResult& result) {
    const std::size_t length =
        std::min({static_cast<std::size_t>(std::max(result.length, 0)), decoded.size(), block_size});
    keep_block(cache, key, decoded.first(length), result.corrupt);
}

EntryStatus entry_truncated(int entry, const DiagnosticSink& sink) {
    sink({.kind = DiagnosticKind::entry_truncated, .entry = entry});
    return EntryStatus::truncated;
}

// A read failed although the bytes lie in the file: the file shrank since it was opened, or could
// not be read. Nothing more of the entry is judged.
EntryStatus entry_unreadable(int entry, const InputStream& stream, const DiagnosticSink& sink) {
    sink({.kind = DiagnosticKind::entry_unreadable, .entry = entry, .error = stream.error});
    return EntryStatus::unreadable;
}

EntryStatus too_large(int entry, std::size_t block, const DiagnosticSink& sink) {
    sink({.kind = DiagnosticKind::too_large, .entry = entry, .block = block});
    return EntryStatus::too_large;
}

}  // namespace

// The view points into the workspace's buffer, so it lasts only until that buffer is replaced,
// moved away or filled for the next entry.
std::span<const std::uint8_t> assembled_sound(const Workspace& workspace) {
    return {workspace.assembly.bytes.get(), workspace.assembly.length};
}

EntryStatus read_block_table(InputStream& stream, std::uint32_t entry_offset, int entry,
                             std::vector<BlockEntry>& blocks, const DiagnosticSink& sink,
                             EntryHeader* header) {
    blocks.clear();
    if (!stream_holds(stream, entry_offset, sound_header_size)) return entry_truncated(entry, sink);
    // A read that failed for an earlier entry says nothing of this one.
    clear_failure(stream);
    seek_stream(stream, entry_offset);
    const Tag tag = read_be32(stream);
    const std::int32_t block_count = static_cast<std::int32_t>(read_be32(stream));
    const std::uint32_t first = read_be32(stream);   // not interpreted
    const std::uint32_t second = read_be32(stream);  // not interpreted
    // Checked before the tag is judged, so that a failed read is not reported as an invalid
    // header.
    if (stream.failed) return entry_unreadable(entry, stream, sink);
    // Filled before the tag and count are checked, so a caller can show what the header said even
    // when the entry is rejected.
    if (header != nullptr) *header = {true, tag, block_count, {first, second}};
    if (tag != comp_tag) {
        sink({.kind = DiagnosticKind::invalid_header, .entry = entry, .tag = tag});
        return EntryStatus::invalid_header;
    }
    // The limit comes before the table is sized, which keeps the count from driving a large
    // allocation. The comparison is signed, so a negative count passes here.
    if (block_count > static_cast<std::int32_t>(max_blocks)) {
        sink({.kind = DiagnosticKind::too_many_blocks, .entry = entry,
              .value = static_cast<std::uint32_t>(block_count)});
        return EntryStatus::too_many_blocks;
    }
    // A count of zero or less means no blocks: 0xFFFFFFFF is read as -1 and gives an empty table
    // with status ok.
    const std::size_t count = block_count > 0 ? static_cast<std::size_t>(block_count) : 0;
    if (!stream_holds(stream, std::uint64_t{entry_offset} + sound_header_size,
                      count * block_record_size)) {
        return entry_truncated(entry, sink);
    }
    blocks.resize(count);
    for (BlockEntry& block : blocks) {
        block.offset = read_be32(stream);
        block.size = read_be32(stream);
        block.codec = read_be32(stream);
        block.fourth = read_be32(stream);  // not interpreted
    }
    // One check covers the whole table, since the failure flag stays set once a read has failed.
    if (stream.failed) return entry_unreadable(entry, stream, sink);
    // Block offsets count from the start of the entry. All ranges are checked before anything is
    // decoded, so one block past the end rejects the entire entry.
    for (const BlockEntry& block : blocks) {
        // A payload of 0 bytes may start exactly at the end of the file, not beyond it.
        if (!stream_holds(stream, std::uint64_t{entry_offset} + block.offset, block.size)) {
            return entry_truncated(entry, sink);
        }
    }
    return EntryStatus::ok;
}

// An upper bound, not the exact length: a plain copy counts its stored size, a known codec a full
// block_size, an unknown codec nothing. One plain block of 5000 bytes and one coded block give
// 5000 + block_size.
std::size_t assembled_bound(const std::vector<BlockEntry>& blocks) {
    std::size_t bound = 0;
    for (const BlockEntry& block : blocks) {
        const std::size_t most = block.codec == plain_copy_codec ? block.size
                                 : find_codec(block.codec) != nullptr ? block_size
                                                                      : 0;
        // Adding at most what is left makes the sum stop at max_assembled instead of overflowing.
        bound += std::min(most, max_assembled - bound);
    }
    return bound;
}

EntryStatus assemble_sound(InputStream& stream, std::uint32_t entry_offset, int entry,
                           Workspace& workspace, const DiagnosticSink& sink) {
    Assembly& assembly = workspace.assembly;
    assembly.length = 0;
    const std::vector<BlockEntry>& blocks = workspace.blocks;
    // Room for all the blocks can give, made at once: the sound is never copied as it grows.
    const std::size_t bound = assembled_bound(blocks);
    if (workspace.room) {
        workspace.room(assembly, bound);
    } else if (bound > assembly.capacity) {
        assembly.bytes.reset();
        assembly.capacity = 0;
        reserve_assembly(assembly, bound);
    }
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const BlockEntry& block = blocks[index];
        seek_stream(stream, std::uint64_t{entry_offset} + block.offset);

        if (block.codec == plain_copy_codec) {
            // The plain copy is appended whole, whatever its size, straight from the bundle.
            if (block.size > max_assembled - assembly.length) return too_large(entry, index, sink);
            reserve_assembly(assembly, assembly.length + block.size);
            if (!read_bytes(stream, assembly.bytes.get() + assembly.length, block.size)) {
                return entry_unreadable(entry, stream, sink);
            }
            assembly.length += block.size;
            continue;
        }

        BlockResult result;
        const BlockCodec codec = find_codec(block.codec);
        if (codec == nullptr) {
            sink({.kind = DiagnosticKind::unknown_codec, .entry = entry, .block = index,
                  .value = block.codec});
        } else {
            // A payload met before may have been kept decoded: the same bytes, the same fault,
            // copied straight onto the sound when they fit the room made for it.
            const BlockKey key{std::uint64_t{entry_offset} + block.offset, block.size, block.codec};
            bool kept_corrupt = false;
            const BlockLookup lookup = workspace.cache == nullptr
                                           ? BlockLookup::first_time
                                           : find_kept(*workspace.cache, key, assembly, kept_corrupt);
            if (lookup == BlockLookup::found) {
                if (kept_corrupt) {
                    sink({.kind = DiagnosticKind::corrupt_block, .entry = entry, .block = index});
                }
                continue;
            }
            const std::size_t size = std::min<std::size_t>(block.size, max_compressed_read);
            const std::span<const std::uint8_t> payload = read_view(stream, size, workspace.compressed);
            if (stream.failed) return entry_unreadable(entry, stream, sink);
            // Only the bytes the last codec may have left non-zero need clearing: its m bytes,
            // and the one byte at m that a block starting on a group's middle byte may store.
            std::memset(workspace.block.data(), 0, workspace.block_dirty);
            if (assembly.capacity - assembly.length > block_size) {
                // Decoded straight onto the end of the sound, where no byte is part of it yet:
                // nothing to copy after. The block buffer is left with no non-zero byte when the
                // codec does not regroup, which decodes into the sound itself.
                const std::span<std::uint8_t, block_size + 1> end_of_sound(assembly.bytes.get() + assembly.length,
                                                                         block_size + 1);
                result = find_codec_into(block.codec)(payload, workspace.block, workspace.scratch, end_of_sound);
                if (lookup == BlockLookup::keep_it) keep_decoded(*workspace.cache, key, end_of_sound, result);
                workspace.block_dirty =
                    is_regroup_codec(block.codec) ? static_cast<std::size_t>(result.length) : 0;
                if (result.corrupt) {
                    sink({.kind = DiagnosticKind::corrupt_block, .entry = entry, .block = index});
                }
                const auto length = static_cast<std::size_t>(result.length);
                if (length > max_assembled - assembly.length) return too_large(entry, index, sink);
                assembly.length += length;
                continue;
            }
            result = codec(payload, workspace.block, workspace.scratch);
            if (lookup == BlockLookup::keep_it) keep_decoded(*workspace.cache, key, std::span(workspace.block), result);
            workspace.block_dirty =
                std::min(static_cast<std::size_t>(result.length) + 1, workspace.block.size());
            if (result.corrupt) {
                sink({.kind = DiagnosticKind::corrupt_block, .entry = entry, .block = index});
            }
        }
        if (!append(assembly, workspace.block.data(), static_cast<std::size_t>(result.length))) {
            return too_large(entry, index, sink);
        }
    }
    return EntryStatus::ok;
}

// Goes through the same steps as extract_sound but writes no file. The table_read and assembled
// flags show how far the entry got, which the status alone does not: a failure in
// parse_sound_header leaves both set.
EntryRead read_entry(InputStream& stream, std::uint32_t entry_offset, int entry,
                     Workspace& workspace, const DiagnosticSink& sink, const ChunkSink& chunks) {
    EntryRead read;
    read.status = read_block_table(stream, entry_offset, entry, workspace.blocks, sink,
                                   &read.entry_header);
    if (read.status != EntryStatus::ok) return read;
    read.table_read = true;
    read.status = assemble_sound(stream, entry_offset, entry, workspace, sink);
    if (read.status != EntryStatus::ok) return read;
    read.assembled = true;
    read.status = parse_sound_header(assembled_sound(workspace), entry, sink, read.header, chunks);
    return read;
}

// Takes the sound as a plain view and needs no stream, so an entry assembled on another thread can
// be written through it too. The status is written, not ok, on success.
EntryStatus write_entry(std::span<const std::uint8_t> sound, int entry, const std::string& name,
                        std::vector<std::uint8_t>& buffer, const StreamingFileWriter& writer,
                        const DiagnosticSink& sink, WavForm form) {
    SoundHeader header;
    const EntryStatus parsed = parse_sound_header(sound, entry, sink, header);
    if (parsed != EntryStatus::ok) return parsed;
    // Nothing is written unless the header parsed. A nonzero result is the error number, passed on
    // in the diagnostic with the file's name.
    const int error = write_wav(name, header, sound, buffer, writer, form);
    if (error != 0) {
        sink({.kind = DiagnosticKind::write_failed, .entry = entry, .error = error, .name = name});
        return EntryStatus::write_failed;
    }
    return EntryStatus::written;
}

EntryStatus extract_sound(InputStream& stream, std::uint32_t entry_offset, int entry,
                          const std::string& name, Workspace& workspace,
                          const StreamingFileWriter& writer, const DiagnosticSink& sink,
                          WavForm form) {
    EntryStatus status = read_block_table(stream, entry_offset, entry, workspace.blocks, sink);
    // Assembly runs only on a table that was read in full, because the block list may be empty or
    // partly filled after a failure.
    if (status == EntryStatus::ok) status = assemble_sound(stream, entry_offset, entry, workspace, sink);
    if (status != EntryStatus::ok) return status;
    return write_entry(assembled_sound(workspace), entry, name, workspace.write_buffer, writer,
                       sink, form);
}

EntryStatus extract_sound(InputStream& stream, std::uint32_t entry_offset, int entry,
                          const std::string& name, Workspace& workspace, const FileWriter& writer,
                          const DiagnosticSink& sink, WavForm form) {
    // Only the writer differs here; it is adapted to the streaming form, so both overloads share
    // one path.
    return extract_sound(stream, entry_offset, entry, name, workspace, streaming_form(writer),
                         sink, form);
}

}  // namespace zel
