// The message thread and the audio thread on one processor at the same time, as a host runs
// them: state saved and restored, parameters and the character moved, the character and the
// tail polled, all while blocks are processed. Built with ThreadSanitizer this is the race
// detector's test; in every build it checks that the audio stays sound meanwhile.
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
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

// Some hosts start processing before, or while, they activate the plug-in; the framework calls
// processBlock all the same. Here the audio thread is already running when another thread makes
// the first prepareToPlay, hundreds of times over. Every block must be exact silence or exactly
// what the prepared processor plays, in order: the first block after the preparation, then the
// second, and so on. A block that ends before prepareToPlay has returned may only sound if the
// preparation was complete when it started, and then it is that first block bit for bit; one
// that starts after it has returned must sound. Under the sanitizers this is also the check
// that the silent path touches nothing the preparation is still setting up.
TEST (ThreadSafety, FirstPrepareWhileTheAudioThreadIsAlreadyProcessing)
{
    constexpr double rate = 48000.0;
    constexpr int block = 64;
    constexpr int rounds = 300;
    constexpr int blocksAfterReturn = 4;

    // The same loud block every time, so what the n-th prepared block plays is known beforehand.
    juce::AudioBuffer<float> input (2, block);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i)
            input.setSample (c, i, 0.9f * std::sin (0.2f * static_cast<float> (i + 7 * c)) + 0.05f);

    // What a host sends with its first blocks, before it has activated anything.
    const auto moveValues = [] (CorvelaneProcessor& p) {
        setPlain (p, "character", 7.0f);
        setPlain (p, "mix", 60.0f);
        setPlain (p, "time", 250.0f);
        setPlain (p, "feedback", 55.0f);
    };

    std::vector<juce::AudioBuffer<float>> expected;
    {
        CorvelaneProcessor reference;
        moveValues (reference);
        reference.setRateAndBufferSizeDetails (rate, block);
        reference.prepareToPlay (rate, block);
        juce::MidiBuffer midi;
        for (int k = 0; k < 256; ++k)
        {
            expected.emplace_back (input);
            reference.processBlock (expected.back(), midi);
        }
    }
    const auto sameBits = [block] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b) {
        for (int c = 0; c < 2; ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * block) != 0)
                return false;
        return true;
    };

    long silentBeforeReturn = 0, soundingBeforeReturn = 0, overlapping = 0;
    long wrongSound = 0, silentWhenPrepared = 0, silentAfterSound = 0, nonFinite = 0;

    for (int round = 0; round < rounds; ++round)
    {
        CorvelaneProcessor processor;
        // The framework sets these when the host sets up processing, before it activates.
        processor.setRateAndBufferSizeDetails (rate, block);

        enum Stage { notYet, preparing, returned };
        std::atomic<int> stage { notYet };
        std::atomic<bool> audioStarted { false };

        std::thread audio ([&] {
            moveValues (processor);
            juce::AudioBuffer<float> buffer (2, block);
            juce::MidiBuffer midi;
            size_t played = 0;
            for (int after = 0; after < blocksAfterReturn;)
            {
                const int before = stage.load();
                buffer.makeCopyOf (input, true);
                processor.processBlock (buffer, midi);
                const int atEnd = stage.load();
                audioStarted = true;

                bool silent = true;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                    {
                        const float x = buffer.getSample (c, i);
                        nonFinite += std::isfinite (x) ? 0 : 1;
                        silent = silent && x == 0.0f && ! std::signbit (x);
                    }

                if (before == preparing || atEnd == preparing)
                    ++overlapping;
                if (silent)
                {
                    silentWhenPrepared += before == returned ? 1 : 0;
                    silentAfterSound += played > 0 ? 1 : 0;
                    silentBeforeReturn += atEnd != returned ? 1 : 0;
                }
                else
                {
                    // Only if this thread ran on for a long while before the other one got
                    // back from prepareToPlay: enough is checked then.
                    if (played == expected.size())
                        break;
                    wrongSound += sameBits (buffer, expected[played]) ? 0 : 1;
                    soundingBeforeReturn += atEnd != returned ? 1 : 0;
                    ++played;
                }
                after += before == returned ? 1 : 0;
            }
        });

        while (! audioStarted.load())
            std::this_thread::yield();
        stage = preparing;
        processor.prepareToPlay (rate, block);
        stage = returned;
        audio.join();
    }

    std::cout << "[ info ] " << rounds << " rounds: " << silentBeforeReturn << " silent blocks before prepareToPlay returned ("
              << overlapping << " overlapping it), " << soundingBeforeReturn
              << " sounding blocks that ended before it returned\n";
    EXPECT_EQ (nonFinite, 0);
    EXPECT_EQ (wrongSound, 0) << "blocks that were neither silent nor what the prepared processor plays";
    EXPECT_EQ (silentWhenPrepared, 0) << "silent blocks that started after prepareToPlay had returned";
    EXPECT_EQ (silentAfterSound, 0) << "silence after the processor had sounded";
    EXPECT_GE (silentBeforeReturn, rounds);
}
} // namespace
