// libFuzzer target: arbitrary bytes into CorvelaneProcessor::setStateInformation.
//
// Checked for every input, beyond the sanitizers' own checks and the fuzzer's limit on any one
// allocation (run-fuzzer.sh):
//  - nothing the restore throws leaves setStateInformation;
//  - an input the reader must refuse (StateAcceptance.h: too short, wrong magic, length 0 or
//    negative, text that is not valid UTF-8, that the framework's XML reader cannot read
//    safely, that does not parse or names another root) leaves the saved state byte for byte
//    as it was;
//  - the plug-in's text guard and the framework's reader agree on every text the guard lets
//    the reader see (StateAcceptance.h);
//  - an input that changes the saved state leaves one that a host can open again: the next
//    save is a blob the reader takes, and restored into a new processor, as when the project is
//    reopened, it saves the same bytes; and the audio that follows is finite;
//  - after every input each parameter holds a finite value inside its range, read every way
//    the plug-in and a host read it (ParameterValues.h), and every value the next save gives
//    the parameters reads as one.
//
// Run with `--write-seeds=DIR` to write real saved blobs as a starting corpus and exit.
#include "CorvelaneProcessor.h"
#include "ProcessorTestHelpers.h"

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
#include <string>

namespace
{
using corvelane_test::saveState;

juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
CorvelaneProcessor* processor = nullptr;
juce::MemoryBlock baseline;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what);
    std::abort();
}

[[noreturn]] void fail (const std::string& what)
{
    fail (what.c_str());
}

// The table the checks below use must describe the processor's own parameters, all of them.
void checkRangeTable (CorvelaneProcessor& p)
{
    if (p.getParameters().size() != static_cast<int> (std::size (parameter_values::ranges)))
        fail ("the processor's parameters are not the ones in ParameterValues.h");
    for (const auto& range : parameter_values::ranges)
    {
        const auto* param = p.apvts.getParameter (range.id);
        if (param == nullptr || param->getNormalisableRange().start != static_cast<float> (range.start)
            || param->getNormalisableRange().end != static_cast<float> (range.end))
            fail (std::string ("ParameterValues.h has another range for ") + range.id + " than the processor");
    }
}

// Every parameter finite and inside its range: in the tree's raw value the engine reads, in
// the parameter's normalised value and value, in the choice's index and the character the
// engine and the editor take from it, and in the text a host shows for it.
void checkParameters (CorvelaneProcessor& p)
{
    using namespace parameter_values;
    for (const auto& range : ranges)
    {
        const auto expectInside = [&range] (const char* what, double value) {
            if (! inside (range, value))
                fail (std::string (range.id) + ": " + what + " is " + number (value) + ", outside " + bounds (range));
        };
        auto* param = p.apvts.getParameter (range.id);
        expectInside ("the tree's raw value", p.apvts.getRawParameterValue (range.id)->load());

        const float normalised = param->getValue();
        if (! isNormalised (normalised))
            fail (std::string (range.id) + ": the normalised value is " + number (normalised) + ", outside 0..1");
        expectInside ("the value", param->convertFrom0to1 (normalised));

        const auto text = param->getCurrentValueAsText();
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (param))
        {
            expectInside ("the index", choice->getIndex());
            expectInside ("the character index", p.getCharacterIndex());
            if (! choice->choices.contains (text))
                fail (std::string (range.id) + ": the host's text for the value is \"" + text.toStdString() + "\", no entry's name");
        }
        else
        {
            if (auto* continuous = dynamic_cast<juce::AudioParameterFloat*> (param))
                expectInside ("the value it holds", continuous->get());
            const auto shown = numberIn (text.toStdString());
            if (! shown || ! inside (range, *shown))
                fail (std::string (range.id) + ": the host's text for the value is \"" + text.toStdString()
                      + "\", not a number inside " + bounds (range));
        }
    }
}

// (Of a save that checkReopens has found the reader takes.)
void checkSavedValues (const juce::MemoryBlock& saved)
{
    const auto* bytes = static_cast<const std::uint8_t*> (saved.getData());
    const auto length = static_cast<long> (state_acceptance::littleEndian32 (bytes + 4));
    const auto numBytes = std::min (length, static_cast<long> (saved.getSize()) - 8);
    if (const auto fault = parameter_values::savedValuesFault (reinterpret_cast<const char*> (bytes + 8), static_cast<int> (numBytes));
        ! fault.empty())
        fail (fault);
}

// A host gives the plug-in no way to report a failed restore, and an exception thrown into
// the host's call takes the session down with it.
void restore (CorvelaneProcessor& p, const void* data, size_t size)
{
    try
    {
        p.setStateInformation (data, static_cast<int> (size));
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "state fuzzer: exception: %s\n", e.what());
        fail ("an exception left setStateInformation");
    }
    catch (...)
    {
        fail ("an exception of no std type left setStateInformation");
    }
}

void restore (CorvelaneProcessor& p, const juce::MemoryBlock& blob)
{
    restore (p, blob.getData(), blob.getSize());
}

// A host that saved `saved` from the plug-in reopens the project: a new instance must take it
// and save it again unchanged. The reader's rule on the save comes first, as it tells why the
// new instance would fall back to its defaults.
void checkReopens (const juce::MemoryBlock& saved, const juce::String& rootName)
{
    const auto* bytes = static_cast<const std::uint8_t*> (saved.getData());
    if (const auto* why = state_acceptance::refusal (bytes, static_cast<long> (saved.getSize()), rootName))
    {
        std::fprintf (stderr, "state fuzzer: the reader refuses the next save: %s\n", why);
        state_acceptance::printReadable ("its start", bytes, std::min<size_t> (saved.getSize(), 400));
        fail ("the state the input left would not be restored from the host's next save");
    }

    CorvelaneProcessor reopened;
    restore (reopened, saved);
    if (const auto again = saveState (reopened); again != saved)
    {
        state_acceptance::printDifference ("the save after the input", saved.getData(), saved.getSize(),
                                           "that restored into a new processor and saved", again.getData(), again.getSize());
        fail ("the next save, restored into a new processor, does not save the same bytes");
    }
}

void processOneBlock (CorvelaneProcessor& p)
{
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, i == 0 ? 1.0f : 0.0f);
        buffer.setSample (1, i, 0.25f);
    }
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                fail ("non-finite audio after a restore");
}

void writeSeeds (const char* dir)
{
    const juce::File folder { juce::String (dir) };
    folder.createDirectory();
    int n = 0;
    auto write = [&] (const juce::MemoryBlock& blob) {
        folder.getChildFile ("seed-" + juce::String (n++) + ".blob").replaceWithData (blob.getData(), blob.getSize());
    };

    for (int character = 0; character < numCharacters; ++character)
    {
        CorvelaneProcessor p;
        const int k = character;
        p.apvts.getParameter ("character")->setValueNotifyingHost (p.apvts.getParameter ("character")->convertTo0to1 (static_cast<float> (k)));
        const char* ids[] = { "mix", "time", "feedback", "tone", "modulation", "width", "drive", "lowcut", "highcut" };
        int j = 0;
        for (auto* id : ids)
            p.apvts.getParameter (id)->setValueNotifyingHost (static_cast<float> ((k * 7 + j++ * 3) % 11) / 10.0f);
        write (saveState (p));
    }

    // Written by hand: a restored tree with an odd root case, a missing parameter and an
    // unknown child; instructions where the reader takes them safely, inside a comment, inside
    // a CDATA section and in the prolog; a reference the reader reads as elements; a value past
    // its parameter's range that clamps to what the parameter already holds (width's default
    // is its top), so that no change of value rewrites the text the tree was given.
    const char* texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <corvelane><PARAM id=\"time\" value=\"5\"/>"
        "<PARAM id=\"character\" value=\"12\"/><PARAM id=\"nothing\" value=\"1\"/><EXTRA a=\"b\"/></corvelane>",
        "<CORVELANE><!-- <?x?> --><PARAM id=\"mix\" value=\"43\"/></CORVELANE>",
        "<CORVELANE><![CDATA[<?x?>]]><PARAM id=\"mix\" value=\"43\"/></CORVELANE>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?xml-stylesheet href=\"a.xsl\"?><CORVELANE>"
        "<PARAM id=\"mix\" value=\"43\"/></CORVELANE>",
        "<CORVELANE>&<PARAM id=\"mix\" value=\"43\"/>;</CORVELANE>",
        "<CORVELANE><PARAM id=\"width\" value=\"101\"/></CORVELANE>",
    };
    auto writeText = [&] (const std::string& text) {
        const auto blob = state_shapes::blobOf (text);
        write (juce::MemoryBlock (blob.data(), blob.size()));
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
    juceRuntime = new juce::ScopedJuceInitialiser_GUI();

    for (int i = 1; i < *argc; ++i)
        if (std::strncmp ((*argv)[i], "--write-seeds=", 14) == 0)
        {
            writeSeeds ((*argv)[i] + 14);
            std::exit (0);
        }

    processor = new CorvelaneProcessor();
    processor->setRateAndBufferSizeDetails (48000.0, 64);
    processor->prepareToPlay (48000.0, 64);
    checkRangeTable (*processor);
    checkParameters (*processor);
    baseline = saveState (*processor);
    checkReopens (baseline, processor->apvts.state.getType().toString());
    checkSavedValues (baseline);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > state_acceptance::largestInput)
        return 0;

    auto& p = *processor;
    const auto before = saveState (p);
    const auto rootName = p.apvts.state.getType().toString();

    restore (p, data, size);
    checkParameters (p);
    const auto after = saveState (p);

    // (Asked of every input: it also sets the guard and the reader against each other.)
    const bool acceptable = state_acceptance::acceptable (data, static_cast<long> (size), rootName);

    // Whether the plug-in took an input shows in its save. A taken input that leaves the save
    // as it was is indistinguishable from a refused one, and harmless: that save is the
    // baseline, which LLVMFuzzerInitialize saw reopen.
    const bool changed = after != before;
    if (changed && ! acceptable)
        fail ("a rejected blob changed the saved state");
    if (! changed)
        return 0;

    checkReopens (after, rootName);
    checkSavedValues (after);
    processOneBlock (p);

    // Start the next input from the same place.
    restore (p, baseline);
    if (saveState (p) != baseline)
        fail ("the baseline state did not come back");
    return 0;
}
