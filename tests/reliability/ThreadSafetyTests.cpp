// The message thread and the audio thread on one processor at the same time, as a host runs
// them: state saved and restored, parameters and the character moved, the character and the
// tail polled, all while blocks are processed. Built with ThreadSanitizer this is the race
// detector's test; in every build it checks that the audio stays sound meanwhile.
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace
{
using namespace reliability;

TEST (ThreadSafety, StateAndParametersChangeOnTheMessageThreadWhileAudioRuns)
{
    auto processor = makePrepared (48000.0, 256);

    std::vector<juce::MemoryBlock> blobs;
    for (int k = 0; k < 3; ++k)
    {
        CorvelaneProcessor source;
        setPlain (source, "character", static_cast<float> (3 * k + 1));
        setPlain (source, "time", 100.0f + 300.0f * static_cast<float> (k));
        setPlain (source, "mix", 20.0f + 30.0f * static_cast<float> (k));
        blobs.push_back (saveState (source));
    }

    std::atomic<bool> stop { false };
    std::atomic<long> blocks { 0 }, nonFinite { 0 };
    std::thread audio ([&] {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (long b = 0; ! stop.load(); ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.5f * std::sin (0.03f * static_cast<float> (b * 256 + i)));
            processor->processBlock (buffer, midi);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    if (! std::isfinite (buffer.getSample (c, i)))
                        nonFinite.fetch_add (1);
            blocks.fetch_add (1);
        }
    });

    // This thread owns the message manager: it plays the host's message thread and the editor.
    std::mt19937 rng (5u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    long rounds = 0, characterSum = 0;
    double tailSum = 0.0;
    while (std::chrono::steady_clock::now() < until || blocks.load() < 50)
    {
        switch (rounds % 5)
        {
            case 0: loadState (*processor, blobs[static_cast<size_t> (rounds) % blobs.size()]); break;
            case 1: (void) saveState (*processor); break;
            case 2: setNormalised (*processor, floatParameterIds[static_cast<size_t> (rounds) % floatParameterIds.size()], unit (rng)); break;
            case 3: setPlain (*processor, "character", static_cast<float> (rounds % numCharacters)); break;
            default:
                // The editor's timer and a host's tail query.
                characterSum += processor->getCharacterIndex();
                tailSum += processor->getTailLengthSeconds();
                std::this_thread::sleep_for (std::chrono::microseconds (200));
                break;
        }
        ++rounds;
    }
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (nonFinite.load(), 0);
    EXPECT_GE (characterSum, 0);
    EXPECT_GT (tailSum, 0.0);

    // After the storm the processor still saves what it was last given.
    loadState (*processor, blobs[1]);
    const auto saved = saveState (*processor);
    CorvelaneProcessor reference;
    loadState (reference, blobs[1]);
    EXPECT_EQ (saved, saveState (reference));
}
} // namespace
