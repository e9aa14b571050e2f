/*
 * Turns a diagnostic into console text by looking up its kind in message_texts, which gives a
 * format and the set of fields that the format takes. append_message() switches on that set to
 * pass the right arguments to snprintf, then appends the result. For a terminal, the four %c of a
 * tag are replaced by one %s and the tag is escaped first. message_names_entry() reads the same
 * table, so a kind's row decides both answers.
 */
#include "output/messages.h"

#include <cstdio>
#include <cstring>

namespace zel {

namespace {

// Which of the diagnostic's fields a message's format takes, in its order.
enum class Arguments : std::uint8_t {
    none,
    name,         // %s
    count,        // %d: value
    entry,        // %d
    entry_tag,    // %d %c%c%c%c
    entry_count,  // %d %d: entry, value
    codec,        // %d: value, as a signed 32-bit number
    block_entry,  // %zu %d
    tag,          // %c%c%c%c
    name_error,   // %s %s: name, the system's text for the error
};

// `arguments` must agree with the conversions in `format` in number, order and type: snprintf gets
// the format from the table and trusts the match.
struct MessageText {
    DiagnosticKind kind;
    Arguments arguments;
    const char* format;
};

// Indexed by DiagnosticKind.
constexpr MessageText message_texts[] = {
    {DiagnosticKind::bundle_unopenable, Arguments::name, "Unable to open ZEL music bundle: %s"},
    {DiagnosticKind::header_short, Arguments::none, "ZEL music bundle truncated\n"},
    {DiagnosticKind::directory_past_end, Arguments::none, "ZEL music bundle truncated\n"},
    {DiagnosticKind::directory_cut, Arguments::none, "ZEL music bundle truncated\n"},
    {DiagnosticKind::directory_unreadable, Arguments::none, "ZEL music bundle truncated\n"},
    {DiagnosticKind::few_entries, Arguments::count, "ZEL music bundle has only %d entries\n"},
    {DiagnosticKind::entry_truncated, Arguments::entry, "Compressed sound %d truncated\n"},
    {DiagnosticKind::entry_unreadable, Arguments::entry, "Compressed sound %d truncated\n"},
    {DiagnosticKind::invalid_header, Arguments::entry_tag, "Compressed sound %d invalid (%c%c%c%c)"},
    {DiagnosticKind::too_many_blocks, Arguments::entry_count,
     "Compressed sound %d has too many blocks (%d)\n"},
    {DiagnosticKind::unknown_codec, Arguments::codec, "Unknown codec %d!\n"},
    {DiagnosticKind::corrupt_block, Arguments::block_entry,
     "Corrupt block %zu in compressed sound %d\n"},
    {DiagnosticKind::too_large, Arguments::entry, "Compressed sound %d too large\n"},
    {DiagnosticKind::bad_sound_tag, Arguments::none, "Decompression of bundle sound failed"},
    {DiagnosticKind::unknown_chunk, Arguments::tag, "Unknown bundle header %c%c%c%c"},
    {DiagnosticKind::no_data_chunk, Arguments::entry, "Sound %d has no DATA chunk\n"},
    {DiagnosticKind::data_truncated, Arguments::entry, "Sound %d truncated\n"},
    {DiagnosticKind::write_failed, Arguments::name_error, "Unable to write %s: %s\n"},
    {DiagnosticKind::unknown_chunks_unshown, Arguments::entry,
     "Sound %d has too many unknown tags to show\n"},
};

constexpr bool table_in_kind_order() {
    // append_message uses the kind as an index without a search, so a row out of place would print
    // another kind's text. The build stops instead.
    for (std::size_t i = 0; i < std::size(message_texts); ++i) {
        if (static_cast<std::size_t>(message_texts[i].kind) != i) return false;
    }
    // Ties the number of rows to the last kind. A kind added after unknown_chunks_unshown must
    // take its place here, or its missing row would go unnoticed.
    return static_cast<std::size_t>(DiagnosticKind::unknown_chunks_unshown) + 1 == std::size(message_texts);
}
static_assert(table_in_kind_order());

// A format of a tag's four bytes with the tag as one string ("%s" for "%c%c%c%c").
std::string with_tag_string(const char* format) {
    std::string text = format;
    // "Unknown bundle header %c%c%c%c" becomes "Unknown bundle header %s"; other conversions, such
    // as the %d before the tag, stay where they are. The 8 is the length of the pattern.
    const std::size_t at = text.find("%c%c%c%c");
    if (at != std::string::npos) text.replace(at, 8, "%s");
    return text;
}

// A tag's bytes as a terminal is given them: printable ASCII as it is, any other byte \xHH.
std::string escaped_tag(Tag tag) {
    std::string text;
    for (unsigned i = 0; i < 4; ++i) {
        const unsigned byte = tag_byte(tag, i);
        // Backslashes and quotes pass unchanged here, unlike in printable(), so a tag byte that is
        // a backslash looks the same as the start of an escape.
        if (byte >= 0x20 && byte < 0x7f) {
            text += static_cast<char>(byte);
        } else {
            // A backslash, an x, two digits and the terminator fill the five bytes exactly.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", byte);
            text += hex;
        }
    }
    return text;
}

// A number of the diagnostic as the messages print it with %d.
int as_int(std::uint64_t value) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(value)); }

}  // namespace

void append_message(std::string& out, const Diagnostic& d, BundleBytes bytes) {
    const MessageText& text = message_texts[static_cast<std::size_t>(d.kind)];
    // Appended as plain text, without snprintf, so neither the buffer's size nor a format's rules
    // apply to these messages.
    if (text.arguments == Arguments::none) {
        out += text.format;
        return;
    }
    // Makes a terminated string for %s, which would stop at a zero byte inside the name.
    const std::string name(d.name);
    const auto t = [&d](unsigned index) { return static_cast<int>(tag_byte(d.tag, index)); };
    char buffer[512];
    int length = 0;
    switch (text.arguments) {
        case Arguments::none: break;
        case Arguments::name:
            length = std::snprintf(buffer, sizeof buffer, text.format, name.c_str());
            break;
        case Arguments::count:
        case Arguments::codec:
            // as_int keeps the low 32 bits and reads them as signed, so 0xFFFFFFFF prints as -1.
            length = std::snprintf(buffer, sizeof buffer, text.format, as_int(d.value));
            break;
        case Arguments::entry:
            length = std::snprintf(buffer, sizeof buffer, text.format, d.entry);
            break;
        case Arguments::entry_tag:
            // The format and its arguments must change together: the escaped form takes one string
            // where the raw form takes four characters. The temporary strings live until snprintf
            // has returned.
            length = bytes == BundleBytes::escaped
                         ? std::snprintf(buffer, sizeof buffer, with_tag_string(text.format).c_str(),
                                         d.entry, escaped_tag(d.tag).c_str())
                         : std::snprintf(buffer, sizeof buffer, text.format, d.entry, t(0), t(1),
                                         t(2), t(3));
            break;
        case Arguments::entry_count:
            length = std::snprintf(buffer, sizeof buffer, text.format, d.entry, as_int(d.value));
            break;
        case Arguments::block_entry:
            length = std::snprintf(buffer, sizeof buffer, text.format, d.block, d.entry);
            break;
        case Arguments::tag:
            length = bytes == BundleBytes::escaped
                         ? std::snprintf(buffer, sizeof buffer, with_tag_string(text.format).c_str(),
                                         escaped_tag(d.tag).c_str())
                         : std::snprintf(buffer, sizeof buffer, text.format, t(0), t(1), t(2), t(3));
            break;
        case Arguments::name_error:
            length = std::snprintf(buffer, sizeof buffer, text.format, name.c_str(),
                                   std::strerror(d.error));
            break;
    }
    // A negative length means that formatting failed; nothing is appended then.
    if (length <= 0) return;
    const std::size_t size = static_cast<std::size_t>(length);
    // snprintf returns the length the full text would have had, so a result of 600 means that 511
    // bytes and the terminator are in the buffer. Appending by length rather than up to the
    // terminator keeps the zero bytes that %c may have written.
    out.append(buffer, size < sizeof buffer ? size : sizeof buffer - 1);
}

bool message_names_entry(DiagnosticKind kind) {
    // A new value of Arguments whose format prints the entry needs a case here too; a new kind
    // that uses an existing value needs only its row.
    switch (message_texts[static_cast<std::size_t>(kind)].arguments) {
        case Arguments::entry:
        case Arguments::entry_tag:
        case Arguments::entry_count:
        case Arguments::block_entry: return true;
        default: return false;
    }
}

std::string message_text(const Diagnostic& diagnostic, BundleBytes bytes) {
    std::string text;
    append_message(text, diagnostic, bytes);
    return text;
}

}  // namespace zel
