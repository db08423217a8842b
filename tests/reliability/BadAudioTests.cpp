// Hostile input at the harshest settings: the output must stay finite, a block that went
// non-finite must leave nothing behind, and a decaying tail must not turn subnormal.
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
using namespace reliability;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// Fills both channels of a block; `t` is the running sample index of the whole render.
using Signal = std::function<float (int channel, long t)>;

float square (long t, float amplitude, float hz)
{
    const auto period = static_cast<long> (sampleRate / hz);
    return (t % period) < period / 2 ? amplitude : -amplitude;
}

struct Render
{
    std::vector<float> left, right;

    bool allFinite() const
    {
        for (const auto* ch : { &left, &right })
            for (float x : *ch)
                if (! std::isfinite (x))
                    return false;
        return true;
    }

    long firstSubnormal() const
    {
        for (size_t i = 0; i < left.size(); ++i)
            if (isSubnormal (left[i]) || isSubnormal (right[i]))
                return static_cast<long> (i);
        return -1;
    }

    bool allZero() const
    {
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0.0f || right[i] != 0.0f)
                return false;
        return true;
    }
};

// Runs `numSamples` of `signal` through the processor in blocks of blockSize.
Render render (CorvelaneProcessor& p, long& t, long numSamples, const Signal& signal)
{
    Render out;
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (long done = 0; done < numSamples;)
    {
        const int n = static_cast<int> (std::min<long> (blockSize, numSamples - done));
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
                block.setSample (c, i, signal (c, t + i));
        processInPlace (p, block);
        for (int i = 0; i < n; ++i)
        {
            out.left.push_back (block.getSample (0, i));
            out.right.push_back (block.getSample (1, i));
        }
        done += n;
        t += n;
    }
    return out;
}

long seconds (double s) { return static_cast<long> (s * sampleRate); }

struct Harsh
{
    int character;
    float drive;
};

std::string nameOf (const ::testing::TestParamInfo<Harsh>& info)
{
    return std::string (characterPresets[info.param.character].name) + "_drive" + std::to_string (static_cast<int> (info.param.drive));
}

class BadAudio : public ::testing::TestWithParam<Harsh>
{
protected:
    // Feedback 100 %, modulation 100 %, the drive under test, mix 50 % so that the 0.01
    // scaling is exact and dry and wet both reach the output.
    std::unique_ptr<CorvelaneProcessor> makeHarsh()
    {
        auto p = std::make_unique<CorvelaneProcessor>();
        setPlain (*p, "character", static_cast<float> (GetParam().character));
        setPlain (*p, "feedback", 100.0f);
        setPlain (*p, "modulation", 100.0f);
        setPlain (*p, "drive", GetParam().drive);
        setPlain (*p, "mix", 50.0f);
        // Preparing twice leaves the mix and width ramps settled at the parameter values,
        // as they are in a processor that has been running for a while.
        p->setRateAndBufferSizeDetails (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
        p->prepareToPlay (sampleRate, blockSize);
        return p;
    }
};

TEST_P (BadAudio, NonFiniteInputSilencesTheBlockAndLeavesNothingBehind)
{
    auto p = makeHarsh();
    long t = 0;
    const Signal fullScaleSquare = [] (int, long i) { return square (i, 1.0f, 110.0f); };
    const Signal silence = [] (int, long) { return 0.0f; };

    struct Injection
    {
        const char* what;
        int channel; // -1: both
        float value;
    };
    const Injection injections[] = {
        { "NaN in the left channel", 0, std::numeric_limits<float>::quiet_NaN() },
        { "+Inf in the right channel only", 1, std::numeric_limits<float>::infinity() },
        { "-Inf in both channels", -1, -std::numeric_limits<float>::infinity() },
    };

    for (const auto& injection : injections)
    {
        SCOPED_TRACE (injection.what);

        // Fill the lines with loud echoes first: whatever survived the bad block would show.
        const auto warm = render (*p, t, seconds (1.5), fullScaleSquare);
        ASSERT_TRUE (warm.allFinite());

        const long badAt = t + 100;
        const auto bad = render (*p, t, blockSize, [&] (int c, long i) {
            if (i == badAt && (injection.channel < 0 || injection.channel == c))
                return injection.value;
            return square (i, 1.0f, 110.0f);
        });
        EXPECT_TRUE (bad.allZero()) << "the block that carried a non-finite sample must be silent";

        // From here on the processor must behave exactly like a fresh one with the same
        // settings: one second of silence stays silent (no echo of the past), and the same
        // input then gives the same output, bit for bit (delay, filters, oscillators reset).
        auto fresh = makeHarsh();
        long tFresh = 0;
        const auto afterSilence = render (*p, t, seconds (1.0), silence);
        const auto freshSilence = render (*fresh, tFresh, seconds (1.0), silence);
        EXPECT_TRUE (afterSilence.allZero()) << "echoes from before the bad block came back";

        const auto after = render (*p, t, seconds (0.5), fullScaleSquare);
        tFresh = t - seconds (0.5);
        const auto freshAfter = render (*fresh, tFresh, seconds (0.5), fullScaleSquare);
        EXPECT_EQ (after.left, freshAfter.left);
        EXPECT_EQ (after.right, freshAfter.right);
    }
}

TEST_P (BadAudio, OutputStaysFiniteForExtremeButFiniteInput)
{
    auto p = makeHarsh();
    long t = 0;
    std::mt19937 rng (7u);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    struct Case
    {
        const char* what;
        double duration;
        Signal signal;
    };
    const Case cases[] = {
        { "full-scale square 110 Hz", 4.0, [] (int, long i) { return square (i, 1.0f, 110.0f); } },
        { "full-scale square at a quarter of the sample rate", 2.0, [] (int c, long i) { return ((i >> 1) & 1) == c ? 1.0f : -1.0f; } },
        { "subnormal noise", 2.0, [&] (int, long) {
              const float m = std::ldexp (unit (rng), -126 - static_cast<int> (unit (rng) * 23.0f));
              return unit (rng) < 0.5f ? m : -m; } },
        { "largest finite floats", 1.0, [] (int, long i) { return square (i, FLT_MAX, 220.0f); } },
        { "smallest normal and largest floats mixed", 1.0, [] (int c, long i) { return (i + c) % 3 == 0 ? FLT_MAX : FLT_MIN; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto out = render (*p, t, seconds (c.duration), c.signal);
        EXPECT_TRUE (out.allFinite());
        EXPECT_EQ (out.firstSubnormal(), -1);
    }
}

std::vector<Harsh> allHarshCases()
{
    std::vector<Harsh> cases;
    for (int c = 0; c < numCharacters; ++c)
        for (float drive : { 0.0f, 100.0f })
            cases.push_back ({ c, drive });
    return cases;
}

INSTANTIATE_TEST_SUITE_P (EveryCharacter, BadAudio, ::testing::ValuesIn (allHarshCases()), nameOf);

// A long decay into silence, where a processor without flush-to-zero would produce
// subnormal numbers for many seconds (and pay for them on most CPUs).
class SilentTail : public ::testing::TestWithParam<int>
{
};

TEST_P (SilentTail, NeverOutputsASubnormalNumber)
{
    auto p = makePrepared (sampleRate, blockSize);
    setPlain (*p, "character", static_cast<float> (GetParam()));
    setPlain (*p, "feedback", 90.0f);
    setPlain (*p, "time", 40.0f); // many repeats per second: the decay reaches the bottom early
    setPlain (*p, "mix", 100.0f);

    long t = 0;
    std::mt19937 rng (11u);
    std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
    const auto burst = render (*p, t, seconds (0.5), [&] (int, long) { return noise (rng); });
    ASSERT_TRUE (burst.allFinite());

    const auto tail = render (*p, t, seconds (60.0), [] (int, long) { return 0.0f; });
    EXPECT_TRUE (tail.allFinite());
    const long at = tail.firstSubnormal();
    EXPECT_EQ (at, -1) << "first subnormal " << (at >= 0 ? tail.left[static_cast<size_t> (at)] : 0.0f) << " at "
                       << static_cast<double> (at) / sampleRate << " s into the tail";
}

INSTANTIATE_TEST_SUITE_P (EveryCharacter, SilentTail, ::testing::Range (0, numCharacters),
                          [] (const auto& characterInfo) { return std::string (characterPresets[characterInfo.param].name); });
} // namespace
