// WAV files for the tests of pack and replace, built here byte by byte (numbers little-endian).
#pragma once

#include <cstdint>
#include <string>

#include "tests/support/bundle_builder.h"

namespace zel::test {

void put_le(Bytes& out, std::uint32_t value, int bytes);
void set_le(Bytes& out, std::size_t at, std::uint32_t value, int bytes);

// A RIFF chunk: tag, length, body, a pad byte after an odd body.
Bytes riff_chunk(const std::string& tag, const Bytes& body);

// The 16-byte "fmt " body: `format` 1 for integer PCM, 3 for floats.
Bytes fmt_body(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits, std::uint32_t format = 1);

// The extensible form of the format chunk, whose sub-format starts with `sub_format` (1 PCM,
// 3 float).
Bytes extensible_fmt_body(std::uint32_t channels, std::uint32_t rate, std::uint32_t bits,
                          std::uint32_t sub_format);

// "RIFF", its length (or `riff_length`), "WAVE", the format chunk, `other_chunks`, the data chunk
// (its length field `data_length` when given, and no pad byte after it then).
Bytes wav_of(const Bytes& fmt, const Bytes& data, const Bytes& other_chunks = {});
Bytes wav_with_lengths(const Bytes& fmt, const Bytes& data, std::uint32_t riff_length,
                       std::uint32_t data_length);

// Little-endian 16-bit samples.
Bytes le16_samples(const std::vector<std::int32_t>& samples);

// Writes `name` in `folder`: a FLAC file (made by sox, which must be installed) whose header
// reads but whose frames lose sync halfway, so that it passes pack's checks and then cannot be
// read as it is packed. False when sox could not make it.
bool write_flac_that_breaks(const std::string& folder, const std::string& name);

}  // namespace zel::test
