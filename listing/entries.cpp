/*
 * Turns the reading of one entry into an EntryInfo that can be kept and used again. inspect_entry
 * has read_entry report to two callbacks, one for messages and one for chunks, then sums up the
 * blocks left in the workspace. learn_entry does this only when nothing is remembered under the
 * record's offset. A remembered result has its messages rebuilt by say_again for the new index,
 * which is why collect keeps diagnostics and digit counts beside the text.
 */
#include "listing/entries.h"

#include <algorithm>
#include <cstring>

#include "output/messages.h"

namespace zel {

namespace {

// Decimal digits of an index.
std::uint64_t digits(int index) {
    std::uint64_t count = 1;
    for (unsigned value = static_cast<unsigned>(index); value >= 10; value /= 10) ++count;
    return count;
}

}  // namespace

void collect(EntryMessages& messages, const Diagnostic& diagnostic, std::size_t kept_text_bytes) {
    // A failed write adds nothing to the text, the byte count or the kept diagnostics, so
    // say_again does not repeat it.
    if (diagnostic.kind == DiagnosticKind::write_failed) {
        messages.write_error = diagnostic.error;
        return;
    }
    if (diagnostic.kind == DiagnosticKind::entry_unreadable) {
        messages.unreadable = true;
        messages.read_error = diagnostic.error;
    }
    const std::string text = message_text(diagnostic);
    messages.bytes += text.size();
    // The inner min keeps the subtraction from wrapping when the text is already longer than the
    // limit. With 390 of 400 bytes used, a 30-byte message adds 10 to the text but 30 to `bytes`.
    const std::size_t room = kept_text_bytes - std::min(kept_text_bytes, messages.text.size());
    messages.text.append(text, 0, std::min(room, text.size()));
    // Kept until they fill the kept text even at the shortest index; the rest are counted.
    const std::uint64_t mentions = message_names_entry(diagnostic.kind) ? 1 : 0;
    if (messages.kept_bytes < kept_text_bytes) {
        messages.kept.push_back(diagnostic);
        // A 50-byte message naming entry 123 counts as 48, its length at a one-digit index.
        // Counting all 50 could stop the keeping too early to fill the text for a shorter index.
        messages.kept_bytes += text.size() - mentions * (digits(diagnostic.entry) - 1);
    } else {
        messages.later_bytes += text.size();
        messages.later_mentions += mentions;
    }
}

const DirectoryRecord* batch_record(InputStream& stream, const DirectoryResult& directory,
                                RecordBatch& batch, std::uint64_t index) {
    if (index < batch.first || index - batch.first >= batch.records.size()) {
        // Batches start at multiples of record_batch: index 5000 loads from 4096, and in a
        // directory of 6000 records that last batch holds 1904.
        const std::uint64_t first = index - index % record_batch;
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(record_batch, directory.records - first));
        batch.first = first;
        if (!read_directory_records(stream, directory, first, count, batch.records)) {
            // An empty batch matches no index, so the next call tries the read again.
            batch.records.clear();
            return nullptr;
        }
    }
    return &batch.records[static_cast<std::size_t>(index - batch.first)];
}

void clear_messages(EntryMessages& messages, int entry) {
    messages = EntryMessages{};
    messages.entry = entry;
}

std::string unreadable_text(int read_error) {
    return std::string("the bundle could not be read: ") +
           (read_error == 0 ? "it is shorter than when it was opened" : std::strerror(read_error));
}

std::string unreadable_text(const EntryMessages& messages) { return unreadable_text(messages.read_error); }

DiagnosticSink message_sink(EntryMessages& messages, std::size_t kept_text_bytes) {
    return [&messages, kept_text_bytes](const Diagnostic& diagnostic) {
        collect(messages, diagnostic, kept_text_bytes);
    };
}

void say_again(const EntryMessages& said, int entry, EntryMessages& out, std::size_t kept_text_bytes) {
    // `out` is cleared before `said` is read, so the two must be different objects.
    clear_messages(out, entry);
    for (Diagnostic diagnostic : said.kept) {
        diagnostic.entry = entry;
        collect(out, diagnostic, kept_text_bytes);
    }
    // The rest name the entry by its index `later_mentions` times: only those digits change.
    out.later_bytes = said.later_bytes + said.later_mentions * digits(entry) -
                      said.later_mentions * digits(said.entry);
    out.later_mentions = said.later_mentions;
    // collect has already counted the kept diagnostics, so only the rest is added. If 200 later
    // bytes name entry 7 three times, entry 120 gives 200 + 3 * 3 - 3 * 1 = 206.
    out.bytes += out.later_bytes;
}

void inspect_entry(InputStream& stream, const DirectoryRecord& record, int entry, Workspace& workspace,
                   EntryInfo& info) {
    info = EntryInfo{};
    clear_messages(info.messages, entry);
    const ChunkSink chunks = [&info, &workspace](const SoundChunk& chunk) {
        // Counted before the limit is checked, so chunk_count goes on past the chunks that are
        // listed.
        if (info.chunk_count++ >= listed_chunks) return;
        ListedChunk listed{chunk, {}};
        if (chunk.tag == text_tag) {
            const std::span<const std::uint8_t> body = chunk_body(assembled_sound(workspace), chunk);
            const std::size_t shown = std::min(body.size(), shown_message_bytes);
            listed.text.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(shown));
        }
        info.chunks.push_back(std::move(listed));
    };
    info.read = read_entry(stream, record.offset, entry, workspace, message_sink(info.messages), chunks);
    // The workspace serves one entry after another, so its blocks are used only when this entry's
    // table was read.
    if (info.read.table_read) {
        info.block_count = workspace.blocks.size();
        for (const BlockEntry& block : workspace.blocks) {
            info.codecs.push_back(block.codec);
            info.compressed_bytes += block.size;
        }
        // std::unique drops only equal neighbours, hence the sort: 3, 1, 3 becomes 1, 3. The
        // shrinking matters because remembered_size charges for capacity, which grew with the
        // number of blocks.
        std::sort(info.codecs.begin(), info.codecs.end());
        info.codecs.erase(std::unique(info.codecs.begin(), info.codecs.end()), info.codecs.end());
        info.codecs.shrink_to_fit();
    }
    if (info.read.assembled) info.assembled_bytes = workspace.assembly.length;
}

const char* outcome_word(bool written, std::uint64_t message_bytes) {
    if (!written) return "failed";
    return message_bytes == 0 ? "ok" : "warning";
}

bool sound_duration(const SoundHeader& header, double& seconds) {
    const SoundFormat& format = header.format;
    if (format.bits_per_sample == 0 || format.sample_rate == 0 || format.channels == 0) {
        return false;
    }
    // Widened first, since eight times the length passes 32 bits from 512 MiB on. For 176400 bytes
    // of 16-bit stereo at 44100 Hz this gives 88200 samples, 44100 frames and 1 second.
    const std::uint64_t samples = std::uint64_t{header.data_length} * 8 / format.bits_per_sample;
    const std::uint64_t frames = samples / format.channels;
    seconds = static_cast<double>(frames) / static_cast<double>(format.sample_rate);
    return true;
}

bool worth_remembering(EntryStatus status) {
    switch (status) {
        case EntryStatus::ok:
        case EntryStatus::written:
        case EntryStatus::too_large:
        case EntryStatus::bad_sound_tag:
        case EntryStatus::no_data_chunk: return true;
        // A status not listed above is not remembered, so its entry is read again for each record
        // that names it.
        default: return false;
    }
}

// Counts only what the messages hold on the heap; the struct itself is part of the EntryInfo whose
// size the other overload adds.
std::size_t remembered_size(const EntryMessages& messages) {
    return messages.text.capacity() + messages.kept.capacity() * sizeof(Diagnostic);
}

std::size_t remembered_size(const EntryInfo& info) {
    std::size_t size = sizeof(std::pair<std::uint32_t, EntryInfo>) + 32 +
                       info.codecs.capacity() * sizeof(std::uint32_t) +
                       info.chunks.capacity() * sizeof(ListedChunk) + remembered_size(info.messages);
    for (const ListedChunk& chunk : info.chunks) size += chunk.text.capacity();
    return size;
}

bool learn_entry(InputStream& stream, const DirectoryRecord& record, int index, Workspace& workspace,
                 RememberedEntries<EntryInfo>& remembered, EntryInfo& info) {
    if (recall_learned(record, index, remembered, info)) return true;
    inspect_entry(stream, record, index, workspace, info);
    // Also true for a result that is not worth remembering; false means only that the byte limit
    // was reached.
    return remember_learned(record, remembered, info);
}

}  // namespace zel
