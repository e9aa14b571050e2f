#include "frontend/sound_file.h"

#include <zelmusic/wav_layout.h>

#include <sndfile.h>
#include <unistd.h>



#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include <zelmusic/files.h>
#include <zelmusic/pack.h>

#include "frontend/console_text.h"

namespace zel {

// The bytes libsndfile reads, through `io`: an open regular file, or bytes in memory. A read
// that cannot be done whole gives nothing and marks it failed.
struct SoundBytes {
    zelmusic::InputFilePtr file;           // when a file
    std::span<const std::uint8_t> memory;  // when in memory
    std::uint64_t size = 0;
    std::uint64_t position = 0;            // libsndfile's
    bool failed = false;
    int error = 0;                         // the errno of a failed read; 0 when the file was
                                           // shorter than its size
};

struct SoundFile {
    SoundBytes stream;  // where libsndfile reads, through `io`
    SF_VIRTUAL_IO io{};
    SNDFILE* handle = nullptr;
    SoundFile() = default;
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;
    ~SoundFile() {
        if (handle != nullptr) sf_close(handle);
    }
};

SoundInput::SoundInput() = default;
SoundInput::SoundInput(SoundInput&&) noexcept = default;
SoundInput& SoundInput::operator=(SoundInput&&) noexcept = default;
SoundInput::~SoundInput() = default;

namespace {

// The sound file as a word of a shell line (quoted when it holds more than plain name bytes), and
// the file such a line would make of it, named for `ending`: the hints name the user's own files.
std::string shell_word(const std::string& path) {
    if (!path.empty() && path.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                "0123456789._/+,:@%=-") == std::string::npos &&
        path[0] != '-') {
        return printable_name(path);
    }
    std::string quoted = "'";
    for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return printable_name(quoted + "'");
}

std::string hint_in(const std::string& path) { return path == "-" ? "in.wav" : shell_word(path); }

std::string hint_out(const std::string& path, const char* ending) {
    if (path == "-") return "out.wav";
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                                 ? path.substr(0, dot)
                                 : path;
    return shell_word(stem + "-" + ending + ".wav");
}

// The largest input that standard input is read into memory for: every sample that one entry
// can hold, as 64-bit floats, and room for other chunks.
constexpr std::uint64_t max_piped_bytes = zelmusic::max_sound_bytes / 3 * 2 * 8 + (std::uint64_t{16} << 20);

// Opens `path` for reading, without blocking (a FIFO or a device is refused at once). Returns 0,
// or the errno of what failed: EISDIR for a directory, EINVAL for anything else that is not a
// regular file.
int open_sound_bytes(SoundBytes& bytes, const std::string& path) {
    return zelmusic::open_input_file(path, bytes.file, bytes.size);
}

// Reads the `destination.size()` bytes at `offset`, all inside the size; false, marked, when
// they cannot all be read.
bool read_sound_bytes(SoundBytes& bytes, std::uint64_t offset, std::span<std::uint8_t> destination) {
    if (offset > bytes.size || destination.size() > bytes.size - offset) {
        bytes.failed = true;
        return false;
    }
    if (!bytes.file) {
        const std::span<const std::uint8_t> from = bytes.memory.subspan(static_cast<std::size_t>(offset),
                                                                        destination.size());
        std::copy(from.begin(), from.end(), destination.begin());
        return true;
    }
    const int result = zelmusic::read_input_file(*bytes.file, offset, destination);
    if (result == 0) return true;
    if (result > 0) bytes.error = result;
    bytes.failed = true;
    return false;
}

// libsndfile reads the input through the stream, from a file or from memory alike.
SoundBytes& stream_of(void* user) { return *static_cast<SoundBytes*>(user); }

sf_count_t io_length(void* user) { return static_cast<sf_count_t>(stream_of(user).size); }

sf_count_t io_seek(sf_count_t offset, int whence, void* user) {
    SoundBytes& stream = stream_of(user);
    const sf_count_t base = whence == SEEK_CUR   ? static_cast<sf_count_t>(stream.position)
                            : whence == SEEK_END ? static_cast<sf_count_t>(stream.size)
                                                 : 0;
    if (offset < -base) return -1;
    stream.position = static_cast<std::uint64_t>(base + offset);
    return base + offset;
}

sf_count_t io_read(void* destination, sf_count_t count, void* user) {
    SoundBytes& stream = stream_of(user);
    if (count <= 0 || stream.position >= stream.size) return 0;
    const std::uint64_t left = stream.size - stream.position;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(count)));
    if (!read_sound_bytes(stream, stream.position, {static_cast<std::uint8_t*>(destination), take})) return 0;
    stream.position += take;
    return static_cast<sf_count_t>(take);
}

sf_count_t io_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t io_tell(void* user) { return static_cast<sf_count_t>(stream_of(user).position); }

// Reads all of standard input, up to max_piped_bytes.
void read_piped(PipedInput& piped) {
    piped.read = true;
    std::uint8_t buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            piped.error = errno;
            return;
        }
        if (got == 0) return;
        if (piped.bytes.size() + static_cast<std::size_t>(got) > max_piped_bytes) {
            piped.too_long = true;
            piped.bytes.clear();
            return;
        }
        piped.bytes.insert(piped.bytes.end(), buffer, buffer + got);
    }
}

}  // namespace

void given_sound_bytes(PipedInput& piped, std::vector<std::uint8_t> bytes, std::string shown) {
    piped = PipedInput{};
    piped.shown = std::move(shown);
    piped.read = true;
    if (bytes.size() > max_piped_bytes) {
        piped.too_long = true;
    } else {
        piped.bytes = std::move(bytes);
    }
}

namespace {

// The format's name as a short word, and the sample encoding.
std::string container_name(int format) {
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX: return "";
        case SF_FORMAT_AIFF: return "AIFF";
        case SF_FORMAT_FLAC: return "FLAC";
        case SF_FORMAT_OGG: return "Ogg";
        case SF_FORMAT_W64: return "W64";
        case SF_FORMAT_RF64: return "RF64";
        case SF_FORMAT_CAF: return "CAF";
        default: break;
    }
    SF_FORMAT_INFO info{};
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) {
        return "sound";
    }
    const std::string name = info.name;
    return name.substr(0, name.find(' '));
}

std::string sample_encoding(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: return "8-bit";
        case SF_FORMAT_PCM_16: return "16-bit";
        case SF_FORMAT_PCM_24: return "24-bit";
        case SF_FORMAT_PCM_32: return "32-bit";
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        case SF_FORMAT_VORBIS: return "Vorbis";
        case SF_FORMAT_OPUS: return "Opus";
        case SF_FORMAT_MPEG_LAYER_III: return "MP3";
        default: return "encoded";
    }
}

// Bytes per frame of a plain sample encoding; 0 for the others.
std::uint64_t frame_bytes(int format, std::uint32_t channels) {
    std::uint64_t bytes = 0;
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: bytes = 1; break;
        case SF_FORMAT_PCM_16: bytes = 2; break;
        case SF_FORMAT_PCM_24: bytes = 3; break;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: bytes = 4; break;
        case SF_FORMAT_DOUBLE: bytes = 8; break;
        default: break;
    }
    return bytes * channels;
}

bool is_wav(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX;
}

std::string frames_text(std::uint64_t frames) {
    return std::to_string(frames) + (frames == 1 ? " whole frame" : " whole frames");
}

// The frames of a WAV file as its own data chunk says them (zelmusic/wav_layout.h); false, with
// `error`, for a chunk that runs past the end of the file.
bool wav_frames(SoundInput& input, int format, std::string& error) {
    SoundBytes& stream = input.file->stream;
    const zelmusic::ByteReader read = [&stream](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (offset > stream.size || bytes.size() > stream.size - offset) return false;
        return read_sound_bytes(stream, offset, bytes);
    };
    const std::uint64_t frame = frame_bytes(format, input.channels);
    const zelmusic::WavSampleForm form{input.channels, static_cast<std::uint32_t>(frame / input.channels),
                                       (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16};
    const zelmusic::WavData data = zelmusic::read_wav_data(stream.size, read, form);
    // What follows is judged on its own reads.
    stream.failed = false;
    stream.error = 0;
    if (data.status == zelmusic::WavDataStatus::cut_short) {
        error = text_of("%s cannot be packed: it is cut short: its data chunk says %u bytes, but the file ends %llu bytes "
                        "after its start; get the whole file again, or keep what is there by "
                        "saving it anew (sox %s %s)",
                        input.shown.c_str(), data.length, static_cast<unsigned long long>(data.available),
                        hint_in(input.path).c_str(), hint_out(input.path, "whole").c_str());
        return false;
    }
    if (data.status != zelmusic::WavDataStatus::ok) return true;
    input.exact_samples = data.exact_samples;
    if (data.left_over != 0) {
        input.notes.push_back(text_of("its data chunk of %llu bytes ends inside a frame of %llu "
                                      "bytes: its %s are packed, the %llu %s after them %s not",
                                      static_cast<unsigned long long>(data.bytes),
                                      static_cast<unsigned long long>(data.frame_bytes),
                                      frames_text(data.frames).c_str(),
                                      static_cast<unsigned long long>(data.left_over),
                                      data.left_over == 1 ? "byte" : "bytes", data.left_over == 1 ? "is" : "are"));
    }
    input.frames = std::min(input.frames, data.frames);
    return true;
}

// False for a RIFF/WAVE file in which no data chunk header lies (one whose chunks before it run
// past the end of the file, or that has none), or whose chunk other than its data runs past the
// end: libsndfile would walk such a chunk without end. Other files are libsndfile's to judge.
bool wav_reaches_data(SoundBytes& stream) {
    std::uint8_t start[12];
    if (stream.size < sizeof start || !read_sound_bytes(stream, 0, start) ||
        (std::memcmp(start, "RIFF", 4) != 0 && std::memcmp(start, "RF64", 4) != 0) ||
        std::memcmp(start + 8, "WAVE", 4) != 0) {
        stream.failed = false;
        stream.error = 0;
        return true;
    }
    const zelmusic::ByteReader read = [&stream](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (offset > stream.size || bytes.size() > stream.size - offset) return false;
        return read_sound_bytes(stream, offset, bytes);
    };
    const zelmusic::WavData data = zelmusic::read_wav_data(stream.size, read, {});
    // RF64's data chunk is not one read_wav_data finds: its chunks must lie in the file all the same.
    const bool riff = std::memcmp(start, "RIFF", 4) == 0;
    const bool found = (!riff || data.status != zelmusic::WavDataStatus::not_wav) && data.chunks_in_file;
    stream.failed = false;
    stream.error = 0;
    return found;
}

// More frames than any entry holds (its 30,000,000 bytes of sound are at most 20,000,000
// samples): a header that gives more is not taken at its word, the frames are counted.
constexpr std::uint64_t most_counted_frames = std::uint64_t{1} << 25;

// A sound whose header gives more than most_counted_frames, which a broken or cut header does
// (a cut Ogg file gives 2^63 - 1): read up to one more than that, and back to the start. Then
// it is too long for any entry, said as more than that many frames. False, with `error`, when
// it ends before (it is cut short) or cannot be read so far or back.
bool count_frames(SoundInput& input, std::string& error) {
    SNDFILE* handle = input.file->handle;
    std::vector<double> scratch(std::size_t{4096} * input.channels);
    std::uint64_t counted = 0;
    while (counted <= most_counted_frames) {
        const sf_count_t got = sf_readf_double(handle, scratch.data(), 4096);
        if (got <= 0) {
            if (sf_error(handle) != SF_ERR_NO_ERROR) {
                error = text_of("cannot read %s: libsndfile stopped after %llu frames (%s)",
                                input.shown.c_str(), static_cast<unsigned long long>(counted),
                                sf_strerror(handle));
                return false;
            }
            break;
        }
        counted += static_cast<std::uint64_t>(got);
    }
    if (sf_seek(handle, 0, SEEK_SET) != 0) {
        error = text_of("cannot read %s: libsndfile cannot go back to its start after %llu frames (%s)",
                        input.shown.c_str(), static_cast<unsigned long long>(counted), sf_strerror(handle));
        return false;
    }
    if (counted <= most_counted_frames) {
        // The header's number is no length: the file ends far short of it.
        error = text_of("cannot read %s: it ends after %llu frames, far short of what its header "
                        "gives: it looks cut short; get the whole file again",
                        input.shown.c_str(), static_cast<unsigned long long>(counted));
        return false;
    }
    input.frames_at_least = true;  // it runs on further: too long for an entry all the same
    input.frames = most_counted_frames + 1;
    return true;
}

}  // namespace

bool open_sound_input(const std::string& path, PipedInput& piped, SoundInput& input,
                      std::string& error) {
    input = SoundInput{};
    input.path = path;
    input.file = std::make_unique<SoundFile>();
    SoundFile& file = *input.file;
    if (path == "-") {
        input.shown = piped.shown;
        if (!piped.read) {
            if (::isatty(STDIN_FILENO) == 1) {
                error = "standard input is a terminal: send the sound to it through a pipe or "
                        "with < FILE";
                return false;
            }
            read_piped(piped);
        }
        if (piped.error != 0) {
            error = text_of("cannot read %s: %s", piped.shown.c_str(), std::strerror(piped.error));
            return false;
        }
        if (piped.too_long) {
            error = text_of("%s cannot be packed: it holds more than %llu bytes, more than any "
                            "sound that one entry holds; cut the sound shorter first",
                            piped.shown.c_str(), static_cast<unsigned long long>(max_piped_bytes));
            return false;
        }
        file.stream.memory = piped.bytes;
        file.stream.size = piped.bytes.size();
    } else {
        input.shown = printable_name(path);
        if (const int failure = open_sound_bytes(file.stream, path); failure != 0) {
            error = failure == EINVAL
                        ? text_of("cannot open \"%s\": it is not a regular file; send a sound from "
                                  "a pipe to standard input instead (-)", input.shown.c_str())
                        : text_of("cannot open \"%s\": %s", input.shown.c_str(), std::strerror(failure));
            return false;
        }
        input.shown = "\"" + input.shown + "\"";
    }
    const std::string& shown = input.shown;

    if (!wav_reaches_data(file.stream)) {
        // libsndfile would walk a chunk that runs past the end of the file without end.
        error = text_of("%s cannot be packed: it is a WAV file whose chunks run past its end, or in "
                        "which no data chunk lies: it looks cut short or damaged; get the whole "
                        "file again",
                        shown.c_str());
        return false;
    }
    file.io = {io_length, io_seek, io_read, io_write, io_tell};
    SF_INFO info{};
    file.handle = sf_open_virtual(&file.io, SFM_READ, &info, &file.stream);
    if (file.handle == nullptr) {
        input.not_a_sound = true;
        error = text_of("%s cannot be packed: it is not a sound file that libsndfile reads (%s); "
                        "convert it to WAV first, for example with ffmpeg -i %s %s",
                        shown.c_str(), sf_strerror(nullptr), hint_in(path).c_str(), hint_out(path, "converted").c_str());
        return false;
    }
    const std::string container = container_name(info.format);
    input.encoding = container.empty() ? sample_encoding(info.format)
                                       : container + " " + sample_encoding(info.format);
    if (info.channels != 1 && info.channels != 2) {
        error = text_of("%s cannot be packed: it has %d channels, and an entry holds mono or "
                        "stereo only; mix it down first: sox %s -c 2 %s",
                        shown.c_str(), info.channels, hint_in(path).c_str(), hint_out(path, "stereo").c_str());
        return false;
    }
    if (info.samplerate <= 0) {
        error = shown + " cannot be packed: its sample rate is 0; give it its rate first: "
                        "sox -r RATE " + hint_in(path) + " " + hint_out(path, "rate");
        return false;
    }
    input.channels = static_cast<std::uint32_t>(info.channels);
    input.sample_rate = static_cast<std::uint32_t>(info.samplerate);
    // An Opus decoder gives one of its own rates; the file says the one its sound was made at.
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) {
        int original = 0;
        input.stated_rate = sf_command(file.handle, SFC_GET_ORIGINAL_SAMPLERATE, &original, sizeof original) == SF_TRUE &&
                                    original > 0
                                ? static_cast<std::uint32_t>(original)
                                : input.sample_rate;
    }
    input.frames = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
    if (is_wav(info.format) && !wav_frames(input, info.format, error)) return false;
    // Normalised doubles are exact for every integer depth up to 32 bits.
    sf_command(file.handle, SFC_SET_NORM_DOUBLE, nullptr, SF_TRUE);
    if (input.frames > most_counted_frames && !is_wav(info.format) && !count_frames(input, error)) return false;
    return true;
}

zelmusic::RefusalHints refusal_hints(const SoundInput& input, const zelmusic::SoundForm& form,
                                     std::uint64_t sample_room) {
    zelmusic::RefusalHints hints;
    if (form.channels == 0 || form.sample_rate == 0) return hints;
    const std::string in = hint_in(input.path);
    hints.frames_at_least = input.frames_at_least;
    const std::uint64_t frame_room = sample_room / form.channels;
    if (frame_room == 0) return hints;
    const double most = static_cast<double>(frame_room) / form.sample_rate;
    // Under a second, "trim 0 0" would cut it all: the length to the millisecond then.
    const std::string cut = most < 1 ? text_of("%.3f", std::floor(most * 1000) / 1000) : text_of("%.0f", std::floor(most));
    hints.cut = text_of("sox %s %s trim 0 %s", in.c_str(), hint_out(input.path, "short").c_str(), cut.c_str());
    hints.lower_rate = text_of("sox %s -r %u %s", in.c_str(), form.sample_rate / 2, hint_out(input.path, "rate").c_str());
    return hints;
}

void close_sound_input(SoundInput& input) { input.file.reset(); }

namespace {

// Starts the conversion of `file`, just opened, to its match form; false, with `file.error`,
// when it cannot be had.
bool start_file_conversion(SoundFileSource& file, zelmusic::SoundForm& form) {
    SoundInput& input = file.input;
    const FrameReader read = [&file](std::span<double> samples) -> std::int64_t {
        SoundInput& in = file.input;
        const sf_count_t got = sf_readf_double(in.file->handle, samples.data(),
                                               static_cast<sf_count_t>(samples.size() / in.channels));
        if (got < 0 || (got == 0 && sf_error(in.file->handle) != SF_ERR_NO_ERROR)) return -1;
        file.done += static_cast<std::uint64_t>(got);
        return got;
    };
    std::string why;
    file.conversion = start_conversion(input.sample_rate, input.channels, file.match_rate, file.match_channels,
                                       input.frames, read, why);
    if (!file.conversion) {
        file.error = text_of("%s cannot be converted to %u Hz: %s", input.shown.c_str(), file.match_rate, why.c_str());
        return false;
    }
    form.converted_from_rate = input.sample_rate;
    form.converted_from_channels = input.channels;
    form.sample_rate = file.match_rate;
    form.channels = file.match_channels;
    form.frames = converted_frames(input.frames, input.sample_rate, file.match_rate);
    form.exact_samples = false;
    form.stated_rate = 0;  // said as the rate converted from
    return true;
}

std::int64_t read_file_converted(SoundFileSource& file, std::span<double> samples) {
    ConversionFailure failure = ConversionFailure::none;
    std::string why;
    const std::int64_t got = read_converted(*file.conversion, samples, failure, why);
    if (got >= 0) return got;
    const SoundInput& input = file.input;
    file.error = failure == ConversionFailure::read
                     ? text_of("cannot read %s: libsndfile stopped after %llu of its %llu frames (%s)",
                               input.shown.c_str(), static_cast<unsigned long long>(file.done),
                               static_cast<unsigned long long>(input.frames), sf_strerror(input.file->handle))
                     : text_of("%s cannot be converted: %s", input.shown.c_str(), why.c_str());
    file.read_failed = true;
    return -1;
}

}  // namespace

zelmusic::SoundSource sound_file_source(SoundFileSource& file) {
    zelmusic::SoundSource source;
    source.on_workers = file.path != "-";  // standard input is read by the caller's thread only
    source.open = [&file](zelmusic::SoundForm& form) {
        file.error.clear();
        file.done = 0;
        file.read_failed = false;
        PipedInput none;
        if (!open_sound_input(file.path, file.piped != nullptr ? *file.piped : none, file.input, file.error)) {
            return false;
        }
        form.sample_rate = file.input.sample_rate;
        form.channels = file.input.channels;
        form.frames = file.input.frames;
        form.exact_samples = file.input.exact_samples;
        form.stated_rate = file.input.stated_rate;
        file.conversion.reset();
        const bool converted = (file.match_rate != 0 && file.match_rate != form.sample_rate) ||
                               (file.match_channels != 0 && file.match_channels != form.channels);
        if (converted) {
            if (file.match_rate == 0) file.match_rate = form.sample_rate;
            if (file.match_channels == 0) file.match_channels = form.channels;
            if (!start_file_conversion(file, form)) {
                close_sound_input(file.input);
                return false;
            }
        }
        return true;
    };
    source.read = [&file](std::span<double> samples) -> std::int64_t {
        if (file.conversion) return read_file_converted(file, samples);
        SoundInput& input = file.input;
        const sf_count_t got = sf_readf_double(input.file->handle, samples.data(),
                                               static_cast<sf_count_t>(samples.size() / input.channels));
        if (got <= 0) {
            if (sf_error(input.file->handle) != SF_ERR_NO_ERROR) {
                file.error = text_of("cannot read %s: libsndfile stopped after %llu of its %llu frames (%s)",
                                     input.shown.c_str(), static_cast<unsigned long long>(file.done),
                                     static_cast<unsigned long long>(input.frames),
                                     sf_strerror(input.file->handle));
                file.read_failed = true;
                return -1;
            }
            if (!samples.empty() && file.done < input.frames) {
                // It ends before the frames its header gives: cut short, not a shorter sound.
                file.error = text_of("cannot read %s: it ends after %llu of the %llu frames its header "
                                     "gives: it looks cut short; get the whole file again",
                                     input.shown.c_str(), static_cast<unsigned long long>(file.done),
                                     static_cast<unsigned long long>(input.frames));
                file.read_failed = true;
                return -1;
            }
            return 0;
        }
        file.done += static_cast<std::uint64_t>(got);
        return got;
    };
    source.end = [&file]() {
        SoundInput& input = file.input;
        bool fine = true;
        if (input.file != nullptr && !file.read_failed) {
            const SoundBytes& stream = input.file->stream;
            if (stream.failed) {
                file.error = stream.error != 0 ? text_of("cannot read %s: %s", input.shown.c_str(),
                                                         std::strerror(stream.error))
                                               : text_of("cannot read %s: it changed while it was read",
                                                         input.shown.c_str());
                fine = false;
            }
        }
        file.conversion.reset();
        close_sound_input(input);
        return fine;
    };
    return source;
}

}  // namespace zel
