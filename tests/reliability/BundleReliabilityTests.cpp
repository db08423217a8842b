// The built bundle under a host's two threads at once, and under parameter values no host
// should send but some do. Built with ThreadSanitizer, the first test is the race detector's
// test of the whole plug-in (framework included) as a DAW drives it.
#include "BundleSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

namespace
{
using namespace reliability;
using Steinberg::kResultOk;

bool allFinite (const StereoBuffers& b, int n)
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (b.outL[static_cast<size_t> (i)]) || ! std::isfinite (b.outR[static_cast<size_t> (i)]))
            return false;
    return true;
}

void fillSine (StereoBuffers& b, int n, long& t)
{
    for (int i = 0; i < n; ++i, ++t)
    {
        b.inL[static_cast<size_t> (i)] = 0.5f * std::sin (0.0577f * static_cast<float> (t));
        b.inR[static_cast<size_t> (i)] = 0.5f * std::sin (0.0411f * static_cast<float> (t));
    }
}

TEST (BundleThreads, StateParametersAndCharacterMoveOnTheMessageThreadWhileAudioRuns)
{
    BundleInstance bundle (48000.0, 512);
    auto& plugin = bundle.plugin();

    std::vector<std::vector<uint8_t>> states;
    for (int k = 0; k < 3; ++k)
    {
        plugin.setParamNormalized (bundle.id ("character"), (3 * k + 2) / 9.0);
        plugin.setParamNormalized (bundle.id ("time"), 0.25 * (k + 1));
        std::vector<uint8_t> state;
        ASSERT_EQ (plugin.getState (state), kResultOk);
        states.push_back (state);
    }

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, badBlocks { 0 };
    std::thread audio ([&] {
        StereoBuffers b (512);
        host::ParameterChanges changes;
        long t = 0;
        for (long block = 0; ! stop.load(); ++block)
        {
            const int n = block % 3 == 0 ? 512 : 128;
            fillSine (b, n, t);
            changes.clear();
            changes.add (bundle.id (parameterKeys[1 + block % 9]), n / 3, static_cast<double> (block % 11) / 10.0);
            if (block % 16 == 0)
                changes.add (bundle.id ("character"), 0, static_cast<double> (block / 16 % 10) / 9.0);
            if (plugin.process (b.inputs, b.outputs, 2, n, &changes) != kResultOk || ! allFinite (b, n))
                badBlocks.fetch_add (1);
            blocks.fetch_add (1);
        }
    });

    // The host's message thread: project loads and saves, automation written from the
    // controller side, the character changed, tail and parameter values polled.
    std::mt19937 rng (3u);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    long rounds = 0;
    while (std::chrono::steady_clock::now() < until || blocks.load() < 100)
    {
        std::vector<uint8_t> scratch;
        switch (rounds % 6)
        {
            case 0: EXPECT_EQ (plugin.setState (states[static_cast<size_t> (rounds) % states.size()]), kResultOk); break;
            case 1: EXPECT_EQ (plugin.getState (scratch), kResultOk); break;
            case 2: plugin.setParamNormalized (bundle.id (parameterKeys[1 + rounds % 9]), unit (rng)); break;
            case 3: plugin.setParamNormalized (bundle.id ("character"), static_cast<double> (rounds % 10) / 9.0); break;
            case 4: (void) plugin.getControllerState (scratch); break; // the framework keeps no controller state
            default:
                (void) plugin.tailSamples();
                (void) plugin.getParamNormalized (bundle.id ("character"));
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                break;
        }
        ++rounds;
    }
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (badBlocks.load(), 0);
}

// Values a host should never send: out of 0..1, infinite, not a number. Whatever reaches the
// plug-in, its output stays finite, and once a sound value replaces the bad one, it plays again.
TEST (BundleHostileParameters, BadValuesNeverReachTheOutputAndTheProcessorRecovers)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double badValues[] = { nan, inf, -inf, -1.0, 2.0, 1.0e30 };

    for (const char* key : { "character", "mix", "time", "feedback", "tone", "modulation", "width", "drive", "lowcut", "highcut", "bypass" })
    {
        for (double bad : badValues)
        {
            SCOPED_TRACE (std::string (key) + " = " + std::to_string (bad));
            BundleInstance bundle (48000.0, 512);
            auto& plugin = bundle.plugin();
            const auto id = std::string (key) == "bypass" ? bundle.bypassId() : bundle.id (key);
            const double sound = plugin.getParamNormalized (id);

            StereoBuffers b (512);
            host::ParameterChanges changes;
            long t = 0;
            long nonFinite = 0;
            auto run = [&] (double seconds, bool withBad) {
                double energy = 0.0;
                for (long done = 0; done < static_cast<long> (seconds * 48000.0); done += 512)
                {
                    fillSine (b, 512, t);
                    changes.clear();
                    if (done == 0)
                        changes.add (id, 0, withBad ? bad : sound);
                    EXPECT_EQ (plugin.process (b.inputs, b.outputs, 2, 512, &changes), kResultOk);
                    if (! allFinite (b, 512))
                        ++nonFinite;
                    for (int i = 0; i < 512; ++i)
                        energy += static_cast<double> (b.outL[static_cast<size_t> (i)]) * b.outL[static_cast<size_t> (i)];
                }
                return energy;
            };

            run (0.5, true);
            (void) plugin.tailSamples();
            const double recovered = run (1.0, false);
            EXPECT_EQ (nonFinite, 0);
            // 1 s of a 0.5-amplitude sine, mix 30 %: well above 1 in summed squares.
            EXPECT_GT (recovered, 1.0) << "no sound after the bad value was replaced";
        }
    }
}
} // namespace
