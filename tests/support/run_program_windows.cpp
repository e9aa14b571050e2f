// The Windows version of tests/run_program.h: programs started with CreateProcessW, their
// standard output and error read through pipes by two threads, standard input empty (NUL) or
// fed through a pipe. What a POSIX shell gives and Windows has no counterpart of (ulimit,
// stopping with SIGSTOP, a pseudo-terminal, closed standard descriptors) throws: the tests that
// need it are not built for Windows (tests/CMakeLists.txt says which, and why).
#include "tests/support/run_program.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace zel::test {

namespace {

// Converts UTF-8 to UTF-16 in two calls, the first only measuring. The length is passed
// explicitly, so no terminator is counted. Empty text returns early because the API treats a
// length of 0 as an error.
std::wstring widen(const std::string& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int wide = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(wide), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

// One argument quoted as the C runtime's parser reads it back.
std::wstring quoted(const std::wstring& argument) {
    // An empty argument has to be quoted, or it would disappear from the command line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the parser only before a quote, so they are counted until the
        // next character decides. Before a quote they are doubled and one more escapes the quote:
        // a single backslash and a quote become three backslashes and a quote. Before anything
        // else they are written unchanged.
        if (c == L'"') out.append(2 * backslashes + 1, L'\\');
        else out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Backslashes at the end come right before the closing quote, so they are doubled to keep them
    // from escaping it: two at the end become four.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

// The environment block: this process's variables, those of `options` over them.
std::wstring environment_block(const RunOptions& options) {
    std::vector<std::wstring> variables;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        // The block is a run of null-terminated strings ended by an empty one, so each step skips
        // one string and its terminator.
        for (const wchar_t* at = block; *at != L'\0'; at += std::wcslen(at) + 1) variables.emplace_back(at);
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : options.environment) {
        const std::wstring key = widen(name) + L"=";
        // The key includes the "=", so setting ZEL leaves ZEL_THREADS alone. Removing the old
        // entry first keeps the name from appearing twice in the block.
        std::erase_if(variables, [&key](const std::wstring& v) { return v.starts_with(key); });
        variables.push_back(key + widen(value));
    }
    std::wstring block;
    // The null has to be added as a character, since a string literal would stop at it. One more
    // after the last entry ends the block.
    for (const std::wstring& v : variables) block += v + L'\0';
    return block + L'\0';
}

// Reads all of a pipe's bytes, on a thread of its own.
void drain(HANDLE pipe, std::string& into) {
    // ReadFile fails once every handle to the pipe's write end is closed, and that is what ends
    // the loop. `into` belongs to this thread until it is joined.
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) into.append(buffer, got);
}

// Always throws, so the return statements after calls to it only satisfy the functions' return
// types.
void unsupported(const char* what) {
    throw std::runtime_error(std::string("not on Windows: ") + what);
}

ProgramRun run(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& directory, const RunOptions& options,
               const std::vector<unsigned char>* input) {
    // Checked before any handle is created, so a refusal leaves nothing to close.
    if (options.file_size_limit || options.address_space_limit) unsupported("ulimit");
    if (options.read_then_close != 0) unsupported("a reader that closes the pipe");
    if (!options.closed.empty()) unsupported("closed standard descriptors");

    // Handles are created inheritable so that the child can use its ends, and the flag is then
    // taken off the parent's ends. If the child inherited the write end of its own input, it would
    // not see end of file there.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
    HANDLE in_read = nullptr, in_write = nullptr;
    ::CreatePipe(&err_read, &err_write, &inherit, 0);
    ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
    // `out_read` stays null when output goes to a file, and the code below uses that to know that
    // there is nothing to read or close.
    if (options.out_file.empty()) {
        ::CreatePipe(&out_read, &out_write, &inherit, 0);
        ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    } else {
        out_write = ::CreateFileW(widen(options.out_file).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (input != nullptr) {
        ::CreatePipe(&in_read, &in_write, &inherit, 0);
        ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    } else {
        in_read = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                OPEN_EXISTING, 0, nullptr);
    }

    // No application name is passed to CreateProcessW, so it takes the program from the first word
    // of this line; quoting keeps a path with spaces in one piece.
    std::wstring command = quoted(widen(program));
    for (const std::string& argument : arguments) command += L" " + quoted(widen(argument));
    std::wstring environment = environment_block(options);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION process{};
    // The command line is passed as a writable buffer because CreateProcessW may modify it. The
    // flag CREATE_UNICODE_ENVIRONMENT says the block is UTF-16; without it the block would be read
    // as ANSI text. An empty `directory` means the test's own folder.
    const BOOL started = ::CreateProcessW(
        nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
        environment.data(), directory.empty() ? nullptr : widen(directory).c_str(), &startup, &process);
    ::CloseHandle(in_read);
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    // The parent has closed its copies of the child's ends by now, whether or not the start
    // worked. While it held a write end, drain would not see the end of the pipe.
    ProgramRun result;
    if (!started) {
        if (out_read != nullptr) ::CloseHandle(out_read);
        ::CloseHandle(err_read);
        if (in_write != nullptr) ::CloseHandle(in_write);
        throw std::runtime_error("CreateProcessW failed for " + program);
    }
    // Both readers start before any input is written, so a program that prints while it reads
    // cannot stall on a full output pipe. std::ref is needed because std::thread copies its
    // arguments, and the bytes have to land in `result`.
    std::thread out_reader;
    if (out_read != nullptr) out_reader = std::thread(drain, out_read, std::ref(result.out));
    std::thread err_reader(drain, err_read, std::ref(result.err));
    if (in_write != nullptr) {
        DWORD wrote = 0;
        for (std::size_t at = 0; at < input->size();) {
            // Sends at most 1 MiB at a time, which also keeps the size within a DWORD. An input of
            // 2,500,000 bytes is offered as 1,048,576, 1,048,576 and 402,848 if each write is
            // taken whole.
            const auto piece = static_cast<DWORD>(std::min<std::size_t>(input->size() - at, 1 << 20));
            // A write fails once the program has closed its input or ended; that only ends the
            // feeding and is not an error of the run. Closing the handle afterwards gives the
            // program its end of file.
            if (!::WriteFile(in_write, input->data() + at, piece, &wrote, nullptr)) break;
            at += wrote;
        }
        ::CloseHandle(in_write);
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    // The threads write into `result`, so both must be finished before it is returned. When output
    // went to a file, `out_reader` was never started and cannot be joined.
    if (out_reader.joinable()) out_reader.join();
    err_reader.join();
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    // Windows ends a crashed program with an exit code rather than a signal, so `signal` stays 0.
    // An access violation, 0xC0000005, shows up here as -1073741819. The peak memory is not
    // measured and stays 0 too.
    result.status = static_cast<int>(code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    if (out_read != nullptr) ::CloseHandle(out_read);
    ::CloseHandle(err_read);
    return result;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const RunOptions& options) {
    return run(program, arguments, directory, options, nullptr);
}

ProgramRun run_program_with_input(const std::string& program,
                                  const std::vector<std::string>& arguments,
                                  const std::string& directory,
                                  const std::vector<unsigned char>& input) {
    return run(program, arguments, directory, {}, &input);
}

StartedProgram start_program(const std::string&, const std::vector<std::string>&, const std::string&,
                             const RunOptions&) {
    unsupported("a program stopped while it works");
    return {};
}

ProgramRun finish_program(StartedProgram&) {
    unsupported("a program stopped while it works");
    return {};
}

bool stop_while_writing(pid_t, int, const std::string&) {
    unsupported("SIGSTOP");
    return false;
}

ProgramRun interrupt_while_writing(const std::string&, const std::vector<std::string>&, const std::string&,
                                   const std::string&, int, bool&, const RunOptions&) {
    unsupported("a program stopped while it writes");
    return {};
}

ProgramRun run_program_on_terminal(const std::string&, const std::vector<std::string>&,
                                   const std::string&) {
    unsupported("a pseudo-terminal");
    return {};
}

std::string program_on_path(const std::string& name) {
    wchar_t found[MAX_PATH];
    const std::wstring wide = widen(name);
    // With a null path SearchPathW uses the system's own search order, which takes in more folders
    // than PATH. The ".exe" is added only to a name that has no extension.
    if (::SearchPathW(nullptr, wide.c_str(), L".exe", MAX_PATH, found, nullptr) == 0) return "";
    return std::filesystem::path(found).string();
}

std::string make_temporary_directory() {
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    static std::atomic<unsigned> count{0};
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The process number keeps test programs running side by side apart, and the atomic
        // counter does the same for calls and threads within one.
        const std::filesystem::path folder =
            base / ("zeltest." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(count++));
        std::error_code error;
        // create_directory returns false without an error when the folder already exists, for
        // instance left by an earlier process with the same number, so the next count is tried.
        if (std::filesystem::create_directory(folder, error)) return folder.string();
    }
    throw std::runtime_error("no temporary folder could be made");
}

bool make_symbolic_link(const std::string& target, const std::string& path) {
    const std::wstring name = widen(path);
    // The flag lets an account without the symbolic link privilege make links when developer mode
    // is on.
    if (!::CreateSymbolicLinkW(name.c_str(), widen(target).c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        return false;
    }
    // Made, and not only said to be.
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    // A symbolic link is a reparse point, and GetFileAttributesW describes the link itself, not
    // its target, so a link to a missing file still passes.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

namespace {

// Asks for no access rights, which is enough to read the file's identity, and shares everything so
// that a file open elsewhere does not get in the way. CreateFileW needs FILE_FLAG_BACKUP_SEMANTICS
// to open a folder.
bool identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& information) {
    const HANDLE file = ::CreateFileW(widen(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = ::GetFileInformationByHandle(file, &information) != 0;
    ::CloseHandle(file);
    return known;
}

}  // namespace

// A file index is unique only within its volume, so the serial number is compared as well. A path
// that cannot be opened makes the answer false.
bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION first{};
    BY_HANDLE_FILE_INFORMATION second{};
    return identify(a, first) && identify(b, second) &&
           first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
           first.nFileIndexHigh == second.nFileIndexHigh && first.nFileIndexLow == second.nFileIndexLow;
}

std::string host_name() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // Goes in as the buffer's size, including room for the terminator.
    DWORD size = sizeof name;
    return ::GetComputerNameA(name, &size) ? std::string(name) : std::string();
}

std::int64_t this_process() { return static_cast<std::int64_t>(::GetCurrentProcessId()); }

std::int64_t ended_process() {
    // This test program again, listing its tests, waited for.
    wchar_t self[MAX_PATH];
    if (::GetModuleFileNameW(nullptr, self, MAX_PATH) == 0) throw std::runtime_error("no module name");
    // Listing the tests makes the copy exit without running any, so it does not come back here and
    // start another. This relies on the test program handling GoogleTest's options.
    std::wstring command = quoted(self) + L" --gtest_list_tests";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &process)) {
        throw std::runtime_error("CreateProcessW failed");
    }
    ::WaitForSingleObject(process.hProcess, INFINITE);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    // The number is still in `process` after the handles are closed; with them closed, Windows is
    // free to use it again.
    return static_cast<std::int64_t>(process.dwProcessId);
}

void unset_environment(const std::string& name) { ::_putenv_s(name.c_str(), ""); }

bool on_windows() { return true; }

bool permissions_bind() { return false; }

}  // namespace zel::test
