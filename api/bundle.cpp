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

void BundleDeleter::operator()(Bundle* bundle) const noexcept { delete bundle; }

namespace {

// Reads the header of the bundle in `result`, which then keeps the bundle when it is one.
void read_header(OpenResult& result) {
    Bundle& bundle = *result.bundle;
    bundle.directory =
        zel::read_directory_header(bundle.stream, zel::api::keep_in(result.diagnostics));
    if (bundle.directory.status == zel::DirectoryStatus::unreadable) {
        result.status = OpenStatus::not_a_bundle;
        result.bundle.reset();
        return;
    }
    result.status = bundle.directory.status == zel::DirectoryStatus::records_cut
                        ? OpenStatus::records_cut
                        : OpenStatus::ok;
}

// The entry offset of record `index`, read from the directory; false when it cannot be read.
bool entry_offset(Bundle& bundle, int index, std::uint32_t& offset) {
    if (!zel::read_directory_records(bundle.stream, bundle.directory,
                                     static_cast<std::uint64_t>(index), 1, bundle.entries) ||
        bundle.entries.size() != 1) {
        return false;
    }
    offset = bundle.entries[0].offset;
    return true;
}

}  // namespace

EntryStatus public_status(zel::EntryStatus status) {
    switch (status) {
        case zel::EntryStatus::ok:
        case zel::EntryStatus::written: return EntryStatus::ok;
        case zel::EntryStatus::no_record: return EntryStatus::no_record;
        case zel::EntryStatus::truncated: return EntryStatus::truncated;
        case zel::EntryStatus::unreadable: return EntryStatus::unreadable;
        case zel::EntryStatus::invalid_header: return EntryStatus::invalid_header;
        case zel::EntryStatus::too_many_blocks: return EntryStatus::too_many_blocks;
        case zel::EntryStatus::too_large: return EntryStatus::too_large;
        case zel::EntryStatus::bad_sound_tag: return EntryStatus::bad_sound_tag;
        case zel::EntryStatus::no_data_chunk: return EntryStatus::no_data_chunk;
        case zel::EntryStatus::write_failed: return EntryStatus::write_failed;
    }
    return EntryStatus::truncated;
}

Record public_record(std::uint64_t index, const zel::BundleEntry& entry) {
    return {static_cast<int>(index), zel::entry_name(entry), entry.offset, entry.second};
}

namespace {

bool has_record(const Bundle& bundle, int index) {
    return index >= 0 && static_cast<std::uint64_t>(index) < bundle.directory.records;
}

// The entry offset of record `index`. False, with `result` saying why, when there is no such
// record or it cannot be read.
bool find_entry(Bundle& bundle, int index, EntryResult& result, std::uint32_t& offset) {
    if (!has_record(bundle, index)) {
        result.status = EntryStatus::no_record;
        return false;
    }
    if (entry_offset(bundle, index, offset)) return true;
    result.status = EntryStatus::unreadable;
    Diagnostic diagnostic;
    diagnostic.kind = DiagnosticKind::entry_unreadable;
    diagnostic.entry = index;
    result.diagnostics.push_back(diagnostic);
    return false;
}

// The entry extracted through `writer`.
EntryResult extract_to(Bundle& bundle, int index, const std::string& name,
                       const zel::StreamingFileWriter& writer) {
    EntryResult result;
    std::uint32_t offset = 0;
    if (!find_entry(bundle, index, result, offset)) return result;
    const zel::EntryStatus status =
        zel::extract_sound(bundle.stream, offset, index, name, bundle.workspace, writer,
                           zel::api::keep_in(result.diagnostics));
    result.status = public_status(status);
    if (status == zel::EntryStatus::write_failed && !result.diagnostics.empty()) {
        result.error = result.diagnostics.back().error;
    }
    return result;
}

}  // namespace

OpenResult open_bundle_file(const std::string& path) {
    OpenResult result;
    result.bundle.reset(new Bundle);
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
    bundle.bytes = std::move(bytes);
    bundle.stream = zel::input_from_memory(bundle.bytes);
    read_header(result);
    return result;
}

std::uint64_t record_count(const Bundle& bundle) { return bundle.directory.records; }

bool read_records(Bundle& bundle, std::uint64_t first, std::size_t count,
                  std::vector<Record>& records) {
    records.clear();
    if (first >= bundle.directory.records) return true;
    const std::uint64_t left = bundle.directory.records - first;
    const std::size_t take = left < count ? static_cast<std::size_t>(left) : count;
    if (!zel::read_directory_records(bundle.stream, bundle.directory, first, take, bundle.entries)) {
        return false;
    }
    records.reserve(bundle.entries.size());
    for (std::size_t i = 0; i < bundle.entries.size(); ++i) {
        records.push_back(public_record(first + i, bundle.entries[i]));
    }
    return true;
}

EntryResult extract_wav(Bundle& bundle, int index, std::vector<std::uint8_t>& wav) {
    wav.clear();
    const zel::StreamingFileWriter into_wav = [&wav](const std::string&, std::uint64_t size,
                                                     const zel::FileContent& content) {
        wav.reserve(static_cast<std::size_t>(size));
        return content([&wav](std::span<const std::uint8_t> piece) {
            wav.insert(wav.end(), piece.begin(), piece.end());
            return 0;
        });
    };
    return extract_to(bundle, index, {}, into_wav);
}

EntryResult extract_wav_file(Bundle& bundle, int index, const std::string& path,
                             ExistingFile existing) {
    if (existing == ExistingFile::skip && zel::name_taken(path.c_str())) return {};
    // Straight to the file, a piece at a time: the WAV is never held whole.
    return extract_to(bundle, index, path,
                      zel::streaming_directory_writer({}, existing == ExistingFile::replace));
}

std::string extracted_file_name(int index) { return zel::output_file_name(index); }

EntryResult read_samples(Bundle& bundle, int index, Samples& samples) {
    samples = {};
    EntryResult result;
    std::uint32_t offset = 0;
    if (!find_entry(bundle, index, result, offset)) return result;
    const zel::EntryRead read = zel::read_entry(bundle.stream, offset, index, bundle.workspace,
                                                zel::api::keep_in(result.diagnostics));
    result.status = public_status(read.status);
    if (read.status != zel::EntryStatus::ok) return result;

    const zel::SoundFormat& format = read.header.format;
    samples.bits_per_sample = format.bits_per_sample;
    samples.sample_rate = format.sample_rate;
    samples.channels = format.channels;
    // The WAV file's sample data, as write_wav makes it.
    const std::uint32_t length = zel::wav_data_length(format, read.header.data_length);
    if (length == 0 || format.channels == 0) return result;
    std::vector<std::uint8_t>& data = bundle.workspace.wav_data;
    if (data.size() < length) data.resize(length);
    zel::widen_12bit(zel::assembled_sound(bundle.workspace), read.header.data_offset,
                     read.header.data_length, data.data());
    const std::size_t frame = std::size_t{zel::wav_widened_bits / 8} * format.channels;
    samples.samples.resize(length / frame * format.channels);
    for (std::size_t i = 0; i < samples.samples.size(); ++i) {
        samples.samples[i] = static_cast<std::int16_t>(zel::load_le16(data.data() + 2 * i));
    }
    return result;
}

}  // namespace zelmusic
