// Throughput of the delay engine, driven the way the plug-in drives it: denormals flushed,
// the nine controls handed over and the coefficients recomputed before every block, then the
// block processed in place.
//
// Counters: sec_per_sample is the time per sample frame (both channels), x_realtime how many
// seconds of audio one core processes per second (48000 Hz unless the name says otherwise).

#include "DelayEngine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;

struct Run
{
    int character = 0;
    float timeMs = 375.0f;
    int blockSize = 512;
    int channels = 2;
};

// Two seconds of noise per channel, cycled through block by block, so every block carries
// fresh signal into the lines and the feedback path never settles to silence.
const std::vector<std::vector<float>>& sourceSignal()
{
    static const std::vector<std::vector<float>> signal = [] {
        std::mt19937 rng (1234);
        std::normal_distribution<float> dist (0.0f, 0.25f);
        std::vector<std::vector<float>> s (2, std::vector<float> ((size_t) sampleRate * 2));
        for (auto& channel : s)
            for (auto& x : channel)
                x = dist (rng);
        return s;
    }();
    return signal;
}

void runEngine (benchmark::State& state, const Run& run)
{
    DelayEngine engine;
    // The plug-in's default controls, with the time under test, written as the processor's
    // hand-over writes them at every block.
    const auto writeControls = [&engine, &run] {
        engine.mix = 0.3f;
        engine.timeMs = run.timeMs;
        engine.feedback = 0.4f;
        engine.tone = 0.5f;
        engine.modulation = 0.5f;
        engine.width = 1.0f;
        engine.drive = 0.5f;
        engine.lowCutHz = 80.0f;
        engine.highCutHz = 9000.0f;
    };
    writeControls();
    engine.setCharacter (run.character);
    engine.prepare (sampleRate, run.blockSize);

    const auto& source = sourceSignal();
    const size_t sourceLength = source[0].size();
    juce::AudioBuffer<float> buffer (run.channels, run.blockSize);
    size_t position = 0;

    auto processOneBlock = [&] {
        juce::ScopedNoDenormals noDenormals;
        for (int c = 0; c < run.channels; ++c)
        {
            float* out = buffer.getWritePointer (c);
            const float* in = source[(size_t) c].data();
            for (int i = 0; i < run.blockSize; ++i)
                out[i] = in[(position + (size_t) i) % sourceLength];
        }
        position = (position + (size_t) run.blockSize) % sourceLength;

        writeControls();
        engine.updateCoefficients();
        engine.process (buffer);
        benchmark::DoNotOptimize (buffer.getWritePointer (0));
        benchmark::ClobberMemory();
    };

    // Fill the lines (3 s) before measuring, so long delays read real signal.
    for (int done = 0; done < (int) sampleRate * 3; done += run.blockSize)
        processOneBlock();

    for (auto _ : state)
        processOneBlock();

    const double frames = (double) state.iterations() * (double) run.blockSize;
    state.counters["sec_per_sample"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
    state.SetLabel (characterPresets[run.character].name);
}

void BM_Character (benchmark::State& state)
{
    Run run;
    run.character = (int) state.range (0);
    runEngine (state, run);
}

void BM_DelayTime (benchmark::State& state)
{
    Run run;
    run.character = (int) state.range (0);
    run.timeMs = (float) state.range (1);
    runEngine (state, run);
}

void BM_BlockSize (benchmark::State& state)
{
    Run run;
    run.character = (int) state.range (0);
    run.blockSize = (int) state.range (1);
    runEngine (state, run);
}

void BM_Mono (benchmark::State& state)
{
    Run run;
    run.character = (int) state.range (0);
    run.channels = 1;
    runEngine (state, run);
}
} // namespace

// Every character: stereo, 48 kHz, 512-sample blocks, 375 ms.
BENCHMARK (BM_Character)->ArgName ("character")->DenseRange (0, numCharacters - 1);
// Delay time 10 ms vs 2000 ms: Tape (one tap) and Multi (four taps spread over the line).
BENCHMARK (BM_DelayTime)->ArgNames ({ "character", "ms" })->ArgsProduct ({ { 0, 6 }, { 10, 2000 } });
// Block size 32 vs 4096 (and the 512 of the main table), Tape.
BENCHMARK (BM_BlockSize)->ArgNames ({ "character", "block" })->ArgsProduct ({ { 0 }, { 32, 512, 4096 } });
// A mono track costs the same two lines as a stereo one.
BENCHMARK (BM_Mono)->ArgName ("character")->Arg (0);

BENCHMARK_MAIN();
