// zelbundle's command line: a command, its options and its operands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel {

enum class Command { none, list, extract, pack, replace, test, diff };

struct Options {
    Command command = Command::none;
    bool help = false;     // --help: the usage of `command` (of the whole tool when none)
    bool version = false;  // --version
    bool json = false;     // list --json
    std::string output;    // -o DIR or - (extract), or -o OUT.bun (pack, replace)
    bool output_given = false;
    bool names = false;    // extract --names
    bool force = false;    // --force: replace files that are already there
    bool quiet = false;    // -q (diff: nothing printed, the exit status alone)
    bool verbose = false;  // -v
    bool dry_run = false;  // pack, replace --dry-run: the table of what would be written
    std::vector<std::string> renames;    // --rename ENTRY=NAME.EXT (pack, replace), in order
    std::vector<std::string> manifests;  // every --manifest FILE given (extract, pack)
    std::string manifest;                // the one --manifest FILE, or ""
    // extract --max-output: the most bytes of files one run writes; 0 for no limit.
    std::uint64_t max_output = std::uint64_t{4} << 30;
    std::vector<std::string> operands;  // in the order given
    // The conventions of tar, unzip and cp.
    bool long_list = false;      // list -l: every field, and each sound's chunks
    bool names_only = false;     // list -1: the file names of extract --names, one a line
    bool tsv = false;            // list --tsv: every field, tab-separated, under a header line
    bool skip_existing = false;  // extract -n: files already there are kept and count as done
    bool strict_wav = false;     // extract --strict-wav: WAV files as strict readers want them
    bool match = false;          // replace, pack --manifest --match: each new sound converted to
                                 // its entry's own rate and channels
    std::vector<std::string> directories;  // every -C DIR given (extract): -o DIR as tar says it
    // -j N, --threads N (list, extract, test, pack, replace): the worker threads that decode or
    // encode entries; 0, and the default, the machine's cores (bundle/entry_workers.h). Every
    // count gives the same output.
    unsigned threads = 0;
    std::vector<std::string> thread_counts;  // every -j given
};

// Parses argv[1..]. On a usage error the result is false and `error` says what is wrong, in one
// line; options.command is then the command the words name, if any.
bool parse_arguments(int argc, const char* const* argv, Options& options, std::string& error);

// The usage text of `command`, or of the whole tool for Command::none.
const char* usage_text(Command command);

// The line after a usage error: "Try 'zelbundle list --help' for more."
std::string help_hint(Command command);

}  // namespace zel
