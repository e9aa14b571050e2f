/*
 * Turns the bundle's file header and its fixed-size directory records into checked results and
 * DirectoryRecord values. The header step comes first, because it settles where the directory
 * starts and how many whole records the file can hold; the record step relies on those numbers and
 * does no range check of its own. read_directory runs both in that order for a caller who wants
 * the first records in one go. Problems go to the sink as diagnostics, while the status tells the
 * caller whether records can be used.
 */
#include "bundle/directory.h"

#include <algorithm>

#include "format/endian.h"

namespace zel {

void make_entry_name(const std::uint8_t (&name)[record_name_bytes],
                     const std::uint8_t (&extension)[record_extension_bytes],
                     char (&out)[entry_name_size]) {
    // Strictly less, so that even with no zero byte to drop there is room left for a terminator.
    static_assert(record_name_bytes + 1 + record_extension_bytes < entry_name_size);
    // Zero bytes are dropped wherever they stand, not only at the end.
    std::size_t length = 0;
    for (std::uint8_t byte : name) {
        if (byte != 0) out[length++] = static_cast<char>(byte);
    }
    // Written even when a part is empty: a record of zero bytes alone gets the name ".".
    out[length++] = '.';
    for (std::uint8_t byte : extension) {
        if (byte != 0) out[length++] = static_cast<char>(byte);
    }
    while (length < sizeof out) out[length++] = '\0';
}

DirectoryResult read_directory_header(InputStream& stream, const DiagnosticSink& sink) {
    DirectoryResult result;
    if (!stream_holds(stream, 0, bundle_header_size)) {
        sink({.kind = DiagnosticKind::header_short, .value = stream.size});
        result.status = DirectoryStatus::unreadable;
        return result;
    }
    // A failure left from earlier use of the stream would otherwise be taken, at the check below,
    // for a failure of these reads.
    clear_failure(stream);
    seek_stream(stream, 0);
    result.first_word = read_be32(stream);
    seek_stream(stream, directory_offset_field);
    result.directory_offset = read_be32(stream);
    // A count with its top bit set becomes negative here and gives zero records below, not
    // billions.
    result.listed = static_cast<std::int32_t>(read_be32(stream));
    if (stream.failed || result.directory_offset > stream.size) {
        if (!stream.failed) {
            // What follows the header tells a bundle cut short (its first entry, "COMP", is
            // there) from a file that is no bundle at all.
            Tag after_header = 0;
            // With fewer than four bytes after the header the tag stays 0.
            if (stream_holds(stream, bundle_header_size, 4)) {
                seek_stream(stream, bundle_header_size);
                after_header = read_be32(stream);
            }
            sink({.kind = DiagnosticKind::directory_past_end, .value = result.directory_offset,
                  .limit = stream.size, .tag = after_header});
        } else {
            sink({.kind = DiagnosticKind::directory_unreadable, .error = stream.error});
        }
        result.status = DirectoryStatus::unreadable;
        return result;
    }

    // The count is the file's word; the records that fit in the file are what can be read.
    result.records = result.listed > 0 ? static_cast<std::uint64_t>(result.listed) : 0;
    // The subtraction cannot wrap, since an offset past the end has returned above. With a size of
    // 1000, an offset of 900 and 20-byte records, 5 fit; a listed count of 8 is then reported and
    // cut to 5.
    const std::uint64_t fit = (stream.size - result.directory_offset) / directory_record_size;
    if (result.records > fit) {
        sink({.kind = DiagnosticKind::directory_cut, .value = result.records, .limit = fit});
        result.records = fit;
        result.status = DirectoryStatus::records_cut;
    }
    return result;
}

// Fetches all the records with one read, then unpacks them from memory. They are unpacked even
// when that read fails, so on false the contents of `records` are not to be used.
bool read_directory_records(InputStream& stream, const DirectoryResult& directory,
                            std::uint64_t first, std::size_t count,
                            std::vector<DirectoryRecord>& records) {
    records.resize(count);
    if (count == 0) return true;
    std::vector<std::uint8_t> bytes(count * directory_record_size);
    seek_stream(stream, directory.directory_offset + first * directory_record_size);
    const bool read = read_bytes(stream, bytes.data(), bytes.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* record = bytes.data() + i * directory_record_size;
        DirectoryRecord& entry = records[i];
        std::copy_n(record, record_name_bytes, entry.name_bytes);
        std::copy_n(record + record_name_bytes, record_extension_bytes, entry.extension_bytes);
        make_entry_name(entry.name_bytes, entry.extension_bytes, entry.name);
        // The file stores the offset before the second number, the reverse of their order in
        // DirectoryRecord.
        const std::uint8_t* numbers = record + record_name_bytes + record_extension_bytes;
        entry.offset = load_be32(numbers);
        entry.second = load_be32(numbers + 4);
    }
    return read;
}

DirectoryResult read_directory(InputStream& stream, std::vector<DirectoryRecord>& directory,
                               std::size_t most, const DiagnosticSink& sink) {
    directory.clear();
    DirectoryResult result = read_directory_header(stream, sink);
    if (result.status == DirectoryStatus::unreadable) return result;
    // The minimum is taken in 64 bits, before narrowing, so the cast loses nothing.
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(result.records, most));
    if (!read_directory_records(stream, result, 0, count, directory)) {
        // The file changed under us, or could not be read. The extractor says the bundle is
        // truncated once, whatever else it found.
        if (result.status == DirectoryStatus::ok) {
            sink({.kind = DiagnosticKind::directory_unreadable, .error = stream.error});
        }
        // The vector was already resized and filled by the failed read.
        directory.clear();
        result.status = DirectoryStatus::unreadable;
        result.records = 0;
    }
    return result;
}

}  // namespace zel
