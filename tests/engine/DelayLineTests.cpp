#include "EngineTestSupport.h"

#include <cstring>
#include <limits>

using namespace enginetest;

// ---------------------------------------------------------------------------------------------
// Sizing

struct SizeCase
{
    int requested;
    int expectedLength;
    friend void PrintTo (const SizeCase& c, std::ostream* os) { *os << c.requested << "_to_" << c.expectedLength; }
};

class DelayLineSize : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P (DelayLineSize, RoundsUpToAPowerOfTwoOfAtLeastFour)
{
    const auto c = GetParam();
    DelayLine line;
    line.setSize (c.requested);
    EXPECT_EQ ((int) line.buffer.size(), c.expectedLength);
    EXPECT_EQ (line.mask, c.expectedLength - 1);
    EXPECT_EQ (line.writeIndex, 0);
    for (float d : { 2.0f, 2.5f, (float) c.expectedLength - 3.0f })
        EXPECT_EQ (line.read (d), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Lengths, DelayLineSize,
                          ::testing::Values (SizeCase { -3, 4 }, SizeCase { 0, 4 }, SizeCase { 1, 4 },
                                             SizeCase { 4, 4 }, SizeCase { 5, 8 }, SizeCase { 8, 8 },
                                             SizeCase { 9, 16 }, SizeCase { 274, 512 },
                                             SizeCase { 262144, 262144 }, SizeCase { 262145, 524288 }));

TEST (DelayLine, ResizingToTheSameLengthClearsAndRewinds)
{
    DelayLine line;
    line.setSize (8);
    for (int i = 1; i <= 11; ++i)
        line.write ((float) i);
    ASSERT_EQ (line.writeIndex, 3);

    line.setSize (8);
    EXPECT_EQ (line.writeIndex, 0);
    EXPECT_EQ (line.buffer, std::vector<float> (8, 0.0f));
}

// ---------------------------------------------------------------------------------------------
// Whole-sample reads and the delay clamp

TEST (DelayLine, WholeDelayReturnsTheValueWrittenThatManyWritesAgo)
{
    DelayLine line;
    line.setSize (16);
    for (int v = 1; v <= 40; ++v) // wraps the ring twice and a half
        line.write ((float) v);

    // The next write would be 41, so a delay of D reads 41 - D.
    for (int d = 2; d <= 13; ++d)
        EXPECT_EQ (line.read ((float) d), (float) (41 - d)) << "delay " << d;
}

TEST (DelayLine, DelaysOutsideTwoToLengthMinusThreeAreClamped)
{
    DelayLine line;
    line.setSize (16);
    for (int v = 1; v <= 40; ++v)
        line.write ((float) v);

    for (float d : { 1.999f, 1.0f, 0.5f, 0.0f, -7.0f, -std::numeric_limits<float>::infinity() })
        EXPECT_EQ (line.read (d), 39.0f) << "delay " << d; // as delay 2
    for (float d : { 13.001f, 16.0f, 1000.0f, std::numeric_limits<float>::infinity() })
        EXPECT_EQ (line.read (d), 28.0f) << "delay " << d; // as delay L - 3 = 13

    // A NaN delay (only reachable from NaN controls) must still read inside the buffer.
    EXPECT_EQ (line.read (std::numeric_limits<float>::quiet_NaN()), 28.0f);
}

TEST (DelayLine, ReadAtWriteIndexZeroWrapsToTheEnd)
{
    DelayLine line;
    line.setSize (8);
    for (int v = 1; v <= 8; ++v)
        line.write ((float) v);
    ASSERT_EQ (line.writeIndex, 0);

    EXPECT_EQ (line.read (2.0f), 7.0f); // position 8 - 2 = 6
    // Between slots 5 and 6 (values 6 and 7) on a straight line: exactly halfway.
    EXPECT_EQ (line.read (2.5f), 6.5f);
}

// ---------------------------------------------------------------------------------------------
// Interpolation

TEST (DelayLine, InterpolatesAStraightLineExactly)
{
    // y-1..y2 = 1, 2, 3, 4 around position 3.25 of an 8-sample line (write index 0, delay 4.75).
    DelayLine line;
    line.setSize (8);
    line.buffer = { 0, 0, 1, 2, 3, 4, 0, 0 };
    EXPECT_EQ (line.read (4.75f), 2.25f);
}

// One neighbour at 1, the others at 0: the read returns that neighbour's Catmull-Rom weight.
//   t = 0.5:  -0.0625, 0.5625, 0.5625, -0.0625
//   t = 0.25: (-t^3 + 2t^2 - t)/2 = -0.0703125, (3t^3 - 5t^2 + 2)/2 = 0.8671875,
//             (-3t^3 + 4t^2 + t)/2 = 0.2265625, (t^3 - t^2)/2 = -0.0234375
// All are dyadic, so the single-precision result is exact. The neighbours sit across the end
// of the ring so that every index wrap is exercised.
struct WeightCase
{
    int writeIndex;
    float delay;
    int hotNeighbour; // -1, 0, 1 or 2
    float expected;
    friend void PrintTo (const WeightCase& c, std::ostream* os)
    {
        *os << "write" << c.writeIndex << "_delay" << c.delay << "_neighbour" << c.hotNeighbour;
    }
};

class CatmullRomWeight : public ::testing::TestWithParam<WeightCase>
{
};

TEST_P (CatmullRomWeight, OneHotNeighbourGivesItsWeight)
{
    const auto c = GetParam();
    DelayLine line;
    line.setSize (8);
    line.writeIndex = c.writeIndex;

    // Position p = writeIndex - delay (+ 8 when negative); i = floor(p).
    float p = (float) c.writeIndex - c.delay;
    if (p < 0.0f)
        p += 8.0f;
    const int i = (int) p;
    line.buffer[(size_t) ((i + c.hotNeighbour) & 7)] = 1.0f;

    EXPECT_EQ (line.read (c.delay), c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    Weights, CatmullRomWeight,
    ::testing::Values (
        // write index 3, delay 2.5: p = 0.5, neighbours at slots 7, 0, 1, 2
        WeightCase { 3, 2.5f, -1, -0.0625f }, WeightCase { 3, 2.5f, 0, 0.5625f },
        WeightCase { 3, 2.5f, 1, 0.5625f }, WeightCase { 3, 2.5f, 2, -0.0625f },
        // write index 3, delay 2.75: p = 0.25
        WeightCase { 3, 2.75f, -1, -0.0703125f }, WeightCase { 3, 2.75f, 0, 0.8671875f },
        WeightCase { 3, 2.75f, 1, 0.2265625f }, WeightCase { 3, 2.75f, 2, -0.0234375f },
        // write index 1, delay 2.75: p = 6.25, neighbours at slots 5, 6, 7, 0
        WeightCase { 1, 2.75f, -1, -0.0703125f }, WeightCase { 1, 2.75f, 0, 0.8671875f },
        WeightCase { 1, 2.75f, 1, 0.2265625f }, WeightCase { 1, 2.75f, 2, -0.0234375f }));

// ---------------------------------------------------------------------------------------------
// Whole-sample reads (the diffusers' shortcut) must be the cubic at fraction 0, bit for bit

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

TEST (DelayLine, WholeReadMatchesTheCubicAtFractionZeroForAwkwardValues)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DelayLine line;
    line.setSize (16);
    line.buffer = { 0.25f, -0.0f, 1.0f, 3.0e38f, -3.0e38f, 1.0e-40f, -1.0e-40f, 0.0f,
                    inf, -0.5f, nan, 2.0f, -0.0f, -inf, 1.0e36f, -7.0f };
    for (int w = 0; w < 16; ++w)
    {
        line.writeIndex = w;
        for (int d = -1; d <= 17; ++d)
            EXPECT_TRUE (sameBits (line.readWhole (d), line.read ((float) d))) << "write " << w << " delay " << d;
    }
}

TEST (DelayLine, ZeroFractionKeepsTheCubicsSignedZerosAndNaNs)
{
    // Write index 3, delay 3: y0 is slot 0, y-1 slot 15, y1 slot 1, y2 slot 2.
    DelayLine line;
    line.setSize (16);
    line.writeIndex = 3;
    auto at = [&line] (float ym1, float y0, float y1, float y2) {
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
        line.buffer[15] = ym1;
        line.buffer[0] = y0;
        line.buffer[1] = y1;
        line.buffer[2] = y2;
        return std::make_pair (line.read (3.0f), line.readWhole (3));
    };

    // y0 = -0, y1 = 1: c1 = 0.5, c2 = 2, c3 = -1.5; ((-1.5 * 0 + 2) * 0 + 0.5) * 0 = +0;
    // +0 + -0 = +0.
    auto r = at (0.0f, -0.0f, 1.0f, 0.0f);
    EXPECT_EQ (r.first, 0.0f);
    EXPECT_FALSE (std::signbit (r.first));
    EXPECT_FALSE (std::signbit (r.second));
    // y0 = -0, y1 = -1: c1 = -0.5, so the added zero is -0 and -0 + -0 = -0.
    r = at (0.0f, -0.0f, -1.0f, 0.0f);
    EXPECT_TRUE (std::signbit (r.first));
    EXPECT_TRUE (std::signbit (r.second));
    // An infinite neighbour makes c1..c3 non-finite and the read NaN even at fraction 0.
    r = at (std::numeric_limits<float>::infinity(), 1.0f, 0.0f, 0.0f);
    EXPECT_TRUE (std::isnan (r.first));
    EXPECT_TRUE (std::isnan (r.second));
    // So do finite neighbours whose difference overflows: (-3e38 - 3e38) * 0.5 = -inf.
    r = at (3.0e38f, 1.0f, -3.0e38f, 0.0f);
    EXPECT_TRUE (std::isnan (r.first));
    EXPECT_TRUE (std::isnan (r.second));
    // Ordinary neighbours leave y0 itself.
    r = at (0.3f, -0.7f, 12.0f, -1.0e30f);
    EXPECT_EQ (r.first, -0.7f);
    EXPECT_EQ (r.second, -0.7f);
}

// ---------------------------------------------------------------------------------------------
// Sample counts

struct MsCase
{
    float ms;
    double sampleRate;
    int expected;
    friend void PrintTo (const MsCase& c, std::ostream* os) { *os << c.ms << "ms_at_" << c.sampleRate; }
};

class MsToSamples : public ::testing::TestWithParam<MsCase>
{
};

TEST_P (MsToSamples, RoundsHalfAwayFromZeroAndIsAtLeastOne)
{
    const auto c = GetParam();
    EXPECT_EQ (msToSamples (c.ms, c.sampleRate), c.expected);
}

INSTANTIATE_TEST_SUITE_P (
    Values, MsToSamples,
    ::testing::Values (MsCase { 60.0f, 44100.0, 2646 },    // 2646.0
                       MsCase { 6.13f, 44100.0, 270 },     // 270.33
                       MsCase { 14.29f, 96000.0, 1372 },   // 1371.84 rounds up
                       MsCase { 19.87f, 96000.0, 1908 },   // 1907.52 rounds up
                       MsCase { 12.5f, 1000.0, 13 },       // exactly 12.5: away from zero
                       MsCase { 22.5f, 1000.0, 23 },       // exactly 22.5: away from zero
                       MsCase { 0.02f, 44100.0, 1 },       // 0.882
                       MsCase { 0.01f, 44100.0, 1 },       // 0.441 rounds to 0, raised to 1
                       MsCase { 0.0f, 48000.0, 1 }, MsCase { -10.0f, 48000.0, 1 }));

// ---------------------------------------------------------------------------------------------
// Saturation law

TEST (DriveShape, IsTanhNormalisedToUnityAndBypassedAtZeroAmount)
{
    for (float x : { -3.0f, -0.25f, 0.0f, 0.7f, 12.0f })
    {
        EXPECT_EQ (driveShape (x, 0.0f), x);
        EXPECT_EQ (driveShape (x, -0.5f), x);
    }

    // amount 0.5: k = 0.5 * 5 + 1 = 3.5
    EXPECT_EQ (driveShape (0.1f, 0.5f), std::tanh (3.5f * 0.1f) / std::tanh (3.5f));
    EXPECT_NEAR (driveShape (0.1f, 0.5f), 0.33637f / 0.99818f, 1e-4f);
    for (float amount : { 0.05f, 0.5f, 1.0f, 3.0f })
    {
        EXPECT_EQ (driveShape (1.0f, amount), 1.0f);
        EXPECT_EQ (driveShape (-1.0f, amount), -1.0f);
    }
}

// ---------------------------------------------------------------------------------------------
// Diffusers, through the engine's feedback chain with the stages before them made transparent

TEST (Diffuser, SingleAllPassImpulseResponse)
{
    // "Dub" runs one diffuser; at 44100 Hz its delay is round(6.13 * 44.1) = 270 samples.
    constexpr int K = 270;
    for (float g : { 0.48f, 0.0f })
    {
        DelayEngine e;
        prepareWith (e, 44100.0, dub, Controls {});
        ASSERT_EQ (Inspector::activeDiffusers (e), 1);
        ASSERT_EQ (Inspector::channel (e, 0).diffusers[0].delaySamples, (float) K);
        Inspector::channel (e, 0).diffusers[0].gain = g;

        std::vector<float> y;
        for (int n = 0; n < 4 * K; ++n)
            y.push_back (Inspector::feedThroughLaterStages (e, 0, n == 0 ? 1.0f : 0.0f));

        // y[n] = -g x[n] + x[n-K] + g y[n-K], evaluated as the step does it:
        //   n = 0:  v = 0, u = 1,        y = 0 - 1 * g
        //   n = K:  v = 1, u = g,        y = 1 - g * g
        //   n = 2K: v = g, u = g * g,    y = g - (g * g) * g
        //   n = 3K: v = g*g, u = (g*g)*g, y = g*g - ((g*g)*g)*g
        std::vector<float> expected (4 * K, 0.0f);
        expected[0] = -(1.0f * g);
        expected[K] = 1.0f - g * g;
        expected[2 * K] = g - (g * g) * g;
        expected[3 * K] = g * g - ((g * g) * g) * g;
        EXPECT_EQ (y, expected) << "gain " << g;
    }
}

TEST (Diffuser, FourStageCascadeIsAnAllPass)
{
    // "Diffuse": four diffusers of gain 0.72 and 270, 428, 630 and 876 samples at 44100 Hz.
    DelayEngine e;
    prepareWith (e, 44100.0, diffuse, Controls {});
    ASSERT_EQ (Inspector::activeDiffusers (e), 4);
    const float g = 0.72f;

    double energy = 0.0;
    std::vector<float> head;
    for (int n = 0; n < 88200; ++n)
    {
        const float y = Inspector::feedThroughLaterStages (e, 0, n == 0 ? 1.0f : 0.0f);
        energy += (double) y * (double) y;
        if (n <= 270)
            head.push_back (y);
    }

    // Each stage passes its input through scaled by -g at once: (-g)^4 = ((g * g) * g) * g.
    EXPECT_EQ (head[0], ((g * g) * g) * g);
    // Nothing more until the shortest stage's delay comes round.
    EXPECT_TRUE (allZero (std::vector<float> (head.begin() + 1, head.begin() + 270)));
    EXPECT_NE (head[270], 0.0f);
    // A chain of all-passes keeps the impulse's energy.
    EXPECT_NEAR (energy, 1.0, 1e-4);
}
