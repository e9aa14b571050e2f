// zelmusic/diff.h: two bundles compared record by record, over the copy of an entry that replace
// makes (its bytes without its place) and the sound it assembles to.
#include "zelmusic/diff.h"

#include <algorithm>
#include <map>
#include <vector>

#include "api/bundle_state.h"
#include "writer/bundle_writer.h"
#include "writer/entry_copy.h"
#include "zelmusic/names.h"

namespace zelmusic {

namespace {

// Every record's name, in order. False when there are too many or they cannot be read.
bool record_names(Bundle& bundle, std::vector<std::string>& names, DiffStatus& status) {
    const std::uint64_t count = record_count(bundle);
    // Checked before anything is read, so that the names held in memory stay bounded.
    if (count > max_whole_directory_records) {
        status = DiffStatus::too_many_records;
        return false;
    }
    constexpr std::size_t at_once = 4096;
    std::vector<Record> records;
    // With 10000 records the reads start at 0, 4096 and 8192, and the last one gives 1808.
    // read_records cuts the count at the end itself.
    for (std::uint64_t first = 0; first < count; first += at_once) {
        if (!read_records(bundle, first, at_once, records)) {
            status = DiffStatus::unreadable;
            return false;
        }
        // The names can be moved out because the next read clears `records` anyway.
        for (Record& record : records) names.push_back(std::move(record.name));
    }
    return true;
}

// The entry of record `index` as replace copies it, where it starts at byte 12 of a new bundle:
// its bytes without its place. False when it cannot be copied (its bytes are not all in the file).
bool entry_bytes(Bundle& bundle, int index, std::vector<std::uint8_t>& bytes) {
    std::uint32_t offset = 0;
    // Diagnostics are dropped here, since compare gets the entry's messages from inspect_entry.
    if (find_entry(bundle, index, [](const zel::Diagnostic&) {}, offset) != zel::EntryStatus::ok) return false;
    zel::BundleWriter writer;
    writer.memory = &bytes;
    std::vector<zel::BlockEntry> blocks;
    std::vector<std::uint8_t> spare;
    std::uint32_t written_at = 0;
    // The bundle's start is written first, so both entries are copied to the same position and
    // their old places cannot make equal entries differ. The blocks, the spare buffer and the
    // written offset are only scratch. `bytes` should come in empty.
    return zel::start_bundle(writer) == zel::BundleWriteStatus::ok &&
           zel::copy_entry(bundle.stream, offset, index, writer, blocks, spare, written_at);
}

// The sound that entry `index` assembles to, into `sound`. False when it does not assemble.
bool assembled(Bundle& bundle, int index, std::vector<std::uint8_t>& sound) {
    std::uint32_t offset = 0;
    const zel::DiagnosticSink ignore = [](const zel::Diagnostic&) {};
    if (find_entry(bundle, index, ignore, offset) != zel::EntryStatus::ok) return false;
    const zel::EntryRead read = zel::read_entry(bundle.stream, offset, index, bundle.workspace, ignore);
    // Asks whether the sound was assembled, not whether the status is ok, so an entry that fails
    // at a later step can still be compared by its bytes.
    if (!read.assembled) return false;
    const std::span<const std::uint8_t> bytes = zel::assembled_sound(bundle.workspace);
    // Copied out because the workspace is used again by the next read. assign also replaces what
    // the vector held, which compare relies on when it reuses its two vectors.
    sound.assign(bytes.begin(), bytes.end());
    return true;
}

bool same_chunks(const SoundInfo& a, const SoundInfo& b) {
    // Both the count and the list are compared, and equal lists lengths keep the index into `b` in
    // range.
    if (a.chunk_count != b.chunk_count || a.chunks.size() != b.chunks.size()) return false;
    for (std::size_t i = 0; i < a.chunks.size(); ++i) {
        const SoundChunk& x = a.chunks[i];
        const SoundChunk& y = b.chunks[i];
        // Two data chunks in the same place count as equal even with other lengths, since compare
        // reports length and samples on their own.
        if (x.kind == ChunkKind::data && y.kind == ChunkKind::data) continue;
        if (x.tag != y.tag || x.kind != y.kind || x.length != y.length || x.text != y.text) return false;
    }
    return true;
}

// Where the samples of the two entries first differ.
void compare_samples(Bundle& first, int a, Bundle& second, int b, SoundChanges& changes) {
    Samples x;
    Samples y;
    // When either entry cannot be read, or the channels differ, nothing is set: sample positions
    // would not line up, and compare has the channels under `form`. Zero channels are refused
    // because of the division below.
    if (read_samples(first, a, x).status != EntryStatus::ok || read_samples(second, b, y).status != EntryStatus::ok ||
        x.channels == 0 || x.channels != y.channels) {
        return;
    }
    // Given both ends, mismatch stops at the end of the shorter one, so a sound that merely goes
    // on longer differs where the other ends.
    const auto apart = std::mismatch(x.samples.begin(), x.samples.end(), y.samples.begin(), y.samples.end());
    if (apart.first == x.samples.end() && apart.second == y.samples.end()) return;
    changes.samples = true;
    // Samples are interleaved, so in stereo a first difference at sample 7 lies in frame 3.
    changes.first_frame = static_cast<std::uint64_t>(apart.first - x.samples.begin()) / x.channels;
}

void compare(Bundle& first, Bundle& second, RecordDiff& diff) {
    const int a = static_cast<int>(diff.first_index);
    const int b = static_cast<int>(diff.second_index);
    // Both are inspected before anything is decided, so the visitor gets the inspections whatever
    // the outcome.
    diff.first = inspect_entry(first, a);
    diff.second = inspect_entry(second, b);
    std::vector<std::uint8_t> x;
    std::vector<std::uint8_t> y;
    // An entry that cannot be copied never counts as same_bytes, even against itself.
    if (entry_bytes(first, a, x) && entry_bytes(second, b, y) && x == y) {
        diff.difference = RecordDifference::same_bytes;
        return;
    }
    const EntryInspection& p = diff.first;
    const EntryInspection& q = diff.second;
    // Refills x and y with the assembled sounds. If the first does not assemble, y still holds
    // other bytes, so neither may be used unless both_assemble is true.
    const bool both_assemble = assembled(first, a, x) && assembled(second, b, y);
    // Two entries that fail alike, with the same status and messages, also count as same_sound:
    // there is no sound to tell them apart.
    if (p.status == q.status && p.messages == q.messages && (p.status != EntryStatus::ok || (both_assemble && x == y))) {
        diff.difference = RecordDifference::same_sound;
        return;
    }
    diff.difference = RecordDifference::changed;
    SoundChanges& changes = diff.changes;
    if (both_assemble) {
        const auto apart = std::mismatch(x.begin(), x.end(), y.begin(), y.end());
        changes.bytes = apart.first != x.end() || apart.second != y.end();
        // If one sound is the start of the other, this is the shorter length: 100 bytes against
        // 120 gives 100.
        changes.first_byte = static_cast<std::uint64_t>(apart.first - x.begin());
    }
    changes.size = p.block_count != q.block_count || p.compressed_bytes != q.compressed_bytes;
    // With a failed entry, the status or the messages must differ, as equal ones returned above.
    // The fields of the sound are not compared then.
    if (p.status != EntryStatus::ok || q.status != EntryStatus::ok) {
        changes.outcome = true;
        return;
    }
    // True when just one side has messages; two different sets of messages do not count as a
    // change of outcome.
    changes.outcome = !p.messages.empty() != !q.messages.empty();
    const SoundInfo& s = p.sound;
    const SoundInfo& t = q.sound;
    changes.form = s.sample_rate != t.sample_rate || s.channels != t.channels || s.bits_per_sample != t.bits_per_sample;
    changes.length = s.frame_count != t.frame_count;
    changes.chunks = !same_chunks(s, t);
    compare_samples(first, a, second, b, changes);
}

}  // namespace

DiffResult diff_bundles(Bundle& first, Bundle& second, const std::function<void(const RecordDiff& record)>& visit) {
    DiffResult result;
    std::vector<std::string> names[2];
    if (!record_names(first, names[0], result.status)) return result;
    if (!record_names(second, names[1], result.status)) {
        // Tells the caller which bundle the status is about.
        result.second = true;
        return result;
    }
    // The records of each name in the second bundle, in order, taken as they are paired.
    std::map<std::string, std::vector<std::size_t>> waiting;
    // Filled from the end so that the lowest index is last and pop_back takes it first. A name at
    // 0, 2 and 5 is stored as 5, 2, 0, so repeated names pair in record order.
    for (std::size_t i = names[1].size(); i-- > 0;) waiting[names[1][i]].push_back(i);
    std::vector<bool> paired(names[1].size(), false);
    const auto tell = [&](RecordDiff& diff) {
        ++result.counts[static_cast<std::size_t>(diff.difference)];
        // Even same_sound makes the bundles differ; only identical bytes throughout leave `same`
        // alone.
        if (diff.difference != RecordDifference::same_bytes) result.same = false;
        if (visit) visit(diff);
    };
    for (std::size_t i = 0; i < names[0].size(); ++i) {
        RecordDiff diff;
        diff.name = names[0][i];
        diff.first_index = static_cast<std::int64_t>(i);
        // A name the second bundle lacks gets an empty list here, which then reads as removed, as
        // does a name whose records are all used up.
        std::vector<std::size_t>& others = waiting[diff.name];
        if (others.empty()) {
            diff.difference = RecordDifference::removed;
            diff.first = inspect_entry(first, static_cast<int>(i));
        } else {
            diff.second_index = static_cast<std::int64_t>(others.back());
            // Marked before the pop, which takes the index away; the last loop reports whatever
            // stays unmarked.
            paired[others.back()] = true;
            others.pop_back();
            compare(first, second, diff);
        }
        tell(diff);
    }
    // Added records come after all those of the first bundle, in the second bundle's order.
    for (std::size_t i = 0; i < names[1].size(); ++i) {
        if (paired[i]) continue;
        RecordDiff diff;
        diff.difference = RecordDifference::added;
        diff.name = names[1][i];
        diff.second_index = static_cast<std::int64_t>(i);
        diff.second = inspect_entry(second, static_cast<int>(i));
        tell(diff);
    }
    return result;
}

}  // namespace zelmusic
