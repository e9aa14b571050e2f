#include "writer/bundle_writer.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <span>

namespace zel {

namespace {

constexpr std::uint64_t header_bytes = 12;
constexpr std::uint64_t sound_header_bytes = 16;
constexpr std::uint64_t block_record_bytes = 16;
constexpr std::uint64_t directory_record_bytes = 20;
constexpr std::uint64_t max_offset = std::numeric_limits<std::uint32_t>::max();

void put_be32(std::vector<std::uint8_t>& out, std::uint64_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 24));
    out.push_back(static_cast<std::uint8_t>(value >> 16));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

void put_padded(std::vector<std::uint8_t>& out, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

bool fail(BundleWriter& writer, std::string message) {
    if (writer.error.empty()) writer.error = std::move(message);
    return false;
}

bool put(BundleWriter& writer, std::span<const std::uint8_t> bytes) {
    if (!writer.error.empty()) return false;
    if (writer.file != nullptr) {
        if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), writer.file) != bytes.size()) {
            return fail(writer, std::string("write failed: ") + std::strerror(errno));
        }
    } else if (writer.memory != nullptr) {
        writer.memory->insert(writer.memory->end(), bytes.begin(), bytes.end());
    } else {
        return fail(writer, "bundle writer has nowhere to write");
    }
    writer.size += bytes.size();
    return true;
}

}  // namespace

bool start_bundle(BundleWriter& writer) {
    writer.size = 0;
    writer.directory.clear();
    writer.error.clear();
    if (writer.memory != nullptr && writer.file == nullptr) writer.memory->clear();
    std::vector<std::uint8_t> header = {'Z', 'E', 'L', 'B'};
    header.resize(header_bytes, 0);
    return put(writer, header);
}

bool add_sound(BundleWriter& writer, std::string_view name, std::string_view extension,
               const PackedSound& sound) {
    if (!writer.error.empty()) return false;
    if (name.size() > 8 || extension.size() > 4) {
        return fail(writer, "entry name \"" + std::string(name) + "." + std::string(extension) +
                                "\" longer than 8 and 4 bytes");
    }
    if (sound.blocks.size() > writer_max_blocks) {
        return fail(writer, "entry \"" + std::string(name) + "\" has more than " +
                                std::to_string(writer_max_blocks) + " blocks");
    }
    std::uint64_t entry_size = sound_header_bytes + block_record_bytes * sound.blocks.size();
    for (const PackedBlock& block : sound.blocks) entry_size += block.payload.size();
    if (writer.size + entry_size > max_offset) {
        return fail(writer, "bundle too large for 32-bit offsets");
    }

    std::vector<std::uint8_t> head = {'C', 'O', 'M', 'P'};
    put_be32(head, sound.blocks.size());
    put_be32(head, sound.assembled);
    put_be32(head, 0);
    std::uint64_t payload_at = sound_header_bytes + block_record_bytes * sound.blocks.size();
    for (const PackedBlock& block : sound.blocks) {
        put_be32(head, payload_at);
        put_be32(head, block.payload.size());
        put_be32(head, block.codec);
        put_be32(head, 0);
        payload_at += block.payload.size();
    }
    writer.directory.push_back({std::string(name), std::string(extension),
                                static_cast<std::uint32_t>(writer.size),
                                static_cast<std::uint32_t>(entry_size)});
    if (!put(writer, head)) return false;
    for (const PackedBlock& block : sound.blocks) {
        if (!put(writer, block.payload)) return false;
    }
    return true;
}

bool finish_bundle(BundleWriter& writer) {
    if (!writer.error.empty()) return false;
    const std::uint64_t directory_at = writer.size;
    if (directory_at + directory_record_bytes * writer.directory.size() > max_offset) {
        return fail(writer, "bundle too large for 32-bit offsets");
    }
    std::vector<std::uint8_t> records;
    for (const DirectoryRecord& record : writer.directory) {
        put_padded(records, record.name, 8);
        put_padded(records, record.extension, 4);
        put_be32(records, record.offset);
        put_be32(records, record.size);
    }
    if (!put(writer, records)) return false;

    std::vector<std::uint8_t> fields;
    put_be32(fields, directory_at);
    put_be32(fields, writer.directory.size());
    if (writer.file != nullptr) {
        if (std::fseek(writer.file, 4, SEEK_SET) != 0 ||
            std::fwrite(fields.data(), 1, fields.size(), writer.file) != fields.size() ||
            std::fflush(writer.file) != 0) {
            return fail(writer, std::string("write failed: ") + std::strerror(errno));
        }
    } else {
        std::copy(fields.begin(), fields.end(), writer.memory->begin() + 4);
    }
    return true;
}

}  // namespace zel
