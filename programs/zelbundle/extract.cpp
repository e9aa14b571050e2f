#include "programs/zelbundle/extract.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zelmusic/zelmusic.h>

#include "frontend/console_text.h"
#include "programs/zelbundle/manifest.h"
#include "programs/zelbundle/reading.h"

namespace zel {

namespace {

// The bundle when none is named.
constexpr const char* default_bundle = zelmusic::bundle_file_name;

// Records are read this many at a time.
constexpr std::size_t records_at_once = 4096;


bool all_digits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

bool is_index_or_range(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string_view::npos) return all_digits(text);
    return all_digits(text.substr(0, dash)) && all_digits(text.substr(dash + 1));
}

bool ends_with_bun(std::string_view text) {
    if (text.size() < 4) return false;
    std::string end(text.substr(text.size() - 4));
    for (char& c : end) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return end == ".bun";
}

// Whether the first operand names the bundle rather than an entry.
bool names_bundle(const std::string& operand) {
    if (is_index_or_range(operand)) return false;
    struct stat status {};
    return ends_with_bun(operand) ||
           std::any_of(operand.begin(), operand.end(), zelmusic::is_path_separator) ||
           ::stat(operand.c_str(), &status) == 0;
}

// An index as written, or a value past every index when it is too large for one.
std::size_t index_value(std::string_view digits) {
    std::size_t value = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return result.ec == std::errc{} ? value : static_cast<std::size_t>(-1);
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// A name operand: it picks every record of that name; the case counts unless no record matches
// with it.
struct NameSelector {
    std::string name;
    bool exact = false;   // a record has the name as given
    bool folded = false;  // a record has it in some case
};

// The records the operands name: all of them, index ranges and names.
struct Selection {
    bool all = false;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // first and last, merged, ascending
    std::vector<NameSelector> names;
};

// Whether a name operand picks the record of name `name`; the names' cases are known.
bool named(const std::vector<NameSelector>& names, const std::string& name) {
    for (const NameSelector& selector : names) {
        if (selector.exact ? name == selector.name
                           : selector.folded && same_ignoring_case(name, selector.name)) {
            return true;
        }
    }
    return false;
}

// Whether `selection` picks the record `index` of name `name`; the names' cases are known.
bool chosen(const Selection& selection, std::uint64_t index, const std::string& name) {
    if (selection.all) return true;
    for (const auto& [first, last] : selection.ranges) {
        if (index >= first && index <= last) return true;
    }
    return named(selection.names, name);
}

// Adds an index or a range to `selection`. Returns why it names nothing, or "".
std::string select_indices(const std::string& selector, const std::string& path, std::uint64_t count,
                           Selection& selection) {
    const std::string shown = printable_name(selector);
    const std::size_t dash = selector.find('-');
    const std::size_t first = index_value(std::string_view(selector).substr(0, dash));
    const std::size_t last = dash == std::string::npos
                                 ? first
                                 : index_value(std::string_view(selector).substr(dash + 1));
    if (first > last) return "entry range " + shown + " runs backwards";
    if (last >= count) {
        return "no entry " + shown + " in \"" + printable_name(path) + "\": its directory has " +
               std::to_string(count) + " records" +
               (count == 0 ? "" : " (0 to " + std::to_string(count - 1) + ")");
    }
    selection.ranges.emplace_back(first, last);
    return {};
}

// Joins ranges that touch or overlap, so that each index is in one at most.
void merge_ranges(Selection& selection) {
    auto& ranges = selection.ranges;
    std::sort(ranges.begin(), ranges.end());
    std::size_t kept = 0;
    for (const auto& range : ranges) {
        if (kept > 0 && range.first <= ranges[kept - 1].second + 1) {
            ranges[kept - 1].second = std::max(ranges[kept - 1].second, range.second);
        } else {
            ranges[kept++] = range;
        }
    }
    ranges.resize(kept);
}

// Creates `directory` and the directories above it that are missing, and checks that a file
// can be made in it. Problems are said.
bool prepare_directory(const std::string& directory) {
    const std::string path = directory.empty() ? "." : directory;
    const std::string shown = printable_name(path);
    int error = 0;
    std::size_t end = 0;
    do {
        const auto next = std::find_if(path.begin() + static_cast<std::ptrdiff_t>(end + 1), path.end(),
                                       zelmusic::is_path_separator);
        end = next == path.end() ? std::string::npos : static_cast<std::size_t>(next - path.begin());
        const std::string prefix = path.substr(0, end);
        error = zelmusic::make_folder(prefix);
        if (error == EEXIST) error = 0;
    } while (end != std::string::npos);
    const int status = zelmusic::folder_status(path);
    if (status > 0) {
        report("cannot create output directory \"%s\": %s", shown.c_str(),
               std::strerror(error != 0 ? error : status));
        return false;
    }
    if (status < 0) {
        report("output \"%s\" is not a directory", shown.c_str());
        return false;
    }
    // One look now rather than the same failure for every entry.
    const std::string probe = path + "/.zelbundle-probe." + std::to_string(::getpid());
    if (const int failed = zelmusic::try_making_file(probe); failed != 0) {
        report("cannot write in output directory \"%s\": %s", shown.c_str(), std::strerror(failed));
        return false;
    }
    return true;
}

std::string join_path(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}


// What the summary of a run says.
struct RunCounts {
    std::uint64_t written = 0;
    std::uint64_t skipped = 0;   // with -n: already there
    std::uint64_t bytes = 0;     // of the files written
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// What one run of extract works with.
struct ExtractRun {
    explicit ExtractRun(const Options& given) : options(given) {}

    const Options& options;
    std::string path;                 // of the bundle
    zelmusic::BundlePtr bundle;
    std::uint64_t records = 0;        // in its directory
    bool records_cut = false;         // fewer records fit in the file than its header says
    std::vector<zelmusic::Record> batch;  // the records read last, from batch_first on
    std::uint64_t batch_first = 0;
    Selection selection;
    std::vector<std::string> file_names;  // by record, with --names
    std::uint64_t total = 0;          // records chosen
    std::uint64_t done = 0;           // records looked at of those
    std::uint64_t failed = 0;
    bool stopped = false;             // nothing more is extracted
    int output_error = 0;             // of the first -v line that could not be written
    // By record, with --manifest: whether its file was written or kept (at most
    // max_whole_directory_records records).
    std::vector<bool> written_files;
    RunCounts counts;
    Progress progress;
};

// The record `index` (below run.records), read with the batch it is in when it is not the one
// held. Null when the bundle could not be read (said).
const zelmusic::Record* record_at(ExtractRun& run, std::uint64_t index) {
    if (index < run.batch_first || index - run.batch_first >= run.batch.size()) {
        run.batch_first = index - index % records_at_once;
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(records_at_once, run.records - run.batch_first));
        if (!zelmusic::read_records(*run.bundle, run.batch_first, count, run.batch)) {
            report_unreadable(run.path);
            return nullptr;
        }
    }
    return &run.batch[static_cast<std::size_t>(index - run.batch_first)];
}

// Goes over every record, in order. False when the bundle could not be read (said).
template <typename Visit>
bool visit_records(ExtractRun& run, Visit visit) {
    for (std::uint64_t index = 0; index < run.records; ++index) {
        const zelmusic::Record* record = record_at(run, index);
        if (record == nullptr) return false;
        visit(index, *record);
    }
    return true;
}

// Whether a record of the bundle is named `name`, in any case, into `found`. False when the
// bundle could not be read (said).
bool find_named(ExtractRun& run, const std::string& name, bool& found) {
    found = false;
    for (std::uint64_t index = 0; index < run.records && !found; ++index) {
        const zelmusic::Record* record = record_at(run, index);
        if (record == nullptr) return false;
        found = same_ignoring_case(record->name, name);
    }
    return true;
}

// Opens the bundle at `path` for the run; its problems are said. False when it cannot be read.
bool open_bundle(ExtractRun& run, const std::string& path) {
    run.path = path;
    run.bundle = open_for_reading(path, run.records_cut);
    if (!run.bundle) return false;
    run.records = zelmusic::record_count(*run.bundle);
    return true;
}

// A first operand that names no file and is no index or range: an entry name of zelmusic.bun,
// or a bundle mistyped. When zelmusic.bun is not there, or has no record of that name, it is the
// file that is not there that is said. False, said, when it is no entry.
bool open_for_entry_name(const std::string& operand, ExtractRun& run) {
    struct stat status {};
    const std::string shown = printable_name(operand);
    if (::stat(default_bundle, &status) != 0 && errno == ENOENT) {
        report("cannot open bundle \"%s\": %s", shown.c_str(), std::strerror(ENOENT));
        return false;
    }
    if (!open_bundle(run, default_bundle)) return false;
    bool found = false;
    if (!find_named(run, operand, found)) return false;
    if (found) return true;
    report("no such file \"%s\", nor an entry of that name in \"%s\"", shown.c_str(),
           printable_name(run.path).c_str());
    return false;
}

// Opens the bundle and works out which records the operands name, with the names that --names
// gives them. False, said, when the bundle cannot be used or an operand names nothing; every
// operand is looked at first.
bool choose_entries(ExtractRun& run) {
    std::string path = default_bundle;
    std::vector<std::string> selectors = run.options.operands;
    if (!selectors.empty() && names_bundle(selectors[0])) {
        path = selectors[0];
        selectors.erase(selectors.begin());
        if (!open_bundle(run, path)) return false;
    } else if (!selectors.empty() && !is_index_or_range(selectors[0])) {
        if (!open_for_entry_name(selectors[0], run)) return false;
    } else if (!open_bundle(run, path)) {
        return false;
    }
    const std::uint64_t count = run.records;
    Selection& selection = run.selection;
    selection.all = selectors.empty();
    // What each operand that names nothing gets said, in the order of the operands.
    std::vector<std::string> problems(selectors.size());
    std::vector<std::size_t> name_operands;
    for (std::size_t i = 0; i < selectors.size(); ++i) {
        if (is_index_or_range(selectors[i])) {
            problems[i] = select_indices(selectors[i], run.path, count, selection);
        } else {
            selection.names.push_back({selectors[i]});
            name_operands.push_back(i);
        }
    }
    merge_ranges(selection);
    if (run.options.names && count > zelmusic::max_whole_directory_records) {
        report_whole_directory_bound(run.path, count, "--names", "without --names the files are named by index");
        return false;
    }

    // The names and the cases they match in need the whole directory; so do the names --names
    // makes.
    if (!selection.names.empty() || run.options.names) {
        std::vector<std::string> record_names;
        const bool read = visit_records(run, [&](std::uint64_t, const zelmusic::Record& record) {
            const std::string& name = record.name;
            for (NameSelector& selector : selection.names) {
                selector.exact |= name == selector.name;
                selector.folded |= same_ignoring_case(name, selector.name);
            }
            // The names also give a "did you mean" for a name that picks none, up to the most
            // that any use of the whole directory takes.
            if (run.options.names || record_names.size() < zelmusic::max_whole_directory_records) {
                record_names.push_back(name);
            }
        });
        if (!read) return false;
        if (run.options.names) run.file_names = zelmusic::safe_file_names(record_names);
        for (std::size_t k = 0; k < selection.names.size(); ++k) {
            if (selection.names[k].folded) continue;
            problems[name_operands[k]] = "no entry named \"" + printable_name(selection.names[k].name) +
                                         "\" in \"" + printable_name(run.path) + "\"";
            const std::string near = zelmusic::suggested_record_name(selection.names[k].name, record_names);
            if (!near.empty()) problems[name_operands[k]] += " (did you mean \"" + printable(near) + "\"?)";
        }
    }
    bool all_found = true;
    for (const std::string& problem : problems) {
        if (problem.empty()) continue;
        report("%s", problem.c_str());
        all_found = false;
    }
    if (!all_found) return false;

    if (selection.all) {
        run.total = count;
    } else if (selection.names.empty()) {
        for (const auto& [first, last] : selection.ranges) run.total += last - first + 1;
    } else {
        const bool read = visit_records(run, [&](std::uint64_t index, const zelmusic::Record& record) {
            if (chosen(selection, index, record.name)) ++run.total;
        });
        if (!read) return false;
    }
    return true;
}

// With -o -, the one entry goes to standard output.
bool to_stdout(const Options& options) { return options.output_given && options.output == "-"; }

// -o - takes one entry, and no terminal. Said.
bool check_stdout(const ExtractRun& run) {
    if (run.total != 1) {
        report("-o - writes one entry to standard output, and %llu are chosen; name one ENTRY",
               static_cast<unsigned long long>(run.total));
        return false;
    }
    if (::isatty(STDOUT_FILENO) == 1) {
        report("standard output is a terminal; send the WAV file to a file or a pipe "
               "(zelbundle extract BUNDLE ENTRY -o - > FILE.wav)");
        return false;
    }
    return true;
}

// "4294967296 bytes (4 GiB)": a limit as given and in the largest unit it is a whole number of.
std::string size_text(std::uint64_t bytes) {
    std::string text = std::to_string(bytes) + " bytes";
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    std::uint64_t value = bytes;
    const char* unit = nullptr;
    for (const char* next : units) {
        if (value < 1024 || value % 1024 != 0) break;
        value /= 1024;
        unit = next;
    }
    if (unit != nullptr) text += " (" + std::to_string(value) + " " + unit + ")";
    return text;
}

// The record's file name in messages.
std::string shown_file(const ExtractRun& run, const zelmusic::ExtractEvent& event) {
    return to_stdout(run.options) ? "standard output" : printable_name(event.path);
}

// With -n: a file already there is kept and counts as done.
void report_skipped(ExtractRun& run, const zelmusic::ExtractEvent& event) {
    ++run.counts.skipped;
    if (!run.options.verbose) return;
    std::printf("entry %d \"%s\" -> %s (already there, kept)\n", event.record.index,
                printable(event.record.name).c_str(), shown_file(run, event).c_str());
    note_output_error(run.output_error);
}

// Whether a file or link of the name is there.
bool already_there(const std::string& path) {
    return zelmusic::name_taken(path);
}

// The entry's messages as one line, "..." after it when there were more than are shown.
std::string said_line(const zelmusic::ExtractEvent& event) {
    std::string text;
    for (const zelmusic::Diagnostic& diagnostic : event.diagnostics) {
        text += zelmusic::diagnostic_text(diagnostic);
    }
    if (text.size() > zelmusic::shown_message_bytes) text.resize(zelmusic::shown_message_bytes);
    std::string said = message_line(text);
    if (event.diagnostic_bytes > text.size()) said += " ...";
    return said;
}

// Says how one record went: a warning for a file written with messages, the line of -v, or why
// no file was written.
void report_entry(ExtractRun& run, const zelmusic::ExtractEvent& event) {
    using Kind = zelmusic::ExtractEventKind;
    const Options& options = run.options;
    const int entry = event.record.index;
    const std::string label = printable(event.record.name);
    const std::string file = shown_file(run, event);
    const std::string said = said_line(event);

    if (event.kind == Kind::written) {
        ++run.counts.written;
        run.counts.bytes += event.bytes;
        if (!said.empty() && !options.quiet) {
            clear_progress(run.progress);
            report("entry %d \"%s\": warning: %s (%s written all the same)", entry, label.c_str(),
                   said.c_str(), file.c_str());
        }
        if (options.verbose) {
            // With -o -, standard output holds the WAV file alone.
            std::fprintf(to_stdout(options) ? stderr : stdout, "entry %d \"%s\" -> %s (%llu bytes)\n",
                         entry, label.c_str(), file.c_str(),
                         static_cast<unsigned long long>(event.bytes));
            note_output_error(run.output_error);
        }
        return;
    }
    clear_progress(run.progress);
    if (event.kind == Kind::output_limit) {
        // Neither this entry nor any after it is extracted.
        report("stopping before entry %d \"%s\": its %llu bytes (%s) would take the files written "
               "past the --max-output limit of %s",
               entry, label.c_str(), static_cast<unsigned long long>(event.bytes),
               file.c_str(), size_text(options.max_output).c_str());
        run.stopped = true;
        run.failed += run.total - run.done + 1;
        return;
    }
    ++run.failed;
    if (event.status == zelmusic::EntryStatus::unreadable) {
        report("entry %d \"%s\": %s; %s not written", entry, label.c_str(),
               zelmusic::entry_unreadable_text(event.error).c_str(), file.c_str());
        return;
    }
    if (event.status != zelmusic::EntryStatus::write_failed) {
        report("entry %d \"%s\": %s; %s not written", entry, label.c_str(), said.c_str(), file.c_str());
        return;
    }
    if (!said.empty() && !options.quiet) {
        report("entry %d \"%s\": warning: %s", entry, label.c_str(), said.c_str());
    }
    const int error = event.error;
    if (!options.force && error == EEXIST) {
        report("entry %d \"%s\": %s is already there; not replaced (--force replaces it)", entry,
               label.c_str(), file.c_str());
    } else {
        report("entry %d \"%s\": cannot write %s: %s", entry, label.c_str(), file.c_str(),
               std::strerror(error));
    }
}

// The file name of the record `index`: after its directory name with --names, else by index.
std::string file_name_of(const ExtractRun& run, std::uint64_t index) {
    return run.options.names ? run.file_names[static_cast<std::size_t>(index)]
                             : zelmusic::extracted_file_name(static_cast<int>(index));
}

// What happened to a record: said, and counted for the summary and the manifest.
void take_event(ExtractRun& run, const zelmusic::ExtractEvent& event) {
    using Kind = zelmusic::ExtractEventKind;
    const auto index = static_cast<std::uint64_t>(event.record.index);
    switch (event.kind) {
        case Kind::stale_removed:
            if (run.options.verbose) {
                std::printf("removed %s, left by a run that ended\n", printable_name(event.path).c_str());
            }
            return;
        case Kind::started:
            ++run.done;
            show_progress(run.progress, "extracting " + std::to_string(run.done) + "/" +
                                            std::to_string(run.total) + ": " + shown_file(run, event));
            return;
        case Kind::skipped: report_skipped(run, event); break;
        case Kind::written:
        case Kind::failed:
        case Kind::output_limit: report_entry(run, event); break;
        case Kind::too_many_entries:
            report_walk_end(run.path, {zelmusic::WalkEnd::too_many_entries, index + 1});
            run.stopped = true;
            run.failed += run.total - run.done;
            return;
    }
    // Written, or kept with -n: the manifest names the file.
    if ((event.kind == Kind::written || event.kind == Kind::skipped) && !run.written_files.empty()) {
        run.written_files[static_cast<std::size_t>(index)] = true;
    }
}

// Writes all of `bytes` to standard output; 0 or the errno of what failed.
int put_stdout(std::span<const std::uint8_t> bytes) {
    return zelmusic::write_standard_output(bytes.data(), bytes.size());
}

// Every chosen record in order, through the library's extraction: it decodes each entry once
// (on worker threads, with -j), and this thread says each record as its event comes. False when
// the bundle could not be read (said).
bool extract_records(ExtractRun& run, bool every) {
    const Options& options = run.options;
    zelmusic::ExtractOptions extract;
    if (!run.selection.all) {
        for (const auto& [first, last] : run.selection.ranges) extract.ranges.push_back({first, last});
    }
    if (every && !run.selection.all) {
        const Selection& selection = run.selection;
        extract.pick = [&selection](const zelmusic::Record& record) {
            return named(selection.names, record.name);
        };
    }
    if (to_stdout(options)) {
        extract.stream = put_stdout;
    } else {
        extract.folder = options.output;
    }
    if (options.names) {
        extract.file_name = [&run](const zelmusic::Record& record) {
            return file_name_of(run, static_cast<std::uint64_t>(record.index));
        };
    }
    extract.layout = options.strict_wav ? zelmusic::WavLayout::strict : zelmusic::WavLayout::extractor;
    extract.existing = options.force           ? zelmusic::ExistingFile::replace
                       : options.skip_existing ? zelmusic::ExistingFile::skip
                                               : zelmusic::ExistingFile::refuse;
    extract.max_output = options.max_output;
    extract.threads = to_stdout(options) || run.total <= 1 ? 1 : zelmusic::thread_count(options.threads);
    extract.kept_text_bytes = zelmusic::shown_message_bytes;
    zelmusic::ExtractCallbacks callbacks;
    callbacks.event = [&run](const zelmusic::ExtractEvent& event) { take_event(run, event); };
    const zelmusic::ExtractResult result = zelmusic::extract_records(*run.bundle, extract, callbacks);
    if (result.status == zelmusic::ExtractStatus::unreadable) {
        report("cannot read bundle \"%s\": it changed or failed while being read",
               printable_name(run.path).c_str());
        return false;
    }
    return true;
}

// The line after a run: files written, skipped and failed, bytes, seconds.
void report_summary(const ExtractRun& run) {
    std::fflush(stdout);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - run.counts.start;
    report("%llu %s written, %llu skipped, %llu failed, %llu bytes, %.3f seconds",
           static_cast<unsigned long long>(run.counts.written),
           run.counts.written == 1 ? "file" : "files",
           static_cast<unsigned long long>(run.counts.skipped),
           static_cast<unsigned long long>(run.failed),
           static_cast<unsigned long long>(run.counts.bytes), seconds.count());
}

}  // namespace

int run_extract(const Options& options) {
    auto run = std::make_unique<ExtractRun>(options);
    if (!choose_entries(*run)) return 1;
    // The manifest describes every record: a bounded directory, checked before anything is
    // written.
    const bool manifest_kept = options.skip_existing && !options.manifest.empty() &&
                               already_there(options.manifest);
    const bool manifest_written = !options.manifest.empty() && !manifest_kept;
    if (manifest_written && run->records > zelmusic::max_whole_directory_records) {
        report_whole_directory_bound(run->path, run->records, "--manifest",
                                     "without --manifest the files are extracted all the same");
        return 1;
    }
    if (to_stdout(options) ? !check_stdout(*run) : !prepare_directory(options.output)) return 1;
    if (manifest_written) {
        if (!manifest_usable(options.manifest, options.force)) return 1;
        run->written_files.assign(static_cast<std::size_t>(run->records), false);
    }
    run->progress.shown = !options.quiet && !options.verbose && stderr_is_terminal();

    const bool every = run->selection.all || !run->selection.names.empty();
    const bool read = extract_records(*run, every);
    clear_progress(run->progress);
    if (std::fflush(stdout) != 0 && run->output_error == 0) run->output_error = errno;
    note_output_error(run->output_error);
    if (!read) return 1;

    if (run->failed > 0) {
        report("%llu of %llu entries not extracted", static_cast<unsigned long long>(run->failed),
               static_cast<unsigned long long>(run->total));
    }
    if (manifest_kept && options.verbose) {
        std::printf("manifest %s is already there, kept\n", printable_name(options.manifest).c_str());
        if (std::fflush(stdout) != 0 && run->output_error == 0) run->output_error = errno;
        note_output_error(run->output_error);
    }
    // The manifest is written whatever became of standard output: it describes the files, which
    // are written too; a failing standard output is said after it.
    bool manifest_done = true;
    if (manifest_written) {
        const ExtractRun& done = *run;
        const zelmusic::ManifestFileOf file_of = [&done](const zelmusic::Record& record) {
            const auto index = static_cast<std::uint64_t>(record.index);
            return done.written_files[static_cast<std::size_t>(index)]
                       ? join_path(done.options.output, file_name_of(done, index))
                       : std::string();
        };
        manifest_done = write_manifest(options.manifest, options.force, *run->bundle, run->path, file_of,
                                       zelmusic::thread_count(options.threads));
    }
    if (run->output_error != 0) {
        report_output_error(run->output_error);
        return 1;
    }
    if (!manifest_done) return 1;
    if (options.verbose || (!options.quiet && stderr_is_terminal())) report_summary(*run);
    return run->failed > 0 || run->records_cut ? 1 : 0;
}

}  // namespace zel
