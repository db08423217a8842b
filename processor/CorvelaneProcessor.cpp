#include "CorvelaneProcessor.h"

#include "CorvelaneEditor.h"
#include "StateTextGuard.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>
#include <vector>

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
// The XML reader keeps every copy of an attribute that an element repeats. The parameters then
// read the first copy, but writing the tree keeps only the last, so the state saved after such
// a restore would bring back other values than the ones in use. Only the first copy counts.
//
// Property names are pooled: two properties share a name exactly when they share the name's
// text, so sorting the texts' addresses shows a repeat.
bool repeatsAPropertyName (const juce::ValueTree& tree, std::vector<const void*>& names)
{
    const int numProperties = tree.getNumProperties();
    if (numProperties < 2)
        return false;

    names.clear();
    for (int i = 0; i < numProperties; ++i)
        names.push_back (tree.getPropertyName (i).getCharPointer().getAddress());
    std::sort (names.begin(), names.end());
    return std::adjacent_find (names.begin(), names.end()) != names.end();
}

// The tree with the first copy of each property, in the order the names first appear, and the
// same children. Setting properties one at a time searches those already set, each time; the
// framework fills a tree's properties in one pass only from XML, so the first copies go
// through XML text. Their values come from the tree's binary form, the one place that lists
// every copy by position.
juce::ValueTree withFirstCopiesOnly (juce::ValueTree tree)
{
    std::vector<juce::ValueTree> children (tree.begin(), tree.end());
    tree.removeAllChildren (nullptr);

    juce::MemoryOutputStream binary;
    tree.writeToStream (binary);
    juce::MemoryInputStream stored (binary.getData(), binary.getDataSize(), false);
    stored.readString(); // the type
    const int numProperties = stored.readCompressedInt();

    std::unordered_set<const void*> named;
    named.reserve (static_cast<size_t> (numProperties));
    std::vector<std::pair<juce::Identifier, juce::var>> firstCopies;
    juce::MemoryOutputStream xml;
    xml << "<" << tree.getType().toString();
    for (int i = 0; i < numProperties; ++i)
    {
        stored.readString(); // the name, as getPropertyName has it
        const auto value = juce::var::readFromStream (stored);
        const auto name = tree.getPropertyName (i);
        if (! named.insert (name.getCharPointer().getAddress()).second)
            continue;

        firstCopies.emplace_back (name, value);
        // The reader turns "base64:" attributes back into binary values, and takes the text
        // of any other up to its quote, with references resolved.
        if (const auto* block = value.getBinaryData())
            xml << " base64:" << name.toString() << "=\"" << block->toBase64Encoding() << "\"";
        else
            xml << " " << name.toString() << "=\"" << value.toString().replace ("&", "&amp;").replace ("\"", "&quot;") << "\"";
    }
    xml << "/>";

    juce::ValueTree rebuilt;
    if (const auto element = juce::parseXML (xml.toString()))
        rebuilt = juce::ValueTree::fromXml (*element);

    if (! rebuilt.isValid() || rebuilt.getNumProperties() != static_cast<int> (firstCopies.size()))
    {
        jassertfalse; // every name and value here came from the reader, which takes them back
        rebuilt = juce::ValueTree (tree.getType());
        for (const auto& [name, value] : firstCopies)
            rebuilt.setProperty (name, value, nullptr);
    }

    for (const auto& child : children)
        rebuilt.appendChild (child, nullptr);
    return rebuilt;
}

// The tree with repeats dropped throughout: `tree` itself, untouched, where nothing repeats.
juce::ValueTree dropRepeatedProperties (juce::ValueTree tree, std::vector<const void*>& scratch)
{
    std::vector<std::pair<size_t, juce::ValueTree>> rebuiltChildren;
    for (int i = 0; i < tree.getNumChildren(); ++i)
    {
        const auto child = tree.getChild (i);
        if (auto checked = dropRepeatedProperties (child, scratch); checked != child)
            rebuiltChildren.emplace_back (static_cast<size_t> (i), std::move (checked));
    }

    if (! rebuiltChildren.empty())
    {
        std::vector<juce::ValueTree> children (tree.begin(), tree.end());
        for (auto& [index, child] : rebuiltChildren)
            children[index] = std::move (child);
        tree.removeAllChildren (nullptr);
        for (const auto& child : children)
            tree.appendChild (child, nullptr);
    }

    return repeatsAPropertyName (tree, scratch) ? withFirstCopiesOnly (tree) : tree;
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
        // The framework's reader has faults that a damaged or hostile blob can reach (see
        // StateTextGuard.h); text it would not read safely is refused before it gets there,
        // like any other unusable blob, and so is text it would find nothing in.
        if (textBytes > 0
            && corvelane::checkStateText (static_cast<const char*> (data) + 8, textBytes) != corvelane::StateTextVerdict::readable)
            return;
    }

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (apvts.state.getType()))
        return;

    std::vector<const void*> scratch;
    auto newState = dropRepeatedProperties (juce::ValueTree::fromXml (*xml), scratch);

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
