#include "frontend/console_text.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zel {

namespace {

void append_hex(std::string& out, const char* format, unsigned value) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

// Appends `bytes` with quotes and backslashes escaped, printable ASCII as it is and every other
// byte written with `hex`.
void append_escaped(std::string& out, std::string_view bytes, const char* hex) {
    for (const char c : bytes) {
        const unsigned byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            append_hex(out, hex, byte);
        }
    }
}

}  // namespace

std::string printable(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    append_escaped(out, bytes, "\\x%02X");
    return out;
}

std::string tag_bytes(Tag tag) {
    std::string bytes;
    for (unsigned i = 0; i < 4; ++i) bytes += static_cast<char>(tag_byte(tag, i));
    return bytes;
}

std::string message_line(std::string_view messages) {
    if (messages.ends_with('\n')) messages.remove_suffix(1);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = messages.find('\n', start);
        out += printable(messages.substr(start, end - start));
        if (end == std::string_view::npos) break;
        out += "; ";
        start = end + 1;
    }
    return out;
}

}  // namespace zel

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
