// Extracting many records at once, as zelextract and zelbundle's `extract` do: a selection of
// records (or all) into a folder, each as the WAV file zelextract writes, with the entries
// decoded ahead by worker threads and every file written by the calling thread, in record
// order; what happens to each record is handed to the caller as events, and nothing is printed.
// Also the thread counts the calls take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "zelmusic/bundle.h"
#include "zelmusic/diagnostic.h"
#include "zelmusic/export.h"
#include "zelmusic/files.h"

namespace zelmusic {

// The machine's cores, at least 1 and at most default_threads_most(): what a thread count of 0
// asks for.
ZELMUSIC_EXPORT unsigned machine_threads();

// The most threads that a count of 0 gives, however many cores the machine has (8).
ZELMUSIC_EXPORT unsigned default_threads_most();

// The threads a count `asked` gives: 0 gives machine_threads(), a count above 32 gives 32.
ZELMUSIC_EXPORT unsigned thread_count(unsigned asked);

// The layout of the WAV files.
enum class WavLayout : std::uint8_t {
    extractor = 0,  // byte for byte what zelextract writes
    strict = 1,     // zelbundle's --strict-wav: the header fields strict readers check
};

// Records `first` to `last`, both included.
struct RecordRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

struct ExtractOptions {
    // Which records, in directory order, each once: those in `ranges` (in any order, overlapping
    // or not) and those `pick` takes (it is then asked of every record of the directory). With
    // neither, every record.
    std::vector<RecordRange> ranges;
    std::function<bool(const Record& record)> pick;

    // Where the files go: the folder, which must be there ("" for the current one); or, when
    // `stream` is set, every file's bytes one after the other to it (it returns 0, or an errno
    // that fails the file): for one record to standard output. No file is looked at then, and
    // no record shares another's file.
    std::string folder;
    std::function<int(std::span<const std::uint8_t> bytes)> stream;

    // The file name of a record, a single path component; empty: extracted_file_name(index).
    // (zelbundle's --names gives the safe names after the records.)
    std::function<std::string(const Record& record)> file_name;

    WavLayout layout = WavLayout::extractor;
    ExistingFile existing = ExistingFile::refuse;

    // The most bytes of files written in all; 0 for no limit. The record whose file would pass
    // it is not extracted, nor any after it (ExtractEventKind::output_limit).
    std::uint64_t max_output = 0;

    // The threads of the run, the caller's own among them (thread_count(threads)): the others
    // decode entries ahead and write their files into the folder, the caller's thread names the
    // files and tells the events in order. The files and events are the same for every count.
    unsigned threads = 1;

    // Each entry is decoded once, however many records name it: the file of a later record is a
    // hard link to the earlier one's file, or a copy of its bytes where there are no links, and
    // its event repeats the earlier one's diagnostics for its own index. False: each record's
    // entry is decoded and written on its own, as zelextract does.
    bool share_entries = true;

    // An event's diagnostics hold the first of the entry's, as many as give at least this many
    // bytes of diagnostic_text (the whole of them when they give fewer).
    std::size_t kept_text_bytes = 400;
};

enum class ExtractEventKind : std::uint8_t {
    started = 0,           // the record's turn: `file` and `path` are set
    written = 1,           // its file is written: `bytes`, the entry's diagnostics (warnings)
    skipped = 2,           // ExistingFile::skip: a file of its name was there, and is kept
    failed = 3,            // no file: `status` says why, `error` holds the errno of the write
                           // (write_failed; EEXIST: the file is there) or of the read
                           // (unreadable; 0 for a file shorter than it was)
    output_limit = 4,      // its file of `bytes` would take the files written past max_output:
                           // neither it nor any later record is extracted
    too_many_entries = 5,  // after this record's own event: the records name more entries than
                           // extraction keeps track of (64 MiB of what it keeps of them), and no
                           // later record is extracted
    stale_removed = 6,     // before the first record: `file` and `path` name a temporary file
                           // that a run on this host which no longer exists left in the folder,
                           // removed now; `record` is not set
};

struct ExtractEvent {
    ExtractEventKind kind = ExtractEventKind::started;
    Record record;
    std::string file;  // the record's file name
    std::string path;  // the file in the folder ("folder/file", or `file` in the current one)
    std::uint64_t bytes = 0;
    EntryStatus status = EntryStatus::ok;
    int error = 0;
    bool shared = false;  // the entry of an earlier record: nothing was decoded again
    // The first of the entry's diagnostics (kept_text_bytes), a failed write aside, and the
    // diagnostic_text bytes of all of them: the rest were not kept when it gives more.
    std::vector<Diagnostic> diagnostics;
    std::uint64_t diagnostic_bytes = 0;
};

struct ExtractCallbacks {
    std::function<void(const ExtractEvent& event)> event;
    // Every diagnostic of every entry decoded, in order, as it arises (a failed write too),
    // whatever kept_text_bytes keeps; a record sharing an earlier record's entry gives none.
    std::function<void(const Diagnostic& diagnostic)> diagnostic;
};

enum class ExtractStatus : std::uint8_t {
    ok = 0,                // every record chosen had its turn (the events say how each went)
    unreadable = 1,        // the directory record `record` could not be read (the bundle changed
                           // since it was opened, or an I/O error): nothing from it on was done
    output_limit = 2,      // stopped at the record `record` (ExtractEventKind::output_limit)
    too_many_entries = 3,  // stopped after the record `record`
};

struct ExtractResult {
    ExtractStatus status = ExtractStatus::ok;
    std::uint64_t record = 0;
};

// Extracts the records `options` chooses from `bundle`, in directory order, each record's event
// said before the next record's.
ZELMUSIC_EXPORT ExtractResult extract_records(Bundle& bundle, const ExtractOptions& options,
                                              const ExtractCallbacks& callbacks);

// The WAV file of entry `index` in the layout `layout`, its bytes handed to `put` a piece at a
// time (it returns 0, or an errno that ends the write: the result is write_failed then).
ZELMUSIC_EXPORT EntryResult extract_wav_stream(
    Bundle& bundle, int index, const std::function<int(std::span<const std::uint8_t> bytes)>& put,
    WavLayout layout = WavLayout::extractor);

}  // namespace zelmusic
