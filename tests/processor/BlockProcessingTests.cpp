#include "ProcessorTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
using namespace corvelane_test;
using Inspector = CorvelaneProcessorInspector;

// The float just below x: where a product with 0.01f lands when it rounds down.
float below (float x) { return std::nextafter (x, 0.0f); }

// setCharacter is the only writer of the engine's character index: park an impossible index
// there before a hand-over, and a changed index afterwards means the row was loaded.
constexpr int notLoaded = 99;

class HandOver : public ::testing::Test
{
protected:
    void SetUp() override { processor.prepareToPlay (48000.0, 64); }

    DelayEngine& engine() { return Inspector::engine (processor); }
    void park() { DelayEngineInspector::characterIndex (engine()) = notLoaded; }
    bool rowWasLoaded() { return DelayEngineInspector::characterIndex (engine()) != notLoaded; }

    void expectOnRow (int index)
    {
        EXPECT_EQ (Inspector::lastCharacter (processor), index);
        EXPECT_EQ (processor.getCharacterIndex(), index);
        EXPECT_STREQ (DelayEngineInspector::preset (engine()).name, characterPresets[index].name);
    }

    CorvelaneProcessor processor;
};

TEST_F (HandOver, LoadsACharacterRowOnlyWhenTheChoiceChanged)
{
    struct Step
    {
        const char* what;
        std::vector<int> select; // choices made between the previous block and this one
        int numChannels, numSamples;
        bool expectLoad;
        int expectIndex;
    };
    const Step steps[] = {
        { "nothing changed", {}, 2, 64, false, 0 },
        { "Ping selected", { 3 }, 2, 64, true, 3 },
        { "nothing changed, empty block", {}, 2, 0, false, 3 },
        { "Ping selected again", { 3 }, 2, 64, false, 3 },
        { "Duck selected, empty block", { 9 }, 2, 0, true, 9 },
        { "Tape selected, no channels", { 0 }, 0, 0, true, 0 },
        { "Drift then Dub between two blocks", { 5, 7 }, 2, 64, true, 7 },
        { "away and back between two blocks", { 2, 7 }, 2, 64, false, 7 },
        { "mono block after a change", { 1 }, 1, 64, true, 1 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        for (int index : step.select)
            setParameter (processor, "character", static_cast<float> (index));
        park();
        runBlock (processor, step.numChannels, step.numSamples);
        EXPECT_EQ (rowWasLoaded(), step.expectLoad);
        if (! rowWasLoaded())
            DelayEngineInspector::characterIndex (engine()) = step.expectIndex;
        expectOnRow (step.expectIndex);
    }
}

TEST_F (HandOver, PrepareHandsTheSelectedCharacterOverOnce)
{
    CorvelaneProcessor fresh;
    EXPECT_EQ (Inspector::lastCharacter (fresh), -1);

    // Chosen before the host ever prepared: prepare loads it.
    setParameter (fresh, "character", 6.0f);
    fresh.prepareToPlay (44100.0, 512);
    EXPECT_EQ (Inspector::lastCharacter (fresh), 6);
    EXPECT_EQ (DelayEngineInspector::characterIndex (Inspector::engine (fresh)), 6);
    EXPECT_STREQ (DelayEngineInspector::preset (Inspector::engine (fresh)).name, characterPresets[6].name);

    // The first block after prepare loads nothing more.
    DelayEngineInspector::characterIndex (Inspector::engine (fresh)) = notLoaded;
    runBlock (fresh, 2, 0);
    EXPECT_EQ (DelayEngineInspector::characterIndex (Inspector::engine (fresh)), notLoaded);
    DelayEngineInspector::characterIndex (Inspector::engine (fresh)) = 6;

    // A change after prepare returned arrives with the next block.
    setParameter (fresh, "character", 2.0f);
    runBlock (fresh, 2, 32);
    EXPECT_EQ (DelayEngineInspector::characterIndex (Inspector::engine (fresh)), 2);
}

TEST_F (HandOver, PrepareReloadsTheSelectedRowEvenIfItWasLastHandedOver)
{
    setParameter (processor, "character", 3.0f);
    runBlock (processor, 2, 16);
    ASSERT_EQ (Inspector::lastCharacter (processor), 3);

    // Give the engine a different row than the one selected; re-preparing must not trust
    // what the processor handed over before.
    DelayEngineInspector::characterIndex (engine()) = 8;
    processor.prepareToPlay (96000.0, 128);
    EXPECT_EQ (DelayEngineInspector::characterIndex (engine()), 3);
    expectOnRow (3);
}

TEST_F (HandOver, PercentagesAreTheSinglePrecisionProductWithOneHundredth)
{
    struct Field
    {
        const char* id;
        float DelayEngine::*field;
        float setTo;    // NaN: left at the default
        float expected; // what the engine must hold afterwards
    };
    constexpr float keep = std::numeric_limits<float>::quiet_NaN();

    // Defaults, handed over by prepare. 0.01f is 0.0099999998. 30 * 0.01f = 0.2999999933
    // rounds to 0.29999998f, one float below 0.3f (a division 30 / 100 would give 0.3f);
    // 40 * 0.01f = 0.3999999911 lies exactly half way and rounds to even, 0.39999998f, one
    // below 0.4f; 50 * 0.01f = 0.5 and 100 * 0.01f = 1 exactly.
    const Field defaults[] = {
        { "mix", &DelayEngine::mix, keep, below (0.3f) },
        { "time", &DelayEngine::timeMs, keep, 375.0f },
        { "feedback", &DelayEngine::feedback, keep, below (0.4f) },
        { "tone", &DelayEngine::tone, keep, 0.5f },
        { "modulation", &DelayEngine::modulation, keep, 0.5f },
        { "width", &DelayEngine::width, keep, 1.0f },
        { "drive", &DelayEngine::drive, keep, 0.5f },
        { "lowcut", &DelayEngine::lowCutHz, keep, 80.0f },
        { "highcut", &DelayEngine::highCutHz, keep, 9000.0f },
    };
    for (const auto& f : defaults)
        EXPECT_EQ (engine().*(f.field), f.expected) << f.id << " after prepare";

    // Changed values, handed over by an empty block. 70 * 0.01f = 0.69999998 rounds to 0.7f;
    // 85 * 0.01f = 0.84999998 rounds to 0.84999996f, one below 0.85f; 33.3f * 0.01f =
    // 0.33299999 rounds to 0.33299997f, one below 0.333f; 12.5 * 0.01f = 0.125; 0 stays 0.
    // Time and the cut-offs arrive as set.
    const Field changed[] = {
        { "mix", &DelayEngine::mix, 70.0f, 0.7f },
        { "time", &DelayEngine::timeMs, 1234.0f, 1234.0f },
        { "feedback", &DelayEngine::feedback, 85.0f, below (0.85f) },
        { "tone", &DelayEngine::tone, 12.5f, 0.125f },
        { "modulation", &DelayEngine::modulation, 0.0f, 0.0f },
        { "width", &DelayEngine::width, 33.3f, below (0.333f) },
        { "drive", &DelayEngine::drive, 100.0f, 1.0f },
        { "lowcut", &DelayEngine::lowCutHz, 250.0f, 250.0f },
        { "highcut", &DelayEngine::highCutHz, 15000.0f, 15000.0f },
    };
    for (const auto& f : changed)
    {
        setParameter (processor, f.id, f.setTo);
        ASSERT_EQ (rawValue (processor, f.id), f.setTo) << f.id << " did not land on its step";
    }
    runBlock (processor, 2, 0);
    for (const auto& f : changed)
        EXPECT_EQ (engine().*(f.field), f.expected) << f.id << " after an empty block";
}

TEST_F (HandOver, PrepareLetsAChangedMixAndWidthRampInFromTheLastHandedOverValues)
{
    // Handed over at prepare: mix 0.29999998, width 1. Changed while the host was stopped:
    setParameter (processor, "mix", 80.0f);
    setParameter (processor, "width", 20.0f);
    processor.prepareToPlay (48000.0, 64);

    const auto& mixRamp = DelayEngineInspector::mixRamp (engine());
    const auto& widthRamp = DelayEngineInspector::widthRamp (engine());
    EXPECT_TRUE (mixRamp.isSmoothing());
    EXPECT_EQ (mixRamp.getCurrentValue(), below (0.3f));
    EXPECT_EQ (mixRamp.getTargetValue(), below (0.8f)); // 80 * 0.01f lies half way, rounds to even
    EXPECT_TRUE (widthRamp.isSmoothing());
    EXPECT_EQ (widthRamp.getCurrentValue(), 1.0f);
    EXPECT_EQ (widthRamp.getTargetValue(), below (0.2f)); // 20 * 0.01f lies half way, rounds to even
}

TEST (ProcessorTail, FollowsTimeAndFeedbackParametersBeforeAnyPrepare)
{
    struct TailCase
    {
        float timeMs, feedbackPercent;
        double expectedSeconds;
    };
    // tail = max(t, min(30, t * ln 0.001 / ln f)), f clamped to 0.99, and f < 0.01 gives t.
    // ln 0.001 = -6.907755.
    const TailCase cases[] = {
        { 375.0f, 40.0f, 2.8270593 },    // 0.375 * 6.907755 / 0.916291
        { 10.0f, 0.0f, 0.010 },          // no feedback: the delay alone
        { 2000.0f, 0.0f, 2.0 },
        { 10.0f, 0.9f, 0.010 },          // f = 0.009 < 0.01
        { 2000.0f, 0.9f, 2.0 },
        { 10.0f, 1.0f, 0.015 },          // f = 0.01 exactly: 0.01 * 6.907755 / 4.605170 = 1.5 t
        { 2000.0f, 1.0f, 3.0 },
        { 10.0f, 100.0f, 6.8731586 },    // f = 0.99: 0.01 * 6.907755 / 0.01005034
        { 2000.0f, 100.0f, 30.0 },       // 1374.6 s, capped
        { 2000.0f, 50.0f, 19.931569 },   // 2 * 6.907755 / 0.693147
        { 2000.0f, 70.0f, 30.0 },        // 2 * 6.907755 / 0.356675 = 38.73, capped
    };

    // Never prepared and no block run: the engine holds only its construction defaults, so
    // every row except the first shows that the tail reads the parameters themselves.
    CorvelaneProcessor processor;
    for (const auto& c : cases)
    {
        setParameter (processor, "time", c.timeMs);
        setParameter (processor, "feedback", c.feedbackPercent);
        ASSERT_EQ (rawValue (processor, "time"), c.timeMs);
        // Whole percentages land exactly (1 % must be exactly 0.01 for the threshold row);
        // 0.9 sits on a 0.1 step only to the float's precision.
        if (c.feedbackPercent == std::floor (c.feedbackPercent))
        {
            ASSERT_EQ (rawValue (processor, "feedback"), c.feedbackPercent);
        }
        else
        {
            ASSERT_FLOAT_EQ (rawValue (processor, "feedback"), c.feedbackPercent);
        }
        EXPECT_NEAR (processor.getTailLengthSeconds(), c.expectedSeconds, 1e-6)
            << c.timeMs << " ms, " << c.feedbackPercent << " %";
    }
}

TEST (ProcessorTail, DoesNotDependOnTheSampleRate)
{
    CorvelaneProcessor processor;
    const double unprepared = processor.getTailLengthSeconds();
    for (double rate : { 22050.0, 44100.0, 192000.0 })
    {
        processor.prepareToPlay (rate, 256);
        EXPECT_EQ (processor.getTailLengthSeconds(), unprepared) << rate;
    }
}

// Accepts any layout, so that a buffer with more outputs than inputs can reach processBlock.
struct AnyLayoutProcessor : CorvelaneProcessor
{
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
};

TEST (ProcessorBlock, ClearsOutputChannelsThatHaveNoInput)
{
    struct LayoutCase
    {
        juce::AudioChannelSet in, out;
        bool expectSecondChannelSilent;
    };
    // The stereo row is the control: the same buffer keeps its dry second channel there.
    const LayoutCase cases[] = {
        { juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), false },
    };

    for (const auto& c : cases)
    {
        AnyLayoutProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.prepareToPlay (44100.0, 128);

        // Silence on the input channel, leftovers on the second: 128 samples is shorter than
        // any delay, so the second channel can only carry what was left in it.
        juce::AudioBuffer<float> buffer (2, 128);
        buffer.clear (0, 0, 128);
        for (int i = 0; i < 128; ++i)
            buffer.setSample (1, i, 0.5f);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        EXPECT_EQ (buffer.getMagnitude (0, 0, 128), 0.0f) << c.in.getDescription();
        EXPECT_EQ (buffer.getMagnitude (1, 0, 128) == 0.0f, c.expectSecondChannelSilent)
            << c.in.getDescription() << " in, magnitude " << buffer.getMagnitude (1, 0, 128);
    }
}

TEST (ProcessorBlock, LeavesTheMidiBufferAlone)
{
    CorvelaneProcessor processor;
    processor.prepareToPlay (44100.0, 32);
    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);
    processor.processBlock (buffer, midi);
    ASSERT_EQ (midi.getNumEvents(), 1);
    EXPECT_TRUE ((*midi.begin()).getMessage().isNoteOn());
}
} // namespace
