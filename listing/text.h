// Bytes from a bundle made fit to show: printable text, a tag's bytes, an entry's messages on one
// line. The same rule for every front end (the programs' console, the page, a binding).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "format/diagnostic.h"
#include "format/format.h"

namespace zel {

// Printable ASCII as it is, except '\\' and '"' which get a backslash before them; every other
// byte as \xNN. Nothing a bundle holds can then move a terminal's cursor or end a line.
std::string printable(std::string_view bytes);

// The bytes of the whole UTF-8 character that starts at `at` in `bytes` (2 to 4 for one above
// ASCII, 1 for ASCII) and its code point; 0 when no valid character starts there (a stray or
// missing continuation byte, an overlong form, a surrogate, past U+10FFFF, the end of `bytes`).
std::size_t utf8_character(std::string_view bytes, std::size_t at, char32_t& code_point);

// A name the user gave (a file's path, a word of the command line) fit to print: as printable(),
// but each whole UTF-8 character from U+00A0 on is kept as it is, so that "Überraschung.wav"
// shows so. What could still move a terminal's cursor, reorder or hide text stays \xNN: C1
// controls, the line and paragraph separators, the marks of direction and zero width. A name of
// more than shown_name_bytes is cut there (at a whole character), with "...(N bytes in all)".
inline constexpr std::size_t shown_name_bytes = 400;
std::string printable_name(std::string_view bytes);

// A tag's four bytes in stored order.
std::string tag_bytes(Tag tag);

// The messages of one entry as one line: the line ends between them become "; ", the last one
// goes, and the rest is printable(). Messages that have no line end of their own run together.
std::string message_line(std::string_view messages);

// What is wrong with the bundle at `path` as a whole, in the words zelbundle and the page say it:
// it cannot be opened (bundle_unopenable), is no bundle (header_short, directory_past_end), its
// directory is cut short (directory_cut), or any other kind: it could not be read. With
// `cut_short_words`, a directory past the end of the file is said as a file that looks cut short
// (the page's words).
std::string bundle_problem_text(std::string_view path, const Diagnostic& problem, bool cut_short_words = false);

// The word of `words` that `word` was most likely meant to be, for a "did you mean": the one
// fewest letters away (a letter added, dropped, changed, or two next to each other swapped;
// ASCII case ignored), when at most a third of the word's letters (and at least one) differ; the
// first such word on a tie; "" when none is that near, or `word` is one of them.
std::string closest_word(std::string_view word, std::span<const std::string> words);

}  // namespace zel
