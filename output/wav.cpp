#include "output/wav.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "format/endian.h"
#include "format/wav_format.h"

namespace zel {

namespace {

// A 12-bit sample v becomes (v - 2048) * 16, which as 16 bits is v << 4 with the top bit flipped.
void put_widened(std::uint8_t* at, unsigned sample) { store_le16(at, (sample << 4) ^ 0x8000u); }

void widen_group(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t* out) {
    put_widened(out, b0 | (b1 & 0x0Fu) << 8);
    put_widened(out + 2, b2 | (b1 & 0xF0u) << 4);
}

// Two groups at a time, the low 48 bits of `v` (byte 0 lowest), into four 16-bit samples
// (sample 0 lowest): the same shifts and masks as widen_group, on both groups at once. Group g
// (bits 24g to 24g + 23) is first moved to bits 32g to 32g + 31; its first sample is its low
// 12 bits shifted up by 4, and its second is b2 << 4 (bits 16 to 23 shifted down by 12) with
// the high nibble of b1 (bits 12 to 15) where it stands above that. The top bit of each sample
// is flipped.
std::uint64_t widen_two_groups(std::uint64_t v) {
    const std::uint64_t lanes = (v & 0xFF'FFFF) | (v & 0xFFFF'FF00'0000) << 8;
    const std::uint64_t first = (lanes & 0x0000'0FFF'0000'0FFF) << 4;
    const std::uint64_t second =
        ((lanes >> 12) & 0x0000'0FF0'0000'0FF0) | (lanes & 0x0000'F000'0000'F000);
    return (first | second << 16) ^ 0x8000'8000'8000'8000;
}

}  // namespace

std::uint32_t wav_data_length(const SoundFormat& format, std::uint32_t data_length) {
    if (format.bits_per_sample != packed_sample_bits) return 0;
    return static_cast<std::uint32_t>(4 * static_cast<std::uint64_t>(data_length) / 3 + 3);
}

WavHeader make_wav_header(const SoundFormat& format, std::uint32_t wav_data) {
    // Bits per sample as written: 16 once 12-bit samples are widened, otherwise as stored.
    const std::uint32_t bits =
        format.bits_per_sample == packed_sample_bits ? wav_widened_bits : format.bits_per_sample;
    const std::uint32_t block_align = (bits / 8) * format.channels;

    WavHeader header{};
    std::uint8_t* h = header.data();
    store_be32(h + 0, riff_tag);
    store_le32(h + 4, wav_data + wav_riff_overhead);       // RIFF length
    store_be32(h + 8, wave_tag);
    store_be32(h + 12, fmt_tag);
    store_le32(h + 16, wav_pcm_format_size);               // format chunk length
    store_le16(h + 20, wav_pcm_format);                    // format tag: PCM
    h[22] = static_cast<std::uint8_t>(format.channels);    // channels, low 8 bits; byte 23 is 0
    store_le32(h + 24, format.sample_rate);
    store_le32(h + 28, block_align * format.sample_rate);  // byte rate, modulo 2^32
    store_le16(h + 32, block_align);                       // block alignment, low 16 bits
    h[34] = static_cast<std::uint8_t>(bits);               // bits per sample, low 8 bits
    store_be32(h + 36, wav_data_tag);
    store_le32(h + 40, wav_data);                          // data length
    return header;
}

std::uint32_t strict_wav_data_length(const SoundFormat& format, std::uint32_t data_length) {
    if (format.bits_per_sample != packed_sample_bits || format.channels == 0) return 0;
    const std::uint64_t samples = std::uint64_t{data_length} / 3 * 2 + (data_length % 3 == 2 ? 1 : 0);
    const std::uint64_t whole = samples / format.channels * format.channels;
    return static_cast<std::uint32_t>(whole * (wav_widened_bits / 8));
}

WavHeader make_strict_wav_header(const SoundFormat& format, std::uint32_t strict_data) {
    const std::uint32_t bits =
        format.bits_per_sample == packed_sample_bits ? wav_widened_bits : format.bits_per_sample;
    const std::uint32_t block_align = (bits / 8) * format.channels;

    WavHeader header{};
    std::uint8_t* h = header.data();
    store_be32(h + 0, riff_tag);
    store_le32(h + 4, wav_riff_overhead + strict_data + wav_strict_trailer_size);  // RIFF length
    store_be32(h + 8, wave_tag);
    store_be32(h + 12, fmt_tag);
    store_le32(h + 16, wav_pcm_format_size);               // format chunk length
    store_le16(h + 20, wav_pcm_format);                    // format tag: PCM
    store_le16(h + 22, format.channels);                   // channels, low 16 bits
    store_le32(h + 24, format.sample_rate);
    store_le32(h + 28, block_align * format.sample_rate);  // byte rate, modulo 2^32
    store_le16(h + 32, block_align);                       // block alignment, low 16 bits
    store_le16(h + 34, bits);                              // bits per sample, low 16 bits
    store_be32(h + 36, wav_data_tag);
    store_le32(h + 40, strict_data);                       // data length: whole frames
    return header;
}

WavTrailer make_strict_wav_trailer() {
    WavTrailer trailer{};
    std::uint8_t* t = trailer.data();
    store_be32(t + 0, wav_list_tag);
    store_le32(t + 4, wav_list_size);                      // LIST length
    store_be32(t + 8, wav_info_tag);                       // list type
    store_be32(t + 12, wav_software_tag);
    store_le32(t + 16, wav_software_size);                 // ISFT length, without its pad byte
    std::memcpy(t + 20, wav_strict_software, wav_software_size);  // the text, its zero byte, a pad byte
    return trailer;
}

void widen_12bit(std::span<const std::uint8_t> sound, std::size_t data_offset,
                 std::uint32_t data_length, std::uint8_t* out) {
    const std::size_t groups = (static_cast<std::size_t>(data_length) + 2) / 3;
    const std::size_t end = sound.size();
    // Groups that lie wholly inside the sound, then at most one whose last bytes may not.
    std::size_t whole = 0;
    if (data_offset <= end) whole = std::min(groups, (end - data_offset) / 3);
    const std::uint8_t* in = sound.data() + data_offset;
    std::size_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes loaded at once, of which the two groups use six, while two more groups
        // follow inside the sound.
        for (; k + 3 <= whole; k += 2) {
            std::uint64_t v;
            std::memcpy(&v, in + 3 * k, sizeof v);
            const std::uint64_t samples = widen_two_groups(v);
            std::memcpy(out + 4 * k, &samples, sizeof samples);
        }
    }
    for (; k + 2 <= whole; k += 2) {
        const std::uint8_t* g = in + 3 * k;
        const std::uint64_t v = std::uint64_t{g[0]} | std::uint64_t{g[1]} << 8 |
                                std::uint64_t{g[2]} << 16 | std::uint64_t{g[3]} << 24 |
                                std::uint64_t{g[4]} << 32 | std::uint64_t{g[5]} << 40;
        const std::uint64_t samples = widen_two_groups(v);
        std::uint8_t* o = out + 4 * k;
        for (unsigned i = 0; i < 8; ++i) o[i] = static_cast<std::uint8_t>(samples >> (8 * i));
    }
    for (; k < whole; ++k) widen_group(in[3 * k], in[3 * k + 1], in[3 * k + 2], out + 4 * k);
    for (k = whole; k < groups; ++k) {
        std::uint8_t b[3] = {0, 0, 0};
        for (std::size_t i = 0; i < 3; ++i) {
            const std::size_t at = data_offset + 3 * k + i;
            if (at < end) b[i] = sound[at];
        }
        widen_group(b[0], b[1], b[2], out + 4 * k);
    }
    const std::size_t filled = 4 * groups;
    const std::size_t total = 4 * static_cast<std::size_t>(data_length) / 3 + 3;
    std::memset(out + filled, 0, total - filled);
}

std::string output_file_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "zelmusic%03d.wav", index);
    return name;
}

int write_wav(const std::string& name, const SoundHeader& header,
              std::span<const std::uint8_t> sound, std::vector<std::uint8_t>& buffer,
              const FileWriter& writer, WavForm form) {
    const std::uint32_t wav_data = wav_data_length(header.format, header.data_length);
    if (buffer.size() < wav_data) buffer.resize(wav_data);
    if (wav_data != 0) widen_12bit(sound, header.data_offset, header.data_length, buffer.data());

    if (form == WavForm::strict) {
        // The same widened samples, the whole ones alone.
        const std::uint32_t strict_data = strict_wav_data_length(header.format, header.data_length);
        const WavHeader strict_header = make_strict_wav_header(header.format, strict_data);
        const WavTrailer trailer = make_strict_wav_trailer();
        const std::span<const std::uint8_t> pieces[] = {
            std::span<const std::uint8_t>(strict_header),
            std::span<const std::uint8_t>(buffer.data(), strict_data),
            std::span<const std::uint8_t>(trailer),
        };
        return writer(name, pieces);
    }
    const WavHeader wav_header = make_wav_header(header.format, wav_data);
    const std::span<const std::uint8_t> pieces[] = {
        std::span<const std::uint8_t>(wav_header),
        std::span<const std::uint8_t>(buffer.data(), wav_data),
    };
    return writer(name, pieces);
}

}  // namespace zel
