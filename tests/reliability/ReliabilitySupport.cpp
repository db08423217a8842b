/*
 * Thin test helpers over a CorvelaneProcessor: they set parameters by id through the host
 * notification path, read raw values, make a prepared processor, run a block in place and wrap
 * part of a buffer as a view.
 */
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace reliability
{
void setPlain (CorvelaneProcessor& p, const char* id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    // A failed fatal assertion returns from this helper only, and the caller carries on.
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

void setNormalised (CorvelaneProcessor& p, const char* id, float normalised)
{
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (normalised);
}

float plainValue (const CorvelaneProcessor& p, const char* id)
{
    auto* raw = p.apvts.getRawParameterValue (id);
    // An unknown id yields NaN, which fails any equality check.
    return raw != nullptr ? raw->load() : std::nanf ("");
}

std::unique_ptr<CorvelaneProcessor> makePrepared (double sampleRate, int maxBlock)
{
    auto p = std::make_unique<CorvelaneProcessor>();
    p->setRateAndBufferSizeDetails (sampleRate, maxBlock);
    p->prepareToPlay (sampleRate, maxBlock);
    return p;
}

void processInPlace (CorvelaneProcessor& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& storage, int start, int numSamples)
{
    float* channels[2] {};
    // At most two channels are wrapped. The view points into storage from start, so writes through
    // it land in storage.
    const int numChannels = std::min (2, storage.getNumChannels());
    for (int c = 0; c < numChannels; ++c)
        channels[c] = storage.getWritePointer (c, start);
    return juce::AudioBuffer<float> (channels, numChannels, numSamples);
}

bool isSubnormal (float x)
{
    return std::fpclassify (x) == FP_SUBNORMAL;
}
} // namespace reliability
