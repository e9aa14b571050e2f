// Reading a bundle: open it from a file or from memory, read its directory records, and extract
// an entry as the WAV file zelextract writes (in memory or to a file) or as its samples. Every
// result carries the problems met (zelmusic/diagnostic.h); nothing is printed.
//
// An open Bundle keeps the file open and its buffers from entry to entry. It is used by one
// thread at a time; open it once per thread to read in parallel.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zelmusic/diagnostic.h"
#include "zelmusic/export.h"
#include "zelmusic/files.h"

namespace zelmusic {

struct Bundle;  // opaque: owned through BundlePtr

struct ZELMUSIC_EXPORT BundleDeleter {
    void operator()(Bundle* bundle) const noexcept;
};
using BundlePtr = std::unique_ptr<Bundle, BundleDeleter>;

enum class OpenStatus : std::uint8_t {
    ok = 0,
    records_cut = 1,   // fewer records fit in the file than its header lists; those that fit
                       // are read
    cannot_open = 2,   // `error` holds the errno (EISDIR, EINVAL for what is no regular file, ...)
    not_a_bundle = 3,  // shorter than its header, its directory starts past the end, or the
                       // directory could not be read
};

struct OpenResult {
    BundlePtr bundle;  // set for ok and records_cut
    OpenStatus status = OpenStatus::ok;
    int error = 0;
    std::vector<Diagnostic> diagnostics;
};

// Opens the file at `path` and reads its directory. A FIFO or a device is refused at once.
ZELMUSIC_EXPORT OpenResult open_bundle_file(const std::string& path);

// The same for a bundle's bytes, which the bundle keeps.
ZELMUSIC_EXPORT OpenResult open_bundle_memory(std::vector<std::uint8_t> bytes);

// One directory record.
struct Record {
    int index = 0;             // its place in the directory, from 0
    std::string name;          // the non-zero name bytes, ".", the non-zero extension bytes
    std::uint32_t offset = 0;  // where the entry's "COMP" header stands in the file
    std::uint32_t second = 0;  // the record's second number, as read; nothing uses it
};

// How many records the directory has (not only the 84 that zelextract extracts): the count its
// header gives, or the whole records that fit in the file when fewer do.
ZELMUSIC_EXPORT std::uint64_t record_count(const Bundle& bundle);

// Up to `count` records from the record `first` on, in order, into `records` (fewer past the
// last one). They are read from the bundle as they are asked for: the directory is never held
// whole, whatever count its header gives. False, with `records` empty, when the bundle could not
// be read as its size promised (it changed since it was opened, or an I/O error).
ZELMUSIC_EXPORT bool read_records(Bundle& bundle, std::uint64_t first, std::size_t count,
                                  std::vector<Record>& records);

enum class EntryStatus : std::uint8_t {
    ok = 0,               // the WAV file or the samples are there (perhaps with warnings)
    no_record = 1,        // the directory has no record of this index
    truncated = 2,        // entry_truncated
    invalid_header = 3,   // invalid_header
    too_many_blocks = 4,  // too_many_blocks
    too_large = 5,        // too_large
    bad_sound_tag = 6,    // bad_sound_tag
    no_data_chunk = 7,    // no_data_chunk
    write_failed = 8,     // write_failed; `error` holds the errno (EEXIST: the file is there)
    unreadable = 9,       // entry_unreadable: the bundle could not be read as its size promised
};

struct EntryResult {
    EntryStatus status = EntryStatus::ok;
    int error = 0;
    std::vector<Diagnostic> diagnostics;  // warnings too: unknown codecs, corrupt blocks, ...
};

// The WAV file zelextract writes for entry `index`, byte for byte, into `wav` (emptied first).
ZELMUSIC_EXPORT EntryResult extract_wav(Bundle& bundle, int index, std::vector<std::uint8_t>& wav);

// The same WAV file written to `path`. It is written under a temporary name beside it and takes
// its name only when complete; a file already there is kept (refuse: write_failed with EEXIST;
// skip: ok, nothing written) or replaced, as `existing` says.
ZELMUSIC_EXPORT EntryResult extract_wav_file(Bundle& bundle, int index, const std::string& path,
                                             ExistingFile existing = ExistingFile::refuse);

// The file name zelextract gives entry `index`: "zelmusic007.wav".
ZELMUSIC_EXPORT std::string extracted_file_name(int index);

struct Samples {
    std::uint32_t bits_per_sample = 0;  // as the sound stores them (from its "FRMT" chunk)
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
    std::vector<std::int16_t> samples;  // signed 16-bit, channels interleaved
};

// The sound of entry `index` widened to 16 bits: the whole frames of the WAV file's sample data,
// as a WAV reader reads them from what extract_wav gives. Only 12-bit sounds have samples there
// (a sound of any other depth has none); note that the 3 bytes the format adds after 12-bit
// sample data can make one more frame of silence in a mono sound.
ZELMUSIC_EXPORT EntryResult read_samples(Bundle& bundle, int index, Samples& samples);

}  // namespace zelmusic
