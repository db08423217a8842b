/*
 * Checks the fixed answers the processor gives a host: which bus layouts it accepts, the stereo
 * buses it starts with, its name, MIDI, editor and latency flags, and its program handling. Layout
 * cases are plain data that makeLayout turns into a framework BusesLayout, and each one is put to
 * a single processor's isBusesLayoutSupported. The bus test then calls setBusesLayout twice in a
 * set order: the mono layout must be taken first, so that the refused mismatch can show the
 * channel count staying at 1.
 */
#include "ProcessorTestSupport.h"

namespace
{
using juce::AudioChannelSet;

// One layout a host might propose. The first set in each vector is the main bus and any later sets
// are extra buses; accepted is the answer isBusesLayoutSupported must give.
struct LayoutCase
{
    const char* name;
    std::vector<AudioChannelSet> inputs;
    std::vector<AudioChannelSet> outputs;
    bool accepted;
};

// Adds the sets in the order they are listed, so an empty vector leaves that direction with no bus
// at all, which the "no input bus" and "no buses" cases rely on.
juce::AudioProcessor::BusesLayout makeLayout (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    for (const auto& set : c.inputs)
        layout.inputBuses.add (set);
    for (const auto& set : c.outputs)
        layout.outputBuses.add (set);
    return layout;
}

// One channel, like mono, but of another channel type, so the channel count alone cannot make it
// pass.
const AudioChannelSet leftOnly = AudioChannelSet::channelSetWithChannels ({ AudioChannelSet::left });
// Stereo's two channels listed in reverse order.
const AudioChannelSet rightLeft =
    AudioChannelSet::channelSetWithChannels ({ AudioChannelSet::right, AudioChannelSet::left });

TEST (ProcessorBuses, AcceptsOnlyMatchingMonoOrStereoMainBuses)
{
    const LayoutCase cases[] = {
        { "mono/mono", { AudioChannelSet::mono() }, { AudioChannelSet::mono() }, true },
        { "stereo/stereo", { AudioChannelSet::stereo() }, { AudioChannelSet::stereo() }, true },
        // Channel sets compare by their channel types, not by the order they were listed in.
        { "stereo listed right-first", { rightLeft }, { AudioChannelSet::stereo() }, true },
        // Only the main bus of each direction counts.
        { "extra input bus", { AudioChannelSet::stereo(), AudioChannelSet::create5point1() },
          { AudioChannelSet::stereo() }, true },
        { "mono/stereo", { AudioChannelSet::mono() }, { AudioChannelSet::stereo() }, false },
        { "stereo/mono", { AudioChannelSet::stereo() }, { AudioChannelSet::mono() }, false },
        { "disabled in", { AudioChannelSet::disabled() }, { AudioChannelSet::stereo() }, false },
        { "disabled out", { AudioChannelSet::stereo() }, { AudioChannelSet::disabled() }, false },
        { "both disabled", { AudioChannelSet::disabled() }, { AudioChannelSet::disabled() }, false },
        { "no input bus", {}, { AudioChannelSet::stereo() }, false },
        { "no buses", {}, {}, false },
        { "left-only both sides", { leftOnly }, { leftOnly }, false },
        { "5.1/5.1", { AudioChannelSet::create5point1() }, { AudioChannelSet::create5point1() }, false },
        { "LCR/LCR", { AudioChannelSet::createLCR() }, { AudioChannelSet::createLCR() }, false },
    };

    // One processor serves every case, because each case only asks whether a layout would be
    // supported.
    CorvelaneProcessor processor;
    for (const auto& c : cases)
        EXPECT_EQ (processor.isBusesLayoutSupported (makeLayout (c)), c.accepted) << c.name;
}

TEST (ProcessorBuses, StartsWithStereoInputAndOutput)
{
    CorvelaneProcessor processor;
    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getChannelLayoutOfBus (true, 0), AudioChannelSet::stereo());
    EXPECT_EQ (processor.getChannelLayoutOfBus (false, 0), AudioChannelSet::stereo());
    EXPECT_TRUE (processor.getBus (true, 0)->isEnabled());
    EXPECT_TRUE (processor.getBus (false, 0)->isEnabled());

    // What a host would try: mono on both sides is taken, a mismatch is refused and the
    // layout stays.
    juce::AudioProcessor::BusesLayout monoLayout;
    monoLayout.inputBuses.add (AudioChannelSet::mono());
    monoLayout.outputBuses.add (AudioChannelSet::mono());
    EXPECT_TRUE (processor.setBusesLayout (monoLayout));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);

    juce::AudioProcessor::BusesLayout mixed;
    mixed.inputBuses.add (AudioChannelSet::mono());
    mixed.outputBuses.add (AudioChannelSet::stereo());
    // Mono in with stereo out must be refused even though each side on its own is a supported
    // layout.
    EXPECT_FALSE (processor.setBusesLayout (mixed));
    // The 1 comes from the mono layout taken above: the refused call left it in place.
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
}

TEST (ProcessorFixedAnswers, NameMidiEditorAndLatency)
{
    CorvelaneProcessor processor;
    EXPECT_EQ (processor.getName(), "Corvelane");
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    // No bypass parameter of its own: the host's wrapper adds one.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
}

TEST (ProcessorFixedAnswers, OneUnnamedProgramWhateverTheHostAsks)
{
    CorvelaneProcessor processor;
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // The indices cover the one program, one past it, a negative one and a large one. After each,
    // the current program is still 0 and the name is still empty, even after a rename.
    for (int index : { 0, 3, -1, 1000 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 0) << "after setCurrentProgram(" << index << ")";
        processor.changeProgramName (index, "Renamed");
        EXPECT_TRUE (processor.getProgramName (index).isEmpty()) << index;
    }

    // Program calls touch no parameter.
    for (auto* param : processor.getParameters())
        EXPECT_EQ (param->getValue(), param->getDefaultValue()) << param->getName (64);
}
} // namespace
