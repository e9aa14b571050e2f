/*
 * Changes a sound's sample rate and channel count while it is being read, through libsoxr when the
 * build has it. The caller pulls frames with read_converted; that asks the resampler, which calls
 * conversion_input, which takes frames from the caller's reader and mixes them before they are
 * resampled. The number of frames to deliver is fixed at the start, and the output is cut or
 * padded with silence to match it. Without libsoxr the same functions exist, but starting a
 * conversion fails with a message.
 */
#include "frontend/sound_conversion.h"

#include <algorithm>
#include <vector>

#include <zelmusic/inspect.h>

#if ZEL_HAVE_SOXR
#include <soxr.h>
#endif

namespace zel {

// Gives the rate and channels of an entry already in the bundle. Both outputs stay untouched on
// false, which covers an entry that does not inspect as ok, a rate of 0, and any channel count but
// 1 or 2.
bool entry_match_form(zelmusic::Bundle& bundle, int record, std::uint32_t& rate, std::uint32_t& channels) {
    const zelmusic::EntryInspection old = zelmusic::inspect_entry(bundle, record);
    if (old.status != zelmusic::EntryStatus::ok || old.sound.sample_rate == 0 ||
        (old.sound.channels != 1 && old.sound.channels != 2)) {
        return false;
    }
    rate = old.sound.sample_rate;
    channels = old.sound.channels;
    return true;
}

// Rounds to the nearest frame by adding half the divisor: 100 frames from 44100 to 48000 are
// 108.84, so 109 where plain division gives 108. A source rate of 0 gives 0 rather than a division
// by zero.
std::uint64_t converted_frames(std::uint64_t frames, std::uint32_t from_rate, std::uint32_t to_rate) {
    if (from_rate == 0) return 0;
    return (frames * to_rate + from_rate / 2) / from_rate;
}

#if ZEL_HAVE_SOXR

// The sound's frames, mixed to the channels wanted, through libsoxr's input function: it asks for
// frames, and this reads them.
struct SoundConversion {
    soxr_t resampler = nullptr;
    FrameReader read;
    std::uint32_t from_channels = 0;
    std::uint32_t to_channels = 0;
    std::vector<double> input;  // frames as read
    std::vector<double> mixed;  // the same, mixed to to_channels
    std::uint64_t frames = 0;   // of the converted sound
    // Frames handed out so far, silence included; it never passes frames.
    std::uint64_t given = 0;
    // Set by the input function and never reset. It lets read_converted tell a failed reader from
    // an error of the resampler itself.
    bool read_failed = false;
    SoundConversion() = default;
    SoundConversion(const SoundConversion&) = delete;
    SoundConversion& operator=(const SoundConversion&) = delete;
    ~SoundConversion() {
        if (resampler != nullptr) soxr_delete(resampler);
    }
};

void SoundConversionDeleter::operator()(SoundConversion* conversion) const noexcept { delete conversion; }

bool converts_sounds() { return true; }

namespace {

constexpr std::size_t piece_frames = 4096;  // read at once

std::size_t conversion_input(void* state, soxr_in_t* data, std::size_t requested) {
    SoundConversion& conversion = *static_cast<SoundConversion*>(state);
    // At least one frame is asked for, so that a reader's 0 can only mean the end of the sound.
    const std::size_t want = std::max<std::size_t>(1, std::min(requested, piece_frames));
    conversion.input.resize(want * conversion.from_channels);
    const std::int64_t got = conversion.read(conversion.input);
    if (got < 0) {
        conversion.read_failed = true;
        *data = nullptr;
        return 0;
    }
    const auto frames = std::min(static_cast<std::size_t>(got), want);
    const std::uint32_t from = conversion.from_channels;
    const std::uint32_t to = conversion.to_channels;
    conversion.mixed.resize(frames * to);
    for (std::size_t f = 0; f < frames; ++f) {
        const double* in = conversion.input.data() + f * from;
        double* out = conversion.mixed.data() + f * to;
        if (from == to) {
            std::copy_n(in, to, out);
        } else if (to == 1) {
            // The channels are averaged, which keeps the sum in range: 0.5 and -0.1 give 0.2.
            double sum = 0;
            for (std::uint32_t c = 0; c < from; ++c) sum += in[c];
            out[0] = sum / from;
        } else {
            // Every output channel gets the first input channel, so mono becomes the same signal
            // on both sides of stereo.
            for (std::uint32_t c = 0; c < to; ++c) out[c] = in[0];
        }
    }
    // At the end: 0 frames, and data set (a null one would say the read failed).
    static constexpr double none = 0;
    *data = frames == 0 ? &none : conversion.mixed.data();
    return frames;
}

}  // namespace

SoundConversionPtr start_conversion(std::uint32_t from_rate, std::uint32_t from_channels, std::uint32_t to_rate,
                                    std::uint32_t to_channels, std::uint64_t frames, FrameReader read,
                                    std::string& error) {
    SoundConversionPtr conversion(new SoundConversion());
    conversion->read = std::move(read);
    conversion->from_channels = from_channels;
    conversion->to_channels = to_channels;
    conversion->frames = converted_frames(frames, from_rate, to_rate);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_error_t failed = nullptr;
    // The resampler is created with the target channel count, since the input function mixes
    // before handing frames over.
    conversion->resampler = soxr_create(from_rate, to_rate, to_channels, &failed, &io, &quality, nullptr);
    if (failed == nullptr) {
        // The resampler keeps this raw pointer as the callback's state, so the conversion must
        // stay at its address while the resampler lives; it is on the heap and cannot be copied.
        failed = soxr_set_input_fn(conversion->resampler, conversion_input, conversion.get(), piece_frames);
    }
    if (failed != nullptr) {
        error = failed;
        return nullptr;
    }
    return conversion;
}

std::int64_t read_converted(SoundConversion& conversion, std::span<double> samples, ConversionFailure& failure,
                            std::string& error) {
    const std::size_t channels = conversion.to_channels;
    // Whole frames only, and no more than are still owed; once all are given this is 0, and so is
    // the result.
    const auto want = static_cast<std::size_t>(
        std::min<std::uint64_t>(samples.size() / channels, conversion.frames - conversion.given));
    std::size_t got = 0;
    while (got < want) {
        const std::size_t out = soxr_output(conversion.resampler, samples.data() + got * channels, want - got);
        // Checked before the resampler's own error, so that a failed reader is reported as such.
        // On either failure the frames of this call are not counted in given.
        if (conversion.read_failed) {
            failure = ConversionFailure::read;
            return -1;
        }
        if (const soxr_error_t failed = soxr_error(conversion.resampler); failed != nullptr) {
            failure = ConversionFailure::resampler;
            error = failed;
            return -1;
        }
        if (out == 0) break;
        got += out;
    }
    // When the resampler ends early, the missing frames become zeros, so the total still equals
    // the count computed at the start.
    std::fill(samples.begin() + static_cast<std::ptrdiff_t>(got * channels),
              samples.begin() + static_cast<std::ptrdiff_t>(want * channels), 0.0);
    conversion.given += want;
    return static_cast<std::int64_t>(want);
}

#else

struct SoundConversion {};

void SoundConversionDeleter::operator()(SoundConversion* conversion) const noexcept { delete conversion; }

bool converts_sounds() { return false; }

SoundConversionPtr start_conversion(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t,
                                    FrameReader, std::string& error) {
    // The null result goes with a reason here, as it does when libsoxr refuses a conversion, so
    // callers handle both alike.
    error = "this build has no libsoxr";
    return nullptr;
}

std::int64_t read_converted(SoundConversion&, std::span<double>, ConversionFailure& failure, std::string&) {
    failure = ConversionFailure::resampler;
    return -1;
}

#endif

}  // namespace zel
