/*
 * Opens a bundle through the library and puts its problems, then and during a later walk of the
 * records, into messages. The functions share no state; each gets the path only to name the bundle
 * or open it.
 */
#include "programs/zelbundle/reading.h"

#include "frontend/console_text.h"
#include "zelmusic/names.h"
#include "zelmusic/text.h"

namespace zel {

// The caller has two things to test: a null bundle, and records_cut, which can be set on a bundle
// that is still readable.
zelmusic::BundlePtr open_for_reading(const std::string& path, bool& records_cut) {
    zelmusic::OpenResult opened = zelmusic::open_bundle_file(path);
    // The open reports at most one problem.
    if (!opened.diagnostics.empty()) {
        report("%s", zelmusic::bundle_problem_text(path, opened.diagnostics.back()).c_str());
    }
    records_cut = opened.status == zelmusic::OpenStatus::records_cut;
    return std::move(opened.bundle);
}

void report_unreadable(const std::string& path) {
    // Built by hand so that a failure after opening reads the same as one found by the open
    // itself.
    zelmusic::Diagnostic unreadable;
    unreadable.kind = zelmusic::DiagnosticKind::directory_unreadable;
    report("%s", zelmusic::bundle_problem_text(path, unreadable).c_str());
}

void report_walk_end(const std::string& path, const zelmusic::WalkResult& result) {
    if (result.end == zelmusic::WalkEnd::unreadable) report_unreadable(path);
    if (result.end != zelmusic::WalkEnd::too_many_entries) return;
    // The shift turns bytes into MiB: 67108864 >> 20 would show as 64.
    report("stopping at record %llu of \"%s\": its records name more entries than zelbundle keeps "
           "track of (%zu MiB of what it learned of them)",
           static_cast<unsigned long long>(result.at), printable_name(path).c_str(),
           zelmusic::remembered_bytes_limit >> 20);
}

void report_whole_directory_bound(const std::string& path, std::uint64_t records, const char* what,
                                  const char* instead) {
    report("%s takes bundles of at most %llu directory records; \"%s\" has %llu (%s)", what,
           static_cast<unsigned long long>(zelmusic::max_whole_directory_records),
           printable_name(path).c_str(), static_cast<unsigned long long>(records), instead);
}

}  // namespace zel
