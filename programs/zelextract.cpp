// zelextract: run in a folder holding zelmusic.bun, it writes zelmusic000.wav to
// zelmusic083.wav beside it. It takes no arguments; the environment variable ZEL_THREADS, the
// number of threads that decode entries, changes nothing but its speed.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unistd.h>

#include "bundle/entry_workers.h"
#include "bundle/run.h"
#include "frontend/memory.h"
#include "frontend/signals.h"
#include "frontend/standard_streams.h"
#include "output/console.h"

namespace {

// ZEL_THREADS: a count (0: the machine's cores), or when unset or empty the machine's cores, at
// most zel::default_workers. Anything else is said once on standard error, and the default is
// used.
unsigned threads_from_environment() {
    const char* value = std::getenv("ZEL_THREADS");
    unsigned asked = 0;
    if (value != nullptr && *value != '\0' && !zel::parse_thread_count(value, asked)) {
        std::fprintf(stderr,
                     "zelextract: ZEL_THREADS is not a number of threads; using %u (the machine's "
                     "cores, at most %u)\n",
                     zel::machine_workers(), zel::default_workers);
        asked = 0;
    }
    return zel::worker_count(asked);
}

}  // namespace

int main() {
    if (zel::hold_standard_streams() != 0) return 1;
    zel::set_up_program_signals();
    zel::set_up_program_memory();
    const unsigned threads = threads_from_environment();
    zel::Console console;
    console.echo = stdout;
    console.keep_text = false;
    console.to_terminal = ::isatty(STDOUT_FILENO) == 1;
    int status = 1;
    bool out_of_memory = false;
    try {
        status = zel::run_extraction_of_file(zel::bundle_file_name,
                                             zel::streaming_directory_writer(""),
                                             zel::console_sink(console), threads);
    } catch (const std::bad_alloc&) {
        out_of_memory = true;
    }
    // The messages are the program's output: when they could not all be written, the run did not
    // do its job. (A reader that went away ends the program by SIGPIPE instead.)
    if (std::fflush(stdout) != 0 && console.echo_error == 0) console.echo_error = errno;
    if (std::ferror(stdout) && console.echo_error == 0) console.echo_error = EIO;
    if (out_of_memory) std::fputs("zelextract: out of memory\n", stderr);
    if (console.echo_error != 0) {
        std::fprintf(stderr, "zelextract: cannot write to standard output: %s\n",
                     std::strerror(console.echo_error));
        return 1;
    }
    return out_of_memory ? 1 : status;
}
