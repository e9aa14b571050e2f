// The end-to-end benchmark: zelextract on a large bundle of audio-like 12-bit sounds, against the
// floor, the time this machine takes to write the same files (same names, same bytes) from
// memory into the same kind of folder, each under a temporary name and renamed into place as the
// tool does. Also workloads of 1/8, 1/4 and 1/2 the size, for the cost per assembled MB, and,
// when asked, the instructions per assembled MB that callgrind counts.
//
// Usage: zel_end_to_end_bench [--runs N] [--sizes 8,4,2,1] [--extractor PATH] [--instructions]
//                             [--baseline PATH] [--keep] [--dir DIR]
// MB are 10^6 bytes. Times are the median of the runs (with the best beside it); the floor and
// the programs take turns, in an order turned round on every run.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_data.h"
#include "output/file_writer.h"
#include "output/sound_header.h"
#include "output/wav.h"
#include "writer/block_encoder.h"
#include "writer/bundle_writer.h"
#include "writer/pack_sound.h"
#include "writer/sound_builder.h"

namespace zel::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int entry_count = 84;
constexpr std::size_t full_blocks = 250;     // sample blocks per entry in the whole workload
constexpr std::size_t block_target = 9'998;  // decoded bytes per block: 3t + 2, as audio blocks
constexpr std::size_t block_shortest = 9'980;
constexpr double mb = 1e6;

// The codecs of the sample blocks, in a cycle of 20 of which 17 run the codec 3 front end. A
// regrouping block takes the codec whose groups fall where the block starts in the packed samples
// (group_codecs, by start offset mod 3), alternating between the two families; '3' is codec 3,
// and '0', '1', '2' are codecs 0, 1 and 2.
constexpr char codec_cycle[] = "RRR3RRRR3RRRR3RR2R10";
constexpr std::uint32_t group_codecs[3][2] = {{4, 10}, {5, 11}, {6, 12}};

std::uint32_t codec_for(std::size_t entry, std::size_t block, std::size_t offset) {
    const char kind = codec_cycle[(entry + block) % (sizeof codec_cycle - 1)];
    if (kind != 'R') return static_cast<std::uint32_t>(kind - '0');
    return group_codecs[offset % 3][(entry + block / 3) % 2];
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "zel_end_to_end_bench: %s\n", message.c_str());
    std::exit(2);
}

// ---------------------------------------------------------------------------------------------
// The launcher: a small process, forked before the workload is made, that starts each timed
// program and waits for it. The kernel's peak RSS of a child includes what its parent had at
// the fork, so the programs are started from this small process rather than from the large one
// holding the workload.

struct LaunchResult {
    double wall_seconds = 0;
    double user_seconds = 0;
    double system_seconds = 0;
    long peak_rss_kb = 0;
    int status = -1;  // wait status
};

struct Launcher {
    int requests = -1;  // we write here
    int replies = -1;   // and read the result here
};

void write_exact(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n <= 0) fail("launcher pipe write failed");
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

bool read_exact(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void write_strings(int fd, const std::vector<std::string>& strings) {
    const auto count = static_cast<std::uint32_t>(strings.size());
    write_exact(fd, &count, sizeof count);
    for (const std::string& s : strings) {
        const auto size = static_cast<std::uint32_t>(s.size());
        write_exact(fd, &size, sizeof size);
        write_exact(fd, s.data(), s.size());
    }
}

bool read_strings(int fd, std::vector<std::string>& strings) {
    std::uint32_t count = 0;
    if (!read_exact(fd, &count, sizeof count)) return false;
    strings.assign(count, {});
    for (std::string& s : strings) {
        std::uint32_t size = 0;
        if (!read_exact(fd, &size, sizeof size)) return false;
        s.resize(size);
        if (!read_exact(fd, s.data(), size)) return false;
    }
    return true;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); }

// Request: the folder to run in, the file for standard output and error, then the program and
// its arguments. Reply: a LaunchResult.
[[noreturn]] void launcher_loop(int requests, int replies) {
    std::vector<std::string> request;
    while (read_strings(requests, request)) {
        LaunchResult result;
        std::vector<char*> argv;
        for (std::size_t i = 2; i < request.size(); ++i) argv.push_back(request[i].data());
        argv.push_back(nullptr);
        const Clock::time_point start = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(request[0].c_str()) != 0) ::_exit(126);
            const int out = ::open(request[1].c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        rusage usage{};
        if (pid > 0 && ::wait4(pid, &result.status, 0, &usage) == pid) {
            result.wall_seconds = std::chrono::duration<double>(Clock::now() - start).count();
            result.user_seconds = seconds(usage.ru_utime);
            result.system_seconds = seconds(usage.ru_stime);
            result.peak_rss_kb = usage.ru_maxrss;
        }
        write_exact(replies, &result, sizeof result);
    }
    ::_exit(0);
}

Launcher start_launcher() {
    int to_launcher[2];
    int from_launcher[2];
    if (::pipe(to_launcher) != 0 || ::pipe(from_launcher) != 0) fail("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0) fail("fork failed");
    if (pid == 0) {
        ::close(to_launcher[1]);
        ::close(from_launcher[0]);
        launcher_loop(to_launcher[0], from_launcher[1]);
    }
    ::close(to_launcher[0]);
    ::close(from_launcher[1]);
    return {to_launcher[1], from_launcher[0]};
}

LaunchResult launch(const Launcher& launcher, const fs::path& folder, const fs::path& output,
                    const std::vector<std::string>& command) {
    std::vector<std::string> request = {folder.string(), output.string()};
    request.insert(request.end(), command.begin(), command.end());
    write_strings(launcher.requests, request);
    LaunchResult result;
    if (!read_exact(launcher.replies, &result, sizeof result)) fail("the launcher died");
    return result;
}

// ---------------------------------------------------------------------------------------------
// The workload.

// One entry's sample data and its blocks, as the whole workload has them; a smaller workload
// takes the first blocks of each entry.
struct EntryData {
    std::vector<std::uint8_t> samples;  // packed 12-bit samples
    std::vector<PackedBlock> blocks;
    std::vector<std::size_t> ends;  // sample bytes covered after each block
};

EntryData make_entry(int index) {
    EntryData entry;
    const std::size_t sample_count = 2 * (full_blocks * block_target) / 3 + 2;
    entry.samples = pack_samples(mixed_tones(0, sample_count, static_cast<std::uint32_t>(index) + 1));
    auto encoder = std::make_unique<BlockEncoder>();
    std::vector<std::uint8_t> payload;
    std::size_t pos = 0;
    for (std::size_t b = 0; b < full_blocks; ++b) {
        std::uint32_t codec = codec_for(static_cast<std::size_t>(index), b, pos);
        std::size_t m = block_target;
        const std::span<const std::uint8_t> data(entry.samples);
        while (m >= block_shortest && !codec_can_carry(codec, data.subspan(pos, m))) --m;
        if (m < block_shortest) {  // the regrouping's end rules do not fit here: codec 3 does
            codec = 3;
            m = block_target;
        }
        if (encode_block(codec, data.subspan(pos, m), *encoder, payload) != BlockEncoding::ok) {
            fail("the writer could not encode a codec " + std::to_string(codec) + " block");
        }
        entry.blocks.push_back({codec, payload, m});
        pos += m;
        entry.ends.push_back(pos);
    }
    entry.samples.resize(pos);
    return entry;
}

std::vector<EntryData> make_entries() {
    std::vector<EntryData> entries(entry_count);
    const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&entries, t, threads] {
            for (int i = static_cast<int>(t); i < entry_count; i += static_cast<int>(threads)) {
                entries[static_cast<std::size_t>(i)] = make_entry(i);
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    return entries;
}

// An output file as the tool must write it.
struct ExpectedFile {
    std::string name;
    WavHeader header{};
    std::vector<std::uint8_t> data;
};

struct Workload {
    unsigned fraction = 1;  // 1/fraction of the whole
    fs::path bundle;
    std::size_t blocks = 0;
    std::size_t assembled = 0;  // bytes of all assembled sounds
    std::size_t written = 0;    // bytes of all output files
    std::vector<std::uint32_t> codec_blocks = std::vector<std::uint32_t>(13, 0);
    std::vector<ExpectedFile> files;
};

Workload make_workload(const std::vector<EntryData>& entries, unsigned fraction,
                       const fs::path& folder) {
    Workload workload;
    workload.fraction = fraction;
    workload.bundle = folder / ("workload-" + std::to_string(fraction) + ".bun");
    std::FILE* file = std::fopen(workload.bundle.c_str(), "wb");
    if (file == nullptr) fail("cannot create " + workload.bundle.string());
    BundleWriter writer;
    writer.file = file;
    start_bundle(writer);
    auto encoder = std::make_unique<BlockEncoder>();
    const std::size_t blocks = full_blocks / fraction;
    for (int i = 0; i < entry_count; ++i) {
        const EntryData& entry = entries[static_cast<std::size_t>(i)];
        SoundLayout layout;
        layout.data.assign(entry.samples.begin(),
                           entry.samples.begin() + static_cast<std::ptrdiff_t>(entry.ends[blocks - 1]));
        BuiltSound sound;
        std::string error;
        if (!build_sound(layout, sound, error)) fail(error);

        // The tag header in a codec 1 block of its own, then the sample blocks.
        PackedSound packed;
        PackedBlock header;
        header.codec = 1;
        header.decoded = sound.data_offset;
        if (encode_block(1, std::span(sound.bytes).first(sound.data_offset), *encoder,
                         header.payload) != BlockEncoding::ok) {
            fail("the writer could not encode a header block");
        }
        packed.blocks.push_back(std::move(header));
        packed.blocks.insert(packed.blocks.end(), entry.blocks.begin(),
                             entry.blocks.begin() + static_cast<std::ptrdiff_t>(blocks));
        packed.assembled = sound.bytes.size();
        for (const PackedBlock& block : packed.blocks) ++workload.codec_blocks[block.codec];
        workload.blocks += packed.blocks.size();
        workload.assembled += sound.bytes.size();
        if (!add_sound(writer, "ZELMUS" + std::to_string(i / 10) + std::to_string(i % 10), "SND",
                       packed)) {
            fail(writer.error);
        }

        SoundHeader parsed;
        Console quiet;
        if (parse_sound_header(sound.bytes, i, quiet, parsed) != EntryStatus::ok) {
            fail("a built sound does not parse");
        }
        ExpectedFile expected;
        expected.name = output_file_name(i);
        const std::uint32_t wav_data = wav_data_length(parsed.format, parsed.data_length);
        expected.header = make_wav_header(parsed.format, wav_data);
        expected.data.resize(wav_data);
        widen_12bit(sound.bytes, parsed.data_offset, parsed.data_length, expected.data.data());
        workload.written += wav_header_size + expected.data.size();
        workload.files.push_back(std::move(expected));
    }
    if (!finish_bundle(writer)) fail(writer.error);
    if (std::fclose(file) != 0) fail("cannot write " + workload.bundle.string());
    return workload;
}

// ---------------------------------------------------------------------------------------------
// The runs.

fs::path fresh_folder(const fs::path& root, const std::string& what) {
    std::string pattern = (root / (what + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp failed");
    return pattern;
}

// The floor: the expected files written from memory with the tool's own file writer.
double run_floor(const Workload& workload, const fs::path& root) {
    const fs::path folder = fresh_folder(root, "floor");
    const FileWriter writer = directory_writer(folder.string());
    const Clock::time_point start = Clock::now();
    for (const ExpectedFile& file : workload.files) {
        const std::span<const std::uint8_t> pieces[] = {file.header, file.data};
        const std::string error = writer(file.name, pieces);
        if (!error.empty()) fail("floor: " + error);
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove_all(folder);
    return elapsed;
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Checks that the folder holds exactly the expected files, byte for byte.
void check_output(const Workload& workload, const fs::path& folder) {
    for (const ExpectedFile& file : workload.files) {
        const std::vector<std::uint8_t> bytes = file_bytes(folder / file.name);
        if (bytes.size() != wav_header_size + file.data.size() ||
            !std::equal(file.header.begin(), file.header.end(), bytes.begin()) ||
            !std::equal(file.data.begin(), file.data.end(), bytes.begin() + wav_header_size)) {
            fail(file.name + " is not what the workload should give");
        }
    }
}

struct ExtractRun {
    LaunchResult result;
    std::string console;
};

ExtractRun run_extractor(const Launcher& launcher, const Workload& workload, const fs::path& root,
                         const std::vector<std::string>& command, bool check) {
    const fs::path folder = fresh_folder(root, "extract");
    fs::create_symlink(workload.bundle, folder / "zelmusic.bun");
    const fs::path console = root / "console.txt";
    ExtractRun run{launch(launcher, folder, console, command), {}};
    const std::vector<std::uint8_t> text = file_bytes(console);
    run.console.assign(text.begin(), text.end());
    if (!WIFEXITED(run.result.status) || WEXITSTATUS(run.result.status) != 0) {
        fail("the extractor failed (wait status " + std::to_string(run.result.status) + ")");
    }
    if (check) check_output(workload, folder);
    fs::remove_all(folder);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One program's runs on one workload.
struct ProgramRuns {
    std::string path;
    std::vector<double> wall;
    std::vector<double> user;
    std::vector<double> system;
    long peak_rss_kb = 0;
};

struct Measured {
    const Workload* workload = nullptr;
    std::vector<double> floors;
    std::vector<ProgramRuns> programs;  // zelextract, then the baseline when there is one
};

// Runs the floor and each program `runs` times, interleaved, with the order turned round on
// every run so that none always follows another.
Measured measure(const Launcher& launcher, const Workload& workload, const fs::path& root,
                 const std::vector<std::string>& programs, int runs) {
    Measured m;
    m.workload = &workload;
    for (const std::string& program : programs) {
        // One untimed extraction first: it checks the output and the console, and warms the
        // cache.
        const ExtractRun first = run_extractor(launcher, workload, root, {program}, true);
        if (!first.console.empty()) fail(program + " said: " + first.console);
        m.programs.push_back({program, {}, {}, {}, 0});
    }
    run_floor(workload, root);
    const std::size_t slots = programs.size() + 1;  // slot 0 is the floor
    for (int r = 0; r < runs; ++r) {
        for (std::size_t k = 0; k < slots; ++k) {
            const std::size_t slot = r % 2 == 0 ? k : slots - 1 - k;
            if (slot == 0) {
                m.floors.push_back(run_floor(workload, root));
                continue;
            }
            ProgramRuns& p = m.programs[slot - 1];
            const ExtractRun run = run_extractor(launcher, workload, root, {p.path}, false);
            p.wall.push_back(run.result.wall_seconds);
            p.user.push_back(run.result.user_seconds);
            p.system.push_back(run.result.system_seconds);
            p.peak_rss_kb = std::max(p.peak_rss_kb, run.result.peak_rss_kb);
        }
    }
    return m;
}

double floor_time(const Measured& m) { return median(m.floors); }

void print_workload(const Workload& w) {
    std::printf("workload 1/%u: %d entries, %zu blocks, %.1f MB assembled, %.1f MB written, "
                "bundle %.1f MB\n",
                w.fraction, entry_count, w.blocks, static_cast<double>(w.assembled) / mb,
                static_cast<double>(w.written) / mb,
                static_cast<double>(fs::file_size(w.bundle)) / mb);
    std::printf("  blocks by codec:");
    for (std::size_t c = 0; c < w.codec_blocks.size(); ++c) {
        if (w.codec_blocks[c] != 0) std::printf(" %zu:%u", c, w.codec_blocks[c]);
    }
    std::printf("\n");
}

void print_measured(const Measured& m) {
    const double assembled = static_cast<double>(m.workload->assembled) / mb;
    const double written = static_cast<double>(m.workload->written) / mb;
    const double floor = floor_time(m);
    std::printf("  floor       %8.4f s (best %.4f)  %7.0f MB/s written\n", floor,
                *std::min_element(m.floors.begin(), m.floors.end()), written / floor);
    for (std::size_t i = 0; i < m.programs.size(); ++i) {
        const ProgramRuns& p = m.programs[i];
        const double wall = median(p.wall);
        std::printf("  %-10s  %8.4f s (best %.4f)  %7.0f MB/s assembled  %7.0f MB/s written"
                    "  user %.3f s  system %.3f s  peak RSS %.1f MB\n",
                    i == 0 ? "zelextract" : "baseline", wall,
                    *std::min_element(p.wall.begin(), p.wall.end()), assembled / wall,
                    written / wall, median(p.user), median(p.system),
                    static_cast<double>(p.peak_rss_kb) * 1024 / mb);
        std::printf("  ratio %s / floor  %.2f\n", i == 0 ? "zelextract" : "baseline",
                    wall / floor);
    }
    if (m.programs.size() > 1) {
        std::printf("  speed-up zelextract against baseline  %.2f\n",
                    median(m.programs[1].wall) / median(m.programs[0].wall));
    }
}

// zelextract's cost per assembled MB on each workload, against the largest one run, from the
// median and from the best of the runs (the best is the least disturbed by other work on the
// machine), and the spread of each.
void print_cost_per_mb(const std::vector<Measured>& measured) {
    const Measured& largest = *std::min_element(
        measured.begin(), measured.end(),
        [](const Measured& a, const Measured& b) { return a.workload->fraction < b.workload->fraction; });
    const auto per_mb = [](const Measured& m, bool best) {
        const std::vector<double>& wall = m.programs[0].wall;
        const double seconds = best ? *std::min_element(wall.begin(), wall.end()) : median(wall);
        return 1e3 * seconds / (static_cast<double>(m.workload->assembled) / mb);
    };
    std::printf("cost per assembled MB (zelextract): median of the runs, then best of the runs\n");
    double spread[2] = {0, 0};
    for (const bool best : {false, true}) {
        double lowest = per_mb(largest, best);
        double highest = lowest;
        for (const Measured& m : measured) {
            lowest = std::min(lowest, per_mb(m, best));
            highest = std::max(highest, per_mb(m, best));
        }
        spread[best ? 1 : 0] = 100 * (highest / lowest - 1);
    }
    for (const Measured& m : measured) {
        std::printf("  1/%u", m.workload->fraction);
        for (const bool best : {false, true}) {
            std::printf("   %7.3f ms/MB (%+6.1f %%)", per_mb(m, best),
                        100 * (per_mb(m, best) / per_mb(largest, best) - 1));
        }
        std::printf("\n");
    }
    std::printf("  spread (highest / lowest - 1)  median %.1f %%, best %.1f %%\n", spread[0], spread[1]);
}

// Instructions of one extraction, counted by callgrind, and the functions that run most of them.
void count_instructions(const Launcher& launcher, const Workload& workload, const fs::path& root,
                        const std::string& extractor) {
    const fs::path out = root / "callgrind.out";
    const ExtractRun run = run_extractor(
        launcher, workload, root,
        {"valgrind", "--tool=callgrind", "--callgrind-out-file=" + out.string(), extractor}, false);
    std::ifstream in(out);
    std::string line;
    double total = 0;
    while (std::getline(in, line)) {
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) {
            total = std::strtod(line.c_str() + line.find(':') + 1, nullptr);
        }
    }
    if (total == 0) {
        std::printf("instructions: valgrind gave no count (is it installed?)\n");
        return;
    }
    const double assembled = static_cast<double>(workload.assembled) / mb;
    std::printf("instructions (callgrind, workload 1/%u): %.4g in all, %.4g per assembled MB, "
                "%.2f per assembled byte\n",
                workload.fraction, total, total / assembled, total / static_cast<double>(workload.assembled));
    const std::string annotate = "callgrind_annotate --threshold=99 " + out.string() + " 2>/dev/null";
    if (std::FILE* pipe = ::popen(annotate.c_str(), "r")) {
        char text[512];
        bool in_table = false;
        int shown = 0;
        while (std::fgets(text, sizeof text, pipe) != nullptr) {
            const std::string row = text;
            if (row.find("file:function") != std::string::npos) {
                in_table = true;
                continue;
            }
            if (in_table && shown < 14 && row.find_first_not_of(" -\n") != std::string::npos) {
                std::printf("  %s", text);
                ++shown;
            }
        }
        ::pclose(pipe);
    }
}

struct Options {
    int runs = 5;
    std::vector<unsigned> fractions = {8, 4, 2, 1};
    std::string extractor = ZELEXTRACT_PATH;
    std::string baseline;  // another build of zelextract to time beside it
    bool instructions = false;
    bool keep = false;
    fs::path dir = fs::temp_directory_path();
};

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--runs" && has_value) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--sizes" && has_value) {
            options.fractions.clear();
            for (const char* p = argv[++i]; *p != '\0';) {
                char* end = nullptr;
                const unsigned long value = std::strtoul(p, &end, 10);
                if (end == p || (value != 1 && value != 2 && value != 4 && value != 8)) {
                    fail("--sizes takes fractions among 8, 4, 2, 1");
                }
                options.fractions.push_back(static_cast<unsigned>(value));
                p = *end == ',' ? end + 1 : end;
            }
        } else if (arg == "--extractor" && has_value) {
            options.extractor = fs::absolute(argv[++i]).string();
        } else if (arg == "--baseline" && has_value) {
            options.baseline = fs::absolute(argv[++i]).string();
        } else if (arg == "--dir" && has_value) {
            options.dir = argv[++i];
        } else if (arg == "--instructions") {
            options.instructions = true;
        } else if (arg == "--keep") {
            options.keep = true;
        } else {
            fail("usage: zel_end_to_end_bench [--runs N] [--sizes 8,4,2,1] [--extractor PATH] "
                 "[--baseline PATH] [--instructions] [--keep] [--dir DIR]");
        }
    }
    return options;
}

int run(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    const Launcher launcher = start_launcher();
    const fs::path root = fresh_folder(options.dir, "zel-bench");

    const Clock::time_point made = Clock::now();
    const std::vector<EntryData> entries = make_entries();
    std::printf("zelextract %s\n", options.extractor.c_str());
    if (!options.baseline.empty()) std::printf("baseline   %s\n", options.baseline.c_str());
    std::printf("workload made in %.1f s; medians of %d runs\n",
                std::chrono::duration<double>(Clock::now() - made).count(), options.runs);

    std::vector<Workload> workloads;
    std::vector<Measured> measured;
    workloads.reserve(options.fractions.size());
    for (unsigned fraction : options.fractions) {
        workloads.push_back(make_workload(entries, fraction, root));
        print_workload(workloads.back());
        std::vector<std::string> programs = {options.extractor};
        if (!options.baseline.empty()) programs.push_back(options.baseline);
        measured.push_back(measure(launcher, workloads.back(), root, programs, options.runs));
        print_measured(measured.back());
        std::fflush(stdout);
        // The expected files are needed no more: what is left to do reads only the sizes.
        std::vector<ExpectedFile>().swap(workloads.back().files);
    }

    print_cost_per_mb(measured);

    if (options.instructions) {
        const auto smallest = std::max_element(workloads.begin(), workloads.end(), [](const Workload& a, const Workload& b) {
            return a.fraction < b.fraction;
        });
        count_instructions(launcher, *smallest, root, options.extractor);
    }
    if (options.keep) {
        std::printf("workload bundles kept in %s\n", root.c_str());
    } else {
        fs::remove_all(root);
    }
    return 0;
}

}  // namespace
}  // namespace zel::bench

int main(int argc, char** argv) { return zel::bench::run(argc, argv); }
