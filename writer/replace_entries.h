// Replacing entries of a bundle: a copy of it in which the records named get new sounds made
// around what their old sounds keep, some records get new names, and everything else is as it
// was. zelbundle's replace and the library's replace_bundle both do it through these functions;
// each gives the new sounds its own way and words its own messages.
//
// Every entry not replaced keeps its bytes: its "COMP" header with the two numbers the extractor
// does not read, and for each block its size, codec number, fourth number and payload; only the
// payload offsets change with the new layout (entry_copy). Records that shared an entry still
// share it. A replaced entry keeps the old sound's bytes before its "DATA" chunk, the sound tag
// and its 12 bytes and its chunks in their order, its last "FRMT" chunk getting 12 bits and the
// new rate and channels (sound_head), and the old "COMP" header's two numbers; where several
// records shared the entry, only the one replaced gets the new sound. The directory keeps its
// records in their order, with their name bytes (but for those renamed), their second numbers
// and their count, and the header its first four bytes.
//
// The steps: the records (every one, held to be written again), the records replaced and
// renamed (add_replacement, add_rename), what each new sound keeps (read_kept_sound), whether
// every kept entry can be carried (check_kept_entries), then the bundle (write_replaced_bundle).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "format/diagnostic.h"
#include "io/input_stream.h"
#include "writer/bundle_writer.h"
#include "writer/pack_sound.h"
#include "writer/sound_head.h"

namespace zel {

// The most records a bundle may have for its entries to be replaced: all of them are held at
// once, to be written again.
inline constexpr std::uint64_t max_replace_records = std::uint64_t{1} << 20;

// A record's new name: up to 8 name bytes and 4 extension bytes, zero bytes allowed.
struct RecordRename {
    std::string name;
    std::string extension;
};

// A record whose entry gets a new sound, and what that sound keeps of the old one.
struct ReplacedEntry {
    std::size_t record = 0;
    SoundHead head = fresh_head();        // the old sound's bytes before its DATA tag, or fresh
    std::optional<EntryNumbers> numbers;  // the old "COMP" header's two numbers, when it has one
};

struct ReplacePlan {
    std::vector<DirectoryRecord> records;  // every record of the bundle, in order
    Tag first_word = bundle_magic;     // the bundle header's first four bytes
    std::vector<ReplacedEntry> replaced;  // in the order they were added
    // The records named, which are few whatever the bundle holds.
    std::map<std::size_t, std::size_t> replaced_by;  // record -> its place in `replaced`
    std::map<std::size_t, RecordRename> renamed;     // record -> its new name
};

enum class PlanStatus : std::uint8_t {
    ok,
    records_cut,       // the directory is cut short by the end of the file: no whole bundle to copy
    too_many_records,  // more than max_replace_records
    unreadable,        // a read of the directory failed; the stream's error says why
    no_record,         // the bundle has no record of that index
    named_twice,       // the record is replaced, or renamed, already
    bad_name,          // more than 8 name bytes or 4 extension bytes
};

// Every record of the bundle whose header is `directory` into `plan`, with its header's first
// word; nothing else of the plan is touched.
PlanStatus read_plan_records(InputStream& stream, const DirectoryResult& directory,
                             ReplacePlan& plan);

// Record `record` gets a new sound (its head fresh until read_kept_sound).
PlanStatus add_replacement(ReplacePlan& plan, std::size_t record);

// Record `record` gets `name`.
PlanStatus add_rename(ReplacePlan& plan, std::size_t record, const RecordRename& name);

// Reads what the new sound of plan.replaced[k] keeps of the old entry: the old "COMP" header's
// numbers, when its 16 bytes lie in the file, and the bytes of its sound before DATA. What the
// reading meets goes to `sink` (warnings too). False when the old entry gives no sound to keep:
// the new one then has a fresh head.
bool read_kept_sound(ReplacePlan& plan, std::size_t k, InputStream& stream, Workspace& workspace,
                     const DiagnosticSink& sink);

// An entry that is kept but cannot be carried, its bytes not all in the file: its first record
// in directory order, and what the reading of its block table met.
using MissingEntrySink = std::function<void(std::size_t record, std::span<const Diagnostic> why)>;

// Whether every entry that is kept (named by a record not replaced) can be carried byte for
// byte; each one that cannot goes to `missing`, once. `blocks` is a buffer of the caller's.
bool check_kept_entries(const ReplacePlan& plan, InputStream& stream,
                        std::vector<BlockEntry>& blocks, const MissingEntrySink& missing);

// The packed sound of plan.replaced[k], asked for when its record comes up, in directory order.
// False stops the writing (the source says why).
using ReplacedSoundSource = std::function<bool(std::size_t k, PackedSound& packed)>;

// Told of each record once it is in the new directory, in order.
using RecordWritten = std::function<void(std::size_t record)>;

enum class ReplaceWriteStatus : std::uint8_t {
    ok,
    no_sound,      // record: the source gave no sound for it
    changed,       // record: its kept entry changed or could not be read while it was copied
    write_failed,  // writer.status and writer.error say what (too_large: past its size limit)
};

struct ReplaceWrite {
    ReplaceWriteStatus status = ReplaceWriteStatus::ok;
    std::size_t record = 0;
};

// Writes the bundle of `plan`, whose entries are read from `stream`, into `writer` (its file or
// memory set): the header with the plan's first word, every entry in directory order (a replaced
// one from `sounds`, a kept one carried once for all the records that share it), then the
// directory. The caller commits the file.
ReplaceWrite write_replaced_bundle(const ReplacePlan& plan, InputStream& stream,
                                   BundleWriter& writer, const ReplacedSoundSource& sounds,
                                   const RecordWritten& written = {});

}  // namespace zel
