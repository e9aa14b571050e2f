// zelmusic/pack.h's replace_bundle over the library's replace (writer/replace_entries), the one
// that zelbundle's replace uses.
#include <memory>
#include <vector>

#include "api/bundle_state.h"
#include "api/diagnostics.h"
#include "api/packing.h"
#include "format/format.h"
#include "io/atomic_file.h"
#include "writer/bundle_writer.h"
#include "writer/replace_entries.h"
#include "zelmusic/pack.h"

namespace zelmusic {

namespace {

// Returns the same object, so a caller can set the reason and return in one statement. Diagnostics
// already gathered in it are kept.
ReplaceResult& fail(ReplaceResult& result, ReplaceStatus status, int entry, int error = 0) {
    result.status = status;
    result.entry = entry;
    result.error = error;
    return result;
}

ReplaceStatus public_status(zel::PlanStatus status) {
    switch (status) {
        case zel::PlanStatus::ok: return ReplaceStatus::ok;
        case zel::PlanStatus::records_cut: return ReplaceStatus::records_cut;
        case zel::PlanStatus::too_many_records: return ReplaceStatus::too_many_records;
        case zel::PlanStatus::unreadable: return ReplaceStatus::unreadable;
        case zel::PlanStatus::no_record: return ReplaceStatus::no_record;
        case zel::PlanStatus::named_twice: return ReplaceStatus::named_twice;
        case zel::PlanStatus::bad_name: return ReplaceStatus::bad_name;
    }
    // Reached only by a value that is none of the enumerators.
    return ReplaceStatus::unreadable;
}

ReplaceStatus public_status(PackStatus status) {
    // Lets a failure from the packing shared with pack_bundle come out as the replacement's own
    // status, one for one.
    switch (status) {
        case PackStatus::ok: return ReplaceStatus::ok;
        case PackStatus::bad_name: return ReplaceStatus::bad_name;
        case PackStatus::bad_format: return ReplaceStatus::bad_format;
        case PackStatus::bad_sample: return ReplaceStatus::bad_sample;
        case PackStatus::too_long: return ReplaceStatus::too_long;
        case PackStatus::too_large: return ReplaceStatus::too_large;
        case PackStatus::mismatch: return ReplaceStatus::mismatch;
        case PackStatus::write_failed: return ReplaceStatus::write_failed;
    }
    return ReplaceStatus::mismatch;
}

// The record a public index names: past the last one when there is none.
std::size_t record_of(const zel::ReplacePlan& plan, int index) {
    // A negative index becomes the first number without a record, so the plan's own check answers
    // no_record. With 5 records, -1 becomes 5, while 7 stays 7.
    return index < 0 ? plan.records.size() : static_cast<std::size_t>(index);
}

// What can be known of a sound before its head is: its format and its samples.
ReplaceStatus check_sound(const ReplaceEntry& sound) {
    if (!api::whole_frames(sound.sample_rate, sound.channels, sound.samples.size())) {
        return ReplaceStatus::bad_format;
    }
    // Each sample is compared here although packing reports bad samples too, because packing runs
    // once the output has been started. The limit itself is allowed.
    for (const std::uint16_t sample : sound.samples) {
        if (sample > zel::max_packed_sample) return ReplaceStatus::bad_sample;
    }
    return ReplaceStatus::ok;
}

// The plan of the new bundle, everything checked before anything is written: every record, the
// sounds and the names, what each new sound keeps of the old, every entry to be kept.
ReplaceResult make_plan(Bundle& bundle, std::span<const ReplaceEntry> sounds,
                        std::span<const RenameRecord> renames, zel::ReplacePlan& plan) {
    ReplaceResult result;
    // Entry -1 says that no single record is to blame. The stream's error number goes along only
    // for a failed read, as it means nothing for the other statuses.
    if (const zel::PlanStatus status = zel::read_plan_records(bundle.stream, bundle.directory, plan);
        status != zel::PlanStatus::ok) {
        return fail(result, public_status(status), -1,
                    status == zel::PlanStatus::unreadable ? bundle.stream.error : 0);
    }
    for (const ReplaceEntry& sound : sounds) {
        // Replacements are added in the order of `sounds`, so plan.replaced[k] belongs to
        // sounds[k]; the loop over k below and write_plan rely on that. The index is checked
        // before the sound, so a missing record is reported ahead of a bad format.
        if (const zel::PlanStatus status = zel::add_replacement(plan, record_of(plan, sound.index));
            status != zel::PlanStatus::ok) {
            return fail(result, public_status(status), sound.index);
        }
        if (const ReplaceStatus status = check_sound(sound); status != ReplaceStatus::ok) {
            return fail(result, status, sound.index);
        }
    }
    for (const RenameRecord& rename : renames) {
        // Renames come after the replacements and are checked by the plan as well, which refuses
        // an index without a record or a name that does not fit.
        if (const zel::PlanStatus status =
                zel::add_rename(plan, record_of(plan, rename.index), {rename.name, rename.extension});
            status != zel::PlanStatus::ok) {
            return fail(result, public_status(status), rename.index);
        }
    }
    for (std::size_t k = 0; k < sounds.size(); ++k) {
        std::vector<Diagnostic> met;
        // A false answer does not end the plan: what was met is handed on as diagnostics and the
        // sound is still replaced. `met` is new for each sound, and what it holds is dropped when
        // the answer is true.
        if (!zel::read_kept_sound(plan, k, bundle.stream, bundle.workspace, zel::api::keep_in(met))) {
            result.diagnostics.insert(result.diagnostics.end(), met.begin(), met.end());
        }
        // The room for samples depends on the head, so this test has to follow read_kept_sound.
        if (sounds[k].samples.size() > zel::head_sample_room(plan.replaced[k].head)) {
            return fail(result, ReplaceStatus::too_long, sounds[k].index);
        }
    }
    zel::check_kept_entries(
        plan, bundle.stream, bundle.workspace.blocks,
        [&result](std::size_t record, std::span<const zel::Diagnostic> why) {
            // The callback may come again for further entries, but the first one decides the
            // status, the entry and the diagnostics. Later ones are ignored, so the result speaks
            // of one record.
            if (result.status != ReplaceStatus::ok) return;
            fail(result, ReplaceStatus::not_in_file, static_cast<int>(record));
            for (const zel::Diagnostic& diagnostic : why) {
                if (Diagnostic out; zel::api::to_public(diagnostic, out)) result.diagnostics.push_back(out);
            }
        });
    return result;
}

// The bundle of `plan` through `writer`, the new sounds packed as their records come up.
void write_plan(const zel::ReplacePlan& plan, Bundle& bundle, std::span<const ReplaceEntry> sounds,
                zel::BundleWriter& writer, ReplaceResult& result) {
    auto encoder = std::make_unique<zel::BlockEncoder>();
    // The callback can answer only true or false, so the reason for a false is kept here and read
    // again when the writing ends with no_sound.
    PackStatus packed_status = PackStatus::ok;
    const zel::ReplaceWrite written = zel::write_replaced_bundle(
        plan, bundle.stream, writer, [&](std::size_t k, zel::PackedSound& packed) {
            const ReplaceEntry& sound = sounds[k];
            // `k` counts replacements, not records, so it picks both the new sound and the head
            // kept from the old one.
            packed_status = api::pack_around_head(sound.samples, sound.sample_rate, sound.channels,
                                                  plan.replaced[k].head, *encoder, packed);
            return packed_status == PackStatus::ok;
        });
    // A record number at or past the end means that no single record failed. With 4 records, 2 is
    // reported as 2 and 4 as -1.
    const int entry = written.record < plan.records.size() ? static_cast<int>(written.record) : -1;
    switch (written.status) {
        case zel::ReplaceWriteStatus::ok: return;
        case zel::ReplaceWriteStatus::no_sound: fail(result, public_status(packed_status), entry); return;
        case zel::ReplaceWriteStatus::changed:
            // The old bundle no longer reads as it did when the plan was made, which callers see
            // as unreadable, with the stream's error number.
            fail(result, ReplaceStatus::unreadable, entry, bundle.stream.error);
            return;
        case zel::ReplaceWriteStatus::write_failed:
            // The writer's own status splits the failure: a bundle over the size limit has no
            // error number, a failed write does.
            if (writer.status == zel::BundleWriteStatus::too_large) {
                fail(result, ReplaceStatus::too_large, entry);
            } else {
                fail(result, ReplaceStatus::write_failed, entry, writer.error);
            }
            return;
    }
}

}  // namespace

ReplaceResult replace_bundle(Bundle& bundle, std::span<const ReplaceEntry> sounds,
                             std::span<const RenameRecord> renames, std::vector<std::uint8_t>& out) {
    out.clear();
    zel::ReplacePlan plan;
    // The plan is made in full before the writer exists, so a refusal leaves `out` empty.
    // Diagnostics from the plan stay in `result` when the writing succeeds.
    ReplaceResult result = make_plan(bundle, sounds, renames, plan);
    if (result.status != ReplaceStatus::ok) return result;
    zel::BundleWriter writer;
    writer.memory = &out;
    write_plan(plan, bundle, sounds, writer, result);
    // Removes the part written before the failure, so `out` holds a complete bundle or nothing.
    if (result.status != ReplaceStatus::ok) out.clear();
    return result;
}

ReplaceResult replace_bundle_file(Bundle& bundle, std::span<const ReplaceEntry> sounds,
                                  std::span<const RenameRecord> renames, const std::string& path,
                                  bool replace) {
    zel::ReplacePlan plan;
    // A refused plan returns before the file is created, so nothing on disk is touched.
    ReplaceResult result = make_plan(bundle, sounds, renames, plan);
    if (result.status != ReplaceStatus::ok) return result;
    zel::AtomicFile file;
    if (const int error = zel::create_atomic(file, path); error != 0) {
        return fail(result, ReplaceStatus::write_failed, -1, error);
    }
    zel::BundleWriter writer;
    writer.file = &file;
    write_plan(plan, bundle, sounds, writer, result);
    if (result.status != ReplaceStatus::ok) return result;  // the file is discarded
    // The old bundle is read all through write_plan, and the new file takes its place at `path`
    // only here, when that reading is over.
    if (const int error = zel::commit_atomic(file, replace); error != 0) {
        return fail(result, ReplaceStatus::write_failed, -1, error);
    }
    return result;
}

}  // namespace zelmusic
