/*
 * Turns bytes from a bundle or a user into text fit to show, and finds the listed word nearest to
 * a given one. printable() escapes byte by byte through append_escaped(), while printable_name()
 * first asks utf8_character() for a whole character and escapes only what it may not keep.
 * message_line() and bundle_problem_text() build their text on these two. closest_word() stands
 * apart: it drops candidates by length, then ranks the rest by edit_distance().
 */
#include "listing/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zel {

namespace {

void append_hex(std::string& out, const char* format, unsigned value) {
    // Holds a backslash, an x, two digits and the terminator: five bytes for the values up to 0xFF
    // that append_escaped passes.
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

// Appends `bytes` with quotes and backslashes escaped, printable ASCII as it is and every other
// byte written with `hex`.
void append_escaped(std::string& out, std::string_view bytes, const char* hex) {
    for (const char c : bytes) {
        // Goes through unsigned char because a plain char may be signed, and 0xE9 would then
        // become a huge number.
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

std::size_t utf8_character(std::string_view bytes, std::size_t at, char32_t& code_point) {
    code_point = 0;
    if (at >= bytes.size()) return 0;
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned lead = byte(at);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t size = 0;
    char32_t value = 0;
    char32_t least = 0;
    // 0xC0 and 0xC1 could begin only overlong forms, and a lead above 0xF4 only values past
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2, value = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3, value = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4, value = lead & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    // `at` is below the size here, so the subtraction cannot wrap, and the loop's reads stay
    // inside `bytes`.
    if (bytes.size() - at < size) return 0;
    for (std::size_t i = 1; i < size; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) return 0;
        value = value << 6 | (byte(at + i) & 0x3Fu);
    }
    // Catches what the lead byte lets through: E0 80 80 gives 0, below 0x800; ED A0 80 gives the
    // surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    code_point = value;
    return size;
}

std::string printable_name(std::string_view given) {
    // A longer name is cut (at a whole UTF-8 character) and said so: the one place where what
    // the user gave is cut, for every message that echoes it.
    std::string_view bytes = given;
    if (bytes.size() > shown_name_bytes) {
        // bytes[end] is the first byte left out. While it is a continuation byte the cut steps
        // back, so a character at 399 and 400 moves the end to 399. Three steps at most, so a run
        // of stray continuation bytes costs no more of the name.
        std::size_t end = shown_name_bytes;
        while (end > shown_name_bytes - 3 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
        bytes = bytes.substr(0, end);
    }
    // Characters that show nothing of their own but change how the rest shows.
    const auto hidden = [](char32_t c) {
        return c == 0xFEFF || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
               (c >= 0x2066 && c <= 0x2069);
    };
    std::string out;
    out.reserve(bytes.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
        char32_t code_point = 0;
        const std::size_t size = utf8_character(bytes, at, code_point);
        // A refused character loses one byte per round: U+200B gives \xE2, then 80 and 8B start no
        // character and follow as \x80\x8B.
        if (size > 1 && code_point >= 0xA0 && !hidden(code_point)) {
            out += bytes.substr(at, size);
            at += size;
        } else {
            append_escaped(out, bytes.substr(at, 1), "\\x%02X");
            ++at;
        }
    }
    if (bytes.size() < given.size()) out += "...(" + std::to_string(given.size()) + " bytes in all)";
    return out;
}

std::string tag_bytes(Tag tag) {
    std::string bytes;
    for (unsigned i = 0; i < 4; ++i) bytes += static_cast<char>(tag_byte(tag, i));
    return bytes;
}

std::string message_line(std::string_view messages) {
    // Otherwise the final line end would leave a "; " behind: "a\nb\n" becomes "a; b".
    if (messages.ends_with('\n')) messages.remove_suffix(1);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = messages.find('\n', start);
        // On the last message `end` is npos and the count exceeds what is left; substr clamps it.
        out += printable(messages.substr(start, end - start));
        if (end == std::string_view::npos) break;
        out += "; ";
        start = end + 1;
    }
    return out;
}

std::string bundle_problem_text(std::string_view path, const Diagnostic& problem, bool cut_short_words) {
    // Quotes inside the path come back escaped, so it cannot close the pair put round it here.
    const std::string shown = "\"" + printable_name(path) + "\"";
    const auto number = [](std::uint64_t value) { return std::to_string(value); };
    switch (problem.kind) {
        case DiagnosticKind::bundle_unopenable:
            return "cannot open bundle " + shown + ": " +
                   (problem.error == EINVAL ? "it is not a regular file" : std::strerror(problem.error));
        case DiagnosticKind::header_short:
            return shown + " is not a ZEL music bundle: it is " + number(problem.value) +
                   " bytes long, less than the " + number(bundle_header_size) + "-byte header";
        case DiagnosticKind::directory_past_end:
            if (problem.tag == comp_tag || cut_short_words) {
                return shown + ": the file ends at byte " +
                       number(problem.limit) + " but its directory starts at byte " +
                       number(problem.value) + ": it looks cut short (an interrupted download?)";
            }
            return shown + " is not a ZEL music bundle: the file ends at byte " +
                   number(problem.limit) + " but its directory would start at byte " +
                   number(problem.value);
        case DiagnosticKind::directory_cut:
            return "bundle " + shown + " is truncated: its header lists " + number(problem.value) +
                   " directory records, only " + number(problem.limit) + " fit in the file";
        default: return "cannot read bundle " + shown + ": it changed or failed while being read";
    }
}

namespace {

char folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The edits from `a` to `b`: letters added, dropped or changed, and neighbours swapped.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    const std::size_t columns = b.size() + 1;
    // Three rows are enough: a cell needs the row above and, for a swap, the one above that. After
    // round i, last[j] is the distance from the first i letters of `a` to the first j of `b`.
    std::vector<std::size_t> rows(3 * columns);
    std::size_t* before = rows.data();
    std::size_t* last = before + columns;
    std::size_t* row = last + columns;
    for (std::size_t j = 0; j < columns; ++j) last[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j < columns; ++j) {
            const bool same = folded(a[i - 1]) == folded(b[j - 1]);
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + (same ? 0u : 1u)});
            // Swapped neighbours cost one edit: "ab" to "ba" takes before[0] + 1 = 1 instead of
            // two changes.
            if (i > 1 && j > 1 && folded(a[i - 1]) == folded(b[j - 2]) &&
                folded(a[i - 2]) == folded(b[j - 1])) {
                row[j] = std::min(row[j], before[j - 2] + 1);
            }
        }
        // The finished row becomes `last` and the oldest is reused as `row`, which is overwritten
        // before it is read.
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

}  // namespace

std::string closest_word(std::string_view word, std::span<const std::string> words) {
    // Words far longer than any name or option are not looked at: the work grows with both.
    constexpr std::size_t longest = 256;
    if (word.empty() || word.size() > longest) return {};
    // Seven letters allow 2 edits, two letters 1. `best` starts one higher so that a distance
    // equal to the limit is still accepted.
    const std::size_t allowed = std::max<std::size_t>(1, word.size() / 3);
    std::size_t best = allowed + 1;
    std::string found;
    for (const std::string& candidate : words) {
        if (candidate.size() > longest) continue;
        const std::size_t larger = std::max(candidate.size(), word.size());
        // One edit changes the length by at most one, so a larger difference rules the candidate
        // out without building the table.
        if (larger - std::min(candidate.size(), word.size()) > allowed) continue;
        const std::size_t distance = edit_distance(word, candidate);
        // Ends the search even if a near word was already found; a word differing only in ASCII
        // case counts as present.
        if (distance == 0) return {};
        if (distance < best) {
            best = distance;
            found = candidate;
        }
    }
    return found;
}

}  // namespace zel
