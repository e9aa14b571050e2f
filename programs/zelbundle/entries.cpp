/*
 * Opens a bundle and hands out its directory records to zelbundle's commands, turning failures
 * into the library's wording on the way. load_bundle resets and fills an OpenedBundle; record_at
 * and read_whole_directory work on that state, so a load has to succeed before records are asked
 * for. Single records come through the one batch held there, and the whole directory is built by
 * asking for index after index.
 */
#include "programs/zelbundle/entries.h"

#include "api/diagnostics.h"
#include "frontend/console_text.h"
#include "programs/zelbundle/reading.h"

namespace zel {

namespace {

// Why the directory could not be read, or is read only in part, in zelbundle's words.
std::string directory_problem(const Diagnostic& problem, const std::string& path) {
    zelmusic::Diagnostic said;
    api::to_public(problem, said);
    return zelmusic::bundle_problem_text(path, said);
}

}  // namespace

bool load_bundle(const std::string& path, OpenedBundle& bundle) {
    bundle.path = path;
    // The same OpenedBundle may be loaded again, so an earlier bundle's batch must go: its records
    // could be taken for this one's.
    bundle.directory = DirectoryResult{};
    bundle.batch = RecordBatch{};
    bundle.records_cut = false;
    bundle.problem.clear();
    const std::string& shown = path;
    if (const int error = open_input_file(bundle.stream, path.c_str()); error != 0) {
        bundle.problem = directory_problem({.kind = DiagnosticKind::bundle_unopenable, .error = error}, path);
        return false;
    }
    // The header reader reports at most one problem.
    Diagnostic problem;
    bool found = false;
    bundle.directory = read_directory_header(bundle.stream, [&](const Diagnostic& d) {
        problem = d;
        found = true;
    });
    if (found) bundle.problem = directory_problem(problem, shown);
    bundle.records_cut = bundle.directory.status == DirectoryStatus::records_cut;
    // A directory cut short still gives true, with its problem set, so a caller can't take true to
    // mean that nothing was wrong.
    return bundle.directory.status != DirectoryStatus::unreadable;
}

bool open_bundle(const std::string& path, OpenedBundle& bundle) {
    const bool loaded = load_bundle(path, bundle);
    if (!bundle.problem.empty()) report("%s", bundle.problem.c_str());
    return loaded;
}

const BundleEntry* record_at(OpenedBundle& bundle, std::uint64_t index, bool say) {
    const BundleEntry* record = batch_record(bundle.stream, bundle.directory, bundle.batch, index);
    // With `say` false, null is the only sign of failure and bundle.problem stays as it was.
    if (record == nullptr && say) {
        bundle.problem = directory_problem({.kind = DiagnosticKind::directory_unreadable}, bundle.path);
        report("%s", bundle.problem.c_str());
    }
    return record;
}

void report_whole_directory_bound(const OpenedBundle& bundle, const char* what, const char* instead) {
    report_whole_directory_bound(bundle.path, bundle.directory.records, what, instead);
}

bool read_whole_directory(OpenedBundle& bundle, const char* what, const char* instead,
                          std::vector<BundleEntry>& records) {
    records.clear();
    const std::uint64_t count = bundle.directory.records;
    // Tested before the reserve, so a huge count costs no memory; exactly
    // max_whole_directory_records still passes.
    if (count > max_whole_directory_records) {
        report_whole_directory_bound(bundle, what, instead);
        return false;
    }
    records.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t index = 0; index < count; ++index) {
        const BundleEntry* record = record_at(bundle, index);
        // The records read before the failure stay in the vector, which is then incomplete.
        if (record == nullptr) return false;
        // Copied, because a later record_at may replace the batch the pointer leads into.
        records.push_back(*record);
    }
    return true;
}

void report_too_many_entries(const OpenedBundle& bundle, std::uint64_t index) {
    report_walk_end(bundle.path, {zelmusic::WalkEnd::too_many_entries, index});
}

}  // namespace zel
