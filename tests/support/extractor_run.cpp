#include "tests/support/extractor_run.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/entry_workers.h"
#include "bundle/ordered_ahead.h"
#include "bundle/extract.h"
#include "output/wav.h"

namespace zel {

namespace {

// A file that could not be written, or a bundle that could not be read as its size promised,
// fails the run; the problems of single entries do not.
bool fails_run(EntryStatus result) {
    return result == EntryStatus::write_failed || result == EntryStatus::unreadable;
}

// The entry of a directory record, for a worker to decode.
struct EntryJob {
    std::uint32_t offset = 0;
    int entry = 0;
};

}  // namespace

int run_extraction(InputStream& stream, const StreamingFileWriter& writer,
                   const DiagnosticSink& sink, unsigned threads) {
    // Only the records that are extracted are read.
    std::vector<DirectoryRecord> directory;
    const DirectoryResult read = read_directory(stream, directory, extracted_entries, sink);
    if (read.status == DirectoryStatus::unreadable) return 1;
    if (read.records < static_cast<std::uint64_t>(extracted_entries)) {
        sink({.kind = DiagnosticKind::few_entries, .value = read.records});
    }

    // With more than one thread, workers decode the entries ahead (bundle/ordered_ahead.h) and
    // this thread says and writes each in turn; an entry they could not decode, and every one
    // after it, this thread decodes itself.
    int status = 0;
    OrderedAhead<EntryJob, DecodedEntry> ahead;
    const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads, directory.size()));
    start_ahead(ahead, &stream, workers);
    ahead.window_most = ahead.tasks_ahead;
    std::unique_ptr<Workspace> workspace;  // made once this thread decodes an entry itself
    std::vector<std::uint8_t> buffer;
    std::size_t submitted = 0;
    for (std::size_t index = 0; index < directory.size(); ++index) {
        for (; submitted < directory.size() && ahead_has_room(ahead); ++submitted) {
            auto& job = add_job(ahead, EntryJob{directory[submitted].offset, static_cast<int>(submitted)});
            run_ahead(ahead, job, [](WorkerState& state, const EntryJob& entry, DecodedEntry& out) {
                decode_entry(state, entry.offset, entry.entry, out);
            });
        }
        const int entry = static_cast<int>(index);
        EntryStatus result = EntryStatus::ok;
        if (!ahead.window.empty() && next_from_workers(ahead)) {
            DecodedEntry& decoded = ahead.window.front().result;
            result = finish_entry(decoded, entry, output_file_name(entry), buffer, writer, sink);
            release_assembly(ahead.workers, decoded.assembly);
        } else {
            if (workspace == nullptr) workspace = std::make_unique<Workspace>();
            result = extract_sound(stream, directory[index].offset, entry, output_file_name(entry),
                                   *workspace, writer, sink);
        }
        if (!ahead.window.empty()) done_with_job(ahead);
        if (fails_run(result)) status = 1;
    }
    return status;
}

int run_extraction(InputStream& stream, const FileWriter& writer, const DiagnosticSink& sink,
                   unsigned threads) {
    return run_extraction(stream, streaming_form(writer), sink, threads);
}

int run_extraction_of_file(const char* path, const StreamingFileWriter& writer,
                           const DiagnosticSink& sink, unsigned threads) {
    InputStream stream;
    const int error = open_input_file(stream, path);
    if (error != 0) {
        sink({.kind = DiagnosticKind::bundle_unopenable, .error = error, .name = path});
        return 1;
    }
    return run_extraction(stream, writer, sink, threads);
}

int run_extraction_of_file(const char* path, const FileWriter& writer, const DiagnosticSink& sink,
                           unsigned threads) {
    return run_extraction_of_file(path, streaming_form(writer), sink, threads);
}

}  // namespace zel
