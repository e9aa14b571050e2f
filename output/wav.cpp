// The WAV output, with the widening of 12-bit samples: its portable code, two groups at a time
// in a 64-bit number, and the same widening over Highway's vectors, compiled for each
// instruction set and chosen at run time (codecs/kernel_target.h). Highway compiles this file
// once per instruction set: the portable part and the public functions are read once, the
// vector part each time. The portable widening finishes the wide one, inlined into it (see
// codecs/running_sum.cpp).
#ifndef ZEL_WAV_PORTABLE
#define ZEL_WAV_PORTABLE

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "format/endian.h"
#include "format/wav_format.h"
#include "output/wav.h"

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

// Widens groups `done` to `groups` - 1, all of whose bytes lie at `in`, to four bytes each at
// `out`.
[[gnu::always_inline]] inline void widen_groups_from(const std::uint8_t* in, std::size_t groups,
                                                     std::uint8_t* out, std::size_t done) {
    std::size_t k = done;
    if constexpr (std::endian::native == std::endian::little) {
        // Eight bytes loaded at once, of which the two groups use six, while two more groups
        // follow.
        for (; k + 3 <= groups; k += 2) {
            std::uint64_t v;
            std::memcpy(&v, in + 3 * k, sizeof v);
            const std::uint64_t samples = widen_two_groups(v);
            std::memcpy(out + 4 * k, &samples, sizeof samples);
        }
    }
    for (; k + 2 <= groups; k += 2) {
        const std::uint8_t* g = in + 3 * k;
        const std::uint64_t v = std::uint64_t{g[0]} | std::uint64_t{g[1]} << 8 |
                                std::uint64_t{g[2]} << 16 | std::uint64_t{g[3]} << 24 |
                                std::uint64_t{g[4]} << 32 | std::uint64_t{g[5]} << 40;
        const std::uint64_t samples = widen_two_groups(v);
        std::uint8_t* o = out + 4 * k;
        for (unsigned i = 0; i < 8; ++i) o[i] = static_cast<std::uint8_t>(samples >> (8 * i));
    }
    for (; k < groups; ++k) widen_group(in[3 * k], in[3 * k + 1], in[3 * k + 2], out + 4 * k);
}

}  // namespace

}  // namespace zel

#endif  // ZEL_WAV_PORTABLE

#if ZEL_WIDE_KERNELS
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "output/wav.cpp"
#include "codecs/wide_targets.h"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"

HWY_BEFORE_NAMESPACE();
namespace zel::HWY_NAMESPACE {

#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR

void widen_groups_wide(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
    widen_groups_from(in, groups, out, 0);
}

#else

namespace hn = hwy::HWY_NAMESPACE;

// A vector's worth of groups at a time, their bytes b0, b1, b2 deinterleaved, each widened
// sample's low and high byte worked out from them and stored interleaved: the first sample's
// bytes are (b0 << 4) and (b0 >> 4 | lo(b1) << 4) with the top bit flipped, the second's
// (b2 << 4) and (b2 >> 4 | hi(b1) << 4), likewise.
void widen_groups_wide(const std::uint8_t* in, std::size_t groups, std::uint8_t* out) {
    const hn::CappedTag<std::uint8_t, 32> d;
    const std::size_t lanes = hn::Lanes(d);
    const auto sign = hn::Set(d, std::uint8_t{0x80});
    const auto high_nibble = hn::Set(d, std::uint8_t{0xF0});
    std::size_t k = 0;
    for (; k + lanes <= groups; k += lanes) {
        hn::Vec<decltype(d)> b0;
        hn::Vec<decltype(d)> b1;
        hn::Vec<decltype(d)> b2;
        hn::LoadInterleaved3(d, in + 3 * k, b0, b1, b2);
        const auto first_low = hn::ShiftLeft<4>(b0);
        const auto first_high = hn::Xor(hn::Or(hn::ShiftRight<4>(b0), hn::ShiftLeft<4>(b1)), sign);
        const auto second_low = hn::ShiftLeft<4>(b2);
        const auto second_high = hn::Xor(hn::Or(hn::ShiftRight<4>(b2), hn::And(b1, high_nibble)), sign);
        hn::StoreInterleaved4(first_low, first_high, second_low, second_high, d, out + 4 * k);
    }
    widen_groups_from(in, groups, out, k);
}

#endif

}  // namespace zel::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();
#endif  // ZEL_WIDE_KERNELS

#if !ZEL_WIDE_KERNELS || HWY_ONCE
namespace zel {

#if ZEL_WIDE_KERNELS
HWY_EXPORT(widen_groups_wide);
#endif

std::uint32_t wav_data_length(const SoundFormat& format, std::uint32_t data_length) {
    if (format.bits_per_sample != packed_sample_bits) return 0;
    return static_cast<std::uint32_t>(4 * static_cast<std::uint64_t>(data_length) / 3 + 3);
}

namespace {

// The 44 header bytes of either form. The extractor's form stores channels and bits per sample
// as their low 8 bits (the byte after each is 0); the strict form stores them as the 16-bit
// fields they are and counts its trailer in the RIFF length.
WavHeader wav_header(const SoundFormat& format, std::uint32_t wav_data, WavForm form) {
    const bool strict = form == WavForm::strict;
    // Bits per sample as written: 16 once 12-bit samples are widened, otherwise as stored.
    const std::uint32_t bits =
        format.bits_per_sample == packed_sample_bits ? wav_widened_bits : format.bits_per_sample;
    const std::uint32_t block_align = (bits / 8) * format.channels;
    const std::uint32_t trailer = strict ? wav_strict_trailer_size : 0;
    const std::uint32_t field_mask = strict ? 0xFFFF : 0xFF;

    WavHeader header{};
    std::uint8_t* h = header.data();
    store_be32(h + 0, riff_tag);
    store_le32(h + 4, wav_riff_overhead + wav_data + trailer);  // RIFF length
    store_be32(h + 8, wave_tag);
    store_be32(h + 12, fmt_tag);
    store_le32(h + 16, wav_pcm_format_size);                     // format chunk length
    store_le16(h + 20, wav_pcm_format);                          // format tag: PCM
    store_le16(h + 22, format.channels & field_mask);            // channels
    store_le32(h + 24, format.sample_rate);
    store_le32(h + 28, block_align * format.sample_rate);        // byte rate, modulo 2^32
    store_le16(h + 32, block_align);                             // block alignment, low 16 bits
    store_le16(h + 34, bits & field_mask);                       // bits per sample
    store_be32(h + 36, wav_data_tag);
    store_le32(h + 40, wav_data);                                // data length
    return header;
}

}  // namespace

WavHeader make_wav_header(const SoundFormat& format, std::uint32_t wav_data) {
    return wav_header(format, wav_data, WavForm::extractor);
}

std::uint32_t strict_wav_data_length(const SoundFormat& format, std::uint32_t data_length) {
    if (format.bits_per_sample != packed_sample_bits || format.channels == 0) return 0;
    const std::uint64_t samples = std::uint64_t{data_length} / 3 * 2 + (data_length % 3 == 2 ? 1 : 0);
    const std::uint64_t whole = samples / format.channels * format.channels;
    return static_cast<std::uint32_t>(whole * (wav_widened_bits / 8));
}

WavHeader make_strict_wav_header(const SoundFormat& format, std::uint32_t strict_data) {
    return wav_header(format, strict_data, WavForm::strict);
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

namespace {

// Widened group `k` of the sound's ceil(e / 3) into four bytes at `out`: its bytes that lie past
// the end of the sound are read as 0; a group past the last gives four zero bytes.
void widen_group_at(std::span<const std::uint8_t> sound, std::size_t data_offset,
                    std::size_t groups, std::size_t k, std::uint8_t* out) {
    if (k >= groups) {
        std::memset(out, 0, 4);
        return;
    }
    std::uint8_t b[3] = {0, 0, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t at = data_offset + 3 * k + i;
        if (at < sound.size()) b[i] = sound[at];
    }
    widen_group(b[0], b[1], b[2], out);
}

}  // namespace

void widen_12bit_part(std::span<const std::uint8_t> sound, std::size_t data_offset,
                      std::uint32_t data_length, std::size_t from, std::size_t count,
                      std::uint8_t* out) {
    const std::size_t groups = (static_cast<std::size_t>(data_length) + 2) / 3;
    const std::size_t end = sound.size();
    // Groups that lie wholly inside the sound go through the wide kernel; the rest (at most the
    // last group, and the bytes past it that no group fills) one at a time.
    std::size_t whole = 0;
    if (data_offset <= end) whole = std::min(groups, (end - data_offset) / 3);
    const std::size_t first = from / 4;
    const std::size_t last = (from + count) / 4;  // groups first to last - 1 are all in the range
    std::size_t k = first;
    if (std::min(last, whole) > k) {
        const std::size_t wide = std::min(last, whole) - k;
#if ZEL_WIDE_KERNELS
        HWY_DYNAMIC_DISPATCH(widen_groups_wide)(sound.data() + data_offset + 3 * k, wide, out);
#else
        widen_groups_from(sound.data() + data_offset + 3 * k, wide, out, 0);
#endif
        k += wide;
    }
    for (; k < last; ++k) widen_group_at(sound, data_offset, groups, k, out + 4 * (k - first));
    if (const std::size_t part = (from + count) % 4; part != 0) {
        std::uint8_t four[4];
        widen_group_at(sound, data_offset, groups, last, four);
        std::memcpy(out + 4 * (last - first), four, part);
    }
}

void widen_12bit(std::span<const std::uint8_t> sound, std::size_t data_offset,
                 std::uint32_t data_length, std::uint8_t* out) {
    const std::size_t total = 4 * static_cast<std::size_t>(data_length) / 3 + 3;
    widen_12bit_part(sound, data_offset, data_length, 0, total, out);
}

std::string output_file_name(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%03d.wav", numbered_file_stem, index);
    return name;
}

namespace {

// The sample data's length in the file of form `form`.
std::uint32_t data_in_file(const SoundHeader& header, WavForm form) {
    return form == WavForm::strict ? strict_wav_data_length(header.format, header.data_length)
                                   : wav_data_length(header.format, header.data_length);
}

}  // namespace

std::uint64_t wav_file_size(const SoundHeader& header, WavForm form) {
    const std::uint64_t trailer = form == WavForm::strict ? wav_strict_trailer_size : 0;
    return wav_header_size + std::uint64_t{data_in_file(header, form)} + trailer;
}

int write_wav(const std::string& name, const SoundHeader& header,
              std::span<const std::uint8_t> sound, std::vector<std::uint8_t>& buffer,
              const StreamingFileWriter& writer, WavForm form) {
    // The strict form holds the first S of the same widened bytes, then its trailer.
    const bool strict = form == WavForm::strict;
    const std::uint32_t data = data_in_file(header, form);
    const WavHeader wav_header = strict ? make_strict_wav_header(header.format, data)
                                        : make_wav_header(header.format, data);
    const WavTrailer trailer = make_strict_wav_trailer();
    const std::span<const std::uint8_t> after =
        strict ? std::span<const std::uint8_t>(trailer) : std::span<const std::uint8_t>();
    if (buffer.size() < wav_write_piece) buffer.resize(wav_write_piece);

    const FileContent content = [&](const PutBytes& put) {
        std::uint8_t* const into = buffer.data();
        const std::size_t room = buffer.size();
        std::size_t filled = wav_header.size();
        std::memcpy(into, wav_header.data(), filled);
        // Whole groups of four until the last piece, so that each piece starts on a group.
        for (std::uint64_t done = 0; done < data;) {
            const std::size_t free = (room - filled) & ~std::size_t{3};
            if (free == 0) {
                if (const int error = put({into, filled}); error != 0) return error;
                filled = 0;
                continue;
            }
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(data - done, free));
            widen_12bit_part(sound, header.data_offset, header.data_length,
                             static_cast<std::size_t>(done), count, into + filled);
            filled += count;
            done += count;
        }
        if (room - filled < after.size()) {
            if (const int error = put({into, filled}); error != 0) return error;
            filled = 0;
        }
        if (!after.empty()) std::memcpy(into + filled, after.data(), after.size());
        filled += after.size();
        return put({into, filled});
    };
    return writer(name, wav_file_size(header, form), content);
}

int write_wav(const std::string& name, const SoundHeader& header,
              std::span<const std::uint8_t> sound, std::vector<std::uint8_t>& buffer,
              const FileWriter& writer, WavForm form) {
    return write_wav(name, header, sound, buffer, streaming_form(writer), form);
}

}  // namespace zel
#endif
