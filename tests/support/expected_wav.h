// What the WAV files should hold, from the format's rules written out here rather than from the
// output code under test: the file names, the 12-bit widening, and little-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zel::test {

// "zelmusic" and the entry index in three digits, ".wav".
std::string wav_name(int index);

// The WAV sample data of a 12-bit sound whose e = `length` sample bytes start at `offset` in
// `sound`: each group of three bytes b0 b1 b2 (a byte past the end of the sound is 0) gives the
// samples b0 + 256 * lo(b1) and b2 + 256 * hi(b1), each written as (v - 2048) * 16, 16 bits
// little-endian; the data is floor(4e / 3) + 3 bytes, those that no group fills 0.
std::vector<std::uint8_t> widened_12bit(const std::vector<std::uint8_t>& sound, std::size_t offset,
                                        std::size_t length);

// The same for a sound that is its sample bytes alone.
std::vector<std::uint8_t> widened_12bit(const std::vector<std::uint8_t>& samples);

// Little-endian numbers of 2 and 4 bytes at `at`.
std::uint32_t le16(std::span<const std::uint8_t> bytes, std::size_t at);
std::uint32_t le32(std::span<const std::uint8_t> bytes, std::size_t at);

}  // namespace zel::test
