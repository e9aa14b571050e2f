// Bytes from a bundle as text: made fit to show on a terminal or in a page, and carried in JSON
// text whatever they are. Names, messages and chunk bytes of a bundle need not be UTF-8, nor
// printable.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "zelmusic/diagnostic.h"
#include "zelmusic/export.h"

namespace zelmusic {

// Printable ASCII as it is, except '\\' and '"' which get a backslash before them; every other
// byte as \xNN (upper-case digits). Nothing a bundle holds can then move a terminal's cursor or
// end a line.
ZELMUSIC_EXPORT std::string printable(std::string_view bytes);

// A name the user gave (a file's path, a word of the command line) fit to print: as printable(),
// but each whole UTF-8 character from U+00A0 on is kept as it is ("Überraschung.wav" shows so).
// What could still move a terminal's cursor, reorder or hide text stays \xNN: C1 controls, the
// line and paragraph separators, the marks of direction and of zero width. A bundle's own bytes
// (record names, chunk text) go through printable() instead. A name of more than 400 bytes is
// cut there, at a whole character, and "...(N bytes in all)" follows: every message that echoes
// what the user gave stays short.
ZELMUSIC_EXPORT std::string printable_name(std::string_view bytes);

// A tag's four bytes in stored order (the first in the top 8 bits of `tag`), as they are.
ZELMUSIC_EXPORT std::string tag_text(std::uint32_t tag);

// An entry's messages (as diagnostic_text gives them, run together) on one line: the line ends
// between them become "; ", the last one goes, and the rest is printable().
ZELMUSIC_EXPORT std::string message_line(std::string_view messages);

// Bytes as a JSON string, quotes included, in ASCII alone: each byte stands for the code point
// of its value, U+0000 to U+00FF, so that any bytes make valid JSON ("\u00e9" for the byte 0xE9).
ZELMUSIC_EXPORT std::string json_string(std::string_view bytes);

// The bytes of a JSON string that json_string made, or any JSON string of code points up to
// U+00FF: false, with `bytes` empty, when `json` is not one JSON string (whitespace around it
// allowed) or holds a code point above U+00FF.
ZELMUSIC_EXPORT bool bytes_of_json_string(std::string_view json, std::string& bytes);

// The words for a bundle whose directory would start past the end of the file
// (directory_past_end): as zelbundle says it ("is not a ZEL music bundle: its directory would
// start at byte M, past the end of the file (N bytes)"), or as a file that looks cut short, as
// the page says it ("the file ends at byte N but its directory starts at byte M: it looks cut
// short (an interrupted download?)"). Every other problem has the same words in both.
enum class ProblemWords : std::uint8_t { programs = 0, cut_short = 1 };

// What is wrong with the bundle at `path` as a whole, in the words zelbundle and the page say it:
// `problem` is the diagnostic of an open (bundle_unopenable, header_short, directory_past_end,
// directory_cut); any other kind says the bundle could not be read (it changed since it was
// opened, or an I/O error).
ZELMUSIC_EXPORT std::string bundle_problem_text(std::string_view path, const Diagnostic& problem,
                                                ProblemWords words = ProblemWords::programs);

// The word of `words` that `word` was most likely meant to be, for a "did you mean" (a command,
// an option): the one fewest edits away (a letter added, dropped or changed, or two neighbours
// swapped; ASCII case ignored) when at most a third of its letters, and at least one, differ; the
// first on a tie; "" when none is that near or `word` is one of them.
ZELMUSIC_EXPORT std::string closest_word(std::string_view word, std::span<const std::string> words);

// That a read of the bundle failed inside an entry, in the words zelbundle says it: "the bundle
// could not be read: " and why, from `error` (the errno of the read; 0 when the file was shorter
// than when it was opened).
ZELMUSIC_EXPORT std::string entry_unreadable_text(int error);

}  // namespace zelmusic
