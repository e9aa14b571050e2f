// What packing takes of a WAV file's chunks: its first data chunk, and whether it is the
// extractor's layout or the strict form (zelmusic/wav_layout.h says the rules).
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace zel {

using ChunkReader = std::function<bool(std::uint64_t offset, std::span<std::uint8_t> bytes)>;

// The RIFF/WAVE file's first "data" chunk: where its bytes start and its length field. False
// when the file is no RIFF/WAVE file or no data chunk header lies in it.
bool find_wav_data(std::uint64_t file_size, const ChunkReader& read, std::uint64_t& body,
                   std::uint32_t& length);

// Whether every chunk of the RIFF/WAVE (or RF64/WAVE) file but a "data" chunk lies within the
// file (a data chunk that runs past it is the file cut short, said elsewhere; the walk ends
// there), and every item of a "LIST" chunk within the list. True for a file that is neither.
bool wav_chunks_in_file(std::uint64_t file_size, const ChunkReader& read);

// Whether the chunks from `position` on hold the strict form's mark.
bool strict_wav_marked(std::uint64_t file_size, const ChunkReader& read, std::uint64_t position);

}  // namespace zel
