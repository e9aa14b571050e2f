/*
 * Formats messages in printf style and keeps one rewritable progress line on standard error. A
 * progress text is cut to the terminal's width, written from the start of the line and padded with
 * blanks over what a longer text before it left. The width kept in the caller's Progress links the
 * calls: showing sets it, clearing blanks that many columns and puts it back to 0, so a message
 * needs clear_progress first.
 */
#include "frontend/console_text.h"

#include <unistd.h>
#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <vector>

namespace zel {

std::string text_of(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The first pass used up args, so this one reads the copy. The extra byte is the terminating
    // zero, which the string already has room for.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void report(const char* format, ...) {
    std::fputs("zelbundle: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

}  // namespace zel

namespace zel {

void note_output_error(int& error) {
    // The first error is kept. errno must still be the failed print's, so call this before
    // anything that may change it; a stream error with errno 0 becomes EIO.
    if (error == 0 && std::ferror(stdout)) error = errno != 0 ? errno : EIO;
}

void report_output_error(int error) {
    report("cannot write to standard output: %s", std::strerror(error != 0 ? error : EIO));
    std::clearerr(stdout);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

namespace {

// The columns of the terminal on standard error: what it says, else $COLUMNS, else 80.
std::size_t terminal_columns() {
#ifdef _WIN32
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info) != 0 &&
        info.srWindow.Right > info.srWindow.Left) {
        // Right is the last column inside the window, so 0 to 79 gives 80.
        return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
    }
#else
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    if (const char* columns = std::getenv("COLUMNS"); columns != nullptr) {
        const long given = std::strtol(columns, nullptr, 10);
        if (given > 0 && given < 10000) return static_cast<std::size_t>(given);
    }
    return 80;
}

}  // namespace

std::string fit_to_columns(const std::string& text, std::size_t columns, std::size_t& shown) {
    // Where each character starts, a UTF-8 sequence counting as one (its continuation bytes are
    // 10xxxxxx).
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts.push_back(at);
    }
    const std::size_t room = columns > 1 ? columns - 1 : 0;
    if (starts.size() <= room) {
        shown = starts.size();
        return text;
    }
    if (room <= 3) {
        shown = 0;
        return {};
    }
    // The start and the end (a file's name), "..." between.
    const std::size_t head = (room - 3) / 2;
    // With 21 columns, room is 20, head 8 and tail 9: 8 + 3 + 9 = 20. Room is at least 4 here, so
    // tail is at least 1 and its index stays inside starts.
    const std::size_t tail = room - 3 - head;
    shown = room;
    return text.substr(0, starts[head]) + "..." + text.substr(starts[starts.size() - tail]);
}

void show_progress(Progress& progress, const std::string& text) {
    if (!progress.shown) return;
    std::size_t shown = 0;
    const std::string line = fit_to_columns(text, terminal_columns(), shown);
    std::fprintf(stderr, "\r%s", line.c_str());
    for (std::size_t i = shown; i < progress.width; ++i) std::fputc(' ', stderr);
    progress.width = shown;
    std::fflush(stderr);
}

void clear_progress(Progress& progress) {
    if (!progress.shown || progress.width == 0) return;
    std::fputc('\r', stderr);
    for (std::size_t i = 0; i < progress.width; ++i) std::fputc(' ', stderr);
    std::fputc('\r', stderr);
    std::fflush(stderr);
    progress.width = 0;
}

}  // namespace zel
