#include "CorvelaneProcessor.h"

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
            juce::NormalisableRange<float> (p.start, p.end, p.interval, p.skew),
            p.defaultValue,
            juce::AudioParameterFloatAttributes().withLabel (p.label)));

    return layout;
}
