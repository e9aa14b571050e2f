// zelmusic/pack.h's packing over the library's writer: one way from sources to a bundle, which
// the whole-vector calls take too.
#include "zelmusic/pack.h"

#include <memory>

#include "api/packing.h"
#include "api/sound_notes.h"
#include "api/sounds_ahead.h"
#include "format/format.h"
#include "io/atomic_file.h"
#include "writer/bundle_writer.h"
#include "writer/pack_sound.h"
#include "writer/pcm_sound.h"

namespace zelmusic {

// Packs sounds into a bundle in memory or in a file. check_sources first opens and ends each
// source with nothing written; write_entries then takes the encoded sounds, made ahead on workers,
// and passes them in order to a BundleWriter. That writer fills the caller's vector, fills a
// temporary file committed at the end, or only counts bytes. The calls that take whole vectors
// check their entries, wrap the samples as sources and join the same path.
static_assert(max_sound_bytes == std::uint64_t{zel::max_blocks} * zel::block_size);

namespace {

PackResult failed(PackStatus status, std::size_t entry, int error = 0) {
    return {.status = status, .entry = entry, .error = error};
}

void tell(const PackOptions& options, EntryEvent kind, std::size_t entry, PackStatus status = PackStatus::ok,
          const SoundFacts& facts = {}, std::vector<SoundNote> notes = {}) {
    if (!options.events) return;
    PackEvent event;
    event.kind = kind;
    event.entry = entry;
    event.status = status;
    event.sound = facts;
    event.notes = std::move(notes);
    options.events(event);
}

// The notes of a sound checked (what its source made of its file), and once encoded (the
// samples clamped too).
std::vector<SoundNote> checked_notes(const SoundFacts& facts) {
    std::vector<SoundNote> notes;
    api::add_source_notes(facts.form, notes);
    return notes;
}

std::vector<SoundNote> encoded_notes(const api::MadeSound& made) {
    std::vector<SoundNote> notes = checked_notes(made.facts);
    // samples_read is the count before an odd number of samples is made even, so the note is based
    // on what the source gave.
    api::add_clamp_note(made.facts, made.samples_read, notes);
    return notes;
}

// too_large carries no error number; whatever else stopped the writer becomes write_failed with
// the writer's own error.
PackResult write_failure(const zel::BundleWriter& writer, std::size_t entry) {
    return writer.status == zel::BundleWriteStatus::too_large
               ? failed(PackStatus::too_large, entry)
               : failed(PackStatus::write_failed, entry, writer.error);
}

// Every entry checked before anything is written: its name, its source opened, its form and
// its length. Each problem is told; the first is the result.
PackResult check_sources(std::span<const PackSource> sources, const PackOptions& options) {
    PackResult result;
    // One fresh head serves all entries: new sounds all start from the same one, and each source's
    // length is checked against its room.
    const zel::SoundHead head = zel::fresh_head();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const PackSource& source = sources[i];
        SoundFacts facts;
        PackStatus status = PackStatus::ok;
        // The limits are in bytes, and a name of exactly record_name_bytes still passes. A source
        // with a bad name is not opened.
        if (source.name.size() > zel::record_name_bytes ||
            source.extension.size() > zel::record_extension_bytes) {
            status = PackStatus::bad_name;
        } else {
            status = api::open_source(source.sound, head, facts);
            // Only a source that opened well is still open, so only that one is ended. The test
            // for 0 frames comes after, so a source refused for it has been ended too.
            if (status == PackStatus::ok) {
                api::end_source(source.sound);
                if (facts.form.frames == 0) status = PackStatus::bad_format;
            }
        }
        if (status != PackStatus::ok) {
            tell(options, EntryEvent::failed, i, status, facts);
            // Later failures are told but do not replace the first one.
            if (result.status == PackStatus::ok) result = failed(status, i);
            continue;
        }
        tell(options, EntryEvent::checked, i, status, facts, checked_notes(facts));
    }
    return result;
}

// Every entry, in order, through `writer`: each source read again and encoded, ahead on workers.
PackResult write_entries(std::span<const PackSource> sources, const PackOptions& options,
                         zel::BundleWriter& writer) {
    if (zel::start_bundle(writer) != zel::BundleWriteStatus::ok) return write_failure(writer, 0);
    auto encoder = std::make_unique<zel::BlockEncoder>();
    // The jobs point to this head and to the caller's sources, so both must stay in place until
    // the workers have stopped.
    const zel::SoundHead head = zel::fresh_head();
    auto ahead = std::make_unique<api::SoundsAhead>();
    for (const PackSource& source : sources) ahead->jobs.push_back({&source.sound, &head});
    api::start_sounds_ahead(*ahead, options.threads);
    PackResult result;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const PackSource& source = sources[i];
        tell(options, EntryEvent::started, i);
        api::MadeSound own;
        // Sounds come back in the order of the jobs, so pass i gets the sound of sources[i]. made
        // is a reference and is last used before done_with_sound.
        api::MadeSound& made = api::next_sound(*ahead, *encoder, own);
        if (made.status != PackStatus::ok) {
            tell(options, EntryEvent::failed, i, made.status, made.facts);
            result = failed(made.status, i);
            break;
        }
        tell(options, EntryEvent::encoded, i, PackStatus::ok, made.facts, encoded_notes(made));
        // Checked before anything is added, so that a sound the bundle has no room for is told as
        // a failed event with its facts. Other failures of the writer are only returned.
        const zel::BundleWriteStatus checked =
            zel::check_sound(writer, source.name, source.extension, made.packed);
        if (checked == zel::BundleWriteStatus::too_large) {
            tell(options, EntryEvent::failed, i, PackStatus::too_large, made.facts);
            result = failed(PackStatus::too_large, i);
            break;
        }
        if (checked != zel::BundleWriteStatus::ok ||
            zel::add_sound(writer, source.name, source.extension, made.packed) != zel::BundleWriteStatus::ok) {
            result = write_failure(writer, i);
            break;
        }
        tell(options, EntryEvent::written, i, PackStatus::ok, made.facts);
        api::done_with_sound(*ahead);
    }
    ahead.reset();  // the workers stop: what they made past a failure is never told
    if (result.status != PackStatus::ok) return result;
    if (zel::finish_bundle(writer) != zel::BundleWriteStatus::ok) {
        // The index is one past the last entry, since no single sound is at fault when the bundle
        // cannot be finished.
        return write_failure(writer, sources.size());
    }
    return result;
}

// The sources of whole-vector entries, whose names, formats and samples are checked first.
PackResult entry_sources(std::span<const PackEntry> entries, std::vector<PackSource>& sources) {
    // Names and formats of all entries are checked before the samples of any, which takes a pass
    // over every value. A bad name in entry 5 is therefore reported ahead of a bad sample in entry
    // 0.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PackEntry& entry = entries[i];
        if (entry.name.size() > zel::record_name_bytes ||
            entry.extension.size() > zel::record_extension_bytes) {
            return failed(PackStatus::bad_name, i);
        }
        // Refuses a rate or channel count of 0 and samples that do not fill whole frames, such as
        // 7 samples in 2 channels.
        if (!api::whole_frames(entry.sample_rate, entry.channels, entry.samples.size())) {
            return failed(PackStatus::bad_format, i);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Values have to fit 12 bits: 4095 passes, 4096 gives bad_sample.
        if (!api::samples_fit(entries[i].samples)) return failed(PackStatus::bad_sample, i);
    }
    // Sources are added only once all entries have passed. They read the samples where the entries
    // hold them, so the entries must live until packing ends.
    for (const PackEntry& entry : entries) {
        sources.push_back({entry.name, entry.extension,
                           api::samples_source(entry.sample_rate, entry.channels, entry.samples)});
    }
    return {};
}

}  // namespace

std::vector<std::uint16_t> samples_from_16bit(std::span<const std::int16_t> samples) {
    std::vector<std::uint16_t> out(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) out[i] = zel::sample_of_16bit(samples[i]);
    return out;
}

PackResult pack_bundle(std::span<const PackSource> sources, std::vector<std::uint8_t>& bundle,
                       const PackOptions& options) {
    // Cleared before the checks, so that a failed check leaves the vector empty as well.
    bundle.clear();
    PackResult result = check_sources(sources, options);
    if (result.status != PackStatus::ok) return result;
    zel::BundleWriter writer;
    writer.memory = &bundle;
    result = write_entries(sources, options, writer);
    // Drops what was written before the failure, which also makes result.bytes 0.
    if (result.status != PackStatus::ok) bundle.clear();
    result.bytes = bundle.size();
    return result;
}

PackResult pack_bundle_file(std::span<const PackSource> sources, const std::string& path,
                            const PackOptions& options) {
    // Nothing at path is touched until all sources have passed, and a dry run makes the same
    // checks.
    if (const PackResult checked = check_sources(sources, options); checked.status != PackStatus::ok) {
        return checked;
    }
    if (options.dry_run) {
        zel::BundleWriter counter;
        // The sounds are still read and encoded; the writer only adds up their size. A failed run
        // reports 0 bytes.
        counter.count_only = true;
        PackResult result = write_entries(sources, options, counter);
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
    PackResult result = write_entries(sources, options, writer);
    if (result.status != PackStatus::ok) return result;  // the file is discarded
    result.bytes = writer.size;
    // The bundle takes its place at path only here, once it is complete. existing decides whether
    // a file already there may be replaced.
    if (const int error = zel::commit_atomic(file, options.existing == ExistingFile::replace);
        error != 0) {
        return failed(PackStatus::write_failed, sources.size(), error);
    }
    return result;
}

PackResult pack_bundle(std::span<const PackEntry> entries, std::vector<std::uint8_t>& bundle) {
    // entry_sources can fail before the overload that clears the vector is reached, so it is
    // cleared here too.
    bundle.clear();
    std::vector<PackSource> sources;
    if (const PackResult checked = entry_sources(entries, sources); checked.status != PackStatus::ok) {
        return checked;
    }
    return pack_bundle(sources, bundle, PackOptions{});
}

PackResult pack_bundle_file(std::span<const PackEntry> entries, const std::string& path,
                            ExistingFile existing) {
    std::vector<PackSource> sources;
    if (const PackResult checked = entry_sources(entries, sources); checked.status != PackStatus::ok) {
        return checked;
    }
    PackOptions options;
    // existing is the only option this call sets; the rest keep their defaults.
    options.existing = existing;
    return pack_bundle_file(sources, path, options);
}

}  // namespace zelmusic
