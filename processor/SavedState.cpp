#include "SavedState.h"

#include "StateTextGuard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace corvelane
{
void writeStateBlob (const juce::ValueTree& state, juce::MemoryBlock& destination)
{
    if (const auto xml = state.createXml())
        juce::AudioProcessor::copyXmlToBinary (*xml, destination);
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
// same children. Looking a name up finds its first copy; each lookup and each set searches the
// properties one by one, which the reader's limit on attributes per element keeps small.
juce::ValueTree withFirstCopiesOnly (juce::ValueTree tree)
{
    juce::ValueTree rebuilt (tree.getType());
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        if (! rebuilt.hasProperty (name))
            rebuilt.setProperty (name, tree.getProperty (name), nullptr);
    }

    std::vector<juce::ValueTree> children (tree.begin(), tree.end());
    tree.removeAllChildren (nullptr);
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

// The tree turns every "base64:" attribute into binary, and sets aside (zeroed) the size written
// before the dot before it decodes a single character: "-1." asks for all of memory and throws,
// "100000000." takes 100 MB from a few bytes of text and saves them again. The framework's
// writer always writes a binary value's exact size, so a size its characters cannot fill (six
// bits each) never came from it. The size is read here the way the tree reads it.
bool declaresMoreBinaryThanItHolds (const juce::String& name, const juce::String& value)
{
    if (! name.startsWith ("base64:"))
        return false;

    const int dot = value.indexOfChar ('.');
    if (dot < 0)
        return false; // the tree keeps it as text
    const auto declared = static_cast<juce::int64> (value.substring (0, dot).getIntValue());
    const auto encoded = static_cast<juce::int64> (value.length() - dot - 1);
    return declared < 0 || declared * 8 > encoded * 6;
}

bool declaresMoreBinaryThanItHolds (const juce::XmlElement& element)
{
    // Each lookup by index walks the element's attributes from the first; the reader's limit on
    // attributes per element keeps that small, and only a text holding "base64:" gets here.
    for (int i = 0, n = element.getNumAttributes(); i < n; ++i)
        if (declaresMoreBinaryThanItHolds (element.getAttributeName (i), element.getAttributeValue (i)))
            return true;

    for (const auto* child : element.getChildIterator())
        if (declaresMoreBinaryThanItHolds (*child))
            return true;
    return false;
}

// The tree a state blob restores, or an invalid tree where the blob is to be ignored.
juce::ValueTree treeFromBlob (const void* data, int sizeInBytes, const juce::Identifier& currentType)
{
    if (data == nullptr)
        return {};

    // An attribute name is written out in the text, never made by a reference: where the text
    // does not hold "base64:", the tree decodes nothing as binary.
    bool mayHoldBinary = false;
    if (sizeInBytes > 8)
    {
        const auto textLength = static_cast<int> (juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4)));
        const auto textBytes = std::min (sizeInBytes - 8, textLength);
        const auto* text = static_cast<const char*> (data) + 8;
        // The framework's reader has faults that a damaged or hostile blob can reach (see
        // StateTextGuard.h); text it would not read safely is refused before it gets there,
        // like any other unusable blob, and so is text it would find nothing in.
        if (textBytes > 0 && checkStateText (text, textBytes) != StateTextVerdict::readable)
            return {};
        mayHoldBinary = textBytes > 0 && std::string_view (text, static_cast<size_t> (textBytes)).find ("base64:") != std::string_view::npos;
    }

    const auto xml = juce::AudioProcessor::getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (currentType) || (mayHoldBinary && declaresMoreBinaryThanItHolds (*xml)))
        return {};

    std::vector<const void*> scratch;
    return dropRepeatedProperties (juce::ValueTree::fromXml (*xml), scratch);
}

juce::MemoryBlock blobOf (const juce::ValueTree& tree)
{
    juce::MemoryBlock blob;
    writeStateBlob (tree, blob);
    return blob;
}

// (The framework's comparison hands an empty block's null data to memcmp.)
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

// Whether two trees write the same text: the same types, the same property names in the same
// order with the same text or the same binary data, and the same children. (The framework's own
// comparison takes properties in any order and a text equal to a binary value's encoding as
// equal to it, and the writer would not write either the same.)
bool writesTheSame (const juce::ValueTree& a, const juce::ValueTree& b)
{
    if (a.getType() != b.getType() || a.getNumProperties() != b.getNumProperties()
        || a.getNumChildren() != b.getNumChildren())
        return false;

    for (int i = 0; i < a.getNumProperties(); ++i)
    {
        const auto name = a.getPropertyName (i);
        if (name != b.getPropertyName (i))
            return false;

        // Names are unique here, so a lookup finds the property at i.
        const auto* x = a.getPropertyPointer (name);
        const auto* y = b.getPropertyPointer (name);
        if (x == nullptr || y == nullptr)
            return false;
        const auto* xBinary = x->getBinaryData();
        const auto* yBinary = y->getBinaryData();
        if ((xBinary != nullptr) != (yBinary != nullptr))
            return false;
        if (xBinary != nullptr ? ! sameBytes (*xBinary, *yBinary) : x->toString() != y->toString())
            return false;
    }

    for (int i = 0; i < a.getNumChildren(); ++i)
        if (! writesTheSame (a.getChild (i), b.getChild (i)))
            return false;
    return true;
}

// Whether the blob the host saves next, after `tree` is restored, restores the same tree again.
// The reader's limits hold for the text it reads, not for what the writer makes of it: the
// writer turns quotes, newlines and anything outside ASCII in a value into references, so a
// state within the limits can save one past them, which the next load would ignore (the
// project would come back with other settings). Saving and reading the tree here, as the host
// and a fresh instance would, keeps that from being applied. The parameters' flush after the
// swap only writes numbers into "value" attributes, which read back as they are written.
bool savesWhatItRestores (const juce::ValueTree& tree)
{
    const auto next = blobOf (tree);
    const auto again = treeFromBlob (next.getData(), static_cast<int> (next.getSize()), tree.getType());
    return again.isValid() && writesTheSame (tree, again);
}

// A parameter the blob does not name keeps its current value. Left alone, the framework would
// append an empty child for it to the live tree, and an empty child reads as "back to default";
// adding the child beforehand, holding the current value, leaves the parameter untouched (no
// change reaches the host) and keeps the framework's order: after the stored children,
// ascending by ID.
void addTheParametersItDoesNotName (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& apvts)
{
    juce::StringArray missing;
    for (auto* param : apvts.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (! state.getChildWithProperty ("id", ranged->paramID).isValid())
                missing.add (ranged->paramID);
    missing.sort (false);

    for (const auto& id : missing)
        state.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", apvts.getRawParameterValue (id)->load() } }),
                           nullptr);
}

void spellValuesAsTheParametersWillHoldThem (juce::ValueTree& state, const juce::AudioProcessorValueTreeState& apvts)
{
    // The framework writes a parameter's value into the child it reads only when the value has
    // changed, and not always then: a value that snaps to what the parameter already held (a
    // width of "300" where it is at 100) leaves the text it was given, while a new instance's
    // first change of that parameter writes "100.0". The next save would then depend on which
    // instance restored it. So before the swap, the child each parameter will read (the last
    // one naming it) is given the value the parameter will take from it, snapped as the
    // parameter snaps it, unless its text already reads as exactly that. A child with no value
    // sends its parameter to the default, and gets a value only if the framework has a change of
    // that parameter still to write (a new instance under JUCE 8 has one for every parameter), so
    // it is given the default. A text that reads as NaN ("nan", "-nan") is held as the range's
    // start, as "abc" is (the parameters read a NaN as 0), and is spelled that way: no NaN reads
    // as exactly itself. This is done on the tree before it is live: the framework writes the
    // live tree on its own message thread, which need not be the thread restoring.
    std::map<juce::String, juce::ValueTree> childRead;
    for (const auto& child : state)
    {
        const auto id = child.getProperty ("id").toString();
        if (apvts.getParameter (id) != nullptr)
            childRead[id] = child;
    }

    for (auto& [id, child] : childRead)
    {
        // The parameter stores the snapped value and reports it through its normalised form,
        // a round trip of its own.
        const auto* param = apvts.getParameter (id);
        const auto roundTrip = [param] (float v) { return param->convertFrom0to1 (param->convertTo0to1 (v)); };
        const auto* value = child.getPropertyPointer ("value");
        const float given = value != nullptr ? static_cast<float> (*value) : param->convertFrom0to1 (param->getDefaultValue());
        const float held = roundTrip (roundTrip (given));
        if (value == nullptr || given != held)
            child.setProperty ("value", held, nullptr);
    }
}
} // namespace

juce::ValueTree stateToRestore (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& parameters)
{
    auto state = treeFromBlob (data, sizeInBytes, parameters.state.getType());
    if (! state.isValid())
        return {};

    addTheParametersItDoesNotName (state, parameters);
    spellValuesAsTheParametersWillHoldThem (state, parameters);
    if (! savesWhatItRestores (state))
        return {};
    return state;
}
} // namespace corvelane
