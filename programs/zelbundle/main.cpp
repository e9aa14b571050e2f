// zelbundle: list the entries of a ZEL music bundle, extract them as WAV files, test them, pack
// sound files into a bundle, replace entries of a bundle, or compare two. Exit status: 0 when all
// went well, 1 when something failed, 2 for a command line that is not understood (diff: 0 the
// same, 1 they differ, 2 trouble, as cmp).
#include <cerrno>
#include <cstdio>
#include <new>
#include <string>

#include "frontend/memory.h"
#include "frontend/signals.h"
#include "frontend/standard_streams.h"
#include "programs/zelbundle/diff.h"
#include "programs/zelbundle/extract.h"
#include "programs/zelbundle/list.h"
#include "programs/zelbundle/options.h"
#include "programs/zelbundle/pack.h"
#include "programs/zelbundle/replace.h"
#include "programs/zelbundle/test.h"
#include "frontend/console_text.h"

namespace {

int run_command(int argc, char** argv) {
    zel::Options options;
    std::string error;
    if (!zel::parse_arguments(argc, argv, options, error)) {
        zel::report("%s", zel::printable_name(error).c_str());
        std::fprintf(stderr, "%s\n", zel::help_hint(options.command).c_str());
        return 2;
    }
    if (options.version) {
        std::printf("zelbundle %s\n", ZEL_VERSION);
        return 0;
    }
    if (options.help) {
        std::fputs(zel::usage_text(options.command), stdout);
        return 0;
    }
    switch (options.command) {
        case zel::Command::list:
            return options.names_only ? zel::run_list_names(options) : zel::run_list(options);
        case zel::Command::extract: return zel::run_extract(options);
        case zel::Command::pack: return zel::run_pack(options);
        case zel::Command::replace: return zel::run_replace(options);
        case zel::Command::test: return zel::run_test(options);
        case zel::Command::diff: return zel::run_diff(options);
        case zel::Command::none: break;
    }
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (zel::hold_standard_streams() != 0) return 1;
    zel::set_up_program_signals();
    if (!zel::set_up_program_memory()) {
        zel::report("out of memory");
        return 1;
    }
    int status = 1;
    try {
        status = run_command(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        zel::report("out of memory");
        status = 1;
    }
    // What a command prints is its result: when it could not all be written, the command did not
    // do its job. (A reader that went away ends the program by SIGPIPE instead.)
    int error = std::fflush(stdout) == 0 ? 0 : errno;
    zel::note_output_error(error);
    if (error != 0) {
        zel::report_output_error(error);
        return 1;
    }
    return status;
}
