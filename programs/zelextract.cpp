// zelextract: run in a folder holding zelmusic.bun, it writes zelmusic000.wav to
// zelmusic083.wav beside it. It takes no arguments; the environment variable ZEL_THREADS, the
// number of threads of the run with the program's own (N - 1 workers decode the entries and write
// their files, the program's thread names them and says the messages in entry order), changes
// nothing but its speed.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include <zelmusic/zelmusic.h>

#include "frontend/memory.h"
#include "frontend/signals.h"
#include "frontend/standard_streams.h"
#include "frontend/thread_count.h"

namespace {

// The job: the bundle in the current folder (zelmusic::bundle_file_name), and its first 84
// entries.
constexpr int extracted_entries = 84;

// ZEL_THREADS: a count of threads, the program's own included (0: the CPUs the process may run
// on), or when unset or empty those CPUs, at most zelmusic::default_threads_most(). Anything
// else is said once on standard error, and the default is used.
unsigned threads_from_environment() {
    const char* value = std::getenv("ZEL_THREADS");
    unsigned asked = 0;
    if (value != nullptr && *value != '\0' && !zel::parse_thread_count(value, asked)) {
        std::fprintf(stderr,
                     "zelextract: ZEL_THREADS is not a number of threads; using %u (the machine's "
                     "cores, at most %u)\n",
                     zelmusic::machine_threads(), zelmusic::default_threads_most());
        asked = 0;
    }
    return zelmusic::thread_count(asked);
}

// The messages go to standard output as they are said; the first write that fails is kept. To a
// terminal the bundle's bytes in them that are not printable ASCII are escaped.
struct Echo {
    int error = 0;
    zelmusic::BundleBytes bytes = zelmusic::BundleBytes::raw;
};

void say_text(Echo& echo, const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && echo.error == 0) {
        echo.error = errno != 0 ? errno : EIO;
    }
}

void say(Echo& echo, const zelmusic::Diagnostic& diagnostic) {
    say_text(echo, zelmusic::diagnostic_text(diagnostic, echo.bytes));
}

// The extraction: the directory, then entries 0 to 83 in order, each into "zelmusic%03d.wav",
// replacing a file of that name. Returns 1 when the bundle cannot be read as a bundle or a file
// could not be written, else 0.
int extract_bundle(Echo& echo, unsigned threads) {
    zelmusic::OpenResult opened = zelmusic::open_bundle_file(zelmusic::bundle_file_name);
    for (const zelmusic::Diagnostic& diagnostic : opened.diagnostics) say(echo, diagnostic);
    if (!opened.bundle) return 1;
    zelmusic::Bundle& bundle = *opened.bundle;

    // Only the records that are extracted are read; a failed read of them is said once, unless
    // the header's problem was.
    const std::uint64_t count = zelmusic::record_count(bundle);
    std::vector<zelmusic::Record> records;
    const auto directory_unreadable = [&] {
        if (opened.status != zelmusic::OpenStatus::ok) return;
        zelmusic::Diagnostic problem;
        problem.kind = zelmusic::DiagnosticKind::directory_unreadable;
        say(echo, problem);
    };
    if (!zelmusic::read_records(bundle, 0, extracted_entries, records)) {
        directory_unreadable();
        return 1;
    }
    if (count < static_cast<std::uint64_t>(extracted_entries)) {
        say_text(echo, "ZEL music bundle has only " + std::to_string(count) + " entries\n");
    }
    if (records.empty()) return 0;

    zelmusic::ExtractOptions options;
    options.ranges = {{0, records.size() - 1}};
    options.existing = zelmusic::ExistingFile::replace;
    options.threads = threads;
    options.share_entries = false;
    int status = 0;
    zelmusic::ExtractCallbacks callbacks;
    callbacks.diagnostic = [&echo](const zelmusic::Diagnostic& diagnostic) { say(echo, diagnostic); };
    // A file that could not be written, or a bundle that could not be read as its size
    // promised, fails the run; the problems of single entries do not.
    callbacks.event = [&status](const zelmusic::ExtractEvent& event) {
        if (event.kind == zelmusic::ExtractEventKind::failed &&
            (event.status == zelmusic::EntryStatus::write_failed ||
             event.status == zelmusic::EntryStatus::unreadable)) {
            status = 1;
        }
    };
    if (zelmusic::extract_records(bundle, options, callbacks).status != zelmusic::ExtractStatus::ok) {
        directory_unreadable();
        return 1;
    }
    return status;
}

}  // namespace

int main() {
    if (zel::hold_standard_streams() != 0) return 1;
    zel::set_up_program_signals();
    if (!zel::set_up_program_memory()) {
        std::fputs("zelextract: out of memory\n", stderr);
        return 1;
    }
    const unsigned threads = threads_from_environment();
    Echo echo;
    if (::isatty(STDOUT_FILENO) == 1) echo.bytes = zelmusic::BundleBytes::escaped;
    int status = 1;
    bool out_of_memory = false;
    try {
        status = extract_bundle(echo, threads);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    }
    // The messages are the program's output: when they could not all be written, the run did not
    // do its job. (A reader that went away ends the program by SIGPIPE instead.)
    if (std::fflush(stdout) != 0 && echo.error == 0) echo.error = errno;
    if (std::ferror(stdout) && echo.error == 0) echo.error = EIO;
    if (out_of_memory) std::fputs("zelextract: out of memory\n", stderr);
    if (echo.error != 0) {
        std::fprintf(stderr, "zelextract: cannot write to standard output: %s\n",
                     std::strerror(echo.error));
        return 1;
    }
    return out_of_memory ? 1 : status;
}
