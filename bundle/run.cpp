#include "bundle/run.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "output/wav.h"

namespace zel {

int run_extraction(InputStream& stream, const FileWriter& writer, const DiagnosticSink& sink) {
    std::vector<BundleEntry> directory;
    if (read_directory(stream, directory, sink).status == DirectoryStatus::unreadable) return 1;
    if (directory.size() < static_cast<std::size_t>(extracted_entries)) {
        sink({.kind = DiagnosticKind::few_entries, .value = directory.size()});
    }

    int status = 0;
    Workspace workspace;
    const std::size_t present = std::min(directory.size(), std::size_t{extracted_entries});
    for (std::size_t index = 0; index < present; ++index) {
        const int entry = static_cast<int>(index);
        const EntryStatus result = extract_sound(stream, directory[index].offset, entry,
                                                 output_file_name(entry), workspace, writer, sink);
        if (result == EntryStatus::write_failed) status = 1;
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
