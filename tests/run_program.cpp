/*
 * Runs programs as child processes and hands back their exit status and output, with small file
 * helpers for the tests around them. Without a terminal, the child writes to two files in a
 * temporary folder, which are read once it has ended; on a pseudo-terminal, the parent reads while
 * the child runs. In both cases the child sets up its descriptors and folder between fork and
 * execv, and reports a failure there through its exit status. Failures in the parent before or at
 * the fork are thrown as runtime_error.
 */
#include "tests/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zel::test {

namespace {

// Reads up to the end of the file. A read error ends the loop in the same way, so the result is
// then what had been read so far.
std::string slurp(int fd) {
    std::string text;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

}  // namespace

namespace {

// A null `input` connects standard input to /dev/null. An empty vector still makes a pipe, which
// is closed with nothing written, so the program reads end of file at once.
ProgramRun run_with(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& directory, const std::vector<unsigned char>* input) {
    // Output goes to files, not pipes, so that a large output cannot stall the child.
    const std::string out_path = make_temporary_directory();
    // The capture files lie in a folder of their own, so they don't show up when a test lists
    // `directory`.
    const std::string out_file = out_path + "/out";
    const std::string err_file = out_path + "/err";
    ProgramRun run;
    int pipe_ends[2] = {-1, -1};
    if (input != nullptr && ::pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        int in = input != nullptr ? pipe_ends[0] : ::open("/dev/null", O_RDONLY);
        // The child's copy of the write end has to go, or the program would hold its own input
        // open and never see its end.
        if (input != nullptr) ::close(pipe_ends[1]);
        int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 126 means that the setup failed and 127 that execv did. _exit skips the exit
        // handlers and the stdio buffers copied from the test process, whose text would otherwise
        // come out twice.
        if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        // The chdir has already happened, so a relative `program` is looked up from `directory`,
        // not from the test's own folder.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (input != nullptr) {
        ::close(pipe_ends[0]);
        // A program that stops reading must not end the test: the test, not the child, lets a
        // closed pipe be an error rather than a signal.
        void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
        // A write may take only part of the bytes, so `done` moves on by what was accepted. A
        // program that has closed its input ends the loop, and its status and output are still
        // collected.
        for (std::size_t done = 0; done < input->size();) {
            const ssize_t put = ::write(pipe_ends[1], input->data() + done, input->size() - done);
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
        ::close(pipe_ends[1]);
        std::signal(SIGPIPE, previous);
    }
    int status = 0;
    // A signal can interrupt waitpid, so it is called again until the child has been reaped and
    // `status` is filled in.
    while (::waitpid(child, &status, 0) < 0) {
    }
    // An exit with 3 gives 3; a program ended by a signal gives -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    int out = ::open(out_file.c_str(), O_RDONLY);
    int err = ::open(err_file.c_str(), O_RDONLY);
    run.out = slurp(out);
    run.err = slurp(err);
    ::close(out);
    ::close(err);
    remove_tree(out_path);
    return run;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory) {
    return run_with(program, arguments, directory, nullptr);
}

ProgramRun run_program_with_input(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& directory,
                                  const std::vector<unsigned char>& input) {
    return run_with(program, arguments, directory, &input);
}

// Standard output and error share one terminal, so both arrive mixed in `out`, in the order
// written, and `err` stays empty.
ProgramRun run_program_on_terminal(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& directory) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    // The other end can be opened only after grantpt and unlockpt, so both come before the fork.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    // ptsname returns a buffer that a later call may overwrite, so the name is copied.
    const std::string terminal = ::ptsname(master);
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(master);
        const int slave = ::open(terminal.c_str(), O_RDWR);
        if (slave < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
        for (int fd = 0; fd < 3; ++fd) ::dup2(slave, fd);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // Read while it runs, so that it never waits on a full terminal; the read fails once the
    // program's end of the terminal is closed.
    ProgramRun run;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        // Only an interrupted read is tried again. Any other error counts as the end, since Linux
        // reports EIO, not end of file, once the other side is closed.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        run.out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// An empty part of PATH means the current folder: "/bin::/opt" tries "/bin", "." and "/opt". An
// unset PATH is treated as an empty one.
std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    // With <=, the empty part after a final colon is tried too: for "/bin:" the second round
    // starts at 5, the size, and tries ".".
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end == start ? "." : folders.substr(start, end - start);
        if (::access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
        start = end + 1;
    }
    return "";
}

std::string make_temporary_directory() {
    // mkdtemp replaces the six X in place, so the string must be writable and afterwards holds the
    // real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "zeltest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

void remove_tree(const std::string& path) {
    // With an error code, remove_all reports failure without throwing, so cleaning up cannot fail
    // a test.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::vector<std::string> list_directory(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(path)) {
        names.push_back(item.path().filename().string());
    }
    // directory_iterator promises no order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    // Opening truncates, so an older file is replaced whole. The folder has to exist already.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zel::test
