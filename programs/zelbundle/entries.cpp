#include "programs/zelbundle/entries.h"

#include <algorithm>
#include <cstring>

#include "output/messages.h"
#include "programs/zelbundle/text.h"

namespace zel {

namespace {

// Why the directory could not be read, or was read only in part, in zelbundle's words.
std::string directory_problem(const Diagnostic& problem, const std::string& shown,
                              std::size_t records_read) {
    switch (problem.kind) {
        case DiagnosticKind::header_short:
            return text_of("\"%s\" is not a ZEL music bundle: it is %llu bytes long, less than the "
                           "%llu-byte header", shown.c_str(),
                           static_cast<unsigned long long>(problem.value),
                           static_cast<unsigned long long>(bundle_header_size));
        case DiagnosticKind::directory_past_end:
            return text_of("\"%s\" is not a ZEL music bundle: its directory would start at byte "
                           "%llu, past the end of the file (%llu bytes)", shown.c_str(),
                           static_cast<unsigned long long>(problem.value),
                           static_cast<unsigned long long>(problem.limit));
        case DiagnosticKind::directory_cut:
            return text_of("bundle \"%s\" is truncated: its header lists %llu directory records, "
                           "only %zu fit in the file", shown.c_str(),
                           static_cast<unsigned long long>(problem.value), records_read);
        default:
            return text_of("cannot read bundle \"%s\": it changed or failed while being read",
                           shown.c_str());
    }
}

}  // namespace

bool load_bundle(const std::string& path, OpenedBundle& bundle) {
    bundle.path = path;
    bundle.directory.clear();
    bundle.records_cut = false;
    bundle.problem.clear();
    const std::string shown = printable(path);
    if (const int error = open_input_file(bundle.stream, path.c_str()); error != 0) {
        bundle.problem = text_of("cannot open bundle \"%s\": %s", shown.c_str(), std::strerror(error));
        return false;
    }
    // The directory reader reports at most one problem.
    Diagnostic problem;
    bool found = false;
    const DirectoryResult result = read_directory(bundle.stream, bundle.directory,
                                                  [&](const Diagnostic& d) {
                                                      problem = d;
                                                      found = true;
                                                  });
    if (found) bundle.problem = directory_problem(problem, shown, bundle.directory.size());
    bundle.records_cut = result.status == DirectoryStatus::records_cut;
    bundle.first_word = result.first_word;
    return result.status != DirectoryStatus::unreadable;
}

bool open_bundle(const std::string& path, OpenedBundle& bundle) {
    const bool loaded = load_bundle(path, bundle);
    if (!bundle.problem.empty()) report("%s", bundle.problem.c_str());
    return loaded;
}

std::string entry_name(const BundleEntry& entry) {
    return std::string(entry.name, std::find(entry.name, entry.name + sizeof entry.name, '\0'));
}

void clear_messages(EntryMessages& messages) { messages = EntryMessages{}; }

DiagnosticSink message_sink(EntryMessages& messages) {
    return [&messages](const Diagnostic& diagnostic) {
        if (diagnostic.kind == DiagnosticKind::write_failed) {
            messages.write_error = diagnostic.error;
            return;
        }
        const std::string text = message_text(diagnostic);
        messages.bytes += text.size();
        const std::size_t room = shown_message_bytes - std::min(shown_message_bytes, messages.text.size());
        messages.text.append(text, 0, std::min(room, text.size()));
    };
}

void inspect_entry(InputStream& stream, const BundleEntry& record, int entry, Workspace& workspace,
                   EntryInfo& info) {
    info = EntryInfo{};
    const ChunkSink chunks = [&info, &workspace](const SoundChunk& chunk) {
        if (info.chunk_count++ >= listed_chunks) return;
        ListedChunk listed{chunk, {}};
        if (chunk.tag == text_tag) {
            const std::span<const std::uint8_t> body =
                assembled_sound(workspace).subspan(chunk.offset + 8, chunk.size - 8);
            const std::size_t shown = std::min(body.size(), shown_message_bytes);
            listed.text.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(shown));
        }
        info.chunks.push_back(std::move(listed));
    };
    info.read = read_entry(stream, record.offset, entry, workspace, message_sink(info.messages), chunks);
    if (info.read.table_read) {
        info.block_count = workspace.blocks.size();
        for (const BlockEntry& block : workspace.blocks) {
            info.codecs.push_back(block.codec);
            info.compressed_bytes += block.size;
        }
        std::sort(info.codecs.begin(), info.codecs.end());
        info.codecs.erase(std::unique(info.codecs.begin(), info.codecs.end()), info.codecs.end());
    }
    if (info.read.assembled) info.assembled_bytes = workspace.assembly.length;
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
