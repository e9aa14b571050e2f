// zelbundle's command line: a command, its options and its operands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel {

enum class Command { none, list, extract, pack };

struct Options {
    Command command = Command::none;
    bool help = false;     // --help: the usage of `command` (of the whole tool when none)
    bool version = false;  // --version
    bool json = false;     // list --json
    std::string output;    // -o DIR (extract) or -o OUT.bun (pack)
    bool output_given = false;
    bool names = false;    // extract --names
    bool force = false;    // --force: replace files that are already there
    bool quiet = false;    // -q
    bool verbose = false;  // -v
    // extract --max-output: the most bytes of files one run writes; 0 for no limit.
    std::uint64_t max_output = std::uint64_t{4} << 30;
    std::vector<std::string> operands;  // in the order given
};

// Parses argv[1..]. On a usage error the result is false and `error` says what is wrong.
bool parse_arguments(int argc, const char* const* argv, Options& options, std::string& error);

// The usage text of `command`, or of the whole tool for Command::none.
const char* usage_text(Command command);

}  // namespace zel
