// zelmusic/manifest.h's describing side: each record of an open bundle as the manifest has it,
// over the library's look at an entry (listing/entries.h) and its walk of the records with the
// entries read ahead.
#include <array>
#include <cstdarg>
#include <cstdio>
#include <optional>

#include "api/bundle_state.h"
#include "bundle/entry_workers.h"
#include "format/endian.h"
#include "format/format.h"
#include "listing/entries.h"
#include "listing/safe_names.h"
#include "listing/text.h"
#include "zelmusic/manifest.h"

namespace zel {

namespace {

// Declared apart from its definition so that the attribute can be attached: the compiler then
// checks the arguments from the second on against the format in the first, as it does for printf.
std::string text_of(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string text_of(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring call uses up `args`, so the call that writes needs a copy of its own, taken
    // before that.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra 1 is room for the terminator, which lands on the string's own closing null. "its
    // sound has 6 channels" measures 24, so 25 is passed. A length of 0 or an error (negative)
    // gives an empty string.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// Why the sound of a record cannot be made again from its file; "" when it can.
std::string carried_because(const EntryInfo& info, const std::string& file, std::size_t head_bytes) {
    const SoundFormat& format = info.read.header.format;
    // The first reason found is the one given. The status comes first because the header fields
    // tested below describe a sound only when the entry was read.
    if (info.read.status != EntryStatus::ok) return "the entry does not extract: " + message_line(info.messages.text);
    if (format.bits_per_sample != packed_sample_bits) {
        return text_of("its sound is %u-bit, and its WAV file holds no samples", format.bits_per_sample);
    }
    if (format.channels != 1 && format.channels != 2) {
        return text_of("its sound has %u channels", format.channels);
    }
    if (format.sample_rate == 0) return "its sound's rate is 0";
    // This bound and the next are the ones describe_entry tests before it keeps the bytes. They
    // must agree: read_sound refuses a record marked as made from its file when its sound tag or a
    // chunk's bytes are absent.
    if (info.chunk_count > listed_chunks) return text_of("its sound has more than %zu chunks", listed_chunks);
    if (head_bytes > zelmusic::described_head_bytes) {
        return text_of("its chunks take more than %zu bytes", zelmusic::described_head_bytes);
    }
    if (file.empty()) return "no file was written for it";
    return {};
}

// The form and the chunk list are filled in either way; `bytes` adds the raw bytes of the sound
// tag and of each chunk.
zelmusic::ManifestSound describe_sound(const EntryInfo& info, std::span<const std::uint8_t> sound, bool bytes) {
    const SoundHeader& header = info.read.header;
    zelmusic::ManifestSound described;
    described.bits_per_sample = header.format.bits_per_sample;
    described.sample_rate = header.format.sample_rate;
    described.channels = header.format.channels;
    described.data_length = header.data_length;
    // Copies the range out, so the description does not depend on `sound` staying in place. The
    // range must lie within `sound`, as subspan does not check it.
    const auto bytes_at = [&sound](std::size_t from, std::size_t count) {
        const std::span<const std::uint8_t> part = sound.subspan(from, count);
        return std::vector<std::uint8_t>(part.begin(), part.end());
    };
    if (bytes) described.sound_tag = bytes_at(0, sound_chunks_start);
    for (const ListedChunk& listed : info.chunks) {
        const SoundChunk& chunk = listed.chunk;
        // Only what comes before the sample data is described; read_sound likewise puts a DATA tag
        // of its own after the chunks it is given.
        if (chunk.kind == ChunkKind::data) break;
        zelmusic::ManifestChunk& item = described.chunks.emplace_back();
        item.tag = tag_bytes(chunk.tag);
        // With no length set, put_record writes null for it.
        if (chunk.kind != ChunkKind::unknown) item.length = chunk.length;
        if (chunk.tag == text_tag) item.text = listed.text;
        // read_sound joins these pieces back to back after the sound tag and walks the tags again,
        // so each must hold its whole chunk, tag included, with no gap between them.
        if (bytes) item.bytes = bytes_at(chunk.offset, chunk.size);
    }
    return described;
}

// What describing an entry learned, for the later records that name the same entry.
struct Described {
    EntryInfo info;
    std::optional<zelmusic::ManifestSound> sound;  // none for an entry that does not extract
};

// An estimate: the size of the info plus what the sound holds, counted by contents and not by
// capacity. A chunk with a 4-byte tag, 20 bytes and no text adds sizeof chunk + 24.
std::size_t remembered_size(const Described& described) {
    std::size_t size = remembered_size(described.info);
    if (described.sound) {
        size += sizeof(zelmusic::ManifestSound);
        if (described.sound->sound_tag) size += described.sound->sound_tag->size();
        for (const zelmusic::ManifestChunk& chunk : described.sound->chunks) {
            size += sizeof chunk + chunk.tag.size() + (chunk.text ? chunk.text->size() : 0) +
                    (chunk.bytes ? chunk.bytes->size() : 0);
        }
    }
    return size;
}

EntryInfo& learned_info(Described& described) { return described.info; }
const EntryInfo& learned_info(const Described& described) { return described.info; }

// Reads the entry of `entry` into `described`: as inspect_entry does, and its sound's bytes
// before the sample data.
void describe_entry(InputStream& stream, const DirectoryRecord& entry, int index, Workspace& workspace,
                    Described& described) {
    EntryInfo& info = described.info;
    inspect_entry(stream, entry, index, workspace, info);
    const std::size_t head_bytes = info.read.status == EntryStatus::ok ? info.read.header.data_offset : 0;
    // Drops a sound left from earlier use, so that an entry that fails ends with none.
    described.sound.reset();
    if (info.read.status == EntryStatus::ok) {
        // The sound is taken from the workspace that inspect_entry has just filled, so this must
        // come after that call and before the workspace serves another entry.
        described.sound = describe_sound(info, assembled_sound(workspace),
                                         info.chunk_count <= listed_chunks &&
                                             head_bytes <= zelmusic::described_head_bytes);
    }
}

// Joins what belongs to the record (index, name, offset, file) with what was learned of its entry.
// The reason is worked out per record: of two records naming one entry, one may have a file and
// the other none.
zelmusic::ManifestRecord describe_record(std::uint64_t index, const DirectoryRecord& entry,
                                         const std::string& file, const Described& described) {
    const EntryInfo& info = described.info;
    const std::size_t head_bytes = info.read.status == EntryStatus::ok ? info.read.header.data_offset : 0;
    const std::string because = carried_because(info, file, head_bytes);

    zelmusic::ManifestRecord record;
    record.index = index;
    record.name = entry_name(entry);
    record.name_bytes.assign(entry.name_bytes, entry.name_bytes + record_name_bytes);
    record.extension_bytes.assign(entry.extension_bytes, entry.extension_bytes + record_extension_bytes);
    record.offset = entry.offset;
    record.second = entry.second;
    record.file = file;
    record.status = outcome_word(info);
    record.messages = info.messages.text;
    // True exactly when there is no reason to carry the entry, so the two fields cannot disagree.
    record.from_file = because.empty();
    record.carried_because = because;
    const EntryHeader& header = info.read.entry_header;
    // Puts the header back into its 16 bytes from the parsed fields, big-endian: a block count of
    // 3 becomes 00 00 00 03 at bytes 4 to 7. When it was not read, the field stays unset and is
    // written as null.
    if (header.read) {
        std::array<std::uint8_t, sound_header_size> bytes{};
        store_be32(bytes.data(), header.tag);
        store_be32(bytes.data() + 4, static_cast<std::uint32_t>(header.block_count));
        store_be32(bytes.data() + 8, header.numbers[0]);
        store_be32(bytes.data() + 12, header.numbers[1]);
        record.comp_header = bytes;
    }
    if (info.read.table_read) record.codecs = info.codecs;
    // Copied, not moved, since `described` may serve later records.
    record.sound = described.sound;
    return record;
}

}  // namespace

}  // namespace zel

namespace zelmusic {

// Leaves the records empty, as manifest_start_text needs only these fields. The path is kept as
// given and made relative to the manifest's folder on writing.
Manifest manifest_of(const Bundle& bundle, const std::string& path) {
    Manifest manifest;
    manifest.bundle = path;
    manifest.bundle_bytes = bundle.stream.size;
    manifest.first_word = bundle.directory.first_word;
    return manifest;
}

WalkResult describe_records(Bundle& bundle, unsigned threads, const ManifestFileOf& file_of,
                            const std::function<bool(const ManifestRecord& record)>& visit) {
    zel::RecordBatch batch;
    const auto record_at = [&bundle, &batch](std::uint64_t index, bool) {
        return zel::batch_record(bundle.stream, bundle.directory, batch, index);
    };
    // Runs per record, so `file_of` is asked about each one even when its entry is already
    // remembered. The answer of `visit` is passed back to the walk.
    const auto each = [&](std::uint64_t index, const zel::DirectoryRecord& entry, const zel::Described& described) {
        return visit(zel::describe_record(index, entry, file_of(public_record(index, entry)), described));
    };
    zel::RememberedEntries<zel::Described> remembered;
    WalkResult result;
    const zel::LearnEnd end =
        zel::learn_records(bundle.stream, bundle.directory.records, record_at, zel::worker_count(threads),
                           bundle.workspace, remembered, zel::describe_entry, each, result.at);
    result.end = public_walk_end(end);
    return result;
}

}  // namespace zelmusic
