// zelextract: run in a folder holding zelmusic.bun, it writes zelmusic000.wav to
// zelmusic083.wav beside it. It takes no arguments.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "bundle/run.h"
#include "io/program_signals.h"
#include "output/console.h"

int main() {
    zel::set_up_program_signals();
    zel::Console console;
    console.echo = stdout;
    console.keep_text = false;
    int status = 1;
    bool out_of_memory = false;
    try {
        status = zel::run_extraction_of_file(zel::bundle_file_name, zel::directory_writer(""),
                                             zel::console_sink(console));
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
