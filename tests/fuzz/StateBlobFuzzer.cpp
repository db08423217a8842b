// libFuzzer target: arbitrary bytes into CorvelaneProcessor::setStateInformation.
//
// Checked for every input, beyond the sanitizers' own checks:
//  - an input the reader must refuse (StateAcceptance.h: too short, wrong magic, length 0 or
//    negative, text that is not valid UTF-8, that the framework's XML reader cannot read
//    safely, that does not parse or names another root) leaves the saved state byte for byte
//    as it was;
//  - the plug-in's text guard and the framework's reader agree on every text the guard lets
//    the reader see (StateAcceptance.h);
//  - an accepted input leaves a state that saves and restores to itself (no value is lost or
//    changed by one more round trip), and the audio that follows is finite.
//
// Run with `--write-seeds=DIR` to write real saved blobs as a starting corpus and exit.
#include "CorvelaneProcessor.h"
#include "ProcessorTestHelpers.h"

#include "StateAcceptance.h"
#include "StateShapes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
using corvelane_test::loadState;
using corvelane_test::saveState;

juce::ScopedJuceInitialiser_GUI* juceRuntime = nullptr;
CorvelaneProcessor* processor = nullptr;
juce::MemoryBlock baseline;

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what);
    std::abort();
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
    // a CDATA section and in the prolog; a reference the reader reads as elements.
    const char* texts[] = {
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <corvelane><PARAM id=\"time\" value=\"5\"/>"
        "<PARAM id=\"character\" value=\"12\"/><PARAM id=\"nothing\" value=\"1\"/><EXTRA a=\"b\"/></corvelane>",
        "<CORVELANE><!-- <?x?> --><PARAM id=\"mix\" value=\"43\"/></CORVELANE>",
        "<CORVELANE><![CDATA[<?x?>]]><PARAM id=\"mix\" value=\"43\"/></CORVELANE>",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?xml-stylesheet href=\"a.xsl\"?><CORVELANE>"
        "<PARAM id=\"mix\" value=\"43\"/></CORVELANE>",
        "<CORVELANE>&<PARAM id=\"mix\" value=\"43\"/>;</CORVELANE>",
    };
    auto writeText = [&] (const std::string& text) {
        const auto blob = state_shapes::blobOf (text);
        write (juce::MemoryBlock (blob.data(), blob.size()));
    };
    for (const char* text : texts)
        writeText (text);

    // The most each of the guard's limits lets through, and one step more.
    for (const auto& shape : state_shapes::atEachLimit())
    {
        writeText (shape.inside);
        writeText (shape.past);
    }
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
    baseline = saveState (*processor);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size > state_acceptance::largestInput)
        return 0;

    auto& p = *processor;
    const auto before = saveState (p);
    const auto typeBefore = p.apvts.state.getType();

    p.setStateInformation (data, static_cast<int> (size));
    const auto after = saveState (p);

    if (! state_acceptance::acceptable (data, static_cast<long> (size), typeBefore.toString()))
    {
        if (after != before)
            fail ("a rejected blob changed the saved state");
        return 0;
    }

    // Accepted: one more save and restore must change nothing.
    loadState (p, after);
    if (const auto again = saveState (p); again != after)
    {
        state_acceptance::printReadable ("saved after the input", after.getData(), after.getSize());
        state_acceptance::printReadable ("saved after restoring that", again.getData(), again.getSize());
        fail ("saving and restoring an accepted state changed it");
    }

    processOneBlock (p);

    // Start the next input from the same place.
    loadState (p, baseline);
    if (saveState (p) != baseline)
        fail ("the baseline state did not come back");
    return 0;
}
