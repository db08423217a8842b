#include "EngineTestSupport.h"

#include <limits>

using namespace enginetest;

namespace
{
double energy (const std::vector<float>& v, int from, int to)
{
    double e = 0.0;
    for (int i = from; i < to; ++i)
        e += (double) v[(size_t) i] * (double) v[(size_t) i];
    return e;
}

bool zeroBetween (const std::vector<float>& v, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (v[(size_t) i] != 0.0f)
            return false;
    return true;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Character signatures

// Delay times are chosen so that (ms * 0.001) * 48000 is a whole number in single precision:
// the read then lands exactly on one written sample and the echo is bit-exact.
struct EchoCase
{
    float timeMs;
    int delaySamples; // at 48000 Hz, after the 5..2920 ms clamp
    friend void PrintTo (const EchoCase& c, std::ostream* os) { *os << c.timeMs << "ms"; }
};

class DigitalEcho : public ::testing::TestWithParam<EchoCase>
{
};

TEST_P (DigitalEcho, OneEchoAtTheDelayShapedByTheHighCutAlone)
{
    const auto c = GetParam();
    Controls k;
    k.timeMs = c.timeMs;
    k.highCutHz = 9000.0f;
    DelayEngine e;
    prepareWith (e, 48000.0, digital, k);

    const int n = c.delaySamples + 1000;
    auto buffer = silence (2, n);
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    runBlocks (e, k, buffer, 512);

    // The tap is the unit impulse moved to the delay; the wet signal is its one-pole high cut,
    // h[0] = coef, h[m] = (0 - h[m-1]) * coef + h[m-1]. Mix 1 and width 1 give the wet alone.
    const float coef = 1.0f - std::exp ((9000.0f * -6.2831855f) / 48000.0f);
    std::vector<float> expected;
    float state = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        state = onePole (state, i == c.delaySamples ? 1.0f : 0.0f, coef);
        expected.push_back (outLeft (state, state, 1.0f, 1.0f, i == 0 ? 1.0f : 0.0f));
    }
    EXPECT_EQ (expected[(size_t) c.delaySamples], coef);
    EXPECT_TRUE (sameSamples (samples (buffer, 0), expected));
    EXPECT_TRUE (sameSamples (samples (buffer, 1), expected));
}

INSTANTIATE_TEST_SUITE_P (Times, DigitalEcho,
                          ::testing::Values (EchoCase { 30.0f, 1440 },
                                             EchoCase { 2920.0f, 140160 }, // the longest delay
                                             EchoCase { 6000.0f, 140160 })); // lowered to 2920 ms

TEST (DigitalEcho, NoEchoComesSoonerThanFiveMs)
{
    for (float timeMs : { 5.0f, 1.0f, 0.0f, -20.0f })
    {
        Controls k;
        k.timeMs = timeMs;
        DelayEngine e;
        prepareWith (e, 48000.0, digital, k);
        auto buffer = silence (2, 600);
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        runBlocks (e, k, buffer, 512);
        const auto left = samples (buffer, 0);
        // 5 ms at 48000 Hz is 240 samples; the high cut's first output is its coefficient.
        EXPECT_TRUE (zeroBetween (left, 0, 240)) << timeMs;
        EXPECT_NEAR (left[240], coefficientFor (20000.0f, 48000.0f), 1e-4f) << timeMs;
    }
}

TEST (DigitalRepeats, EachRepeatPassesTheLowCutAndToneOnceMore)
{
    // Digital: no modulation, saturation, quantiser, hold or diffusers, and tone blend 0, so
    // the feedback is gain * lowpass_tone(x - lowpass_lowcut(x)) of the tap.
    Controls k;
    k.timeMs = 30.0f; // 1440 samples
    k.feedback = 0.6f;
    k.lowCutHz = 200.0f;
    k.tone = 0.3f;
    k.highCutHz = 9000.0f;
    DelayEngine e;
    prepareWith (e, 48000.0, digital, k);

    constexpr int d = 1440, n = 4 * d + 200;
    auto buffer = silence (2, n);
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    runBlocks (e, k, buffer, 256);

    const float sr = 48000.0f;
    const float lowCoef = coefficientFor (200.0f, sr);
    const float toneCoef = coefficientFor (std::pow (5.0f, 0.3f * 2.4f - 1.4f) * 18000.0f, sr);
    const float highCoef = coefficientFor (9000.0f, sr);
    const float gain = 1.0f * 0.6f;

    std::vector<float> written (n, 0.0f), expected;
    float low = 0.0f, tone = 0.0f, high = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        const float in = i == 0 ? 1.0f : 0.0f;
        const float tap = i >= d ? written[(size_t) (i - d)] : 0.0f;
        low = onePole (low, tap, lowCoef);
        const float hp = tap - low;
        tone = onePole (tone, hp, toneCoef);
        written[(size_t) i] = tone * gain + in;
        high = onePole (high, tap, highCoef);
        expected.push_back (outLeft (high, high, 1.0f, 1.0f, in));
    }
    EXPECT_TRUE (sameSamples (samples (buffer, 0), expected));
    EXPECT_TRUE (sameSamples (samples (buffer, 1), expected));
    EXPECT_GT (energy (expected, 3 * d, 4 * d), 0.0); // the model really has a third repeat
}

TEST (Ping, EchoesAlternateFromTheLeft)
{
    Controls k;
    k.timeMs = 30.0f; // 1440 samples
    k.feedback = 0.5f;
    DelayEngine e;
    prepareWith (e, 48000.0, ping, k);

    constexpr int d = 1440;
    auto buffer = silence (2, 4 * d);
    buffer.setSample (0, 0, 1.0f); // left input only
    runBlocks (e, k, buffer, 512);
    const auto left = samples (buffer, 0), right = samples (buffer, 1);

    // Echo 1 on the left; its processed feedback crosses into the right line.
    EXPECT_TRUE (zeroBetween (left, 0, d));
    EXPECT_NE (left[d], 0.0f);
    EXPECT_TRUE (zeroBetween (right, 0, 2 * d));
    // Echo 2 on the right; the left line received nothing to repeat.
    EXPECT_NE (right[2 * d], 0.0f);
    EXPECT_TRUE (zeroBetween (left, 2 * d, 3 * d));
    // Echo 3 back on the left; the right only carries the low cut's settling.
    EXPECT_NE (left[3 * d], 0.0f);
    EXPECT_GT (energy (left, 3 * d, 4 * d), 100.0 * energy (right, 3 * d, 4 * d));
}

TEST (Multi, FourTapsEvenlySpacedWithDecayWeights)
{
    // 200 ms at 48000 Hz: d = 9600 on the left; the right adds 6 ms (288): 9888.
    Controls k;
    k.timeMs = 200.0f;
    k.highCutHz = 12000.0f;
    DelayEngine e;
    prepareWith (e, 48000.0, multi, k);

    const int n = 9888 + 400;
    auto buffer = silence (2, n);
    buffer.setSample (0, 0, 1.0f);
    buffer.setSample (1, 0, 1.0f);
    runBlocks (e, k, buffer, 512);

    // Tap j of 4 weighs 0.62^(3 - j), read at (j + 1)/4 of the delay; normalised by the sum.
    const float w[4] = { std::pow (0.62f, 3.0f), std::pow (0.62f, 2.0f), std::pow (0.62f, 1.0f),
                         std::pow (0.62f, 0.0f) };
    const float wsum = ((w[0] + w[1]) + w[2]) + w[3];
    EXPECT_NEAR (w[0] / wsum, 0.106f, 0.0005f);
    EXPECT_NEAR (w[1] / wsum, 0.171f, 0.0005f);
    EXPECT_NEAR (w[2] / wsum, 0.276f, 0.0005f);
    EXPECT_NEAR (w[3] / wsum, 0.446f, 0.0005f);

    const float coef = coefficientFor (12000.0f, 48000.0f);
    std::vector<float> tapL (n, 0.0f), tapR (n, 0.0f);
    for (int j = 0; j < 4; ++j)
    {
        tapL[(size_t) (2400 * (j + 1))] = w[j] / wsum; // 9600 / 4 apart
        tapR[(size_t) (2472 * (j + 1))] = w[j] / wsum; // 9888 / 4 apart
    }
    std::vector<float> expectedL, expectedR;
    float sL = 0.0f, sR = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        sL = onePole (sL, tapL[(size_t) i], coef);
        sR = onePole (sR, tapR[(size_t) i], coef);
        const float in = i == 0 ? 1.0f : 0.0f;
        expectedL.push_back (outLeft (sL, sR, 1.0f, 1.0f, in));
        expectedR.push_back (outRight (sL, sR, 1.0f, 1.0f, in));
    }
    EXPECT_TRUE (sameSamples (samples (buffer, 0), expectedL));
    EXPECT_TRUE (sameSamples (samples (buffer, 1), expectedR));
}

// One step of the feedback chain for the characters without quantiser, hold or diffusers:
// low cut (x minus a one-pole low-pass), tone low-pass, blend with the low cut's output when
// the blend is above 0, then tanh(k y) / tanh(k) with k = (saturation * drive) * 5 + 1.
struct ChainCase
{
    int character;
    float minLowCutHz, toneBaseHz, toneBlend, saturation; // the row's values
    friend void PrintTo (const ChainCase& c, std::ostream* os) { *os << characterPresets[c.character].name; }
};

class FeedbackChain : public ::testing::TestWithParam<ChainCase>
{
};

TEST_P (FeedbackChain, LowCutToneBlendAndSaturationInOrder)
{
    const auto c = GetParam();
    Controls k;
    k.lowCutHz = 20.0f;
    k.tone = 0.35f;
    k.drive = 0.8f;
    DelayEngine e;
    prepareWith (e, 44100.0, c.character, k);

    const float sr = 44100.0f;
    const float lowCoef = coefficientFor (c.minLowCutHz, sr);
    const float toneCoef = coefficientFor (std::pow (5.0f, 0.35f * 2.4f - 1.4f) * c.toneBaseHz, sr);
    const float amount = c.saturation * 0.8f;
    const float drive = amount * 5.0f + 1.0f;

    auto input = noise (1, 300, 13, 1.5f);
    float low = 0.0f, tone = 0.0f;
    for (int i = 0; i < 300; ++i)
    {
        const float x = input.getSample (0, i);
        low = onePole (low, x, lowCoef);
        const float hp = x - low;
        tone = onePole (tone, hp, toneCoef);
        float y = tone;
        if (c.toneBlend > 0.0f)
            y = (y - hp) * c.toneBlend + hp;
        if (amount > 0.0f)
            y = std::tanh (drive * y) / std::tanh (drive);
        ASSERT_EQ (e.processFeedback (1, x), y) << "sample " << i;
    }
}

INSTANTIATE_TEST_SUITE_P (Characters, FeedbackChain,
                          ::testing::Values (ChainCase { tape, 90.0f, 6200.0f, 0.55f, 0.45f },
                                             ChainCase { digital, 30.0f, 18000.0f, 0.0f, 0.0f },
                                             ChainCase { ping, 80.0f, 11000.0f, 0.22f, 0.12f },
                                             ChainCase { duck, 70.0f, 12000.0f, 0.2f, 0.1f }));

TEST (Crush, QuantisesToAn128thAndHoldsForFourCalls)
{
    DelayEngine e;
    prepareWith (e, 44100.0, crush, Controls {}); // drive 0: no saturation
    // With the low cut and tone made transparent the feedback is hold(quantise(x)).
    // Step 2 / 2^8 = 1/128; roundf sends halves away from zero.
    struct Call
    {
        float x, expected;
    };
    const Call calls[] = {
        { 0.9f, 0.0f }, { -0.4f, 0.0f }, { 0.2f, 0.0f },     // calls 1-3: nothing held yet
        { 0.3f, 38.0f / 128.0f },                           // 38.4 -> 38
        { 0.9f, 38.0f / 128.0f }, { -0.7f, 38.0f / 128.0f }, { 0.1f, 38.0f / 128.0f },
        { 2.5f / 128.0f, 3.0f / 128.0f },                   // 2.5 -> 3
        { 0.5f, 3.0f / 128.0f }, { 0.5f, 3.0f / 128.0f }, { 0.5f, 3.0f / 128.0f },
        { -2.5f / 128.0f, -3.0f / 128.0f },                 // -2.5 -> -3
        { 0.0f, -3.0f / 128.0f }, { 0.0f, -3.0f / 128.0f }, { 0.0f, -3.0f / 128.0f },
        { 1.7f, 218.0f / 128.0f },                          // 217.6 -> 218: no clipping at 1
    };
    int call = 1;
    for (const auto& c : calls)
    {
        EXPECT_EQ (Inspector::feedThroughLaterStages (e, 0, c.x), c.expected) << "call " << call;
        ++call;
    }
    // The other channel holds on its own count.
    EXPECT_EQ (Inspector::channel (e, 1).holdCounter, 0.0f);
}

TEST (Crush, WithItsRealFiltersAndDriveTheFeedbackStillStepsAndHolds)
{
    Controls k;
    k.drive = 0.7f;
    k.tone = 0.8f;
    DelayEngine e;
    prepareWith (e, 44100.0, crush, k);
    auto input = noise (1, 400, 11, 0.9f);

    float previous = 0.0f;
    for (int call = 1; call <= 400; ++call)
    {
        const float y = e.processFeedback (0, input.getSample (0, call - 1));
        EXPECT_EQ (y * 128.0f, std::round (y * 128.0f)) << "call " << call;
        if (call % 4 != 0)
        {
            EXPECT_EQ (y, previous) << "call " << call;
        }
        previous = y;
    }
    EXPECT_NE (previous, 0.0f);
}

TEST (Bucket, QuantisesToA512thWithoutHolding)
{
    Controls k;
    k.drive = 0.4f;
    DelayEngine e;
    prepareWith (e, 44100.0, bucket, k);
    auto input = noise (1, 64, 5, 0.9f);
    int changes = 0;
    float previous = 0.0f;
    for (int call = 0; call < 64; ++call)
    {
        const float y = e.processFeedback (1, input.getSample (0, call));
        EXPECT_EQ (y * 512.0f, std::round (y * 512.0f)) << "call " << call;
        changes += y != previous ? 1 : 0;
        previous = y;
    }
    EXPECT_GT (changes, 32);
}

TEST (Duck, EnvelopeFollowsTheInputAndPullsTheWetDown)
{
    // Feedback 0 and no modulation, so the tap is the input 1440 samples late; the wet is its
    // high cut times g = 1 / ((env * 0.85) * 12 + 1).
    Controls k;
    k.timeMs = 30.0f;
    DelayEngine e;
    prepareWith (e, 48000.0, duck, k);

    constexpr int d = 1440, loud = 6000, quiet = 2400, n = loud + quiet;
    auto buffer = silence (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < loud; ++i)
            buffer.setSample (c, i, 1.0f);
    runBlocks (e, k, buffer, 512);

    const float coef = coefficientFor (20000.0f, 48000.0f);
    std::vector<float> expected;
    float high = 0.0f, env = 0.0f, g = 1.0f;
    for (int i = 0; i < n; ++i)
    {
        const float in = i < loud ? 1.0f : 0.0f;
        const float tap = (i >= d && i - d < loud) ? 1.0f : 0.0f;
        high = onePole (high, tap, coef);
        const float level = (std::abs (in) + std::abs (in)) * 0.5f;
        const float a = level > env ? 0.02f : 0.0006f;
        env = (level - env) * a + env;
        g = 1.0f / ((env * 0.85f) * 12.0f + 1.0f);
        const float wet = high * g;
        expected.push_back (outLeft (wet, wet, 1.0f, 1.0f, in));
        if (i == loud - 1)
        {
            // Steady level 1: the envelope reaches 1 (as far as single precision lets it
            // creep) and the wet sits at 1 / 11.2.
            EXPECT_NEAR (env, 1.0f, 2e-6f);
            EXPECT_NEAR (expected.back(), 0.0893f, 0.0001f);
        }
    }
    EXPECT_TRUE (sameSamples (samples (buffer, 0), expected));
    EXPECT_TRUE (sameSamples (samples (buffer, 1), expected));
    EXPECT_EQ (Inspector::duckEnvelope (e), env);
    // After the input stops the envelope falls by 0.0006 per sample: 0.9994^2400.
    EXPECT_NEAR (env, std::pow (0.9994, 2400.0), 1e-3);
}

TEST (Duck, OtherCharactersLeaveTheEnvelopeAlone)
{
    for (int character : { tape, digital, multi })
    {
        DelayEngine e;
        prepareWith (e, 48000.0, character, Controls {});
        auto buffer = constant (2, 2000, 1.0f);
        runBlocks (e, Controls {}, buffer, 512);
        EXPECT_EQ (Inspector::duckEnvelope (e), 0.0f) << characterPresets[character].name;
    }
}

TEST (Dub, FeedbackAboveTheCeilingSoundsTheSameAsAtIt)
{
    // 1.12 * 0.97 and 1.12 * 1 are both held at 1.05; 1.12 * 0.9 = 1.008 is not.
    auto run = [] (float feedback) {
        Controls k;
        k.timeMs = 20.0f;
        k.feedback = feedback;
        k.modulation = 0.5f;
        k.drive = 0.5f;
        DelayEngine e;
        prepareWith (e, 48000.0, dub, k);
        auto buffer = noise (2, 9600, 21);
        runBlocks (e, k, buffer, 512);
        return samples (buffer, 0);
    };
    const auto atFull = run (1.0f);
    EXPECT_TRUE (sameSamples (run (0.97f), atFull));
    EXPECT_NE (run (0.9f), atFull);
}

TEST (Modulation, ReadPositionFollowsBothOscillators)
{
    // Tape at modulation 1: wow 2.6 ms at 0.42 Hz and flutter 0.35 ms at 6.1 Hz; the right
    // channel reads 8 ms further back. A ramp input turns each read into its position.
    Controls k;
    k.timeMs = 100.0f;
    k.modulation = 1.0f;
    DelayEngine e;
    prepareWith (e, 48000.0, tape, k);
    // An all-pass high cut (coefficient 1) lets the raw tap through to the output.
    Inspector::channel (e, 0).highCutCoef = 1.0f;
    Inspector::channel (e, 1).highCutCoef = 1.0f;

    constexpr int n = 20000;
    constexpr float slope = 1.0e-4f;
    juce::AudioBuffer<float> buffer (2, n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            buffer.setSample (c, i, (float) i * slope);
    e.process (buffer);

    const float sr = 48000.0f;
    const float base = (100.0f * 0.001f) * sr;
    const float wowInc = 0.42f / sr, flutterInc = 6.1f / sr;
    const float wowDepth = ((2.6f * 1.0f) * 0.001f) * sr;
    const float flutterDepth = ((1.0f * 0.35f) * 0.001f) * sr;
    const float offset = (8.0f * 0.001f) * sr;
    float wow = 0.0f, flutter = 0.35f; // the phases a reset leaves
    double worst = 0.0;
    for (int i = 0; i < n; ++i)
    {
        wow = wowInc + wow;
        if (wow >= 1.0f)
            wow -= 1.0f;
        flutter = flutterInc + flutter;
        if (flutter >= 1.0f)
            flutter -= 1.0f;
        const float mod = std::sin (wow * 6.2831855f) * wowDepth + std::sin (flutter * 6.2831855f) * flutterDepth;
        const double dL = (double) base + (double) mod;
        if (i < 6000)
            continue;
        const double readL = (double) i - (double) buffer.getSample (0, i) / (double) slope;
        const double readR = (double) i - (double) buffer.getSample (1, i) / (double) slope;
        worst = std::max ({ worst, std::abs (readL - dL), std::abs (readR - (dL + offset)) });
    }
    EXPECT_LT (worst, 0.05);
    EXPECT_EQ (Inspector::wowPhase (e), wow);
    EXPECT_EQ (Inspector::flutterPhase (e), flutter);
}

// ---------------------------------------------------------------------------------------------
// Mix and width ramps

struct RampCase
{
    double sampleRate;
    int steps; // floor(0.02 * sr)
    friend void PrintTo (const RampCase& c, std::ostream* os) { *os << c.sampleRate << "Hz"; }
};

class MixRamp : public ::testing::TestWithParam<RampCase>
{
};

TEST_P (MixRamp, StraightLineOverTwentyMilliseconds)
{
    const auto c = GetParam();
    Controls k;
    k.mix = 0.0f;
    k.timeMs = 2000.0f; // no echo arrives during the test: the output is (1 - mix) * input
    DelayEngine e;
    prepareWith (e, c.sampleRate, digital, k);

    k.mix = 1.0f;
    const int n = c.steps + 300;
    auto buffer = constant (2, n, 1.0f);
    runBlocks (e, k, buffer, 256); // the same target every block must not restart the ramp

    const auto mx = linearRamp (0.0f, 1.0f, c.steps, n);
    std::vector<float> expected;
    for (int i = 0; i < n; ++i)
        expected.push_back (outLeft (0.0f, 0.0f, 1.0f, mx[(size_t) i], 1.0f));
    EXPECT_TRUE (sameSamples (samples (buffer, 0), expected));
    EXPECT_TRUE (sameSamples (samples (buffer, 1), expected));
    EXPECT_GT (buffer.getSample (0, c.steps - 2), 0.0f);
    EXPECT_EQ (buffer.getSample (0, c.steps - 1), 0.0f);
}

INSTANTIATE_TEST_SUITE_P (Rates, MixRamp,
                          ::testing::Values (RampCase { 22050.0, 441 }, RampCase { 44100.0, 882 },
                                             RampCase { 48000.0, 960 }, RampCase { 96000.0, 1920 }));

TEST (WidthRamp, FromStereoToMonoOver882SamplesAt44100)
{
    // Left input 1, right 0: once settled the left wet is exactly 1 and the right 0.
    Controls k;
    k.timeMs = 10.0f;
    DelayEngine e;
    prepareWith (e, 44100.0, digital, k);
    auto leftOnly = [] (int n) {
        auto b = silence (2, n);
        for (int i = 0; i < n; ++i)
            b.setSample (0, i, 1.0f);
        return b;
    };
    auto settle = leftOnly (3000);
    runBlocks (e, k, settle, 512);
    ASSERT_EQ (Inspector::channel (e, 0).highCutState, 1.0f);
    ASSERT_EQ (Inspector::channel (e, 1).highCutState, 0.0f);

    k.width = 0.0f;
    const int n = 1200;
    auto buffer = leftOnly (n);
    runBlocks (e, k, buffer, 128);

    const auto wd = linearRamp (1.0f, 0.0f, 882, n);
    std::vector<float> expectedL, expectedR;
    for (int i = 0; i < n; ++i)
    {
        expectedL.push_back (outLeft (1.0f, 0.0f, wd[(size_t) i], 1.0f, 1.0f));
        expectedR.push_back (outRight (1.0f, 0.0f, wd[(size_t) i], 1.0f, 0.0f));
    }
    EXPECT_TRUE (sameSamples (samples (buffer, 0), expectedL));
    EXPECT_TRUE (sameSamples (samples (buffer, 1), expectedR));
    EXPECT_EQ (buffer.getSample (0, n - 1), 0.5f); // width 0: both sides carry the mean
    EXPECT_EQ (buffer.getSample (1, n - 1), 0.5f);
}

TEST (MixRamp, ResetInTheMiddleDoesNotDisturbTheRamp)
{
    Controls k;
    k.mix = 0.0f;
    k.timeMs = 2000.0f;
    DelayEngine e;
    prepareWith (e, 44100.0, tape, k);
    k.mix = 1.0f;

    auto first = constant (2, 300, 1.0f);
    runBlocks (e, k, first, 300);
    e.reset();
    auto second = constant (2, 700, 1.0f);
    runBlocks (e, k, second, 700);

    const auto mx = linearRamp (0.0f, 1.0f, 882, 1000);
    for (int i = 0; i < 1000; ++i)
    {
        const float out = i < 300 ? first.getSample (0, i) : second.getSample (0, i - 300);
        ASSERT_EQ (out, outLeft (0.0f, 0.0f, 1.0f, mx[(size_t) i], 1.0f)) << "sample " << i;
    }
}

TEST (Prepare, RampsStartAtTheLastHandedOverValues)
{
    // First prepare after construction: the ramp starts at the default mix 0.3.
    DelayEngine e;
    e.setCharacter (digital);
    e.prepare (44100.0, 512);
    Controls k;
    k.timeMs = 2000.0f;
    k.mix = 1.0f;
    auto buffer = constant (2, 1000, 1.0f);
    runBlocks (e, k, buffer, 512);
    const auto mx = linearRamp (0.3f, 1.0f, 882, 1000);
    std::vector<float> expected;
    for (int i = 0; i < 1000; ++i)
        expected.push_back (outLeft (0.0f, 0.0f, 1.0f, mx[(size_t) i], 1.0f));
    EXPECT_TRUE (sameSamples (samples (buffer, 0), expected));
}

TEST (Prepare, SecondPrepareClearsEchoesAndRestartsRampsAtTheMirror)
{
    Controls k;
    k.feedback = 0.6f;
    k.mix = 0.5f;
    k.timeMs = 20.0f;
    DelayEngine e;
    prepareWith (e, 44100.0, tape, k);
    auto input = noise (2, 4000, 3);
    runBlocks (e, k, input, 512);

    k.mix = 1.0f; // a ramp toward 1 starts ...
    auto some = silence (2, 100);
    runBlocks (e, k, some, 100);
    e.mix = 0.2f; // ... and the mirror moves again before the host re-prepares
    e.prepare (44100.0, 512);

    EXPECT_EQ (Inspector::mixCurrent (e), 0.2f);
    EXPECT_EQ (Inspector::mixTarget (e), 0.2f);
    EXPECT_TRUE (allZero (Inspector::channel (e, 0).line.buffer));
    EXPECT_TRUE (allZero (Inspector::channel (e, 1).line.buffer));

    // No ramp, no echo: every sample is (1 - 0.2) * input.
    k.mix = 0.2f;
    k.timeMs = 2000.0f;
    auto after = constant (2, 2000, 1.0f);
    runBlocks (e, k, after, 512);
    EXPECT_TRUE (sameSamples (samples (after, 0), std::vector<float> (2000, 1.0f - 0.2f)));
    EXPECT_TRUE (sameSamples (samples (after, 1), std::vector<float> (2000, 1.0f - 0.2f)));
}

TEST (Mix, ZeroPassesTheInputBitForBit)
{
    Controls k;
    k.mix = 0.0f;
    k.feedback = 0.8f;
    k.modulation = 1.0f;
    k.drive = 1.0f;
    k.timeMs = 15.0f;
    DelayEngine e;
    prepareWith (e, 44100.0, drift, k);
    const auto input = noise (2, 6000, 9);
    auto buffer = input;
    runBlocks (e, k, buffer, 512);
    EXPECT_TRUE (sameSamples (samples (buffer, 0), samples (input, 0)));
    EXPECT_TRUE (sameSamples (samples (buffer, 1), samples (input, 1)));
}

// ---------------------------------------------------------------------------------------------
// Delay glide and character changes

class Glide : public ::testing::TestWithParam<int>
{
};

TEST_P (Glide, TimeChangeGlidesThroughTheOnePole)
{
    const int character = GetParam();
    const float glideMs = character == tape ? 180.0f : 40.0f;
    Controls k;
    k.timeMs = 375.0f;
    DelayEngine e;
    prepareWith (e, 44100.0, character, k);
    auto one = silence (2, 1);
    e.process (one); // the snap of preparing
    const float sr = 44100.0f;
    ASSERT_EQ (Inspector::currentDelaySamples (e), (375.0f * 0.001f) * sr);

    k.timeMs = 2000.0f;
    auto block = silence (2, 1000);
    runBlocks (e, k, block, 250);

    const float target = (2000.0f * 0.001f) * sr;
    const float s = 1.0f - std::exp (-1.0f / ((glideMs * 0.001f) * sr));
    float current = (375.0f * 0.001f) * sr;
    for (int i = 0; i < 1000; ++i)
        current = (target - current) * s + current;
    EXPECT_EQ (Inspector::currentDelaySamples (e), current);
    EXPECT_LT (current, 0.9f * target); // a glide, not a jump
}

INSTANTIATE_TEST_SUITE_P (FastAndSlow, Glide, ::testing::Values (digital, tape));

TEST (CharacterChange, SnapsToTheNewDelayAndKeepsTheEchoes)
{
    Controls k;
    k.timeMs = 30.0f; // 1440 samples at 48000 Hz
    k.feedback = 0.5f;
    k.highCutHz = 9000.0f;

    auto run = [&k] (bool changeCharacter) {
        DelayEngine e;
        prepareWith (e, 48000.0, digital, k);
        auto first = silence (2, 1600);
        first.setSample (0, 0, 1.0f);
        first.setSample (1, 0, 1.0f);
        runBlocks (e, k, first, 1600); // echo 1 at 1440 is written back at 1440

        Controls later = k;
        later.timeMs = 6.0f; // 288 samples
        if (changeCharacter)
            e.setCharacter (ping);
        auto second = silence (2, 600);
        runBlocks (e, later, second, 600);
        return samples (second, 0); // sample j is sample 1600 + j of the run
    };

    // With the snap the repeat written at 1440 is read 288 samples later, at 1728.
    const auto changed = run (true);
    EXPECT_TRUE (zeroBetween (changed, 0, 128));
    // That repeat is Digital's chain applied to the echo of 1, times the gain 0.5:
    //   low cut: state = (1 - 0) * cl, hp = 1 - state; tone: (hp - 0) * ct + 0; then * 0.5;
    // and it leaves through the high cut from a zero state: (tap - 0) * ch + 0.
    const float sr = 48000.0f;
    const float cl = coefficientFor (30.0f, sr); // Digital's low-cut floor is above 20 Hz
    const float ct = coefficientFor (std::pow (5.0f, 0.5f * 2.4f - 1.4f) * 18000.0f, sr);
    const float ch = coefficientFor (9000.0f, sr);
    const float hp = 1.0f - (1.0f - 0.0f) * cl;
    const float repeat = ((hp - 0.0f) * ct + 0.0f) * 0.5f;
    EXPECT_EQ (changed[128], outLeft ((repeat - 0.0f) * ch, (repeat - 0.0f) * ch, 1.0f, 1.0f, 0.0f));

    // Without a character change the same time change glides (40 ms), so nothing arrives
    // that early.
    const auto glided = run (false);
    EXPECT_TRUE (zeroBetween (glided, 0, 300));
}

TEST (EmptyBlock, ChangesNothingNotEvenAPendingSnap)
{
    Controls k;
    k.timeMs = 30.0f;
    k.feedback = 0.6f;
    k.modulation = 0.8f;
    k.mix = 0.5f;

    auto makeEngine = [&k] (DelayEngine& e) {
        prepareWith (e, 48000.0, tape, k);
        auto input = noise (2, 3000, 17);
        runBlocks (e, k, input, 512);
        Controls next = k;
        next.mix = 0.9f;      // a ramp in progress
        next.timeMs = 200.0f; // and a snap pending after the character change
        e.setCharacter (dub);
        handOver (e, next);
    };

    DelayEngine e, reference;
    makeEngine (e);
    makeEngine (reference);

    const float delayBefore = Inspector::currentDelaySamples (e);
    const float wowBefore = Inspector::wowPhase (e);
    const float mixBefore = Inspector::mixCurrent (e);
    const int writeBefore = Inspector::channel (e, 0).line.writeIndex;

    juce::AudioBuffer<float> noSamples (2, 0);
    juce::AudioBuffer<float> noChannels (0, 64);
    e.process (noSamples);
    e.process (noChannels);

    EXPECT_TRUE (Inspector::snapDelay (e));
    EXPECT_EQ (Inspector::currentDelaySamples (e), delayBefore);
    EXPECT_EQ (Inspector::wowPhase (e), wowBefore);
    EXPECT_EQ (Inspector::mixCurrent (e), mixBefore);
    EXPECT_EQ (Inspector::channel (e, 0).line.writeIndex, writeBefore);

    // And the engine goes on exactly as one that never saw the empty blocks.
    auto a = noise (2, 4000, 23), b = noise (2, 4000, 23);
    e.process (a);
    reference.process (b);
    EXPECT_TRUE (sameSamples (samples (a, 0), samples (b, 0)));
    EXPECT_TRUE (sameSamples (samples (a, 1), samples (b, 1)));
}

// ---------------------------------------------------------------------------------------------
// Channel layouts

TEST (Mono, RunsBothLinesOnTheOneInput)
{
    // A mono block is processed as a stereo block with the same input on both sides, of which
    // only the left output is written: (mid + side) * mix + (1 - mix) * in.
    for (int character : { tape, ping, multi, duck, diffuse })
    {
        for (float width : { 1.0f, 0.3f, 0.0f })
        {
            Controls k;
            k.timeMs = 30.0f;
            k.feedback = 0.6f;
            k.modulation = 0.7f;
            k.drive = 0.5f;
            k.width = width;
            k.mix = 0.7f;

            DelayEngine mono, stereo;
            prepareWith (mono, 48000.0, character, k);
            prepareWith (stereo, 48000.0, character, k);
            auto m = noise (1, 6000, 31);
            juce::AudioBuffer<float> s (2, 6000);
            s.copyFrom (0, 0, m, 0, 0, 6000);
            s.copyFrom (1, 0, m, 0, 0, 6000);
            runBlocks (mono, k, m, 512);
            runBlocks (stereo, k, s, 512);
            EXPECT_TRUE (sameSamples (samples (m, 0), samples (s, 0)))
                << characterPresets[character].name << " width " << width;
        }
    }
}

TEST (ExtraChannels, AreLeftUntouched)
{
    Controls k;
    k.feedback = 0.5f;
    k.modulation = 0.5f;
    DelayEngine three, two;
    prepareWith (three, 48000.0, tape, k);
    prepareWith (two, 48000.0, tape, k);

    auto a = noise (3, 3000, 41);
    const auto thirdBefore = samples (a, 2);
    juce::AudioBuffer<float> b (2, 3000);
    b.copyFrom (0, 0, a, 0, 0, 3000);
    b.copyFrom (1, 0, a, 1, 0, 3000);
    runBlocks (three, k, a, 512);
    runBlocks (two, k, b, 512);
    EXPECT_TRUE (sameSamples (samples (a, 2), thirdBefore));
    EXPECT_TRUE (sameSamples (samples (a, 0), samples (b, 0)));
    EXPECT_TRUE (sameSamples (samples (a, 1), samples (b, 1)));
}

// ---------------------------------------------------------------------------------------------
// Non-finite guard

struct BadSampleCase
{
    const char* what;
    int channels;
    int channel;
    int index;
    float value;
    float mix;
    friend void PrintTo (const BadSampleCase& c, std::ostream* os) { *os << c.what; }
};

class NonFiniteGuard : public ::testing::TestWithParam<BadSampleCase>
{
};

TEST_P (NonFiniteGuard, SilencesTheBlockAndClearsTheEchoes)
{
    const auto c = GetParam();
    Controls k;
    k.timeMs = 20.0f;
    k.feedback = 0.6f;
    k.mix = c.mix;
    DelayEngine e;
    prepareWith (e, 48000.0, tape, k);
    auto prime = noise (c.channels, 3000, 5);
    runBlocks (e, k, prime, 512);
    ASSERT_FALSE (allZero (Inspector::channel (e, 0).line.buffer));

    auto bad = noise (c.channels, 512, 6);
    bad.setSample (c.channel, c.index, c.value);
    handOver (e, k);
    e.process (bad);

    for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_TRUE (allZero (samples (bad, ch))) << c.what << ", channel " << ch;
    EXPECT_TRUE (allZero (Inspector::channel (e, 0).line.buffer)) << c.what;
    EXPECT_TRUE (allZero (Inspector::channel (e, 1).line.buffer)) << c.what;
    EXPECT_TRUE (Inspector::snapDelay (e)) << c.what;
    EXPECT_EQ (Inspector::flutterPhase (e), 0.35f) << c.what;

    // No echo of what came before survives.
    auto after = silence (c.channels, 4000);
    runBlocks (e, k, after, 512);
    for (int ch = 0; ch < c.channels; ++ch)
        EXPECT_TRUE (allZero (samples (after, ch))) << c.what << ", channel " << ch;
}

INSTANTIATE_TEST_SUITE_P (
    Cases, NonFiniteGuard,
    ::testing::Values (
        BadSampleCase { "nan_left_dry_only", 2, 0, 100, std::numeric_limits<float>::quiet_NaN(), 0.0f },
        BadSampleCase { "inf_right_only", 2, 1, 0, std::numeric_limits<float>::infinity(), 0.5f },
        BadSampleCase { "minus_inf_last_sample_wet_only", 2, 0, 511, -std::numeric_limits<float>::infinity(), 1.0f },
        BadSampleCase { "nan_mono", 1, 0, 17, std::numeric_limits<float>::quiet_NaN(), 0.3f },
        BadSampleCase { "nan_in_unprocessed_third_channel", 3, 2, 5,
                        std::numeric_limits<float>::quiet_NaN(), 0.5f }));
