/*
 * Builds a plan for copying a bundle with some sounds or names changed, then writes the copy.
 * read_plan_records comes first, because add_replacement and add_rename check their index against
 * the records it loads, and the later steps index them without a check. The two maps are keyed by
 * record index, and replaced_by leads on to a place in plan.replaced, the k that read_kept_sound
 * and the sound source take. write_replaced_bundle walks the records once between start_bundle and
 * finish_bundle, adding each directory record after its entry has an offset.
 */
#include "writer/replace_entries.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "format/format.h"
#include "writer/entry_copy.h"

namespace zel {

namespace {

// Records are read this many at a time.
constexpr std::size_t record_batch = 4096;

// The directory record of record `index`, its entry now at `offset`: its name bytes as they
// were, or its new name, and its second number.
RecordToWrite new_record(const ReplacePlan& plan, std::size_t index, std::uint32_t offset) {
    const DirectoryRecord& entry = plan.records[index];
    RecordToWrite record;
    // Renaming is looked up apart from replacement, so a record can have either, both or neither.
    if (const auto found = plan.renamed.find(index); found != plan.renamed.end()) {
        record.name = found->second.name;
        record.extension = found->second.extension;
    } else {
        // The full width of both fields is copied, not just up to a zero byte, so padding and
        // anything after a zero survive.
        record.name.assign(entry.name_bytes, entry.name_bytes + sizeof entry.name_bytes);
        record.extension.assign(entry.extension_bytes,
                                entry.extension_bytes + sizeof entry.extension_bytes);
    }
    record.offset = offset;
    record.second = entry.second;
    return record;
}

// Every entry and its record, in directory order; what carried the kept entries is gone before
// the directory is written.
ReplaceWrite write_entries(const ReplacePlan& plan, InputStream& stream, BundleWriter& writer,
                           const ReplacedSoundSource& sounds, const RecordWritten& written) {
    // Holds kept entries only. If records 0 and 2 both point at old offset 100, record 0 copies
    // the entry and stores its new offset under 100, and record 2 takes that offset without
    // copying again.
    std::unordered_map<std::uint32_t, std::uint32_t> carried;  // old entry offset -> new
    std::vector<BlockEntry> blocks;
    std::vector<std::uint8_t> spare;
    for (std::size_t i = 0; i < plan.records.size(); ++i) {
        const std::uint32_t old_offset = plan.records[i].offset;
        std::uint32_t offset = 0;
        // Tested before `carried`, so a replaced record gets its own sound even when a kept record
        // sharing its old entry came earlier. Its new offset is not put in `carried`, or later
        // kept sharers would point at the new sound.
        if (const auto replaced = plan.replaced_by.find(i); replaced != plan.replaced_by.end()) {
            const ReplacedEntry& entry = plan.replaced[replaced->second];
            PackedSound packed;
            // The source is asked by place in plan.replaced, while a failure is reported by record
            // index.
            if (!sounds(replaced->second, packed)) return {ReplaceWriteStatus::no_sound, i};
            // With no old header numbers to keep, the first becomes the new sound's assembled size
            // and the second 0.
            const EntryNumbers numbers =
                entry.numbers.value_or(EntryNumbers{static_cast<std::uint32_t>(packed.assembled), 0});
            if (put_sound(writer, numbers, packed, offset) != BundleWriteStatus::ok) {
                return {ReplaceWriteStatus::write_failed, i};
            }
        } else if (const auto found = carried.find(old_offset); found != carried.end()) {
            offset = found->second;
        } else {
            // A false result can come from either side of the copy. A writer status that is still
            // ok means the output did not fail, so the fault is put on the kept entry.
            if (!copy_entry(stream, old_offset, static_cast<int>(i), writer, blocks, spare, offset)) {
                return {writer.status == BundleWriteStatus::ok ? ReplaceWriteStatus::changed
                                                               : ReplaceWriteStatus::write_failed,
                        i};
            }
            carried[old_offset] = offset;
        }
        if (add_record(writer, new_record(plan, i, offset)) != BundleWriteStatus::ok) {
            return {ReplaceWriteStatus::write_failed, i};
        }
        // The callback defaults to an empty function, and calling that would throw.
        if (written) written(i);
    }
    return {};
}

}  // namespace

// The list is emptied at the start and again when a batch fails, so every result but ok leaves
// plan.records empty.
PlanStatus read_plan_records(InputStream& stream, const DirectoryResult& directory,
                             ReplacePlan& plan) {
    plan.records.clear();
    plan.first_word = directory.first_word;
    if (directory.status == DirectoryStatus::records_cut) return PlanStatus::records_cut;
    if (directory.status != DirectoryStatus::ok) return PlanStatus::unreadable;
    // Tested before the reserve, so a huge count in the directory cannot ask for a huge
    // allocation.
    if (directory.records > max_replace_records) return PlanStatus::too_many_records;
    plan.records.reserve(static_cast<std::size_t>(directory.records));
    std::vector<DirectoryRecord> batch;
    for (std::uint64_t first = 0; first < directory.records; first += batch.size()) {
        // The last batch may be short: 10000 records are read as 4096, 4096 and 1808.
        const std::size_t count = static_cast<std::size_t>(
            std::min<std::uint64_t>(record_batch, directory.records - first));
        // A batch of the wrong size counts as a failed read. It also keeps the loop moving, since
        // `first` advances by batch.size().
        if (!read_directory_records(stream, directory, first, count, batch) || batch.size() != count) {
            plan.records.clear();
            return PlanStatus::unreadable;
        }
        plan.records.insert(plan.records.end(), batch.begin(), batch.end());
    }
    return PlanStatus::ok;
}

PlanStatus add_replacement(ReplacePlan& plan, std::size_t record) {
    if (record >= plan.records.size()) return PlanStatus::no_record;
    if (plan.replaced_by.count(record) != 0) return PlanStatus::named_twice;
    // The size before the push is the index the new entry will have. Adding record 7 and then
    // record 3 maps 7 to 0 and 3 to 1, so places follow the order of calls, not of records.
    plan.replaced_by[record] = plan.replaced.size();
    ReplacedEntry entry;
    entry.record = record;
    plan.replaced.push_back(std::move(entry));
    return PlanStatus::ok;
}

// Refusals leave the plan as it was. Only the lengths are checked, and a shorter name is stored
// without padding.
PlanStatus add_rename(ReplacePlan& plan, std::size_t record, const RecordRename& name) {
    if (record >= plan.records.size()) return PlanStatus::no_record;
    if (plan.renamed.count(record) != 0) return PlanStatus::named_twice;
    if (name.name.size() > record_name_bytes || name.extension.size() > record_extension_bytes) {
        return PlanStatus::bad_name;
    }
    plan.renamed[record] = name;
    return PlanStatus::ok;
}

bool read_kept_sound(ReplacePlan& plan, std::size_t k, InputStream& stream, Workspace& workspace,
                     const DiagnosticSink& sink) {
    ReplacedEntry& replaced = plan.replaced[k];
    ChunkPlaces places;
    const EntryRead read = read_entry(stream, plan.records[replaced.record].offset,
                                      static_cast<int>(replaced.record), workspace, sink,
                                      place_sink(places));
    // Cleared first so that a repeated call cannot leave numbers from an earlier reading.
    replaced.numbers.reset();
    // Taken before the status is looked at: an entry whose header was read but whose sound failed
    // still hands on its numbers, though its head is fresh.
    if (read.entry_header.read) {
        replaced.numbers = EntryNumbers{read.entry_header.numbers[0], read.entry_header.numbers[1]};
    }
    if (read.status != EntryStatus::ok) {
        replaced.head = fresh_head();
        return false;
    }
    replaced.head = head_of(assembled_sound(workspace), places);
    return true;
}

bool check_kept_entries(const ReplacePlan& plan, InputStream& stream,
                        std::vector<BlockEntry>& blocks, const MissingEntrySink& missing) {
    std::unordered_set<std::uint32_t> seen;  // entry offsets looked at
    std::vector<Diagnostic> why;
    bool usable = true;
    for (std::size_t i = 0; i < plan.records.size(); ++i) {
        // Skipped before its offset goes into `seen`. Otherwise a replaced record would mark a
        // shared entry as looked at, and a kept record sharing it would go unchecked.
        if (plan.replaced_by.count(i) != 0) continue;
        if (!seen.insert(plan.records[i].offset).second) continue;
        // One buffer serves all records, so the span given to `missing` holds good only during
        // that call.
        why.clear();
        const CopyKind kind =
            entry_copy_kind(stream, plan.records[i].offset, static_cast<int>(i), blocks,
                            [&why](const Diagnostic& diagnostic) { why.push_back(diagnostic); });
        // The loop goes on after a failure, so one pass reports every entry that cannot be
        // carried.
        if (kind == CopyKind::missing) {
            missing(i, why);
            usable = false;
        }
    }
    return usable;
}

ReplaceWrite write_replaced_bundle(const ReplacePlan& plan, InputStream& stream,
                                   BundleWriter& writer, const ReplacedSoundSource& sounds,
                                   const RecordWritten& written) {
    writer.first_word = plan.first_word;
    writer.directory.reserve(plan.records.size());  // kept by start_bundle
    if (start_bundle(writer) != BundleWriteStatus::ok) return {ReplaceWriteStatus::write_failed, 0};
    const ReplaceWrite entries = write_entries(plan, stream, writer, sounds, written);
    if (entries.status != ReplaceWriteStatus::ok) return entries;
    if (finish_bundle(writer) != BundleWriteStatus::ok) {
        // One past the last index, since this failure belongs to no single record.
        return {ReplaceWriteStatus::write_failed, plan.records.size()};
    }
    return {};
}

}  // namespace zel
