#include "writer/bundle_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

#include "format/endian.h"
#include "format/format.h"

namespace zel {

namespace {

constexpr std::uint64_t max_offset = std::numeric_limits<std::uint32_t>::max();

void put_padded(std::vector<std::uint8_t>& out, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

BundleWriteStatus fail(BundleWriter& writer, BundleWriteStatus status, int error = 0) {
    if (writer.status == BundleWriteStatus::ok) {
        writer.status = status;
        writer.error = error;
    }
    return writer.status;
}

BundleWriteStatus put(BundleWriter& writer, std::span<const std::uint8_t> bytes) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    if (writer.file != nullptr) {
        const int error = write_atomic(*writer.file, bytes);
        if (error != 0) return fail(writer, BundleWriteStatus::write_failed, error);
    } else if (writer.memory != nullptr) {
        writer.memory->insert(writer.memory->end(), bytes.begin(), bytes.end());
    } else {
        return fail(writer, BundleWriteStatus::no_output);
    }
    writer.size += bytes.size();
    return BundleWriteStatus::ok;
}

std::uint64_t entry_bytes(const PackedSound& sound) {
    std::uint64_t size = placed_sound_size(sound.blocks.size());
    for (const PackedBlock& block : sound.blocks) size += block.payload.size();
    return size;
}

bool name_fits(std::string_view name, std::string_view extension) {
    return name.size() <= record_name_bytes && extension.size() <= record_extension_bytes;
}

// "COMP", the block count, the assembled length and 0 (neither read by the extractor).
std::vector<std::uint8_t> sound_head(std::size_t block_count, std::size_t assembled) {
    std::vector<std::uint8_t> head;
    append_be32(head, comp_tag);
    append_be32(head, static_cast<std::uint32_t>(block_count));
    append_be32(head, static_cast<std::uint32_t>(assembled));
    append_be32(head, 0);
    return head;
}

// A block record: the payload's offset from the "COMP" tag, its size, the codec, 0.
void append_record(std::vector<std::uint8_t>& head, std::uint64_t offset, std::uint32_t size,
                   std::uint32_t codec) {
    append_be32(head, static_cast<std::uint32_t>(offset));
    append_be32(head, size);
    append_be32(head, codec);
    append_be32(head, 0);
}

}  // namespace

std::uint64_t placed_sound_size(std::size_t block_count) {
    return sound_header_size + block_record_size * block_count;
}

BundleWriteStatus start_bundle(BundleWriter& writer) {
    writer.size = 0;
    writer.directory.clear();
    writer.status = BundleWriteStatus::ok;
    writer.error = 0;
    if (writer.memory != nullptr && writer.file == nullptr) writer.memory->clear();
    std::vector<std::uint8_t> header;
    append_be32(header, bundle_magic);
    header.resize(bundle_header_size, 0);
    return put(writer, header);
}

BundleWriteStatus check_sound(const BundleWriter& writer, std::string_view name,
                              std::string_view extension, const PackedSound& sound) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    if (!name_fits(name, extension)) return BundleWriteStatus::name_too_long;
    if (sound.blocks.size() > max_blocks) return BundleWriteStatus::too_many_blocks;
    const std::uint64_t records = directory_record_size * (writer.directory.size() + 1);
    if (writer.size + entry_bytes(sound) + records > max_offset) return BundleWriteStatus::too_large;
    return BundleWriteStatus::ok;
}

BundleWriteStatus add_sound(BundleWriter& writer, std::string_view name,
                            std::string_view extension, const PackedSound& sound) {
    const BundleWriteStatus fits = check_sound(writer, name, extension, sound);
    if (fits != BundleWriteStatus::ok) return fail(writer, fits);

    std::vector<std::uint8_t> head = sound_head(sound.blocks.size(), sound.assembled);
    std::uint64_t payload_at = placed_sound_size(sound.blocks.size());
    for (const PackedBlock& block : sound.blocks) {
        append_record(head, payload_at, static_cast<std::uint32_t>(block.payload.size()), block.codec);
        payload_at += block.payload.size();
    }
    writer.directory.push_back({std::string(name), std::string(extension),
                                static_cast<std::uint32_t>(writer.size),
                                static_cast<std::uint32_t>(entry_bytes(sound))});
    if (put(writer, head) != BundleWriteStatus::ok) return writer.status;
    for (const PackedBlock& block : sound.blocks) {
        if (put(writer, block.payload) != BundleWriteStatus::ok) return writer.status;
    }
    return BundleWriteStatus::ok;
}

BundleWriteStatus add_placed_sound(BundleWriter& writer, std::string_view name,
                                   std::string_view extension, std::span<const PlacedBlock> blocks,
                                   std::size_t assembled) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    if (!name_fits(name, extension)) return fail(writer, BundleWriteStatus::name_too_long);
    if (blocks.size() > max_blocks) return fail(writer, BundleWriteStatus::too_many_blocks);
    const std::uint64_t entry_at = writer.size;
    const std::uint64_t size = placed_sound_size(blocks.size());
    const std::uint64_t records = directory_record_size * (writer.directory.size() + 1);
    if (entry_at + size + records > max_offset) return fail(writer, BundleWriteStatus::too_large);
    std::vector<std::uint8_t> head = sound_head(blocks.size(), assembled);
    for (const PlacedBlock& block : blocks) {
        if (block.position < entry_at || block.position + block.size > max_offset) {
            return fail(writer, BundleWriteStatus::misplaced);
        }
        append_record(head, block.position - entry_at, block.size, block.codec);
    }
    writer.directory.push_back({std::string(name), std::string(extension),
                                static_cast<std::uint32_t>(entry_at), static_cast<std::uint32_t>(size)});
    return put(writer, head);
}

BundleWriteStatus add_payload(BundleWriter& writer, std::span<const std::uint8_t> payload) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    if (writer.size + payload.size() > max_offset) return fail(writer, BundleWriteStatus::too_large);
    return put(writer, payload);
}

BundleWriteStatus finish_bundle(BundleWriter& writer) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    const std::uint64_t directory_at = writer.size;
    if (directory_at + directory_record_size * writer.directory.size() > max_offset) {
        return fail(writer, BundleWriteStatus::too_large);
    }
    std::vector<std::uint8_t> records;
    for (const DirectoryRecord& record : writer.directory) {
        put_padded(records, record.name, record_name_bytes);
        put_padded(records, record.extension, record_extension_bytes);
        append_be32(records, record.offset);
        append_be32(records, record.size);
    }
    if (put(writer, records) != BundleWriteStatus::ok) return writer.status;

    std::vector<std::uint8_t> fields;
    append_be32(fields, static_cast<std::uint32_t>(directory_at));
    append_be32(fields, static_cast<std::uint32_t>(writer.directory.size()));
    if (writer.file != nullptr) {
        const int error = write_atomic_at(*writer.file, directory_offset_field, fields);
        if (error != 0) return fail(writer, BundleWriteStatus::write_failed, error);
    } else {
        std::copy(fields.begin(), fields.end(),
                  writer.memory->begin() + static_cast<std::ptrdiff_t>(directory_offset_field));
    }
    return BundleWriteStatus::ok;
}

std::string bundle_write_text(const BundleWriter& writer) {
    switch (writer.status) {
        case BundleWriteStatus::ok: return "written";
        case BundleWriteStatus::name_too_long: return "entry name longer than 8 and 4 bytes";
        case BundleWriteStatus::too_many_blocks:
            return "entry of more than " + std::to_string(max_blocks) + " blocks";
        case BundleWriteStatus::too_large: return "bundle too large for 32-bit offsets";
        case BundleWriteStatus::write_failed:
            return std::string("write failed: ") + std::strerror(writer.error);
        case BundleWriteStatus::no_output: return "the bundle writer has nowhere to write";
        case BundleWriteStatus::misplaced:
            return "a block's payload lies before its entry or past 32-bit offsets";
    }
    return "unknown";
}

}  // namespace zel
