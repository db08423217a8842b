#pragma once

#include "DelayEngine.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class CorvelaneProcessor : public juce::AudioProcessor
{
public:
    CorvelaneProcessor();
    ~CorvelaneProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;

    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    // The selected character, 0..9; read every block on the audio thread and on every
    // editor tick on the message thread.
    int getCharacterIndex() const;

    juce::AudioProcessorValueTreeState apvts;

private:
    // The tests drive the hand-over and look at the engine it feeds.
    friend struct CorvelaneProcessorInspector;

    // The framework's choice parameter rounds a NaN by its bits, and a normalised NaN a host
    // sends with a payload leaves "character" hundreds of millions past its last entry. This
    // puts the choice back at its start before the framework's own listeners read it, which is
    // how the float parameters' ranges read a NaN (ParameterLayout.cpp).
    class ChoiceNaNRepair final : private juce::AudioProcessorParameter::Listener
    {
    public:
        explicit ChoiceNaNRepair (juce::RangedAudioParameter& choice);
        ~ChoiceNaNRepair() override;

    private:
        void parameterValueChanged (int, float newValue) override;
        void parameterGestureChanged (int, bool) override {}

        juce::RangedAudioParameter& choice;

        JUCE_DECLARE_NON_COPYABLE (ChoiceNaNRepair)
    };

    void updateEngineFromParameters();

    DelayEngine engine;
    int lastCharacter = -1;
    // Hosts may call process before they activate the plug-in, and the framework's VST3 client
    // hands such blocks on to processBlock: until the first prepareToPlay has finished, the
    // engine has no delay lines and is never touched. Set last in prepareToPlay (release),
    // read first in processBlock (acquire), so the audio thread sees either nothing of the
    // first preparation or all of it, and never waits for it.
    std::atomic<bool> prepared { false };
    // Listeners are called newest first, so this one, added after the tree's, runs before it.
    ChoiceNaNRepair characterNaNRepair { *apvts.getParameter ("character") };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvelaneProcessor)
};
