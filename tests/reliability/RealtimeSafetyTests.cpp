// The audio path of the processor, watched by the probe that counts heap traffic, blocking
// locks and system calls per thread. Everything the host does around a block (moving
// parameters, restoring state on another thread) runs unwatched; processBlock itself runs
// armed and must count nothing at all.
#include "RealtimeProbe.h"
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using namespace reliability;

TEST (RealtimeProbe, SeesAllocationsAndLocksOnAnArmedThreadOnly)
{
    std::string whyNot;
    ASSERT_TRUE (rtprobe::selfTest (whyNot)) << whyNot;

    // The framework's code is linked into this binary and reaches the same interposers.
    rtprobe::Counts frameworkCounts;
    {
        rtprobe::ScopedArm armed (frameworkCounts);
        juce::String text ("allocates");
        text << " once it grows past the small-string size, " << 42;
        juce::CriticalSection lock;
        const juce::ScopedLock held (lock);
    }
    EXPECT_GE (frameworkCounts.allocations, 1u) << frameworkCounts.describe();
    EXPECT_EQ (frameworkCounts.locks, 1u) << frameworkCounts.describe();

    // An unarmed thread is not counted, even while another thread is armed.
    rtprobe::Counts armedCounts, otherCounts;
    {
        rtprobe::ScopedArm armed (armedCounts);
        std::thread other ([&] {
            std::vector<int> v (1000);
            std::mutex m;
            std::lock_guard<std::mutex> lock (m);
            otherCounts = rtprobe::disarm();
        });
        other.join();
    }
    EXPECT_EQ (otherCounts.total(), 0u) << otherCounts.describe();
    // Starting and joining a thread is itself far from real-time safe: it must show.
    EXPECT_GT (armedCounts.total(), 0u);
}

// Blobs saved from processors set up differently; restoring them moves every parameter.
std::vector<juce::MemoryBlock> stateBlobs (int character)
{
    std::vector<juce::MemoryBlock> blobs;
    std::mt19937 rng (1234u + static_cast<unsigned> (character));
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    for (int k = 0; k < 4; ++k)
    {
        CorvelaneProcessor source;
        setPlain (source, "character", static_cast<float> (k == 3 ? (character + 5) % 10 : character));
        for (auto* id : floatParameterIds)
            setNormalised (source, id, unit (rng));
        blobs.push_back (saveState (source));
    }
    return blobs;
}

struct Layout
{
    const char* name;
    int numChannels;
};

class ProcessBlockOnTheAudioThread : public ::testing::TestWithParam<Layout>
{
};

TEST_P (ProcessBlockOnTheAudioThread, AllocatesNothingAndTakesNoLockForAnyCharacter)
{
    const auto layout = GetParam();
    constexpr int maxBlock = 2048;
    constexpr int blocksPerCharacter = 1500;
    const int blockSizes[] = { 1, 32, 64, 441, 512, 2048, 7 };

    for (int character = 0; character < numCharacters; ++character)
    {
        SCOPED_TRACE (characterPresets[character].name);

        CorvelaneProcessor processor;
        const auto set = layout.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout buses;
        buses.inputBuses.add (set);
        buses.outputBuses.add (set);
        ASSERT_TRUE (processor.setBusesLayout (buses));
        processor.setRateAndBufferSizeDetails (48000.0, maxBlock);
        processor.prepareToPlay (48000.0, maxBlock);
        setPlain (processor, "character", static_cast<float> (character));

        const auto blobs = stateBlobs (character);
        std::atomic<bool> stop { false };
        std::atomic<int> restores { 0 };
        // The host's message thread: restores state over and over while audio runs.
        std::thread messageThread ([&] {
            for (size_t k = 0; ! stop.load(); ++k)
            {
                loadState (processor, blobs[k % blobs.size()]);
                restores.fetch_add (1);
                std::this_thread::yield();
            }
        });

        rtprobe::Counts processCounts;
        rtprobe::Counts parameterMoveCounts;
        std::thread audioThread ([&] {
            // On a loaded machine the whole audio loop can finish before the message thread
            // gets going; the restores must overlap the blocks for the test to show anything.
            while (restores.load() == 0)
                std::this_thread::yield();

            juce::AudioBuffer<float> storage (layout.numChannels, maxBlock);
            juce::MidiBuffer midi;
            std::mt19937 rng (static_cast<unsigned> (character));
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            float phase = 0.0f;

            for (int block = 0; block < blocksPerCharacter; ++block)
            {
                const int n = blockSizes[static_cast<size_t> (block) % std::size (blockSizes)];
                for (int c = 0; c < layout.numChannels; ++c)
                    for (int i = 0; i < n; ++i)
                        storage.setSample (c, i, 0.5f * std::sin (phase + 0.01f * static_cast<float> (i)) + (unit (rng) - 0.5f) * 0.1f);
                phase += 0.01f * static_cast<float> (n);

                // A host's automation between two blocks: a character change every eighth
                // block (and back on the next), one float parameter on every other block.
                {
                    rtprobe::ScopedArm watchParameterMove (parameterMoveCounts);
                    if (block % 8 == 0)
                        setPlain (processor, "character", static_cast<float> ((character + 1 + block / 8) % numCharacters));
                    else if (block % 8 == 1)
                        setPlain (processor, "character", static_cast<float> (character));
                    else
                        setNormalised (processor, floatParameterIds[static_cast<size_t> (block) % floatParameterIds.size()], unit (rng));
                }

                float* channels[2] { storage.getWritePointer (0), storage.getWritePointer (layout.numChannels - 1) };
                juce::AudioBuffer<float> view (channels, layout.numChannels, n);

                rtprobe::ScopedArm watchProcess (processCounts);
                processor.processBlock (view, midi);
            }
        });

        audioThread.join();
        stop = true;
        messageThread.join();

        EXPECT_GT (restores.load(), 0);
        EXPECT_EQ (processCounts.total(), 0u) << "processBlock: " << processCounts.describe();
        if (character == 0)
            std::cout << "[ info ] per " << blocksPerCharacter << " parameter moves through setValueNotifyingHost "
                      << "on the audio thread (the framework's listener path, not the processor's): "
                      << parameterMoveCounts.describe() << "\n";
    }
}

INSTANTIATE_TEST_SUITE_P (Layouts, ProcessBlockOnTheAudioThread,
                          ::testing::Values (Layout { "stereo", 2 }, Layout { "mono", 1 }),
                          [] (const auto& layoutInfo) { return std::string (layoutInfo.param.name); });

// Blocks a host sends before it has activated the plug-in take a path of their own: silence,
// with the host's automation arriving between them. It must be as clean as the prepared path.
TEST (RealtimeSafety, BlocksBeforeTheFirstPrepareAreSilentAndRealtimeSafe)
{
    CorvelaneProcessor processor;
    juce::AudioBuffer<float> storage (2, 2048);
    juce::MidiBuffer midi;
    std::mt19937 rng (9u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const int blockSizes[] = { 512, 1, 0, 2048, 7 };

    rtprobe::Counts counts;
    long sounding = 0;
    for (int block = 0; block < 500; ++block)
    {
        const int n = blockSizes[static_cast<size_t> (block) % std::size (blockSizes)];
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                storage.setSample (c, i, unit (rng) - 0.5f);
        if (block % 5 == 0)
            setPlain (processor, "character", static_cast<float> (block / 5 % numCharacters));
        else
            setNormalised (processor, floatParameterIds[static_cast<size_t> (block) % floatParameterIds.size()], unit (rng));

        auto view = viewOf (storage, 0, n);
        {
            rtprobe::ScopedArm armed (counts);
            processor.processBlock (view, midi);
        }
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                sounding += storage.getSample (c, i) != 0.0f ? 1 : 0;
    }
    EXPECT_EQ (counts.total(), 0u) << counts.describe();
    EXPECT_EQ (sounding, 0);
}

// The hand-over that prepareToPlay does is allowed to allocate (it sizes the buffers), but the
// same calls on a prepared processor, as every block makes them, must not: in particular
// getTailLengthSeconds, which hosts often ask from their audio thread.
TEST (RealtimeSafety, TailLengthQueryIsRealtimeSafe)
{
    auto processor = makePrepared (48000.0);
    rtprobe::Counts counts;
    double tail = 0.0;
    {
        rtprobe::ScopedArm armed (counts);
        for (int i = 0; i < 100; ++i)
            tail += processor->getTailLengthSeconds();
    }
    EXPECT_GT (tail, 0.0);
    EXPECT_EQ (counts.total(), 0u) << counts.describe();
}
} // namespace
