// Running the built programs from tests, as a user runs them from a shell: in a folder of their
// own, with the default signal dispositions and no signal blocked, their output captured.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::test {

// What a shell could set up for the program.
struct RunOptions {
    std::optional<std::uint64_t> file_size_limit;      // bytes, as `ulimit -f` sets them
    std::optional<std::uint64_t> address_space_limit;  // bytes, as `ulimit -v` sets them
    std::string out_file;    // standard output to this file (`> /dev/full`), not captured
    // Standard output is a pipe whose reader closes it once it has read this many bytes, as
    // `| head -c N` does; 0 for a file, read whole.
    std::size_t read_then_close = 0;
    // Variables set in the program's environment, over those of the test (`ZEL_THREADS=2 cmd`).
    std::vector<std::pair<std::string, std::string>> environment;
    // Standard descriptors closed before the program starts, as `>&-` (1) or `<&-` (0) does.
    std::vector<int> closed;
};

struct ProgramRun {
    int status = -1;           // exit status, or -1 when the program did not exit normally
    int signal = 0;            // the signal that ended it, or 0
    std::string out;           // standard output, byte for byte (what was read of the pipe)
    std::string err;           // standard error
    std::uint64_t peak_rss_kib = 0;  // the child's peak resident memory
};

// Runs `program` with `arguments` in the folder `directory`, standard input empty.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const RunOptions& options = {});

// A program started and left running, for tests that stop or signal it while it works.
struct StartedProgram {
    pid_t pid = -1;
    std::string output_folder;  // where its standard output and error go
};

StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& directory, const RunOptions& options = {});
// Waits for it to end and collects what it printed.
ProgramRun finish_program(StartedProgram& started);

// Waits for a started program to make a temporary file (".NAME.tmp") in `directory`, which the
// inotify descriptor `watch` watches for IN_CREATE (set up before the program starts), and stops
// it there with SIGSTOP. False when it ended first.
bool stop_while_writing(pid_t pid, int watch, const std::string& directory);

// Runs `program` until it writes a temporary file (".NAME.tmp") in `out`, stops it there, sends
// it `signal`, lets it go on and collects it. `caught` says whether it was caught writing (false:
// it ended first). POSIX only (inotify, SIGSTOP); on Windows Ctrl-C is tested from outside wine.
ProgramRun interrupt_while_writing(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& directory, const std::string& out, int signal,
                                   bool& caught, const RunOptions& options = {});

// The same with `input` on standard input, through a pipe, as `cat FILE | program` gives it.
ProgramRun run_program_with_input(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& directory,
                                  const std::vector<unsigned char>& input);

// The same at a terminal: standard input, output and error all on a new pseudo-terminal, as a
// user at a terminal runs it. Everything the program writes is in `out`, as the terminal got it
// (its line ends as "\r\n").
ProgramRun run_program_on_terminal(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& directory);

// The full path of a program on the PATH, as a shell finds it; "" when there is none.
std::string program_on_path(const std::string& name);

// A fresh empty folder under the system's temporary folder, removed with its contents by
// remove_tree.
std::string make_temporary_directory();
void remove_tree(const std::string& path);

// The files of a folder, by name, and their bytes.
std::vector<std::string> list_directory(const std::string& path);
std::vector<unsigned char> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);

// Names that start with '.' (the tools' temporary files are named so).
bool no_hidden_files(const std::vector<std::string>& names);

// What differs between the systems the tests run on (POSIX, and Windows under wine):
// - a symbolic link `path` to `target`, made; false where the system makes none (wine's is a
//   stub that makes nothing), and the test then does without;
bool make_symbolic_link(const std::string& target, const std::string& path);
// - whether two names are the same file (a hard link), by inode or by volume and file index;
bool same_file(const std::string& a, const std::string& b);
// - this machine's name (gethostname, GetComputerNameA), this process's number, and the number
//   of a process that has ended (a child of this one, waited for);
std::string host_name();
std::int64_t this_process();
std::int64_t ended_process();
// - a variable taken out of this process's environment, and so of the programs it runs;
void unset_environment(const std::string& name);
// - whether the tests run on Windows (under wine here), where the cases that need sox or a
//   pseudo-terminal skip and say so;
bool on_windows();
// - whether a folder without write permission refuses this process's files: not for the
//   superuser, and not on Windows, where a folder's read-only attribute does not.
bool permissions_bind();

// Whether the tests and the programs were built with a sanitizer (address or thread), which
// reserves far more address space than any `ulimit -v` of a few hundred MB leaves.
bool sanitizer_build();

}  // namespace zel::test
