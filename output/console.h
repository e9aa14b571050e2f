// The extractor's console: each diagnostic as its message text, in the order they arise, kept
// and, when `echo` is set, also written there at once (standard output in zelextract).
#pragma once

#include <cstdio>
#include <string>

#include "format/diagnostic.h"
#include "output/messages.h"

namespace zel {

struct Console {
    std::string text;           // everything said so far, byte for byte, when keep_text is set
    std::FILE* echo = nullptr;  // where each message also goes as it is said
    bool keep_text = true;      // off in the programs: a broken sound can say a great deal
    int echo_error = 0;         // the errno of the first write to `echo` that failed
    bool to_terminal = false;   // `echo` is a terminal: the bundle's bytes in messages escaped
};

void say(Console& console, const Diagnostic& diagnostic);

// A sink that says each diagnostic on `console`, which must outlive it.
DiagnosticSink console_sink(Console& console);

}  // namespace zel
