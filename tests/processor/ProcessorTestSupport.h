#pragma once

#include "CorvelaneProcessor.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// Reaches the engine the processor feeds and the character it last handed over.
struct CorvelaneProcessorInspector
{
    static DelayEngine& engine (CorvelaneProcessor& p) { return p.engine; }
    static int lastCharacter (const CorvelaneProcessor& p) { return p.lastCharacter; }
};

// The engine state a hand-over leaves behind: the loaded row and the mix/width ramps.
struct DelayEngineInspector
{
    static int& characterIndex (DelayEngine& e) { return e.characterIndex; }
    static const CharacterPreset& preset (const DelayEngine& e) { return e.preset; }
    static const auto& mixRamp (const DelayEngine& e) { return e.mixSmoothed; }
    static const auto& widthRamp (const DelayEngine& e) { return e.widthSmoothed; }
};

namespace corvelane_test
{
// Sets a parameter the way a host does: through its normalised value.
void setParameter (CorvelaneProcessor& p, const char* id, float value);

// The parameter's value in its own units (what the hand-over and the tail read).
float rawValue (const CorvelaneProcessor& p, const char* id);

// One block through processBlock; numSamples may be 0.
void runBlock (CorvelaneProcessor& p, int numChannels, int numSamples);

std::vector<std::uint8_t> bytesOf (const juce::MemoryBlock& blob);

// Magic, the given length field (by default the text's byte count), the text, a zero byte.
std::vector<std::uint8_t> makeBlob (const std::string& xmlText);
void setLengthField (std::vector<std::uint8_t>& blob, std::uint32_t length);

// The XML text of a blob, taken by its length field, and the element it parses to.
std::string xmlTextOf (const juce::MemoryBlock& blob);
std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob);

// The ids of the root's children, in order.
std::vector<std::string> childIds (const juce::XmlElement& root);
} // namespace corvelane_test
