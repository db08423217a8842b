#include "CorvelaneProcessor.h"

#include "CorvelaneEditor.h"
#include "SavedState.h"

#include <algorithm>
#include <cmath>

CorvelaneProcessor::CorvelaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("CORVELANE"), createParameterLayout())
{
    // JUCE 8's value tree state starts each raw value, and the tree's copy of it, at the
    // default's round trip through the 0..1 range without snapping (mix reads 30.000002, time
    // 375.00003) and, comparing only approximately, never corrects either; JUCE 7 corrects them
    // when the tree attaches. The engine reads the raw value and the saved state the tree, so
    // both must hold the parameter's own value: moving the tree's value away and back makes the
    // state take the snapped value exactly.
    for (auto child : apvts.state)
    {
        const auto id = child.getProperty ("id").toString();
        auto* param = apvts.getParameter (id);
        if (param == nullptr)
            continue;

        const float normalised = param->getValue();
        const float value = param->convertFrom0to1 (normalised);
        if (apvts.getRawParameterValue (id)->load() != value || static_cast<float> (child.getProperty ("value")) != value)
        {
            child.setProperty ("value", param->convertFrom0to1 (normalised < 0.5f ? 1.0f : 0.0f), nullptr);
            child.setProperty ("value", value, nullptr);
        }
    }
}

CorvelaneProcessor::~CorvelaneProcessor() = default;

const juce::String CorvelaneProcessor::getName() const { return "Corvelane"; }

bool CorvelaneProcessor::acceptsMidi() const { return false; }
bool CorvelaneProcessor::producesMidi() const { return false; }
bool CorvelaneProcessor::hasEditor() const { return true; }

int CorvelaneProcessor::getNumPrograms() { return 1; }
int CorvelaneProcessor::getCurrentProgram() { return 0; }
void CorvelaneProcessor::setCurrentProgram (int) {}
const juce::String CorvelaneProcessor::getProgramName (int) { return {}; }
void CorvelaneProcessor::changeProgramName (int, const juce::String&) {}

void CorvelaneProcessor::releaseResources() {}

bool CorvelaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    if (out != juce::AudioChannelSet::mono() && out != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == out;
}

int CorvelaneProcessor::getCharacterIndex() const
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (apvts.getParameter ("character")))
    {
        // A host's NaN holds the choice out of range until it is repaired (see ChoiceNaNRepair),
        // and the editor may read it from another thread in between: it must not index past the
        // character table.
        const int index = choice->getIndex();
        return index >= 0 && index < numCharacters ? index : 0;
    }
    return 0;
}

void CorvelaneProcessor::updateEngineFromParameters()
{
    const int index = getCharacterIndex();
    if (index != lastCharacter)
    {
        engine.setCharacter (index);
        lastCharacter = index;
    }

    const float mix = apvts.getRawParameterValue ("mix")->load();
    const float time = apvts.getRawParameterValue ("time")->load();
    const float feedback = apvts.getRawParameterValue ("feedback")->load();
    const float tone = apvts.getRawParameterValue ("tone")->load();
    const float modulation = apvts.getRawParameterValue ("modulation")->load();
    const float width = apvts.getRawParameterValue ("width")->load();
    const float drive = apvts.getRawParameterValue ("drive")->load();
    const float lowCut = apvts.getRawParameterValue ("lowcut")->load();
    const float highCut = apvts.getRawParameterValue ("highcut")->load();

    // Percentages are scaled by multiplying with 0.01f, not dividing by 100: the engine's
    // reference output is defined with this product (30 % arrives as 0.29999998).
    engine.mix = mix * 0.01f;
    engine.timeMs = time;
    engine.feedback = feedback * 0.01f;
    engine.tone = tone * 0.01f;
    engine.modulation = modulation * 0.01f;
    engine.width = width * 0.01f;
    engine.drive = drive * 0.01f;
    engine.lowCutHz = lowCut;
    engine.highCutHz = highCut;

    engine.updateCoefficients();
}

void CorvelaneProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    engine.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    lastCharacter = -1;
    updateEngineFromParameters();
    prepared.store (true, std::memory_order_release);
}

void CorvelaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Silence until the first preparation is complete. Parameter changes that come with these
    // blocks are already in the parameters, and the first prepareToPlay hands them over.
    if (! prepared.load (std::memory_order_acquire))
    {
        buffer.clear();
        return;
    }

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        if (ch < buffer.getNumChannels())
            buffer.clear (ch, 0, buffer.getNumSamples());

    updateEngineFromParameters();

    if (buffer.getNumChannels() == 0 || buffer.getNumSamples() == 0)
        return;

    engine.process (buffer);
}

double CorvelaneProcessor::getTailLengthSeconds() const
{
    const double t = static_cast<double> (apvts.getRawParameterValue ("time")->load()) * 0.001;
    double f = static_cast<double> (apvts.getRawParameterValue ("feedback")->load()) * 0.01;
    if (f < 0.0)
        return t;
    f = std::min (f, 0.99);
    if (f < 0.01)
        return t;

    // Repeats until a repeat gain of f has fallen 60 dB, times the delay.
    const double tail = (std::log (0.001) / std::log (f)) * t;
    if (t > tail)
        return t;
    return std::min (tail, 30.0);
}

void CorvelaneProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    corvelane::writeStateBlob (apvts.copyState(), destData);
}

void CorvelaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything thrown on the way (an allocation that fails, above all) leaves the state as it
    // was, like any other unusable blob: it must not reach the host.
    try
    {
        if (const auto newState = corvelane::stateToRestore (data, sizeInBytes, apvts); newState.isValid())
            apvts.replaceState (newState);
    }
    catch (...)
    {
    }
}

juce::AudioProcessorEditor* CorvelaneProcessor::createEditor()
{
    return new CorvelaneEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvelaneProcessor();
}
