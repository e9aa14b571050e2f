#include "listing/text.h"

#include <cerrno>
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

std::string bundle_problem_text(std::string_view path, const Diagnostic& problem, bool cut_short_words) {
    const std::string shown = "\"" + printable(path) + "\"";
    const auto number = [](std::uint64_t value) { return std::to_string(value); };
    switch (problem.kind) {
        case DiagnosticKind::bundle_unopenable:
            return "cannot open bundle " + shown + ": " +
                   (problem.error == EINVAL ? "it is not a regular file" : std::strerror(problem.error));
        case DiagnosticKind::header_short:
            return shown + " is not a ZEL music bundle: it is " + number(problem.value) +
                   " bytes long, less than the " + number(bundle_header_size) + "-byte header";
        case DiagnosticKind::directory_past_end:
            if (cut_short_words) {
                return shown + ": the file ends at byte " + number(problem.limit) +
                       " but its directory starts at byte " + number(problem.value) +
                       ": it looks cut short (an interrupted download?)";
            }
            return shown + " is not a ZEL music bundle: its directory would start at byte " +
                   number(problem.value) + ", past the end of the file (" + number(problem.limit) +
                   " bytes)";
        case DiagnosticKind::directory_cut:
            return "bundle " + shown + " is truncated: its header lists " + number(problem.value) +
                   " directory records, only " + number(problem.limit) + " fit in the file";
        default: return "cannot read bundle " + shown + ": it changed or failed while being read";
    }
}

}  // namespace zel
