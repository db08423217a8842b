#pragma once

#include "DelayEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <random>
#include <vector>

// The engine keeps its derived state private; the tests read (and, to isolate one stage of
// the feedback chain, occasionally write) it through this friend.
struct DelayEngineInspector
{
    static const CharacterPreset& preset (const DelayEngine& e) { return e.preset; }
    static int characterIndex (const DelayEngine& e) { return e.characterIndex; }
    static int activeDiffusers (const DelayEngine& e) { return e.activeDiffusers; }
    static EngineChannel& channel (DelayEngine& e, int c) { return e.channels[c]; }

    static float wowPhase (const DelayEngine& e) { return e.wowPhase; }
    static float wowIncrement (const DelayEngine& e) { return e.wowIncrement; }
    static float wowDepthSamples (const DelayEngine& e) { return e.wowDepthSamples; }
    static float flutterPhase (const DelayEngine& e) { return e.flutterPhase; }
    static float flutterIncrement (const DelayEngine& e) { return e.flutterIncrement; }
    static float flutterDepthSamples (const DelayEngine& e) { return e.flutterDepthSamples; }

    static float targetDelaySamples (const DelayEngine& e) { return e.targetDelaySamples; }
    static float currentDelaySamples (const DelayEngine& e) { return e.currentDelaySamples; }
    static float delaySmoothing (const DelayEngine& e) { return e.delaySmoothing; }
    static bool snapDelay (const DelayEngine& e) { return e.snapDelay; }
    static float stereoOffsetSamples (const DelayEngine& e) { return e.stereoOffsetSamples; }
    static float feedbackGain (const DelayEngine& e) { return e.feedbackGain; }
    static float saturationAmount (const DelayEngine& e) { return e.saturationAmount; }
    static float duckEnvelope (const DelayEngine& e) { return e.duckEnvelope; }

    static float mixCurrent (const DelayEngine& e) { return e.mixSmoothed.getCurrentValue(); }
    static float mixTarget (const DelayEngine& e) { return e.mixSmoothed.getTargetValue(); }
    static float widthCurrent (const DelayEngine& e) { return e.widthSmoothed.getCurrentValue(); }
    static float widthTarget (const DelayEngine& e) { return e.widthSmoothed.getTargetValue(); }

    // Makes channel c's low cut and tone stages pass the tap through untouched, so that
    // processFeedback shows the later stages (saturation, quantiser, hold, diffusers) alone.
    // With coefficient 0 the low cut's state stays 0 (hp = x); with coefficient 1 and a zero
    // state the tone low-pass returns hp exactly, and any blend of hp with itself is hp.
    static float feedThroughLaterStages (DelayEngine& e, int c, float x)
    {
        auto& ch = e.channels[c];
        ch.lowCutCoef = 0.0f;
        ch.lowCutState = 0.0f;
        ch.toneCoef = 1.0f;
        ch.toneState = 0.0f;
        return e.processFeedback (c, x);
    }
};

namespace enginetest
{
using Inspector = DelayEngineInspector;

constexpr int tape = 0, bucket = 1, digital = 2, ping = 3, diffuse = 4, drift = 5, multi = 6,
              dub = 7, crush = 8, duck = 9;

// The nine controls as the processor hands them over (percentages already 0..1). The
// defaults make the plainest possible delay: all wet, no feedback, no modulation, no drive,
// filters wide open.
struct Controls
{
    float mix = 1.0f;
    float timeMs = 10.0f;
    float feedback = 0.0f;
    float tone = 0.5f;
    float modulation = 0.0f;
    float width = 1.0f;
    float drive = 0.0f;
    float lowCutHz = 20.0f;
    float highCutHz = 20000.0f;
};

// A hand-over as the processor does it at the start of every block.
inline void handOver (DelayEngine& e, const Controls& c)
{
    e.mix = c.mix;
    e.timeMs = c.timeMs;
    e.feedback = c.feedback;
    e.tone = c.tone;
    e.modulation = c.modulation;
    e.width = c.width;
    e.drive = c.drive;
    e.lowCutHz = c.lowCutHz;
    e.highCutHz = c.highCutHz;
    e.updateCoefficients();
}

// A prepared engine on the given character whose mix and width ramps already sit at the
// controls' values, so nothing ramps.
inline void prepareWith (DelayEngine& e, double sampleRate, int character, const Controls& c)
{
    e.mix = c.mix;
    e.width = c.width;
    e.setCharacter (character);
    e.prepare (sampleRate, 512);
    handOver (e, c);
}

// Runs a whole signal through the engine in blocks, handing the controls over before every
// block as the processor does.
inline void runBlocks (DelayEngine& e, const Controls& c, juce::AudioBuffer<float>& signal, int blockSize)
{
    const int n = signal.getNumSamples();
    for (int start = 0; start < n; start += blockSize)
    {
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                        std::min (blockSize, n - start));
        handOver (e, c);
        e.process (block);
    }
}

inline juce::AudioBuffer<float> silence (int numChannels, int numSamples)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    b.clear();
    return b;
}

inline juce::AudioBuffer<float> constant (int numChannels, int numSamples, float value)
{
    juce::AudioBuffer<float> b (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, value);
    return b;
}

inline juce::AudioBuffer<float> noise (int numChannels, int numSamples, unsigned seed, float amplitude = 0.5f)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    juce::AudioBuffer<float> b (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, dist (rng));
    return b;
}

inline std::vector<float> samples (const juce::AudioBuffer<float>& b, int channel)
{
    const float* p = b.getReadPointer (channel);
    return std::vector<float> (p, p + b.getNumSamples());
}

// One step of a one-pole low-pass, the filter shape of every coefficient the engine derives.
inline float onePole (float state, float x, float coef) { return (x - state) * coef + state; }

// The output of one sample from the two wet samples, width, mix and the dry input.
inline float outLeft (float wetL, float wetR, float wd, float mx, float in)
{
    const float mid = (wetL + wetR) * 0.5f;
    const float side = ((wetL - wetR) * 0.5f) * wd;
    return (mid + side) * mx + (1.0f - mx) * in;
}

inline float outRight (float wetL, float wetR, float wd, float mx, float in)
{
    const float mid = (wetL + wetR) * 0.5f;
    const float side = ((wetL - wetR) * 0.5f) * wd;
    return (mid - side) * mx + (1.0f - mx) * in;
}

// The framework's linear ramp: value += (target - start) / steps each sample, landing exactly
// on the target at the last step.
inline std::vector<float> linearRamp (float start, float target, int steps, int length)
{
    std::vector<float> v;
    const float step = (target - start) / (float) steps;
    float x = start;
    for (int i = 0; i < length; ++i)
    {
        if (i < steps - 1)
            x += step;
        else
            x = target;
        v.push_back (x);
    }
    return v;
}

// 1 - e^(-2 pi F / sr), the one-pole coefficient, for a frequency already inside its range.
inline float coefficientFor (float hz, float sr) { return 1.0f - std::exp ((hz * -6.2831855f) / sr); }

// Sample-exact comparison that names the first differing sample instead of dumping both.
inline ::testing::AssertionResult sameSamples (const std::vector<float>& actual, const std::vector<float>& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " samples, expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i)
        if (! (actual[i] == expected[i]))
            return ::testing::AssertionFailure() << std::setprecision (9) << "sample " << i << " is " << actual[i]
                                                 << ", expected " << expected[i];
    return ::testing::AssertionSuccess();
}

inline bool allZero (const std::vector<float>& v)
{
    for (float x : v)
        if (x != 0.0f)
            return false;
    return true;
}
} // namespace enginetest
