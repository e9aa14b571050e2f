// Bytes from a bundle made fit to show: printable text, a tag's bytes, an entry's messages on one
// line. The same rule for every front end (the programs' console, the page, a binding).
#pragma once

#include <string>
#include <string_view>

#include "format/diagnostic.h"
#include "format/format.h"

namespace zel {

// Printable ASCII as it is, except '\\' and '"' which get a backslash before them; every other
// byte as \xNN. Nothing a bundle holds can then move a terminal's cursor or end a line.
std::string printable(std::string_view bytes);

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

}  // namespace zel
