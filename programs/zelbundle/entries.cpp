#include "programs/zelbundle/entries.h"

#include <algorithm>
#include <span>

#include "programs/zelbundle/text.h"

namespace zel {

namespace {

// The header's directory offset and entry count, for the messages about a damaged directory.
void read_header_words(BundleStream& stream, std::uint32_t& offset, std::int32_t& count) {
    seek_bundle(stream, 4);
    offset = read_be32(stream);
    count = static_cast<std::int32_t>(read_be32(stream));
}

}  // namespace

bool open_bundle(const std::string& path, OpenedBundle& bundle) {
    bundle.path = path;
    bundle.directory.clear();
    bundle.records_cut = false;
    const std::string shown = printable(path);
    std::string error;
    if (!open_bundle_file(bundle.stream, path.c_str(), error)) {
        report("cannot open bundle \"%s\": %s", shown.c_str(), error.c_str());
        return false;
    }

    // The library's own words for a damaged directory are replaced by ones that say more.
    Console quiet;
    quiet.keep_text = false;
    const DirectoryStatus status = read_directory(bundle.stream, bundle.directory, quiet);
    if (status == DirectoryStatus::ok) return true;

    const std::uint64_t size = bundle.stream.size;
    if (size < bundle_header_size) {
        report("\"%s\" is not a ZEL music bundle: it is %llu bytes long, less than the %llu-byte "
               "header", shown.c_str(), static_cast<unsigned long long>(size),
               static_cast<unsigned long long>(bundle_header_size));
        return false;
    }
    std::uint32_t offset = 0;
    std::int32_t count = 0;
    read_header_words(bundle.stream, offset, count);
    if (status == DirectoryStatus::unreadable) {
        if (offset > size) {
            report("\"%s\" is not a ZEL music bundle: its directory would start at byte %lu, "
                   "past the end of the file (%llu bytes)", shown.c_str(),
                   static_cast<unsigned long>(offset), static_cast<unsigned long long>(size));
        } else {
            report("cannot read bundle \"%s\": it changed or failed while being read",
                   shown.c_str());
        }
        return false;
    }
    report("bundle \"%s\" is truncated: its header lists %ld directory records, only %zu fit "
           "in the file", shown.c_str(), static_cast<long>(count), bundle.directory.size());
    bundle.records_cut = true;
    return true;
}

std::string entry_name(const BundleEntry& entry) {
    return std::string(entry.name, std::find(entry.name, entry.name + sizeof entry.name, '\0'));
}

void open_message_log(MessageLog& log) {
    log.file.reset(std::tmpfile());
    log.console.echo = log.file.get();
    log.console.keep_text = log.file == nullptr;  // no temporary file: keep the text in memory
}

void clear_messages(MessageLog& log) {
    log.console.text.clear();
    if (log.file) std::rewind(log.file.get());
}

std::string logged_messages(MessageLog& log, std::size_t limit, std::uint64_t& total) {
    if (!log.file) {
        total = log.console.text.size();
        return log.console.text.substr(0, limit);
    }
    std::FILE* file = log.file.get();
    std::fflush(file);
    const off_t end = ::ftello(file);
    total = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(total, limit)), '\0');
    std::rewind(file);
    text.resize(std::fread(text.data(), 1, text.size(), file));
    // Back to the end, so that nothing said later overwrites what is there.
    ::fseeko(file, end, SEEK_SET);
    return text;
}

void inspect_entry(BundleStream& stream, const std::vector<BundleEntry>& directory, int entry,
                   Workspace& workspace, MessageLog& log, EntryInfo& info) {
    info = EntryInfo{};
    clear_messages(log);
    const std::uint32_t offset = directory.at(static_cast<std::size_t>(entry)).offset;
    info.status = read_block_table(stream, offset, entry, workspace.blocks, log.console);
    if (info.status == EntryStatus::ok) {
        info.table_read = true;
        info.block_count = workspace.blocks.size();
        for (const BlockEntry& block : workspace.blocks) {
            info.codecs.push_back(block.codec);
            info.compressed_bytes += block.size;
        }
        std::sort(info.codecs.begin(), info.codecs.end());
        info.codecs.erase(std::unique(info.codecs.begin(), info.codecs.end()), info.codecs.end());

        info.status = assemble_sound(stream, offset, entry, workspace, log.console);
    }
    if (info.status == EntryStatus::ok) {
        info.assembled = true;
        info.assembled_bytes = workspace.assembly.length;
        const std::span<const std::uint8_t> sound(workspace.assembly.bytes.get(),
                                                  workspace.assembly.length);
        switch (parse_sound_header(sound, entry, log.console, info.header)) {
            case SoundStatus::ok: info.parsed = true; break;
            case SoundStatus::bad_sound_tag: info.status = EntryStatus::bad_sound_tag; break;
            case SoundStatus::no_data_chunk: info.status = EntryStatus::no_data_chunk; break;
        }
    }
    info.messages = logged_messages(log, shown_message_bytes, info.message_bytes);
}

bool sound_duration(const SoundHeader& header, double& seconds) {
    const SoundFormat& format = header.format;
    if (format.bits_per_sample == 0 || format.sample_rate == 0 || format.channels == 0) {
        return false;
    }
    const std::uint64_t samples = std::uint64_t{header.data_length} * 8 / format.bits_per_sample;
    const std::uint64_t frames = samples / format.channels;
    seconds = static_cast<double>(frames) / static_cast<double>(format.sample_rate);
    return true;
}

}  // namespace zel
