#include "api/sounds_ahead.h"

#include <algorithm>

namespace zelmusic::api {

namespace {

bool for_workers(const SoundJob& job) {
    return job.head != nullptr && job.source != nullptr && job.source->on_workers;
}

// The jobs looked at ahead, in order: each for workers is opened and checked here, and then read
// and encoded by the workers, while the window has room. Only this thread opens sources (a
// library that reads sound files may write its own globals when it opens one, and not when it
// reads one opened).
void look_ahead(SoundsAhead& ahead) {
    while (ahead.next < ahead.jobs.size() && zel::ahead_has_room(ahead.ordered)) {
        const SoundJob& job = ahead.jobs[ahead.next++];
        zel::AheadJob<SoundJob, SoundResult>& slot = zel::add_job(ahead.ordered, job);
        if (!for_workers(job)) continue;
        MadeSound& made = slot.result.made;
        made.status = open_source(*job.source, *job.head, made.facts);
        if (made.status != PackStatus::ok) {
            slot.result.failed_here = true;  // told when its turn comes
            continue;
        }
        zel::run_ahead(ahead.ordered, slot,
                       [&ahead](zel::WorkerState& state, const SoundJob& item, SoundResult& result) {
                           std::unique_ptr<zel::BlockEncoder>& encoder = ahead.encoders[state.index];
                           if (encoder == nullptr) encoder = std::make_unique<zel::BlockEncoder>();
                           encode_source(*item.source, *item.head, *encoder, result.made);
                       });
    }
}

}  // namespace

void start_sounds_ahead(SoundsAhead& ahead, unsigned threads) {
    const auto count = static_cast<std::size_t>(std::count_if(ahead.jobs.begin(), ahead.jobs.end(), for_workers));
    const unsigned workers = zel::worker_count(threads);
    if (workers <= 1 || count <= 1) return;
    const unsigned started = zel::start_ahead(ahead.ordered, nullptr,
                                              static_cast<unsigned>(std::min<std::size_t>(workers, count + 1)));
    if (started == 0) return;
    ahead.encoders.resize(started);
    ahead.ordered.tasks_ahead = 2 * std::size_t{started};
    ahead.ordered.window_most = ahead.ordered.tasks_ahead + 64;
}

MadeSound& next_sound(SoundsAhead& ahead, zel::BlockEncoder& encoder, MadeSound& own) {
    look_ahead(ahead);
    if (!ahead.ordered.window.empty()) {
        SoundResult& result = ahead.ordered.window.front().result;
        if (result.failed_here) return result.made;
        if (zel::next_from_workers(ahead.ordered)) return result.made;
    }
    const SoundJob& job = ahead.jobs[ahead.taken];
    own = MadeSound{};
    make_sound(*job.source, *job.head, encoder, own);
    return own;
}

void done_with_sound(SoundsAhead& ahead) {
    ++ahead.taken;
    if (!ahead.ordered.window.empty()) {
        zel::done_with_job(ahead.ordered);
    } else {
        // A job the taker did before any was looked at ahead (one with no new sound), or once it
        // goes on alone: the window starts after it.
        ahead.next = std::max(ahead.next, ahead.taken);
    }
    look_ahead(ahead);  // the workers go on while this thread writes
}

}  // namespace zelmusic::api
