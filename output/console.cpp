#include "output/console.h"

#include <cstdarg>

namespace zel {

void say(Console& console, std::string_view message) {
    if (console.keep_text) console.text.append(message);
    if (console.echo != nullptr) std::fwrite(message.data(), 1, message.size(), console.echo);
}

void say_format(Console& console, const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (length < 0) return;
    std::size_t size = static_cast<std::size_t>(length);
    if (size >= sizeof buffer) size = sizeof buffer - 1;
    say(console, std::string_view(buffer, size));
}

}  // namespace zel
