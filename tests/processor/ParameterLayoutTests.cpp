#include "ProcessorTestSupport.h"

#include <cstring>
#include <limits>

namespace
{
struct FloatCase
{
    const char* id;
    const char* name;
    float start, end, interval, skew, defaultValue;
    const char* label;
    double normalisedDefault; // where the default sits on the host's 0..1 scale
    double middleValue;       // the value at the normalised middle 0.5
    const char* defaultText;
};

// Skewed ranges map a value v to ((v - start) / (end - start))^0.35 and back with ^(1/0.35):
//   time    (375 - 10) / 1990     = 0.183417,  ^0.35 = 0.55234;  10 + 1990 * 0.5^2.857143 = 284.64
//   lowcut  (80 - 20) / 980       = 0.061224,  ^0.35 = 0.37620;  20 + 980 * 0.138011     = 155.25
//   highcut (9000 - 1000) / 19000 = 0.421053,  ^0.35 = 0.73878;  1000 + 19000 * 0.138011 = 3622.2
// Linear ones: default / 100, and 50 at the middle.
const FloatCase floatCases[] = {
    { "mix",        "Mix",        0.0f,    100.0f,   0.1f, 1.0f,  30.0f,   "%",  0.30,    50.0,   "30.0" },
    { "time",       "Time",       10.0f,   2000.0f,  1.0f, 0.35f, 375.0f,  "ms", 0.55234, 284.64, "375" },
    { "feedback",   "Feedback",   0.0f,    100.0f,   0.1f, 1.0f,  40.0f,   "%",  0.40,    50.0,   "40.0" },
    { "tone",       "Tone",       0.0f,    100.0f,   0.1f, 1.0f,  50.0f,   "%",  0.50,    50.0,   "50.0" },
    { "modulation", "Modulation", 0.0f,    100.0f,   0.1f, 1.0f,  50.0f,   "%",  0.50,    50.0,   "50.0" },
    { "width",      "Width",      0.0f,    100.0f,   0.1f, 1.0f,  100.0f,  "%",  1.00,    50.0,   "100.0" },
    { "drive",      "Drive",      0.0f,    100.0f,   0.1f, 1.0f,  50.0f,   "%",  0.50,    50.0,   "50.0" },
    { "lowcut",     "Low Cut",    20.0f,   1000.0f,  1.0f, 0.35f, 80.0f,   "Hz", 0.37620, 155.25, "80" },
    { "highcut",    "High Cut",   1000.0f, 20000.0f, 1.0f, 0.35f, 9000.0f, "Hz", 0.73878, 3622.2, "9000" },
};

TEST (ParameterLayout, TenParametersInHostOrderEachWithVersionHintOne)
{
    CorvelaneProcessor processor;
    const auto& params = processor.getParameters();
    const char* expectedOrder[] = { "character", "mix",   "time",   "feedback", "tone",
                                    "modulation", "width", "drive", "lowcut",   "highcut" };
    ASSERT_EQ (params.size(), 10);
    for (int i = 0; i < 10; ++i)
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr) << i;
        EXPECT_EQ (ranged->getParameterID(), expectedOrder[i]) << i;
        EXPECT_EQ (ranged->getVersionHint(), 1) << expectedOrder[i];
        EXPECT_TRUE (ranged->isAutomatable()) << expectedOrder[i];
        EXPECT_FALSE (ranged->isMetaParameter()) << expectedOrder[i];
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter) << expectedOrder[i];
    }
}

TEST (ParameterLayout, CharacterChoiceListsTheCharacterTableInRowOrder)
{
    CorvelaneProcessor processor;
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (processor.apvts.getParameter ("character"));
    ASSERT_NE (choice, nullptr);

    EXPECT_EQ (choice->getName (64), "Character");
    EXPECT_TRUE (choice->getLabel().isEmpty());
    ASSERT_EQ (choice->choices.size(), numCharacters);
    for (int i = 0; i < numCharacters; ++i)
        EXPECT_EQ (choice->choices[i], juce::String (characterPresets[i].name)) << i;
    EXPECT_EQ (choice->choices[0], "Tape");
    EXPECT_EQ (choice->choices[9], "Duck");

    // Ten discrete steps, default "Tape", and the host sees the names as the value texts.
    const juce::AudioProcessorParameter& host = *choice;
    EXPECT_EQ (host.getNumSteps(), 10);
    EXPECT_TRUE (host.isDiscrete());
    EXPECT_EQ (choice->getIndex(), 0);
    EXPECT_EQ (host.getDefaultValue(), 0.0f);
    EXPECT_EQ (processor.getCharacterIndex(), 0);
    EXPECT_EQ (host.getText (host.getDefaultValue(), 64), "Tape");
    EXPECT_EQ (host.getText (1.0f, 64), "Duck");
}

TEST (ParameterLayout, FloatRangesDefaultsLabelsAndTexts)
{
    CorvelaneProcessor processor;
    for (const auto& c : floatCases)
    {
        SCOPED_TRACE (c.id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter (c.id));
        ASSERT_NE (param, nullptr);
        const juce::AudioProcessorParameter& host = *param;

        EXPECT_EQ (param->getName (64), c.name);
        EXPECT_EQ (param->getLabel(), c.label);

        const auto& range = param->range;
        EXPECT_EQ (range.start, c.start);
        EXPECT_EQ (range.end, c.end);
        EXPECT_EQ (range.interval, c.interval);
        EXPECT_EQ (range.skew, c.skew);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_EQ (param->get(), c.defaultValue);
        EXPECT_EQ (processor.apvts.getRawParameterValue (c.id)->load(), c.defaultValue);
        EXPECT_NEAR (host.getDefaultValue(), c.normalisedDefault, 1e-4);
        EXPECT_NEAR (range.convertFrom0to1 (0.5f), c.middleValue, 0.05);

        // One decimal for the 0.1-step percentages, none for the whole-number controls.
        EXPECT_EQ (host.getText (host.getDefaultValue(), 64), c.defaultText);
        EXPECT_EQ (param->getCurrentValueAsText(), c.defaultText);
        // Typed text is read as a number.
        EXPECT_NEAR (range.convertFrom0to1 (host.getValueForText (c.defaultText)), c.defaultValue, 1e-3);
    }
}

std::uint32_t bitsOf (float f)
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

TEST (ParameterLayout, FloatRangesMapEveryNumberExactlyAsTheFrameworksOwnRange)
{
    // The ranges read a NaN as 0 (see the value edge tests); every number, infinities included,
    // must map, snap and print exactly as a plain framework range and parameter of the same
    // start, end, interval and skew do.
    constexpr float inf = std::numeric_limits<float>::infinity();
    CorvelaneProcessor processor;
    for (const auto& c : floatCases)
    {
        SCOPED_TRACE (c.id);
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (processor.apvts.getParameter (c.id));
        ASSERT_NE (param, nullptr);
        juce::AudioParameterFloat plain (juce::ParameterID { c.id, 1 }, c.name,
                                         juce::NormalisableRange<float> (c.start, c.end, c.interval, c.skew),
                                         c.defaultValue, juce::AudioParameterFloatAttributes().withLabel (c.label));
        const auto& ours = param->range;
        const auto& theirs = plain.range;
        const juce::AudioProcessorParameter& host = *param;
        const juce::AudioProcessorParameter& plainHost = plain;

        // Values in the parameter's units: the ends and past them, steps and between steps
        // (a quarter, a half and just under a half of one), and numbers far outside.
        const float step = c.interval;
        const float values[] = { -inf, -1.0e30f, -1.0f, -0.0f, 0.0f, 1.0e-40f, c.start - step, c.start,
                                 c.start + 0.25f * step, c.start + 0.5f * step, std::nextafter (c.start + 0.5f * step, 0.0f),
                                 c.start + 1.5f * step, 12.345f, c.defaultValue, c.defaultValue + 0.75f * step,
                                 0.5f * (c.start + c.end) + 0.5f * step, c.end - 0.5f * step, c.end - step, c.end,
                                 c.end + 0.4f * step, c.end + 1000.0f, 1.0e30f, inf };
        for (float v : values)
        {
            SCOPED_TRACE (v);
            EXPECT_EQ (bitsOf (ours.snapToLegalValue (v)), bitsOf (theirs.snapToLegalValue (v)));
            EXPECT_EQ (bitsOf (ours.convertTo0to1 (v)), bitsOf (theirs.convertTo0to1 (v)));
            EXPECT_EQ (bitsOf (param->convertTo0to1 (v)), bitsOf (plain.convertTo0to1 (v)));
        }

        // Normalised positions the host may send, inside and outside 0..1.
        const float positions[] = { -inf, -1.0f, 0.0f, 1.0e-7f, 0.1f, 0.25f, 0.3f, 0.5f, 0.55234f,
                                    0.7f, 0.999f, std::nextafter (1.0f, 0.0f), 1.0f, 2.0f, inf };
        for (float n : positions)
        {
            SCOPED_TRACE (n);
            EXPECT_EQ (bitsOf (ours.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, n))),
                       bitsOf (theirs.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, n))));
            EXPECT_EQ (bitsOf (param->convertFrom0to1 (n)), bitsOf (plain.convertFrom0to1 (n)));
            EXPECT_EQ (host.getText (n, 0), plainHost.getText (n, 0));
        }

        // Typed text that is a number, or is not one.
        for (const char* text : { "0", "12.34", "12.35", " 42 ", "-5", "1e3", "1e39", "-1e39", "inf", "-inf",
                                  "abc", "", "0x10", "375ms" })
            EXPECT_EQ (bitsOf (host.getValueForText (text)), bitsOf (plainHost.getValueForText (text))) << text;

        EXPECT_EQ (host.getNumSteps(), plainHost.getNumSteps());
        EXPECT_EQ (bitsOf (host.getDefaultValue()), bitsOf (plainHost.getDefaultValue()));
    }
}
} // namespace
