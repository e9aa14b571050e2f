// The WAV output: a 44-byte RIFF/WAVE header, then the sample data. 12-bit sounds are widened
// to signed 16-bit; sounds of any other depth get a header with a data length of 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "format/wav_format.h"
#include "output/file_writer.h"
#include "output/sound_header.h"

namespace zel {

using WavHeader = std::array<std::uint8_t, wav_header_size>;

// The data length D: floor(4e / 3) + 3 for a 12-bit sound, 0 for every other depth.
std::uint32_t wav_data_length(const SoundFormat& format, std::uint32_t data_length);

// The header for a sound of `format` whose data chunk holds `wav_data` bytes (D).
WavHeader make_wav_header(const SoundFormat& format, std::uint32_t wav_data);

// The two forms of the file: the extractor's (a data length of D, its padding included, as
// zelextract writes it) and the strict form, for readers that hold a file to every RIFF rule.
enum class WavForm : std::uint8_t { extractor, strict };

using WavTrailer = std::array<std::uint8_t, wav_strict_trailer_size>;

// The strict form's data length: 2 bytes for each whole sample of a 12-bit sound (two per three
// packed bytes, one more for two bytes left over), cut to whole frames of its channels; 0 for
// every other depth and for a sound of no channels. Always even, so no pad byte follows it.
std::uint32_t strict_wav_data_length(const SoundFormat& format, std::uint32_t data_length);

// The strict form's 44-byte header for a data chunk of `strict_data` bytes: the extractor's
// fields, with channels and bits per sample in all their 16 bits and a RIFF length that counts
// the trailer.
WavHeader make_strict_wav_header(const SoundFormat& format, std::uint32_t strict_data);

// What follows the strict form's data chunk: the "LIST" chunk that names the software.
WavTrailer make_strict_wav_trailer();

// Widens (on the widest path that the CPU runs, codecs/kernel_target.h) the packed 12-bit
// samples of the e bytes at `data_offset` in `sound` into
// wav_data_length() bytes at `out`: ceil(e / 3) groups of three bytes become four bytes each,
// bytes of the last group that lie past the end of `sound` are read as 0, and the 3 or 1 bytes
// at the end of `out` that no group fills are 0.
void widen_12bit(std::span<const std::uint8_t> sound, std::size_t data_offset,
                 std::uint32_t data_length, std::uint8_t* out);

// The same widened bytes from byte `from` (a multiple of 4, the start of a group's four) on,
// `count` of them, inside the wav_data_length() bytes: a file's sample data a piece at a time.
void widen_12bit_part(std::span<const std::uint8_t> sound, std::size_t data_offset,
                      std::uint32_t data_length, std::size_t from, std::size_t count,
                      std::uint8_t* out);

// "zelmusic%03d.wav".
std::string output_file_name(int index);

// The bytes that write_wav hands over at a time: the widened samples go into a buffer of this
// size, which goes to the file each time it fills.
inline constexpr std::size_t wav_write_piece = std::size_t{256} << 10;

// The size of the WAV file of a sound whose header parsed, in the form `form`.
std::uint64_t wav_file_size(const SoundHeader& header, WavForm form = WavForm::extractor);

// Writes the WAV file of a sound whose header parsed to `writer` as `name`: its header, then the
// samples widened a piece at a time into `buffer` (grown to wav_write_piece bytes and kept for
// the next file), each piece handed over as it fills. Returns 0 when the file was written, else
// the errno of what failed.
int write_wav(const std::string& name, const SoundHeader& header,
              std::span<const std::uint8_t> sound, std::vector<std::uint8_t>& buffer,
              const StreamingFileWriter& writer, WavForm form = WavForm::extractor);

// The same to a writer that takes each file whole.
int write_wav(const std::string& name, const SoundHeader& header,
              std::span<const std::uint8_t> sound, std::vector<std::uint8_t>& buffer,
              const FileWriter& writer, WavForm form = WavForm::extractor);

}  // namespace zel
