#include "frontend/console_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zel {

std::string text_of(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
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
    if (error == 0 && std::ferror(stdout)) error = errno != 0 ? errno : EIO;
}

void report_output_error(int error) {
    report("cannot write to standard output: %s", std::strerror(error != 0 ? error : EIO));
    std::clearerr(stdout);
}

bool stderr_is_terminal() { return ::isatty(STDERR_FILENO) == 1; }

void show_progress(Progress& progress, const std::string& text) {
    if (!progress.shown) return;
    std::fprintf(stderr, "\r%s", text.c_str());
    for (std::size_t i = text.size(); i < progress.width; ++i) std::fputc(' ', stderr);
    progress.width = text.size();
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
