// A sound converted to another rate and channel count as it is read, for zelbundle's --match and
// the page's "match": mixed down to mono as the mean of its channels, or mono made stereo, then
// resampled by libsoxr at its high quality. What it reads from is a callback, so that a sound
// file (libsndfile) and samples held in memory (the page) are converted the same way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include <zelmusic/bundle.h>

namespace zel {

// The next frames of the sound to convert into `samples` (whole frames of its own channels, as
// many as it holds at most): the frames given, 0 at its end, negative when the read failed.
using FrameReader = std::function<std::int64_t(std::span<double> samples)>;

struct SoundConversion;
struct SoundConversionDeleter {
    void operator()(SoundConversion* conversion) const noexcept;
};
using SoundConversionPtr = std::unique_ptr<SoundConversion, SoundConversionDeleter>;

// Whether this build converts sounds (it has libsoxr).
bool converts_sounds();

// The rate and channels that --match (zelbundle's, the Python module's match) converts a new
// sound for record `record` of `bundle` to: its old sound's, when the entry gives a sound of 1 or
// 2 channels at a rate above 0. False when it gives none: the new sound keeps its own (the
// library's note says the old sound has none to keep).
bool entry_match_form(zelmusic::Bundle& bundle, int record, std::uint32_t& rate, std::uint32_t& channels);

// The frames of a sound of `frames` frames at `from_rate` once converted to `to_rate`: as long,
// to the nearest frame.
std::uint64_t converted_frames(std::uint64_t frames, std::uint32_t from_rate, std::uint32_t to_rate);

// A conversion of the `frames` frames that `read` gives, at `from_rate` with `from_channels`, to
// `to_rate` and `to_channels` (1 or 2); null, with `error` saying why, when libsoxr cannot.
SoundConversionPtr start_conversion(std::uint32_t from_rate, std::uint32_t from_channels, std::uint32_t to_rate,
                                    std::uint32_t to_channels, std::uint64_t frames, FrameReader read,
                                    std::string& error);

enum class ConversionFailure : std::uint8_t { none, read, resampler };

// The next converted frames into `samples` (whole frames of `to_channels`): exactly
// converted_frames in all, silence after the resampler's end should it give fewer. Negative when
// the read or the resampler failed: `failure` says which, and `error` the resampler's words.
std::int64_t read_converted(SoundConversion& conversion, std::span<double> samples, ConversionFailure& failure,
                            std::string& error);

}  // namespace zel
