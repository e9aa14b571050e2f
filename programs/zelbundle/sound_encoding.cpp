#include "programs/zelbundle/sound_encoding.h"

#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "frontend/console_text.h"
#include "io/atomic_file.h"

namespace zel {

bool encode_input(SoundInput& input, const SoundHead& head, BlockEncoder& encoder,
                  PackedSound& packed, std::uint64_t& samples, std::string& error) {
    std::vector<std::uint16_t> values;
    if (!read_sound_samples(input, values, error)) return false;
    samples = values.size();
    const HeadSoundResult result =
        encode_around_head(values, input.sample_rate, input.channels, head, encoder, packed);
    switch (result.status) {
        case HeadSoundStatus::ok: return true;
        case HeadSoundStatus::bad_sample:  // every value read is at most 4095
        case HeadSoundStatus::too_long:
            error = input.shown + " cannot be packed: its sound does not fit one entry";
            return false;
        case HeadSoundStatus::data_not_found:
            error = input.shown + " cannot be packed: the chunks of the sound it goes into do not "
                                  "lead the extractor to its DATA chunk";
            return false;
        case HeadSoundStatus::not_packed: break;
    }
    error = input.shown + " cannot be packed: " + pack_result_text(result.pack) +
            (result.pack.status == PackStatus::too_many_blocks ? "; cut it shorter, or lower its rate" : "");
    return false;
}

bool encode_sound(const std::string& path, PipedInput& piped, const SoundHead& head,
                  BlockEncoder& encoder, EncodedSound& out) {
    out.error.clear();
    out.encoded = open_sound_input(path, piped, out.sound, out.error) &&
                  check_sound_length(out.sound, head_sample_room(head), out.error) &&
                  encode_input(out.sound, head, encoder, out.packed, out.samples, out.error);
    return out.encoded;
}

namespace {

// The jobs looked at ahead: each with a head is opened and checked here, and then read and
// encoded by the workers, while fewer than tasks_ahead are in flight; the window holds few more
// of the taker's own. Only this thread opens files: libsndfile's opening writes its own globals
// (its last error and log), and reading the samples of a file opened does not.
void look_ahead(SoundsAhead& ahead) {
    const std::size_t window_most = ahead.tasks_ahead + 64;
    while (ahead.running && ahead.next < ahead.jobs.size() && ahead.window.size() < window_most &&
           tasks_in_flight(ahead.workers) < ahead.tasks_ahead) {
        const SoundJob& job = ahead.jobs[ahead.next++];
        SoundAhead& slot = ahead.window.emplace_back();
        if (job.head == nullptr) continue;
        EncodedSound& encoded = slot.encoded;
        PipedInput none;  // a job with a head is never standard input
        if (!open_sound_input(job.path, none, encoded.sound, encoded.error) ||
            !check_sound_length(encoded.sound, head_sample_room(*job.head), encoded.error)) {
            slot.failed_here = true;  // said when its turn comes
            continue;
        }
        slot.by_worker = true;
        submit_task(ahead.workers, [&encoded, &ahead, &job](WorkerState& state) {
            std::unique_ptr<BlockEncoder>& encoder = ahead.encoders[state.index];
            if (encoder == nullptr) encoder = std::make_unique<BlockEncoder>();
            encoded.encoded = encode_input(encoded.sound, *job.head, *encoder, encoded.packed,
                                           encoded.samples, encoded.error);
            close_sound_input(encoded.sound);  // all is read
        });
    }
}

}  // namespace

void start_sounds_ahead(SoundsAhead& ahead, unsigned threads) {
    const auto heads = static_cast<std::size_t>(std::count_if(
        ahead.jobs.begin(), ahead.jobs.end(), [](const SoundJob& job) { return job.head != nullptr; }));
    if (threads <= 1 || heads <= 1) return;
    const unsigned started =
        start_workers(ahead.workers, static_cast<unsigned>(std::min<std::size_t>(threads, heads)));
    if (started == 0) return;
    ahead.encoders.resize(started);
    ahead.tasks_ahead = 2 * std::size_t{started};
    ahead.running = true;
}

EncodedSound* take_sound(SoundsAhead& ahead) {
    look_ahead(ahead);
    if (ahead.window.empty()) return nullptr;
    if (ahead.window.front().failed_here) return &ahead.window.front().encoded;
    if (!ahead.window.front().by_worker) return nullptr;
    try {
        wait_for_next(ahead.workers);
    } catch (const std::bad_alloc&) {
        stop_workers(ahead.workers);
        ahead.running = false;
        ahead.window.clear();
        ahead.encoders.clear();
        return nullptr;
    }
    return &ahead.window.front().encoded;
}

void done_with_sound(SoundsAhead& ahead) {
    if (ahead.window.empty()) return;  // the taker goes on alone
    if (ahead.window.front().by_worker) done_with_next(ahead.workers);
    ahead.window.pop_front();
    look_ahead(ahead);  // the workers go on while this thread writes
}

std::string codec_list(const PackedSound& packed) {
    std::vector<std::uint32_t> codecs;
    for (const PackedBlock& block : packed.blocks) codecs.push_back(block.codec);
    std::sort(codecs.begin(), codecs.end());
    codecs.erase(std::unique(codecs.begin(), codecs.end()), codecs.end());
    std::string text;
    for (const std::uint32_t codec : codecs) {
        if (!text.empty()) text += ',';
        text += std::to_string(codec);
    }
    return text.empty() ? "none" : text;
}

bool output_usable(const std::string& path, bool force) {
    const std::string shown = printable(path);
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return true;
    if (S_ISDIR(status.st_mode)) {
        report("output \"%s\" is a directory", shown.c_str());
        return false;
    }
    if (!force && !written_in_place(path)) {
        report("%s is already there; not replaced (--force replaces it)", shown.c_str());
        return false;
    }
    return true;
}

void report_notes(const SoundInput& input) {
    for (const std::string& note : input.notes) {
        report("note: %s: %s", input.shown.c_str(), note.c_str());
    }
}

}  // namespace zel
