// libFuzzer target: the host-side state stream of the built bundle, given to the component's
// IComponent::setState through the project's host, as a DAW does when it loads a damaged
// project. The stream a host stores is the processor's blob followed by the framework's
// private trailer (its bypass state, ending in "JUCEPrivateData"), which the framework strips
// before the rest reaches setStateInformation.
//
// By default the fuzzer's bytes are [flags][blob]: the stream is the fuzzed blob followed by a
// real trailer (bypass on or off by flag bit 0), or, with flag bit 1, the blob alone as an
// older host might store it. With --raw-stream the bytes are the whole stream, trailer
// included; that mode finds faults in the framework's own trailer reading that run before
// any of the plug-in's code and that the plug-in cannot guard against (JUCE 7.0.5, and
// JUCE 8.0.12 alike, whose trailer reading is the same code):
//  - a trailer whose size field is larger than the stream makes the wrapper read outside the
//    stream (it subtracts without checking);
//  - a trailer whose tree claims billions of properties keeps the wrapper reading an empty
//    stream for minutes (ValueTree::readFromStream trusts the count).
// So CI fuzzes the default form; the raw form is for looking at the framework.
//
// Checked for every input, beyond the sanitizers' own checks and the fuzzer's limit on any one
// allocation (run-fuzzer.sh):
//  - no exception comes out of the component's setState into the host;
//  - when the part that reaches the processor is one the reader must refuse
//    (StateAcceptance.h), the blob in the component's saved stream is byte for byte what it
//    was;
//  - the plug-in's text guard and the framework's reader agree on every text the guard lets
//    the reader see (StateAcceptance.h);
//  - the saved stream stays well formed (a blob whose length field fits, then the trailer);
//  - when the input changes the saved stream, the project can be reopened: the stream's blob
//    is one the reader takes, and the stream, restored into a new instance from the same
//    module as a host does when it opens the project, saves the same bytes; and audio through
//    the bundle stays finite;
//  - after every input, what the host sees of each of the ten parameters (ParameterValues.h)
//    is finite and inside its range: the controller's normalised value, told the component's
//    state as a host tells it, and its text for that value; and every value the next save
//    gives the parameters reads as one.
//
// `--write-seeds=DIR` writes seeds made from real saved streams (in the form of the mode
// given with it) and exits.
#include "PluginInstance.h"
#include "Vst3Module.h"

#include <juce_core/juce_core.h>

#include "ParameterValues.h"
#include "StateAcceptance.h"
#include "StateShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace corvelane::vst3host;
using Bytes = std::vector<std::uint8_t>;

Module* module = nullptr;
PluginInstance* instance = nullptr;
Bytes baseline;
Bytes trailerOff, trailerOn; // the framework's trailer as it saves it, bypass off and on
bool rawStreams = false;

constexpr char trailerId[] = "JUCEPrivateData";
constexpr size_t trailerIdSize = sizeof (trailerId) - 1; // 15

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "component state fuzzer: %s\n", what);
    std::abort();
}

[[noreturn]] void fail (const std::string& what)
{
    fail (what.c_str());
}

std::uint64_t littleEndian64 (const std::uint8_t* p)
{
    return static_cast<std::uint64_t> (state_acceptance::littleEndian32 (p)) | static_cast<std::uint64_t> (state_acceptance::littleEndian32 (p + 4)) << 32;
}

Bytes componentState()
{
    Bytes state;
    if (instance->getState (state) != Steinberg::kResultOk)
        fail ("getState failed");
    return state;
}

bool endsWithTrailerId (const std::uint8_t* data, size_t size)
{
    return size >= trailerIdSize + 8 && std::memcmp (data + size - trailerIdSize, trailerId, trailerIdSize) == 0;
}

// The blob at the front of a stream the component saved: magic, length L, L bytes of text, a
// zero byte, then the trailer.
Bytes blobOf (const Bytes& stream)
{
    if (stream.size() < 9 || state_acceptance::littleEndian32 (stream.data()) != 0x21324356u)
        fail ("saved stream does not start with a blob");
    const auto length = static_cast<size_t> (state_acceptance::littleEndian32 (stream.data() + 4));
    if (length + 9 > stream.size() || stream[8 + length] != 0)
        fail ("saved blob's length field does not fit its stream");
    if (! endsWithTrailerId (stream.data(), stream.size()))
        fail ("saved stream lacks the framework's trailer");
    return Bytes (stream.begin(), stream.begin() + static_cast<long> (length + 9));
}

juce::String rootNameOf (const Bytes& blob)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (reinterpret_cast<const char*> (blob.data() + 8),
                                                             static_cast<int> (blob.size() - 9)));
    if (xml == nullptr)
        fail ("saved blob does not parse");
    return xml->getTagName();
}

// A host gives the plug-in no way to report a failed restore, and an exception thrown into
// the host's call takes the session down with it. The controller is told the state the
// component took, as a host tells it: that is where the host reads the parameters from.
void restore (PluginInstance& into, const Bytes& stream)
{
    try
    {
        Steinberg::IPtr<MemoryStream> input = Steinberg::owned (new MemoryStream (stream));
        if (into.component()->setState (input.get()) == Steinberg::kResultOk)
        {
            input->seek (0, Steinberg::IBStream::kIBSeekSet, nullptr);
            into.controller()->setComponentState (input.get());
        }
        // (The host's handler records every restart the controller asks for.)
        into.componentHandler().clear();
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "component state fuzzer: exception: %s\n", e.what());
        fail ("an exception left the component's setState");
    }
    catch (...)
    {
        fail ("an exception of no std type left the component's setState");
    }
}

// The host reopens a project it saved as `saved`: a new instance from the same module, given
// the stream as a host gives it (component, then controller), must save it again unchanged.
// The reader's rule on the stream's blob comes first, as it tells why the new instance would
// fall back to its defaults.
void checkReopens (const Bytes& saved, const juce::String& rootName)
{
    const auto blob = blobOf (saved);
    if (const auto* why = state_acceptance::refusal (blob.data(), static_cast<long> (blob.size()), rootName))
    {
        std::fprintf (stderr, "component state fuzzer: the reader refuses the next save's blob: %s\n", why);
        state_acceptance::printReadable ("its start", blob.data(), std::min<size_t> (blob.size(), 400));
        fail ("the state the input left would not be restored from the host's next save");
    }

    Bytes again;
    try
    {
        PluginInstance reopened (*module);
        if (reopened.setState (saved) != Steinberg::kResultOk)
            fail ("a new instance did not take the host's next save");
        if (reopened.getState (again) != Steinberg::kResultOk)
            fail ("getState failed on a new instance");
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "component state fuzzer: exception: %s\n", e.what());
        fail ("an exception left a new instance given the host's next save");
    }
    catch (...)
    {
        fail ("an exception of no std type left a new instance given the host's next save");
    }
    if (again != saved)
    {
        state_acceptance::printDifference ("the stream saved after the input", saved.data(), saved.size(),
                                           "that restored into a new instance and saved", again.data(), again.size());
        fail ("the next save, restored into a new instance, does not save the same bytes");
    }
}

void processOneBlock()
{
    float inL[64], inR[64], outL[64], outR[64];
    for (int i = 0; i < 64; ++i)
    {
        inL[i] = i == 0 ? 1.0f : 0.0f;
        inR[i] = 0.25f;
    }
    const float* inputs[] { inL, inR };
    float* outputs[] { outL, outR };
    if (instance->process (inputs, outputs, 2, 64) != Steinberg::kResultOk)
        fail ("process failed");
    for (int i = 0; i < 64; ++i)
        if (! std::isfinite (outL[i]) || ! std::isfinite (outR[i]))
            fail ("non-finite audio after a restore");
}

// The ten parameters as the controller lists them, with the choice's entries' names; found and
// held against ParameterValues.h when the fuzzer starts.
struct HostParameter
{
    const parameter_values::Range* range;
    Steinberg::Vst::ParamID id;
};
std::vector<HostParameter> hostParameters;
std::vector<std::string> characterNames;

void findParameters()
{
    using namespace parameter_values;
    for (const auto& info : instance->parameters())
    {
        if ((info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) != 0)
            continue;
        const auto key = PluginInstance::parameterKey (info);
        const auto* range = rangeNamed (key);
        if (range == nullptr)
            fail ("the controller lists a parameter that ParameterValues.h lacks: " + key);
        hostParameters.push_back ({ range, info.id });

        if (range->isChoice)
        {
            if (info.stepCount != static_cast<int> (range->end - range->start))
                fail ("ParameterValues.h has another number of entries for " + key + " than the controller");
            for (int k = 0; k <= info.stepCount; ++k)
                characterNames.push_back (instance->valueToText (info.id, static_cast<double> (k) / info.stepCount));
            continue;
        }
        const auto startText = instance->valueToText (info.id, 0.0), endText = instance->valueToText (info.id, 1.0);
        if (numberIn (startText) != range->start || numberIn (endText) != range->end)
            fail ("ParameterValues.h has another range for " + key + " than the controller shows: " + startText + ".." + endText);
    }
    if (hostParameters.size() != std::size (ranges))
        fail ("the controller lacks parameters that ParameterValues.h lists");
}

// What a host reads of each parameter after a restore: the controller's normalised value, and
// its text for that value.
void checkParameters()
{
    using namespace parameter_values;
    for (const auto& [range, id] : hostParameters)
    {
        const double value = instance->getParamNormalized (id);
        if (! isNormalised (value))
            fail (std::string (range->id) + ": the controller's normalised value is " + number (value) + ", outside 0..1");
        const auto text = instance->valueToText (id, value);
        if (range->isChoice)
        {
            if (std::find (characterNames.begin(), characterNames.end(), text) == characterNames.end())
                fail (std::string (range->id) + ": the host's text for the value is \"" + text + "\", no entry's name");
        }
        else if (const auto shown = numberIn (text); ! shown || ! inside (*range, *shown))
            fail (std::string (range->id) + ": the host's text for the value is \"" + text + "\", not a number inside " + bounds (*range));
    }
}

// (Of a saved blob that checkReopens has found the reader takes.)
void checkSavedValues (const Bytes& blob)
{
    if (const auto fault = parameter_values::savedValuesFault (reinterpret_cast<const char*> (blob.data() + 8),
                                                               static_cast<int> (blob.size() - 9));
        ! fault.empty())
        fail (fault);
}

// The trailer of a saved stream: everything after its blob.
Bytes trailerOf (const Bytes& stream)
{
    const auto blob = blobOf (stream);
    return Bytes (stream.begin() + static_cast<long> (blob.size()), stream.end());
}

void writeSeeds (const char* dir)
{
    const juce::File folder { juce::String (dir) };
    folder.createDirectory();
    int n = 0;
    auto write = [&] (const Bytes& stream) {
        Bytes seed = stream;
        if (! rawStreams)
        {
            seed = blobOf (stream);
            seed.insert (seed.begin(), static_cast<std::uint8_t> (n % 3)); // flags
        }
        folder.getChildFile ("seed-" + juce::String (n++) + ".stream").replaceWithData (seed.data(), seed.size());
    };

    const char* keys[] = { "mix", "time", "feedback", "tone", "modulation", "width", "drive", "lowcut", "highcut" };
    const auto character = instance->findParameter ("character");
    const auto bypass = instance->bypassParameter();
    for (int k = 0; k < 10; ++k)
    {
        instance->setParamNormalized (character->id, k / 9.0);
        int j = 0;
        for (auto* key : keys)
            instance->setParamNormalized (instance->findParameter (key)->id, ((k * 7 + j++ * 3) % 11) / 10.0);
        if (bypass)
            instance->setParamNormalized (bypass->id, k == 4 ? 1.0 : 0.0);
        write (componentState());
    }
    if (bypass)
        instance->setParamNormalized (bypass->id, 0.0);

    // Blobs written by hand, each followed by the trailer of a real saved stream: instructions
    // where the reader takes them safely, inside a comment, inside a CDATA section and in the
    // prolog; a reference the reader reads as elements; a value past its parameter's range
    // that clamps to what the parameter already holds (width's default is its top), so that no
    // change of value rewrites the text the tree was given.
    const char* texts[] = {
        "<CORVELANE><!-- <?x?> --><PARAM id=\"mix\" value=\"43\"/></CORVELANE>",
        "<CORVELANE><![CDATA[<?x?>]]><PARAM id=\"mix\" value=\"43\"/></CORVELANE>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?xml-stylesheet href=\"a.xsl\"?><CORVELANE>"
        "<PARAM id=\"mix\" value=\"43\"/></CORVELANE>",
        "<CORVELANE>&<PARAM id=\"mix\" value=\"43\"/>;</CORVELANE>",
        "<CORVELANE><PARAM id=\"width\" value=\"101\"/></CORVELANE>",
    };
    const auto trailer = trailerOf (componentState());
    auto writeText = [&] (const std::string& text) {
        const auto blob = state_shapes::blobOf (text);
        Bytes stream (blob.begin(), blob.end());
        stream.insert (stream.end(), trailer.begin(), trailer.end());
        write (stream);
    };
    for (const char* text : texts)
        writeText (text);
    for (const char* text : parameter_values::seedTexts)
        writeText (text);

    // The most each of the guard's limits lets through, and one step more.
    for (const auto& shape : state_shapes::atEachLimit())
    {
        writeText (shape.inside);
        writeText (shape.past);
    }

    // Texts the reader takes within those limits that the tree or the writer rewrites, from
    // a plug-in's size up to the longest text the guard lets through.
    const size_t sizes[] = { 200, 40000, 256000, 1048000 };
    for (const auto bytes : sizes)
        for (const auto& shape : state_shapes::readThenRewritten (bytes))
            writeText (shape.text);
    std::printf ("wrote %d seeds to %s\n", n, dir);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv)
{
    try
    {
        module = new Module (CORVELANE_BUNDLE_PATH);
        instance = new PluginInstance (*module);
        instance->setupProcessing (48000.0, 64);
        instance->setActive (true);
        instance->setProcessing (true);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "component state fuzzer: %s\n", e.what());
        std::exit (1);
    }

    const char* seedFolder = nullptr;
    for (int i = 1; i < *argc; ++i)
    {
        if (std::strncmp ((*argv)[i], "--write-seeds=", 14) == 0)
            seedFolder = (*argv)[i] + 14;
        if (std::strcmp ((*argv)[i], "--raw-stream") == 0)
            rawStreams = true;
    }
    if (seedFolder != nullptr)
    {
        writeSeeds (seedFolder);
        std::exit (0);
    }

    // The two trailers the framework writes, taken from its own saved streams.
    const auto bypass = instance->bypassParameter();
    if (! bypass)
        fail ("the bundle has no bypass parameter");
    instance->setParamNormalized (bypass->id, 1.0);
    trailerOn = trailerOf (componentState());
    instance->setParamNormalized (bypass->id, 0.0);
    trailerOff = trailerOf (componentState());

    findParameters();
    checkParameters();
    baseline = componentState();
    checkReopens (baseline, rootNameOf (blobOf (baseline)));
    checkSavedValues (blobOf (baseline));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > state_acceptance::largestInput)
        return 0;

    // The stream the host hands over, and the part of it the framework passes on.
    Bytes stream;
    long pluginPart = 0;
    const std::uint8_t* pluginData = nullptr;
    if (rawStreams)
    {
        stream.assign (data, data + size);
        pluginData = data;
        pluginPart = static_cast<long> (size);
        if (endsWithTrailerId (data, size))
            pluginPart -= static_cast<long> (trailerIdSize + 16)
                          + static_cast<long> (littleEndian64 (data + size - trailerIdSize - 8));
    }
    else
    {
        if (size < 1)
            return -1;
        const auto flags = data[0];
        pluginData = data + 1;
        pluginPart = static_cast<long> (size - 1);
        stream.assign (pluginData, pluginData + pluginPart);
        if ((flags & 2) == 0)
        {
            const auto& trailer = (flags & 1) != 0 ? trailerOn : trailerOff;
            stream.insert (stream.end(), trailer.begin(), trailer.end());
        }
        else if (endsWithTrailerId (stream.data(), stream.size()))
            return -1; // a trailer of its own: the raw form's business
    }

    const auto before = componentState();
    const auto blobBefore = blobOf (before);
    const auto rootName = rootNameOf (blobBefore);

    restore (*instance, stream);
    checkParameters();

    const auto after = componentState();
    const auto blobAfter = blobOf (after);

    // (Asked of every input: it also sets the guard and the reader against each other.)
    if (! state_acceptance::acceptable (pluginData, pluginPart, rootName) && blobAfter != blobBefore)
        fail ("a refused state changed the saved blob");

    // Whether the plug-in took an input shows in its save (the trailer's bypass included). A
    // taken input that leaves the stream as it was is indistinguishable from a refused one,
    // and harmless: that stream is the baseline, which LLVMFuzzerInitialize saw reopen.
    if (after == before)
        return 0;

    checkReopens (after, rootName);
    checkSavedValues (blobAfter);
    processOneBlock();

    restore (*instance, baseline);
    if (componentState() != baseline)
        fail ("the baseline state did not come back");
    return 0;
}
