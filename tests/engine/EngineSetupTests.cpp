/*
 * Checks how a DelayEngine sets itself up before any audio runs: the fixed character table, buffer
 * sizing in prepare, index clamping in setCharacter, the coefficients derived from the controls,
 * and what reset clears versus keeps. Each test builds a fresh engine, prepares it directly or
 * through prepareWith with a sample rate, character and Controls set, and then reads private state
 * through Inspector. Most checks use exact equality, so each expected value is written as the same
 * float expression it must match bit for bit. Prepare must come first, since it sets the rate that
 * every derived sample count depends on.
 */
#include "EngineTestSupport.h"

#include <climits>

using namespace enginetest;

// ---------------------------------------------------------------------------------------------
// Character table: the facts the engine's voicing and saved projects rely on

TEST (CharacterTable, NamesInSavedOrderAndTheOddOnesOut)
{
    // Expected names in table order; the test pins this order, so reordering or inserting rows
    // fails here.
    const char* names[] = { "Tape", "Bucket", "Digital", "Ping", "Diffuse",
                            "Drift", "Multi", "Dub", "Crush", "Duck" };
    // Both the loop and the names array assume exactly ten rows, so a new character must extend
    // names as well.
    ASSERT_EQ (numCharacters, 10);
    for (int i = 0; i < numCharacters; ++i)
    {
        const auto& p = characterPresets[i];
        EXPECT_STREQ (p.name, names[i]);
        EXPECT_EQ (p.timeScale, 1.0f) << p.name;
        // Each feature is expected only on its named characters and at its neutral value
        // everywhere else, so switching a feature on in another row fails.
        EXPECT_EQ (p.pingPong, i == ping) << p.name;
        EXPECT_EQ (p.tapCount, i == multi ? 4 : 1) << p.name;
        EXPECT_EQ (p.diffuserCount, i == diffuse ? 4 : (i == drift || i == dub) ? 1 : 0) << p.name;
        EXPECT_EQ (p.bitDepth, i == bucket ? 10.0f : i == crush ? 8.0f : 0.0f) << p.name;
        EXPECT_EQ (p.holdFactor, i == crush ? 4.0f : 0.0f) << p.name;
        EXPECT_EQ (p.duckAmount, i == duck ? 0.85f : 0.0f) << p.name;
        // Only the side of 1 ms is checked, not the exact depth. Tape, drift and dub form the
        // deep-wow set, which also selects the 180 ms glide tested below.
        EXPECT_EQ (p.wowDepthMs > 1.0f, i == tape || i == drift || i == dub) << p.name;
    }
    EXPECT_EQ (characterPresets[multi].tapDecay, 0.62f);
    EXPECT_EQ (characterPresets[digital].toneBlend, 0.0f);
    EXPECT_EQ (characterPresets[digital].saturation, 0.0f);
    EXPECT_EQ (characterPresets[digital].stereoOffsetMs, 0.0f);
}

TEST (CharacterTable, AFreshEngineVoicesTape)
{
    DelayEngine e;
    // The engine voices tape and has the snap flag set before prepare is ever called.
    EXPECT_EQ (Inspector::characterIndex (e), tape);
    EXPECT_STREQ (Inspector::preset (e).name, "Tape");
    EXPECT_TRUE (Inspector::snapDelay (e));
}

// ---------------------------------------------------------------------------------------------
// Preparing: line and diffuser sizes for the common sample rates

struct RateCase
{
    double sampleRate;
    int mainLength;    // next power of two of round(60 ms) + floor(3 * sr)
    int diffuserK[4];  // round(6.13, 9.71, 14.29, 19.87 ms)
    int diffuserLength[4]; // next power of two of K + 4
    // Names each instance by its rate, for example 44100Hz.
    friend void PrintTo (const RateCase& c, std::ostream* os) { *os << c.sampleRate << "Hz"; }
};

class PrepareSizes : public ::testing::TestWithParam<RateCase>
{
};

TEST_P (PrepareSizes, LinesAndDiffusers)
{
    const auto c = GetParam();
    DelayEngine e;
    e.prepare (c.sampleRate, 512);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto& channel = Inspector::channel (e, ch);
        EXPECT_EQ ((int) channel.line.buffer.size(), c.mainLength);
        // The mask is one less than a power-of-two length, so it works as a wrap mask on both
        // channels.
        EXPECT_EQ (channel.line.mask, c.mainLength - 1);
        for (int k = 0; k < 4; ++k)
        {
            // Diffuser delays compare exactly against whole numbers, so they are rounded to
            // integer samples.
            EXPECT_EQ (channel.diffusers[k].delaySamples, (float) c.diffuserK[k]) << "diffuser " << k;
            EXPECT_EQ ((int) channel.diffusers[k].line.buffer.size(), c.diffuserLength[k]) << "diffuser " << k;
        }
    }
}

// At 48000 Hz, 146880 is above 131072, so the line is 262144. Diffuser 2 is round(685.92) = 686,
// and 686 + 4 = 690 rounds up to 1024.
INSTANTIATE_TEST_SUITE_P (
    Rates, PrepareSizes,
    ::testing::Values (
        // 1323 + 66150 = 67473; 135.17, 214.11, 315.09, 438.13
        RateCase { 22050.0, 131072, { 135, 214, 315, 438 }, { 256, 256, 512, 512 } },
        // 2646 + 132300 = 134946; 270.33, 428.21, 630.19, 876.27
        RateCase { 44100.0, 262144, { 270, 428, 630, 876 }, { 512, 512, 1024, 1024 } },
        // 2880 + 144000 = 146880; 294.24, 466.08, 685.92, 953.76
        RateCase { 48000.0, 262144, { 294, 466, 686, 954 }, { 512, 512, 1024, 1024 } },
        // 5760 + 288000 = 293760; 588.48, 932.16, 1371.84, 1907.52
        RateCase { 96000.0, 524288, { 588, 932, 1372, 1908 }, { 1024, 1024, 2048, 2048 } }));

TEST (Prepare, ReprepareAtAnotherRateResizesEverything)
{
    DelayEngine e;
    e.prepare (96000.0, 512);
    // The second prepare comes at a lower rate and a smaller block, and every size below equals
    // the 22050 Hz row, so buffers shrink as well as grow.
    e.prepare (22050.0, 64);
    auto& ch = Inspector::channel (e, 1);
    EXPECT_EQ ((int) ch.line.buffer.size(), 131072);
    EXPECT_EQ (ch.diffusers[3].delaySamples, 438.0f);
    EXPECT_EQ ((int) ch.diffusers[3].line.buffer.size(), 512);
    // The delay target follows the new rate: 375 ms * 22.05.
    EXPECT_EQ (Inspector::targetDelaySamples (e), (375.0f * 0.001f) * 22050.0f);
}

TEST (Prepare, FirstPrepareStartsTheRampsAtTheConstructedMixAndWidth)
{
    DelayEngine e;
    e.prepare (44100.0, 512);
    // The current value equals the target, so the first block has no ramp from some other mix or
    // width.
    EXPECT_EQ (Inspector::mixCurrent (e), 0.3f);
    EXPECT_EQ (Inspector::mixTarget (e), 0.3f);
    EXPECT_EQ (Inspector::widthCurrent (e), 1.0f);
    EXPECT_EQ (Inspector::widthTarget (e), 1.0f);
}

// ---------------------------------------------------------------------------------------------
// Applying a character

struct IndexCase
{
    int requested;
    int applied;
    friend void PrintTo (const IndexCase& c, std::ostream* os) { *os << c.requested << "_to_" << c.applied; }
};

class SetCharacterClamp : public ::testing::TestWithParam<IndexCase>
{
};

TEST_P (SetCharacterClamp, AppliesTheClampedRow)
{
    const auto c = GetParam();
    DelayEngine e;
    e.prepare (44100.0, 512);
    // Starting at 5 makes every expected result differ from the prior state, so a setCharacter
    // that ignored out-of-range input would leave 5 and fail.
    e.setCharacter (5); // start from somewhere else than either end
    e.setCharacter (c.requested);
    EXPECT_EQ (Inspector::characterIndex (e), c.applied);
    EXPECT_STREQ (Inspector::preset (e).name, characterPresets[c.applied].name);
    EXPECT_EQ (Inspector::preset (e).toneBaseHz, characterPresets[c.applied].toneBaseHz);
}

// Negative requests, INT_MIN included, land on row 0, requests of 10 or more land on 9, and 0, 3
// and 9 pass through unchanged.
INSTANTIATE_TEST_SUITE_P (Indexes, SetCharacterClamp,
                          ::testing::Values (IndexCase { -1, 0 }, IndexCase { INT_MIN, 0 }, IndexCase { 0, 0 },
                                             IndexCase { 3, 3 }, IndexCase { 9, 9 }, IndexCase { 10, 9 },
                                             IndexCase { INT_MAX, 9 }));

TEST (SetCharacter, DiffuserGainsOnlyForTheActiveOnes)
{
    DelayEngine e;
    e.prepare (44100.0, 512);
    e.setCharacter (diffuse);
    // Diffuse makes all four diffusers active, each with gain 0.72.
    EXPECT_EQ (Inspector::activeDiffusers (e), 4);
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ (Inspector::channel (e, c).diffusers[k].gain, 0.72f);

    e.setCharacter (drift);
    EXPECT_EQ (Inspector::activeDiffusers (e), 1);
    for (int c = 0; c < 2; ++c)
    {
        // Drift rewrites only the first diffuser's gain. Inactive diffusers keep gains from
        // earlier characters, so their values depend on the order of calls.
        EXPECT_EQ (Inspector::channel (e, c).diffusers[0].gain, 0.55f);
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ (Inspector::channel (e, c).diffusers[k].gain, 0.72f); // kept, inactive
    }

    e.setCharacter (digital);
    EXPECT_EQ (Inspector::activeDiffusers (e), 0);
    // Digital has no active diffusers and leaves even diffuser 0 at drift's 0.55.
    EXPECT_EQ (Inspector::channel (e, 0).diffusers[0].gain, 0.55f);
    // The diffusers' delays never change with the character.
    EXPECT_EQ (Inspector::channel (e, 1).diffusers[2].delaySamples, 630.0f);
}

TEST (SetCharacter, SetsTheSnapAndRederivesTheCoefficients)
{
    DelayEngine e;
    // The time is set on the engine field before prepare, so prepare picks it up.
    e.timeMs = 500.0f;
    e.prepare (48000.0, 512);
    juce::AudioBuffer<float> one = silence (2, 1);
    // A single sample is enough to clear the snap flag that prepare sets.
    e.process (one); // consumes the snap of preparing
    ASSERT_FALSE (Inspector::snapDelay (e));

    e.setCharacter (dub);
    EXPECT_TRUE (Inspector::snapDelay (e));
    // Dub's stereo offset (16 ms) is in place without a separate updateCoefficients call.
    EXPECT_EQ (Inspector::stereoOffsetSamples (e), (16.0f * 0.001f) * 48000.0f);
}

// ---------------------------------------------------------------------------------------------
// Deriving the coefficients

struct DelayCase
{
    double sampleRate;
    float timeMs;
    float expectedSamples;
    friend void PrintTo (const DelayCase& c, std::ostream* os) { *os << c.timeMs << "ms_at_" << c.sampleRate; }
};

class DelayTarget : public ::testing::TestWithParam<DelayCase>
{
};

// Times are held to 5..2920 ms before conversion. For example, 10000 ms at 96000 Hz becomes 2920 *
// 96 = 280320 samples, which is inside the 3 s the line is sized for.
TEST_P (DelayTarget, ClampedToFiveTo2920Ms)
{
    const auto c = GetParam();
    DelayEngine e;
    Controls k;
    k.timeMs = c.timeMs;
    prepareWith (e, c.sampleRate, digital, k);
    EXPECT_EQ (Inspector::targetDelaySamples (e), c.expectedSamples);
}

INSTANTIATE_TEST_SUITE_P (
    Times, DelayTarget,
    ::testing::Values (DelayCase { 44100.0, 375.0f, (375.0f * 0.001f) * 44100.0f }, // ~16537.5
                       DelayCase { 44100.0, 2000.0f, 88200.0f },
                       DelayCase { 48000.0, 5.0f, (5.0f * 0.001f) * 48000.0f }, // ~240
                       DelayCase { 48000.0, 4.99f, (5.0f * 0.001f) * 48000.0f },
                       DelayCase { 48000.0, 0.0f, (5.0f * 0.001f) * 48000.0f },
                       DelayCase { 48000.0, -100.0f, (5.0f * 0.001f) * 48000.0f },
                       DelayCase { 48000.0, 2920.0f, (2920.0f * 0.001f) * 48000.0f }, // ~140160
                       DelayCase { 48000.0, 2920.5f, (2920.0f * 0.001f) * 48000.0f },
                       DelayCase { 96000.0, 10000.0f, (2920.0f * 0.001f) * 96000.0f }));

TEST (Coefficients, TargetAt375MsIsAbout16537AndAHalfSamples)
{
    DelayEngine e;
    e.prepare (44100.0, 512);
    // A tolerance is used because 16537.5 is not written as the engine's own float expression.
    EXPECT_NEAR (Inspector::targetDelaySamples (e), 16537.5f, 0.01f);
}

TEST (Coefficients, GlideIs180MsForDeepWowAnd40MsOtherwise)
{
    const float sr = 44100.0f;
    // The one-pole glide coefficient is 1 - exp(-1 / samples). 40 ms at 44100 Hz is 1764 samples,
    // giving about 1/1764; 180 ms is 7938 samples.
    const float fast = 1.0f - std::exp (-1.0f / ((40.0f * 0.001f) * sr));  // ~0.000567
    const float slow = 1.0f - std::exp (-1.0f / ((180.0f * 0.001f) * sr)); // ~0.000126
    EXPECT_NEAR (fast, 0.000567f, 0.0000005f);
    EXPECT_NEAR (slow, 0.000126f, 0.0000005f);

    for (int i = 0; i < numCharacters; ++i)
    {
        DelayEngine e;
        prepareWith (e, 44100.0, i, Controls {});
        const bool deepWow = i == tape || i == drift || i == dub;
        // Exact equality holds only if the engine computes the same float expression with
        // std::exp.
        EXPECT_EQ (Inspector::delaySmoothing (e), deepWow ? slow : fast) << characterPresets[i].name;
    }
}

struct FeedbackCase
{
    int character;
    float feedback;
    float expectedGain;
    friend void PrintTo (const FeedbackCase& c, std::ostream* os)
    {
        *os << characterPresets[c.character].name << "_" << c.feedback;
    }
};

class FeedbackGain : public ::testing::TestWithParam<FeedbackCase>
{
};

// The gain is feedback times a per-character scale, clamped to 0..1.05. The scales shown are dub
// 1.12, bucket 1.02, multi 0.9 and drift 0.98. Dub at 0.9 gives 1.008, under the ceiling, while at
// 0.95 it gives 1.064 and is clamped.
TEST_P (FeedbackGain, ScaledAndClampedToZeroTo105)
{
    const auto c = GetParam();
    DelayEngine e;
    Controls k;
    k.feedback = c.feedback;
    prepareWith (e, 44100.0, c.character, k);
    EXPECT_EQ (Inspector::feedbackGain (e), c.expectedGain);
}

INSTANTIATE_TEST_SUITE_P (
    Gains, FeedbackGain,
    ::testing::Values (FeedbackCase { dub, 1.0f, 1.05f },       // 1.12 clamped
                       FeedbackCase { dub, 0.95f, 1.05f },      // 1.064 clamped
                       FeedbackCase { dub, 0.9f, 1.12f * 0.9f }, // 1.008, below the ceiling
                       FeedbackCase { bucket, 1.0f, 1.02f },
                       FeedbackCase { multi, 1.0f, 0.9f },
                       FeedbackCase { drift, 0.5f, 0.98f * 0.5f },
                       FeedbackCase { tape, 0.0f, 0.0f },
                       FeedbackCase { tape, -0.3f, 0.0f },
                       FeedbackCase { tape, 1.5f, 1.05f }));

// Every one-pole frequency is held inside 5 Hz .. 0.49 * sr before 1 - exp(-2 pi F / sr).
struct FilterCase
{
    const char* what;
    int character;
    double sampleRate;
    float lowCutHz, highCutHz, tone;
    float expectedLowCutHz, expectedToneHz, expectedHighCutHz;
    friend void PrintTo (const FilterCase& c, std::ostream* os) { *os << c.what; }
};

class FilterCoefficients : public ::testing::TestWithParam<FilterCase>
{
};

TEST_P (FilterCoefficients, ClampedFrequencies)
{
    const auto c = GetParam();
    DelayEngine e;
    Controls k;
    k.lowCutHz = c.lowCutHz;
    k.highCutHz = c.highCutHz;
    k.tone = c.tone;
    prepareWith (e, c.sampleRate, c.character, k);

    const float sr = (float) c.sampleRate;
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& channel = Inspector::channel (e, ch);
        // coefficientFor turns the expected frequency into a coefficient, so the cases state
        // clamped frequencies in Hz instead of coefficients.
        EXPECT_EQ (channel.lowCutCoef, coefficientFor (c.expectedLowCutHz, sr)) << c.what;
        EXPECT_EQ (channel.toneCoef, coefficientFor (c.expectedToneHz, sr)) << c.what;
        // The cases show low-cut floors of 220 Hz for dub, 90 Hz for tape and 30 Hz for digital.
        // Digital with tone 0 sits near 5^-1.4 * 18000 ≈ 1892 Hz. With tone 1 it would reach 90000
        // Hz, so it is capped at 0.49 * 44100 = 21609 Hz.
        EXPECT_EQ (channel.highCutCoef, coefficientFor (c.expectedHighCutHz, sr)) << c.what;
    }
}

// Tone frequency = powf(5, tone * 2.4 - 1.4) * toneBaseHz.
INSTANTIATE_TEST_SUITE_P (
    Frequencies, FilterCoefficients,
    ::testing::Values (
        FilterCase { "dub_lowcut_floor_220", dub, 44100.0, 20.0f, 9000.0f, 0.5f,
                     220.0f, std::pow (5.0f, 0.5f * 2.4f - 1.4f) * 4200.0f, 9000.0f },
        FilterCase { "lowcut_above_floor", dub, 44100.0, 500.0f, 9000.0f, 0.5f,
                     500.0f, std::pow (5.0f, 0.5f * 2.4f - 1.4f) * 4200.0f, 9000.0f },
        FilterCase { "highcut_at_0_49_sr", tape, 32000.0, 80.0f, 20000.0f, 0.5f,
                     90.0f, std::pow (5.0f, 0.5f * 2.4f - 1.4f) * 6200.0f, 0.49f * 32000.0f },
        FilterCase { "highcut_up_to_5hz", digital, 44100.0, 20.0f, 1.0f, 0.0f,
                     30.0f, std::pow (5.0f, 0.0f * 2.4f - 1.4f) * 18000.0f, 5.0f },
        FilterCase { "negative_highcut_to_5hz", digital, 44100.0, 20.0f, -300.0f, 0.0f,
                     30.0f, std::pow (5.0f, 0.0f * 2.4f - 1.4f) * 18000.0f, 5.0f },
        FilterCase { "digital_tone_1_at_0_49_sr", digital, 44100.0, 20.0f, 9000.0f,
                     1.0f, 30.0f, 0.49f * 44100.0f, 9000.0f },
        FilterCase { "lowcut_at_0_49_sr", digital, 22050.0, 20000.0f, 9000.0f,
                     0.0f, 0.49f * 22050.0f, std::pow (5.0f, 0.0f * 2.4f - 1.4f) * 18000.0f, 9000.0f }));

TEST (Coefficients, ToneHalfWithTapeIsAbout4494Hz)
{
    DelayEngine e;
    prepareWith (e, 44100.0, tape, Controls {});
    // Recover the frequency from the coefficient: F = -ln(1 - c) * sr / 2 pi.
    const double c = Inspector::channel (e, 0).toneCoef;
    // Tone 0.5 gives 5^-0.2 ≈ 0.7248, and 0.7248 * 6200 is about 4494 Hz; the tolerance allows for
    // the float coefficient round trip.
    EXPECT_NEAR (-std::log (1.0 - c) * 44100.0 / 6.283185307179586, 4493.6, 0.5);
}

TEST (Coefficients, TapeVoicingAt44100)
{
    DelayEngine e;
    Controls k;
    k.modulation = 0.5f;
    k.drive = 0.8f;
    prepareWith (e, 44100.0, tape, k);
    const float sr = 44100.0f;

    // 8 ms at 44100 Hz is 352.8 samples.
    EXPECT_EQ (Inspector::stereoOffsetSamples (e), (8.0f * 0.001f) * sr); // ~352.8
    // The wow and flutter increments are cycles per sample from fixed rates of 0.42 and 6.1 Hz,
    // and modulation does not affect them.
    EXPECT_EQ (Inspector::wowIncrement (e), 0.42f / sr);
    EXPECT_EQ (Inspector::flutterIncrement (e), 6.1f / sr);
    // The depths in ms scale with modulation: 2.6 * 0.5 = 1.3 ms of wow and 0.175 ms of flutter,
    // about 57.33 and 7.72 samples.
    EXPECT_EQ (Inspector::wowDepthSamples (e), ((2.6f * 0.5f) * 0.001f) * sr);     // ~57.33
    EXPECT_EQ (Inspector::flutterDepthSamples (e), ((0.5f * 0.35f) * 0.001f) * sr); // ~7.72
    // Saturation is the preset's 0.45 scaled by drive.
    EXPECT_EQ (Inspector::saturationAmount (e), 0.45f * 0.8f);
}

// ---------------------------------------------------------------------------------------------
// Clearing

TEST (Reset, ClearsSignalMemoryAndKeepsEverythingElse)
{
    // These characters exercise diffusers, sample hold, ducking and wow, so each kind of signal
    // memory holds something before reset.
    for (int character : { diffuse, crush, duck, tape })
    {
        DelayEngine e;
        Controls k;
        k.feedback = 0.7f;
        k.modulation = 1.0f;
        k.drive = 0.6f;
        k.mix = 0.4f;
        prepareWith (e, 48000.0, character, k);

        // 3000 samples of noise fill the lines, filters, hold and duck envelope with non-zero
        // state.
        auto input = noise (2, 3000, 7);
        e.process (input);

        // Start a mix ramp and take a few steps into it.
        k.mix = 0.9f;
        handOver (e, k);
        juce::AudioBuffer<float> some = silence (2, 100);
        // After 100 samples the mix is partway between 0.4 and 0.9, so keeping it through reset
        // can be told apart from snapping to either end.
        e.process (some);

        const float mixBefore = Inspector::mixCurrent (e);
        const float targetBefore = Inspector::targetDelaySamples (e);
        const float currentBefore = Inspector::currentDelaySamples (e);
        const float lowCutCoef = Inspector::channel (e, 0).lowCutCoef;
        const float gain = Inspector::feedbackGain (e);
        const int activeBefore = Inspector::activeDiffusers (e);

        e.reset();

        const char* name = characterPresets[character].name;
        for (int c = 0; c < 2; ++c)
        {
            auto& ch = Inspector::channel (e, c);
            EXPECT_TRUE (allZero (ch.line.buffer)) << name;
            EXPECT_EQ (ch.line.writeIndex, 0) << name;
            // The main line keeps its 48000 Hz size, so reset zeroes the buffers and does not
            // reallocate them.
            EXPECT_EQ ((int) ch.line.buffer.size(), 262144) << name;
            EXPECT_EQ (ch.lowCutState, 0.0f) << name;
            EXPECT_EQ (ch.toneState, 0.0f) << name;
            EXPECT_EQ (ch.highCutState, 0.0f) << name;
            EXPECT_EQ (ch.heldSample, 0.0f) << name;
            EXPECT_EQ (ch.holdCounter, 0.0f) << name;
            for (auto& d : ch.diffusers)
            {
                EXPECT_TRUE (allZero (d.line.buffer)) << name;
                EXPECT_EQ (d.line.writeIndex, 0) << name;
            }
        }
        EXPECT_EQ (Inspector::wowPhase (e), 0.0f) << name;
        // The flutter phase restarts at 0.35, not 0, so wow and flutter never restart in phase.
        EXPECT_EQ (Inspector::flutterPhase (e), 0.35f) << name;
        EXPECT_EQ (Inspector::duckEnvelope (e), 0.0f) << name;
        // Reset sets the snap flag again, just as prepare does.
        EXPECT_TRUE (Inspector::snapDelay (e)) << name;

        // The mix ramp position, the targets, the coefficients and the character all survive
        // reset, so only signal memory and modulation phases start over.
        EXPECT_EQ (Inspector::mixCurrent (e), mixBefore) << name;
        EXPECT_EQ (Inspector::mixTarget (e), 0.9f) << name;
        EXPECT_EQ (Inspector::targetDelaySamples (e), targetBefore) << name;
        EXPECT_EQ (Inspector::currentDelaySamples (e), currentBefore) << name;
        EXPECT_EQ (Inspector::channel (e, 0).lowCutCoef, lowCutCoef) << name;
        EXPECT_EQ (Inspector::feedbackGain (e), gain) << name;
        EXPECT_EQ (Inspector::activeDiffusers (e), activeBefore) << name;
        EXPECT_EQ (Inspector::characterIndex (e), character) << name;
    }
}
