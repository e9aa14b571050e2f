// The extraction of one entry: its "COMP" header and block table, the decoding of every block
// into the assembled sound, the sound's tag chunks, and the WAV file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "codecs/codec.h"
#include "format/diagnostic.h"
#include "io/input_stream.h"
#include "output/file_writer.h"
#include "output/sound_header.h"
#include "output/wav.h"

namespace zel {

struct BlockEntry {
    std::uint32_t offset = 0;  // from the entry offset, the first byte of "COMP"
    std::uint32_t size = 0;    // compressed bytes
    std::uint32_t codec = 0;
    std::uint32_t fourth = 0;  // not interpreted; kept for those who copy the entry
};

// The 16 header bytes at the entry offset, as read: "COMP" (or what stands there), the block
// count, and the two numbers that the extractor does not interpret.
struct EntryHeader {
    bool read = false;  // the 16 bytes lie in the file and were read
    Tag tag = 0;
    std::int32_t block_count = 0;
    std::uint32_t numbers[2] = {0, 0};
};

// The decoded blocks of one entry, back to back. Grown as needed, never cleared: bytes from
// `length` on are not part of the sound.
struct Assembly {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t capacity = 0;
    std::size_t length = 0;
};

// Where an entry's assembly gets its room from, when not from the heap as it grows: called once
// an entry's block table is read, before its first block, with the most bytes its blocks can give
// (assembled_bound); it leaves `assembly` with room for at least that many. Worker threads that
// share a budget of memory use it (bundle/entry_workers.h).
using AssemblyRoom = std::function<void(Assembly& assembly, std::size_t bound)>;

struct BlockCache;  // bundle/block_cache.h

// Buffers that one extraction uses, kept from entry to entry so that none is allocated again.
struct Workspace {
    std::vector<BlockEntry> blocks;          // the block table, at most max_blocks records
    std::vector<std::uint8_t> compressed;    // one payload, when it cannot be read in place
    BlockBuffer block{};
    std::size_t block_dirty = 0;             // bytes of `block` from which on all are zero
    CodecScratch scratch{};
    Assembly assembly;
    AssemblyRoom room;                       // empty: the assembly grows as blocks are appended
    BlockCache* cache = nullptr;             // decoded blocks of payloads met more than once,
                                             // shared with the other threads of the run; or none
    std::vector<std::uint8_t> wav_data;      // the widened samples of one file, for the library
    std::vector<std::uint8_t> write_buffer;  // a piece of a WAV file on its way (write_wav)
};

// The assembled sound in `workspace`.
std::span<const std::uint8_t> assembled_sound(const Workspace& workspace);

// Reads the entry's compressed sound header and block table into `blocks`, checking, in this
// order, that the 16 header bytes lie in the file, the "COMP" tag, the block count limit, that
// the block records lie in the file, and that every payload does. Returns `ok` when all hold,
// else the failure, reported to `sink`. The header bytes go to `header` when given, as soon as
// they are found in the file (so also for a wrong tag or too many blocks).
EntryStatus read_block_table(InputStream& stream, std::uint32_t entry_offset, int entry,
                             std::vector<BlockEntry>& blocks, const DiagnosticSink& sink,
                             EntryHeader* header = nullptr);

// The most bytes that the blocks of `blocks` can assemble to: a plain copy's size, a block of
// any other known codec at most block_size, an unknown codec none; at most max_assembled.
std::size_t assembled_bound(const std::vector<BlockEntry>& blocks);

// Decodes every block of the table in order into `workspace.assembly`. Unknown codecs and
// corrupt blocks are reported and the entry goes on; `too_large` ends it. Returns `ok` when the
// sound is assembled.
EntryStatus assemble_sound(InputStream& stream, std::uint32_t entry_offset, int entry,
                           Workspace& workspace, const DiagnosticSink& sink);

// How far the reading of one entry got.
struct EntryRead {
    EntryStatus status = EntryStatus::ok;  // ok: the sound is assembled and its header parsed
    bool table_read = false;  // workspace.blocks holds the entry's block table
    bool assembled = false;   // workspace.assembly holds its assembled sound
    EntryHeader entry_header; // its "COMP" header, when it lies in the file
    SoundHeader header;       // when status is ok
};

// Everything of an entry's extraction short of the WAV file: the block table, the assembled
// sound and its tag chunks (each also to `chunks`, when given; see parse_sound_header).
EntryRead read_entry(InputStream& stream, std::uint32_t entry_offset, int entry,
                     Workspace& workspace, const DiagnosticSink& sink,
                     const ChunkSink& chunks = {});

// The end of an entry's extraction, once its sound is assembled: the sound's tag chunks, then the
// WAV file `name` in the form `form` through `writer`. Returns `written`, or why no file was
// written.
EntryStatus write_entry(std::span<const std::uint8_t> sound, int entry, const std::string& name,
                        std::vector<std::uint8_t>& buffer, const StreamingFileWriter& writer,
                        const DiagnosticSink& sink, WavForm form = WavForm::extractor);

// The whole extraction of the entry at `entry_offset`, the directory's entry `entry`, into the
// file `name`, in the WAV form `form`. Returns `written`, or why no file was written.
EntryStatus extract_sound(InputStream& stream, std::uint32_t entry_offset, int entry,
                          const std::string& name, Workspace& workspace,
                          const StreamingFileWriter& writer, const DiagnosticSink& sink,
                          WavForm form = WavForm::extractor);

// The same to a writer that takes each file whole.
EntryStatus extract_sound(InputStream& stream, std::uint32_t entry_offset, int entry,
                          const std::string& name, Workspace& workspace, const FileWriter& writer,
                          const DiagnosticSink& sink, WavForm form = WavForm::extractor);

}  // namespace zel
