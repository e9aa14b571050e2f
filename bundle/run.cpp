#include "bundle/run.h"

#include <algorithm>
#include <deque>
#include <new>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/entry_workers.h"
#include "bundle/extract.h"
#include "output/wav.h"

namespace zel {

namespace {

// A file that could not be written, or a bundle that could not be read as its size promised,
// fails the run; the problems of single entries do not.
bool fails_run(EntryStatus result) {
    return result == EntryStatus::write_failed || result == EntryStatus::unreadable;
}

// The entries decoded by the workers ahead of this thread, which says and writes each in turn.
// Returns how many entries it extracted: all of them, or fewer when no worker could be started
// or a worker's memory ran out. The workers are stopped then and their memory given back, and
// this thread goes on alone from the entry where they stopped, which nothing has said yet: as
// far as memory allows, one thread does the rest exactly as it would have done it all.
std::size_t extract_with_workers(InputStream& stream, const std::vector<BundleEntry>& directory,
                                 const StreamingFileWriter& writer, const DiagnosticSink& sink,
                                 unsigned threads, int& status) {
    // The decoded entries outlive the workers, which write into them.
    std::deque<DecodedEntry> decoded;
    EntryWorkers workers;
    const unsigned started = start_workers(workers, stream, threads);
    if (started == 0) return 0;
    const std::size_t ahead = entries_ahead(started);
    std::vector<std::uint8_t> buffer;
    std::size_t submitted = 0;
    for (std::size_t index = 0; index < directory.size(); ++index) {
        for (; submitted < directory.size() && submitted - index < ahead; ++submitted) {
            DecodedEntry& slot = decoded.emplace_back();
            const std::uint32_t offset = directory[submitted].offset;
            const int entry = static_cast<int>(submitted);
            submit_task(workers, [&slot, offset, entry](WorkerState& state) {
                decode_entry(state, offset, entry, slot);
            });
        }
        try {
            wait_for_next(workers);
        } catch (const std::bad_alloc&) {
            return index;
        }
        const int entry = static_cast<int>(index);
        const EntryStatus result =
            finish_entry(decoded.front(), entry, output_file_name(entry), buffer, writer, sink);
        if (fails_run(result)) status = 1;
        release_assembly(workers, decoded.front().assembly);
        decoded.pop_front();
        done_with_next(workers);
    }
    return directory.size();
}

}  // namespace

int run_extraction(InputStream& stream, const StreamingFileWriter& writer,
                   const DiagnosticSink& sink, unsigned threads) {
    // Only the records that are extracted are read.
    std::vector<BundleEntry> directory;
    const DirectoryResult read = read_directory(stream, directory, extracted_entries, sink);
    if (read.status == DirectoryStatus::unreadable) return 1;
    if (read.records < static_cast<std::uint64_t>(extracted_entries)) {
        sink({.kind = DiagnosticKind::few_entries, .value = read.records});
    }

    int status = 0;
    const auto workers = static_cast<unsigned>(std::min<std::size_t>(threads, directory.size()));
    const std::size_t done =
        workers > 1 ? extract_with_workers(stream, directory, writer, sink, workers, status) : 0;
    Workspace workspace;
    for (std::size_t index = done; index < directory.size(); ++index) {
        const int entry = static_cast<int>(index);
        const EntryStatus result = extract_sound(stream, directory[index].offset, entry,
                                                 output_file_name(entry), workspace, writer, sink);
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
