#include "programs/zelbundle/test.h"

#include <cstdio>
#include <memory>
#include <string>

#include "bundle/run.h"
#include "programs/zelbundle/entries.h"
#include "programs/zelbundle/text.h"

namespace zel {

int run_test(const Options& options) {
    OpenedBundle bundle;
    const std::string path = options.operands.empty() ? bundle_file_name : options.operands[0];
    if (!open_bundle(path, bundle)) return 1;

    auto workspace = std::make_unique<Workspace>();
    Progress progress;
    progress.shown = stderr_is_terminal();
    const std::size_t count = bundle.directory.size();
    std::size_t failed = 0;
    std::size_t warned = 0;
    EntryInfo info;
    for (std::size_t index = 0; index < count; ++index) {
        show_progress(progress, "testing " + std::to_string(index + 1) + "/" + std::to_string(count));
        const BundleEntry& entry = bundle.directory[index];
        inspect_entry(bundle.stream, entry, static_cast<int>(index), *workspace, info);
        if (would_extract(info)) {
            warned += info.messages.bytes > 0 ? 1 : 0;
            continue;
        }
        ++failed;
        std::string said = message_line(info.messages.text);
        if (info.messages.bytes > info.messages.text.size()) said += " ...";
        clear_progress(progress);
        report("entry %zu \"%s\": %s", index, printable(entry_name(entry)).c_str(), said.c_str());
    }
    clear_progress(progress);
    std::printf("tested %zu %s of \"%s\": %zu ok, %zu with warnings, %zu failing\n", count,
                count == 1 ? "entry" : "entries", printable(path).c_str(), count - failed - warned,
                warned, failed);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        report("cannot write to standard output");
        return 1;
    }
    return failed > 0 || bundle.records_cut ? 1 : 0;
}

}  // namespace zel
