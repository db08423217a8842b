#include "CorvelaneProcessor.h"

#include "CorvelaneEditor.h"

#include <cmath>

CorvelaneProcessor::CorvelaneProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, juce::Identifier ("CORVELANE"), createParameterLayout())
{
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
        return choice->getIndex();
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
}

void CorvelaneProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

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
    const auto state = apvts.copyState();
    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void CorvelaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);

    // A parameter the blob does not name keeps its current value. Left alone, the framework
    // would append an empty child for it to the live tree, and an empty child reads as "back to
    // default"; adding the child beforehand, holding the current value, leaves the parameter
    // untouched (no change reaches the host) and keeps the framework's order: after the stored
    // children, ascending by ID.
    juce::StringArray missing;
    for (auto* param : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (! newState.getChildWithProperty ("id", ranged->paramID).isValid())
                missing.add (ranged->paramID);
    missing.sort (false);

    for (const auto& id : missing)
        newState.appendChild (juce::ValueTree ("PARAM", { { "id", id },
                                                          { "value", apvts.getRawParameterValue (id)->load() } }),
                              nullptr);

    apvts.replaceState (newState);
}

juce::AudioProcessorEditor* CorvelaneProcessor::createEditor()
{
    return new CorvelaneEditor (*this);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new CorvelaneProcessor();
}
