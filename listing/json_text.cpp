/*
 * Turns raw bytes into two text forms, characters and hexadecimal digits, and back, and writes and
 * tears down JSON values. Both decoders clear their output first and stop at the first bad input,
 * so after a false return the output may hold the part decoded so far.
 */
#include "listing/json_text.h"

namespace zel {

Json byte_text(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            // The code point of the byte's value, in UTF-8: two bytes.
            text += static_cast<char>(0xC0 | byte >> 6);
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

bool bytes_of_text(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            bytes += text[i];
            continue;
        }
        // Only the lead bytes C2 and C3 begin the characters U+0080 to U+00FF. A lead byte that
        // ends the text is refused before `++i` could step past it.
        if ((byte != 0xC2 && byte != 0xC3) || i + 1 == text.size()) return false;
        const auto next = static_cast<unsigned char>(text[++i]);
        if ((next & 0xC0) != 0x80) return false;
        // The pair C3 A9 gives 3 << 6 | 0x29, the byte E9.
        bytes += static_cast<char>((byte & 0x03) << 6 | (next & 0x3F));
    }
    return true;
}

void drop_json(Json& value) noexcept {
    if (value.is_array()) {
        Json::array_t& items = value.get_ref<Json::array_t&>();
        while (!items.empty()) {
            // The child is null before pop_back destroys it, so its destructor finds no container
            // to take apart.
            drop_json(items.back());
            items.pop_back();
        }
    } else if (value.is_object()) {
        Json::object_t& fields = value.get_ref<Json::object_t&>();
        while (!fields.empty()) {
            drop_json(fields.back().second);
            fields.pop_back();
        }
    }
    value = nullptr;  // an empty container asks no memory to free
}

// dump throws on a string that is not UTF-8, so bundle bytes have to go through byte_text before
// they reach a value.
std::string json_text(const Json& value, int indent) { return value.dump(indent, ' ', true); }

std::string hex_of(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (const std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0F];
    }
    return hex;
}

bool bytes_of_hex(std::string_view hex, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    if (hex.size() % 2 != 0) return false;
    auto value = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = value(hex[i]);
        const int low = value(hex[i + 1]);
        // The -1 for a character that is no digit must be caught before the shift and the cast
        // make a byte of it.
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return true;
}

}  // namespace zel
