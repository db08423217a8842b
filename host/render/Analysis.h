#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace corvelane::render
{

struct RenderStats
{
    double peakDb = -200.0;       // largest magnitude over all channels, dBFS
    double rmsDb = -200.0;        // over all channels and samples, dBFS
    double tailSeconds = 0.0;     // from the end of the input until the output stays quiet
    bool tailCutOff = false;      // the output was still above the threshold at its end
    bool finite = true;           // no NaN or infinity in the output
};

// The level below which a tail counts as gone.
constexpr double tailThresholdDb = -60.0;

// The index one past the last sample at or above the tail threshold in any channel (0 for a
// silent buffer).
int endOfSound (const juce::AudioBuffer<float>& buffer);

RenderStats analyse (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, double sampleRate);

} // namespace corvelane::render
