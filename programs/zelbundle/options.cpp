#include "programs/zelbundle/options.h"

#include <string_view>

namespace zel {

namespace {

constexpr const char* tool_usage =
    "Usage: zelbundle COMMAND [OPTIONS] [ARGUMENTS]\n"
    "       zelbundle --help | --version\n"
    "\n"
    "Commands:\n"
    "  list [--json] [BUNDLE]                 one row per directory record\n"
    "  extract [BUNDLE] [-o DIR] [--names] [--force] [-q | -v] [ENTRY ...]\n"
    "                                         entries as WAV files\n"
    "  pack -o OUT.bun [--force] [-v] WAV ... a bundle made from PCM WAV files\n"
    "\n"
    "BUNDLE defaults to zelmusic.bun. 'zelbundle COMMAND --help' describes one command.\n";

constexpr const char* list_usage =
    "Usage: zelbundle list [--json] [BUNDLE]\n"
    "\n"
    "Lists every directory record of BUNDLE (default zelmusic.bun): index, name, entry offset,\n"
    "block count, codecs, compressed and assembled bytes, bits per sample, sample rate,\n"
    "channels, duration in seconds, and whether the entry extracts (ok, or the problem).\n"
    "\n"
    "  --json      the same as one JSON document\n"
    "  -h, --help  this text\n";

constexpr const char* extract_usage =
    "Usage: zelbundle extract [BUNDLE] [-o DIR] [--names] [--force] [-q | -v] [ENTRY ...]\n"
    "\n"
    "Writes entries of BUNDLE (default zelmusic.bun) as WAV files into DIR, every record of the\n"
    "directory when no ENTRY is named. An ENTRY is an index (7), a range of indices (3-9) or a\n"
    "directory name (SONG.ZEL). The first operand is the BUNDLE when it is not an index or a\n"
    "range and it exists, ends in .bun or contains a '/'.\n"
    "\n"
    "  -o, --output DIR  where the files go (created when missing; default: here)\n"
    "  --names           name the files after the directory names, made safe\n"
    "                    (default: zelmusic000.wav, zelmusic001.wav, ...)\n"
    "  -f, --force       replace files that are already there\n"
    "  -q, --quiet       no progress line and no warnings; failures are still said\n"
    "  -v, --verbose     a line per file written, on standard output\n"
    "  -h, --help        this text\n";

constexpr const char* pack_usage =
    "Usage: zelbundle pack -o OUT.bun [--force] [-v] WAV ...\n"
    "\n"
    "Makes a bundle of one entry per WAV file, in the order given. Each WAV must be PCM with 8 or\n"
    "16 bits per sample, mono or stereo, at any rate. Samples are stored as 12 bits (16-bit\n"
    "samples lose their lowest 4 bits) in the block codecs that store each block smallest.\n"
    "Entries are named after the files: up to 8 bytes of name, up to 4 of extension.\n"
    "\n"
    "  -o, --output OUT.bun  the bundle to write (required)\n"
    "  -f, --force           replace OUT.bun when it is already there\n"
    "  -v, --verbose         a line per entry, on standard output\n"
    "  -h, --help            this text\n";

bool command_of(std::string_view word, Command& command) {
    if (word == "list") command = Command::list;
    else if (word == "extract") command = Command::extract;
    else if (word == "pack") command = Command::pack;
    else return false;
    return true;
}

const char* command_name(Command command) {
    switch (command) {
        case Command::list: return "list";
        case Command::extract: return "extract";
        case Command::pack: return "pack";
        case Command::none: break;
    }
    return "zelbundle";
}

// A flag that takes no value, by its long name or its letter. False when `command` has no such
// flag.
bool set_flag(Command command, std::string_view name, Options& options) {
    const bool extract = command == Command::extract;
    if (name == "help" || name == "h") options.help = true;
    else if (command == Command::list && name == "json") options.json = true;
    else if (extract && name == "names") options.names = true;
    else if ((extract || command == Command::pack) && (name == "force" || name == "f"))
        options.force = true;
    else if (extract && (name == "quiet" || name == "q")) options.quiet = true;
    else if ((extract || command == Command::pack) && (name == "verbose" || name == "v"))
        options.verbose = true;
    else return false;
    return true;
}

bool takes_output(Command command) { return command == Command::extract || command == Command::pack; }

bool set_output(Options& options, std::string_view value, std::string& error) {
    if (options.output_given) {
        error = "-o is given more than once";
        return false;
    }
    if (value.empty()) {
        error = "-o needs a non-empty argument";
        return false;
    }
    options.output = value;
    options.output_given = true;
    return true;
}

}  // namespace

const char* usage_text(Command command) {
    switch (command) {
        case Command::list: return list_usage;
        case Command::extract: return extract_usage;
        case Command::pack: return pack_usage;
        case Command::none: break;
    }
    return tool_usage;
}

bool parse_arguments(int argc, const char* const* argv, Options& options, std::string& error) {
    options = Options{};
    int at = 1;
    if (at >= argc) {
        error = "no command given";
        return false;
    }
    const std::string_view first = argv[at];
    if (first == "--help" || first == "-h") {
        options.help = true;
        return true;
    }
    if (first == "--version" || first == "-V") {
        options.version = true;
        return true;
    }
    if (!command_of(first, options.command)) {
        error = first.starts_with("-") ? "unknown option '" + std::string(first) + "'"
                                       : "unknown command '" + std::string(first) + "'";
        return false;
    }
    ++at;

    const Command command = options.command;
    const std::string name = command_name(command);
    bool options_end = false;
    for (; at < argc; ++at) {
        const std::string_view word = argv[at];
        if (options_end || word == "-" || !word.starts_with("-")) {
            options.operands.emplace_back(word);
            continue;
        }
        if (word == "--") {
            options_end = true;
            continue;
        }
        if (word.starts_with("--")) {
            std::string_view long_name = word.substr(2);
            const std::size_t equals = long_name.find('=');
            if (long_name.substr(0, equals) == "output" && takes_output(command)) {
                if (equals != std::string_view::npos) {
                    if (!set_output(options, long_name.substr(equals + 1), error)) return false;
                } else if (at + 1 < argc) {
                    if (!set_output(options, argv[++at], error)) return false;
                } else {
                    error = "--output needs an argument";
                    return false;
                }
                continue;
            }
            if (equals != std::string_view::npos || long_name.size() < 2 ||
                !set_flag(command, long_name, options)) {
                error = "unknown option '" + std::string(word) + "' for " + name;
                return false;
            }
            continue;
        }
        // One or more letters after a single dash; -o takes the rest of the word or the next.
        for (std::size_t i = 1; i < word.size(); ++i) {
            const std::string_view letter = word.substr(i, 1);
            if (letter == "o" && takes_output(command)) {
                if (i + 1 < word.size()) {
                    if (!set_output(options, word.substr(i + 1), error)) return false;
                } else if (at + 1 < argc) {
                    if (!set_output(options, argv[++at], error)) return false;
                } else {
                    error = "-o needs an argument";
                    return false;
                }
                break;
            }
            if (!set_flag(command, letter, options)) {
                error = "unknown option '-" + std::string(letter) + "' for " + name;
                return false;
            }
        }
    }
    if (options.help) return true;

    if (options.quiet && options.verbose) {
        error = "-q and -v cannot be used together";
        return false;
    }
    if (command == Command::list && options.operands.size() > 1) {
        error = "list takes at most one BUNDLE";
        return false;
    }
    if (command == Command::pack) {
        if (!options.output_given) {
            error = "pack needs -o OUT.bun";
            return false;
        }
        if (options.operands.empty()) {
            error = "pack needs at least one WAV file";
            return false;
        }
    }
    return true;
}

}  // namespace zel
