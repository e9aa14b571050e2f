#include "output/console.h"

#include "output/messages.h"

namespace zel {

void say(Console& console, const Diagnostic& diagnostic) {
    if (console.echo == nullptr) {
        if (console.keep_text) append_message(console.text, diagnostic);
        return;
    }
    const std::string text = message_text(diagnostic);
    if (console.keep_text) console.text += text;
    std::fwrite(text.data(), 1, text.size(), console.echo);
}

DiagnosticSink console_sink(Console& console) {
    return [&console](const Diagnostic& diagnostic) { say(console, diagnostic); };
}

}  // namespace zel
