#pragma once

#include "CorvelaneProcessor.h"
#include "ProcessorTestHelpers.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace reliability
{
inline constexpr std::array<const char*, 9> floatParameterIds { "mix", "time", "feedback", "tone", "modulation",
                                                                 "width", "drive", "lowcut", "highcut" };

// Sets a parameter as the host or the editor would: plain value in, normalised value out.
void setPlain (CorvelaneProcessor& p, const char* id, float plainValue);
void setNormalised (CorvelaneProcessor& p, const char* id, float normalised);
float plainValue (const CorvelaneProcessor& p, const char* id);

using corvelane_test::loadState;
using corvelane_test::saveState;

// A processor prepared for stereo at the given rate, with its first block not yet run.
std::unique_ptr<CorvelaneProcessor> makePrepared (double sampleRate, int maxBlock = 512);

// Runs one block in place through processBlock.
void processInPlace (CorvelaneProcessor& p, juce::AudioBuffer<float>& buffer);

// The same samples as a view on part of a larger buffer (no allocation).
juce::AudioBuffer<float> viewOf (juce::AudioBuffer<float>& storage, int start, int numSamples);

bool isSubnormal (float x);
} // namespace reliability
