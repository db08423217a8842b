// Values a parameter can be handed that are not plain numbers in its range: texts that read as
// NaN, infinities, numbers past float, text that is not a number, and a host's normalised NaN
// (with and without a payload in its bits). Each door into a parameter (a restored state, typed
// text, the host's normalised value) must leave it finite and in range, sounding exactly as the
// value it lands on set plainly, and saving a state that a fresh instance restores to the same
// bytes.

#include "ParameterLanding.h"
#include "ProcessorTestSupport.h"

#include <cstring>
#include <limits>

namespace
{
using namespace corvelane_test;

struct Range
{
    const char* id;
    float start, end;
};

const Range ranges[] = {
    { "character", 0.0f, 9.0f },   { "mix", 0.0f, 100.0f },   { "time", 10.0f, 2000.0f },
    { "feedback", 0.0f, 100.0f },  { "tone", 0.0f, 100.0f },  { "modulation", 0.0f, 100.0f },
    { "width", 0.0f, 100.0f },     { "drive", 0.0f, 100.0f }, { "lowcut", 20.0f, 1000.0f },
    { "highcut", 1000.0f, 20000.0f },
};

enum class LandsAt { start, end };

float endOf (const Range& r, LandsAt at) { return at == LandsAt::start ? r.start : r.end; }

struct TextCase
{
    const char* text;
    LandsAt landsAt; // as a state's value or typed into a float parameter
};

// A NaN reads as 0, as text that is not a number does, and 0 is at or below every range's start.
const TextCase texts[] = {
    { "nan", LandsAt::start },  { "NaN", LandsAt::start },  { "-nan", LandsAt::start },
    { " nan", LandsAt::start }, { "+nan", LandsAt::start }, { "inf", LandsAt::end },
    { "-inf", LandsAt::start }, { "1e39", LandsAt::end },   { "abc", LandsAt::start },
};

float floatFromBits (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

struct NormalisedCase
{
    const char* what;
    float normalised;
    LandsAt landsAt;
};

// The framework's choice parameter rounds a NaN by its bits: a payload in the low bits of the
// mantissa is what used to leave "character" hundreds of millions past its last entry.
const NormalisedCase normalisedValues[] = {
    { "quiet NaN", std::numeric_limits<float>::quiet_NaN(), LandsAt::start },
    { "negative NaN", -std::numeric_limits<float>::quiet_NaN(), LandsAt::start },
    { "NaN with payload 1", floatFromBits (0x7fc00001u), LandsAt::start },
    { "negative NaN with payload 3", floatFromBits (0xffc00003u), LandsAt::start },
    { "signalling NaN", floatFromBits (0x7f800001u), LandsAt::start },
    { "NaN with every payload bit", floatFromBits (0x7fffffffu), LandsAt::start },
    { "+inf", std::numeric_limits<float>::infinity(), LandsAt::end },
    { "-inf", -std::numeric_limits<float>::infinity(), LandsAt::start },
};

TEST (ValueTexts, AStateValueLandsWhereItsNumberClampsANaNReadingAsZero)
{
    for (const auto& r : ranges)
        for (const auto& t : texts)
        {
            SCOPED_TRACE (std::string (r.id) + " = \"" + t.text + "\"");
            PreparedProcessor instance;
            const auto blob = makeBlob (std::string (R"(<?xml version="1.0" encoding="UTF-8"?> <CORVELANE><PARAM id=")")
                                        + r.id + "\" value=\"" + t.text + "\"/></CORVELANE>");
            instance.processor.setStateInformation (blob.data(), static_cast<int> (blob.size()));
            expectParameterLandedOn (instance, r.id, endOf (r, t.landsAt));
        }
}

TEST (ValueTexts, TypedTextActsAsTheHostsNormalisedValueForIt)
{
    for (const auto& r : ranges)
        for (const auto& t : texts)
        {
            SCOPED_TRACE (std::string (r.id) + " typed \"" + t.text + "\"");
            PreparedProcessor instance;
            auto* param = instance.processor.apvts.getParameter (r.id);

            // The host asks for the normalised value of the text, then sets it.
            const float normalised = param->getValueForText (t.text);
            EXPECT_TRUE (normalised >= 0.0f && normalised <= 1.0f) << normalised;
            param->setValueNotifyingHost (normalised);

            // The choice reads a text by its entry's name: none of these names a character.
            const bool isChoice = dynamic_cast<juce::AudioParameterChoice*> (param) != nullptr;
            expectParameterLandedOn (instance, r.id, isChoice ? r.start : endOf (r, t.landsAt));
        }
}

TEST (NormalisedValues, ANaNFromTheHostActsAsZeroWhateverItsBits)
{
    for (const auto& r : ranges)
        for (const auto& v : normalisedValues)
        {
            SCOPED_TRACE (std::string (r.id) + " set to " + v.what);
            PreparedProcessor instance;
            // Away from the start first, so that landing there is a change.
            setParameter (instance.processor, r.id, r.end);
            instance.processor.apvts.getParameter (r.id)->setValueNotifyingHost (v.normalised);
            expectParameterLandedOn (instance, r.id, endOf (r, v.landsAt));
        }
}

TEST (NormalisedValues, TheCharacterIsNeverReadPastTheTableWhileAHostsNaNIsBeingRepaired)
{
    // The value a host's NaN leaves in the choice before its listeners run: the editor may read
    // it from the message thread in that moment, and the next block's hand-over must not load a
    // row past the table.
    PreparedProcessor instance;
    setParameter (instance.processor, "character", 4.0f);
    auto& choice = *dynamic_cast<juce::AudioParameterChoice*> (instance.processor.apvts.getParameter ("character"));
    static_cast<juce::AudioProcessorParameter&> (choice).setValue (floatFromBits (0x7fc00001u));
    ASSERT_FALSE (choice.getIndex() >= 0 && choice.getIndex() < numCharacters) << "the framework now rounds NaN in range";

    EXPECT_EQ (instance.processor.getCharacterIndex(), 0);
    runBlock (instance.processor, 2, 64);
    EXPECT_EQ (CorvelaneProcessorInspector::lastCharacter (instance.processor), 0);
}
} // namespace
