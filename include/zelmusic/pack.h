// Writing bundles: entries of 12-bit samples, each cut into blocks stored with the codecs that
// carry them smallest, every payload checked by decoding it before it is written; a new bundle
// from entries (pack_bundle), or from an open one with some of its entries replaced
// (replace_bundle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelmusic/bundle.h"
#include "zelmusic/diagnostic.h"
#include "zelmusic/export.h"
#include "zelmusic/files.h"
#include "zelmusic/sound_notes.h"
#include "zelmusic/sound_source.h"

namespace zelmusic {

// The most bytes an entry's sound takes once its blocks are decoded: its samples (two 12-bit
// samples in three bytes) and its chunks together.
inline constexpr std::uint64_t max_sound_bytes = std::uint64_t{2500} * 10'000;

// One entry of a bundle to write: its directory name and its sound.
struct PackEntry {
    std::string name;               // up to 8 bytes
    std::string extension;          // up to 4 bytes
    std::uint32_t sample_rate = 0;  // not 0
    std::uint32_t channels = 0;     // not 0
    std::vector<std::uint16_t> samples;  // 12-bit values, 0 to 4095, channels interleaved, whole
                                         // frames
};

// 16-bit PCM samples as the 12-bit values an entry stores: s becomes (s + 32768) >> 4, which
// extraction widens back to s with its lowest 4 bits cleared.
ZELMUSIC_EXPORT std::vector<std::uint16_t> samples_from_16bit(std::span<const std::int16_t> samples);

enum class PackStatus : std::uint8_t {
    ok = 0,
    bad_name = 1,      // entry: more than 8 name bytes or 4 extension bytes
    bad_format = 2,    // entry: a sample rate or channel count of 0, or samples that are no whole
                       // number of frames; or from a source, a sound of no frames (an entry needs
                       // one; `sound.form.frames` is 0 in the failed event; a manifest's record
                       // may have none, and pack_manifest_file takes it)
    bad_sample = 3,    // entry: a sample above 4095
    too_long = 4,      // entry: the sound does not fit one entry (`limit` says which bound)
    too_large = 5,     // entry: with it the bundle would pass the 4 GiB its 32-bit offsets reach
                       // (entry: the count of entries, for the directory)
    mismatch = 6,      // entry: a payload made does not decode back to its bytes (a fault here;
                       // `codec` and `position` say where)
    write_failed = 7,  // `error` holds the errno (EEXIST: the file is there and is not to be
                       // replaced)
    source_failed = 8,  // entry: its source could not be opened or read (the source knows why)
    no_data_chunk = 9,  // entry: the chunks of the sound it goes into do not lead the extractor's
                        // tag walk to its DATA chunk (a fault here)
    // A record carried from the source bundle (pack_manifest_file):
    bundle_missing = 10,  // entry: no source bundle, or not of the size the manifest says
    not_the_entry = 11,   // entry: its entry there has another "COMP" header than the manifest's
    entry_missing = 12,   // entry: its entry's bytes are not all in the bundle (`diagnostics`)
    bundle_changed = 13,  // entry: the bundle changed or could not be read while it was copied
};

// Which bound a sound that is too long passes.
enum class SoundLimit : std::uint8_t {
    samples = 0,  // its frames are more than `sample_room` samples
    blocks = 1,   // it needs more than one entry's 2500 blocks
    bytes = 2,    // its assembled sound is longer than 30,000,000 bytes
    data = 3,     // its samples do not fit a DATA chunk's 32-bit length
};

// What the library learned of an entry's sound, for the events and the results.
struct SoundFacts {
    SoundForm form;                   // as the source said it
    std::uint64_t sample_room = 0;    // the most 12-bit samples the entry holds
    SoundLimit limit = SoundLimit::samples;  // too_long
    std::uint64_t bound = 0;          // too_long: the bound passed (blocks, bytes or samples)
    std::uint32_t codec = 0;          // mismatch
    std::uint64_t position = 0;       // mismatch: the block's first byte in the sound
    std::uint64_t samples = 0;        // encoded: the 12-bit samples stored
    std::size_t blocks = 0;           // encoded: its blocks
    std::uint64_t bytes = 0;          // encoded: the bytes of its payloads
    std::vector<std::uint32_t> codecs;  // encoded: the codec numbers of its blocks, ascending, once
    std::uint64_t clamped = 0;        // encoded: the samples read past full scale, made full scale
    double peak = 0;                  // encoded: the largest magnitude read (1: full scale)
};

// What happens to each entry, in order, as it happens: for a caller that says it its own way.
enum class EntryEvent : std::uint8_t {
    checked = 0,  // its source opened and its sound fits the entry (before anything is written)
    started = 1,  // its turn to be written has come (its sound may still be being encoded)
    encoded = 2,  // its sound is made (`sound`: samples, blocks, bytes, codecs)
    written = 3,  // its record is in the bundle (replace: every record, in directory order)
    failed = 4,   // `status` says why; nothing more is done (but for the checks, which go on
                  // through every entry, so that every problem is told)
    note = 5,     // replace: the old entry gives no sound to keep (`diagnostics` say why), and
                  // the new one gets a fresh start (`notes`: that, as old_sound_unreadable)
};

// The notes of the events (zelmusic/sound_notes.h): `checked` carries what is known before the
// sound is read (what it changes of the entry it replaces, the chunks kept beside a new length,
// what its source made of its file), `encoded` the same and the samples clamped: all of an
// entry's notes, for one line.

struct PackEvent {
    EntryEvent kind = EntryEvent::checked;
    std::size_t entry = 0;
    PackStatus status = PackStatus::ok;
    SoundFacts sound;
    std::vector<Diagnostic> diagnostics;  // entry_missing: what reading its block table met
    std::vector<SoundNote> notes;         // checked, encoded
};

struct PackResult {
    PackStatus status = PackStatus::ok;
    std::size_t entry = 0;  // the index in `entries` of the entry it is about
    int error = 0;
    std::uint64_t bytes = 0;  // ok: the bundle's bytes (with dry_run, those it would have)
};

// One entry to pack from a source.
struct PackSource {
    std::string name;       // up to 8 bytes
    std::string extension;  // up to 4 bytes
    SoundSource sound;
};

struct PackOptions {
    ExistingFile existing = ExistingFile::refuse;  // skip: as refuse
    // Worker threads that read and encode the sounds ahead (1: none; 0: the machine's cores, at
    // most 8; at most 32). Every event still comes from the caller's thread, in order.
    unsigned threads = 1;
    std::function<void(const PackEvent& event)> events;  // may be empty
    // The calls that write a file write nothing, not even a temporary file: every entry is
    // checked, encoded and told as it would be, and the result says the bundle's size.
    bool dry_run = false;
};

// A bundle of `entries`, in order, into `bundle` (emptied first). Every name and sample is
// checked before any entry is packed.
ZELMUSIC_EXPORT PackResult pack_bundle(std::span<const PackEntry> entries,
                                       std::vector<std::uint8_t>& bundle);

// The same bundle written to `path`, under a temporary name beside it until it is complete; an
// existing file is replaced only with ExistingFile::replace. On failure no file takes the name.
ZELMUSIC_EXPORT PackResult pack_bundle_file(std::span<const PackEntry> entries,
                                            const std::string& path,
                                            ExistingFile existing = ExistingFile::refuse);

// A bundle of the sounds of `sources`, in order, into `bundle` (emptied first): first every
// entry is checked (its name, its source opened, its form and its length; every problem is
// told), then each source is read again and encoded, on `options.threads` workers, and written.
ZELMUSIC_EXPORT PackResult pack_bundle(std::span<const PackSource> sources,
                                       std::vector<std::uint8_t>& bundle,
                                       const PackOptions& options);

// The same bundle written to `path` as pack_bundle_file writes one.
ZELMUSIC_EXPORT PackResult pack_bundle_file(std::span<const PackSource> sources,
                                            const std::string& path, const PackOptions& options);

// Replacing entries of an open bundle, as zelbundle's `replace` does: a new bundle in which the
// entries named get new sounds and every other entry keeps its bytes. Every entry not named keeps
// its "COMP" header and, for each block, its size, codec number, fourth number and payload (only
// the payload offsets change with the new layout), so it extracts as it did, or fails with the
// same problems; records that shared an entry still share it. A replaced entry is made as
// pack_bundle makes one, and keeps the old sound's bytes before its "DATA" chunk (its sound tag
// and its 12 bytes, its chunks in their order; its last "FRMT" chunk gets 12 bits and the new
// rate and channels) and the old "COMP" header's two numbers; where several records shared the
// entry, only the one named gets the new sound. The directory keeps its records in their order,
// with their names (but for those renamed), their second numbers and their count.

// A new sound for the entry of record `index`, as a PackEntry gives one.
struct ReplaceEntry {
    int index = 0;                  // the record, as Record::index
    std::uint32_t sample_rate = 0;  // not 0
    std::uint32_t channels = 0;     // not 0
    std::vector<std::uint16_t> samples;  // 12-bit values, 0 to 4095, channels interleaved, whole
                                         // frames
};

// A new name for record `index`.
struct RenameRecord {
    int index = 0;
    std::string name;       // up to 8 bytes
    std::string extension;  // up to 4 bytes
};

enum class ReplaceStatus : std::uint8_t {
    ok = 0,
    no_record = 1,         // entry: the bundle has no record of that index
    named_twice = 2,       // entry: a record given twice among the sounds, or twice among the
                           // renames
    bad_name = 3,          // entry: a new name of more than 8 bytes or an extension of more than 4
    bad_format = 4,        // entry: as PackStatus
    bad_sample = 5,        // entry: as PackStatus
    too_long = 6,          // entry: the sound, after the old sound's bytes it keeps, does not fit
                           // one entry (`limit` in the events says which bound)
    records_cut = 7,       // the bundle's directory is cut short by the end of its file
    too_many_records = 8,  // the bundle has more than 1,048,576 (2^20) records, which replacing
                           // holds
    not_in_file = 9,       // entry: an entry to be kept whose bytes are not all in the file (the
                           // diagnostics say why); it can only be replaced
    unreadable = 10,       // the bundle could not be read as its size promised (entry: the record
                           // being read, or -1 for the directory; error: the errno, or 0)
    too_large = 11,        // entry: with it the bundle would pass the 4 GiB its 32-bit offsets
                           // reach (-1: with its directory)
    mismatch = 12,         // entry: a payload made does not decode back to its bytes (a fault)
    write_failed = 13,     // `error` holds the errno (EEXIST: the file is there and is not to be
                           // replaced)
    source_failed = 14,    // entry: its source could not be opened or read (the source knows why)
    no_data_chunk = 15,    // entry: as PackStatus (a fault)
};

struct ReplaceResult {
    ReplaceStatus status = ReplaceStatus::ok;
    int entry = -1;  // the record it is about
    int error = 0;
    std::uint64_t bytes = 0;  // ok: the new bundle's bytes (with dry_run, those it would have)
    // What reading the bundle met: why an entry to be kept is not in the file (not_in_file),
    // and for each replaced entry whose old sound could not be read (its new sound then keeps
    // none of its chunks), what that reading met.
    std::vector<Diagnostic> diagnostics;
};

// A new sound for the entry of record `index`, from a source.
struct ReplaceSource {
    int index = 0;
    SoundSource sound;
};

struct ReplaceEvent {
    EntryEvent kind = EntryEvent::checked;
    int record = -1;
    ReplaceStatus status = ReplaceStatus::ok;
    SoundFacts sound;
    std::vector<Diagnostic> diagnostics;  // note, and failed with not_in_file: what the reading met
    std::vector<SoundNote> notes;         // checked, encoded, note
};

struct ReplaceOptions {
    ExistingFile existing = ExistingFile::refuse;  // skip: as refuse
    unsigned threads = 1;                          // as PackOptions
    std::function<void(const ReplaceEvent& event)> events;  // may be empty
    bool dry_run = false;                          // as PackOptions
};

// The bundle `bundle` with the entries of `sounds` replaced and the records of `renames` renamed,
// into `out` (emptied first). Every sound and name is checked, and every entry to be kept looked
// at, before any is written; a bundle that fails leaves `out` empty.
ZELMUSIC_EXPORT ReplaceResult replace_bundle(Bundle& bundle, std::span<const ReplaceEntry> sounds,
                                             std::span<const RenameRecord> renames,
                                             std::vector<std::uint8_t>& out);

// The same bundle written to `path`, under a temporary name beside it until it is complete; an
// existing file is replaced only with ExistingFile::replace, the file `bundle` was opened from
// too, which is then replaced only once the new one is complete (the open bundle goes on reading
// the old one). On failure no file takes the name.
ZELMUSIC_EXPORT ReplaceResult replace_bundle_file(Bundle& bundle, std::span<const ReplaceEntry> sounds,
                                                  std::span<const RenameRecord> renames,
                                                  const std::string& path,
                                                  ExistingFile existing = ExistingFile::refuse);

// The same from sources: the records and names are checked first (each problem told), then what
// each new sound keeps of the old (a note when nothing), then every source (opened, its form and
// its length against its entry's room), then every entry to be kept; the sounds are then read
// again and encoded, on `options.threads` workers, as their records come up in directory order.
ZELMUSIC_EXPORT ReplaceResult replace_bundle(Bundle& bundle, std::span<const ReplaceSource> sounds,
                                             std::span<const RenameRecord> renames,
                                             std::vector<std::uint8_t>& out,
                                             const ReplaceOptions& options);

ZELMUSIC_EXPORT ReplaceResult replace_bundle_file(Bundle& bundle, std::span<const ReplaceSource> sounds,
                                                  std::span<const RenameRecord> renames,
                                                  const std::string& path,
                                                  const ReplaceOptions& options);

// The words for a sound that cannot be packed, as zelbundle says them: `sound` names it as it is
// to be shown (the file's name, quoted), `facts` and `status` are those of the failed event.
// Commands that `hints` gives are shown in parentheses after what to do ("" for none).
struct RefusalHints {
    std::string cut;         // cuts the sound shorter ("sox a.wav a-short.wav trim 0 59")
    std::string lower_rate;  // lowers its rate
    bool frames_at_least = false;  // the file runs on past the frames counted (more than any entry holds)
};

// "" for source_failed (the source's own words say why) and for what is about no one sound
// (bad_name, write_failed, the bundle's own problems).
ZELMUSIC_EXPORT std::string refusal_text(PackStatus status, const SoundFacts& facts, std::string_view sound,
                                         const RefusalHints& hints = {});
ZELMUSIC_EXPORT std::string refusal_text(ReplaceStatus status, const SoundFacts& facts,
                                         std::string_view sound, const RefusalHints& hints = {});

// What a pack or a replace did, counted from its events (count_event), for its closing line.
struct WriteSummary {
    bool replacing = false;      // replace_bundle's events (else pack_bundle's)
    std::uint64_t records = 0;   // written into the bundle
    std::uint64_t sounds = 0;    // new sounds encoded
    std::uint64_t noted = 0;     // entries with notes (a line of notes each); a caller adds its own
    std::uint64_t bytes = 0;     // of the bundle written, as the caller learns it
};

ZELMUSIC_EXPORT void count_event(WriteSummary& summary, const PackEvent& event);
ZELMUSIC_EXPORT void count_event(WriteSummary& summary, const ReplaceEvent& event);

// "packed 3 records, 120345 bytes; 1 note", "replaced 2 of 84 records, 11469878 bytes; 2 notes"
// ("no notes" for none).
ZELMUSIC_EXPORT std::string summary_text(const WriteSummary& summary);

}  // namespace zelmusic
