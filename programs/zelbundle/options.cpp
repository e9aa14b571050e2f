#include "programs/zelbundle/options.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

namespace zel {

namespace {

constexpr const char* tool_usage =
    "Usage: zelbundle COMMAND [OPTIONS] [ARGUMENTS]\n"
    "       zelbundle --help | --version\n"
    "\n"
    "Commands:\n"
    "  list [--json] [BUNDLE]                 one row per directory record\n"
    "  extract [BUNDLE] [-o DIR] [--names] [--force] [--max-output SIZE] [-q | -v]\n"
    "          [ENTRY ...]                    entries as WAV files\n"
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
    "Usage: zelbundle extract [BUNDLE] [-o DIR] [--names] [--force] [--max-output SIZE]\n"
    "                         [-q | -v] [ENTRY ...]\n"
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
    "  --max-output SIZE stop before the files written pass SIZE bytes in all\n"
    "                    (default 4G; 0 for no limit). SIZE is a number of bytes,\n"
    "                    or with K, M, G or T (powers of 1024): 500M, 2G\n"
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

const char* command_name(Command command) {
    switch (command) {
        case Command::list: return "list";
        case Command::extract: return "extract";
        case Command::pack: return "pack";
        case Command::none: break;
    }
    return "zelbundle";
}

// Every option of every command, for the parser and for the checks after it.
enum class OptionKind { flag, output, size };

struct OptionRow {
    const char* names;  // as CLI11 takes them: "-f,--force"
    OptionKind kind;
    bool Options::*flag;           // the flag it sets
    std::uint64_t Options::*size;  // the size it sets
    bool list, extract, pack;
};

constexpr OptionRow option_rows[] = {
    {"-h,--help", OptionKind::flag, &Options::help, nullptr, true, true, true},
    {"--json", OptionKind::flag, &Options::json, nullptr, true, false, false},
    {"-o,--output", OptionKind::output, nullptr, nullptr, false, true, true},
    {"--names", OptionKind::flag, &Options::names, nullptr, false, true, false},
    {"-f,--force", OptionKind::flag, &Options::force, nullptr, false, true, true},
    {"--max-output", OptionKind::size, nullptr, &Options::max_output, false, true, false},
    {"-q,--quiet", OptionKind::flag, &Options::quiet, nullptr, false, true, false},
    {"-v,--verbose", OptionKind::flag, &Options::verbose, nullptr, false, true, true},
};

constexpr const char* command_names[] = {"list", "extract", "pack"};
constexpr Command commands[] = {Command::list, Command::extract, Command::pack};

bool row_applies(const OptionRow& row, Command command) {
    return command == Command::list ? row.list : command == Command::extract ? row.extract : row.pack;
}

// The parser: the tool's two flags, and a subcommand per command with its options and its
// operands. Words that are no option of the command are kept aside (allow_extras) so that the
// error can name them as the user wrote them.
struct Parser {
    CLI::App app{"zelbundle"};
    std::vector<std::string> outputs;       // every -o given, to refuse a second one
    CLI::App* subcommands[std::size(commands)] = {};
};

void build_parser(Parser& parser, Options& options) {
    CLI::App& app = parser.app;
    app.set_help_flag();
    app.add_flag("-h,--help", options.help)->disable_flag_override();
    app.add_flag("-V,--version", options.version)->disable_flag_override();
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        CLI::App* sub = app.add_subcommand(command_names[i]);
        sub->set_help_flag();
        sub->allow_extras();
        for (const OptionRow& row : option_rows) {
            if (!row_applies(row, commands[i])) continue;
            switch (row.kind) {
                case OptionKind::output:
                    sub->add_option(row.names, parser.outputs)
                        ->expected(1)
                        ->allow_extra_args(false)
                        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
                    break;
                case OptionKind::size:
                    // "500M", "2G": powers of 1024, as AsSizeValue(false) reads them.
                    sub->add_option(row.names, options.*row.size)
                        ->expected(1)
                        ->allow_extra_args(false)
                        ->check(CLI::Validator(
                            [](std::string& word) {
                                return !word.empty() && word[0] >= '0' && word[0] <= '9'
                                           ? std::string()
                                           : "not a size";
                            },
                            "SIZE"))
                        ->transform(CLI::AsSizeValue(false));
                    break;
                case OptionKind::flag:
                    sub->add_flag(row.names, options.*row.flag)->disable_flag_override();
                    break;
            }
        }
        sub->add_option("operands", options.operands);
        parser.subcommands[i] = sub;
    }
}

// The word of argv that a flag given a value came from, as "--json=yes".
std::string word_with_value(int argc, const char* const* argv) {
    for (int at = 1; at < argc; ++at) {
        const std::string_view word = argv[at];
        if (word == "--") break;
        if (word.starts_with("--") && word.find('=') != std::string_view::npos) return std::string(word);
    }
    return {};
}

// The usage error for what CLI11 could not take.
std::string parse_error_text(const CLI::ParseError& e, Command command, int argc,
                             const char* const* argv) {
    const std::string what = e.what();
    const std::string name = command_name(command);
    if (command == Command::none) {
        const std::string first = argc > 1 ? argv[1] : "";
        return first.starts_with("-") ? "unknown option '" + first + "'"
                                      : "unknown command '" + first + "'";
    }
    if (what.starts_with("--max-output")) {
        return what.find("At Most 1") != std::string::npos
                   ? "--max-output is given more than once"
                   : "--max-output needs a size: a number of bytes, or with K, M, G or T (500M, "
                     "2G); 0 for no limit";
    }
    if (what.find("flag override") != std::string::npos) {
        return "unknown option '" + word_with_value(argc, argv) + "' for " + name;
    }
    const std::string_view last = argv[argc - 1];
    return std::string(last == "--output" ? "--output" : "-o") + " needs an argument";
}

// The first word the command did not take, as an error; "" when there is none.
std::string unknown_option(const CLI::App& sub, Command command) {
    for (const std::string& word : sub.remaining()) {
        if (word == "--") continue;
        // Joined letters are taken up to the first that is no option of the command.
        const std::string shown = word.starts_with("--") ? word : word.substr(0, 2);
        return "unknown option '" + shown + "' for " + command_name(command);
    }
    return {};
}

// What the parser cannot say: how options and operands go together.
bool check_combination(Options& options, std::span<const std::string> outputs, std::string& error) {
    if (outputs.size() > 1) {
        error = "-o is given more than once";
        return false;
    }
    if (!outputs.empty()) {
        if (outputs[0].empty()) {
            error = "-o needs a non-empty argument";
            return false;
        }
        options.output = outputs[0];
        options.output_given = true;
    }
    if (options.help) return true;
    if (options.quiet && options.verbose) {
        error = "-q and -v cannot be used together";
        return false;
    }
    if (options.command == Command::list && options.operands.size() > 1) {
        error = "list takes at most one BUNDLE";
        return false;
    }
    if (options.command == Command::pack) {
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
    if (argc < 2) {
        error = "no command given";
        return false;
    }
    Parser parser;
    build_parser(parser, options);
    // The command, as far as the words say it, for the error's wording.
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        if (std::string_view(argv[1]) == command_names[i]) options.command = commands[i];
    }
    try {
        parser.app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        error = parse_error_text(e, options.command, argc, argv);
        return false;
    }
    if (options.command == Command::none) {
        if (options.help || options.version) return true;
        error = "no command given";
        return false;
    }
    const auto chosen = static_cast<std::size_t>(
        std::find(std::begin(commands), std::end(commands), options.command) - std::begin(commands));
    error = unknown_option(*parser.subcommands[chosen], options.command);
    if (!error.empty()) return false;
    return check_combination(options, parser.outputs, error);
}

}  // namespace zel
