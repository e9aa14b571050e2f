// The assembled sound: the "yBRE" sound tag, 12 bytes, then tag chunks up to "DATA".
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "format/diagnostic.h"

namespace zel {

// From the last "FRMT" chunk before "DATA"; all zero when there is none.
struct SoundFormat {
    std::uint32_t bits_per_sample = 0;
    std::uint32_t sample_rate = 0;
    std::uint32_t channels = 0;
};

struct SoundHeader {
    SoundFormat format;
    std::size_t data_offset = 0;    // first byte of the sample data, just past the DATA length
    std::uint32_t data_length = 0;  // e, cut to the bytes that follow the length field
};

// What one step of the tag walk passed over.
enum class ChunkKind : std::uint8_t {
    format,   // "FRMT": the tag, then frmt_body_size bytes whatever its length field says
    length,   // "REGN", "STOP", "TEXT", "JUMP": the tag, a length n, then n bytes
    unknown,  // any other four bytes: the tag alone
    data,     // "DATA": the tag and the length e; the sample data follows
};

struct SoundChunk {
    Tag tag = 0;
    ChunkKind kind = ChunkKind::unknown;
    std::size_t offset = 0;    // of the tag in the sound
    std::size_t size = 0;      // the bytes the walk takes from the tag on (for DATA: tag and length)
    std::uint32_t length = 0;  // the length field: FRMT's as stored, n, or e as cut; 0 for an
                               // unknown tag
};

// The chunk's own bytes in `sound`, the walk's sound: of "FRMT" and of a length chunk those after
// its length field (a length chunk's n; FRMT's frmt_body_size - 4, whatever that field says), of
// an unknown tag and of "DATA" none (the sample data after DATA is the sound's samples).
std::span<const std::uint8_t> chunk_body(std::span<const std::uint8_t> sound, const SoundChunk& chunk);

// Where the walk's chunks go, in the order it passes them; valid only during the call.
using ChunkSink = std::function<void(const SoundChunk&)>;

// The unknown tags of one sound's walk that are said; past them one unknown_chunks_unshown is,
// and the walk goes on silently to the same result (a small bundle could otherwise print
// gigabytes).
inline constexpr std::uint64_t max_unknown_chunks_said = 4096;

// Checks the sound tag and walks the tag chunks of `sound` (the assembled bytes, exactly as many
// as were assembled); `entry` is the sound's number in what is reported. Returns `ok` with
// `header` filled in, `bad_sound_tag`, or `no_data_chunk` when the walk reaches the end of the
// sound before a whole DATA chunk header. A DATA length past the end of the sound is cut to what
// is there (data_truncated). Each chunk the walk passes, DATA last, goes to `chunks` when given.
EntryStatus parse_sound_header(std::span<const std::uint8_t> sound, int entry,
                               const DiagnosticSink& sink, SoundHeader& header,
                               const ChunkSink& chunks = {});

}  // namespace zel
