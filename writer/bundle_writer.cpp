#include "writer/bundle_writer.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "format/endian.h"
#include "format/format.h"

namespace zel {

namespace {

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
    std::uint64_t size = sound_header_size + block_record_size * sound.blocks.size();
    for (const PackedBlock& block : sound.blocks) size += block.payload.size();
    return size;
}

}  // namespace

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
    if (name.size() > record_name_bytes || extension.size() > record_extension_bytes) {
        return BundleWriteStatus::name_too_long;
    }
    if (sound.blocks.size() > max_blocks) return BundleWriteStatus::too_many_blocks;
    const std::uint64_t records = directory_record_size * (writer.directory.size() + 1);
    if (writer.size + entry_bytes(sound) + records > writer.size_limit) return BundleWriteStatus::too_large;
    return BundleWriteStatus::ok;
}

BundleWriteStatus add_sound(BundleWriter& writer, std::string_view name,
                            std::string_view extension, const PackedSound& sound) {
    const BundleWriteStatus fits = check_sound(writer, name, extension, sound);
    if (fits != BundleWriteStatus::ok) return fail(writer, fits);

    std::vector<std::uint8_t> head;
    append_be32(head, comp_tag);
    append_be32(head, static_cast<std::uint32_t>(sound.blocks.size()));
    append_be32(head, static_cast<std::uint32_t>(sound.assembled));
    append_be32(head, 0);
    std::uint64_t payload_at = sound_header_size + block_record_size * sound.blocks.size();
    for (const PackedBlock& block : sound.blocks) {
        append_be32(head, static_cast<std::uint32_t>(payload_at));
        append_be32(head, static_cast<std::uint32_t>(block.payload.size()));
        append_be32(head, block.codec);
        append_be32(head, 0);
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

BundleWriteStatus finish_bundle(BundleWriter& writer) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    const std::uint64_t directory_at = writer.size;
    if (directory_at + directory_record_size * writer.directory.size() > writer.size_limit) {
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
    }
    return "unknown";
}

}  // namespace zel
