// The end-to-end benchmark: zelextract on large bundles of audio-like 12-bit sounds, against the
// floor, the time this machine takes to write the same files (same names, same bytes) from
// memory into the same kind of folder, each under a temporary name and renamed into place as the
// tool does. Two layouts of the same sounds: "sequential", each entry's payloads after its block
// records in block order, and "shared", the sample blocks drawn from a pool of 3,000 payloads
// that the entries share, with every payload after all the records in a random order. Each in
// workloads of 1/8, 1/4, 1/2 and all of the blocks, for the cost per assembled MB, and, when
// asked, the instructions per assembled MB that callgrind counts.
//
// Beside the workloads, the fixed cost of a run: zelextract in a folder with no bundle (its
// start-up), and on a bundle of 84 empty sounds (the start-up, and 84 files made and renamed).
// The cost per assembled MB of each workload is given with and without that fixed cost.
//
// Usage: zel_end_to_end_bench [--runs N] [--sizes 8,4,2,1] [--layouts sequential,shared]
//                             [--threads 1,2,4,all,affinity] [--extractor PATH]
//                             [--baseline PATH] [--instructions] [--keep] [--dir DIR]
// --threads runs each program once per value with ZEL_THREADS set to it ("all": the machine's
// cores, whatever CPUs the process may use; "affinity": ZEL_THREADS unset, so that the program
// takes its default, the CPUs it may run on). MB are 10^6 bytes. Times are the median of the runs
// (with the best beside it); the floor and the programs take turns, in an order turned round on
// every run.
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
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_data.h"
#include "bundle/usable_cpus.h"
#include "output/console.h"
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

constexpr int entry_count = workload_entries;
constexpr std::size_t full_blocks = workload_blocks;
constexpr double mb = 1e6;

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

// Request: the folder to run in, the file for standard output and error, the value of
// ZEL_THREADS (empty: unset), then the program and its arguments. Reply: a LaunchResult.
[[noreturn]] void launcher_loop(int requests, int replies) {
    std::vector<std::string> request;
    while (read_strings(requests, request)) {
        LaunchResult result;
        std::vector<char*> argv;
        for (std::size_t i = 3; i < request.size(); ++i) argv.push_back(request[i].data());
        argv.push_back(nullptr);
        const Clock::time_point start = Clock::now();
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(request[0].c_str()) != 0) ::_exit(126);
            const int set = request[2].empty() ? ::unsetenv("ZEL_THREADS")
                                               : ::setenv("ZEL_THREADS", request[2].c_str(), 1);
            if (set != 0) ::_exit(126);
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
                    const std::string& threads, const std::vector<std::string>& command) {
    std::vector<std::string> request = {folder.string(), output.string(), threads};
    request.insert(request.end(), command.begin(), command.end());
    write_strings(launcher.requests, request);
    LaunchResult result;
    if (!read_exact(launcher.replies, &result, sizeof result)) fail("the launcher died");
    return result;
}

// ---------------------------------------------------------------------------------------------
// The workload.

std::vector<EntryData> make_entries() {
    std::vector<EntryData> entries(entry_count);
    const unsigned threads = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&entries, t, threads] {
            for (int i = static_cast<int>(t); i < entry_count; i += static_cast<int>(threads)) {
                entries[static_cast<std::size_t>(i)] = workload_entry(i, full_blocks);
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

enum class Layout { sequential, shared };

const char* layout_name(Layout layout) { return layout == Layout::sequential ? "sequential" : "shared"; }

struct Workload {
    Layout layout = Layout::sequential;
    unsigned fraction = 1;  // 1/fraction of the blocks of each entry
    bool empty = false;     // 84 empty sounds instead: the fixed cost of a run
    fs::path bundle;
    std::size_t blocks = 0;
    std::size_t assembled = 0;  // bytes of all assembled sounds
    std::size_t written = 0;    // bytes of all output files
    std::size_t payloads = 0;   // distinct payloads in the file
    std::vector<std::uint32_t> codec_blocks = std::vector<std::uint32_t>(13, 0);
    std::vector<ExpectedFile> files;
};

// One entry's assembled sound, its samples `data`, and the block that carries its tag header.
struct LaidOutSound {
    BuiltSound sound;
    PackedBlock header;
};

LaidOutSound lay_out(std::vector<std::uint8_t> data, BlockEncoder& encoder) {
    SoundLayout layout;
    layout.data = std::move(data);
    LaidOutSound out;
    if (build_sound(layout, out.sound) != BuildStatus::ok) fail("the writer could not lay out a sound");
    out.header.codec = 1;
    out.header.decoded = out.sound.data_offset;
    if (encode_block(1, std::span(out.sound.bytes).first(out.sound.data_offset), encoder,
                     out.header.payload) != BlockEncoding::ok) {
        fail("the writer could not encode a header block");
    }
    return out;
}

// Counts entry `index`'s sound into the workload and keeps the file the tool must write for it.
void expect_file(Workload& workload, int index, const BuiltSound& sound) {
    SoundHeader parsed;
    Console quiet;
    if (parse_sound_header(sound.bytes, index, console_sink(quiet), parsed) != EntryStatus::ok) {
        fail("a built sound does not parse");
    }
    ExpectedFile expected;
    expected.name = output_file_name(index);
    const std::uint32_t wav_data = wav_data_length(parsed.format, parsed.data_length);
    expected.header = make_wav_header(parsed.format, wav_data);
    expected.data.resize(wav_data);
    widen_12bit(sound.bytes, parsed.data_offset, parsed.data_length, expected.data.data());
    workload.assembled += sound.bytes.size();
    workload.written += wav_header_size + expected.data.size();
    workload.files.push_back(std::move(expected));
}

std::string entry_name(int index) { return "ZELMUS" + std::to_string(index / 10) + std::to_string(index % 10); }

// The sequential layout: each entry's header block and its first blocks, its payloads right
// after its records.
void write_sequential(const std::vector<EntryData>& entries, Workload& workload, BundleWriter& writer) {
    auto encoder = std::make_unique<BlockEncoder>();
    const std::size_t blocks = full_blocks / workload.fraction;
    for (int i = 0; i < entry_count; ++i) {
        const EntryData& entry = entries[static_cast<std::size_t>(i)];
        LaidOutSound laid = lay_out(
            {entry.samples.begin(), entry.samples.begin() + static_cast<std::ptrdiff_t>(entry.ends[blocks - 1])},
            *encoder);
        PackedSound packed;
        packed.blocks.push_back(std::move(laid.header));
        packed.blocks.insert(packed.blocks.end(), entry.blocks.begin(),
                             entry.blocks.begin() + static_cast<std::ptrdiff_t>(blocks));
        packed.assembled = laid.sound.bytes.size();
        for (const PackedBlock& block : packed.blocks) ++workload.codec_blocks[block.codec];
        workload.blocks += packed.blocks.size();
        workload.payloads += packed.blocks.size();
        if (add_sound(writer, entry_name(i), "SND", packed) != BundleWriteStatus::ok) {
            fail(bundle_write_text(writer));
        }
        expect_file(workload, i, laid.sound);
    }
}

// The shared layout. The pool is every pool_step-th block of the whole workload (3,000 of
// them); entry i's sample blocks are draws from it, the same draws whatever the fraction, each
// giving the bytes its block was made of. All records come first, then the entries' header
// payloads and the whole pool in one random order.
constexpr std::size_t pool_step = 7;

void write_shared(const std::vector<EntryData>& entries, Workload& workload, BundleWriter& writer) {
    struct PoolBlock {
        std::size_t entry;
        std::size_t block;
    };
    std::vector<PoolBlock> pool;
    for (std::size_t g = 0; g < entry_count * full_blocks; g += pool_step) {
        pool.push_back({g / full_blocks, g % full_blocks});
    }
    const auto block_of = [&entries](const PoolBlock& p) -> const PackedBlock& {
        return entries[p.entry].blocks[p.block];
    };

    auto encoder = std::make_unique<BlockEncoder>();
    const std::size_t blocks = full_blocks / workload.fraction;
    std::vector<std::vector<std::size_t>> draws(entry_count);
    std::vector<PackedBlock> headers;
    std::vector<std::size_t> assembled;
    for (int i = 0; i < entry_count; ++i) {
        std::mt19937 random(1'000 + static_cast<std::uint32_t>(i));
        std::vector<std::uint8_t> data;
        for (std::size_t b = 0; b < full_blocks; ++b) {
            const std::size_t draw = random() % pool.size();
            if (b >= blocks) continue;
            draws[static_cast<std::size_t>(i)].push_back(draw);
            const PoolBlock& p = pool[draw];
            const EntryData& from = entries[p.entry];
            const std::size_t begin = p.block == 0 ? 0 : from.ends[p.block - 1];
            data.insert(data.end(), from.samples.begin() + static_cast<std::ptrdiff_t>(begin),
                        from.samples.begin() + static_cast<std::ptrdiff_t>(from.ends[p.block]));
            ++workload.codec_blocks[block_of(p).codec];
        }
        LaidOutSound laid = lay_out(std::move(data), *encoder);
        ++workload.codec_blocks[laid.header.codec];
        workload.blocks += 1 + blocks;
        headers.push_back(std::move(laid.header));
        assembled.push_back(laid.sound.bytes.size());
        expect_file(workload, i, laid.sound);
    }

    // Payload k is header k for k below entry_count, else pool block k - entry_count.
    const auto payload = [&](std::size_t k) -> const PackedBlock& {
        return k < headers.size() ? headers[k] : block_of(pool[k - headers.size()]);
    };
    std::vector<std::size_t> order(headers.size() + pool.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::shuffle(order.begin(), order.end(), std::mt19937(4'242));
    std::uint64_t at = bundle_header_size + entry_count * placed_sound_size(1 + blocks);
    std::vector<std::uint64_t> position(order.size());
    for (std::size_t k : order) {
        position[k] = at;
        at += payload(k).payload.size();
    }
    const auto placed = [&](std::size_t k) {
        return PlacedBlock{payload(k).codec, position[k], static_cast<std::uint32_t>(payload(k).payload.size())};
    };
    for (int i = 0; i < entry_count; ++i) {
        std::vector<PlacedBlock> records = {placed(static_cast<std::size_t>(i))};
        for (std::size_t draw : draws[static_cast<std::size_t>(i)]) records.push_back(placed(headers.size() + draw));
        if (add_placed_sound(writer, entry_name(i), "SND", records, assembled[static_cast<std::size_t>(i)]) !=
            BundleWriteStatus::ok) {
            fail(bundle_write_text(writer));
        }
    }
    for (std::size_t k : order) {
        if (add_payload(writer, payload(k).payload) != BundleWriteStatus::ok) fail(bundle_write_text(writer));
    }
    workload.payloads = order.size();
}

// 84 sounds of no samples, each one block: their files are a header and 3 bytes.
void write_empty(Workload& workload, BundleWriter& writer) {
    auto encoder = std::make_unique<BlockEncoder>();
    for (int i = 0; i < entry_count; ++i) {
        LaidOutSound laid = lay_out({}, *encoder);
        PackedSound packed;
        ++workload.codec_blocks[laid.header.codec];
        packed.blocks.push_back(std::move(laid.header));
        packed.assembled = laid.sound.bytes.size();
        workload.blocks += 1;
        workload.payloads += 1;
        if (add_sound(writer, entry_name(i), "SND", packed) != BundleWriteStatus::ok) {
            fail(bundle_write_text(writer));
        }
        expect_file(workload, i, laid.sound);
    }
}

const char* workload_name(const Workload& workload) {
    return workload.empty ? "empty" : layout_name(workload.layout);
}

Workload make_workload(const std::vector<EntryData>& entries, Layout layout, unsigned fraction,
                       const fs::path& folder, bool empty = false) {
    Workload workload;
    workload.layout = layout;
    workload.fraction = fraction;
    workload.empty = empty;
    workload.bundle = folder / (std::string(workload_name(workload)) + "-" + std::to_string(fraction) + ".bun");
    AtomicFile file;
    if (create_atomic(file, workload.bundle.string()) != 0) fail("cannot create " + workload.bundle.string());
    BundleWriter writer;
    writer.file = &file;
    start_bundle(writer);
    if (empty) {
        write_empty(workload, writer);
    } else if (layout == Layout::sequential) {
        write_sequential(entries, workload, writer);
    } else {
        write_shared(entries, workload, writer);
    }
    if (finish_bundle(writer) != BundleWriteStatus::ok) fail(bundle_write_text(writer));
    if (commit_atomic(file, true) != 0) fail("cannot write " + workload.bundle.string());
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
        const int error = writer(file.name, pieces);
        if (error != 0) fail(std::string("floor: ") + std::strerror(error));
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

// Runs the extractor in a fresh folder with the workload's bundle, or with none (`workload` null:
// it must then fail, having found no bundle).
ExtractRun run_extractor(const Launcher& launcher, const Workload* workload, const fs::path& root,
                         const std::string& threads, const std::vector<std::string>& command,
                         bool check) {
    const fs::path folder = fresh_folder(root, "extract");
    if (workload != nullptr) fs::create_symlink(workload->bundle, folder / "zelmusic.bun");
    const fs::path console = root / "console.txt";
    ExtractRun run{launch(launcher, folder, console, threads, command), {}};
    const std::vector<std::uint8_t> text = file_bytes(console);
    run.console.assign(text.begin(), text.end());
    const bool succeeded = WIFEXITED(run.result.status) && WEXITSTATUS(run.result.status) == 0;
    if (succeeded != (workload != nullptr)) {
        fail("the extractor " + std::string(succeeded ? "succeeded without a bundle" : "failed") +
             " (wait status " + std::to_string(run.result.status) + ")");
    }
    if (check && workload != nullptr) check_output(*workload, folder);
    fs::remove_all(folder);
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double best(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

// A program to time, and the ZEL_THREADS it runs with.
struct Config {
    std::string label;  // "zelextract" or "baseline"
    std::string path;
    std::string threads;        // the option's word: a count, "all" or "affinity"
    std::string threads_value;  // what ZEL_THREADS is set to; empty: unset
};

// One configuration's runs on one workload.
struct ProgramRuns {
    Config config;
    std::vector<double> wall;
    std::vector<double> user;
    std::vector<double> system;
    long peak_rss_kb = 0;
};

struct Measured {
    const Workload* workload = nullptr;
    std::vector<double> floors;
    std::vector<ProgramRuns> programs;  // in the order of the configurations
};

// Runs the floor and each configuration `runs` times, interleaved, with the order turned round
// on every run so that none always follows another.
Measured measure(const Launcher& launcher, const Workload& workload, const fs::path& root,
                 const std::vector<Config>& configs, int runs) {
    Measured m;
    m.workload = &workload;
    for (const Config& config : configs) {
        // One untimed extraction first: it checks the output and the console, and warms the
        // cache.
        const ExtractRun first =
            run_extractor(launcher, &workload, root, config.threads_value, {config.path}, true);
        if (!first.console.empty()) fail(config.path + " said: " + first.console);
        m.programs.push_back({config, {}, {}, {}, 0});
    }
    run_floor(workload, root);
    const std::size_t slots = configs.size() + 1;  // slot 0 is the floor
    for (int r = 0; r < runs; ++r) {
        for (std::size_t k = 0; k < slots; ++k) {
            const std::size_t slot = r % 2 == 0 ? k : slots - 1 - k;
            if (slot == 0) {
                m.floors.push_back(run_floor(workload, root));
                continue;
            }
            ProgramRuns& p = m.programs[slot - 1];
            const ExtractRun run =
                run_extractor(launcher, &workload, root, p.config.threads_value, {p.config.path}, false);
            p.wall.push_back(run.result.wall_seconds);
            p.user.push_back(run.result.user_seconds);
            p.system.push_back(run.result.system_seconds);
            p.peak_rss_kb = std::max(p.peak_rss_kb, run.result.peak_rss_kb);
        }
    }
    return m;
}

double floor_time(const Measured& m) { return median(m.floors); }

double mib(long kb) { return static_cast<double>(kb) / 1024; }

void print_workload(const Workload& w) {
    std::printf("workload %s 1/%u: %d entries, %zu blocks, %zu payloads, %.1f MB assembled, "
                "%.1f MB written, bundle %.1f MB\n",
                layout_name(w.layout), w.fraction, entry_count, w.blocks, w.payloads,
                static_cast<double>(w.assembled) / mb, static_cast<double>(w.written) / mb,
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
    std::printf("  floor                      %8.4f s (best %.4f)  %7.0f MB/s written\n", floor,
                best(m.floors), written / floor);
    for (const ProgramRuns& p : m.programs) {
        const double wall = median(p.wall);
        std::printf("  %-10s ZEL_THREADS=%-8s  %8.4f s (best %.4f)  ratio %5.2f (best %5.2f)  "
                    "%6.0f MB/s assembled  %6.0f MB/s written  user %.3f s  system %.3f s  "
                    "peak RSS %.1f MiB\n",
                    p.config.label.c_str(), p.config.threads.c_str(), wall, best(p.wall),
                    wall / floor, best(p.wall) / best(m.floors), assembled / wall, written / wall,
                    median(p.user), median(p.system), mib(p.peak_rss_kb));
    }
    // The baseline against zelextract, configuration by configuration.
    const std::size_t half = m.programs.size() / 2;
    if (half > 0 && m.programs.back().config.label == "baseline") {
        for (std::size_t i = 0; i < half; ++i) {
            std::printf("  speed-up zelextract against baseline, ZEL_THREADS=%s  %.2f\n",
                        m.programs[i].config.threads.c_str(),
                        median(m.programs[half + i].wall) / median(m.programs[i].wall));
        }
    }
}

// Every configuration on every workload: the ratio to the floor of the same workload, median
// of the runs and best of the runs against the best floor, and the peak RSS.
void print_summary(const std::vector<Measured>& measured) {
    std::printf("summary: ratio to the floor (median, best), peak RSS\n");
    std::printf("  %-10s %-5s %-10s %-8s %7s %7s %9s\n", "layout", "size", "program", "threads",
                "ratio", "best", "peak RSS");
    for (const Measured& m : measured) {
        for (const ProgramRuns& p : m.programs) {
            std::printf("  %-10s 1/%-3u %-10s %-8s %7.2f %7.2f %5.1f MiB\n",
                        layout_name(m.workload->layout), m.workload->fraction,
                        p.config.label.c_str(), p.config.threads.c_str(),
                        median(p.wall) / floor_time(m), best(p.wall) / best(m.floors),
                        mib(p.peak_rss_kb));
        }
    }
}

// The fixed cost of a run, for each configuration: the runs with no bundle, and the runs on the
// bundle of 84 empty sounds.
struct FixedCost {
    std::vector<std::vector<double>> no_bundle;  // by configuration
    Measured empty;
};

FixedCost measure_fixed(const Launcher& launcher, const Workload& empty, const fs::path& root,
                        const std::vector<Config>& configs, int runs) {
    FixedCost fixed;
    fixed.empty = measure(launcher, empty, root, configs, runs);
    for (const Config& config : configs) {
        std::vector<double>& wall = fixed.no_bundle.emplace_back();
        for (int r = 0; r < runs; ++r) {
            wall.push_back(run_extractor(launcher, nullptr, root, config.threads_value, {config.path}, false)
                               .result.wall_seconds);
        }
    }
    return fixed;
}

void print_fixed(const FixedCost& fixed) {
    std::printf("fixed cost of a run: no bundle; 84 empty files (floor %.2f ms, best %.2f)\n",
                1e3 * floor_time(fixed.empty), 1e3 * best(fixed.empty.floors));
    for (std::size_t c = 0; c < fixed.no_bundle.size(); ++c) {
        const ProgramRuns& p = fixed.empty.programs[c];
        std::printf("  %-10s ZEL_THREADS=%-8s  no bundle %6.2f ms (best %6.2f)  84 empty files "
                    "%6.2f ms (best %6.2f)  peak RSS %.1f MiB\n",
                    p.config.label.c_str(), p.config.threads.c_str(), 1e3 * median(fixed.no_bundle[c]),
                    1e3 * best(fixed.no_bundle[c]), 1e3 * median(p.wall), 1e3 * best(p.wall),
                    mib(p.peak_rss_kb));
    }
}

// The cost per assembled MB on each workload of one layout, for each configuration, against the
// largest workload run, from the median and from the best of the runs (the best is the least
// disturbed by other work on the machine), and the spread of each; then the same with the fixed
// cost of a run (on the 84 empty files, median or best likewise) taken off.
void print_cost_per_mb(const std::vector<Measured>& all, Layout layout, const FixedCost& fixed) {
    std::vector<const Measured*> measured;
    for (const Measured& m : all) {
        if (m.workload->layout == layout) measured.push_back(&m);
    }
    if (measured.empty()) return;
    const Measured& largest = **std::min_element(
        measured.begin(), measured.end(),
        [](const Measured* a, const Measured* b) { return a->workload->fraction < b->workload->fraction; });
    for (std::size_t c = 0; c < largest.programs.size(); ++c) {
        for (const bool fixed_off : {false, true}) {
            const auto per_mb = [&fixed, c, fixed_off](const Measured& m, bool of_best) {
                const std::vector<double>& wall = m.programs[c].wall;
                double seconds = of_best ? best(wall) : median(wall);
                if (fixed_off) {
                    const std::vector<double>& empty = fixed.empty.programs[c].wall;
                    seconds -= of_best ? best(empty) : median(empty);
                }
                return 1e3 * seconds / (static_cast<double>(m.workload->assembled) / mb);
            };
            std::printf("cost per assembled MB (%s layout, %s, ZEL_THREADS=%s%s): median of the "
                        "runs, then best of the runs\n",
                        layout_name(layout), largest.programs[c].config.label.c_str(),
                        largest.programs[c].config.threads.c_str(),
                        fixed_off ? ", the fixed cost taken off" : "");
            double spread[2] = {0, 0};
            for (const bool of_best : {false, true}) {
                double lowest = per_mb(largest, of_best);
                double highest = lowest;
                for (const Measured* m : measured) {
                    lowest = std::min(lowest, per_mb(*m, of_best));
                    highest = std::max(highest, per_mb(*m, of_best));
                }
                spread[of_best ? 1 : 0] = 100 * (highest / lowest - 1);
            }
            for (const Measured* m : measured) {
                std::printf("  1/%u", m->workload->fraction);
                for (const bool of_best : {false, true}) {
                    std::printf("   %7.3f ms/MB (%+6.1f %%)", per_mb(*m, of_best),
                                100 * (per_mb(*m, of_best) / per_mb(largest, of_best) - 1));
                }
                std::printf("\n");
            }
            std::printf("  spread (highest / lowest - 1)  median %.1f %%, best %.1f %%\n", spread[0],
                        spread[1]);
        }
    }
}

// How loaded the machine is: its load averages over 1, 5 and 15 minutes.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return in ? one + " " + five + " " + fifteen : "unknown";
}

// Instructions of one extraction with ZEL_THREADS=1, counted by callgrind, and the functions
// that run most of them.
void count_instructions(const Launcher& launcher, const Workload& workload, const fs::path& root,
                        const std::string& extractor) {
    const fs::path out = root / "callgrind.out";
    const ExtractRun run = run_extractor(
        launcher, &workload, root, "1",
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
    std::printf("instructions (callgrind, %s workload 1/%u): %.4g in all, %.4g per assembled MB, "
                "%.2f per assembled byte\n",
                layout_name(workload.layout), workload.fraction, total, total / assembled,
                total / static_cast<double>(workload.assembled));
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
            const bool blank = row.find_first_not_of(" -\n") == std::string::npos;
            if (in_table && shown > 0 && blank) break;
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
    std::vector<Layout> layouts = {Layout::sequential, Layout::shared};
    std::vector<std::string> threads = {"1"};
    std::string extractor = ZELEXTRACT_PATH;
    std::string baseline;  // another build of zelextract to time beside it
    bool instructions = false;
    bool keep = false;
    fs::path dir = fs::temp_directory_path();
};

// The words of a comma-separated list.
std::vector<std::string> split_list(const std::string& list) {
    std::vector<std::string> words;
    std::size_t from = 0;
    while (from <= list.size()) {
        const std::size_t comma = std::min(list.find(',', from), list.size());
        words.push_back(list.substr(from, comma - from));
        from = comma + 1;
    }
    return words;
}

[[noreturn]] void usage() {
    fail("usage: zel_end_to_end_bench [--runs N] [--sizes 8,4,2,1] [--layouts sequential,shared] "
         "[--threads 1,2,4,all,affinity] [--extractor PATH] [--baseline PATH] [--instructions] [--keep] "
         "[--dir DIR]");
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--runs" && has_value) {
            options.runs = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--sizes" && has_value) {
            options.fractions.clear();
            for (const std::string& word : split_list(argv[++i])) {
                if (word != "1" && word != "2" && word != "4" && word != "8") {
                    fail("--sizes takes fractions among 8, 4, 2, 1");
                }
                options.fractions.push_back(static_cast<unsigned>(std::stoul(word)));
            }
        } else if (arg == "--layouts" && has_value) {
            options.layouts.clear();
            for (const std::string& word : split_list(argv[++i])) {
                if (word == "sequential") {
                    options.layouts.push_back(Layout::sequential);
                } else if (word == "shared") {
                    options.layouts.push_back(Layout::shared);
                } else {
                    fail("--layouts takes sequential, shared");
                }
            }
        } else if (arg == "--threads" && has_value) {
            options.threads = split_list(argv[++i]);
            for (const std::string& word : options.threads) {
                if (word != "all" && word != "affinity" &&
                    (word.empty() || word.find_first_not_of("0123456789") != std::string::npos)) {
                    fail("--threads takes counts, all and affinity");
                }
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
            usage();
        }
    }
    return options;
}

// Every program with every ZEL_THREADS value: zelextract's first, then the baseline's.
std::vector<Config> configs_of(const Options& options) {
    const std::string cores = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<Config> configs;
    for (const std::string& label : {std::string("zelextract"), std::string("baseline")}) {
        const std::string& path = label == "zelextract" ? options.extractor : options.baseline;
        if (path.empty()) continue;
        for (const std::string& threads : options.threads) {
            configs.push_back({label, path, threads,
                               threads == "all" ? cores : threads == "affinity" ? "" : threads});
        }
    }
    return configs;
}

int run(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    const Launcher launcher = start_launcher();
    const fs::path root = fresh_folder(options.dir, "zel-bench");

    const Clock::time_point made = Clock::now();
    const std::vector<EntryData> entries = make_entries();
    std::printf("zelextract %s\n", options.extractor.c_str());
    if (!options.baseline.empty()) std::printf("baseline   %s\n", options.baseline.c_str());
    std::printf("workload made in %.1f s; medians of %d runs; %u cores, %u of them for this "
                "process; load average %s\n",
                std::chrono::duration<double>(Clock::now() - made).count(), options.runs,
                std::thread::hardware_concurrency(), usable_cpus(), load_average().c_str());

    const std::vector<Config> configs = configs_of(options);
    const Workload empty = make_workload(entries, Layout::sequential, 1, root, true);
    const FixedCost fixed = measure_fixed(launcher, empty, root, configs, options.runs);
    print_fixed(fixed);
    std::fflush(stdout);
    std::vector<Workload> workloads;
    std::vector<Measured> measured;
    workloads.reserve(options.layouts.size() * options.fractions.size());
    for (const Layout layout : options.layouts) {
        for (const unsigned fraction : options.fractions) {
            workloads.push_back(make_workload(entries, layout, fraction, root));
            print_workload(workloads.back());
            measured.push_back(measure(launcher, workloads.back(), root, configs, options.runs));
            print_measured(measured.back());
            std::fflush(stdout);
            // The expected files are needed no more: what is left to do reads only the sizes.
            std::vector<ExpectedFile>().swap(workloads.back().files);
        }
    }

    print_summary(measured);
    for (const Layout layout : options.layouts) print_cost_per_mb(measured, layout, fixed);
    std::printf("load average at the end: %s\n", load_average().c_str());

    if (options.instructions) {
        for (const Layout layout : options.layouts) {
            const Workload* smallest = nullptr;
            for (const Workload& w : workloads) {
                if (w.layout == layout && (smallest == nullptr || w.fraction > smallest->fraction)) smallest = &w;
            }
            count_instructions(launcher, *smallest, root, options.extractor);
            if (!options.baseline.empty()) {
                std::printf("baseline:\n");
                count_instructions(launcher, *smallest, root, options.baseline);
            }
        }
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
