// The extractor's console text for each diagnostic, byte for byte as it prints it. Four of the
// messages have no line end of their own, so they run together with the next one.
#pragma once

#include <cstdint>
#include <string>

#include "format/diagnostic.h"

namespace zel {

// How the bytes of the bundle that a message holds (a tag) are written: as they are, or, for a
// terminal, each byte that is not printable ASCII as \xHH, so that no bundle can send the
// terminal a control sequence.
enum class BundleBytes : std::uint8_t { raw, escaped };

// Appends the text of `diagnostic`. "%c" of a zero tag byte puts a zero byte into the raw text.
void append_message(std::string& out, const Diagnostic& diagnostic,
                    BundleBytes bytes = BundleBytes::raw);

std::string message_text(const Diagnostic& diagnostic, BundleBytes bytes = BundleBytes::raw);

// Whether the text of `kind` names the entry by its index (once).
bool message_names_entry(DiagnosticKind kind);

}  // namespace zel
