// The orders in which hosts drive a loaded component, one row each, through the project's host.
// The first rows process before the component is activated, as some hosts do: those blocks must
// be exact silence, their parameter changes must be kept, and once activated the plug-in must
// sound as an instance that was activated first and given the same values. The other rows are
// orders that VST3 allows, each with what it must leave unchanged.

#include "BundleTestSupport.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

using namespace corvelane::vst3host;
using namespace Steinberg;
namespace SpeakerArr = Steinberg::Vst::SpeakerArr;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 512;
// 100 ms, well past the mix and width ramps (20 ms): from here on, how the values arrived no longer shows.
constexpr int settledAt = 4800;

using Signal = std::vector<std::vector<float>>;

// Loud everywhere: a full-scale tone with noise, never near zero for long, different per channel.
Signal loudSignal (int numChannels, int numSamples)
{
    Signal channels (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (numSamples)));
    uint32_t state = 777u;
    for (int ch = 0; ch < numChannels; ++ch)
        for (int n = 0; n < numSamples; ++n)
        {
            state = state * 1664525u + 1013904223u;
            const float noise = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
            channels[static_cast<size_t> (ch)][static_cast<size_t> (n)]
                = 0.8f * std::sin (0.013f * static_cast<float> (n) * static_cast<float> (ch + 2)) + 0.2f * noise;
        }
    return channels;
}

// Runs `input` through the component in blocks of the sizes given, in turn; `changes` go with
// the first block. Output buffers start as a value the plug-in never writes, so that a sample
// it leaves alone shows. With `inPlace` the host hands the same buffers for input and output;
// `midway` is called once between two blocks, halfway through.
Signal run (PluginInstance& plugin, const Signal& input, const std::vector<int>& blockSizes,
            ParameterChanges* changes = nullptr, bool inPlace = false,
            const std::function<void (PluginInstance&)>& midway = {})
{
    const int channels = static_cast<int> (input.size());
    const int total = static_cast<int> (input[0].size());
    Signal output (input.size(), std::vector<float> (static_cast<size_t> (total)));
    std::vector<std::vector<float>> work (input.size(), std::vector<float> (static_cast<size_t> (maxBlock)));
    std::vector<std::vector<float>> out (input.size(), std::vector<float> (static_cast<size_t> (maxBlock)));

    bool calledMidway = false;
    for (int start = 0, k = 0; start < total; ++k)
    {
        if (midway && ! calledMidway && start >= total / 2)
        {
            midway (plugin);
            calledMidway = true;
        }
        const int n = std::min (blockSizes[static_cast<size_t> (k) % blockSizes.size()], total - start);
        const float* in[2] {};
        float* outs[2] {};
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto c = static_cast<size_t> (ch);
            std::copy_n (input[c].begin() + start, n, work[c].begin());
            std::fill (out[c].begin(), out[c].end(), 0.25f);
            in[ch] = work[c].data();
            outs[ch] = inPlace ? work[c].data() : out[c].data();
        }
        EXPECT_EQ (plugin.process (in, outs, channels, n, k == 0 ? changes : nullptr), kResultOk);
        for (int ch = 0; ch < channels; ++ch)
            std::copy_n (outs[ch], n, output[static_cast<size_t> (ch)].begin() + start);
        start += n;
    }
    return output;
}

Signal slice (const Signal& s, int from, int to)
{
    Signal part;
    for (const auto& ch : s)
        part.emplace_back (ch.begin() + from, ch.begin() + to);
    return part;
}

bool sameBits (const Signal& a, const Signal& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t ch = 0; ch < a.size(); ++ch)
        if (a[ch].size() != b[ch].size() || std::memcmp (a[ch].data(), b[ch].data(), a[ch].size() * sizeof (float)) != 0)
            return false;
    return true;
}

// Where two signals first differ, for the failure message.
std::string firstDifference (const Signal& a, const Signal& b)
{
    for (size_t ch = 0; ch < std::min (a.size(), b.size()); ++ch)
        for (size_t i = 0; i < std::min (a[ch].size(), b[ch].size()); ++i)
            if (std::memcmp (&a[ch][i], &b[ch][i], sizeof (float)) != 0)
                return "channel " + std::to_string (ch) + ", sample " + std::to_string (i) + ": " + std::to_string (a[ch][i])
                     + " against " + std::to_string (b[ch][i]);
    return "sizes differ";
}

bool allZero (const Signal& s)
{
    for (const auto& ch : s)
        for (float x : ch)
            if (x != 0.0f || std::signbit (x))
                return false;
    return true;
}

bool allFinite (const Signal& s)
{
    for (const auto& ch : s)
        for (float x : ch)
            if (! std::isfinite (x))
                return false;
    return true;
}

double rms (const Signal& s)
{
    double sum = 0.0;
    size_t count = 0;
    for (const auto& ch : s)
        for (float x : ch)
            sum += static_cast<double> (x) * x, ++count;
    return std::sqrt (sum / static_cast<double> (count));
}

// Every control away from its default, the character included: what a host sends with its
// first block when it opens a project.
void addMovedValues (PluginInstance& plugin, ParameterChanges& changes)
{
    const std::pair<const char*, const char*> values[] = { { "mix", "60" },   { "time", "250" }, { "feedback", "55" },
                                                           { "tone", "35" },  { "width", "40" },  { "drive", "70" },
                                                           { "lowcut", "150" } };
    const auto character = plugin.findParameter ("character");
    ASSERT_TRUE (character.has_value());
    changes.add (character->id, 0, 7.0 / character->stepCount); // Dub
    for (const auto& [key, text] : values)
    {
        const auto info = plugin.findParameter (key);
        ASSERT_TRUE (info.has_value()) << key;
        const auto normalized = plugin.textToValue (info->id, text);
        ASSERT_TRUE (normalized.has_value()) << key;
        changes.add (info->id, 0, *normalized);
    }
}

Vst::SpeakerArrangement arrangementFor (int channels)
{
    return channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
}

class CallOrderTest;

struct CallOrder
{
    const char* name;
    std::function<void (CallOrderTest&)> check;
};

// Names the row in test output instead of dumping its bytes.
void PrintTo (const CallOrder& row, std::ostream* os)
{
    *os << row.name;
}

class CallOrderTest : public BundleTest, public ::testing::WithParamInterface<CallOrder>
{
public:
    using BundleTest::makeInstance;
    using BundleTest::makeProcessingInstance;

    // A second instance, activated and processing before its first block, given the moved
    // values with that block: what every row is held against.
    Signal reference (const Signal& input, double rate = sampleRate)
    {
        auto plugin = makeProcessingInstance (rate, maxBlock, arrangementFor (static_cast<int> (input.size())));
        ParameterChanges changes;
        addMovedValues (*plugin, changes);
        return run (*plugin, input, { maxBlock }, &changes);
    }
};

// Blocks before setActive (true), the moved values in the first of them; then the host
// activates (and, with `processingFirst`, had already switched processing on).
void processBeforeActivation (CallOrderTest& t, int channels, bool processingFirst)
{
    auto plugin = t.makeInstance();
    ASSERT_EQ (plugin->setBusArrangements (arrangementFor (channels), arrangementFor (channels)), kResultOk);
    ASSERT_EQ (plugin->setupProcessing (sampleRate, maxBlock), kResultOk);
    // Hosts switch on the buses they feed before they process.
    plugin->component()->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    plugin->component()->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    if (processingFirst)
        plugin->setProcessing (true);

    ParameterChanges changes;
    addMovedValues (*plugin, changes);
    const auto early = run (*plugin, loudSignal (channels, 8 * maxBlock + 100), { maxBlock, 100, 1, 411 }, &changes);
    EXPECT_TRUE (allZero (early)) << "before activation: " << firstDifference (early, Signal (early.size(), std::vector<float> (early[0].size())));

    ASSERT_EQ (plugin->setActive (true), kResultOk);
    if (! processingFirst)
    {
        ASSERT_EQ (plugin->setProcessing (true), kResultOk);
    }

    const auto input = loudSignal (channels, static_cast<int> (sampleRate));
    const auto output = run (*plugin, input, { maxBlock });
    EXPECT_TRUE (allFinite (output));
    EXPECT_GT (rms (slice (output, 0, settledAt)), 0.1) << "no sound after activation";

    const auto expected = t.reference (input);
    const auto settled = slice (output, settledAt, static_cast<int> (sampleRate));
    const auto expectedSettled = slice (expected, settledAt, static_cast<int> (sampleRate));
    EXPECT_TRUE (sameBits (settled, expectedSettled)) << "from 100 ms on, " << firstDifference (settled, expectedSettled);
}

// The shapes in which hosts send a zero-sample call that only carries parameter changes.
enum class Flush
{
    noBuses,            // no buses at all
    nullChannelBuffers, // buses whose channel buffer array is null
    nullChannelPointers // buses whose channel pointers are null
};

// A zero-sample call of that shape carrying the moved values, then audio with none: the audio
// is what an instance given the values with its first audio block plays.
void parameterFlush (CallOrderTest& t, Flush shape)
{
    auto plugin = t.makeProcessingInstance (sampleRate, maxBlock);
    ParameterChanges changes;
    addMovedValues (*plugin, changes);

    Vst::Sample32* noChannels[2] { nullptr, nullptr };
    Vst::AudioBusBuffers in {}, out {};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = out.channelBuffers32 = shape == Flush::nullChannelPointers ? noChannels : nullptr;

    Vst::ProcessData data;
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = 0;
    data.numInputs = data.numOutputs = shape == Flush::noBuses ? 0 : 1;
    data.inputs = shape == Flush::noBuses ? nullptr : &in;
    data.outputs = shape == Flush::noBuses ? nullptr : &out;
    data.inputParameterChanges = &changes;
    EXPECT_EQ (plugin->processor()->process (data), kResultOk);

    const auto input = loudSignal (2, 24000);
    const auto output = run (*plugin, input, { maxBlock });
    const auto expected = t.reference (input);
    EXPECT_TRUE (sameBits (output, expected)) << firstDifference (output, expected);
}

// How a row plays its stream: block sizes in turn, in place or not, the process mode, and a call
// made halfway through.
struct Play
{
    std::vector<int> blockSizes { maxBlock };
    bool inPlace = false;
    int32 processMode = Vst::kRealtime;
    std::function<void (PluginInstance&)> midway;
};

// A row that plays a stream through a new active instance, the moved values with its first
// block, and must play what the reference plays.
CallOrder samePlay (const char* name, Play play)
{
    return { name, [play] (CallOrderTest& t) {
                const auto input = loudSignal (2, 48000);
                auto plugin = t.makeInstance();
                ASSERT_EQ (plugin->setupProcessing (sampleRate, maxBlock, play.processMode), kResultOk);
                ASSERT_EQ (plugin->setActive (true), kResultOk);
                ASSERT_EQ (plugin->setProcessing (true), kResultOk);
                ParameterChanges changes;
                addMovedValues (*plugin, changes);
                const auto output = run (*plugin, input, play.blockSizes, &changes, play.inPlace, play.midway);
                EXPECT_TRUE (allFinite (output));
                const auto expected = t.reference (input);
                EXPECT_TRUE (sameBits (output, expected)) << firstDifference (output, expected);
            } };
}

const CallOrder callOrders[] = {
    { "ProcessBeforeActivation", [] (CallOrderTest& t) { processBeforeActivation (t, 2, false); } },
    { "ProcessBeforeActivationWithProcessingOn", [] (CallOrderTest& t) { processBeforeActivation (t, 2, true); } },
    { "ProcessBeforeActivationMono", [] (CallOrderTest& t) { processBeforeActivation (t, 1, false); } },

    // Zero-sample calls that only carry parameter changes, in each shape hosts send them.
    { "ParameterFlushWithNoBuses", [] (CallOrderTest& t) { parameterFlush (t, Flush::noBuses); } },
    { "ParameterFlushWithNullChannelBuffers", [] (CallOrderTest& t) { parameterFlush (t, Flush::nullChannelBuffers); } },
    { "ParameterFlushWithNullChannelPointers", [] (CallOrderTest& t) { parameterFlush (t, Flush::nullChannelPointers); } },

    // Blocks of every size from 1 to the maximum play what whole blocks play.
    samePlay ("BlockSizesVaryingFromOneToTheMaximum", { { 1, maxBlock, 2, 3, 511, 64, 7, 256, 100 }, false, Vst::kRealtime, {} }),
    // The host hands the same buffers as input and output.
    samePlay ("InPlaceBuffers", { { maxBlock }, true, Vst::kRealtime, {} }),
    // Offline rendering plays what real time plays.
    samePlay ("OfflineMode", { { maxBlock }, false, Vst::kOffline, {} }),
    // Processing switched off and on again mid-stream changes nothing in what plays.
    samePlay ("ProcessingOffAndOnMidStream", { { maxBlock }, false, Vst::kRealtime, [] (PluginInstance& p) {
                  EXPECT_EQ (p.setProcessing (false), kResultOk);
                  EXPECT_EQ (p.setProcessing (true), kResultOk);
              } }),
    // Deactivation keeps the echoes: a host that goes on processing hears the same stream.
    samePlay ("ProcessAfterDeactivation", { { maxBlock }, false, Vst::kRealtime, [] (PluginInstance& p) {
                  EXPECT_EQ (p.setProcessing (false), kResultOk);
                  EXPECT_EQ (p.setActive (false), kResultOk);
              } }),

    // Activated again at another rate, the plug-in starts afresh at that rate with the values
    // it holds: once the mix and width ramps are over, it plays what a new instance plays there.
    { "ReactivationAtAnotherSampleRate",
      [] (CallOrderTest& t) {
          auto plugin = t.makeProcessingInstance (sampleRate, maxBlock);
          ParameterChanges changes;
          addMovedValues (*plugin, changes);
          run (*plugin, loudSignal (2, 24000), { maxBlock }, &changes);
          ASSERT_EQ (plugin->setProcessing (false), kResultOk);
          ASSERT_EQ (plugin->setActive (false), kResultOk);

          constexpr double otherRate = 96000.0;
          ASSERT_EQ (plugin->setupProcessing (otherRate, maxBlock), kResultOk);
          ASSERT_EQ (plugin->setActive (true), kResultOk);
          ASSERT_EQ (plugin->setProcessing (true), kResultOk);
          const auto input = loudSignal (2, 96000);
          const auto output = run (*plugin, input, { maxBlock });
          EXPECT_TRUE (allFinite (output));
          const auto expected = t.reference (input, otherRate);
          const auto settled = slice (output, 2 * settledAt, 96000);
          const auto expectedSettled = slice (expected, 2 * settledAt, 96000);
          EXPECT_TRUE (sameBits (settled, expectedSettled)) << firstDifference (settled, expectedSettled);
          // The echoes are those of the new rate: the 48 kHz stream's would come half as late.
          EXPECT_FALSE (sameBits (settled, slice (t.reference (input), 2 * settledAt, 96000)));
      } },
};

TEST_P (CallOrderTest, HoldsWhatTheRowExpects)
{
    GetParam().check (*this);
}

INSTANTIATE_TEST_SUITE_P (HostCallOrders, CallOrderTest, ::testing::ValuesIn (callOrders),
                          [] (const auto& row) { return std::string (row.param.name); });
} // namespace
