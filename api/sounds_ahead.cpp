#include "api/sounds_ahead.h"

#include <algorithm>
#include <new>

namespace zelmusic::api {

namespace {

bool for_workers(const SoundJob& job) {
    return job.head != nullptr && job.source != nullptr && job.source->on_workers;
}

// The jobs looked at ahead: each for workers is opened and checked here, and then read and
// encoded by the workers, while fewer than tasks_ahead are in flight; the window holds few more
// of the taker's own. Only this thread opens sources (a library that reads sound files may
// write its own globals when it opens one, and not when it reads one opened).
void look_ahead(SoundsAhead& ahead) {
    const std::size_t window_most = ahead.tasks_ahead + 64;
    while (ahead.running && ahead.next < ahead.jobs.size() && ahead.window.size() < window_most &&
           zel::tasks_in_flight(ahead.workers) < ahead.tasks_ahead) {
        const SoundJob& job = ahead.jobs[ahead.next++];
        SoundAhead& slot = ahead.window.emplace_back();
        if (!for_workers(job)) continue;
        MadeSound& made = slot.made;
        made.status = open_source(*job.source, *job.head, made.facts);
        if (made.status != PackStatus::ok) {
            slot.failed_here = true;  // told when its turn comes
            continue;
        }
        slot.by_worker = true;
        zel::submit_task(ahead.workers, [&made, &ahead, &job](zel::WorkerState& state) {
            std::unique_ptr<zel::BlockEncoder>& encoder = ahead.encoders[state.index];
            if (encoder == nullptr) encoder = std::make_unique<zel::BlockEncoder>();
            encode_source(*job.source, *job.head, *encoder, made);
        });
    }
}

}  // namespace

void start_sounds_ahead(SoundsAhead& ahead, unsigned threads) {
    const auto count = static_cast<std::size_t>(std::count_if(ahead.jobs.begin(), ahead.jobs.end(), for_workers));
    const unsigned workers = zel::worker_count(threads);
    if (workers <= 1 || count <= 1) return;
    const unsigned started =
        zel::start_workers(ahead.workers, static_cast<unsigned>(std::min<std::size_t>(workers, count)));
    if (started == 0) return;
    ahead.encoders.resize(started);
    ahead.tasks_ahead = 2 * std::size_t{started};
    ahead.running = true;
}

MadeSound& next_sound(SoundsAhead& ahead, zel::BlockEncoder& encoder, MadeSound& own) {
    look_ahead(ahead);
    if (!ahead.window.empty()) {
        SoundAhead& slot = ahead.window.front();
        if (slot.failed_here) return slot.made;
        if (slot.by_worker) {
            try {
                zel::wait_for_next(ahead.workers);
                return slot.made;
            } catch (const std::bad_alloc&) {
                // The taker goes on alone from this job, which nothing has told yet.
                zel::stop_workers(ahead.workers);
                ahead.running = false;
                ahead.window.clear();
                ahead.encoders.clear();
            }
        }
    }
    const SoundJob& job = ahead.jobs[ahead.taken];
    own = MadeSound{};
    make_sound(*job.source, *job.head, encoder, own);
    return own;
}

void done_with_sound(SoundsAhead& ahead) {
    ++ahead.taken;
    if (!ahead.window.empty()) {
        if (ahead.window.front().by_worker) zel::done_with_next(ahead.workers);
        ahead.window.pop_front();
    } else {
        // A job the taker did before any was looked at ahead (one with no new sound), or once it
        // goes on alone: the window starts after it.
        ahead.next = std::max(ahead.next, ahead.taken);
    }
    look_ahead(ahead);  // the workers go on while this thread writes
}

}  // namespace zelmusic::api
