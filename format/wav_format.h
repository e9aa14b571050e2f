// The RIFF/WAVE file as the extractor writes it and as zelbundle reads it: chunk tags (compared in
// stored order, like the bundle's), and the numbers of a plain PCM header. Numbers in a WAV file
// are little-endian.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "format/format.h"

namespace zel {

inline constexpr Tag riff_tag = tag_of("RIFF");
inline constexpr Tag wave_tag = tag_of("WAVE");
inline constexpr Tag fmt_tag = tag_of("fmt ");
inline constexpr Tag wav_data_tag = tag_of("data");

inline constexpr std::uint32_t wav_pcm_format = 1;
inline constexpr std::uint32_t wav_extensible_format = 0xFFFE;
// The extensible form's sub-format for PCM, after its first two bytes (the format number).
inline constexpr std::array<std::uint8_t, 14> wav_pcm_subformat_tail = {
    0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The 44-byte header: "RIFF", its length, "WAVE", a 16-byte "fmt " chunk, the "data" chunk
// header. The RIFF length counts everything after its own field: the header's 36 further bytes
// and the sample data.
inline constexpr std::size_t wav_header_size = 44;
inline constexpr std::uint32_t wav_pcm_format_size = 16;
inline constexpr std::uint32_t wav_riff_overhead = 36;
static_assert(wav_header_size == 8 + wav_riff_overhead);

// Packed 12-bit samples are written widened to this many bits.
inline constexpr std::uint32_t wav_widened_bits = 16;

// The strict form of the file (extract --strict-wav) ends, after its data chunk, with a "LIST"
// chunk of type "INFO" that holds one "ISFT" chunk: the software that wrote the file, the text
// below with its zero byte. It tells a reader of the file that the data chunk holds the sound's
// samples exactly, with no padding. A chunk of odd length is followed by one pad byte, which its
// length does not count.
inline constexpr Tag wav_list_tag = tag_of("LIST");
inline constexpr Tag wav_info_tag = tag_of("INFO");
inline constexpr Tag wav_software_tag = tag_of("ISFT");
inline constexpr char wav_strict_software[] = "zelmusic";

// The files named by index: this stem, the index in at least three digits, ".wav"
// ("zelmusic007.wav").
inline constexpr char numbered_file_stem[] = "zelmusic";
inline constexpr std::uint32_t wav_software_size = sizeof wav_strict_software;  // 9
inline constexpr std::uint32_t wav_list_size = 4 + 8 + wav_software_size + wav_software_size % 2;
inline constexpr std::size_t wav_strict_trailer_size = 8 + wav_list_size;

}  // namespace zel
