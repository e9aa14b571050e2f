#include "bundle/directory.h"

namespace zel {

void make_entry_name(const std::uint8_t (&name)[record_name_bytes],
                     const std::uint8_t (&extension)[record_extension_bytes],
                     char (&out)[entry_name_size]) {
    static_assert(record_name_bytes + 1 + record_extension_bytes < entry_name_size);
    // Zero bytes are dropped wherever they stand, not only at the end.
    std::size_t length = 0;
    for (std::uint8_t byte : name) {
        if (byte != 0) out[length++] = static_cast<char>(byte);
    }
    out[length++] = '.';
    for (std::uint8_t byte : extension) {
        if (byte != 0) out[length++] = static_cast<char>(byte);
    }
    while (length < sizeof out) out[length++] = '\0';
}

DirectoryResult read_directory(InputStream& stream, std::vector<BundleEntry>& directory,
                               const DiagnosticSink& sink) {
    directory.clear();
    DirectoryResult result;
    if (!stream_holds(stream, 0, bundle_header_size)) {
        sink({.kind = DiagnosticKind::header_short, .value = stream.size});
        result.status = DirectoryStatus::unreadable;
        return result;
    }
    clear_failure(stream);
    seek_stream(stream, 0);
    result.first_word = read_be32(stream);
    seek_stream(stream, directory_offset_field);
    result.directory_offset = read_be32(stream);
    result.listed = static_cast<std::int32_t>(read_be32(stream));
    if (result.directory_offset > stream.size) {
        sink({.kind = DiagnosticKind::directory_past_end, .value = result.directory_offset,
              .limit = stream.size});
        result.status = DirectoryStatus::unreadable;
        return result;
    }

    // The count is the file's word; the records that fit in the file are what can be read.
    std::uint64_t count = result.listed > 0 ? static_cast<std::uint64_t>(result.listed) : 0;
    const std::uint64_t fit = (stream.size - result.directory_offset) / directory_record_size;
    if (count > fit) {
        sink({.kind = DiagnosticKind::directory_cut, .value = count, .limit = fit});
        count = fit;
        result.status = DirectoryStatus::records_cut;
    }

    directory.resize(static_cast<std::size_t>(count));
    seek_stream(stream, result.directory_offset);
    for (BundleEntry& entry : directory) {
        read_bytes(stream, entry.name_bytes, sizeof entry.name_bytes);
        read_bytes(stream, entry.extension_bytes, sizeof entry.extension_bytes);
        make_entry_name(entry.name_bytes, entry.extension_bytes, entry.name);
        entry.offset = read_be32(stream);
        entry.second = read_be32(stream);
    }
    if (stream.failed) {  // the file changed under us, or could not be read
        // The extractor says the bundle is truncated once, whatever else it found.
        if (result.status == DirectoryStatus::ok) {
            sink({.kind = DiagnosticKind::directory_unreadable, .error = stream.error});
        }
        directory.clear();
        result.status = DirectoryStatus::unreadable;
    }
    return result;
}

}  // namespace zel
