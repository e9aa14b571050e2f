// Micro-benchmarks of the extractor's hot code, each reporting the bytes it turns out per
// second: the block decompressor on three kinds of synthetic stream and on the end-to-end
// benchmark's own streams, beside the rule-by-rule reference decoder, with a table of cycles per
// output byte at the clock that the core runs; and on every path of the wide kernels that the
// CPU runs (codecs/kernel_target.h), each name ending in the path's, the running sums, the codec
// 3 front end, each regrouping codec, and the widening. After the runs, a table gives each wide
// path's speed against the portable path's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_data.h"
#include "codecs/codec.h"
#include "codecs/interleave_regroup.h"
#include "codecs/kernel_target.h"
#include "codecs/lz_decode.h"
#include "codecs/regroup.h"
#include "codecs/running_sum.h"
#include "output/wav.h"
#include "tests/support/reference_codecs.h"

namespace zel::bench {
namespace {

// Several different streams in turn, so that no single stream's branches are learnt by heart.
constexpr std::size_t stream_count = 16;
constexpr std::size_t block_output = 9'998;  // 3t + 2 restored bytes, as most audio blocks hold

// The audio-like streams are the writer's blocks of the six regrouping codecs in turn, as the
// end-to-end workload holds them.
// The end-to-end benchmark's streams are every compressed block of the first `workload_sample`
// blocks of each of its entries: every codec of its cycle, from every entry's sound.
enum class Kind { literal_heavy, match_heavy, audio_like, workload };
constexpr std::size_t workload_sample = 12;
constexpr std::uint32_t regroup_codecs[] = {4, 5, 6, 10, 11, 12};

struct StreamSet {
    std::vector<std::vector<std::uint8_t>> streams;
    std::vector<std::int64_t> decoded;  // each stream's output length
    std::int64_t total = 0;
};

const StreamSet& streams_of(Kind kind) {
    static std::array<std::unique_ptr<StreamSet>, 4> sets;
    std::unique_ptr<StreamSet>& set = sets[static_cast<std::size_t>(kind)];
    if (set) return *set;
    set = std::make_unique<StreamSet>();
    std::vector<std::vector<std::uint8_t>> streams;
    if (kind == Kind::workload) {
        for (int entry = 0; entry < workload_entries; ++entry) {
            for (PackedBlock& packed : workload_entry(entry, workload_sample).blocks) {
                if (packed.codec != plain_copy_codec) streams.push_back(std::move(packed.payload));
            }
        }
    }
    for (std::uint32_t seed = 1; kind != Kind::workload && seed <= stream_count; ++seed) {
        switch (kind) {
            case Kind::literal_heavy: streams.push_back(literal_heavy_stream(block_output, seed)); break;
            case Kind::match_heavy: streams.push_back(match_heavy_stream(block_output, seed)); break;
            default: streams.push_back(audio_block(regroup_codecs[seed % 6], block_output, seed).payload);
        }
    }
    auto block = std::make_unique<BlockBuffer>();
    auto reference = std::make_unique<BlockBuffer>();
    for (std::vector<std::uint8_t>& stream : streams) {
        // The two decoders must agree, on a well-formed stream, before either is timed.
        block->fill(0);
        reference->fill(0);
        const BlockResult result = lz_decode(stream, *block);
        const test::ReferenceResult expected = test::reference_lz_decode(stream, *reference);
        if (result.corrupt || expected.corrupt || result.length != expected.length || *block != *reference) {
            std::fprintf(stderr, "lz_decode and the reference decoder disagree (stream %zu)\n",
                         set->streams.size());
            std::abort();
        }
        set->streams.push_back(std::move(stream));
        set->decoded.push_back(result.length);
        set->total += result.length;
    }
    return *set;
}

// The clock the core runs at, in cycles per second: a chain of additions, each waiting for the
// one before, takes one cycle each. The best of a few tries, so that the clock has risen.
double core_clock() {
    static const double clock = [] {
        constexpr std::uint64_t rounds = 20'000'000;
        double best = 0;
        for (int attempt = 0; attempt < 5; ++attempt) {
            std::uint64_t x = 0;
            const auto start = std::chrono::steady_clock::now();
            for (std::uint64_t i = 0; i < rounds; ++i) {
                for (int k = 0; k < 8; ++k) {
                    x += i;
                    asm volatile("" : "+r"(x));  // one addition after another, none merged
                }
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            benchmark::DoNotOptimize(x);
            best = std::max(best, 8.0 * rounds / took.count());
        }
        return best;
    }();
    return clock;
}

void report(benchmark::State& state, std::int64_t bytes_per_iteration, std::size_t input_bytes) {
    state.SetBytesProcessed(state.iterations() * bytes_per_iteration);
    state.counters["in_bytes"] = static_cast<double>(input_bytes);
}

std::size_t total_size(const StreamSet& set) {
    std::size_t size = 0;
    for (const auto& stream : set.streams) size += stream.size();
    return size;
}

// One iteration runs `decode` on every stream of the set once, each into its own block buffer,
// which after the first decode holds the same bytes every time.
template <typename Decode>
void time_streams(benchmark::State& state, const StreamSet& set, Decode decode) {
    std::vector<BlockBuffer> blocks(set.streams.size());
    for (BlockBuffer& block : blocks) block.fill(0);
    for (auto _ : state) {
        for (std::size_t i = 0; i < set.streams.size(); ++i) {
            auto result = decode(set.streams[i], blocks[i]);
            benchmark::DoNotOptimize(result);
        }
        benchmark::ClobberMemory();
    }
    report(state, set.total, total_size(set) / set.streams.size());
}

void BM_lz_decode(benchmark::State& state, Kind kind) {
    time_streams(state, streams_of(kind), [](std::span<const std::uint8_t> stream, BlockBuffer& block) {
        return lz_decode(stream, block);
    });
}

void BM_reference_lz_decode(benchmark::State& state, Kind kind) {
    time_streams(state, streams_of(kind), [](std::span<const std::uint8_t> stream, BlockBuffer& block) {
        return test::reference_lz_decode(stream, block);
    });
}

// What the codec 3 front end restores for an audio-like block of `codec`: the bytes that its
// regrouping then works on.
std::vector<std::uint8_t> restored_bytes(std::uint32_t codec) {
    const AudioBlock audio = audio_block(codec, block_output, 1);
    auto block = std::make_unique<BlockBuffer>();
    block->fill(0);
    CodecScratch scratch;
    const BlockResult result = find_codec(3)(audio.payload, *block, scratch);
    return {block->begin(), block->begin() + result.length};
}

// Runs the wide kernels on `target` while a benchmark times them.
class TargetChoice {
public:
    explicit TargetChoice(const KernelTarget& target) { use_kernel_target(target); }
    ~TargetChoice() { reset_kernel_target(); }
    TargetChoice(const TargetChoice&) = delete;
    TargetChoice& operator=(const TargetChoice&) = delete;
};

void BM_running_sum(benchmark::State& state, const KernelTarget& target) {
    const TargetChoice choice(target);
    std::vector<std::uint8_t> bytes = restored_bytes(4);
    for (auto _ : state) {
        running_sum(bytes.data(), 1, static_cast<std::int32_t>(bytes.size()));
        benchmark::ClobberMemory();
    }
    report(state, static_cast<std::int64_t>(bytes.size()), bytes.size());
}

// Both running sums of the codec 3 front end, alone.
void BM_front_end_sums(benchmark::State& state, const KernelTarget& target) {
    const TargetChoice choice(target);
    std::vector<std::uint8_t> bytes = restored_bytes(4);
    for (auto _ : state) {
        front_end_sums(bytes.data(), static_cast<std::int32_t>(bytes.size()));
        benchmark::ClobberMemory();
    }
    report(state, static_cast<std::int64_t>(bytes.size()), bytes.size());
}

// lz_decode and both running sums, on the audio-like streams.
void BM_codec3_front_end(benchmark::State& state, const KernelTarget& target) {
    const TargetChoice choice(target);
    CodecScratch scratch;
    const BlockCodec codec3 = find_codec(3);
    time_streams(state, streams_of(Kind::audio_like),
                 [&scratch, codec3](std::span<const std::uint8_t> stream, BlockBuffer& block) {
                     return codec3(stream, block, scratch);
                 });
}

using Regroup = void (*)(BlockBuffer&, std::int32_t, CodecScratch&);

// The regrouping alone, in place on a block of restored audio bytes. Each pass regroups the
// last one's output: other bytes, the same work.
void BM_regroup(benchmark::State& state, std::uint32_t codec, Regroup regroup, const KernelTarget& target) {
    const TargetChoice choice(target);
    const std::vector<std::uint8_t> restored = restored_bytes(codec);
    auto block = std::make_unique<BlockBuffer>();
    auto scratch = std::make_unique<CodecScratch>();
    block->fill(0);
    std::copy(restored.begin(), restored.end(), block->begin());
    const auto m = static_cast<std::int32_t>(restored.size());
    for (auto _ : state) {
        regroup(*block, m, *scratch);
        benchmark::ClobberMemory();
    }
    report(state, m, restored.size());
}

// A whole regrouping codec (front end and regrouping) on audio-like blocks of its own, several
// in turn as for the decompressor, each into a block buffer cleared as the driver clears it.
void BM_codec(benchmark::State& state, std::uint32_t codec, const KernelTarget& target) {
    const TargetChoice choice(target);
    const BlockCodec decode = find_codec(codec);
    std::vector<AudioBlock> audio;
    std::int64_t total = 0;
    std::size_t payload_bytes = 0;
    auto block = std::make_unique<BlockBuffer>();
    auto scratch = std::make_unique<CodecScratch>();
    for (std::uint32_t seed = 1; seed <= stream_count; ++seed) {
        audio.push_back(audio_block(codec, block_output, seed));
        block->fill(0);
        const BlockResult result = decode(audio.back().payload, *block, *scratch);
        if (result.corrupt || !std::equal(audio.back().bytes.begin(), audio.back().bytes.end(),
                                          block->begin())) {
            std::fprintf(stderr, "codec %u does not decode its block\n", codec);
            std::abort();
        }
        total += result.length;
        payload_bytes += audio.back().payload.size();
    }
    for (auto _ : state) {
        for (const AudioBlock& a : audio) {
            std::memset(block->data(), 0, a.bytes.size() + 1);
            BlockResult result = decode(a.payload, *block, *scratch);
            benchmark::DoNotOptimize(result);
        }
        benchmark::ClobberMemory();
    }
    report(state, total, payload_bytes / audio.size());
}

// The widening of one sound's worth of packed samples (about 2.5 MB, the size of one entry of
// the end-to-end workload); bytes are the packed input bytes.
void BM_widen_12bit(benchmark::State& state, const KernelTarget& target) {
    const TargetChoice choice(target);
    const std::vector<std::uint16_t> samples = mixed_tones(0, 1'666'666, 7);
    const std::vector<std::uint8_t> packed = pack_samples(samples);
    const auto e = static_cast<std::uint32_t>(packed.size());
    std::vector<std::uint8_t> out(4 * std::size_t{e} / 3 + 3);
    for (auto _ : state) {
        widen_12bit(packed, 0, e, out.data());
        benchmark::ClobberMemory();
    }
    report(state, e, packed.size());
}

// The wide kernels' benchmarks, each once per path.
void register_kernel_benchmarks() {
    struct Regrouping {
        std::uint32_t codec;
        Regroup regroup;
    };
    const Regrouping regroupings[] = {
        {4, regroup_first_byte},
        {5, regroup_middle_byte},
        {6, regroup_last_byte},
        {10, regroup_interleaved_first_byte},
        {11, regroup_interleaved_middle_byte},
        {12, regroup_interleaved_last_byte},
    };
    const std::vector<KernelTarget> targets = kernel_targets();
    const auto each_target = [&targets](const std::string& name, auto run) {
        for (const KernelTarget& target : targets) {
            benchmark::RegisterBenchmark((name + "/" + target.name).c_str(),
                                         [run, target](benchmark::State& state) { run(state, target); });
        }
    };
    each_target("BM_running_sum", BM_running_sum);
    each_target("BM_front_end_sums", BM_front_end_sums);
    each_target("BM_codec3_front_end", BM_codec3_front_end);
    for (const Regrouping& r : regroupings) {
        each_target("BM_regroup/codec" + std::to_string(r.codec), [r](benchmark::State& state, const KernelTarget& target) {
            BM_regroup(state, r.codec, r.regroup, target);
        });
    }
    for (const Regrouping& r : regroupings) {
        each_target("BM_codec/codec" + std::to_string(r.codec), [r](benchmark::State& state, const KernelTarget& target) {
            BM_codec(state, r.codec, target);
        });
    }
    each_target("BM_widen_12bit", BM_widen_12bit);
}

// The console's report, and each run's bytes per second kept by name (the median where the
// runs are repeated) for the table of paths.
class KeepingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& reports) override {
        for (const Run& run : reports) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            const auto rate = run.counters.find("bytes_per_second");
            if (rate != run.counters.end()) speeds[run.run_name.str()] = rate->second.value;
        }
        ConsoleReporter::ReportRuns(reports);
    }

    std::map<std::string, double> speeds;
};

// The decompressor's cycles per output byte, at the core's clock.
void print_cycles_per_byte(const std::map<std::string, double>& speeds) {
    const double clock = core_clock();
    std::printf("\nblock decompressor: cycles per output byte at %.2f GHz\n", clock / 1e9);
    for (const auto& [name, speed] : speeds) {
        if (name.find("lz_decode/") != std::string::npos && speed > 0) {
            std::printf("%-40s %6.2f\n", name.c_str(), clock / speed);
        }
    }
}

// Per benchmark of the wide kernels, each path's GB/s and its ratio to the portable path's.
void print_path_table(const std::map<std::string, double>& speeds) {
    const std::vector<KernelTarget> targets = kernel_targets();
    std::map<std::string, std::map<std::string, double>> rows;  // benchmark, then path
    for (const auto& [name, speed] : speeds) {
        const std::size_t slash = name.rfind('/');
        if (slash == std::string::npos) continue;
        for (const KernelTarget& target : targets) {
            if (name.compare(slash + 1, std::string::npos, target.name) == 0) {
                rows[name.substr(0, slash)][target.name] = speed;
            }
        }
    }
    if (rows.empty()) return;
    std::printf("\nwide kernels by path: GB/s (ratio to portable)\n%-24s", "benchmark");
    for (const KernelTarget& target : targets) std::printf(" %18s", target.name.c_str());
    std::printf("\n");
    for (const auto& [name, by_target] : rows) {
        std::printf("%-24s", name.c_str());
        const auto portable = by_target.find("portable");
        for (const KernelTarget& target : targets) {
            const auto found = by_target.find(target.name);
            if (found == by_target.end()) {
                std::printf(" %18s", "-");
            } else if (portable == by_target.end() || portable->second == 0) {
                std::printf(" %18.2f", found->second / 1e9);
            } else {
                std::printf(" %9.2f (%5.2fx)", found->second / 1e9, found->second / portable->second);
            }
        }
        std::printf("\n");
    }
}

BENCHMARK_CAPTURE(BM_lz_decode, literal_heavy, Kind::literal_heavy);
BENCHMARK_CAPTURE(BM_reference_lz_decode, literal_heavy, Kind::literal_heavy);
BENCHMARK_CAPTURE(BM_lz_decode, match_heavy, Kind::match_heavy);
BENCHMARK_CAPTURE(BM_reference_lz_decode, match_heavy, Kind::match_heavy);
BENCHMARK_CAPTURE(BM_lz_decode, audio_like, Kind::audio_like);
BENCHMARK_CAPTURE(BM_reference_lz_decode, audio_like, Kind::audio_like);
BENCHMARK_CAPTURE(BM_lz_decode, workload, Kind::workload);
BENCHMARK_CAPTURE(BM_reference_lz_decode, workload, Kind::workload);

}  // namespace
}  // namespace zel::bench

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    zel::bench::register_kernel_benchmarks();
    zel::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    zel::bench::print_cycles_per_byte(reporter.speeds);
    zel::bench::print_path_table(reporter.speeds);
    benchmark::Shutdown();
    return 0;
}
