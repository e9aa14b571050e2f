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

// Bytes as lower-case hexadecimal digits, two per byte, and back. bytes_of_hex is false for
// anything else.
std::string hex_of(std::span<const std::uint8_t> bytes);
bool bytes_of_hex(std::string_view hex, std::vector<std::uint8_t>& bytes);

}  // namespace zel
