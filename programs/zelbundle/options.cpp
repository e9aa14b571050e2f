/*
 * Turns the words of the command line into an Options, or into one piece of error text, and holds
 * the usage texts. A table of option rows drives it: build_parser makes a CLI11 subcommand for
 * each command out of the rows that apply to it, and binds the options to fields of Options or to
 * a list of its own. parse_arguments runs the steps in order: it notes the command from the first
 * word, lets CLI11 parse, looks for words that no option took, and then checks how options and
 * operands go together. A step runs only when the one before it found nothing wrong, so the user
 * is told of one error at a time. The values of -o, -C, --manifest and -j are first gathered in
 * lists, so that a repeated option can be refused in words of its own before its value is copied
 * to the plain field.
 */
#include "programs/zelbundle/options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

#include <CLI/CLI.hpp>

#include "frontend/thread_count.h"
#include "zelmusic/files.h"
#include "zelmusic/text.h"

namespace zel {

namespace {

// The usage texts are written by hand, apart from option_rows: an option added, renamed or given
// to another command there has to be changed here too, both in this summary and in the command's
// own text. Each text is one string joined from adjacent literals, and each row brings its own
// newline, the last one included.
constexpr const char* tool_usage =
    "Usage: zelbundle COMMAND [OPTIONS] [ARGUMENTS]\n"
    "       zelbundle --help | --version\n"
    "\n"
    "Commands:\n"
    "  list [-l | -1 | --tsv | --json] [-j N] [BUNDLE]\n"
    "                                         one row per directory record\n"
    "  extract [BUNDLE] [-o DIR | -C DIR | -o -] [--names] [--manifest FILE]\n"
    "          [--strict-wav] [-f | -n] [--max-output SIZE] [-q | -v] [-j N] [ENTRY ...]\n"
    "                                         entries as WAV files\n"
    "  test [-q] [-j N] [BUNDLE]              whether every entry would extract\n"
    "  diff [-q | -v] A.bun B.bun             the records that differ, and how\n"
    "  pack -o OUT.bun [--force] [-q | -v | --dry-run] [-j N] [--rename ENTRY=NAME.EXT]\n"
    "       SOUND ... | FOLDER\n"
    "  pack -o OUT.bun --manifest FILE [--match] [--force] [-q | -v | --dry-run] [-j N]\n"
    "                                         a bundle made from sound files\n"
    "  replace BUNDLE -o OUT.bun [--match] [--force] [-q | -v | --dry-run] [-j N]\n"
    "          [--rename ENTRY=NAME.EXT] [ENTRY=SOUND ... | FOLDER]\n"
    "                                         BUNDLE with entries replaced, the rest kept\n"
    "\n"
    "BUNDLE defaults to zelmusic.bun (replace needs it named). '-' is standard output for\n"
    "extract -o - (one entry) and standard input for one SOUND of pack or replace.\n"
    "-j N (--threads N) has N threads in all, this one included, decode or encode the entries\n"
    "(0, the default: the CPUs the process may run on, at most 8); every N gives the same output.\n"
    "'zelbundle COMMAND --help' describes one command.\n"
    "\n"
    "The round trip: take the music out, edit a sound, put it back, take it out again.\n"
    "  zelbundle extract orig.bun -o wav --names -q\n"
    "  sox wav/DEMO0003.SND.wav reversed.wav reverse\n"
    "  zelbundle replace orig.bun -o new.bun DEMO0003.SND=reversed.wav\n"
    "  zelbundle extract new.bun -o wav2 --names -q\n"
    "  diff -rq wav wav2       # only wav/DEMO0003.SND.wav and wav2/DEMO0003.SND.wav differ\n"
    "Unedited files come back byte for byte (every 12-bit sound of whole pairs of samples), and\n"
    "every entry not replaced keeps its bytes. A folder of edited files goes back at once\n"
    "(zelbundle replace orig.bun -o new.bun wav), --dry-run shows first what would be written,\n"
    "and zelbundle diff orig.bun new.bun what differs. See also extract --manifest and\n"
    "pack --manifest.\n";

constexpr const char* list_usage =
    "Usage: zelbundle list [-l | -1 | --tsv | --json] [-j N] [BUNDLE]\n"
    "\n"
    "Lists every directory record of BUNDLE (default zelmusic.bun), a row each in 80 columns:\n"
    "index, duration in seconds, sample rate, channels, bits per sample, whether the entry\n"
    "extracts (ok, warning: it extracts with messages, failed: it does not) and its name.\n"
    "The exit status is 1 when an entry would not extract.\n"
    "\n"
    "  -l, --long     every field: also the entry offset, block count, codecs, compressed and\n"
    "                 assembled bytes, the extractor's messages and each sound's chunks\n"
    "  -1             the names alone, one a line, as extract --names writes the files; no\n"
    "                 entry is decoded\n"
    "  --tsv          every field, tab-separated, under a header line\n"
    "  --json         every field and each sound's chunks, as one JSON document\n"
    "  -j, --threads N  N threads in all decode the entries (default 0: the CPUs it may use)\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n";

constexpr const char* extract_usage =
    "Usage: zelbundle extract [BUNDLE] [-o DIR | -C DIR | -o -] [--names] [--manifest FILE]\n"
    "                         [--strict-wav] [-f | -n] [--max-output SIZE] [-q | -v] [-j N]\n"
    "                         [ENTRY ...]\n"
    "\n"
    "Writes entries of BUNDLE (default zelmusic.bun) as WAV files into DIR, every record of the\n"
    "directory when no ENTRY is named. An ENTRY is an index (7), a range of indices (3-9) or a\n"
    "directory name (SONG.ZEL). The first operand is the BUNDLE when it is a file, ends in .bun\n"
    "or contains a '/' (and not an index or a range).\n"
    "\n"
    "  -o, --output DIR    where the files go (created when missing; default: here); with -o -\n"
    "                      the one ENTRY named goes to standard output, every message to\n"
    "                      standard error\n"
    "  -C DIR              the same as -o DIR\n"
    "  --names             name the files after the directory names, made safe\n"
    "                      (default: zelmusic000.wav, zelmusic001.wav, ...)\n"
    "  --manifest FILE     also write FILE, a JSON description of the bundle (records, name\n"
    "                      bytes, files, formats, chunks, codecs) that pack --manifest builds\n"
    "                      the bundle again from\n"
    "  --strict-wav        files that strict readers take without a warning: exactly the\n"
    "                      sound's whole samples (default: the files zelextract writes)\n"
    "  -f, --force         replace files that are already there\n"
    "  -n, --skip-existing keep files that are already there, and count them as done\n"
    "  --max-output SIZE   stop before the files written pass SIZE bytes in all\n"
    "                      (default 4G; 0 for no limit). SIZE is a number of bytes,\n"
    "                      or with K, M, G or T (powers of 1024): 500M, 2G\n"
    "  -q, --quiet         no progress line, no warnings, no summary; failures are still said\n"
    "  -v, --verbose       a line per file written, on standard output, and the summary\n"
    "  -j, --threads N     N threads in all, this one included (default 0: the CPUs it may use);\n"
    "                      the files and messages are the same for every N\n"
    "  -h, --help          this text\n"
    "  -V, --version       the version\n"
    "\n"
    "After a run with -v, or on a terminal, one line on standard error sums it up: files\n"
    "written, skipped and failed, bytes and seconds.\n";

constexpr const char* test_usage =
    "Usage: zelbundle test [-q] [-j N] [BUNDLE]\n"
    "\n"
    "Decodes every record of BUNDLE (default zelmusic.bun) as extract does, writing nothing: a\n"
    "line on standard error for each entry that would not extract, then a summary on standard\n"
    "output. The exit status is 0 when every entry would extract (warnings allowed), else 1;\n"
    "list judges the same.\n"
    "\n"
    "  -q, --quiet    no progress line and no summary: the entries that would not extract\n"
    "                 and the exit status alone\n"
    "  -j, --threads N  N threads in all decode the entries (default 0: the CPUs it may use)\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n";

constexpr const char* pack_usage =
    "Usage: zelbundle pack -o OUT.bun [--force] [-q | -v | --dry-run] [-j N]\n"
    "                      [--rename ENTRY=NAME.EXT] SOUND ... | FOLDER\n"
    "       zelbundle pack -o OUT.bun --manifest FILE [--match] [--force] [-q | -v | --dry-run]\n"
    "                      [-j N]\n"
    "\n"
    "Makes a bundle of one entry per sound file, in the order given: WAV (any sample format),\n"
    "AIFF, FLAC, Ogg Vorbis and what else libsndfile reads, mono or stereo, at any rate; '-' is\n"
    "standard input. Samples are stored as 12 bits, rounded to the nearest step, in the block\n"
    "codecs that store each block smallest. A WAV file that extract wrote packs back to the\n"
    "very same samples. Entries are named after the files: NAME.EXT.wav gives NAME.EXT,\n"
    "NAME.wav gives NAME.wav, up to 8 bytes of name and 4 of extension. A FOLDER alone packs\n"
    "its sound files in name order, or, when extract --manifest wrote one there, builds the\n"
    "bundle its manifest describes.\n"
    "\n"
    "  -o, --output OUT.bun    the bundle to write (required)\n"
    "  --manifest FILE         build the bundle again from what extract --manifest wrote:\n"
    "                          the same records, names and chunks, each sound from its file\n"
    "  --match                 with --manifest: convert each sound to its record's own rate\n"
    "                          and channels (libsoxr), as replace --match does\n"
    "  --rename ENTRY=NAME.EXT name entry ENTRY (an index or a name) NAME.EXT\n"
    "  -f, --force             replace OUT.bun when it is already there\n"
    "  -q, --quiet             no progress line, no notes; refusals are still said\n"
    "  -v, --verbose           a line per entry, on standard output\n"
    "  --dry-run               write nothing: print the table of the entries that would be\n"
    "                          written (their form, blocks and bytes) and the bundle's size\n"
    "  -j, --threads N         N threads encode the entries (default 0: the machine's\n"
    "                          cores); the bundle is the same for every N\n"
    "  -h, --help              this text\n"
    "  -V, --version           the version\n";

constexpr const char* replace_usage =
    "Usage: zelbundle replace BUNDLE -o OUT.bun [--match] [--force] [-q | -v | --dry-run]\n"
    "                         [-j N] [--rename ENTRY=NAME.EXT] [ENTRY=SOUND ... | FOLDER]\n"
    "\n"
    "Writes OUT.bun: BUNDLE with the sound of each ENTRY (an index or a record name) made from\n"
    "SOUND ('-': standard input), packed as pack packs it. The new sound keeps the entry's\n"
    "own chunks (titles, loops, ...) and takes the rate and channels of SOUND. Every other\n"
    "entry keeps its bytes, and every record its place, name and numbers.\n"
    "A FOLDER instead of the pairs gives a sound for each file in it named as extract names\n"
    "the entry's file (zelmusic003.wav, or with --names DEMO0003.SND.wav), in any format\n"
    "(DEMO0003.SND.flac); an entry whose file holds its very samples is kept as it is.\n"
    "\n"
    "  -o, --output OUT.bun    the bundle to write (required); it may be BUNDLE itself\n"
    "                          with -f, which replaces BUNDLE once the new one is whole\n"
    "  --match                 convert each SOUND to its entry's own rate and channels\n"
    "                          (resampled with libsoxr, mixed down or up), so that an edit\n"
    "                          at 48000 Hz goes back at the game's rate; a note says so\n"
    "  --rename ENTRY=NAME.EXT name the record ENTRY NAME.EXT\n"
    "  -f, --force             replace OUT.bun when it is already there\n"
    "  -q, --quiet             no progress line, no notes; refusals are still said\n"
    "  -v, --verbose           a line per entry replaced or renamed, on standard output\n"
    "  --dry-run               write nothing: print the table of every entry (kept or\n"
    "                          replaced, its form, blocks and bytes) and the bundle's size\n"
    "  -j, --threads N         N threads encode the new entries (default 0: the machine's\n"
    "                          cores); the bundle is the same for every N\n"
    "  -h, --help              this text\n"
    "  -V, --version           the version\n"
    "\n"
    "Example:\n"
    "  zelbundle extract orig.bun 3 -o - > song.wav\n"
    "  sox song.wav louder.wav vol 2\n"
    "  zelbundle replace orig.bun -o new.bun 3=louder.wav --rename 3=LOUD.SND\n";

constexpr const char* diff_usage =
    "Usage: zelbundle diff [-q | -v] A.bun B.bun\n"
    "\n"
    "Compares two bundles record by record, pairing the records by name (the first of a name in\n"
    "A with the first of that name in B, and so on), and prints a line for each pair whose\n"
    "entries differ: the same sound stored otherwise, or changed (its form, length, blocks and\n"
    "bytes, chunks, and the time of the first sample that differs), and for each record only\n"
    "one bundle has; then a summary. The exit status is that of cmp: 0 when every entry has\n"
    "the same bytes and no record is added or removed, 1 when they differ, 2 on trouble.\n"
    "\n"
    "  -q, --quiet    nothing printed: the exit status alone\n"
    "  -v, --verbose  a line for the records whose entries have the same bytes too\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n";

// The command's word as the messages show it. The same words stand in command_names, which the
// parser matches, so the two have to agree. The switch has no default, which lets a compiler warn
// when an enumerator is added without a case; none leaves the switch and gets the tool's name.
const char* command_name(Command command) {
    switch (command) {
        case Command::list: return "list";
        case Command::extract: return "extract";
        case Command::pack: return "pack";
        case Command::replace: return "replace";
        case Command::test: return "test";
        case Command::diff: return "diff";
        case Command::none: break;
    }
    return "zelbundle";
}

// Every option of every command, for the parser and for the checks after it.
struct OptionRow {
    const char* names;    // as CLI11 takes them: "-f,--force"
    bool Options::*flag;  // the flag it sets; null for an option that takes a value
    // One column per command, read by row_applies. The columns for test and diff come after the
    // values pointer and have defaults, so a row for neither of them can stop early.
    bool list, extract, pack, replace;
    // Where each value of an option that takes one goes; null for -o, whose values the parser
    // keeps apart to refuse a second one, and for a size.
    std::vector<std::string> Options::*values;
    bool test = false;
    // Where an option that takes a size puts it ("500M", "2G"); such an option is given once.
    std::uint64_t Options::*size = nullptr;
    // The last column: a row has to spell out test and size to reach it, as the one for -h does
    // with "true, nullptr, true" after its null values pointer.
    bool diff = false;
};

// The rows are filled by position: names, flag, list, extract, pack, replace, values, test, size,
// diff. For example, -j has a null flag, four times true, thread_counts and then true for test;
// diff keeps its default of false, so "diff -j 2" is an unknown option. The row for --max-output
// writes out false for test only to reach the size pointer behind it.
constexpr OptionRow option_rows[] = {
    {"-h,--help", &Options::help, true, true, true, true, nullptr, true, nullptr, true},
    {"--json", &Options::json, true, false, false, false, nullptr},
    {"-o,--output", nullptr, false, true, true, true, nullptr},
    {"--names", &Options::names, false, true, false, false, nullptr},
    {"-f,--force", &Options::force, false, true, true, true, nullptr},
    {"-q,--quiet", &Options::quiet, false, true, true, true, nullptr, true, nullptr, true},
    {"-v,--verbose", &Options::verbose, false, true, true, true, nullptr, false, nullptr, true},
    {"--dry-run", &Options::dry_run, false, false, true, true, nullptr},
    {"--manifest", nullptr, false, true, true, false, &Options::manifests},
    {"--rename", nullptr, false, false, true, true, &Options::renames},
    {"-V,--version", &Options::version, true, true, true, true, nullptr, true, nullptr, true},
    {"-l,--long", &Options::long_list, true, false, false, false, nullptr},
    {"-1", &Options::names_only, true, false, false, false, nullptr},
    {"--tsv", &Options::tsv, true, false, false, false, nullptr},
    {"-C", nullptr, false, true, false, false, &Options::directories},
    {"-n,--skip-existing", &Options::skip_existing, false, true, false, false, nullptr},
    {"--strict-wav", &Options::strict_wav, false, true, false, false, nullptr},
    {"--match", &Options::match, false, false, true, true, nullptr},
    {"--max-output", nullptr, false, true, false, false, nullptr, false, &Options::max_output},
    {"-j,--threads", nullptr, true, true, true, true, &Options::thread_counts, true},
};

// Runs in step with commands below and with Parser::subcommands: one index stands for the same
// command in all three. A new command goes at the same place in both arrays, and also needs a case
// in command_name, row_applies and usage_text and a column in OptionRow.
constexpr const char* command_names[] = {"list", "extract", "pack", "replace", "test", "diff"};
constexpr Command commands[] = {Command::list, Command::extract, Command::pack, Command::replace,
                                Command::test, Command::diff};

// Picks the column of the table that belongs to the command. With none there is no column, so no
// row applies.
bool row_applies(const OptionRow& row, Command command) {
    switch (command) {
        case Command::list: return row.list;
        case Command::extract: return row.extract;
        case Command::pack: return row.pack;
        case Command::replace: return row.replace;
        case Command::test: return row.test;
        case Command::diff: return row.diff;
        case Command::none: break;
    }
    return false;
}

// The parser: the tool's two flags, and a subcommand per command with its options and its
// operands. Words that are no option of the command are kept aside (allow_extras) so that the
// error can name them as the user wrote them.
struct Parser {
    // build_parser gives app references to outputs and to fields of the Options, and CLI11 writes
    // through them during the parse. This object therefore has to stay where it is, and the
    // Options has to live, until parse has returned.
    CLI::App app{"zelbundle"};
    std::vector<std::string> outputs;       // every -o given, to refuse a second one
    // Owned by app; filled by build_parser at the index the command has in commands, which is how
    // parse_arguments finds the one to ask for leftover words.
    CLI::App* subcommands[std::size(commands)] = {};
};

// Declares everything to CLI11 but parses nothing. The values land in options when parse runs,
// through the references bound here, so options must be reset before this call and not replaced
// after it.
void build_parser(Parser& parser, Options& options) {
    CLI::App& app = parser.app;
    // Options are "-x" and "--name" on every system: CLI11 would take "/x" for an option on
    // Windows, and a path such as "/music/zelmusic.bun" with it.
    app.allow_windows_style_options(false);
    // Called without a name, this takes away CLI11's built-in help flag. That flag would end the
    // parse with an exception and CLI11's own text, and its names would clash with the -h,--help
    // added next, which merely sets options.help.
    app.set_help_flag();
    // Without the override, "--help=no" is an error instead of a way to set the flag to false. The
    // message CLI11 gives for it is the one parse_error_text recognizes by "flag override".
    app.add_flag("-h,--help", options.help)->disable_flag_override();
    app.add_flag("-V,--version", options.version)->disable_flag_override();
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        CLI::App* sub = app.add_subcommand(command_names[i]);
        sub->allow_windows_style_options(false);
        sub->set_help_flag();
        // Only the subcommands keep unknown words aside. The app itself does not, so a first word
        // that is no command makes parse throw, and parse_error_text then names it.
        sub->allow_extras();
        for (const OptionRow& row : option_rows) {
            // An option that belongs to another command is not declared here, so it ends up among
            // the leftover words: "pack --json" gives "unknown option '--json' for pack".
            if (!row_applies(row, commands[i])) continue;
            // This test has to come before the one for a null flag: the size row has a null flag
            // and null values too, and would otherwise be bound to parser.outputs as if it were
            // another -o.
            if (row.size != nullptr) {
                // "500M", "2G": powers of 1024, as AsSizeValue(false) reads them.
                sub->add_option(row.names, options.*row.size)
                    ->expected(1)
                    ->allow_extra_args(false)
                    ->check(CLI::Validator(
                        [](std::string& word) {
                            // Its number must fit 64 bits, as the size must (CLI11 would take
                            // 99999999999999999999 for its largest value).
                            std::uint64_t number = 0;
                            const char* end = word.data() + word.size();
                            const auto [stop, failure] = std::from_chars(word.data(), end, number);
                            // CLI11 takes an empty string as acceptance and any other as the
                            // refusal. from_chars stops at the first character that is no digit
                            // without failing, so the unit is let through: "500M" gives 500 and
                            // passes. A number beyond 64 bits sets failure. The test of the first
                            // character turns away words such as "-5", "+5" and ".5".
                            return !word.empty() && word[0] >= '0' && word[0] <= '9' && failure == std::errc{}
                                       ? std::string()
                                       : "not a size";
                        },
                        "SIZE"))
                    ->transform(CLI::AsSizeValue(false));
            } else if (row.flag == nullptr) {
                // Each time the option is given it takes exactly one word. A list bound to CLI11
                // would by default go on taking the words that follow, so that in "pack -o out.bun
                // a.wav" the sound would be lost to -o; here a.wav stays an operand. TakeAll keeps
                // the value of every repeat, which --rename needs, and which lets
                // check_combination see that -o, --manifest or -j came twice.
                sub->add_option(row.names, row.values != nullptr ? options.*row.values : parser.outputs)
                    ->expected(1)
                    ->allow_extra_args(false)
                    ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
            } else {
                sub->add_flag(row.names, options.*row.flag)->disable_flag_override();
            }
        }
        // A name without dashes makes this a positional option: it gathers the words that belong
        // to no other option, in the order given. Their meaning depends on the command, and is
        // sorted out in check_combination and check_dashes.
        sub->add_option("operands", options.operands);
        parser.subcommands[i] = sub;
    }
}

// The word of argv that a flag given a value came from, as "--json=yes".
std::string word_with_value(int argc, const char* const* argv) {
    for (int at = 1; at < argc; ++at) {
        const std::string_view word = argv[at];
        // What follows a bare "--" is operands, so a file called "--a=b" there is not mistaken for
        // a flag with a value.
        if (word == "--") break;
        if (word.starts_with("--") && word.find('=') != std::string_view::npos) return std::string(word);
    }
    return {};
}

// " (did you mean 'WORD'?)" for the nearest of `words` to `word`, or "".
std::string did_you_mean(std::string_view word, std::span<const std::string> words) {
    const std::string near = zelmusic::closest_word(word, words);
    return near.empty() ? std::string() : " (did you mean '" + near + "'?)";
}

// The long options of `command`, as "--name".
std::vector<std::string> long_options(Command command) {
    std::vector<std::string> names;
    for (const OptionRow& row : option_rows) {
        if (!row_applies(row, command)) continue;
        const std::string_view all = row.names;
        // Takes everything from the two dashes to the end, so the long name has to stand last in a
        // row's names: "-f,--force" gives "--force". Rows with a short name alone, -1 and -C, are
        // left out and are not suggested.
        const std::size_t at = all.find("--");
        if (at != std::string_view::npos) names.emplace_back(all.substr(at));
    }
    return names;
}

// The usage error for what CLI11 could not take.
std::string parse_error_text(const CLI::ParseError& e, Command command, int argc,
                             const char* const* argv) {
    const std::string what = e.what();
    const std::string name = command_name(command);
    // No command was recognized, so the first word is the one to name. A word with one dash gets
    // no suggestion, since the candidates, --help and --version, are both long; a word without a
    // dash is compared with the commands.
    if (command == Command::none) {
        const std::string first = argc > 1 ? argv[1] : "";
        if (first.starts_with("-")) {
            const std::vector<std::string> tool_options = {"--help", "--version"};
            return "unknown option '" + first + "'" +
                   (first.starts_with("--") ? did_you_mean(first, tool_options) : std::string());
        }
        const std::vector<std::string> names(std::begin(command_names), std::end(command_names));
        return "unknown command '" + first + "'" + did_you_mean(first, names);
    }
    // From here on the cases are told apart by the wording of CLI11's messages. When that wording
    // changes, a repeated --max-output is reported as a bad size, and a flag with a value falls
    // through to the "needs an argument" lines at the end.
    if (what.starts_with("--max-output")) {
        return what.find("At Most 1") != std::string::npos
                   ? "--max-output is given more than once"
                   : "--max-output needs a size: a number of bytes, or with K, M, G or T (500M, "
                     "2G); 0 for no limit";
    }
    if (what.find("flag override") != std::string::npos) {
        // For "list --json=yes" the word is "--json=yes" and the flag "--json", which gives
        // "--json takes no value: write --json, not '--json=yes'".
        const std::string word = word_with_value(argc, argv);
        const std::string flag = word.substr(0, word.find('='));
        return flag + " takes no value: write " + flag + ", not '" + word + "'";
    }
    // An option that takes a value came last: "--manifest", or "-o" alone or after other letters.
    const std::string_view last = argv[argc - 1];
    if (last.starts_with("--")) return std::string(last) + " needs an argument";
    // In joined letters only the last can be the one left without its value: "-fo" gives "-o needs
    // an argument".
    return std::string("-") + (last.empty() ? 'o' : last.back()) + " needs an argument";
}

// The first word the command did not take, as an error; "" when there is none.
std::string unknown_option(const CLI::App& sub, Command command) {
    for (const std::string& word : sub.remaining()) {
        if (word == "--") continue;
        // Joined letters are taken up to the first that is no option of the command.
        const bool long_word = word.starts_with("--");
        // A long word is shown whole, with its value, while the suggestion is looked up by the
        // part before '=': "--forse=1" is quoted as typed and compared as "--forse". Of joined
        // short letters only the dash and the first one left are shown, so "-xyz" becomes "-x".
        const std::string shown = long_word ? word : word.substr(0, 2);
        const std::string near =
            long_word ? did_you_mean(word.substr(0, word.find('=')), long_options(command)) : "";
        return "unknown option '" + shown + "' for " + command_name(command) + near;
    }
    return {};
}

// "-" stands for standard output or input in two places only; a file called "-" is "./-".
constexpr const char* dash_text =
    "'-' stands for standard output only in extract -o - and for standard input only as one "
    "SOUND of pack or replace; for a file called -, write ./-";

// Sorts each '-' into an output, a sound read from standard input, or a place where it means
// nothing. It compares whole words, so "./-" passes as an ordinary file. check_combination calls
// it last, once output and manifest have been filled in from the lists the parser gathered.
bool check_dashes(const Options& options, std::string& error) {
    const bool dash_output = options.output_given && options.output == "-";
    const bool dash_manifest = options.manifest == "-";
    std::size_t dash_inputs = 0;
    bool dash_elsewhere = dash_manifest;
    for (std::size_t i = 0; i < options.operands.size(); ++i) {
        const std::string& operand = options.operands[i];
        switch (options.command) {
            case Command::pack: dash_inputs += operand == "-" ? 1u : 0u; break;
            case Command::replace:
                // The first operand of replace is the BUNDLE, which cannot come from standard
                // input. The others are pairs, where only a SOUND that is exactly '-' counts:
                // "3=-" does, "3=./-" does not.
                if (i == 0) {
                    dash_elsewhere = dash_elsewhere || operand == "-";
                } else {
                    dash_inputs += operand.ends_with("=-") ? 1u : 0u;
                }
                break;
            default: dash_elsewhere = dash_elsewhere || operand == "-"; break;
        }
    }
    if (dash_elsewhere || (dash_output && options.command != Command::extract)) {
        error = dash_text;
        return false;
    }
    // Standard input can be read through only once, so "pack -o out.bun - -", which counts two, is
    // refused.
    if (dash_inputs > 1) {
        error = "standard input ('-') can be only one of the sounds";
        return false;
    }
    // A '-' output can only belong to extract by now, as the test above has returned for every
    // other command. When both options are given, the message names --names.
    if (dash_output && (options.names || !options.manifest.empty())) {
        error = std::string("-o - writes one entry to standard output, with no name and no "
                            "other file: leave out ") + (options.names ? "--names" : "--manifest");
        return false;
    }
    return true;
}

// The options that cannot go together: list's forms, and what extract does with a file that is
// already there.
bool check_forms(const Options& options, std::string& error) {
    // Each bool counts as 0 or 1, so the sum is the number of forms asked for: "-l --tsv" makes 2
    // and is refused, and none at all is allowed. The parser gives these flags to list only, so
    // for other commands the sum is 0.
    const int forms = int{options.long_list} + int{options.names_only} + int{options.tsv} +
                      int{options.json};
    if (forms > 1) {
        error = "list takes one of -l, -1, --tsv and --json";
        return false;
    }
    if (options.skip_existing && options.force) {
        error = "-n keeps files that are already there and -f replaces them: give one";
        return false;
    }
    // -n looks for files that are already there, and standard output is no such file.
    // check_dashes, which refuses the other options that clash with "-o -", does not look at -n.
    if (options.skip_existing && options.output_given && options.output == "-") {
        error = "-o - writes one entry to standard output, with no file to keep: leave out -n";
        return false;
    }
    return true;
}

// What the parser cannot say: how options and operands go together.
bool check_combination(Options& options, std::span<const std::string> given_outputs,
                       std::string& error) {
    // -C DIR is -o DIR.
    std::vector<std::string> outputs(given_outputs.begin(), given_outputs.end());
    // Joining the two lists makes -C and -o count as one option: "-o a -C b" gives two outputs and
    // is refused just as "-o a -o b" is, with wording that mentions -C only when it was used.
    outputs.insert(outputs.end(), options.directories.begin(), options.directories.end());
    if (outputs.size() > 1) {
        error = options.directories.empty() ? "-o is given more than once"
                                            : "-o or -C is given more than once";
        return false;
    }
    if (!outputs.empty()) {
        // An empty word is refused here, so output_given is set only together with a name that is
        // not empty, and the checks below can rely on the flag alone.
        if (outputs[0].empty()) {
            error = "-o needs a non-empty argument";
            return false;
        }
        options.output = outputs[0];
        options.output_given = true;
    }
    if (options.manifests.size() > 1) {
        error = "--manifest is given more than once";
        return false;
    }
    if (!options.manifests.empty()) {
        // An empty FILE has to be an error, because from here on an empty options.manifest is how
        // the checks tell that --manifest was not given.
        if (options.manifests[0].empty()) {
            error = "--manifest needs a non-empty argument";
            return false;
        }
        options.manifest = options.manifests[0];
    }
    if (options.thread_counts.size() > 1) {
        error = "-j is given more than once";
        return false;
    }
    // The count was kept as text until now, so that the error can quote the word as it was typed.
    // parse_thread_count stores the number in options.threads.
    if (!options.thread_counts.empty() && !parse_thread_count(options.thread_counts[0], options.threads)) {
        error = "-j needs a number of threads (0 for the machine's cores), not '" +
                options.thread_counts[0] + "'";
        return false;
    }
    // Help and version are let through before the rules on operands; otherwise "pack --help" would
    // fail with "pack needs -o OUT.bun". Repeated options and a bad -j have already been refused
    // by then, even next to --help. As the operands are unchecked on this path, a caller has to
    // look at these two flags before it uses them.
    if (options.help || options.version) return true;
    if (options.quiet && options.verbose) {
        error = "-q and -v cannot be used together";
        return false;
    }
    if (options.dry_run && options.verbose) {
        error = "--dry-run and -v cannot be used together: the dry run's table has a row per entry";
        return false;
    }
    if (!check_forms(options, error)) return false;
    // Having no operand is allowed for these two, whose usage text gives BUNDLE a default; diff,
    // below, has none and needs exactly two.
    if ((options.command == Command::list || options.command == Command::test) &&
        options.operands.size() > 1) {
        error = std::string(command_name(options.command)) + " takes at most one BUNDLE";
        return false;
    }
    if (options.command == Command::diff && options.operands.size() != 2) {
        error = "diff takes two bundles, A.bun and B.bun";
        return false;
    }
    if (options.command == Command::pack) {
        if (!options.output_given) {
            error = "pack needs -o OUT.bun";
            return false;
        }
        // pack gets its sounds and names either from the manifest or from the command line, never
        // from both. These two tests keep operands and --rename out of the manifest form, and the
        // next one makes sure that the other form has at least one operand.
        if (!options.manifest.empty() && !options.operands.empty()) {
            error = "pack --manifest takes its sound files from the manifest, not from the "
                    "command line";
            return false;
        }
        if (!options.manifest.empty() && !options.renames.empty()) {
            error = "pack --manifest takes its names from the manifest; leave out --rename";
            return false;
        }
        if (options.manifest.empty() && options.operands.empty()) {
            error = "pack needs at least one sound file";
            return false;
        }
        if (options.match && options.manifest.empty()) {
            error = "--match converts each sound to its record's own rate and channels, which "
                    "pack --manifest knows; pack of sound files keeps each file's own";
            return false;
        }
    }
    if (options.command == Command::replace) {
        if (options.operands.empty()) {
            error = "replace needs the BUNDLE to start from";
            return false;
        }
        if (!options.output_given) {
            error = "replace needs -o OUT.bun";
            return false;
        }
        // A single operand is the BUNDLE alone, so only a --rename leaves something to do:
        // "replace a.bun -o b.bun" is refused, while adding "--rename 3=LOUD.SND" lets it pass.
        if (options.operands.size() == 1 && options.renames.empty()) {
            error = "replace needs an ENTRY=SOUND or a --rename";
            return false;
        }
        // One operand without '=' that is a folder: a FOLDER of sound files.
        const bool folder = options.operands.size() == 2 && options.operands[1].find('=') == std::string::npos &&
                            zelmusic::folder_status(options.operands[1]) == 0;
        // Operand 0 is the BUNDLE, and a folder at 1 is skipped as well, which leaves nothing to
        // check. In "replace a.bun wav -o b.bun", wav counts as a folder only if folder_status
        // returns 0 for it; if not, it is checked here as a pair and refused by name. A word with
        // '=' is read as a pair even when a folder has that name.
        for (std::size_t i = folder ? 2 : 1; i < options.operands.size(); ++i) {
            const std::string& pair = options.operands[i];
            const std::size_t equals = pair.find('=');
            // Both sides of the pair have to hold something: "=a.wav" has no ENTRY and "3=" no
            // SOUND. Only the first '=' is looked at, so "3=a=b.wav" passes.
            if (equals == std::string::npos || equals == 0 || equals + 1 == pair.size()) {
                error = "replace takes ENTRY=SOUND, or one FOLDER of sound files, not '" + pair + "'";
                return false;
            }
        }
    }
    return check_dashes(options, error);
}

}  // namespace

// With none, the tool's own summary is returned; this is what "zelbundle --help" comes to, as its
// first word is no command. The pointers are to string literals, so the caller has nothing to
// free.
const char* usage_text(Command command) {
    switch (command) {
        case Command::list: return list_usage;
        case Command::extract: return extract_usage;
        case Command::pack: return pack_usage;
        case Command::replace: return replace_usage;
        case Command::test: return test_usage;
        case Command::diff: return diff_usage;
        case Command::none: break;
    }
    return tool_usage;
}

// The space after the command is part of name, so both forms are spaced right: "Try 'zelbundle
// pack --help' for more." and, with none, "Try 'zelbundle --help' for more."
std::string help_hint(Command command) {
    const std::string name = command == Command::none ? "" : std::string(command_name(command)) + " ";
    return "Try 'zelbundle " + name + "--help' for more.";
}

// Returns false with error set, or true with options filled in. options.command is set before the
// parse, so after a failure it still tells which command was meant, as far as the first word
// showed it.
bool parse_arguments(int argc, const char* const* argv, Options& options, std::string& error) {
    // Clears what an earlier call left behind. It has to come before build_parser, which binds the
    // parser to the fields of this very object.
    options = Options{};
    if (argc < 2) {
        error = "no command given";
        return false;
    }
    Parser parser;
    build_parser(parser, options);
    // The command, as far as the words say it, for the error's wording.
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        // Only the first word is compared. In "--version list" the command stays none, and the
        // call ends below with the flag for the version set.
        if (std::string_view(argv[1]) == command_names[i]) options.command = commands[i];
    }
    try {
        parser.app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        error = parse_error_text(e, options.command, argc, argv);
        return false;
    }
    // The parse succeeded without a command as its first word, so what is left to accept is -h or
    // -V of the tool itself. Anything else without a command is an error.
    if (options.command == Command::none) {
        if (options.help || options.version) return true;
        error = "no command given";
        return false;
    }
    // The search finds its command every time: none has returned above, and the loop over
    // command_names sets no value that is not in commands. chosen is therefore a valid index into
    // subcommands.
    const auto chosen = static_cast<std::size_t>(
        std::find(std::begin(commands), std::end(commands), options.command) - std::begin(commands));
    // Unknown words are reported before the rules on operands are applied, so a mistyped option is
    // named as such, not hidden behind a complaint about what is missing: "pack --ouput" is told
    // of the option, not that pack needs -o. This holds next to --help too.
    error = unknown_option(*parser.subcommands[chosen], options.command);
    if (!error.empty()) return false;
    return check_combination(options, parser.outputs, error);
}

}  // namespace zel
