/*
 * Formats each diagnostic once and hands the same text to the kept copy and to `echo`, so with
 * `to_terminal` the kept text is escaped too.
 */
#include "output/console.h"

#include <cerrno>

#include "output/messages.h"

namespace zel {

void say(Console& console, const Diagnostic& diagnostic) {
    if (console.echo == nullptr) {
        if (console.keep_text) append_message(console.text, diagnostic);
        return;
    }
    const std::string text =
        message_text(diagnostic, console.to_terminal ? BundleBytes::escaped : BundleBytes::raw);
    if (console.keep_text) console.text += text;
    // Later failures leave echo_error alone; EIO stands in when errno is 0.
    if (std::fwrite(text.data(), 1, text.size(), console.echo) != text.size() &&
        console.echo_error == 0) {
        console.echo_error = errno != 0 ? errno : EIO;
    }
}

DiagnosticSink console_sink(Console& console) {
    return [&console](const Diagnostic& diagnostic) { say(console, diagnostic); };
}

}  // namespace zel
