#include "bundle/extract.h"

#include <algorithm>
#include <cstring>

#include "output/wav.h"

namespace zel {

namespace {

constexpr std::uint32_t comp_tag = 0x434F4D50;  // "COMP"

// Makes room for `total` assembled bytes, keeping those already there.
void reserve_assembly(Assembly& assembly, std::size_t total) {
    if (total <= assembly.capacity) return;
    std::size_t capacity = std::max<std::size_t>(total, std::min(2 * assembly.capacity, max_assembled));
    capacity = std::max<std::size_t>(capacity, 1 << 20);
    auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (assembly.length > 0) std::memcpy(bytes.get(), assembly.bytes.get(), assembly.length);
    assembly.bytes = std::move(bytes);
    assembly.capacity = capacity;
}

// Appends `count` bytes unless that would carry the sound past max_assembled.
bool append(Assembly& assembly, const std::uint8_t* bytes, std::size_t count) {
    if (count > max_assembled - assembly.length) return false;
    reserve_assembly(assembly, assembly.length + count);
    if (count > 0) std::memcpy(assembly.bytes.get() + assembly.length, bytes, count);
    assembly.length += count;
    return true;
}

}  // namespace

EntryStatus read_block_table(BundleStream& stream, std::uint32_t entry_offset, int entry,
                             std::vector<BlockEntry>& blocks, Console& console) {
    blocks.clear();
    if (!bundle_holds(stream, entry_offset, sound_header_size)) {
        say_format(console, "Compressed sound %d truncated\n", entry);
        return EntryStatus::truncated;
    }
    // A read that failed for an earlier entry says nothing of this one.
    stream.failed = false;
    seek_bundle(stream, entry_offset);
    const std::uint32_t tag = read_be32(stream);
    const std::int32_t block_count = static_cast<std::int32_t>(read_be32(stream));
    read_be32(stream);  // not interpreted
    read_be32(stream);  // not interpreted
    if (tag != comp_tag) {
        say_format(console, "Compressed sound %d invalid (%c%c%c%c)", entry, tag >> 24 & 0xFF,
                   tag >> 16 & 0xFF, tag >> 8 & 0xFF, tag & 0xFF);
        return EntryStatus::invalid_header;
    }
    if (block_count > static_cast<std::int32_t>(max_blocks)) {
        say_format(console, "Compressed sound %d has too many blocks (%d)\n", entry, block_count);
        return EntryStatus::too_many_blocks;
    }
    const std::size_t count = block_count > 0 ? static_cast<std::size_t>(block_count) : 0;
    if (!bundle_holds(stream, std::uint64_t{entry_offset} + sound_header_size,
                      count * block_record_size)) {
        say_format(console, "Compressed sound %d truncated\n", entry);
        return EntryStatus::truncated;
    }
    blocks.resize(count);
    for (BlockEntry& block : blocks) {
        block.offset = read_be32(stream);
        block.size = read_be32(stream);
        block.codec = read_be32(stream);
        read_be32(stream);  // not interpreted
    }
    for (const BlockEntry& block : blocks) {
        // A payload of 0 bytes may start exactly at the end of the file, not beyond it.
        if (!bundle_holds(stream, std::uint64_t{entry_offset} + block.offset, block.size)) {
            say_format(console, "Compressed sound %d truncated\n", entry);
            return EntryStatus::truncated;
        }
    }
    if (stream.failed) {  // the file could not be read as its size promised
        say_format(console, "Compressed sound %d truncated\n", entry);
        return EntryStatus::truncated;
    }
    return EntryStatus::ok;
}

EntryStatus assemble_sound(BundleStream& stream, std::uint32_t entry_offset, int entry,
                           Workspace& workspace, Console& console) {
    Assembly& assembly = workspace.assembly;
    assembly.length = 0;
    const std::vector<BlockEntry>& blocks = workspace.blocks;
    for (std::size_t index = 0; index < blocks.size(); ++index) {
        const BlockEntry& block = blocks[index];
        seek_bundle(stream, std::uint64_t{entry_offset} + block.offset);

        if (block.codec == plain_copy_codec) {
            // The plain copy is appended whole, whatever its size, straight from the bundle.
            if (block.size > max_assembled - assembly.length) {
                say_format(console, "Compressed sound %d too large\n", entry);
                return EntryStatus::too_large;
            }
            reserve_assembly(assembly, assembly.length + block.size);
            read_bytes(stream, assembly.bytes.get() + assembly.length, block.size);
            assembly.length += block.size;
            continue;
        }

        BlockResult result;
        const BlockCodec codec = find_codec(block.codec);
        if (codec == nullptr) {
            say_format(console, "Unknown codec %d!\n", static_cast<std::int32_t>(block.codec));
        } else {
            const std::size_t size = std::min<std::size_t>(block.size, max_compressed_read);
            const std::span<const std::uint8_t> payload = read_view(stream, size, workspace.compressed);
            // Only the bytes the last codec may have left non-zero need clearing: its m bytes,
            // and the one byte at m that codec 11 may store.
            std::memset(workspace.block.data(), 0, workspace.block_dirty);
            result = codec(payload, workspace.block, workspace.scratch);
            workspace.block_dirty =
                std::min(static_cast<std::size_t>(result.length) + 1, workspace.block.size());
            if (result.corrupt) {
                say_format(console, "Corrupt block %zu in compressed sound %d\n", index, entry);
            }
        }
        if (!append(assembly, workspace.block.data(), static_cast<std::size_t>(result.length))) {
            say_format(console, "Compressed sound %d too large\n", entry);
            return EntryStatus::too_large;
        }
    }
    if (stream.failed) {
        say_format(console, "Compressed sound %d truncated\n", entry);
        return EntryStatus::truncated;
    }
    return EntryStatus::ok;
}

EntryStatus extract_sound(BundleStream& stream, const std::vector<BundleEntry>& directory,
                          int entry, const std::string& name, Workspace& workspace,
                          const FileWriter& writer, Console& console) {
    if (entry < 0 || static_cast<std::size_t>(entry) >= directory.size()) {
        return EntryStatus::no_record;
    }
    const std::uint32_t entry_offset = directory[static_cast<std::size_t>(entry)].offset;
    EntryStatus status = read_block_table(stream, entry_offset, entry, workspace.blocks, console);
    if (status != EntryStatus::ok) return status;
    status = assemble_sound(stream, entry_offset, entry, workspace, console);
    if (status != EntryStatus::ok) return status;

    const std::span<const std::uint8_t> sound(workspace.assembly.bytes.get(),
                                              workspace.assembly.length);
    SoundHeader header;
    switch (parse_sound_header(sound, entry, console, header)) {
        case SoundStatus::ok: break;
        case SoundStatus::bad_sound_tag: return EntryStatus::bad_sound_tag;
        case SoundStatus::no_data_chunk: return EntryStatus::no_data_chunk;
    }
    if (!write_wav(name, header, sound, workspace.wav_data, writer, console)) {
        return EntryStatus::write_failed;
    }
    return EntryStatus::written;
}

}  // namespace zel
