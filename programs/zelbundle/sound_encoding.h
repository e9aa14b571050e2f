// What pack and replace share: a sound input encoded as an entry around the head of a sound (a
// fresh one, or the bytes an entry had before its sample data: writer/sound_head.h), and the
// output bundle's checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bundle/entry_workers.h"
#include "programs/zelbundle/sound_input.h"
#include "writer/pack_sound.h"
#include "writer/sound_head.h"

namespace zel {

// Reads `input` as 12-bit samples and encodes the sound of `head` around them (encode_around_head):
// the "FRMT" chunk gets 12 bits and the input's rate and channels, the blocks the codecs that
// store them smallest. False, with a whole message in `error`, when it cannot be made.
bool encode_input(SoundInput& input, const SoundHead& head, BlockEncoder& encoder,
                  PackedSound& packed, std::uint64_t& samples, std::string& error);

// A sound file read and encoded: what the program's thread says of it and writes.
struct EncodedSound {
    bool encoded = false;
    std::string error;  // the whole message, when not encoded
    SoundInput sound;   // what -v says of it: its form, rate and channels
    PackedSound packed;
    std::uint64_t samples = 0;
};

// open_sound_input, check_sound_length against the head's room, and encode_input of `path`
// into `out`. False when it cannot be packed, `out.error` saying why.
bool encode_sound(const std::string& path, PipedInput& piped, const SoundHead& head,
                  BlockEncoder& encoder, EncodedSound& out);

// ---- Sounds encoded ahead by worker threads --------------------------------------------------
//
// The program's thread (the taker) opens the files ahead and takes the sounds back in the order
// of `jobs`, and says and writes each itself, so that every byte written and printed is what one
// thread gives; the workers read the samples and encode them. A job without a head is the
// taker's own (standard input, which is read by this thread only, or a record that is no new
// sound): no worker touches it.
//
// Memory is bounded: at most 2 sounds per worker are in flight (opened and queued, each with its
// file open, being encoded, or encoded and not yet taken), each at most one entry's packed
// sound, besides what each worker holds while it encodes one (its samples and the sound built
// around them). The window holds at most 64 jobs more, the taker's own, which hold nothing.

struct SoundJob {
    std::string path;
    const SoundHead* head = nullptr;  // nullptr: the taker's own
};

struct SoundAhead {
    bool by_worker = false;    // opened here, read and encoded by a worker
    bool failed_here = false;  // it could not be opened or is too long: `encoded` says why
    EncodedSound encoded;
};

struct SoundsAhead {
    std::vector<SoundJob> jobs;
    std::size_t next = 0;           // the next job to look at ahead
    std::size_t tasks_ahead = 0;    // 2 per worker
    bool running = false;           // workers encode; false for one thread, or once memory ran out
    std::deque<SoundAhead> window;  // of the jobs from the one taken next on
    std::vector<std::unique_ptr<BlockEncoder>> encoders;  // one per worker, made by it
    EntryWorkers workers;  // last, so that it is stopped before what its tasks write into goes
};

// Starts the workers for `ahead.jobs` when `threads` is above 1 and more than one job has a head.
void start_sounds_ahead(SoundsAhead& ahead, unsigned threads);

// The next job's sound as a worker encoded it; nullptr when the taker is to do that job itself (a
// job of its own, no workers, or a worker's memory ran out: the workers are stopped then, and the
// taker goes on alone from this job, which nothing has said yet). Then done_with_sound.
EncodedSound* take_sound(SoundsAhead& ahead);

// The taker is done with the next job.
void done_with_sound(SoundsAhead& ahead);

// The codec numbers of the blocks, ascending, each once: "0,1,4".
std::string codec_list(const PackedSound& packed);

// Whether OUT.bun may be written: not a directory, and not already there without --force.
// Problems are said.
bool output_usable(const std::string& path, bool force);

// Says the input's notes on standard error.
void report_notes(const SoundInput& input);

}  // namespace zel
