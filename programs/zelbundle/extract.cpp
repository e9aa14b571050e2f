#include "programs/zelbundle/extract.h"

#include <fcntl.h>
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

#include "bundle/extract.h"
#include "bundle/run.h"
#include "output/file_writer.h"
#include "output/wav.h"
#include "programs/zelbundle/entries.h"
#include "programs/zelbundle/manifest.h"
#include "programs/zelbundle/safe_names.h"
#include "programs/zelbundle/text.h"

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

// Marks the records named `name`: of that name with exactly that case, else in any case. False
// when none has it.
bool mark_named(const std::string& name, const OpenedBundle& bundle, std::vector<bool>& chosen) {
    bool found = false;
    for (int pass = 0; pass < 2 && !found; ++pass) {
        for (std::size_t i = 0; i < bundle.directory.size(); ++i) {
            const std::string record = entry_name(bundle.directory[i]);
            if (pass == 0 ? record == name : same_ignoring_case(record, name)) {
                chosen[i] = true;
                found = true;
            }
        }
    }
    return found;
}

// Marks the records that `selector` names. False, said, when it names none.
bool select(const std::string& selector, const OpenedBundle& bundle, std::vector<bool>& chosen) {
    const std::size_t count = bundle.directory.size();
    const std::string shown = printable(selector);
    const std::string bundle_shown = printable(bundle.path);
    if (is_index_or_range(selector)) {
        const std::size_t dash = selector.find('-');
        const std::size_t first = index_value(std::string_view(selector).substr(0, dash));
        const std::size_t last = dash == std::string::npos
                                     ? first
                                     : index_value(std::string_view(selector).substr(dash + 1));
        if (first > last) {
            report("entry range %s runs backwards", shown.c_str());
            return false;
        }
        if (last >= count) {
            report("no entry %s in \"%s\": its directory has %zu records%s", shown.c_str(),
                   bundle_shown.c_str(), count,
                   count == 0 ? "" : (" (0 to " + std::to_string(count - 1) + ")").c_str());
            return false;
        }
        for (std::size_t i = first; i <= last; ++i) chosen[i] = true;
        return true;
    }
    // A name picks every record of that name; the case counts unless no record matches with it.
    const bool found = mark_named(selector, bundle, chosen);
    if (!found) report("no entry named \"%s\" in \"%s\"", shown.c_str(), bundle_shown.c_str());
    return found;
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
        error = ::mkdir(prefix.c_str(), 0777) == 0 || errno == EEXIST ? 0 : errno;
    } while (end != std::string::npos);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        report("cannot create output directory \"%s\": %s", shown.c_str(),
               std::strerror(error != 0 ? error : errno));
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        report("output \"%s\" is not a directory", shown.c_str());
        return false;
    }
    // One look now rather than the same failure for every entry.
    const std::string probe = path + "/.zelbundle-probe." + std::to_string(::getpid());
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        report("cannot write in output directory \"%s\": %s", shown.c_str(), std::strerror(errno));
        return false;
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

std::string join_path(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// What the summary of a run says.
struct RunCounts {
    std::size_t written = 0;
    std::size_t skipped = 0;     // with -n: already there
    std::uint64_t bytes = 0;     // of the files written
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// What one run of extract works with.
struct ExtractRun {
    explicit ExtractRun(const Options& given) : options(given) {}

    const Options& options;
    OpenedBundle bundle;
    std::vector<bool> chosen;         // by record
    std::vector<std::string> names;   // with --names, by record
    std::size_t total = 0;            // records chosen
    std::size_t failed = 0;
    std::size_t written_bytes = 0;    // of the last file written
    std::vector<std::string> written_files;  // by record, with --manifest: the file, or ""
    RunCounts counts;
    FileWriter writer;
    Workspace workspace;
    EntryMessages messages;
    Progress progress;
};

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
    std::vector<bool> named(bundle.directory.size(), false);
    if (mark_named(operand, bundle, named)) return true;
    report("no such file \"%s\", nor an entry of that name in \"%s\"", shown.c_str(),
           printable(bundle.path).c_str());
    return false;
}

// Opens the bundle and marks the records the operands name. False, said, when the bundle cannot
// be used or an operand names nothing; every operand is looked at first.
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
    run.chosen.assign(run.bundle.directory.size(), selectors.empty());
    bool all_found = true;
    for (const std::string& selector : selectors) {
        if (!select(selector, run.bundle, run.chosen)) all_found = false;
    }
    run.total = static_cast<std::size_t>(std::count(run.chosen.begin(), run.chosen.end(), true));
    return all_found;
}

// With -o -, the one entry goes to standard output.
bool to_stdout(const Options& options) { return options.output_given && options.output == "-"; }

// -o - takes one entry, and no terminal. Said.
bool check_stdout(const ExtractRun& run) {
    if (run.total != 1) {
        report("-o - writes one entry to standard output, and %zu are chosen; name one ENTRY",
               run.total);
        return false;
    }
    if (::isatty(STDOUT_FILENO) == 1) {
        report("standard output is a terminal; send the WAV file to a file or a pipe "
               "(zelbundle extract BUNDLE ENTRY -o - > FILE.wav)");
        return false;
    }
    return true;
}

// The library's directory writer (or standard output, with -o -), watched for how much it wrote.
FileWriter counting_writer(ExtractRun& run) {
    FileWriter inner = to_stdout(run.options) ? descriptor_writer(STDOUT_FILENO)
                                              : directory_writer(run.options.output, run.options.force);
    return [&run, inner = std::move(inner)](const std::string& name, FilePieces pieces) {
        run.written_bytes = 0;
        for (const std::span<const std::uint8_t> piece : pieces) run.written_bytes += piece.size();
        return inner(name, pieces);
    };
}

// With -n: a file already there is kept and counts as done.
void report_skipped(ExtractRun& run, int entry, const std::string& file) {
    ++run.counts.skipped;
    if (!run.options.verbose) return;
    const std::string label = printable(entry_name(run.bundle.directory[static_cast<std::size_t>(entry)]));
    std::printf("entry %d \"%s\" -> %s (already there, kept)\n", entry, label.c_str(), file.c_str());
}

// Whether a file or link of the name is there.
bool already_there(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Says how one entry went: a warning for a file written with messages, the line of -v, or why
// no file was written.
void report_entry(ExtractRun& run, int entry, EntryStatus status, const std::string& file) {
    const Options& options = run.options;
    const std::string label = printable(entry_name(run.bundle.directory[static_cast<std::size_t>(entry)]));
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
            std::fprintf(to_stdout(options) ? stderr : stdout, "entry %d \"%s\" -> %s (%zu bytes)\n",
                         entry, label.c_str(), file.c_str(), run.written_bytes);
        }
        return;
    }
    if (status == EntryStatus::write_failed && options.skip_existing &&
        run.messages.write_error == EEXIST) {
        report_skipped(run, entry, file);  // made since it was looked for
        return;
    }
    ++run.failed;
    clear_progress(run.progress);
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

void extract_one(ExtractRun& run, std::size_t index, std::size_t done) {
    const int entry = static_cast<int>(index);
    const std::string name = run.options.names ? run.names[index] : output_file_name(entry);
    const std::string file =
        to_stdout(run.options) ? "standard output" : printable(join_path(run.options.output, name));
    show_progress(run.progress, "extracting " + std::to_string(done) + "/" +
                                    std::to_string(run.total) + ": " + file);
    const std::string path = join_path(run.options.output, name);
    const std::size_t done_before = run.counts.written + run.counts.skipped;
    if (run.options.skip_existing && already_there(path)) {
        report_skipped(run, entry, file);
    } else {
        clear_messages(run.messages);
        const EntryStatus status =
            extract_sound(run.bundle.stream, run.bundle.directory[index].offset, entry, name,
                          run.workspace, run.writer, message_sink(run.messages),
                          run.options.strict_wav ? WavForm::strict : WavForm::extractor);
        report_entry(run, entry, status, file);
    }
    // Written, or kept with -n: the manifest names the file.
    if (run.counts.written + run.counts.skipped > done_before && !run.written_files.empty()) {
        run.written_files[index] = path;
    }
}

// The line after a run: files written, skipped and failed, bytes, seconds.
void report_summary(const ExtractRun& run) {
    std::fflush(stdout);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - run.counts.start;
    report("%zu %s written, %zu skipped, %zu failed, %llu bytes, %.3f seconds", run.counts.written,
           run.counts.written == 1 ? "file" : "files", run.counts.skipped, run.failed,
           static_cast<unsigned long long>(run.counts.bytes), seconds.count());
}

}  // namespace

int run_extract(const Options& options) {
    auto run = std::make_unique<ExtractRun>(options);
    if (!choose_entries(*run)) return 1;
    if (to_stdout(options) ? !check_stdout(*run) : !prepare_directory(options.output)) return 1;
    // With -n a manifest already there is kept as well.
    const bool manifest_kept = options.skip_existing && !options.manifest.empty() &&
                               already_there(options.manifest);
    if (!options.manifest.empty() && !manifest_kept) {
        if (!manifest_usable(options.manifest, options.force)) return 1;
        run->written_files.assign(run->bundle.directory.size(), {});
    }
    if (options.names) run->names = safe_file_names(run->bundle.directory);
    run->writer = counting_writer(*run);
    run->progress.shown = !options.quiet && !options.verbose && stderr_is_terminal();

    std::size_t done = 0;
    for (std::size_t index = 0; index < run->chosen.size(); ++index) {
        if (run->chosen[index]) extract_one(*run, index, ++done);
    }
    clear_progress(run->progress);
    std::fflush(stdout);

    if (run->failed > 0) report("%zu of %zu entries not extracted", run->failed, run->total);
    if (std::ferror(stdout)) {
        report("cannot write to standard output");
        return 1;
    }
    if (manifest_kept && options.verbose) {
        std::printf("manifest %s is already there, kept\n", printable(options.manifest).c_str());
    }
    if (!options.manifest.empty() && !manifest_kept &&
        !write_manifest(options.manifest, options.force, run->bundle, run->written_files,
                        run->workspace)) {
        return 1;
    }
    if (options.verbose || (!options.quiet && stderr_is_terminal())) report_summary(*run);
    return run->failed > 0 || run->bundle.records_cut ? 1 : 0;
}

}  // namespace zel
