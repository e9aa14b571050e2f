// The manifest: a JSON description of a bundle, written beside its extracted WAV files, from
// which the bundle is made again. For each record in directory order: its name and extension
// bytes, its second number, the file written for it, and its entry: the "COMP" header bytes, the
// codecs of its blocks, the sound's format, and the sound's bytes before its sample data (the
// sound tag and its 12 bytes, then every chunk in order, each with its bytes). A record whose
// sound cannot be made again from its WAV file is carried from the source bundle, byte for byte.
//
// The format is versioned ("format": "zelbundle manifest", "version": 1); its paths are from the
// manifest's folder. The JSON is handed over as text; writing goes a record at a time, so that a
// directory of any size is never held whole.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zelmusic/bundle.h"
#include "zelmusic/diagnostic.h"
#include "zelmusic/export.h"
#include "zelmusic/files.h"
#include "zelmusic/inspect.h"
#include "zelmusic/pack.h"
#include "zelmusic/sound_source.h"

namespace zelmusic {

inline constexpr int manifest_version = 1;
// The largest manifest that is read, and so the largest that is written.
inline constexpr std::uint64_t max_manifest_bytes = std::uint64_t{256} << 20;
// The manifest is read with the values it reads nested at most this deep (the records' own
// fields are at depth 6; fields not read are skipped at any depth), each record (and each field of the manifest) of at most this many values (a record
// holds one for each field and each chunk's field), and with the problems of at most this many
// records kept (the others counted). What reading holds is then at most a few times the text:
// the text itself, the records read (about 4 times the text of the smallest valid ones), and
// one record at a time as JSON values (at most max_manifest_record_values of them, a few MiB).
inline constexpr std::size_t max_manifest_depth = 32;
inline constexpr std::size_t max_manifest_record_values = std::size_t{1} << 17;
inline constexpr std::size_t max_manifest_problems = 1000;
// A sound is described byte for byte up to this many bytes before its sample data; a longer one
// is carried from the bundle.
inline constexpr std::size_t described_head_bytes = std::size_t{1} << 16;

// One chunk of a sound before its sample data, as the extractor's tag walk passed it.
struct ManifestChunk {
    std::string tag;                      // its four bytes
    std::optional<std::uint32_t> length;  // none for a chunk of an unknown tag
    std::optional<std::string> text;      // of a "TEXT" chunk: its text, as bytes
    std::optional<std::vector<std::uint8_t>> bytes;  // the chunk's bytes, when described
};

struct ManifestSound {
    std::uint32_t bits_per_sample = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t data_length = 0;
    std::optional<std::vector<std::uint8_t>> sound_tag;  // the sound tag and its 12 bytes, when
                                                         // the bytes are described
    std::vector<ManifestChunk> chunks;                   // in order, up to its DATA chunk
};

struct ManifestRecord {
    std::uint64_t index = 0;
    std::string name;             // NAME.EXT as zelextract makes it (read: from the bytes)
    std::string name_bytes;       // its 8 name bytes and 4 extension bytes, as they are
    std::string extension_bytes;
    std::uint32_t offset = 0;
    std::uint32_t second = 0;
    std::string file;             // the file written for it, from the current directory; "" none
    std::string status;           // what extracting it gave, in zelbundle list's word
    std::string messages;         // the extractor's messages, as bytes
    bool from_file = false;       // made from its file, or carried from the bundle
    std::string carried_because;  // why it is carried, as bytes
    std::optional<std::array<std::uint8_t, 16>> comp_header;  // when its 16 bytes were read
    std::optional<std::vector<std::uint32_t>> codecs;          // when its block table was read
    std::optional<ManifestSound> sound;                        // none: the entry does not extract
};

struct Manifest {
    std::string bundle;  // the source bundle, from the current directory
    std::uint64_t bundle_bytes = 0;
    std::uint32_t first_word = 0;  // the bundle header's first four bytes
    std::vector<ManifestRecord> records;
};

// ---- Describing ---------------------------------------------------------------------------

// The manifest of the open `bundle` up to its records: `path` as the bundle's path (from the
// current directory), its size and its header's first word; no records.
ZELMUSIC_EXPORT Manifest manifest_of(const Bundle& bundle, const std::string& path);

// The file written for a record, from the current directory; "" for none.
using ManifestFileOf = std::function<std::string(const Record& record)>;

// Every record of `bundle` in order described as the manifest has it, to `visit`, which returns
// false to stop: its name and extension bytes, its entry's "COMP" header, codecs and sound start,
// the file `file_of` names for it, and whether it is made again from that file or carried from
// the bundle (and why). Each entry is decoded once however many records name it, up to
// remembered_bytes_limit of what was learned of them (then too_many_entries); `threads` read the
// entries ahead as inspect_records' do: `visit` sees exactly what one thread gives.
ZELMUSIC_EXPORT WalkResult describe_records(Bundle& bundle, unsigned threads, const ManifestFileOf& file_of,
                                            const std::function<bool(const ManifestRecord& record)>& visit);

// ---- Writing ------------------------------------------------------------------------------

// The manifest's text up to its records, for the manifest at `path`, of `manifest`'s bundle
// (its records are not looked at); then manifest_record_text for each record in order, then
// manifest_end_text. Paths are written from the folder of `path`: as text when they are
// UTF-8, else as their bytes in hexadecimal under a key of their own ("file_hex").
ZELMUSIC_EXPORT std::string manifest_start_text(const std::string& path, const Manifest& manifest);
ZELMUSIC_EXPORT std::string manifest_record_text(const std::string& path, const ManifestRecord& record,
                                                 bool first);
ZELMUSIC_EXPORT std::string manifest_end_text();

// The same text written to a file: it stands under a temporary name beside `path` until it is
// finished, and goes when the file is dropped unfinished.
struct ManifestFile;  // opaque: owned through ManifestFilePtr
struct ZELMUSIC_EXPORT ManifestFileDeleter {
    void operator()(ManifestFile* file) const noexcept;
};
using ManifestFilePtr = std::unique_ptr<ManifestFile, ManifestFileDeleter>;

enum class ManifestWriteStatus : std::uint8_t {
    ok = 0,
    too_large = 1,     // with the record the manifest would pass max_manifest_bytes: it is not
                       // written, and the manifest is not to be finished
    write_failed = 2,  // `error` holds the errno (EEXIST: the file is there and is not to be
                       // replaced); every later call fails the same way
};

struct ManifestWrite {
    ManifestWriteStatus status = ManifestWriteStatus::ok;
    int error = 0;
};

// Starts the manifest of `manifest`'s bundle at `path` (its records are not looked at): `file`
// is set once its temporary file is made, even when writing its start then fails.
ZELMUSIC_EXPORT ManifestWrite start_manifest_file(const std::string& path, const Manifest& manifest,
                                                  ManifestFilePtr& file);

// Appends the next record.
ZELMUSIC_EXPORT ManifestWrite add_manifest_record(ManifestFile& file, const ManifestRecord& record);

// Appends the end, and the file takes its name: replacing a file there only with
// ExistingFile::replace (skip acts as refuse).
ZELMUSIC_EXPORT ManifestWrite finish_manifest_file(ManifestFile& file, ExistingFile existing);

// ---- Reading ------------------------------------------------------------------------------

enum class ManifestProblemKind : std::uint8_t {
    cannot_open = 0,        // error: the errno
    unreadable = 1,         // error: the errno
    too_large = 2,          // limit: max_manifest_bytes
    not_json = 3,           // it is not JSON of one object
    not_manifest = 4,       // its "format" and "version" are not this manifest's (limit: the version)
    bad_number = 5,         // key: not a whole number from 0 to `limit`
    bad_hex = 6,            // key: not hexadecimal digits, two per byte (limit: the bytes it must
                            // have, 0 for any number)
    bad_path = 7,           // key: not a file name
    no_file = 8,            // key: an empty name, or '-', which is no file here
    no_records = 9,         // "records" is not a list
    record_not_object = 10,
    bad_source = 11,        // "source" is not "file" or "bundle"
    no_sound = 12,          // "sound" does not describe the sound, for a record made from its file
    no_chunks = 13,         // "sound" does not list its "chunks"
    chunk_without_bytes = 14,  // a chunk of "sound" gives no "bytes"
    not_a_sound_start = 15,    // its "sound_tag" and chunks are not a sound's start whose tag walk
                               // reaches a DATA chunk right after them
    too_deep = 16,             // values read nested deeper than max_manifest_depth (limit):
                               // reading stops there
    too_many_values = 17,      // key: a record (or a field of the manifest) of more values than
                               // max_manifest_record_values (limit): reading stops there
};

struct ManifestProblem {
    ManifestProblemKind kind = ManifestProblemKind::not_json;
    std::int64_t record = -1;  // the record's place in the list; -1 for the manifest as a whole
    std::string key;
    std::uint64_t limit = 0;
    int error = 0;
};

struct ManifestRead {
    Manifest manifest;  // every record read whole (problems leave out the record they are in)
    std::vector<ManifestProblem> problems;  // at most one for the manifest as a whole, one per
                                            // record, and at most max_manifest_problems; none:
                                            // the manifest can be packed
    std::uint64_t problems_left_out = 0;    // records with a problem past those kept
};

// The manifest in `text`, its paths from the folder `folder`. Every field that packing takes is
// checked: names, numbers, bytes, sources, files and each sound's start. The records are read one
// at a time, each as a JSON value of its own, and fields that are not read are skipped: memory
// goes with the model read, not with the JSON text (see max_manifest_depth for the bound). A
// field given twice counts as its last.
ZELMUSIC_EXPORT ManifestRead read_manifest_text(std::string_view text, const std::string& folder);

// The same for the file at `path` (at most max_manifest_bytes), its paths from its folder.
ZELMUSIC_EXPORT ManifestRead read_manifest_file(const std::string& path);

// ---- Packing ------------------------------------------------------------------------------

// The bundle `manifest` describes, written to `path`: every record in order, with its name and
// extension bytes and its second number, the header's first word; a record from its file gets
// its entry made from `sounds[i]` (one source per record; the others are not used) around the
// sound start the manifest gives, with the "COMP" numbers it gives; a carried record's entry is
// copied from `bundle` byte for byte, once for all the records that share it. `bundle` may be
// null when no record is carried (else each carried record fails with bundle_missing).
//
// First every record from its file is checked (its source opened, its form, its length), then
// the source bundle (its size must be manifest.bundle_bytes) and each carried record's entry there
// (its "COMP" header as the manifest has it, and its bytes all in the file); every problem is
// told. Events as pack_bundle_file's, `entry` the record's place; a carried record is `written`
// with no `encoded` before it.
ZELMUSIC_EXPORT PackResult pack_manifest_file(const Manifest& manifest,
                                              std::span<const SoundSource> sounds, Bundle* bundle,
                                              const std::string& path, const PackOptions& options);

}  // namespace zelmusic
