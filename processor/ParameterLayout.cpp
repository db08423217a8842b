#include "CorvelaneProcessor.h"

#include <cmath>

namespace
{
struct FloatParameterSpec
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* label;
};

// Host order of the nine continuous controls (the character choice comes first).
constexpr FloatParameterSpec floatParameters[] = {
    { "mix",        "Mix",        0.0f,    100.0f,   0.1f, 1.0f,  30.0f,   "%" },
    { "time",       "Time",       10.0f,   2000.0f,  1.0f, 0.35f, 375.0f,  "ms" },
    { "feedback",   "Feedback",   0.0f,    100.0f,   0.1f, 1.0f,  40.0f,   "%" },
    { "tone",       "Tone",       0.0f,    100.0f,   0.1f, 1.0f,  50.0f,   "%" },
    { "modulation", "Modulation", 0.0f,    100.0f,   0.1f, 1.0f,  50.0f,   "%" },
    { "width",      "Width",      0.0f,    100.0f,   0.1f, 1.0f,  100.0f,  "%" },
    { "drive",      "Drive",      0.0f,    100.0f,   0.1f, 1.0f,  50.0f,   "%" },
    { "lowcut",     "Low Cut",    20.0f,   1000.0f,  1.0f, 0.35f, 80.0f,   "Hz" },
    { "highcut",    "High Cut",   1000.0f, 20000.0f, 1.0f, 0.35f, 9000.0f, "Hz" },
};

// The framework's range clamps and snaps by comparison, which a NaN fails every time: a saved
// "nan", typed "nan" or a host's normalised NaN would reach the parameter as NaN, and the engine
// answers a NaN control by silencing every block from then on. Every way into the parameter
// (the host's normalised value, its text and the value tree) snaps through this range, so here a
// NaN is read as 0, as the framework reads any text that is not a number; every other value,
// and every conversion to and from the host's 0..1 range, is the framework's own.
juce::NormalisableRange<float> rangeOf (const FloatParameterSpec& p)
{
    const juce::NormalisableRange<float> framework (p.start, p.end, p.interval, p.skew);
    juce::NormalisableRange<float> range (p.start, p.end, nullptr, nullptr,
                                          [framework] (float, float, float v)
                                          { return framework.snapToLegalValue (std::isnan (v) ? 0.0f : v); });
    // The framework reads these two for the host's step count and value text, and for the
    // 0..1 mapping, which has no function of its own here.
    range.interval = p.interval;
    range.skew = p.skew;
    return range;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout CorvelaneProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    juce::StringArray characterNames;
    for (const auto& preset : characterPresets)
        characterNames.add (preset.name);

    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { "character", 1 },
                                                              "Character",
                                                              characterNames,
                                                              0));

    for (const auto& p : floatParameters)
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { p.id, 1 },
            p.name,
            rangeOf (p),
            p.defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (p.label)));

    return layout;
}

CorvelaneProcessor::ChoiceNaNRepair::ChoiceNaNRepair (juce::RangedAudioParameter& c) : choice (c)
{
    choice.addListener (this);
}

CorvelaneProcessor::ChoiceNaNRepair::~ChoiceNaNRepair()
{
    choice.removeListener (this);
}

void CorvelaneProcessor::ChoiceNaNRepair::parameterValueChanged (int, float newValue)
{
    // Runs on the thread that set the value, the audio thread included: one plain store.
    if (std::isnan (newValue))
        static_cast<juce::AudioProcessorParameter&> (choice).setValue (0.0f);
}
