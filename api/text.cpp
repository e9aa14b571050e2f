// zelmusic/text.h over the library's text and JSON rules.
#include "zelmusic/text.h"

#include "api/diagnostics.h"
#include "listing/json_text.h"
#include "listing/entries.h"
#include "listing/text.h"

namespace zelmusic {

// Passes public text calls on to the library's own functions, converting arguments where the types
// differ; bytes_of_json_string alone has steps and failures of its own.
std::string printable(std::string_view bytes) { return zel::printable(bytes); }

std::string printable_name(std::string_view bytes) { return zel::printable_name(bytes); }

std::string tag_text(std::uint32_t tag) { return zel::tag_bytes(tag); }

std::string message_line(std::string_view messages) { return zel::message_line(messages); }

std::string json_string(std::string_view bytes) { return zel::json_text(zel::byte_text(bytes)); }

// `bytes` is empty after each false return, so a partial result never reaches the caller.
bool bytes_of_json_string(std::string_view json, std::string& bytes) {
    // `json` must not be a view of `bytes`, which is cleared before the parse.
    bytes.clear();
    // No callback and no exceptions: malformed JSON comes back as a discarded value, refused below
    // along with anything but a string.
    const zel::Json value = zel::Json::parse(json.begin(), json.end(), nullptr, false);
    if (value.is_discarded() || !value.is_string()) return false;
    if (zel::bytes_of_text(value.get_ref<const std::string&>(), bytes)) return true;
    bytes.clear();
    return false;
}

std::string bundle_problem_text(std::string_view path, const Diagnostic& problem, ProblemWords words) {
    return zel::bundle_problem_text(path, zel::api::to_internal(problem), words == ProblemWords::cut_short);
}

std::string closest_word(std::string_view word, std::span<const std::string> words) {
    return zel::closest_word(word, words);
}

std::string entry_unreadable_text(int error) { return zel::unreadable_text(error); }

}  // namespace zelmusic
