// Throughput of the built bundle through the project's own VST3 host: what a DAW pays per
// block, framework included. Not a test: run it by hand on a Release build,
//   build/bench/bundle/corvelane_bench_bundle [--benchmark_format=json]
// and turn the JSON into a table with bench/bundle/table.py.
//
//   Bundle/<character>/<rate>/<block>   real-time factor per character, rate and block size
//   Bypassed/<rate>/<block>             the same calls with the plug-in's bypass on: the host
//                                       and the framework alone, the processor not running
//   Signal/<character>, SilentTail/<character>
//                                       48 kHz, 512-sample blocks, 40 ms delay: the cost of a
//                                       block of noise against that of a block of a decaying
//                                       tail (where a processor without flush-to-zero would
//                                       crawl through subnormal numbers)
#include "PluginInstance.h"
#include "Vst3Module.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
namespace host = corvelane::vst3host;

constexpr const char* characterNames[] = { "Tape", "Bucket", "Digital", "Ping", "Diffuse",
                                           "Drift", "Multi", "Dub", "Crush", "Duck" };

host::Module& bundleModule()
{
    static host::Module module (CORVELANE_BENCH_BUNDLE);
    return module;
}

struct Runner
{
    Runner (double rate, int blockSize) : sampleRate (rate), block (blockSize)
    {
        plugin = std::make_unique<host::PluginInstance> (bundleModule());
        plugin->setupProcessing (sampleRate, block);
        plugin->setActive (true);
        plugin->setProcessing (true);
        for (auto* v : { &inL, &inR, &outL, &outR })
            v->assign (static_cast<size_t> (block), 0.0f);
        inputs[0] = inL.data();
        inputs[1] = inR.data();
        outputs[0] = outL.data();
        outputs[1] = outR.data();
    }

    void set (const char* key, double normalised)
    {
        const auto info = key == std::string ("bypass") ? plugin->bypassParameter() : plugin->findParameter (key);
        changes.add (info->id, 0, normalised);
    }

    // Noise from a table made once, so that making it costs nothing inside the timing.
    void noise()
    {
        static const std::vector<float> table = [] {
            std::mt19937 rng (1u);
            std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
            std::vector<float> t (1 << 17);
            for (auto& x : t)
                x = dist (rng);
            return t;
        }();
        const size_t n = inL.size();
        if (noisePosition + 2 * n > table.size())
            noisePosition = 0;
        std::copy_n (table.begin() + static_cast<long> (noisePosition), n, inL.begin());
        std::copy_n (table.begin() + static_cast<long> (noisePosition + n), n, inR.begin());
        noisePosition += 2 * n;
    }

    void silence()
    {
        std::fill (inL.begin(), inL.end(), 0.0f);
        std::fill (inR.begin(), inR.end(), 0.0f);
    }

    void process()
    {
        plugin->process (inputs, outputs, 2, block, &changes);
        changes.clear();
    }

    double sampleRate;
    int block;
    std::unique_ptr<host::PluginInstance> plugin;
    std::vector<float> inL, inR, outL, outR;
    const float* inputs[2] {};
    float* outputs[2] {};
    host::ParameterChanges changes;
    size_t noisePosition = 0;
};

void report (benchmark::State& state, const Runner& r)
{
    const auto samples = static_cast<double> (state.iterations()) * r.block;
    // Seconds of audio per second of CPU time: the real-time factor.
    state.counters["rtf"] = benchmark::Counter (samples / r.sampleRate, benchmark::Counter::kIsRate);
    state.counters["s/sample"] = benchmark::Counter (samples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void bundle (benchmark::State& state, int character, double rate, int blockSize, bool bypassed)
{
    Runner r (rate, blockSize);
    r.set ("character", character / 9.0);
    if (bypassed)
        r.set ("bypass", 1.0);
    r.noise();
    for (int i = 0; i < 8; ++i)
        r.process();
    for (auto _ : state)
    {
        r.process();
        benchmark::DoNotOptimize (r.outL.data());
        benchmark::ClobberMemory();
    }
    report (state, r);
}

// One run of the tail cycle: 0.1 s of noise (not timed), then 3.9 s of silence timed block by
// block; at 40 ms and 40 % feedback the echoes fall by 8 dB per repeat, through the whole
// range of subnormal numbers and into zero within the cycle.
void tailOrSignal (benchmark::State& state, int character, bool silentTail)
{
    Runner r (48000.0, 512);
    r.set ("character", character / 9.0);
    r.set ("time", r.plugin->plainToNormalized (r.plugin->findParameter ("time")->id, 40.0));
    const long cycle = static_cast<long> (4.0 * 48000.0 / 512);
    const long primeBlocks = static_cast<long> (0.1 * 48000.0 / 512) + 1;
    long position = 0;
    for (auto _ : state)
    {
        if (position % cycle == 0)
        {
            state.PauseTiming();
            r.noise();
            for (long i = 0; i < primeBlocks; ++i)
                r.process();
            state.ResumeTiming();
        }
        if (silentTail)
            r.silence();
        else
            r.noise();
        r.process();
        benchmark::DoNotOptimize (r.outL.data());
        ++position;
    }
    report (state, r);
}

[[maybe_unused]] const bool registered = [] {
    for (int c = 0; c < 10; ++c)
        for (double rate : { 44100.0, 48000.0, 96000.0 })
            for (int block : { 32, 512, 4096 })
                benchmark::RegisterBenchmark (("Bundle/" + std::string (characterNames[c]) + "/" + std::to_string (static_cast<int> (rate)) + "/" + std::to_string (block)).c_str(),
                                              [=] (benchmark::State& s) { bundle (s, c, rate, block, false); });
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 32, 512, 4096 })
            benchmark::RegisterBenchmark (("Bypassed/" + std::to_string (static_cast<int> (rate)) + "/" + std::to_string (block)).c_str(),
                                          [=] (benchmark::State& s) { bundle (s, 0, rate, block, true); });
    for (int c = 0; c < 10; ++c)
    {
        benchmark::RegisterBenchmark (("Signal/" + std::string (characterNames[c])).c_str(),
                                      [=] (benchmark::State& s) { tailOrSignal (s, c, false); });
        benchmark::RegisterBenchmark (("SilentTail/" + std::string (characterNames[c])).c_str(),
                                      [=] (benchmark::State& s) { tailOrSignal (s, c, true); });
    }
    return true;
}();
} // namespace

BENCHMARK_MAIN();
