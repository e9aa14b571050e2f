#include "bundle/run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "output/wav.h"

namespace zel {

int run_extraction(InputStream& stream, const FileWriter& writer, const DiagnosticSink& sink) {
    // Only the records that are extracted are read.
    std::vector<BundleEntry> directory;
    const DirectoryResult read = read_directory(stream, directory, extracted_entries, sink);
    if (read.status == DirectoryStatus::unreadable) return 1;
    if (read.records < static_cast<std::uint64_t>(extracted_entries)) {
        sink({.kind = DiagnosticKind::few_entries, .value = read.records});
    }

    int status = 0;
    Workspace workspace;
    for (std::size_t index = 0; index < directory.size(); ++index) {
        const int entry = static_cast<int>(index);
        const EntryStatus result = extract_sound(stream, directory[index].offset, entry,
                                                 output_file_name(entry), workspace, writer, sink);
        // A file that could not be written, or a bundle that could not be read as its size
        // promised, fails the run; the problems of single entries do not.
        if (result == EntryStatus::write_failed || result == EntryStatus::unreadable) status = 1;
    }
    return status;
}

int run_extraction_of_file(const char* path, const FileWriter& writer, const DiagnosticSink& sink) {
    InputStream stream;
    const int error = open_input_file(stream, path);
    if (error != 0) {
        sink({.kind = DiagnosticKind::bundle_unopenable, .error = error, .name = path});
        return 1;
    }
    return run_extraction(stream, writer, sink);
}

}  // namespace zel
