// What the fuzz targets share: a check that stops the run with a message, exact-size copies of
// the input, the checks of one finished WAV file, the console text of a whole extraction, and a
// file written to the memory of a bundle made in memory.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

#include "output/console.h"
#include "output/file_writer.h"
#include "tests/support/expected_wav.h"

namespace zel::fuzz {

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", what, file, line);
    std::abort();
}

#define ZEL_FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::zel::fuzz::check_failed(#condition, __FILE__, __LINE__))

// A heap copy of exactly `size` bytes, so that the address sanitizer sees a read one byte past
// the input (libFuzzer's own buffer may be larger than what it hands over).
struct ExactCopy {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
    std::span<const std::uint8_t> span() const { return {bytes.get(), size}; }
};

inline ExactCopy exact_copy(const std::uint8_t* data, std::size_t size) {
    ExactCopy copy{std::unique_ptr<std::uint8_t[]>(new std::uint8_t[size]), size};
    if (size > 0) std::memcpy(copy.bytes.get(), data, size);
    return copy;
}

// A file as write_wav makes it: the 44-byte header whose lengths match the file, and sample
// data that is either empty or widened 12-bit samples, D = floor(4e / 3) + 3 bytes.
inline void check_wav_file(std::span<const std::uint8_t> file) {
    ZEL_FUZZ_CHECK(file.size() >= 44);
    ZEL_FUZZ_CHECK(std::memcmp(file.data(), "RIFF", 4) == 0);
    ZEL_FUZZ_CHECK(test::le32(file, 4) == file.size() - 8);
    ZEL_FUZZ_CHECK(std::memcmp(file.data() + 8, "WAVEfmt ", 8) == 0);
    ZEL_FUZZ_CHECK(test::le32(file, 16) == 16);
    ZEL_FUZZ_CHECK(file[20] == 1 && file[21] == 0);  // PCM
    ZEL_FUZZ_CHECK(file[23] == 0 && file[35] == 0);
    ZEL_FUZZ_CHECK(std::memcmp(file.data() + 36, "data", 4) == 0);
    const std::size_t data = file.size() - 44;
    ZEL_FUZZ_CHECK(test::le32(file, 40) == data);
    if (data == 0) return;

    // Only a 12-bit sound has sample data; it is written as 16 bits.
    ZEL_FUZZ_CHECK(file[34] == 16);
    ZEL_FUZZ_CHECK(data >= 3 && data % 4 != 2);
    // 4 bytes per group of three input bytes; the 3 (or 1) bytes that no group fills are 0.
    const std::size_t unfilled = data % 4 == 3 ? 3 : data % 4 == 1 ? 1 : 0;
    const std::uint8_t* samples = file.data() + 44;
    for (std::size_t i = data - unfilled; i < data; ++i) ZEL_FUZZ_CHECK(samples[i] == 0);
    // A widened sample is a 12-bit value times 16: its low nibble is 0.
    for (std::size_t i = 0; i < data - unfilled; i += 2) ZEL_FUZZ_CHECK((samples[i] & 0x0F) == 0);
}

// The console text of a run, kept whole up to a limit (a sound of garbage may say a great deal)
// and hashed in full.
inline constexpr std::size_t kept_text_limit = 1 << 20;

struct Text {
    std::uint64_t hash = 1469598103934665603u;
    std::uint64_t length = 0;
    std::string kept;
};

inline bool operator==(const Text& a, const Text& b) {
    return a.hash == b.hash && a.length == b.length && a.kept == b.kept;
}

inline ssize_t text_write(void* cookie, const char* bytes, std::size_t size) {
    Text& text = *static_cast<Text*>(cookie);
    for (std::size_t i = 0; i < size; ++i) {
        text.hash = (text.hash ^ static_cast<unsigned char>(bytes[i])) * 1099511628211u;
    }
    text.length += size;
    if (text.kept.size() < kept_text_limit) {
        text.kept.append(bytes, std::min(size, kept_text_limit - text.kept.size()));
    }
    return static_cast<ssize_t>(size);
}

struct Run {
    int status = -1;
    Text text;
};

// One extraction (from memory or from a file, as `extract` does it), its console text caught
// as zelextract's standard output would be; `writer` is a FileWriter or a StreamingFileWriter.
template <typename Extract, typename Writer>
Run run(const Extract& extract, const Writer& writer) {
    Run result;
    cookie_io_functions_t functions{};
    functions.write = text_write;
    std::FILE* echo = ::fopencookie(&result.text, "w", functions);
    ZEL_FUZZ_CHECK(echo != nullptr);
    Console console;
    console.echo = echo;
    console.keep_text = false;
    result.status = extract(writer, console_sink(console));
    std::fclose(echo);
    return result;
}

// A file of these bytes that lives in memory only (memfd), and its path for open(); closed by
// its owner.
struct MemoryFile {
    int fd = -1;
    std::string path;
};

inline MemoryFile memory_file(std::span<const std::uint8_t> bytes) {
    MemoryFile file;
    file.fd = ::memfd_create("zelmusic.bun", 0);
    ZEL_FUZZ_CHECK(file.fd >= 0);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t wrote = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        ZEL_FUZZ_CHECK(wrote > 0);
        done += static_cast<std::size_t>(wrote);
    }
    file.path = "/proc/self/fd/" + std::to_string(file.fd);
    return file;
}

}  // namespace zel::fuzz
