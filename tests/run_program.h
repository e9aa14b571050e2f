// Running the built programs from tests: in a folder of their own, with their output captured.
#pragma once

#include <string>
#include <vector>

namespace zel::test {

struct ProgramRun {
    int status = -1;     // exit status, or -1 when the program did not exit normally
    std::string out;     // standard output, byte for byte
    std::string err;     // standard error
};

// Runs `program` with `arguments` in the folder `directory`, standard input empty.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory);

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

}  // namespace zel::test
