// zelbundle's command line: a command, its options and its operands.
#pragma once

#include <string>
#include <vector>

namespace zel {

enum class Command { none, list, extract, pack, replace };

struct Options {
    Command command = Command::none;
    bool help = false;     // --help: the usage of `command` (of the whole tool when none)
    bool version = false;  // --version
    bool json = false;     // list --json
    std::string output;    // -o DIR or - (extract), or -o OUT.bun (pack, replace)
    bool output_given = false;
    bool names = false;    // extract --names
    bool force = false;    // --force: replace files that are already there
    bool quiet = false;    // -q
    bool verbose = false;  // -v
    std::vector<std::string> renames;    // --rename ENTRY=NAME.EXT (pack, replace), in order
    std::vector<std::string> manifests;  // every --manifest FILE given (extract, pack)
    std::string manifest;                // the one --manifest FILE, or ""
    std::vector<std::string> operands;  // in the order given
};

// Parses argv[1..]. On a usage error the result is false and `error` says what is wrong.
bool parse_arguments(int argc, const char* const* argv, Options& options, std::string& error);

// The usage text of `command`, or of the whole tool for Command::none.
const char* usage_text(Command command);

}  // namespace zel
