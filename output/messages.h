// The extractor's console text for each diagnostic, byte for byte as it prints it. Four of the
// messages have no line end of their own, so they run together with the next one.
#pragma once

#include <string>

#include "format/diagnostic.h"

namespace zel {

// Appends the text of `diagnostic`. "%c" of a zero tag byte puts a zero byte into the text.
void append_message(std::string& out, const Diagnostic& diagnostic);

std::string message_text(const Diagnostic& diagnostic);

// Whether the text of `kind` names the entry by its index (once).
bool message_names_entry(DiagnosticKind kind);

}  // namespace zel
