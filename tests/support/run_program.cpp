/*
 * Forks a child for each run, gives it a clean signal state, limits, environment and descriptors,
 * executes the program in it and turns what it leaves into a ProgramRun. Ordinary runs send output
 * to files in a temporary folder, which are read back once the child has been reaped and then
 * deleted. Two cases read output while the program is still running: a pipe closed after a set
 * number of bytes, and a pseudo-terminal. A program left running is split into a start and a
 * finish, with StartedProgram carrying the process number and output folder between them; the
 * inotify code works in that gap to stop the program in the middle of a write.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// Reads until end of file. A read error ends the loop in the same way, so the caller gets whatever
// had arrived by then.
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

// A file that cannot be opened gives an empty string, so a child that failed before creating its
// output files looks like one that printed nothing.
std::string slurp_file(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return {};
    std::string text = slurp(fd);
    ::close(fd);
    return text;
}

// In the child: what a shell gives a command it starts in the foreground.
[[noreturn]] void exec_as_from_a_shell(const std::string& program,
                                       const std::vector<std::string>& arguments,
                                       const std::string& directory, const RunOptions& options,
                                       int in, int out, int err) {
    // Ignored signals stay ignored across exec, as does the signal mask, so both are reset here or
    // the program would inherit the test runner's. The numbers that refuse a change, such as
    // SIGKILL, just make signal() fail, which does no harm.
    for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // Lowers only the soft limit and keeps the hard one as it was read. Asking for more than the
    // hard limit fails, and the child then exits with 125 instead of running with a limit the test
    // did not ask for.
    auto limit = [](int resource, std::uint64_t bytes) {
        rlimit value{};
        ::getrlimit(resource, &value);
        value.rlim_cur = static_cast<rlim_t>(bytes);
        if (::setrlimit(resource, &value) != 0) ::_exit(125);
    };
    if (options.file_size_limit) limit(RLIMIT_FSIZE, *options.file_size_limit);
    if (options.address_space_limit) limit(RLIMIT_AS, *options.address_space_limit);
    // Set after the fork, so only the child's copy of the environment changes. The last argument
    // makes a value here replace one inherited from the test.
    for (const auto& [name, value] : options.environment) {
        if (::setenv(name.c_str(), value.c_str(), 1) != 0) ::_exit(125);
    }
    // The callers pass on the results of open unchecked, so a failed one is caught here. Setup
    // failures show up as exit statuses: 125 for a limit or variable, 126 for a descriptor or the
    // folder, 127 when the program cannot be executed.
    if (in < 0 || out < 0 || err < 0 || ::chdir(directory.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // The originals are closed once they are duplicated onto 0, 1 and 2, unless they already are
    // one of those. At a terminal all three are the same descriptor, so the second and third close
    // fail harmlessly.
    for (const int fd : {in, out, err}) {
        if (fd > 2) ::close(fd);
    }
    // Must come after the dup2 calls, which would otherwise open these numbers again.
    for (const int fd : options.closed) ::close(fd);
    // The pointers borrow the strings' own storage, and execv needs the null pointer at the end.
    // The working folder has already changed, so a relative program path is looked up from
    // `directory`; PATH is not searched.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

// Blocks until the child ends and reaps it, so it may be called once per child. It fills in
// everything except the output, which is left to the caller.
ProgramRun wait_for(pid_t child) {
    ProgramRun run;
    int status = 0;
    rusage usage{};
    // A signal caught by the test process can interrupt the wait, which is then simply taken up
    // again.
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) throw std::runtime_error("wait4 failed");
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Linux reports ru_maxrss in KiB, so no conversion is needed.
    run.peak_rss_kib = static_cast<std::uint64_t>(usage.ru_maxrss);
    return run;
}

// Runs the program with standard input empty, or `input` through a pipe.
ProgramRun run_with(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& directory, const RunOptions& options,
                    const std::vector<unsigned char>* input) {
    // Output goes to files, not pipes, so that a large output cannot stall the child.
    const std::string out_path = make_temporary_directory();
    // The child opens this path before it changes folder, so a relative `out_file` is taken from
    // the test's own folder, not from `directory`.
    const std::string out_file = options.out_file.empty() ? out_path + "/out" : options.out_file;
    const std::string err_file = out_path + "/err";
    // Close-on-exec keeps the program from inheriting spare pipe ends. The copies dup2 makes on 0
    // and 1 do not carry the flag, so those survive the exec.
    int pipe_ends[2] = {-1, -1};
    if (options.read_then_close > 0 && ::pipe2(pipe_ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    int input_ends[2] = {-1, -1};
    if (input != nullptr && ::pipe2(input_ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int in = input != nullptr ? input_ends[0] : ::open("/dev/null", O_RDONLY);
        const int out = options.read_then_close > 0
                            ? pipe_ends[1]
                            : ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        exec_as_from_a_shell(program, arguments, directory, options, in, out, err);
    }
    if (input != nullptr) {
        ::close(input_ends[0]);
        // A program that stops reading must not end the test: the test, not the child, lets a
        // closed pipe be an error rather than a signal.
        void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
        // A write may take only part of the data, so it goes on from where the last one stopped.
        // Writing all the input before collecting any output cannot deadlock, because the output
        // goes to files: run_program_with_input passes default options, so input is not combined
        // with `read_then_close`.
        for (std::size_t done = 0; done < input->size();) {
            const ssize_t put = ::write(input_ends[1], input->data() + done, input->size() - done);
            if (put <= 0) break;
            done += static_cast<std::size_t>(put);
        }
        ::close(input_ends[1]);
        std::signal(SIGPIPE, previous);
    }
    // The parent has to close its own write end first, or read would not see the end of the pipe
    // when the program exits early.
    std::string piped;
    if (options.read_then_close > 0) {
        ::close(pipe_ends[1]);
        char buffer[4096];
        while (piped.size() < options.read_then_close) {
            // Never asks for more than is still wanted: with a limit of 5000 and full reads, it
            // asks for 4096 bytes and then 904. The read end is closed before the wait, so a
            // program that keeps writing gets SIGPIPE rather than blocking on a full pipe.
            const std::size_t want = std::min(sizeof buffer, options.read_then_close - piped.size());
            const ssize_t got = ::read(pipe_ends[0], buffer, want);
            if (got <= 0) break;
            piped.append(buffer, static_cast<std::size_t>(got));
        }
        ::close(pipe_ends[0]);
    }
    // The files are complete only once the child has ended, so the wait comes before reading them,
    // and the folder is removed last.
    ProgramRun run = wait_for(child);
    run.out = options.read_then_close > 0 ? piped : options.out_file.empty() ? slurp_file(out_file) : "";
    run.err = slurp_file(err_file);
    remove_tree(out_path);
    return run;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const RunOptions& options) {
    return run_with(program, arguments, directory, options, nullptr);
}

ProgramRun run_program_with_input(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& directory,
                                  const std::vector<unsigned char>& input) {
    return run_with(program, arguments, directory, {}, &input);
}

ProgramRun run_program_on_terminal(const std::string& program,
                                   const std::vector<std::string>& arguments,
                                   const std::string& directory) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    // Copied into a string at once, because ptsname returns a pointer to static storage.
    const std::string terminal = ::ptsname(master);
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(master);
        // Only the child opens this end. If the parent held it too, its read on the master would
        // not fail when the program exits, and the loop below would not finish.
        const int slave = ::open(terminal.c_str(), O_RDWR);
        exec_as_from_a_shell(program, arguments, directory, {}, slave, slave, slave);
    }
    // Read while it runs, so that it never waits on a full terminal; the read fails once the
    // program's end of the terminal is closed.
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(master);
    // The child is reaped only after the terminal has been drained. Standard error is mixed into
    // `out`, so `err` stays empty.
    ProgramRun run = wait_for(child);
    run.out = std::move(out);
    return run;
}

std::string program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    // An empty entry means the current folder. For "a::b" the starts are 0, 2 and 3, which gives
    // "a", "." and "b"; the next start, 5, is past the size of 4 and ends the loop. The `<=` lets
    // a trailing colon count as one more empty entry.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end == start ? "." : folders.substr(start, end - start);
        if (::access((folder + "/" + name).c_str(), X_OK) == 0) return folder + "/" + name;
        start = end + 1;
    }
    return "";
}

// Returns right after the fork, without waiting for the exec. Every started program has to go to
// finish_program, which reaps the child and deletes the output folder.
StartedProgram start_program(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& directory, const RunOptions& options) {
    StartedProgram started;
    started.output_folder = make_temporary_directory();
    const std::string out_file = started.output_folder + "/out";
    const std::string err_file = started.output_folder + "/err";
    started.pid = ::fork();
    if (started.pid < 0) throw std::runtime_error("fork failed");
    if (started.pid == 0) {
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        exec_as_from_a_shell(program, arguments, directory, options, ::open("/dev/null", O_RDONLY),
                             out, err);
    }
    return started;
}

// Waits before reading, so the files are complete. The pid is reset because the number may be
// given to another process once the child has been reaped.
ProgramRun finish_program(StartedProgram& started) {
    ProgramRun run = wait_for(started.pid);
    started.pid = -1;
    run.out = slurp_file(started.output_folder + "/out");
    run.err = slurp_file(started.output_folder + "/err");
    remove_tree(started.output_folder);
    return run;
}

namespace {

// Whether the program has ended (it is not reaped).
bool ended(pid_t pid) {
    // With WNOHANG, waitid also returns 0 when nothing has happened yet, and si_pid then stays 0;
    // comparing it with the pid tells the two cases apart. WNOWAIT leaves the child for
    // finish_program to reap.
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == pid;
}

}  // namespace

// Stops the program first and looks for the file afterwards. Once stopped, the program can no
// longer rename or delete the file, so finding it then proves that the write was cut short.
bool stop_while_writing(pid_t pid, int watch, const std::string& directory) {
    alignas(inotify_event) char events[4096];
    for (;;) {
        pollfd waiting{watch, POLLIN, 0};
        // The timeout of 100 ms is there to notice a program that ended without making a matching
        // file; a plain read would then block forever.
        if (::poll(&waiting, 1, 100) == 0) {
            if (ended(pid)) return false;
            continue;
        }
        const ssize_t got = ::read(watch, events, sizeof events);
        if (got <= 0) return false;
        // One read can return several events of different lengths. Each is a fixed header followed
        // by `len` bytes of name, so both are added to reach the next.
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // The name is padded with null bytes up to `len`; building the string from a char
            // pointer stops at the first of them, so the suffix test sees the real ending.
            const std::string name = event->len > 0 ? event->name : "";
            if (!name.starts_with(".") || !name.ends_with(".tmp")) continue;
            ::kill(pid, SIGSTOP);
            // Not reaped if it ended instead: finish_program collects it.
            siginfo_t info{};
            // SIGSTOP takes effect some time after kill returns, so this waits until the program
            // has really stopped or ended before the file is looked at.
            if (::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT) != 0 ||
                info.si_code != CLD_STOPPED) {
                return false;
            }
            struct stat file {};
            if (::stat((directory + "/" + name).c_str(), &file) == 0) return true;
            ::kill(pid, SIGCONT);  // it was done with that one already
        }
    }
}

ProgramRun interrupt_while_writing(const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& directory, const std::string& out, int signal,
                                   bool& caught, const RunOptions& options) {
    caught = false;
    // The watch is in place before the program starts, so a file made in its first moments is not
    // missed. The folder `out` must already exist.
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, out.c_str(), IN_CREATE) < 0) {
        if (watch >= 0) ::close(watch);
        throw std::runtime_error("inotify failed for " + out);
    }
    StartedProgram started = start_program(program, arguments, directory, options);
    // inotify tells of every file made; the program ends before it is caught only if the machine
    // is very slow.
    caught = stop_while_writing(started.pid, watch, out);
    ::close(watch);
    // The signal is sent while the program is stopped and stays pending until SIGCONT, so the
    // program meets it with the temporary file still there. If it was not caught, no signal is
    // sent.
    if (caught) {
        ::kill(started.pid, signal);
        ::kill(started.pid, SIGCONT);
    }
    return finish_program(started);
}

std::string make_temporary_directory() {
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "zeltest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

bool make_symbolic_link(const std::string& target, const std::string& path) {
    return ::symlink(target.c_str(), path.c_str()) == 0;
}

// Inode numbers are unique only within one device, so both are compared. stat follows symbolic
// links, so a link and its target count as the same file; if either path cannot be examined the
// answer is false.
bool same_file(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string host_name() {
    char name[256] = {};
    // One byte is held back, so the zeroed array still ends in a null even if the name is cut
    // short.
    if (::gethostname(name, sizeof name - 1) != 0) return "";
    return name;
}

std::int64_t this_process() { return ::getpid(); }

std::int64_t ended_process() {
    const pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    // _exit skips the exit handlers and buffered output the child copied from the test process.
    // Because the child is then waited for, its number no longer belongs to a zombie, though the
    // system may use it again later.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void unset_environment(const std::string& name) { ::unsetenv(name.c_str()); }

bool on_windows() { return false; }

bool permissions_bind() { return ::geteuid() != 0; }

}  // namespace zel::test
