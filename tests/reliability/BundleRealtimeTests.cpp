// The bundle's IAudioProcessor::process under the allocation/lock probe: the same audio work
// as the in-process test, now with everything the framework's VST3 client does around the
// processor's block (buffer mapping, parameter changes from the host, bypass, its callback
// lock), while the host's message thread restores state.
#include "BundleSupport.h"
#include "RealtimeProbe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <iomanip>
#include <sstream>
#include <thread>

namespace
{
using namespace reliability;

struct Mode
{
    const char* name;
    bool floatChange;     // one float parameter moves in every block
    bool characterChange; // the character changes in every block
    bool bypassed;
};

struct Measured
{
    rtprobe::Counts counts;
    long calls = 0;
    long parameterChanges = 0;
};

TEST (BundleProcess, TheFrameworkAddsOnlyItsKnownCostsAroundProcessBlock)
{
    constexpr int maxBlock = 1024;
    constexpr int blocks = 600;
    const Mode modes[] = {
        { "no parameter changes", false, false, false },
        { "a float parameter every block", true, false, false },
        { "the character every block", false, true, false },
        { "bypassed", false, false, true },
    };

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Its payload survives the host's value being narrowed to float: bit 0 of the float's.
    const double nanWithPayload = [] {
        const std::uint64_t bits = 0x7ff8000020000000ull;
        double d;
        std::memcpy (&d, &bits, sizeof d);
        return d;
    }();

    std::ostringstream table;
    table << "[ info ] per process call, 48 kHz, blocks of 32..1024, restores on the message thread meanwhile:\n";
    for (const auto& mode : modes)
    {
        SCOPED_TRACE (mode.name);
        BundleInstance bundle (48000.0, maxBlock);
        auto& plugin = bundle.plugin();

        // Saved states to restore while audio runs.
        std::vector<std::vector<uint8_t>> states;
        for (int k = 0; k < 3; ++k)
        {
            plugin.setParamNormalized (bundle.id ("mix"), 0.2 + 0.3 * k);
            plugin.setParamNormalized (bundle.id ("character"), k / 9.0);
            std::vector<uint8_t> state;
            ASSERT_EQ (plugin.getState (state), Steinberg::kResultOk);
            states.push_back (state);
        }

        // Bypass arrives the way a host sends it: as a parameter change in a block.
        host::ParameterChanges changes;
        if (mode.bypassed)
        {
            StereoBuffers b (maxBlock);
            changes.add (bundle.bypassId(), 0, 1.0);
            ASSERT_EQ (plugin.process (b.inputs, b.outputs, 2, 64, &changes), Steinberg::kResultOk);
        }

        std::atomic<bool> stop { false };
        std::thread messageThread ([&] {
            for (size_t k = 0; ! stop.load(); ++k)
            {
                plugin.component()->setState (owned (new host::MemoryStream (states[k % states.size()])));
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

        Measured m;
        std::thread audioThread ([&] {
            StereoBuffers b (maxBlock);
            const int sizes[] = { 32, 64, 256, 512, 1024 };
            for (int block = 0; block < blocks; ++block)
            {
                const int n = sizes[block % 5];
                for (int i = 0; i < n; ++i)
                {
                    b.inL[static_cast<size_t> (i)] = 0.5f * std::sin (0.02f * static_cast<float> (block * 1024 + i));
                    b.inR[static_cast<size_t> (i)] = b.inL[static_cast<size_t> (i)];
                }
                changes.clear();
                // Every seventh value a NaN, as a careless host may send: a float parameter
                // reads it as 0, and the character is put back at its start (a NaN with a
                // payload in the bits that reach it, so that the repair runs every time).
                if (mode.floatChange)
                    changes.add (bundle.id (parameterKeys[1 + block % 9]), n / 2, block % 7 == 3 ? nan : (block % 17) / 16.0);
                if (mode.characterChange)
                    changes.add (bundle.id ("character"), 0, block % 7 == 3 ? nanWithPayload : (block % 10) / 9.0);
                m.parameterChanges += changes.getParameterCount();

                rtprobe::ScopedArm armed (m.counts);
                plugin.process (b.inputs, b.outputs, 2, n, &changes);
                ++m.calls;
            }
        });
        audioThread.join();
        stop = true;
        messageThread.join();

        // What the framework's VST3 client adds around processBlock (whose own count is 0, see
        // corvelane_rt_safety_tests), measured on JUCE 7.0.5:
        //  - one allocation and one free per call: its input bus mapping copies a channel
        //    map (a std::vector) per bus and block; later JUCE versions take it by reference;
        //  - once per audio thread, with the first parameter change: the C library allocates
        //    the bundle's thread-local storage for that thread when the framework first touches
        //    its thread_local flag there (it stays until the thread ends);
        //  - one blocking lock per call: the processor's callback lock around processBlock;
        //  - two more per parameter change from the host: the parameter's listener lock and
        //    the processor's listener lock, taken while it notifies its listeners.
        // More than that means something new on the audio path.
        const auto calls = static_cast<std::uint64_t> (m.calls);
        const auto parameterChanges = static_cast<std::uint64_t> (m.parameterChanges);
        EXPECT_LE (m.counts.allocations, calls + (parameterChanges > 0 ? 1 : 0)) << m.counts.describe();
        EXPECT_LE (m.counts.deallocations, calls) << m.counts.describe();
        EXPECT_LE (m.counts.locks, calls + 2 * parameterChanges) << m.counts.describe();
        EXPECT_EQ (m.counts.tryLocks + m.counts.wakes + m.counts.systemCalls, 0u) << m.counts.describe();
        const auto perCall = [&] (std::uint64_t x) { return static_cast<double> (x) / static_cast<double> (m.calls); };
        table << "[ info ]   " << std::left << std::setw (32) << mode.name << std::right << std::fixed << std::setprecision (2)
              << " allocations " << perCall (m.counts.allocations) << ", frees " << perCall (m.counts.deallocations) << ", blocking locks " << perCall (m.counts.locks)
              << ", try-locks " << perCall (m.counts.tryLocks) << ", wake-ups " << perCall (m.counts.wakes)
              << ", system calls " << perCall (m.counts.systemCalls) << "  (" << m.parameterChanges << " changes in "
              << m.calls << " calls)\n";
    }
    std::cout << table.str();
}
} // namespace
