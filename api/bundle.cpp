// zelmusic/bundle.h over the library's directory, entry reading and WAV output.
#include "zelmusic/bundle.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "api/bundle_state.h"
#include "api/diagnostics.h"
#include "bundle/directory.h"
#include "bundle/extract.h"
#include "format/endian.h"
#include "format/wav_format.h"
#include "io/file_descriptor.h"
#include "io/input_stream.h"
#include "listing/safe_names.h"
#include "output/file_writer.h"
#include "output/wav.h"

namespace zelmusic {

// The delete stands in this file because api/bundle_state.h makes Bundle a complete type here, so
// the destructors of its members run.
void BundleDeleter::operator()(Bundle* bundle) const noexcept { delete bundle; }

namespace {

// Reads the header of the bundle in `result`, which then keeps the bundle when it is one.
void read_header(OpenResult& result) {
    Bundle& bundle = *result.bundle;
    // The sink writes to result.diagnostics, not to the bundle, so what the header reader says
    // outlives the reset below.
    bundle.directory =
        zel::read_directory_header(bundle.stream, zel::api::keep_in(result.diagnostics));
    if (bundle.directory.status == zel::DirectoryStatus::unreadable) {
        result.status = OpenStatus::not_a_bundle;
        // This destroys what `bundle` refers to, so the reference must not be used after it.
        result.bundle.reset();
        return;
    }
    // A cut directory still opens: the bundle is kept, and directory.records bounds every later
    // lookup.
    result.status = bundle.directory.status == zel::DirectoryStatus::records_cut
                        ? OpenStatus::records_cut
                        : OpenStatus::ok;
}

// The entry offset of record `index`, read from the directory; false when it cannot be read.
bool entry_offset(Bundle& bundle, int index, std::uint32_t& offset) {
    // Overwrites bundle.entries, the records of the last read. The size is checked as well, since
    // entries[0] needs exactly one record to be there.
    if (!zel::read_directory_records(bundle.stream, bundle.directory,
                                     static_cast<std::uint64_t>(index), 1, bundle.entries) ||
        bundle.entries.size() != 1) {
        return false;
    }
    offset = bundle.entries[0].offset;
    return true;
}

}  // namespace

zel::EntryStatus find_entry(Bundle& bundle, int index, const zel::DiagnosticSink& sink,
                            std::uint32_t& offset) {
    // The sign is tested before the cast, which would turn -1 into a huge unsigned number. With 3
    // records, 0 to 2 pass. An index outside gives no_record without a diagnostic and leaves
    // `offset` as it was.
    if (index < 0 || static_cast<std::uint64_t>(index) >= bundle.directory.records) {
        return zel::EntryStatus::no_record;
    }
    if (entry_offset(bundle, index, offset)) return zel::EntryStatus::ok;
    sink({.kind = zel::DiagnosticKind::entry_unreadable, .entry = index});
    return zel::EntryStatus::unreadable;
}

EntryResult extract_to(Bundle& bundle, int index, const std::string& name,
                       const zel::StreamingFileWriter& writer, zel::WavForm form) {
    EntryResult result;
    const zel::DiagnosticSink sink = zel::api::keep_in(result.diagnostics);
    std::uint32_t offset = 0;
    zel::EntryStatus status = find_entry(bundle, index, sink, offset);
    // When the lookup failed, its status goes on unchanged and the writer is never called.
    if (status == zel::EntryStatus::ok) {
        status = zel::extract_sound(bundle.stream, offset, index, name, bundle.workspace, writer, sink, form);
    }
    result.status = zel::api::public_entry_status(status);
    // The status carries no errno, so it is taken from the diagnostic kept last. This relies on
    // nothing being reported after the failed write.
    if (status == zel::EntryStatus::write_failed && !result.diagnostics.empty()) {
        result.error = result.diagnostics.back().error;
    }
    return result;
}

zel::StreamingFileWriter into_bytes(std::vector<std::uint8_t>& wav) {
    // The writer holds a reference, so `wav` must outlive it. Bytes are appended, so the caller
    // empties the vector first.
    return [&wav](const std::string&, std::uint64_t size, const zel::FileContent& content) {
        // The announced size only saves reallocations: the inserts below decide the final length.
        wav.reserve(static_cast<std::size_t>(size));
        return content([&wav](std::span<const std::uint8_t> piece) {
            wav.insert(wav.end(), piece.begin(), piece.end());
            return 0;
        });
    };
}

Record public_record(std::uint64_t index, const zel::DirectoryRecord& entry) {
    return {static_cast<int>(index), zel::entry_name(entry), entry.offset, entry.second};
}

OpenResult open_bundle_file(const std::string& path) {
    OpenResult result;
    result.bundle.reset(new Bundle);
    // The stream is opened inside the bundle so that both live equally long. On failure the bundle
    // is dropped, and the errno is given both in the result and in its one diagnostic, with the
    // path.
    if (const int error = zel::open_input_file(result.bundle->stream, path.c_str()); error != 0) {
        result.bundle.reset();
        result.status = OpenStatus::cannot_open;
        result.error = error;
        result.diagnostics.push_back(
            {.kind = DiagnosticKind::bundle_unopenable, .error = error, .name = path});
        return result;
    }
    read_header(result);
    return result;
}

OpenResult open_bundle_memory(std::vector<std::uint8_t> bytes) {
    OpenResult result;
    result.bundle.reset(new Bundle);
    Bundle& bundle = *result.bundle;
    // The bytes move in before the stream is made from them. In the other order the stream would
    // be made over a vector that is still empty.
    bundle.bytes = std::move(bytes);
    bundle.stream = zel::input_from_memory(bundle.bytes);
    read_header(result);
    return result;
}

std::uint64_t record_count(const Bundle& bundle) { return bundle.directory.records; }

bool read_records(Bundle& bundle, std::uint64_t first, std::size_t count,
                  std::vector<Record>& records) {
    records.clear();
    // Starting at or past the end is no failure: it gives true and no records. It also keeps the
    // subtraction below from wrapping.
    if (first >= bundle.directory.records) return true;
    const std::uint64_t left = bundle.directory.records - first;
    // With 10 records, first 8 and count 4096, 2 are left and 2 are taken. The cast is made only
    // when `left` is below a size_t, so it loses nothing.
    const std::size_t take = left < count ? static_cast<std::size_t>(left) : count;
    if (!zel::read_directory_records(bundle.stream, bundle.directory, first, take, bundle.entries)) {
        return false;
    }
    records.reserve(bundle.entries.size());
    // Goes by what was read, not by `take`, so each record is numbered from `first` by its place
    // in the read.
    for (std::size_t i = 0; i < bundle.entries.size(); ++i) {
        records.push_back(public_record(first + i, bundle.entries[i]));
    }
    return true;
}

EntryResult extract_wav(Bundle& bundle, int index, std::vector<std::uint8_t>& wav) {
    // into_bytes appends, so bytes of an earlier call would otherwise stay in front.
    wav.clear();
    return extract_to(bundle, index, {}, into_bytes(wav));
}

EntryResult extract_wav_file(Bundle& bundle, int index, const std::string& path,
                             ExistingFile existing) {
    // A taken name ends the call before the bundle is looked at, so even an index out of range
    // goes unnoticed then.
    if (existing == ExistingFile::skip && zel::name_taken(path.c_str())) return {};
    // Straight to the file, a piece at a time: the WAV is never held whole.
    return extract_to(bundle, index, path,
                      zel::streaming_directory_writer({}, existing == ExistingFile::replace));
}

std::string extracted_file_name(int index) { return zel::output_file_name(index); }

EntryResult read_samples(Bundle& bundle, int index, Samples& samples) {
    // Emptied first, so that no early return leaves the samples of an earlier call.
    samples = {};
    EntryResult result;
    const zel::DiagnosticSink sink = zel::api::keep_in(result.diagnostics);
    std::uint32_t offset = 0;
    const zel::EntryStatus found = find_entry(bundle, index, sink, offset);
    if (found != zel::EntryStatus::ok) {
        result.status = zel::api::public_entry_status(found);
        return result;
    }
    const zel::EntryRead read = zel::read_entry(bundle.stream, offset, index, bundle.workspace, sink);
    result.status = zel::api::public_entry_status(read.status);
    if (read.status != zel::EntryStatus::ok) return result;

    const zel::SoundFormat& format = read.header.format;
    // This is the figure of the entry's own header; the samples handed out are 16-bit whatever it
    // says.
    samples.bits_per_sample = format.bits_per_sample;
    samples.sample_rate = format.sample_rate;
    samples.channels = format.channels;
    // The WAV file's sample data, as write_wav makes it.
    const std::uint32_t length = zel::wav_data_length(format, read.header.data_length);
    // No channels would make `frame` zero and the division below invalid. The format fields are
    // already filled in by now.
    if (length == 0 || format.channels == 0) return result;
    std::vector<std::uint8_t>& data = bundle.workspace.wav_data;
    // The buffer only grows, so it may be longer than `length` and end in older bytes; only the
    // first `length` are used. It must be large enough before the next call, which gets a bare
    // pointer.
    if (data.size() < length) data.resize(length);
    zel::widen_12bit(zel::assembled_sound(bundle.workspace), read.header.data_offset,
                     read.header.data_length, data.data());
    // If the widened width is 16 bits, two channels make a frame of 4 bytes. A length of 10 then
    // gives 2 whole frames, so 4 samples, and the last 2 bytes are left out.
    const std::size_t frame = std::size_t{zel::wav_widened_bits / 8} * format.channels;
    samples.samples.resize(length / frame * format.channels);
    for (std::size_t i = 0; i < samples.samples.size(); ++i) {
        // The low byte comes first whatever the machine's own order, and the cast restores the
        // sign: FF FF becomes -1.
        samples.samples[i] = static_cast<std::int16_t>(zel::load_le16(data.data() + 2 * i));
    }
    return result;
}

}  // namespace zelmusic
