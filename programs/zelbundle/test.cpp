#include "programs/zelbundle/test.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "bundle/run.h"
#include "programs/zelbundle/entries.h"
#include "frontend/console_text.h"

namespace zel {

int run_test(const Options& options) {
    OpenedBundle bundle;
    const std::string path = options.operands.empty() ? bundle_file_name : options.operands[0];
    if (!open_bundle(path, bundle)) return 1;

    auto workspace = std::make_unique<Workspace>();
    RememberedEntries<EntryInfo> remembered;
    Progress progress;
    progress.shown = stderr_is_terminal();
    const std::uint64_t count = bundle.directory.records;
    std::uint64_t failed = 0;
    std::uint64_t warned = 0;
    // Each entry is decoded once, however many records name it.
    const auto visit = [&](std::uint64_t index, const BundleEntry& record, const EntryInfo& info) {
        show_progress(progress, "testing " + std::to_string(index + 1) + "/" + std::to_string(count));
        if (would_extract(info)) {
            warned += info.messages.bytes > 0 ? 1 : 0;
            return true;
        }
        ++failed;
        std::string said = info.messages.unreadable ? unreadable_text(info.messages)
                                                    : message_line(info.messages.text);
        if (!info.messages.unreadable && info.messages.bytes > info.messages.text.size()) said += " ...";
        clear_progress(progress);
        report("entry %llu \"%s\": %s", static_cast<unsigned long long>(index),
               printable(entry_name(record)).c_str(), said.c_str());
        return true;
    };
    std::uint64_t at = 0;
    const LearnEnd end = learn_records(bundle, worker_count(options.threads), *workspace, remembered,
                                       inspect_entry, visit, at);
    if (end != LearnEnd::done) {
        clear_progress(progress);
        if (end == LearnEnd::too_many_entries) report_too_many_entries(bundle, at);
        return 1;
    }
    clear_progress(progress);
    std::printf("tested %llu %s of \"%s\": %llu ok, %llu with warnings, %llu failing\n",
                static_cast<unsigned long long>(count), count == 1 ? "entry" : "entries",
                printable(path).c_str(), static_cast<unsigned long long>(count - failed - warned),
                static_cast<unsigned long long>(warned), static_cast<unsigned long long>(failed));
    int error = std::fflush(stdout) == 0 ? 0 : errno;
    note_output_error(error);
    if (error != 0) {
        report_output_error(error);
        return 1;
    }
    return failed > 0 || bundle.records_cut ? 1 : 0;
}

}  // namespace zel
