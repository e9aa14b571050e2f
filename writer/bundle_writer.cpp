/*
 * Writes a bundle front to back into a file, a memory buffer or a mere byte count. start_bundle
 * puts a header with blank directory fields, entries are appended after it while their directory
 * records gather in memory, and finish_bundle appends those records and then fills in the header
 * fields. Appended bytes pass through put, which advances writer.size, so that size is also the
 * position of the next entry. The first failure stays in writer.status and stops later writes
 * until start_bundle resets it. An entry begun with start_entry must receive its payload bytes in
 * full before another entry or the directory can follow.
 */
#include "writer/bundle_writer.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "format/endian.h"

namespace zel {

namespace {

// Fills exactly width bytes, with zeros after a short text: "abc" in a field of 4 becomes a, b, c,
// 0. A text that fills the field has no terminating zero, and a longer one would be cut, which is
// why callers check lengths beforehand.
void put_padded(std::vector<std::uint8_t>& out, std::string_view text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        out.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
    }
}

// Keeps the first failure: a later one changes neither status nor error, and the caller gets the
// earlier status back.
BundleWriteStatus fail(BundleWriter& writer, BundleWriteStatus status, int error = 0) {
    if (writer.status == BundleWriteStatus::ok) {
        writer.status = status;
        writer.error = error;
    }
    return writer.status;
}

// A file takes precedence over memory when both are set. With neither, count_only must be set, and
// then only size moves. Size grows only after the output has taken the bytes, so a failed write
// leaves it at the last good position.
BundleWriteStatus put(BundleWriter& writer, std::span<const std::uint8_t> bytes) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    if (writer.file != nullptr) {
        const int error = write_atomic(*writer.file, bytes);
        if (error != 0) return fail(writer, BundleWriteStatus::write_failed, error);
    } else if (writer.memory != nullptr) {
        writer.memory->insert(writer.memory->end(), bytes.begin(), bytes.end());
    } else if (!writer.count_only) {
        return fail(writer, BundleWriteStatus::no_output);
    }
    writer.size += bytes.size();
    return BundleWriteStatus::ok;
}

// An entry starts only once the last one has all its payloads.
BundleWriteStatus check_ready(BundleWriter& writer) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    if (writer.payload_due != 0) return fail(writer, BundleWriteStatus::payload_mismatch);
    return BundleWriteStatus::ok;
}

// Keeps the blocks' order, which put_sound relies on when it writes the payloads one after another
// behind these records.
std::vector<BlockRecord> records_of(const PackedSound& sound) {
    std::vector<BlockRecord> records;
    records.reserve(sound.blocks.size());
    for (const PackedBlock& block : sound.blocks) {
        records.push_back({static_cast<std::uint32_t>(block.payload.size()), block.codec, 0});
    }
    return records;
}

}  // namespace

// The old status has to be cleared before the header is written, since put refuses to write after
// a failure. Memory is emptied only when it is the output, not when a file is set as well.
BundleWriteStatus start_bundle(BundleWriter& writer) {
    writer.size = 0;
    writer.payload_due = 0;
    writer.directory.clear();
    writer.status = BundleWriteStatus::ok;
    writer.error = 0;
    if (writer.memory != nullptr && writer.file == nullptr) writer.memory->clear();
    std::vector<std::uint8_t> header;
    append_be32(header, writer.first_word);
    // The bytes after the first word stay zero until finish_bundle knows where the directory lies
    // and how many records it has.
    header.resize(bundle_header_size, 0);
    return put(writer, header);
}

// Head, block records and payloads together. The sum is 64-bit so that payload sizes adding up to
// more than 32 bits are still seen as too large by check_entry.
std::uint64_t entry_size(std::span<const BlockRecord> blocks) {
    std::uint64_t size = sound_header_size + block_record_size * blocks.size();
    for (const BlockRecord& block : blocks) size += block.size;
    return size;
}

// Only reports, leaving the writer unchanged; callers that are writing pass the result to fail. An
// entry that ends exactly at the limit still fits.
BundleWriteStatus check_entry(const BundleWriter& writer, std::uint64_t entry_bytes,
                              std::uint64_t directory_records) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    const std::uint64_t records = directory_record_size * directory_records;
    // Each amount is compared alone first, so a huge one is refused before it could wrap the
    // addition round to a small sum.
    if (entry_bytes > writer.size_limit || records > writer.size_limit ||
        writer.size + entry_bytes + records > writer.size_limit) {
        return BundleWriteStatus::too_large;
    }
    return BundleWriteStatus::ok;
}

// Lets a caller try a sound without spoiling the bundle: a refusal here is not stored in
// writer.status. The extra directory record counted is the one this sound would add.
BundleWriteStatus check_sound(const BundleWriter& writer, std::string_view name,
                              std::string_view extension, const PackedSound& sound) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    if (name.size() > record_name_bytes || extension.size() > record_extension_bytes) {
        return BundleWriteStatus::name_too_long;
    }
    if (sound.blocks.size() > max_blocks) return BundleWriteStatus::too_many_blocks;
    return check_entry(writer, entry_size(records_of(sound)), writer.directory.size() + 1);
}

// Writes the entry's head and block records, then leaves the payload bytes owed in payload_due for
// put_payload to work off.
BundleWriteStatus start_entry(BundleWriter& writer, EntryNumbers numbers,
                              std::span<const BlockRecord> blocks, std::uint32_t& offset) {
    if (check_ready(writer) != BundleWriteStatus::ok) return writer.status;
    if (blocks.size() > max_blocks) return fail(writer, BundleWriteStatus::too_many_blocks);
    // No directory records are counted, since this call adds none; finish_bundle checks that the
    // directory itself fits.
    const BundleWriteStatus fits = check_entry(writer, entry_size(blocks), 0);
    if (fits != BundleWriteStatus::ok) return fail(writer, fits);

    std::vector<std::uint8_t> head;
    head.reserve(static_cast<std::size_t>(sound_header_size + block_record_size * blocks.size()));
    append_be32(head, comp_tag);
    append_be32(head, static_cast<std::uint32_t>(blocks.size()));
    append_be32(head, numbers.first);
    append_be32(head, numbers.second);
    // Block offsets count from the start of the entry. With two payloads of 100 and 50 bytes the
    // head takes 16 + 2 * 16 = 48 bytes, so the offsets are 48 and 148, payload_at ends at 198,
    // and 198 - 48 = 150 bytes are due.
    std::uint64_t payload_at = sound_header_size + block_record_size * blocks.size();
    for (const BlockRecord& block : blocks) {
        append_be32(head, static_cast<std::uint32_t>(payload_at));
        append_be32(head, block.size);
        append_be32(head, block.codec);
        append_be32(head, block.fourth);
        payload_at += block.size;
    }
    // Taken before put moves size past the head.
    offset = static_cast<std::uint32_t>(writer.size);
    if (put(writer, head) != BundleWriteStatus::ok) return writer.status;
    writer.payload_due = payload_at - head.size();
    return BundleWriteStatus::ok;
}

// Only the total is tracked, so a payload may arrive in several pieces. Too many bytes fail here;
// too few are noticed by check_ready at the next entry or at the end.
BundleWriteStatus put_payload(BundleWriter& writer, std::span<const std::uint8_t> bytes) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    if (bytes.size() > writer.payload_due) return fail(writer, BundleWriteStatus::payload_mismatch);
    if (put(writer, bytes) != BundleWriteStatus::ok) return writer.status;
    writer.payload_due -= bytes.size();
    return BundleWriteStatus::ok;
}

// Writes the entry without listing it; the caller gets its offset and makes the directory record,
// as add_sound does.
BundleWriteStatus put_sound(BundleWriter& writer, EntryNumbers numbers, const PackedSound& sound,
                            std::uint32_t& offset) {
    if (start_entry(writer, numbers, records_of(sound), offset) != BundleWriteStatus::ok) {
        return writer.status;
    }
    for (const PackedBlock& block : sound.blocks) {
        if (put_payload(writer, block.payload) != BundleWriteStatus::ok) return writer.status;
    }
    return BundleWriteStatus::ok;
}

// The bytes go out unexamined as one finished entry, so nothing becomes due. The caller needs
// offset for the directory record.
BundleWriteStatus put_raw_entry(BundleWriter& writer, std::span<const std::uint8_t> bytes,
                                std::uint32_t& offset) {
    if (check_ready(writer) != BundleWriteStatus::ok) return writer.status;
    const BundleWriteStatus fits = check_entry(writer, bytes.size(), 0);
    if (fits != BundleWriteStatus::ok) return fail(writer, fits);
    offset = static_cast<std::uint32_t>(writer.size);
    return put(writer, bytes);
}

// Writes nothing yet: records wait in memory, in the order added, until finish_bundle. Offset and
// second are taken as given.
BundleWriteStatus add_record(BundleWriter& writer, const RecordToWrite& record) {
    if (writer.status != BundleWriteStatus::ok) return writer.status;
    if (record.name.size() > record_name_bytes || record.extension.size() > record_extension_bytes) {
        return fail(writer, BundleWriteStatus::name_too_long);
    }
    writer.directory.push_back(record);
    return BundleWriteStatus::ok;
}

BundleWriteStatus add_sound(BundleWriter& writer, std::string_view name,
                            std::string_view extension, const PackedSound& sound) {
    // Checked before the first byte goes out; otherwise a name that is too long would be found by
    // add_record only after the entry had been written.
    const BundleWriteStatus fits = check_sound(writer, name, extension, sound);
    if (fits != BundleWriteStatus::ok) return fail(writer, fits);
    std::uint32_t offset = 0;
    if (put_sound(writer, {static_cast<std::uint32_t>(sound.assembled), 0}, sound, offset) !=
        BundleWriteStatus::ok) {
        return writer.status;
    }
    return add_record(writer, {std::string(name), std::string(extension), offset,
                               static_cast<std::uint32_t>(entry_size(records_of(sound)))});
}

// Counts the head and block records alone, because the payloads of a placed sound lie elsewhere in
// the bundle.
std::uint64_t placed_sound_size(std::size_t block_count) {
    return sound_header_size + block_record_size * block_count;
}

// Writes an entry whose payloads lie apart from it, at bundle positions the caller has planned.
// The caller must then bring each payload to its position, for instance with add_payload.
BundleWriteStatus add_placed_sound(BundleWriter& writer, std::string_view name,
                                   std::string_view extension, std::span<const PlacedBlock> blocks,
                                   std::size_t assembled) {
    if (check_ready(writer) != BundleWriteStatus::ok) return writer.status;
    if (name.size() > record_name_bytes || extension.size() > record_extension_bytes) {
        return fail(writer, BundleWriteStatus::name_too_long);
    }
    if (blocks.size() > max_blocks) return fail(writer, BundleWriteStatus::too_many_blocks);
    const std::uint64_t size = placed_sound_size(blocks.size());
    const BundleWriteStatus fits = check_entry(writer, size, writer.directory.size() + 1);
    if (fits != BundleWriteStatus::ok) return fail(writer, fits);
    const std::uint64_t entry_at = writer.size;
    std::vector<std::uint8_t> head;
    append_be32(head, comp_tag);
    append_be32(head, static_cast<std::uint32_t>(blocks.size()));
    append_be32(head, static_cast<std::uint32_t>(assembled));
    append_be32(head, 0);
    for (const PlacedBlock& block : blocks) {
        // Stored offsets are unsigned and relative to the entry: a block at 1500 for an entry at
        // 1000 is stored as 500, while one at 900 would wrap. The head is put only after all
        // blocks pass.
        if (block.position < entry_at || block.position + block.size > writer.size_limit) {
            return fail(writer, BundleWriteStatus::misplaced);
        }
        append_be32(head, static_cast<std::uint32_t>(block.position - entry_at));
        append_be32(head, block.size);
        append_be32(head, block.codec);
        append_be32(head, 0);
    }
    if (put(writer, head) != BundleWriteStatus::ok) return writer.status;
    // The size recorded covers only the head and block records, whereas add_sound's also includes
    // the payloads.
    return add_record(writer, {std::string(name), std::string(extension),
                               static_cast<std::uint32_t>(entry_at), static_cast<std::uint32_t>(size)});
}

// Appends a bare payload with no head and no directory record; it lands at the writer.size held
// before the call. Unlike put_payload, it is refused while an entry still has bytes due.
BundleWriteStatus add_payload(BundleWriter& writer, std::span<const std::uint8_t> payload) {
    if (check_ready(writer) != BundleWriteStatus::ok) return writer.status;
    const BundleWriteStatus fits = check_entry(writer, payload.size(), writer.directory.size());
    if (fits != BundleWriteStatus::ok) return fail(writer, fits);
    return put(writer, payload);
}

BundleWriteStatus finish_bundle(BundleWriter& writer) {
    if (check_ready(writer) != BundleWriteStatus::ok) return writer.status;
    // Remembered now because writing the records moves size on.
    const std::uint64_t directory_at = writer.size;
    if (directory_at + directory_record_size * writer.directory.size() > writer.size_limit) {
        return fail(writer, BundleWriteStatus::too_large);
    }
    std::vector<std::uint8_t> records;
    records.reserve(directory_record_size * writer.directory.size());
    for (const RecordToWrite& record : writer.directory) {
        put_padded(records, record.name, record_name_bytes);
        put_padded(records, record.extension, record_extension_bytes);
        append_be32(records, record.offset);
        append_be32(records, record.second);
    }
    if (put(writer, records) != BundleWriteStatus::ok) return writer.status;

    std::vector<std::uint8_t> fields;
    append_be32(fields, static_cast<std::uint32_t>(directory_at));
    append_be32(fields, static_cast<std::uint32_t>(writer.directory.size()));
    // Both fields are written as one run of 8 bytes, so the count must directly follow the offset.
    static_assert(entry_count_field == directory_offset_field + 4);
    if (writer.file != nullptr) {
        const int error = write_atomic_at(*writer.file, directory_offset_field, fields);
        if (error != 0) return fail(writer, BundleWriteStatus::write_failed, error);
    } else if (writer.memory != nullptr) {
        // start_bundle emptied this buffer, so the header sits at its beginning and the field's
        // offset serves as an index. The bytes are overwritten in place, and size stays as it is.
        std::copy(fields.begin(), fields.end(),
                  writer.memory->begin() + static_cast<std::ptrdiff_t>(directory_offset_field));
    }
    return BundleWriteStatus::ok;
}

// Only write_failed uses writer.error, as the other failures store 0 there.
std::string bundle_write_text(const BundleWriter& writer) {
    switch (writer.status) {
        case BundleWriteStatus::ok: return "written";
        case BundleWriteStatus::name_too_long: return "entry name longer than 8 and 4 bytes";
        case BundleWriteStatus::too_many_blocks:
            return "entry of more than " + std::to_string(max_blocks) + " blocks";
        case BundleWriteStatus::too_large: return "bundle too large for 32-bit offsets";
        case BundleWriteStatus::payload_mismatch:
            return "payloads that do not match their block records";
        case BundleWriteStatus::write_failed:
            return std::string("write failed: ") + std::strerror(writer.error);
        case BundleWriteStatus::no_output: return "the bundle writer has nowhere to write";
        case BundleWriteStatus::misplaced:
            return "a block's payload lies before its entry or past 32-bit offsets";
    }
    return "unknown";
}

}  // namespace zel
