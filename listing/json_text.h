// JSON as the library writes and reads it (list rows, the manifest), with nlohmann-json: objects keep their fields in the
// order written, and byte strings from a bundle (names, messages, chunk bytes), which need not be
// UTF-8, are carried so that no bytes can make a dump fail.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zel {

using Json = nlohmann::ordered_json;

// A JSON string in which each byte stands for the code point of its value, U+0000 to U+00FF.
Json byte_text(std::string_view bytes);

// The bytes of such a string again. False when it holds a code point above U+00FF.
bool bytes_of_text(const std::string& text, std::string& bytes);

// The value as JSON text, in ASCII alone (other characters as \u escapes); `indent` as
// nlohmann's dump takes it (-1: all on one line).
std::string json_text(const Json& value, int indent = -1);

// Empties `value` from its innermost values out, so that it is null with nothing freed by
// nlohmann's own destructor, which takes memory (a list of the children) to free a container
// and so could throw out of a destructor when memory runs out. Recursive: for values of a
// bounded depth (the library builds none deeper than a few levels, and reads none deeper than
// the manifest's limit).
void drop_json(Json& value) noexcept;

// A value that is dropped so when it goes: for every container the library builds, so that
// running out of memory while one is built or read unwinds without an allocation.
struct HeldJson {
    Json value;
    HeldJson() = default;
    explicit HeldJson(Json given) : value(std::move(given)) {}
    HeldJson(const HeldJson&) = delete;
    HeldJson& operator=(const HeldJson&) = delete;
    ~HeldJson() { drop_json(value); }
};

// Bytes as lower-case hexadecimal digits, two per byte, and back. bytes_of_hex is false for
// anything else.
std::string hex_of(std::span<const std::uint8_t> bytes);
bool bytes_of_hex(std::string_view hex, std::vector<std::uint8_t>& bytes);

}  // namespace zel
