// zelmusic/pack.h's replace_bundle over the library's replace (writer/replace_entries): one way
// from sources to the new bundle, which the whole-vector calls take too.
#include <memory>
#include <vector>

#include "api/bundle_state.h"
#include "api/diagnostics.h"
#include "api/packing.h"
#include "api/sound_notes.h"
#include "api/sounds_ahead.h"
#include "format/format.h"
#include "io/atomic_file.h"
#include "writer/bundle_writer.h"
#include "writer/replace_entries.h"
#include "zelmusic/inspect.h"
#include "zelmusic/pack.h"

namespace zelmusic {

namespace {

// Rewrites a bundle with some of its sounds and names replaced, in two passes. make_plan checks
// the request, filling a ReplacePlan and the notes for each sound; write_plan then has the sounds
// encoded and sends the records through a BundleWriter. That writer fills a vector, feeds an
// atomic file or merely counts bytes, so one write pass serves all three. plan.replaced, the notes
// and the sources run in parallel, indexed by k, a place in the plan and not a record number. A
// result that is not ok after the first pass ends the call before a writer exists.
ReplaceResult& fail(ReplaceResult& result, ReplaceStatus status, int entry, int error = 0) {
    result.status = status;
    result.entry = entry;
    result.error = error;
    return result;
}

// The first problem is the result; later ones are told only.
void first_failure(ReplaceResult& result, ReplaceStatus status, int entry, int error = 0) {
    // An earlier failure stays. If sound 3 is refused as no_record and then rename 5 as bad_name,
    // the caller gets entry 3 and no_record, and learns of 5 through its event.
    if (result.status == ReplaceStatus::ok) fail(result, status, entry, error);
}

// diagnostics and notes come by value and are moved into the event, so a caller that still needs
// its vector must pass a copy, as the checked event in make_plan does. The callback runs inside
// this call, so the writing waits for it.
void tell(const ReplaceOptions& options, EntryEvent kind, int record,
          ReplaceStatus status = ReplaceStatus::ok, const SoundFacts& facts = {},
          std::vector<Diagnostic> diagnostics = {}, std::vector<SoundNote> notes = {}) {
    if (!options.events) return;
    ReplaceEvent event;
    event.kind = kind;
    event.record = record;
    event.status = status;
    event.sound = facts;
    event.diagnostics = std::move(diagnostics);
    event.notes = std::move(notes);
    options.events(event);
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
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a PlanStatus is added without a case.
    return ReplaceStatus::unreadable;
}

ReplaceStatus public_status(PackStatus status) {
    switch (status) {
        case PackStatus::ok: return ReplaceStatus::ok;
        case PackStatus::bad_name: return ReplaceStatus::bad_name;
        case PackStatus::bad_format: return ReplaceStatus::bad_format;
        case PackStatus::bad_sample: return ReplaceStatus::bad_sample;
        case PackStatus::too_long: return ReplaceStatus::too_long;
        case PackStatus::too_large: return ReplaceStatus::too_large;
        case PackStatus::mismatch: return ReplaceStatus::mismatch;
        case PackStatus::write_failed: return ReplaceStatus::write_failed;
        case PackStatus::source_failed: return ReplaceStatus::source_failed;
        case PackStatus::no_data_chunk: return ReplaceStatus::no_data_chunk;
        case PackStatus::bundle_missing:  // no record is carried from another bundle here
        case PackStatus::not_the_entry:
        case PackStatus::entry_missing:
        case PackStatus::bundle_changed: break;
    }
    // The four statuses of carried records end here, as does a value outside the enum. It has to
    // be some failure: ok would make a sound that failed look like a good one.
    return ReplaceStatus::mismatch;
}

// The record a public index names: past the last one when there is none.
std::size_t record_of(const zel::ReplacePlan& plan, int index) {
    // A plain cast would turn -1 into a huge number; with 10 records it becomes 10 instead. An
    // index of 10 or more passes through unchanged, so refusing it is left to the plan functions.
    // plan.records must already be read, or the size means nothing.
    return index < 0 ? plan.records.size() : static_cast<std::size_t>(index);
}

// Events and results speak of record numbers, the plan's lists of k. k must be below
// plan.replaced.size(), as nothing is checked here.
int record_index(const zel::ReplacePlan& plan, std::size_t k) {
    return static_cast<int>(plan.replaced[k].record);
}

// The plan of the new bundle, everything checked before anything is written, in this order:
// every record, the records the sounds and names are for, what each new sound keeps of the old
// (a note when nothing), each source against its entry's room, every entry to be kept. Each
// problem is told; the first is the result.
ReplaceResult make_plan(Bundle& bundle, std::span<const ReplaceSource> sounds,
                        std::span<const RenameRecord> renames, const ReplaceOptions& options,
                        zel::ReplacePlan& plan, std::vector<std::vector<SoundNote>>& notes) {
    ReplaceResult result;
    // All later steps index plan.records, so a failure returns at once, with entry -1 because it
    // is not tied to one of the caller's indexes. The stream's error number goes along only for
    // unreadable, the one status here that reports a failed read.
    if (const zel::PlanStatus status = zel::read_plan_records(bundle.stream, bundle.directory, plan);
        status != zel::PlanStatus::ok) {
        return fail(result, public_status(status), -1,
                    status == zel::PlanStatus::unreadable ? bundle.stream.error : 0);
    }
    // The k-th of plan.replaced is the sound of sounds[named[k]].
    std::vector<std::size_t> named;
    for (std::size_t i = 0; i < sounds.size(); ++i) {
        const ReplaceSource& sound = sounds[i];
        if (const zel::PlanStatus status = zel::add_replacement(plan, record_of(plan, sound.index));
            status != zel::PlanStatus::ok) {
            tell(options, EntryEvent::failed, sound.index, public_status(status));
            first_failure(result, public_status(status), sound.index);
            continue;
        }
        // Pushed only after add_replacement succeeded, to keep named in step with plan.replaced.
        // This relies on each success appending one element there, in the order of the calls.
        named.push_back(i);
    }
    // Renames are tried even when a sound was refused above, so one call tells the problems of
    // both lists.
    for (const RenameRecord& rename : renames) {
        if (const zel::PlanStatus status =
                zel::add_rename(plan, record_of(plan, rename.index), {rename.name, rename.extension});
            status != zel::PlanStatus::ok) {
            tell(options, EntryEvent::failed, rename.index, public_status(status));
            first_failure(result, public_status(status), rename.index);
        }
    }
    // The steps below read old sounds and open sources, which needs a plan whose records are all
    // settled. A refused record therefore ends the checks here, after both lists have been gone
    // through.
    if (result.status != ReplaceStatus::ok) return result;
    std::vector<EntryInspection> old_sounds(plan.replaced.size());
    for (std::size_t k = 0; k < plan.replaced.size(); ++k) {
        std::vector<Diagnostic> met;
        // An old sound whose chunks cannot be read does not refuse the replacement: the result
        // stays ok, and the caller gets a note and the diagnostics.
        if (!zel::read_kept_sound(plan, k, bundle.stream, bundle.workspace, zel::api::keep_in(met))) {
            // The order matters: met is copied into the result and into the note first, and only
            // then moved into the event, which leaves it empty.
            result.diagnostics.insert(result.diagnostics.end(), met.begin(), met.end());
            std::vector<SoundNote> said{api::old_sound_note(met)};
            tell(options, EntryEvent::note, record_index(plan, k), ReplaceStatus::ok, {}, std::move(met),
                 std::move(said));
            old_sounds[k].status = EntryStatus::truncated;  // no sound to say changes of
        } else {
            // What the old sound was, to say what the new one changes.
            old_sounds[k] = inspect_entry(bundle, record_index(plan, k));
        }
    }
    notes.assign(plan.replaced.size(), {});
    for (std::size_t k = 0; k < plan.replaced.size(); ++k) {
        const SoundSource& source = sounds[named[k]].sound;
        SoundFacts facts;
        PackStatus status = api::open_source(source, plan.replaced[k].head, facts);
        if (status == PackStatus::ok) {
            // The source was opened for its facts alone and is ended again at once, and only if
            // the opening succeeded. write_plan later hands the same source to the encoding jobs.
            api::end_source(source);
            // A source can open well and still hold 0 frames. It is refused here, before the first
            // byte is written, and refusal_text has its own words for this use of bad_format.
            if (facts.form.frames == 0) status = PackStatus::bad_format;
        }
        if (status != PackStatus::ok) {
            tell(options, EntryEvent::failed, record_index(plan, k), public_status(status), facts);
            first_failure(result, public_status(status), record_index(plan, k));
            continue;
        }
        // notes[k] collects what is known before encoding. The event below gets a copy, because
        // write_plan starts from the same list when it adds the clamp note.
        api::add_change_notes(old_sounds[k], facts.form, notes[k]);
        api::add_source_notes(facts.form, notes[k]);
        tell(options, EntryEvent::checked, record_index(plan, k), ReplaceStatus::ok, facts, {}, notes[k]);
    }
    // This runs even when a source was refused above, so entries that cannot be kept are told in
    // the same call.
    zel::check_kept_entries(
        plan, bundle.stream, bundle.workspace.blocks,
        [&](std::size_t record, std::span<const zel::Diagnostic> why) {
            std::vector<Diagnostic> reasons;
            for (const zel::Diagnostic& diagnostic : why) {
                if (Diagnostic out; zel::api::to_public(diagnostic, out)) reasons.push_back(out);
            }
            // Only the first failure puts its reasons into the result; those of later ones are in
            // their events. They are appended, since diagnostics of unreadable old sounds may
            // already be there, and copied before the event takes them by move.
            if (result.status == ReplaceStatus::ok) {
                fail(result, ReplaceStatus::not_in_file, static_cast<int>(record));
                result.diagnostics.insert(result.diagnostics.end(), reasons.begin(), reasons.end());
            }
            tell(options, EntryEvent::failed, static_cast<int>(record), ReplaceStatus::not_in_file, {},
                 std::move(reasons));
        });
    return result;
}

// The sources of the new sounds, in the order of plan.replaced.
std::vector<const SoundSource*> sources_in_plan(const zel::ReplacePlan& plan,
                                                std::span<const ReplaceSource> sounds) {
    // A place that finds no sound would keep its nullptr. k moves on only at a match, so the walk
    // relies on plan.replaced having the order of the caller's sounds: for records 7 and 2, given
    // in that order, sources[0] is the sound of 7.
    std::vector<const SoundSource*> sources(plan.replaced.size(), nullptr);
    std::size_t k = 0;
    for (const ReplaceSource& sound : sounds) {
        if (k < plan.replaced.size() && plan.replaced[k].record == record_of(plan, sound.index)) {
            sources[k++] = &sound.sound;
        }
    }
    return sources;
}

// The bundle of `plan` through `writer`, the new sounds read and encoded ahead, in directory
// order, and packed as their records come up.
void write_plan(const zel::ReplacePlan& plan, Bundle& bundle, std::span<const ReplaceSource> sounds,
                const std::vector<std::vector<SoundNote>>& checked_notes, const ReplaceOptions& options,
                zel::BundleWriter& writer, ReplaceResult& result) {
    const std::vector<const SoundSource*> sources = sources_in_plan(plan, sounds);
    auto encoder = std::make_unique<zel::BlockEncoder>();
    auto ahead = std::make_unique<api::SoundsAhead>();
    // next_sound is not told which k is wanted, so the jobs must be queued in the order in which
    // the writer will ask. With sounds given for records 7 and 2, their k are 0 and 1, and the
    // jobs run k = 1, then k = 0. Each job points into plan and into the caller's sounds, which
    // must outlive ahead.
    for (const auto& [record, k] : plan.replaced_by) {
        ahead->jobs.push_back({sources[k], &plan.replaced[k].head});
    }
    api::start_sounds_ahead(*ahead, options.threads);
    // The callback can only answer true or false, so the reason for a false is kept here for the
    // no_sound case below.
    PackStatus packed_status = PackStatus::ok;
    const zel::ReplaceWrite written = zel::write_replaced_bundle(
        plan, bundle.stream, writer,
        [&](std::size_t k, zel::PackedSound& packed) {
            const int record = record_index(plan, k);
            tell(options, EntryEvent::started, record);
            api::MadeSound own;
            api::MadeSound& made = api::next_sound(*ahead, *encoder, own);
            packed_status = made.status;
            if (made.status != PackStatus::ok) {
                tell(options, EntryEvent::failed, record, public_status(made.status), made.facts);
                return false;
            }
            packed = std::move(made.packed);
            // How many samples were clamped is known only once they have been read. The encoded
            // event thus repeats the notes of the checked event, with the clamp note added when
            // there is one.
            std::vector<SoundNote> notes = checked_notes[k];
            api::add_clamp_note(made.facts, made.samples_read, notes);
            tell(options, EntryEvent::encoded, record, ReplaceStatus::ok, made.facts, {}, std::move(notes));
            // This comes last because made may refer to something that ahead holds; by now the
            // packed sound has been moved out and the facts told. The failing path leaves without
            // it, as the reset below ends the whole run.
            api::done_with_sound(*ahead);
            return true;
        },
        [&](std::size_t record) { tell(options, EntryEvent::written, static_cast<int>(record)); });
    ahead.reset();  // the workers stop: what they made past a failure is never told
    // A record at or past the end means that no one record is to blame: with 20 records, 19 is
    // reported as entry 19 and 20 as -1.
    const int entry = written.record < plan.records.size() ? static_cast<int>(written.record) : -1;
    switch (written.status) {
        case zel::ReplaceWriteStatus::ok: return;
        case zel::ReplaceWriteStatus::no_sound: fail(result, public_status(packed_status), entry); return;
        case zel::ReplaceWriteStatus::changed:
            fail(result, ReplaceStatus::unreadable, entry, bundle.stream.error);
            return;
        // The writer's own status separates two causes. A bundle grown past its limit has no
        // system error to pass on, while a failed write brings writer.error.
        case zel::ReplaceWriteStatus::write_failed:
            if (writer.status == zel::BundleWriteStatus::too_large) {
                fail(result, ReplaceStatus::too_large, entry);
            } else {
                fail(result, ReplaceStatus::write_failed, entry, writer.error);
            }
            return;
    }
}

// The sources of whole-vector sounds, whose formats and samples are checked first.
ReplaceResult entry_sources(std::span<const ReplaceEntry> entries, std::vector<ReplaceSource>& sources) {
    ReplaceResult result;
    // The first bad entry ends the loop and no event is told, unlike in make_plan. The format is
    // checked before the samples are gone through, and sources keeps the order and indexes of the
    // entries.
    for (const ReplaceEntry& entry : entries) {
        if (!api::whole_frames(entry.sample_rate, entry.channels, entry.samples.size())) {
            return fail(result, ReplaceStatus::bad_format, entry.index);
        }
        if (!api::samples_fit(entry.samples)) return fail(result, ReplaceStatus::bad_sample, entry.index);
        sources.push_back({entry.index, api::samples_source(entry.sample_rate, entry.channels, entry.samples)});
    }
    return result;
}

}  // namespace

// out is emptied first, and again when the write pass fails, as records before the failing one may
// already be in it. Since that happens before the bundle is read, out cannot also be the memory
// that the bundle or a sound comes from. options.dry_run and options.existing have no effect here.
ReplaceResult replace_bundle(Bundle& bundle, std::span<const ReplaceSource> sounds,
                             std::span<const RenameRecord> renames, std::vector<std::uint8_t>& out,
                             const ReplaceOptions& options) {
    out.clear();
    zel::ReplacePlan plan;
    std::vector<std::vector<SoundNote>> notes;
    ReplaceResult result = make_plan(bundle, sounds, renames, options, plan, notes);
    if (result.status != ReplaceStatus::ok) return result;
    zel::BundleWriter writer;
    writer.memory = &out;
    write_plan(plan, bundle, sounds, notes, options, writer, result);
    if (result.status != ReplaceStatus::ok) out.clear();
    result.bytes = out.size();
    return result;
}

// The checks come before any work on disk, so a refused request neither creates nor removes a
// file. The new bundle takes its place at path only in the commit, the last step.
ReplaceResult replace_bundle_file(Bundle& bundle, std::span<const ReplaceSource> sounds,
                                  std::span<const RenameRecord> renames, const std::string& path,
                                  const ReplaceOptions& options) {
    zel::ReplacePlan plan;
    std::vector<std::vector<SoundNote>> notes;
    ReplaceResult result = make_plan(bundle, sounds, renames, options, plan, notes);
    if (result.status != ReplaceStatus::ok) return result;
    // A dry run goes through the whole write pass, encoding included, so it tells the same events
    // and can still end in mismatch or too_large. It returns before the stale temporaries are
    // removed and leaves the disk as it was.
    if (options.dry_run) {
        zel::BundleWriter counter;
        counter.count_only = true;
        write_plan(plan, bundle, sounds, notes, options, counter, result);
        if (result.status == ReplaceStatus::ok) result.bytes = counter.size;
        return result;
    }
    // Temporary files of ours beside it that no process is writing any more go first.
    zel::remove_stale_temporaries_beside(path);
    zel::AtomicFile file;
    if (const int error = zel::create_atomic(file, path); error != 0) {
        return fail(result, ReplaceStatus::write_failed, -1, error);
    }
    zel::BundleWriter writer;
    // The writer keeps a bare pointer, so file is declared before it and outlives it.
    writer.file = &file;
    write_plan(plan, bundle, sounds, notes, options, writer, result);
    if (result.status != ReplaceStatus::ok) return result;  // the file is discarded
    result.bytes = writer.size;
    // Committed only after the whole bundle went through the writer. Unless existing is
    // ExistingFile::replace the flag is false, and an error from the commit becomes write_failed
    // with entry -1.
    if (const int error = zel::commit_atomic(file, options.existing == ExistingFile::replace);
        error != 0) {
        return fail(result, ReplaceStatus::write_failed, -1, error);
    }
    return result;
}

// out is emptied before the entries are checked, so a refusal here leaves it as empty as one
// further on. The call at the end passes five arguments and so reaches the overload for sources,
// not this one again.
ReplaceResult replace_bundle(Bundle& bundle, std::span<const ReplaceEntry> sounds,
                             std::span<const RenameRecord> renames, std::vector<std::uint8_t>& out) {
    out.clear();
    std::vector<ReplaceSource> sources;
    if (ReplaceResult checked = entry_sources(sounds, sources); checked.status != ReplaceStatus::ok) {
        return checked;
    }
    return replace_bundle(bundle, sources, renames, out, ReplaceOptions{});
}

// Of the options only existing is the caller's; the others keep their defaults. Entries are
// checked before path is used at all.
ReplaceResult replace_bundle_file(Bundle& bundle, std::span<const ReplaceEntry> sounds,
                                  std::span<const RenameRecord> renames, const std::string& path,
                                  ExistingFile existing) {
    std::vector<ReplaceSource> sources;
    if (ReplaceResult checked = entry_sources(sounds, sources); checked.status != ReplaceStatus::ok) {
        return checked;
    }
    ReplaceOptions options;
    options.existing = existing;
    return replace_bundle_file(bundle, sources, renames, path, options);
}

}  // namespace zelmusic
