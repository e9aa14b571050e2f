// Numbers in bytes: big-endian in a bundle and its sounds, little-endian in the decompressor's
// control words and in WAV files. Callers check that the bytes are there.
#pragma once

#include <cstdint>
#include <vector>

namespace zel {

constexpr std::uint32_t load_be32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
           static_cast<std::uint32_t>(at[2]) << 8 | static_cast<std::uint32_t>(at[3]);
}

constexpr void store_be32(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

inline void append_be32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

constexpr std::uint32_t load_le16(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8;
}

constexpr std::uint32_t load_le32(const std::uint8_t* at) {
    return load_le16(at) | load_le16(at + 2) << 16;
}

constexpr void store_le16(std::uint8_t* at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

constexpr void store_le32(std::uint8_t* at, std::uint32_t value) {
    store_le16(at, value);
    store_le16(at + 2, value >> 16);
}

}  // namespace zel
