/*
 * Tests a bundle by having the library inspect its records, with a callback that counts failures
 * and warnings and reports a failing entry as it is met. The summary goes to standard output, and
 * the exit status is 0 only when the walk finished, no entry failed, no records were cut and the
 * output could be written.
 */
#include "programs/zelbundle/test.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include "frontend/console_text.h"
#include "programs/zelbundle/reading.h"
#include "zelmusic/inspect.h"
#include "zelmusic/names.h"
#include "zelmusic/text.h"

namespace zel {

int run_test(const Options& options) {
    const std::string path = options.operands.empty() ? zelmusic::bundle_file_name : options.operands[0];
    bool records_cut = false;
    const zelmusic::BundlePtr bundle = open_for_reading(path, records_cut);
    if (bundle == nullptr) return 1;

    Progress progress;
    progress.shown = !options.quiet && stderr_is_terminal();
    const std::uint64_t count = zelmusic::record_count(*bundle);
    std::uint64_t failed = 0;
    std::uint64_t warned = 0;
    // Each entry is decoded once, however many records name it.
    const auto visit = [&](const zelmusic::Record& record, const zelmusic::EntryInspection& inspection) {
        const std::uint64_t index = static_cast<std::uint64_t>(record.index);
        show_progress(progress, "testing " + std::to_string(index + 1) + "/" + std::to_string(count));
        if (inspection.status == zelmusic::EntryStatus::ok) {
            // Only an entry that is ok can count as warned, so failed and warned never overlap and
            // the summary can subtract both: 10 records with 1 failed and 2 warned leave 7 ok.
            warned += inspection.message_bytes > 0 ? 1 : 0;
            return true;
        }
        ++failed;
        // The status text without its outcome word.
        const zelmusic::ListRow row = zelmusic::list_row(record, inspection);
        // The 2 covers what stands between the outcome word and the rest; min keeps the start
        // within the text, as substr throws past the end.
        const std::string said = row.status_text.substr(std::min(row.status_text.size(), row.outcome.size() + 2));
        clear_progress(progress);
        report("entry %llu \"%s\": %s", static_cast<unsigned long long>(index),
               printable(record.name).c_str(), said.c_str());
        return true;
    };
    const zelmusic::WalkResult walked = zelmusic::inspect_records(*bundle, options.threads, visit);
    if (walked.end != zelmusic::WalkEnd::done) {
        // What could not be read is said as it is met, before the progress line goes.
        if (walked.end == zelmusic::WalkEnd::unreadable) report_walk_end(path, walked);
        clear_progress(progress);
        if (walked.end == zelmusic::WalkEnd::too_many_entries) report_walk_end(path, walked);
        return 1;
    }
    clear_progress(progress);
    if (!options.quiet) std::printf("tested %llu %s of \"%s\": %llu ok, %llu with warnings, %llu failing\n",
                static_cast<unsigned long long>(count), count == 1 ? "entry" : "entries",
                printable_name(path).c_str(), static_cast<unsigned long long>(count - failed - warned),
                static_cast<unsigned long long>(warned), static_cast<unsigned long long>(failed));
    // Buffered output may fail only at the flush; errno is taken before another call can change
    // it.
    int error = std::fflush(stdout) == 0 ? 0 : errno;
    note_output_error(error);
    if (error != 0) {
        report_output_error(error);
        return 1;
    }
    return failed > 0 || records_cut ? 1 : 0;
}

}  // namespace zel
