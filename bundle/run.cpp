#include "bundle/run.h"

#include <string>
#include <vector>

#include "bundle/directory.h"
#include "bundle/extract.h"
#include "output/wav.h"

namespace zel {

int run_extraction(BundleStream& stream, const FileWriter& writer, Console& console) {
    std::vector<BundleEntry> directory;
    if (read_directory(stream, directory, console) == DirectoryStatus::unreadable) return 1;
    if (directory.size() < static_cast<std::size_t>(extracted_entries)) {
        say_format(console, "ZEL music bundle has only %zu entries\n", directory.size());
    }

    int status = 0;
    Workspace workspace;
    for (int entry = 0; entry < extracted_entries; ++entry) {
        const EntryStatus result = extract_sound(stream, directory, entry, output_file_name(entry),
                                                 workspace, writer, console);
        if (result == EntryStatus::write_failed) status = 1;
    }
    return status;
}

int run_extraction_of_file(const char* path, const FileWriter& writer, Console& console) {
    BundleStream stream;
    std::string error;
    if (!open_bundle_file(stream, path, error)) {
        say_format(console, "Unable to open ZEL music bundle: %s", path);
        return 1;
    }
    return run_extraction(stream, writer, console);
}

}  // namespace zel
