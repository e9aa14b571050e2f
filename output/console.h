// The tool's console: messages in the order they arise, kept as text and, when `echo` is set,
// also written there at once (standard output in the programs; nothing in tests).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zel {

struct Console {
    std::string text;             // everything said so far, byte for byte, when keep_text is set
    std::FILE* echo = nullptr;    // where each message also goes as it is said
    bool keep_text = true;        // off in the programs: a broken sound can say a great deal
};

void say(Console& console, std::string_view message);

// printf-style. "%c" of a zero byte puts a zero byte into the text, as the format says.
void say_format(Console& console, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace zel
