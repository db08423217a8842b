#pragma once

// Where a parameter lands after an unusual value reached it (a text that reads as NaN, an
// infinity, text that is not a number), checked the same way whichever door the value came in
// by: the processor's own tests and the editor's knob-box tests share it.

#include "CorvelaneProcessor.h"
#include "ProcessorTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace corvelane_test
{
// A processor prepared as a host prepares it, with a fixed signal to run through it.
struct PreparedProcessor
{
    static constexpr int blockSize = 256;
    static constexpr int numBlocks = 12;

    PreparedProcessor() { processor.prepareToPlay (48000.0, blockSize); }

    // The output for the same input every time, both channels of every block in turn.
    std::vector<float> render()
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int block = 0; block < numBlocks; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                {
                    const int n = block * blockSize + i;
                    buffer.setSample (ch, i, (n % (ch == 0 ? 97 : 61) < 3 ? 0.8f : 0.0f) - 0.1f * static_cast<float> (ch));
                }
            processor.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
        }
        return out;
    }

    CorvelaneProcessor processor;
};

// The parameter `id` of `p` must hold exactly `expected`: finite, in range, in the raw value the
// engine reads, in the parameter itself and (for the choice) its index; never shown to the host
// as "nan"; sounding exactly as `expected` set plainly through the host's normalised value does;
// and saved as `expected` in a state that a fresh instance restores to the same bytes.
inline void expectParameterLandedOn (PreparedProcessor& instance, const char* id, float expected)
{
    auto& p = instance.processor;
    auto* param = p.apvts.getParameter (id);
    ASSERT_NE (param, nullptr) << id;

    const float raw = p.apvts.getRawParameterValue (id)->load();
    EXPECT_TRUE (std::isfinite (raw));
    EXPECT_EQ (raw, expected);
    EXPECT_EQ (param->convertFrom0to1 (param->getValue()), expected);
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
    {
        EXPECT_EQ (choice->getIndex(), static_cast<int> (expected));
        EXPECT_EQ (p.getCharacterIndex(), static_cast<int> (expected));
    }
    EXPECT_FALSE (param->getCurrentValueAsText().containsIgnoreCase ("nan")) << param->getCurrentValueAsText();

    PreparedProcessor plain;
    auto* plainParam = plain.processor.apvts.getParameter (id);
    plainParam->setValueNotifyingHost (plainParam->convertTo0to1 (expected));
    const auto output = instance.render();
    const auto plainOutput = plain.render();
    EXPECT_TRUE (output.size() == plainOutput.size()
                 && std::memcmp (output.data(), plainOutput.data(), output.size() * sizeof (float)) == 0)
        << "the output differs from " << id << " = " << expected << " set plainly";

    const auto saved = saveState (p);
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (saved.getData()) + 8),
                             juce::CharPointer_UTF8 (static_cast<const char*> (saved.getData()) + saved.getSize() - 1));
    EXPECT_FALSE (text.containsIgnoreCase ("nan")) << text;
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr) << text;
    const auto* child = xml->getChildByAttribute ("id", id);
    ASSERT_NE (child, nullptr) << text;
    EXPECT_EQ (child->getDoubleAttribute ("value", -1.0e9), static_cast<double> (expected)) << text;

    CorvelaneProcessor fresh;
    loadState (fresh, saved);
    EXPECT_TRUE (saveState (fresh) == saved) << "a fresh instance saves other bytes than it restored";
}
} // namespace corvelane_test
