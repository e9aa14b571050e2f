// Sounds read and encoded ahead by worker threads, for pack, pack from a manifest and replace,
// over the library's one ordered read-ahead (bundle/ordered_ahead.h).
//
// The caller's thread (the taker) opens the sources ahead and takes the sounds back in the order
// of `jobs`, and writes each itself, so that every event and every byte written is what one
// thread gives; the workers read the samples and encode them. A job without a head is no new
// sound (a record carried from another bundle), and a source not `on_workers` is the taker's
// own (standard input): no worker touches either.
//
// Memory is bounded: at most 2 sounds per worker are in flight (opened and queued, being
// encoded, or encoded and not yet taken), each at most one entry's packed sound, besides what
// each worker holds while it encodes one (its samples and the sound built around them). The
// window holds at most 64 jobs more, the taker's own, which hold nothing. When a worker's memory
// runs out, the taker goes on alone from the sound it waits for.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "api/packing.h"
#include "bundle/ordered_ahead.h"

namespace zelmusic::api {

struct SoundJob {
    const SoundSource* source = nullptr;
    const zel::SoundHead* head = nullptr;  // nullptr: no new sound
};

struct SoundResult {
    bool failed_here = false;  // it could not be opened or does not fit: `made` says why
    MadeSound made;
};

struct SoundsAhead {
    std::vector<SoundJob> jobs;
    std::size_t taken = 0;  // the jobs the taker is done with
    std::size_t next = 0;   // the next job to add to the window
    std::vector<std::unique_ptr<zel::BlockEncoder>> encoders;  // one per worker, made by it
    zel::OrderedAhead<SoundJob, SoundResult> ordered;  // last: its workers stop first
};

// Starts the workers for `ahead.jobs` when `threads` (as PackOptions::threads) asks for more
// than one and more than one job is for workers.
void start_sounds_ahead(SoundsAhead& ahead, unsigned threads);

// The next job's sound: as a worker made it, or made here by `encoder` into `own` (a job of the
// taker's own, no workers, or a worker's memory ran out). Then done_with_sound. The job must
// have a head and a source.
MadeSound& next_sound(SoundsAhead& ahead, zel::BlockEncoder& encoder, MadeSound& own);

// The taker is done with the next job (one with a head or not).
void done_with_sound(SoundsAhead& ahead);

}  // namespace zelmusic::api
