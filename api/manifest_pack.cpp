// zelmusic/manifest.h's packing: the bundle a manifest describes, the records from their files
// made as pack makes entries (api/sound_packing, read ahead on workers), the carried ones copied
// from the source bundle byte for byte.
#include <map>
#include <memory>

#include "api/bundle_state.h"
#include "api/diagnostics.h"
#include "api/packing.h"
#include "api/sound_notes.h"
#include "api/sounds_ahead.h"
#include "format/endian.h"
#include "format/format.h"
#include "io/atomic_file.h"
#include "output/sound_header.h"
#include "writer/bundle_writer.h"
#include "writer/entry_copy.h"
#include "writer/sound_head.h"
#include "zelmusic/manifest.h"

namespace zelmusic {

namespace {

// Writes the bundle a manifest describes, in two passes over its records. The first pass writes
// nothing: records from files get their head rebuilt and their source opened, and carried records
// are compared with the source bundle. The second hands the records in manifest order to a
// BundleWriter, which either only counts bytes or fills a temporary file that is committed at the
// end. Both passes share one ManifestRun, whose heads are filled by the file check and used by the
// writing, so the checks have to run first.
PackResult failed(PackStatus status, std::size_t entry, int error = 0) {
    return {.status = status, .entry = entry, .error = error};
}

void tell(const PackOptions& options, EntryEvent kind, std::size_t entry,
          PackStatus status = PackStatus::ok, const SoundFacts& facts = {},
          std::vector<Diagnostic> diagnostics = {}, std::vector<SoundNote> notes = {}) {
    if (!options.events) return;
    PackEvent event;
    event.kind = kind;
    event.entry = entry;
    event.status = status;
    event.sound = facts;
    event.diagnostics = std::move(diagnostics);
    event.notes = std::move(notes);
    options.events(event);
}

// What a record's source made of its file (checked), and the samples clamped too (encoded).
std::vector<SoundNote> source_notes(const SoundFacts& facts) {
    std::vector<SoundNote> notes;
    api::add_source_notes(facts.form, notes);
    return notes;
}

PackResult write_failure(const zel::BundleWriter& writer, std::size_t entry) {
    return writer.status == zel::BundleWriteStatus::too_large
               ? failed(PackStatus::too_large, entry)
               : failed(PackStatus::write_failed, entry, writer.error);
}

// The bytes of a sound before its DATA tag, as the manifest describes them; false when they do
// not walk to a DATA chunk right after them.
bool head_of(const ManifestSound& sound, zel::SoundHead& head) {
    head = zel::SoundHead{};
    if (!sound.sound_tag) return false;
    head.bytes = *sound.sound_tag;
    for (const ManifestChunk& chunk : sound.chunks) {
        if (!chunk.bytes) return false;
        head.bytes.insert(head.bytes.end(), chunk.bytes->begin(), chunk.bytes->end());
    }
    // The walk needs a DATA chunk to find, so a copy of the head gets a DATA tag and a zero
    // length. These eight bytes never reach head.bytes.
    std::vector<std::uint8_t> probe = head.bytes;
    zel::append_be32(probe, zel::data_tag);
    zel::append_be32(probe, 0);
    zel::ChunkPlaces places;
    zel::SoundHeader header;
    const zel::EntryStatus status =
        zel::parse_sound_header(probe, 0, [](const zel::Diagnostic&) {}, header, zel::place_sink(places));
    // The DATA chunk found must be the one appended above. With a head of 60 bytes its place has
    // to be 60; an earlier DATA chunk, or chunk sizes that lead the walk elsewhere, fail the
    // comparison.
    if (status != zel::EntryStatus::ok || places.data != head.bytes.size()) return false;
    head.frmt_offset = places.frmt;
    return true;
}

// What the checks and the writing of one call share. It only refers to the manifest, sounds,
// bundle and options, so these must outlive it. heads goes by record number, with unused slots for
// carried records; blocks and spare are buffers reused from one record to the next.
struct ManifestRun {
    const Manifest& manifest;
    std::span<const SoundSource> sounds;
    // May be null. check_carried then fails each carried record, so write_records never copies
    // from a null bundle.
    Bundle* bundle;
    const PackOptions& options;
    std::vector<zel::SoundHead> heads;  // of the records from their files
    std::vector<zel::BlockEntry> blocks;
    std::vector<std::uint8_t> spare;
};

// Every record from its file: its source opened and checked against its sound's room.
PackResult check_files(ManifestRun& run) {
    // The loop goes on after a failure so that each problem is told; the first one becomes the
    // result.
    PackResult result;
    for (std::size_t i = 0; i < run.manifest.records.size(); ++i) {
        const ManifestRecord& record = run.manifest.records[i];
        if (!record.from_file) continue;
        SoundFacts facts;
        // Stands when no source gets opened: the record has no sound, its head does not lead to a
        // DATA chunk, or there is no source for index i.
        PackStatus status = PackStatus::no_data_chunk;
        // The order counts: head_of fills the head that open_source measures the sound against,
        // and the index is tested before the source is taken.
        if (record.sound && head_of(*record.sound, run.heads[i]) && i < run.sounds.size()) {
            status = api::open_source(run.sounds[i], run.heads[i], facts);
        }
        if (status != PackStatus::ok) {
            tell(run.options, EntryEvent::failed, i, status, facts);
            if (result.status == PackStatus::ok) result = failed(status, i);
            continue;
        }
        // open_source leaves a source open only when it returns ok, so it is ended on this path
        // alone.
        api::end_source(run.sounds[i]);
        tell(run.options, EntryEvent::checked, i, status, facts, {}, source_notes(facts));
    }
    return result;
}

// Every carried record's entry in the source bundle, as the manifest describes it and all there.
PackResult check_carried(ManifestRun& run) {
    PackResult result;
    const auto fail = [&](PackStatus status, std::size_t i, std::vector<Diagnostic> why = {}) {
        tell(run.options, EntryEvent::failed, i, status, {}, std::move(why));
        if (result.status == PackStatus::ok) result = failed(status, i);
    };
    // The null test comes first because the size is read through the pointer. A bundle whose size
    // differs from the manifest's bundle_bytes is treated like a missing one, and no entry is read
    // from it.
    const bool usable = run.bundle != nullptr && run.bundle->stream.size == run.manifest.bundle_bytes;
    for (std::size_t i = 0; i < run.manifest.records.size(); ++i) {
        const ManifestRecord& record = run.manifest.records[i];
        if (record.from_file) continue;
        if (!usable) {
            fail(PackStatus::bundle_missing, i);
            continue;
        }
        zel::InputStream& stream = run.bundle->stream;
        zel::EntryHeader header;
        // Diagnostics of this read are dropped; those that can be told are gathered by
        // entry_copy_kind below.
        zel::read_block_table(stream, record.offset, static_cast<int>(i), run.blocks,
                              [](const zel::Diagnostic&) {}, &header);
        // Puts the header back together as big-endian bytes, to compare it with the manifest's
        // comp_header: the tag at 0, the block count at 4 and the two numbers at 8 and 12. A block
        // count of 3 becomes 00 00 00 03.
        std::array<std::uint8_t, zel::sound_header_size> found{};
        zel::store_be32(found.data(), header.tag);
        zel::store_be32(found.data() + 4, static_cast<std::uint32_t>(header.block_count));
        zel::store_be32(found.data() + 8, header.numbers[0]);
        zel::store_be32(found.data() + 12, header.numbers[1]);
        const bool same = record.comp_header && header.read && *record.comp_header == found;
        std::vector<Diagnostic> why;
        const zel::CopyKind kind =
            zel::entry_copy_kind(stream, record.offset, static_cast<int>(i), run.blocks, zel::api::keep_in(why));
        // A header that differs takes precedence: it is told as not_the_entry, without the
        // diagnostics gathered, even if the entry is missing too. A record that passes causes no
        // event here.
        if (!same) {
            fail(PackStatus::not_the_entry, i);
        } else if (kind == zel::CopyKind::missing) {
            fail(PackStatus::entry_missing, i, std::move(why));
        }
    }
    return result;
}

PackResult write_records(ManifestRun& run, zel::BundleWriter& writer) {
    const std::vector<ManifestRecord>& records = run.manifest.records;
    writer.first_word = run.manifest.first_word;
    if (zel::start_bundle(writer) != zel::BundleWriteStatus::ok) return write_failure(writer, 0);
    auto encoder = std::make_unique<zel::BlockEncoder>();
    auto ahead = std::make_unique<api::SoundsAhead>();
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Carried records get a job too, with a null head, so that jobs and records keep the same
        // index. The jobs point into run.heads and run.sounds, so neither may be resized while
        // ahead exists. pack_manifest_file has already made sure that there is a source for each
        // index.
        ahead->jobs.push_back({&run.sounds[i], records[i].from_file ? &run.heads[i] : nullptr});
    }
    api::start_sounds_ahead(*ahead, run.options.threads);
    // Records that share an entry in the source bundle share one here as well. If records 2 and 5
    // both have offset 4096, record 2 copies the entry and record 5 only takes its new offset.
    std::map<std::uint32_t, std::uint32_t> carried;  // entry offset there -> here
    PackResult result;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const ManifestRecord& record = records[i];
        tell(run.options, EntryEvent::started, i);
        std::uint32_t offset = 0;
        if (!record.from_file) {
            if (const auto found = carried.find(record.offset); found != carried.end()) {
                offset = found->second;
            } else if (!zel::copy_entry(run.bundle->stream, record.offset, static_cast<int>(i), writer,
                                        run.blocks, run.spare, offset)) {
                // A failed copy has two possible sides. If the writer's status is not ok, the
                // output failed; otherwise the source did, although check_carried had accepted
                // this entry, hence bundle_changed with the stream's error.
                if (writer.status != zel::BundleWriteStatus::ok) {
                    result = write_failure(writer, i);
                } else {
                    tell(run.options, EntryEvent::failed, i, PackStatus::bundle_changed);
                    result = failed(PackStatus::bundle_changed, i, run.bundle->stream.error);
                }
                break;
            } else {
                carried[record.offset] = offset;
            }
        } else {
            api::MadeSound own;
            api::MadeSound& made = api::next_sound(*ahead, *encoder, own);
            if (made.status != PackStatus::ok) {
                tell(run.options, EntryEvent::failed, i, made.status, made.facts);
                result = failed(made.status, i);
                break;
            }
            std::vector<SoundNote> notes = source_notes(made.facts);
            api::add_clamp_note(made.facts, made.samples_read, notes);
            tell(run.options, EntryEvent::encoded, i, PackStatus::ok, made.facts, {}, std::move(notes));
            // With a comp_header, the numbers come from its bytes 8 to 15, so the new entry keeps
            // what the manifest recorded; the tag and block count before them are not used.
            // Without one they are made.packed.assembled and 0.
            const zel::EntryNumbers numbers =
                record.comp_header ? zel::EntryNumbers{zel::load_be32(record.comp_header->data() + 8),
                                                       zel::load_be32(record.comp_header->data() + 12)}
                                   : zel::EntryNumbers{static_cast<std::uint32_t>(made.packed.assembled), 0};
            if (zel::put_sound(writer, numbers, made.packed, offset) != zel::BundleWriteStatus::ok) {
                result = write_failure(writer, i);
                break;
            }
        }
        tell(run.options, EntryEvent::written, i);
        // Both kinds of record arrive here with offset set to the entry's place in the new bundle.
        // The names and second are passed on as the manifest has them.
        if (zel::add_record(writer, {record.name_bytes, record.extension_bytes, offset, record.second}) !=
            zel::BundleWriteStatus::ok) {
            result = write_failure(writer, i);
            break;
        }
        // Called for carried records too, since they have jobs of their own. made must not be used
        // after this.
        api::done_with_sound(*ahead);
    }
    ahead.reset();  // the workers stop: what they made past a failure is never told
    if (result.status != PackStatus::ok) return result;
    // The index is one past the last record, because this failure belongs to the end of the bundle
    // and not to a record.
    if (zel::finish_bundle(writer) != zel::BundleWriteStatus::ok) return write_failure(writer, records.size());
    return result;
}

}  // namespace

PackResult pack_manifest_file(const Manifest& manifest, std::span<const SoundSource> sounds,
                              Bundle* bundle, const std::string& path, const PackOptions& options) {
    ManifestRun run{manifest, sounds, bundle, options, {}, {}, {}};
    run.heads.resize(manifest.records.size());
    // Both checks run before either result is looked at, so one call tells the problems of both
    // kinds. A file's failure is returned first: if carried record 1 and file record 4 both fail,
    // the result names 4.
    const PackResult files = check_files(run);
    const PackResult kept = check_carried(run);
    if (files.status != PackStatus::ok) return files;
    if (kept.status != PackStatus::ok) return kept;
    // A record from a file that has no source has failed above, so this catches sources that run
    // out among carried records. With 5 records and 3 sources, the result names entry 3.
    // write_records takes a source for each index and relies on it.
    if (sounds.size() < manifest.records.size()) return failed(PackStatus::source_failed, sounds.size());
    if (options.dry_run) {
        zel::BundleWriter counter;
        // A dry run takes the same steps as a real one, encoding included, so the size counted
        // comes from the same path.
        counter.count_only = true;
        PackResult result = write_records(run, counter);
        result.bytes = result.status == PackStatus::ok ? counter.size : 0;
        return result;
    }
    // Temporary files of ours beside it that no process is writing any more go first.
    zel::remove_stale_temporaries_beside(path);
    zel::AtomicFile file;
    if (const int error = zel::create_atomic(file, path); error != 0) {
        return failed(PackStatus::write_failed, 0, error);
    }
    zel::BundleWriter writer;
    writer.file = &file;
    PackResult result = write_records(run, writer);
    if (result.status != PackStatus::ok) return result;  // the file is discarded
    result.bytes = writer.size;
    // Only here, after every write has succeeded, does the new bundle go to path. An error is
    // given the index past the last record.
    if (const int error = zel::commit_atomic(file, options.existing == ExistingFile::replace);
        error != 0) {
        return failed(PackStatus::write_failed, manifest.records.size(), error);
    }
    return result;
}

}  // namespace zelmusic
