#include "programs/zelbundle/extract.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bundle/entry_workers.h"
#include "bundle/extract.h"
#include "bundle/run.h"
#include "io/atomic_file.h"
#include "io/file_descriptor.h"
#include "output/file_writer.h"
#include "output/wav.h"
#include "programs/zelbundle/entries.h"
#include "programs/zelbundle/manifest.h"
#include "programs/zelbundle/safe_names.h"
#include "frontend/console_text.h"

namespace zel {

namespace {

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
    return ends_with_bun(operand) || operand.find('/') != std::string::npos ||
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

// Whether `selection` picks the record `index` of name `name`; the names' cases are known.
bool chosen(const Selection& selection, std::uint64_t index, const std::string& name) {
    if (selection.all) return true;
    for (const auto& [first, last] : selection.ranges) {
        if (index >= first && index <= last) return true;
    }
    for (const NameSelector& selector : selection.names) {
        if (selector.exact ? name == selector.name
                           : selector.folded && same_ignoring_case(name, selector.name)) {
            return true;
        }
    }
    return false;
}

// Adds an index or a range to `selection`. Returns why it names nothing, or "".
std::string select_indices(const std::string& selector, const OpenedBundle& bundle,
                           Selection& selection) {
    const std::uint64_t count = bundle.directory.records;
    const std::string shown = printable(selector);
    const std::size_t dash = selector.find('-');
    const std::size_t first = index_value(std::string_view(selector).substr(0, dash));
    const std::size_t last = dash == std::string::npos
                                 ? first
                                 : index_value(std::string_view(selector).substr(dash + 1));
    if (first > last) return "entry range " + shown + " runs backwards";
    if (last >= count) {
        return "no entry " + shown + " in \"" + printable(bundle.path) + "\": its directory has " +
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
    const std::string shown = printable(path);
    int error = 0;
    std::size_t end = 0;
    do {
        end = path.find('/', end + 1);
        const std::string prefix = path.substr(0, end);
        error = make_folder(prefix.c_str());
        if (error == EEXIST) error = 0;
    } while (end != std::string::npos);
    FileIdentity status;
    if (const int missing = identify_path(path.c_str(), status); missing != 0) {
        report("cannot create output directory \"%s\": %s", shown.c_str(),
               std::strerror(error != 0 ? error : missing));
        return false;
    }
    if (!status.folder) {
        report("output \"%s\" is not a directory", shown.c_str());
        return false;
    }
    // One look now rather than the same failure for every entry.
    const std::string probe = path + "/.zelbundle-probe." + std::to_string(::getpid());
    FileDescriptor probed;
    if (const int failed = create_new_file(probe.c_str(), probed); failed != 0) {
        report("cannot write in output directory \"%s\": %s", shown.c_str(), std::strerror(failed));
        return false;
    }
    probed = FileDescriptor();
    remove_file(probe.c_str());
    return true;
}

std::string join_path(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// What extracting an entry gave, for the later records that name the same entry.
struct Extracted {
    EntryStatus status = EntryStatus::ok;  // written, or why no file was written
    std::string file;                      // its file in the output folder (status written)
    std::uint64_t file_bytes = 0;
    EntryMessages messages;
};

std::size_t remembered_size(const Extracted& extracted) {
    return sizeof(std::pair<std::uint32_t, Extracted>) + 32 + extracted.file.capacity() +
           remembered_size(extracted.messages);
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
    OpenedBundle bundle;
    Selection selection;
    NameClashes clashes;              // with --names
    std::uint64_t total = 0;          // records chosen
    std::uint64_t done = 0;           // records looked at of those
    std::uint64_t failed = 0;
    std::uint64_t written_bytes = 0;  // of the last file written
    std::uint64_t output_bytes = 0;   // of every file written
    bool over_limit = false;          // the last file would have passed --max-output
    bool stopped = false;             // nothing more is extracted
    int output_error = 0;             // of the first -v line that could not be written
    // By record, with --manifest: whether its file was written or kept (at most
    // max_whole_directory_records records).
    std::vector<bool> written_files;
    RunCounts counts;
    std::shared_ptr<const OutputFolder> folder;  // the output folder, opened once (not with -o -)
    StreamingFileWriter writer;
    Workspace workspace;
    EntryMessages messages;
    RememberedEntries<Extracted> remembered;
    Progress progress;
};

// Whether a file of `bytes` more may be written; else the run has reached --max-output.
bool within_limit(ExtractRun& run, std::uint64_t bytes) {
    const std::uint64_t limit = run.options.max_output;
    run.over_limit = limit != 0 && (bytes > limit || run.output_bytes > limit - bytes);
    return !run.over_limit;
}

// Goes over every record, in order. False when the bundle could not be read (said).
template <typename Visit>
bool visit_records(ExtractRun& run, Visit visit) {
    for (std::uint64_t index = 0; index < run.bundle.directory.records; ++index) {
        const BundleEntry* record = record_at(run.bundle, index);
        if (record == nullptr) return false;
        visit(index, *record);
    }
    return true;
}

// Whether a record of `bundle` is named `name`, in any case, into `found`. False when the
// bundle could not be read (said).
bool find_named(OpenedBundle& bundle, const std::string& name, bool& found) {
    found = false;
    for (std::uint64_t index = 0; index < bundle.directory.records && !found; ++index) {
        const BundleEntry* record = record_at(bundle, index);
        if (record == nullptr) return false;
        found = same_ignoring_case(entry_name(*record), name);
    }
    return true;
}

// A first operand that names no file and is no index or range: an entry name of zelmusic.bun,
// or a bundle mistyped. When zelmusic.bun is not there, or has no record of that name, it is the
// file that is not there that is said. False, said, when it is no entry.
bool open_for_entry_name(const std::string& operand, OpenedBundle& bundle) {
    struct stat status {};
    const std::string shown = printable(operand);
    if (::stat(bundle_file_name, &status) != 0 && errno == ENOENT) {
        report("cannot open bundle \"%s\": %s", shown.c_str(), std::strerror(ENOENT));
        return false;
    }
    if (!open_bundle(bundle_file_name, bundle)) return false;
    bool found = false;
    if (!find_named(bundle, operand, found)) return false;
    if (found) return true;
    report("no such file \"%s\", nor an entry of that name in \"%s\"", shown.c_str(),
           printable(bundle.path).c_str());
    return false;
}

// Opens the bundle and works out which records the operands name, with the names that --names
// gives them. False, said, when the bundle cannot be used or an operand names nothing; every
// operand is looked at first.
bool choose_entries(ExtractRun& run) {
    std::string path = bundle_file_name;
    std::vector<std::string> selectors = run.options.operands;
    if (!selectors.empty() && names_bundle(selectors[0])) {
        path = selectors[0];
        selectors.erase(selectors.begin());
        if (!open_bundle(path, run.bundle)) return false;
    } else if (!selectors.empty() && !is_index_or_range(selectors[0])) {
        if (!open_for_entry_name(selectors[0], run.bundle)) return false;
    } else if (!open_bundle(path, run.bundle)) {
        return false;
    }
    const std::uint64_t count = run.bundle.directory.records;
    Selection& selection = run.selection;
    selection.all = selectors.empty();
    // What each operand that names nothing gets said, in the order of the operands.
    std::vector<std::string> problems(selectors.size());
    std::vector<std::size_t> name_operands;
    for (std::size_t i = 0; i < selectors.size(); ++i) {
        if (is_index_or_range(selectors[i])) {
            problems[i] = select_indices(selectors[i], run.bundle, selection);
        } else {
            selection.names.push_back({selectors[i]});
            name_operands.push_back(i);
        }
    }
    merge_ranges(selection);
    if (run.options.names && count > max_whole_directory_records) {
        report_whole_directory_bound(run.bundle, "--names", "without --names the files are named by index");
        return false;
    }

    // The names and the cases they match in need the whole directory; so do the names --names
    // makes.
    if (!selection.names.empty() || run.options.names) {
        const bool read = visit_records(run, [&](std::uint64_t, const BundleEntry& record) {
            const std::string name = entry_name(record);
            for (NameSelector& selector : selection.names) {
                selector.exact |= name == selector.name;
                selector.folded |= same_ignoring_case(name, selector.name);
            }
            if (run.options.names) add_record_name(run.clashes, record);
        });
        if (!read) return false;
        finish_names(run.clashes);
    }
    for (std::size_t k = 0; k < selection.names.size(); ++k) {
        if (selection.names[k].folded) continue;
        problems[name_operands[k]] = "no entry named \"" + printable(selection.names[k].name) +
                                     "\" in \"" + printable(run.bundle.path) + "\"";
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
        const bool read = visit_records(run, [&](std::uint64_t index, const BundleEntry& record) {
            if (chosen(selection, index, entry_name(record))) ++run.total;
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

// The library's directory writer (or standard output, with -o -), watched for how much it
// writes, and stopped before a file would take the run past --max-output.
StreamingFileWriter counting_writer(ExtractRun& run) {
    if (!to_stdout(run.options)) {
        run.folder = open_output_folder(run.options.output, [&run](const std::string& name) {
            if (!run.options.verbose) return;
            std::printf("removed %s, left by a run that ended\n",
                        printable(join_path(run.options.output, name)).c_str());
        });
    }
    StreamingFileWriter inner = to_stdout(run.options)
                                    ? streaming_descriptor_writer(STDOUT_FILENO)
                                    : streaming_folder_writer(run.folder, run.options.force);
    return [&run, inner = std::move(inner)](const std::string& name, std::uint64_t bytes,
                                            const FileContent& content) {
        run.written_bytes = bytes;
        if (!within_limit(run, bytes)) return EFBIG;
        const int error = inner(name, bytes, content);
        if (error == 0) run.output_bytes += bytes;
        return error;
    };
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

// With -n: a file already there is kept and counts as done.
void report_skipped(ExtractRun& run, int entry, const BundleEntry& record, const std::string& file) {
    ++run.counts.skipped;
    if (!run.options.verbose) return;
    std::printf("entry %d \"%s\" -> %s (already there, kept)\n", entry,
                printable(entry_name(record)).c_str(), file.c_str());
    note_output_error(run.output_error);
}

// Whether a file or link of the name is there.
bool already_there(const std::string& path) {
    return name_taken(path.c_str());
}

// Says how one entry went: a warning for a file written with messages, the line of -v, or why
// no file was written.
void report_entry(ExtractRun& run, int entry, const BundleEntry& record, EntryStatus status,
                  const std::string& file) {
    const Options& options = run.options;
    const std::string label = printable(entry_name(record));
    std::string said = message_line(run.messages.text);
    if (run.messages.bytes > run.messages.text.size()) said += " ...";

    if (status == EntryStatus::written) {
        ++run.counts.written;
        run.counts.bytes += run.written_bytes;
        if (!said.empty() && !options.quiet) {
            clear_progress(run.progress);
            report("entry %d \"%s\": warning: %s (%s written all the same)", entry, label.c_str(),
                   said.c_str(), file.c_str());
        }
        if (options.verbose) {
            // With -o -, standard output holds the WAV file alone.
            std::fprintf(to_stdout(options) ? stderr : stdout, "entry %d \"%s\" -> %s (%llu bytes)\n",
                         entry, label.c_str(), file.c_str(),
                         static_cast<unsigned long long>(run.written_bytes));
            note_output_error(run.output_error);
        }
        return;
    }
    if (status == EntryStatus::write_failed && options.skip_existing &&
        run.messages.write_error == EEXIST) {
        report_skipped(run, entry, record, file);  // made since it was looked for
        return;
    }
    clear_progress(run.progress);
    if (run.over_limit) {
        // Neither this entry nor any after it is extracted.
        report("stopping before entry %d \"%s\": its %llu bytes (%s) would take the files written "
               "past the --max-output limit of %s",
               entry, label.c_str(), static_cast<unsigned long long>(run.written_bytes),
               file.c_str(), size_text(options.max_output).c_str());
        run.stopped = true;
        run.failed += run.total - run.done + 1;
        return;
    }
    ++run.failed;
    if (status == EntryStatus::unreadable) {
        report("entry %d \"%s\": %s; %s not written", entry, label.c_str(),
               unreadable_text(run.messages).c_str(), file.c_str());
        return;
    }
    if (status != EntryStatus::write_failed) {
        report("entry %d \"%s\": %s; %s not written", entry, label.c_str(), said.c_str(), file.c_str());
        return;
    }
    if (!said.empty() && !options.quiet) {
        report("entry %d \"%s\": warning: %s", entry, label.c_str(), said.c_str());
    }
    const int error = run.messages.write_error;
    if (!options.force && error == EEXIST) {
        report("entry %d \"%s\": %s is already there; not replaced (--force replaces it)", entry,
               label.c_str(), file.c_str());
    } else {
        report("entry %d \"%s\": cannot write %s: %s", entry, label.c_str(), file.c_str(),
               std::strerror(error));
    }
}

// The file of an earlier record of the same entry, `existing`, made again as `name`, both in the
// output folder: a hard link where the file system has them, else the same bytes copied. Returns
// 0, the errno of what failed, or -1 when `existing` cannot be read (it is gone, or changed; or
// there is no folder, with -o -): the entry is then decoded again.
int write_again(ExtractRun& run, const std::string& existing, std::uint64_t bytes,
                const std::string& name) {
    if (!run.folder) return -1;
    return make_again_atomic(existing, bytes, name, run.options.force, run.workspace.wav_data,
                             &run.folder->folder);
}

// Remembers what the entry of `record` gave, unless there is no room left: the run stops then.
void remember(ExtractRun& run, std::uint64_t index, const BundleEntry& record, EntryStatus status,
              const std::string& path) {
    if (!worth_remembering(status)) return;
    Extracted extracted{status, status == EntryStatus::written ? path : std::string(),
                        run.written_bytes, run.messages};
    const std::size_t size = remembered_size(extracted);
    if (run.remembered.bytes + size > remembered_bytes_limit) {
        report_too_many_entries(run.bundle, index + 1);
        run.stopped = true;
        run.failed += run.total - run.done;
        return;
    }
    run.remembered.bytes += size;
    run.remembered.by_offset.emplace(record.offset, std::move(extracted));
}

// The file name of the record `index`: after its directory name with --names, else by index.
std::string file_name_of(const ExtractRun& run, std::uint64_t index, const BundleEntry& record) {
    return run.options.names ? safe_file_name(run.clashes, record, index)
                             : output_file_name(static_cast<int>(index));
}

// Extracts the record's entry (from what a worker decoded of it, when `decoded` is given), or
// makes its file again from what an earlier record of the same entry gave. Returns the status
// for the record.
EntryStatus extract_record(ExtractRun& run, std::uint64_t index, const BundleEntry& record,
                           const std::string& name, const std::string& file,
                           const DecodedEntry* decoded) {
    const int entry = static_cast<int>(index);
    // A record of an entry read before: the same messages, the same file without decoding.
    const auto known = run.remembered.by_offset.find(record.offset);
    if (known != run.remembered.by_offset.end()) {
        const Extracted& earlier = known->second;
        say_again(earlier.messages, entry, run.messages);
        EntryStatus status = earlier.status;
        int error = 0;
        if (status == EntryStatus::written) {
            run.written_bytes = earlier.file_bytes;
            error = within_limit(run, earlier.file_bytes)
                        ? write_again(run, earlier.file, earlier.file_bytes, name)
                        : EFBIG;
            if (error == 0) run.output_bytes += earlier.file_bytes;
            if (error > 0) {
                run.messages.write_error = error;
                status = EntryStatus::write_failed;
            }
        }
        if (error >= 0) {
            report_entry(run, entry, record, status, file);
            return status;
        }
        // The earlier file cannot be read: the entry is decoded again.
        run.remembered.bytes -= remembered_size(earlier);
        run.remembered.by_offset.erase(known);
    }

    clear_messages(run.messages, entry);
    run.written_bytes = 0;
    const WavForm form = run.options.strict_wav ? WavForm::strict : WavForm::extractor;
    const EntryStatus status =
        decoded != nullptr
            ? finish_entry(*decoded, entry, name, run.workspace.write_buffer, run.writer,
                           message_sink(run.messages), form)
            : extract_sound(run.bundle.stream, record.offset, entry, name, run.workspace,
                            run.writer, message_sink(run.messages), form);
    report_entry(run, entry, record, status, file);
    if (!run.stopped) remember(run, index, record, status, name);
    return status;
}

void extract_one(ExtractRun& run, std::uint64_t index, const BundleEntry& record,
                 const DecodedEntry* decoded) {
    const int entry = static_cast<int>(index);
    const std::string name = file_name_of(run, index, record);
    const std::string path = join_path(run.options.output, name);
    const std::string file = to_stdout(run.options) ? "standard output" : printable(path);
    ++run.done;
    show_progress(run.progress, "extracting " + std::to_string(run.done) + "/" +
                                    std::to_string(run.total) + ": " + file);
    run.over_limit = false;
    const std::uint64_t done_before = run.counts.written + run.counts.skipped;
    if (run.options.skip_existing && already_there(path)) {
        report_skipped(run, entry, record, file);
    } else {
        extract_record(run, index, record, name, file, decoded);
    }
    // Written, or kept with -n: the manifest names the file.
    if (run.counts.written + run.counts.skipped > done_before && !run.written_files.empty()) {
        run.written_files[static_cast<std::size_t>(index)] = true;
    }
}

// Where extract is in the records it goes over: every one, or those of the selection's ranges.
struct RecordCursor {
    std::uint64_t index = 0;  // the next record
    std::size_t range = 0;    // the range it is in, when not every record
};

enum class Next { record, end, unreadable };

// The next chosen record from `cursor` on, into `index` and `record`. A record that cannot be
// read is said, unless `say` is false.
Next next_chosen(ExtractRun& run, bool every, RecordCursor& cursor, bool say, std::uint64_t& index,
                 BundleEntry& record) {
    const std::uint64_t count = run.bundle.directory.records;
    const auto& ranges = run.selection.ranges;
    for (;;) {
        if (!every) {
            while (cursor.range < ranges.size() && cursor.index > ranges[cursor.range].second) ++cursor.range;
            if (cursor.range == ranges.size()) return Next::end;
            cursor.index = std::max(cursor.index, ranges[cursor.range].first);
        } else if (cursor.index >= count) {
            return Next::end;
        }
        const BundleEntry* read = record_at(run.bundle, cursor.index, say);
        if (read == nullptr) return Next::unreadable;
        index = cursor.index++;
        if (chosen(run.selection, index, entry_name(*read))) {
            record = *read;
            return Next::record;
        }
    }
}

// A chosen record looked at ahead, and what a worker decoded of its entry.
struct ExtractAhead {
    std::uint64_t index = 0;
    BundleEntry record{};
    bool decoding = false;
    DecodedEntry decoded;
};

// Every chosen record in order, each extracted (extract_one). With more than one thread, workers
// decode ahead the entries of the records that will need it: those whose entry no earlier record
// names, and, with -n, whose file is not there yet; this thread says and writes every one in
// turn, and decides again as it goes, so that the files and messages are those of one thread.
// False when the bundle could not be read (said).
bool extract_records(ExtractRun& run, bool every) {
    // The records looked at ahead outlive the workers, which write into them.
    std::deque<ExtractAhead> window;
    EntryWorkers workers;
    const unsigned threads = to_stdout(run.options) ? 1 : worker_count(run.options.threads);
    const unsigned started =
        threads > 1 && run.total > 1 ? start_workers(workers, run.bundle.stream, threads) : 0;
    const std::size_t tasks_ahead = entries_ahead(started);
    const std::size_t window_size = records_ahead(tasks_ahead);
    std::unordered_map<std::uint32_t, unsigned> offsets_in_window;
    RecordCursor cursor;
    bool looking = started > 0;
    while (!run.stopped) {
        for (; looking && window.size() < window_size && tasks_in_flight(workers) < tasks_ahead;) {
            ExtractAhead slot;
            const Next next = next_chosen(run, every, cursor, false, slot.index, slot.record);
            if (next != Next::record) {
                looking = false;  // a record that cannot be read is said when its turn comes
                break;
            }
            ExtractAhead& ahead = window.emplace_back(std::move(slot));
            const std::uint32_t offset = ahead.record.offset;
            const bool first_of_its_entry = offsets_in_window[offset]++ == 0;
            if (!first_of_its_entry || run.remembered.by_offset.count(offset) != 0) continue;
            if (run.options.skip_existing &&
                already_there(join_path(run.options.output, file_name_of(run, ahead.index, ahead.record)))) {
                continue;
            }
            ahead.decoding = true;
            submit_task(workers, [&ahead](WorkerState& state) {
                decode_entry(state, ahead.record.offset, static_cast<int>(ahead.index), ahead.decoded);
            });
        }
        if (window.empty()) {
            std::uint64_t index = 0;
            BundleEntry record{};
            const Next next = next_chosen(run, every, cursor, true, index, record);
            if (next == Next::unreadable) return false;
            if (next == Next::end) return true;
            extract_one(run, index, record, nullptr);
            continue;
        }
        ExtractAhead& ahead = window.front();
        // When a worker's memory ran out, this thread goes on alone (workers_stopped).
        const bool decoded = ahead.decoding && !workers_stopped(workers, looking);
        if (ahead.decoding && !decoded) {
            // What the workers decoded ahead is given back, for this thread's own entries.
            for (ExtractAhead& later : window) later = {later.index, later.record, false, {}};
        }
        extract_one(run, ahead.index, ahead.record, decoded ? &ahead.decoded : nullptr);
        if (decoded) {
            release_assembly(workers, ahead.decoded.assembly);
            done_with_next(workers);
        }
        if (--offsets_in_window[ahead.record.offset] == 0) offsets_in_window.erase(ahead.record.offset);
        window.pop_front();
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
    if (manifest_written && run->bundle.directory.records > max_whole_directory_records) {
        report_whole_directory_bound(run->bundle, "--manifest",
                                     "without --manifest the files are extracted all the same");
        return 1;
    }
    if (to_stdout(options) ? !check_stdout(*run) : !prepare_directory(options.output)) return 1;
    if (manifest_written) {
        if (!manifest_usable(options.manifest, options.force)) return 1;
        run->written_files.assign(static_cast<std::size_t>(run->bundle.directory.records), false);
    }
    run->writer = counting_writer(*run);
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
    if (run->output_error != 0) {
        report_output_error(run->output_error);
        return 1;
    }
    if (manifest_kept && options.verbose) {
        std::printf("manifest %s is already there, kept\n", printable(options.manifest).c_str());
    }
    if (manifest_written) {
        const ExtractRun& done = *run;
        const ManifestFile file_of = [&done](std::uint64_t index, const BundleEntry& record) {
            return done.written_files[static_cast<std::size_t>(index)]
                       ? join_path(done.options.output, file_name_of(done, index, record))
                       : std::string();
        };
        if (!write_manifest(options.manifest, options.force, run->bundle, file_of, run->workspace,
                            worker_count(options.threads))) {
            return 1;
        }
    }
    if (options.verbose || (!options.quiet && stderr_is_terminal())) report_summary(*run);
    return run->failed > 0 || run->bundle.records_cut ? 1 : 0;
}

}  // namespace zel
