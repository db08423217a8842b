#include "CorvelaneProcessor.h"

#include "CorvelaneEditor.h"

#include <algorithm>
#include <cmath>
#include <string_view>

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

namespace
{
// UTF-8 as RFC 3629 has it, up to the first zero byte: no stray or missing continuation
// bytes, no overlong forms (the framework's reader decodes those, but its writer does not give
// them back the same), no surrogates, nothing above U+10FFFF.
bool isWellFormedUtf8 (const unsigned char* s, int numBytes)
{
    for (int i = 0; i < numBytes && s[i] != 0;)
    {
        const unsigned c = s[i];
        if (c < 0x80)
        {
            ++i;
            continue;
        }

        int extra = 0;
        unsigned lowest = 0x80, highest = 0xbf; // allowed range of the first continuation byte
        if (c >= 0xc2 && c <= 0xdf)        extra = 1;
        else if (c == 0xe0)                { extra = 2; lowest = 0xa0; }
        else if (c == 0xed)                { extra = 2; highest = 0x9f; }
        else if (c >= 0xe1 && c <= 0xef)   extra = 2;
        else if (c == 0xf0)                { extra = 3; lowest = 0x90; }
        else if (c >= 0xf1 && c <= 0xf3)   extra = 3;
        else if (c == 0xf4)                { extra = 3; highest = 0x8f; }
        else                               return false;

        if (numBytes - i <= extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned b = s[i + k];
            if (b < (k == 1 ? lowest : 0x80u) || b > (k == 1 ? highest : 0xbfu))
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// How deeply the text nests its elements, counted generously: each start tag opens a level
// until an end tag or its own "/>" closes it; comments and instructions open none.
int elementNesting (std::string_view t)
{
    int depth = 0, deepest = 0;
    for (size_t i = 0; i < t.size(); ++i)
    {
        if (t[i] != '<' || i + 1 == t.size())
            continue;
        if (t[i + 1] == '/')
        {
            --depth;
            continue;
        }
        if (t[i + 1] == '!' || t[i + 1] == '?')
            continue;

        size_t end = i + 1;
        for (char quote = 0; end < t.size(); ++end)
        {
            if (quote != 0)
                quote = t[end] == quote ? 0 : quote;
            else if (t[end] == '"' || t[end] == '\'')
                quote = t[end];
            else if (t[end] == '>')
                break;
        }
        if (end >= t.size() || t[end - 1] != '/')
            deepest = std::max (deepest, ++depth);
        i = end;
    }
    return deepest;
}

// The framework's XML reader has faults that a damaged or hostile blob can reach: it steps
// past the end of text that is not valid UTF-8, it never returns from a processing instruction
// followed by text inside an element, and it recurses once per level of nesting until the
// stack runs out. This plug-in only ever writes valid UTF-8, two levels deep, whose one
// processing instruction is the leading XML declaration; text far from that is refused before
// it reaches the reader, like any other unusable blob.
constexpr int deepestNestingAccepted = 64;

bool isTextTheXmlReaderCanTake (const char* text, int numBytes)
{
    if (! isWellFormedUtf8 (reinterpret_cast<const unsigned char*> (text), numBytes))
        return false;

    // The reader stops at the first zero byte, and so does this look.
    const std::string_view t (text, static_cast<size_t> (std::find (text, text + numBytes, '\0') - text));
    if (elementNesting (t) > deepestNestingAccepted)
        return false;

    const auto first = t.find ("<?");
    if (first == std::string_view::npos)
        return true;
    if (t.find_first_not_of (" \t\r\n") != first)
        return false;
    const auto close = t.find ("?>", first + 2);
    return close != std::string_view::npos && t.find ("<?", close + 2) == std::string_view::npos;
}

// The XML reader keeps every copy of an attribute that an element repeats. The parameters then
// read the first copy, but writing the tree keeps only the last, so the state saved after such
// a restore would bring back other values than the ones in use. Only the first copy counts.
void dropRepeatedProperties (juce::ValueTree tree)
{
    bool repeated = false;
    for (int i = 1; i < tree.getNumProperties() && ! repeated; ++i)
        for (int j = 0; j < i && ! repeated; ++j)
            repeated = tree.getPropertyName (i) == tree.getPropertyName (j);

    if (repeated)
    {
        juce::NamedValueSet firstCopies;
        for (int i = 0; i < tree.getNumProperties(); ++i)
        {
            const auto name = tree.getPropertyName (i);
            if (! firstCopies.contains (name))
                firstCopies.set (name, tree.getProperty (name));
        }
        tree.removeAllProperties (nullptr);
        for (const auto& property : firstCopies)
            tree.setProperty (property.name, property.value, nullptr);
    }

    for (auto child : tree)
        dropRepeatedProperties (child);
}
} // namespace

void CorvelaneProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr)
        return;

    if (sizeInBytes > 8)
    {
        const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
        const auto textBytes = std::min (sizeInBytes - 8, textLength);
        if (textBytes > 0 && ! isTextTheXmlReaderCanTake (static_cast<const char*> (data) + 8, textBytes))
            return;
    }

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    auto newState = juce::ValueTree::fromXml (*xml);
    dropRepeatedProperties (newState);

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
