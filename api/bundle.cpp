// zelmusic/bundle.h over the library's directory, entry reading and WAV output.
#include "zelmusic/bundle.h"

#include <cerrno>
#include <cstdint>
#include <utility>

#include "api/diagnostics.h"
#include "bundle/directory.h"
#include "bundle/extract.h"
#include "format/endian.h"
#include "format/wav_format.h"
#include "io/input_stream.h"
#include "output/file_writer.h"
#include "output/wav.h"

namespace zelmusic {

struct Bundle {
    std::vector<std::uint8_t> bytes;  // a bundle opened from memory
    zel::InputStream stream;
    std::vector<zel::BundleEntry> directory;
    std::vector<Record> records;
    zel::Workspace workspace;
};

void BundleDeleter::operator()(Bundle* bundle) const noexcept { delete bundle; }

namespace {

// Reads the directory of the bundle in `result`, which then keeps it when it is one.
void read_records(OpenResult& result) {
    Bundle& bundle = *result.bundle;
    // Every record that fits in the file: the library hands them all to its caller.
    const zel::DirectoryResult read =
        zel::read_directory(bundle.stream, bundle.directory, SIZE_MAX, zel::api::keep_in(result.diagnostics));
    if (read.status == zel::DirectoryStatus::unreadable) {
        result.status = OpenStatus::not_a_bundle;
        result.bundle.reset();
        return;
    }
    result.status = read.status == zel::DirectoryStatus::records_cut ? OpenStatus::records_cut
                                                                     : OpenStatus::ok;
    bundle.records.reserve(bundle.directory.size());
    for (std::size_t i = 0; i < bundle.directory.size(); ++i) {
        const zel::BundleEntry& entry = bundle.directory[i];
        bundle.records.push_back(
            {static_cast<int>(i), std::string(entry.name), entry.offset, entry.second});
    }
}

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

bool has_record(const Bundle& bundle, int index) {
    return index >= 0 && static_cast<std::size_t>(index) < bundle.directory.size();
}

// The entry extracted through `writer`.
EntryResult extract_to(Bundle& bundle, int index, const std::string& name,
                       const zel::FileWriter& writer) {
    EntryResult result;
    if (!has_record(bundle, index)) {
        result.status = EntryStatus::no_record;
        return result;
    }
    const zel::EntryStatus status =
        zel::extract_sound(bundle.stream, bundle.directory[static_cast<std::size_t>(index)].offset,
                           index, name, bundle.workspace, writer,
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
    read_records(result);
    return result;
}

OpenResult open_bundle_memory(std::vector<std::uint8_t> bytes) {
    OpenResult result;
    result.bundle.reset(new Bundle);
    Bundle& bundle = *result.bundle;
    bundle.bytes = std::move(bytes);
    bundle.stream = zel::input_from_memory(bundle.bytes);
    read_records(result);
    return result;
}

std::span<const Record> bundle_records(const Bundle& bundle) { return bundle.records; }

EntryResult extract_wav(Bundle& bundle, int index, std::vector<std::uint8_t>& wav) {
    wav.clear();
    const zel::FileWriter into_wav = [&wav](const std::string&, zel::FilePieces pieces) {
        for (const std::span<const std::uint8_t> piece : pieces) {
            wav.insert(wav.end(), piece.begin(), piece.end());
        }
        return 0;
    };
    return extract_to(bundle, index, {}, into_wav);
}

EntryResult extract_wav_file(Bundle& bundle, int index, const std::string& path, bool replace) {
    return extract_to(bundle, index, path, zel::directory_writer({}, replace));
}

std::string extracted_file_name(int index) { return zel::output_file_name(index); }

EntryResult read_samples(Bundle& bundle, int index, Samples& samples) {
    samples = {};
    EntryResult result;
    if (!has_record(bundle, index)) {
        result.status = EntryStatus::no_record;
        return result;
    }
    const zel::EntryRead read =
        zel::read_entry(bundle.stream, bundle.directory[static_cast<std::size_t>(index)].offset,
                        index, bundle.workspace, zel::api::keep_in(result.diagnostics));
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
