// Bytes from a bundle or from the command line made fit to print, and what goes on standard
// error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zelmusic/text.h"

namespace zel {

// Bytes made fit to print (a name the user gave: printable_name), a tag's bytes and an entry's messages on one line: the library's rule
// (zelmusic/text.h), the same on the page.
using zelmusic::message_line;
using zelmusic::printable;
using zelmusic::printable_name;
inline std::string tag_bytes(std::uint32_t tag) { return zelmusic::tag_text(tag); }

// "zelbundle: " and the printf-style message, with a line end, on standard error.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The printf-style message as a string.
std::string text_of(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The errno of a failed write to standard output, once `error` has none: after each print whose
// failure should say why.
void note_output_error(int& error);

// "zelbundle: cannot write to standard output: " and why. The error is taken off standard
// output, so that it is not said again at the end.
void report_output_error(int error);

// A progress line on standard error, rewritten in place; used only when that is a terminal.
struct Progress {
    bool shown = false;     // whether the line is used at all
    std::size_t width = 0;  // of the text on it now
};

bool stderr_is_terminal();
// The progress line: `text` cut to the terminal's width, never wrapping, over the one before.
void show_progress(Progress& progress, const std::string& text);
// `text` cut to fit a line of `columns` without reaching its last column (where a terminal may
// wrap), its characters counted as UTF-8: its start and its end with "..." between; `shown` gets
// its characters.
std::string fit_to_columns(const std::string& text, std::size_t columns, std::size_t& shown);
// Blanks the line, before a message or at the end.
void clear_progress(Progress& progress);

}  // namespace zel
