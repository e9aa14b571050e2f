#include "bundle/directory.h"

namespace zel {

void make_entry_name(const std::uint8_t (&name)[8], const std::uint8_t (&extension)[4],
                     char (&out)[16]) {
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

DirectoryStatus read_directory(BundleStream& stream, std::vector<BundleEntry>& directory,
                               Console& console) {
    directory.clear();
    if (!bundle_holds(stream, 0, bundle_header_size)) {
        say(console, "ZEL music bundle truncated\n");
        return DirectoryStatus::unreadable;
    }
    seek_bundle(stream, 0);
    read_be32(stream);  // not interpreted
    const std::uint32_t directory_offset = read_be32(stream);
    const std::int32_t entry_count = static_cast<std::int32_t>(read_be32(stream));
    if (directory_offset > stream.size) {
        say(console, "ZEL music bundle truncated\n");
        return DirectoryStatus::unreadable;
    }

    // The count is the file's word; the records that fit in the file are what can be read.
    std::uint64_t count = entry_count > 0 ? static_cast<std::uint64_t>(entry_count) : 0;
    const std::uint64_t fit = (stream.size - directory_offset) / directory_record_size;
    DirectoryStatus status = DirectoryStatus::ok;
    if (count > fit) {
        say(console, "ZEL music bundle truncated\n");
        count = fit;
        status = DirectoryStatus::records_cut;
    }

    directory.resize(static_cast<std::size_t>(count));
    seek_bundle(stream, directory_offset);
    for (BundleEntry& entry : directory) {
        std::uint8_t name[8];
        std::uint8_t extension[4];
        read_bytes(stream, name, sizeof name);
        read_bytes(stream, extension, sizeof extension);
        make_entry_name(name, extension, entry.name);
        entry.offset = read_be32(stream);
        entry.second = read_be32(stream);
    }
    if (stream.failed) {  // the file changed under us, or could not be read
        if (status == DirectoryStatus::ok) say(console, "ZEL music bundle truncated\n");
        return DirectoryStatus::unreadable;
    }
    return status;
}

}  // namespace zel
