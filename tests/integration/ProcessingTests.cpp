// Audio through the loaded component: buses and their arrangements, one block compared bit
// for bit with the engine run directly, the bypass, and the tail a host is told.

#include "BundleTestSupport.h"

#include "DelayEngine.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <cmath>
#include <cstring>

using namespace corvelane::vst3host;
using namespace Steinberg;
namespace SpeakerArr = Steinberg::Vst::SpeakerArr;

namespace
{
// Runs one block through the component; the host's input buffers are left as they were.
std::vector<std::vector<float>> processBlock (PluginInstance& plugin, const std::vector<std::vector<float>>& input,
                                              ParameterChanges* changes = nullptr)
{
    const int channels = static_cast<int> (input.size());
    const int samples = static_cast<int> (input[0].size());
    std::vector<std::vector<float>> output (input.size(), std::vector<float> (static_cast<size_t> (samples), 0.0f));
    const float* in[2] {};
    float* out[2] {};
    for (int ch = 0; ch < channels; ++ch)
    {
        in[ch] = input[static_cast<size_t> (ch)].data();
        out[ch] = output[static_cast<size_t> (ch)].data();
    }
    EXPECT_EQ (plugin.process (in, out, channels, samples, changes), kResultOk);
    return output;
}

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

// The nine control values in the plug-in's units, as the host sets them.
struct Controls
{
    int character = 0;
    float mix = 30.0f, time = 375.0f, feedback = 40.0f, tone = 50.0f, modulation = 50.0f;
    float width = 100.0f, drive = 50.0f, lowcut = 80.0f, highcut = 9000.0f;
};

// Hands the values to the engine the way the processor does: percentages multiplied by 0.01f,
// the rest unchanged, then the coefficients.
void handOver (DelayEngine& engine, const Controls& c)
{
    engine.mix = c.mix * 0.01f;
    engine.timeMs = c.time;
    engine.feedback = c.feedback * 0.01f;
    engine.tone = c.tone * 0.01f;
    engine.modulation = c.modulation * 0.01f;
    engine.width = c.width * 0.01f;
    engine.drive = c.drive * 0.01f;
    engine.lowCutHz = c.lowcut;
    engine.highCutHz = c.highcut;
    engine.updateCoefficients();
}

std::string plainText (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%g", static_cast<double> (value));
    return text;
}
} // namespace

using ProcessingTest = BundleTest;

//==============================================================================
TEST_F (ProcessingTest, TwoStereoBusesNamedInputAndOutput)
{
    auto plugin = makeInstance();
    ASSERT_EQ (plugin->busCount (Vst::kInput), 1);
    ASSERT_EQ (plugin->busCount (Vst::kOutput), 1);
    EXPECT_EQ (plugin->component()->getBusCount (Vst::kEvent, Vst::kInput), 0);
    EXPECT_EQ (plugin->component()->getBusCount (Vst::kEvent, Vst::kOutput), 0);

    const struct
    {
        Vst::BusDirection direction;
        const char* name;
    } buses[] = { { Vst::kInput, "Input" }, { Vst::kOutput, "Output" } };

    for (const auto& bus : buses)
    {
        SCOPED_TRACE (bus.name);
        const auto info = plugin->busInfo (bus.direction);
        EXPECT_EQ (toUtf8 (info.name), bus.name);
        EXPECT_EQ (info.channelCount, 2);
        EXPECT_EQ (info.busType, Vst::kMain);
        EXPECT_NE (info.flags & Vst::BusInfo::kDefaultActive, 0u);
        EXPECT_EQ (plugin->busArrangement (bus.direction), SpeakerArr::kStereo);
    }
}

TEST_F (ProcessingTest, BusArrangements)
{
    const struct
    {
        const char* what;
        Vst::SpeakerArrangement input, output;
        bool accepted;
    } cases[] = {
        { "mono / mono", SpeakerArr::kMono, SpeakerArr::kMono, true },
        { "stereo / stereo", SpeakerArr::kStereo, SpeakerArr::kStereo, true },
        { "mono / stereo", SpeakerArr::kMono, SpeakerArr::kStereo, false },
        { "stereo / mono", SpeakerArr::kStereo, SpeakerArr::kMono, false },
        { "no input / stereo", SpeakerArr::kEmpty, SpeakerArr::kStereo, false },
        { "stereo / no output", SpeakerArr::kStereo, SpeakerArr::kEmpty, false },
        { "left only / left only", Vst::kSpeakerL, Vst::kSpeakerL, false },
        { "5.1 / 5.1", SpeakerArr::k51, SpeakerArr::k51, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = makeInstance();
        const auto result = plugin->setBusArrangements (c.input, c.output);
        const auto in = plugin->busArrangement (Vst::kInput);
        const auto out = plugin->busArrangement (Vst::kOutput);
        if (c.accepted)
        {
            EXPECT_EQ (result, kResultOk);
            EXPECT_EQ (in, c.input);
            EXPECT_EQ (out, c.output);
            EXPECT_EQ (plugin->busInfo (Vst::kInput).channelCount, Vst::SpeakerArr::getChannelCount (c.input));
        }
        else
        {
            EXPECT_EQ (result, kResultFalse);
            // Whatever the plug-in falls back to is one of the layouts it accepts.
            EXPECT_EQ (in, out);
            EXPECT_TRUE (out == SpeakerArr::kMono || out == SpeakerArr::kStereo) << std::hex << out;
        }
    }
}

//==============================================================================
// One block through the component against the engine run directly on the same input: the
// processor must add nothing of its own to the engine's output.
TEST_F (ProcessingTest, OneBlockEqualsTheEngineBitForBit)
{
    Controls dub;
    dub.character = 7;
    dub.mix = 60.0f;
    dub.time = 500.0f;
    dub.feedback = 70.0f;
    dub.width = 50.0f;
    dub.drive = 20.0f;
    dub.lowcut = 155.0f;
    dub.highcut = 6000.0f;

    const struct
    {
        const char* what;
        double sampleRate;
        int channels;
        Controls controls;
    } cases[] = {
        { "defaults, stereo, 48 kHz", 48000.0, 2, Controls {} },
        { "defaults, mono, 44.1 kHz", 44100.0, 1, Controls {} },
        { "Dub with every control moved, stereo, 48 kHz", 48000.0, 2, dub },
    };

    // Long enough for the first repeats to be inside the block.
    const int blockSize = 32768;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto input = testSignal (c.channels, blockSize);
        auto plugin = makeProcessingInstance (c.sampleRate, blockSize, c.channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo);

        // The host sends the changed values with the block, as it would for automation.
        ParameterChanges changes;
        const Controls defaults;
        const std::pair<const char*, std::string> values[] = {
            { "character", std::to_string (c.controls.character) },
            { "mix", plainText (c.controls.mix) },
            { "time", plainText (c.controls.time) },
            { "feedback", plainText (c.controls.feedback) },
            { "tone", plainText (c.controls.tone) },
            { "modulation", plainText (c.controls.modulation) },
            { "width", plainText (c.controls.width) },
            { "drive", plainText (c.controls.drive) },
            { "lowcut", plainText (c.controls.lowcut) },
            { "highcut", plainText (c.controls.highcut) },
        };
        for (const auto& [key, text] : values)
        {
            const auto info = plugin->findParameter (key);
            ASSERT_TRUE (info.has_value());
            const double normalized = std::string (key) == "character"
                                          ? std::stod (text) / info->stepCount
                                          : *plugin->textToValue (info->id, text);
            if (std::abs (normalized - plugin->getParamNormalized (info->id)) > 1.0e-9)
                changes.add (info->id, 0, normalized);
        }

        const auto output = processBlock (*plugin, input, &changes);

        // The engine as the processor drives it: prepared and handed the (default) values when
        // the host activates; at the block, the character if it changed, then the values.
        DelayEngine engine;
        engine.prepare (c.sampleRate, blockSize);
        engine.setCharacter (0);
        handOver (engine, defaults);
        if (c.controls.character != 0)
            engine.setCharacter (c.controls.character);
        handOver (engine, c.controls);

        juce::AudioBuffer<float> buffer (c.channels, blockSize);
        for (int ch = 0; ch < c.channels; ++ch)
            buffer.copyFrom (ch, 0, input[static_cast<size_t> (ch)].data(), blockSize);
        {
            // The processor flushes denormals for the whole block.
            juce::ScopedNoDenormals noDenormals;
            engine.process (buffer);
        }

        for (int ch = 0; ch < c.channels; ++ch)
        {
            SCOPED_TRACE (ch);
            const std::vector<float> expected (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + blockSize);
            EXPECT_TRUE (sameBits (output[static_cast<size_t> (ch)], expected));
            // The block really holds repeats, not just the dry signal.
            EXPECT_FALSE (sameBits (output[static_cast<size_t> (ch)], input[static_cast<size_t> (ch)]));
        }
    }
}

TEST_F (ProcessingTest, BypassPassesTheInputUnchanged)
{
    const auto input = testSignal (2, 4096);

    for (const double bypass : { 1.0, 0.0 })
    {
        SCOPED_TRACE (bypass);
        auto plugin = makeProcessingInstance (48000.0, 4096);
        const auto bypassInfo = plugin->bypassParameter();
        ASSERT_TRUE (bypassInfo.has_value());

        ParameterChanges changes;
        changes.add (bypassInfo->id, 0, bypass);
        const auto output = processBlock (*plugin, input, &changes);

        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_EQ (sameBits (output[ch], input[ch]), bypass == 1.0) << "channel " << ch;
    }
}

//==============================================================================
TEST_F (ProcessingTest, TailInSamples)
{
    // Repeats until a gain of f per repeat has fallen 60 dB, times the delay:
    // 0.375 s * ln 0.001 / ln 0.4 = 2.8270 s at the defaults.
    const double defaultTail = 0.375 * std::log (0.001) / std::log (0.4);

    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        auto plugin = makeProcessingInstance (sampleRate, 512);
        EXPECT_EQ (plugin->tailSamples(), static_cast<uint32> (std::lround (defaultTail * sampleRate)));
    }

    // With no feedback the tail is the delay time alone, and it follows the parameter at once.
    auto plugin = makeProcessingInstance (48000.0, 512);
    const auto feedback = plugin->findParameter ("feedback");
    ASSERT_TRUE (feedback.has_value());
    ParameterChanges changes;
    changes.add (feedback->id, 0, 0.0);
    processBlock (*plugin, testSignal (2, 512), &changes);
    EXPECT_EQ (plugin->tailSamples(), 18000u);  // 0.375 s * 48000
}
