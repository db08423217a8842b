/*
 * Runs the stereo delay. prepare sizes every line for the sample rate and restarts the ramps.
 * setCharacter copies one preset row, and updateCoefficients turns that row and the public mirror
 * fields into per-block constants. process then works per sample: it glides and modulates the
 * delay time, reads one tap or several, sends the read through processFeedback, writes it back
 * with the input, and shapes the wet signal with high-cut, ducking, width and mix. prepare must
 * run before process, since the line sizes and the sample rate come only from it.
 */
#include "DelayEngine.h"

#include <cmath>

namespace
{
constexpr float twoPi = 6.2831855f;

// Checked at compile time, so the min in updateCoefficients never cuts a preset's tap count and
// tapWeight and tapPosition never overflow.
constexpr bool tapCountsFit()
{
    for (const auto& p : characterPresets)
        if (p.tapCount > DelayEngine::maxTaps)
            return false;
    return true;
}
static_assert (tapCountsFit(), "a character reads more taps than the engine has room for");

float clampTo (float x, float lo, float hi) noexcept
{
    if (x < lo)
        return lo;
    if (x > hi)
        return hi;
    return x;
}

// One-pole coefficient for a cutoff, with the cutoff kept inside 5 Hz .. 0.49 * sr.
float onePoleCoefficient (float hz, float sr) noexcept
{
    // Returns a one-pole smoothing coefficient, 1 - exp(-2π f / sr). For example, 1000 Hz at 48
    // kHz gives 1 - exp(-0.1309), about 0.123. A cutoff of 2 Hz becomes 5 Hz, and 30 kHz at 48 kHz
    // becomes 23520 Hz.
    const float f = hz < 5.0f ? 5.0f : std::min (0.49f * sr, hz);
    return 1.0f - std::exp ((f * -twoPi) / sr);
}
} // namespace

int msToSamples (float ms, double sampleRate) noexcept
{
    // Examples at 44.1 kHz: 6.13 ms is 270.33 samples, which rounds to 270, and 9.71 ms rounds to
    // 428.
    const float r = std::round ((ms * 0.001f) * static_cast<float> (sampleRate));
    return std::max (1, static_cast<int> (r));
}

float driveShape (float x, float amount) noexcept
{
    if (amount <= 0.0f)
        return x;
    // k runs from just above 1 toward 6 as amount nears 1; amount 0.5 gives 3.5.
    const float k = amount * 5.0f + 1.0f;
    return std::tanh (k * x) / std::tanh (k);
}

void DelayEngine::prepare (double newSampleRate, int /*maximumBlockSize*/)
{
    sampleRate = newSampleRate;
    const float sr = static_cast<float> (sampleRate);

    // The line is 3060 ms long, 140 ms more than the 2920 ms clamp in updateCoefficients, leaving
    // room for the stereo offset and modulation added at read time. At 48 kHz that is 2880 +
    // 144000 = 146880 samples.
    const int mainLength = msToSamples (60.0f, sampleRate) + static_cast<int> (3.0f * sr);
    for (auto& ch : channels)
    {
        ch.line.setSize (mainLength);
        for (int k = 0; k < 4; ++k)
        {
            const int delay = msToSamples (diffuserTimesMs[k], sampleRate);
            ch.diffusers[k].delaySamples = static_cast<float> (delay);
            ch.diffusers[k].line.setSize (delay + 4);
        }
    }

    // The ramps start from the values last handed over, so a change made while the host was
    // stopped still ramps in rather than jumping.
    mixSmoothed.reset (sampleRate, 0.02);
    mixSmoothed.setCurrentAndTargetValue (mix);
    widthSmoothed.reset (sampleRate, 0.02);
    widthSmoothed.setCurrentAndTargetValue (width);

    // setCharacter recomputes everything at the new rate. reset then clears the freshly sized
    // lines and sets snapDelay, so the first block starts exactly at the target delay.
    setCharacter (characterIndex);
    updateCoefficients();
    reset();
}

void DelayEngine::setCharacter (int index) noexcept
{
    // An out-of-range index is pinned: 12 becomes 9 and -1 becomes 0.
    index = std::clamp (index, 0, numCharacters - 1);
    characterIndex = index;
    preset = characterPresets[index];

    // Only the first activeDiffusers stages get the new gain. The others keep their old gain, but
    // processFeedback never runs them.
    activeDiffusers = std::clamp (preset.diffuserCount, 0, 4);
    const float gain = clampTo (preset.diffuserGain, 0.0f, 0.95f);
    for (auto& ch : channels)
        for (int k = 0; k < activeDiffusers; ++k)
            ch.diffusers[k].gain = gain;

    // The echoes already in the lines carry on in the new voicing; only the read position jumps.
    snapDelay = true;
    updateCoefficients();
}

void DelayEngine::updateCoefficients() noexcept
{
    const float sr = static_cast<float> (sampleRate);

    // The target is a fractional sample count: 375 ms at 48 kHz gives 18000.
    const float ms = clampTo (preset.timeScale * timeMs, 5.0f, 2920.0f);
    targetDelaySamples = (ms * 0.001f) * sr;

    // Characters with more than 1 ms of wow (Tape, Drift, Dub) glide over 180 ms, the rest over 40
    // ms. The per-sample coefficient at 48 kHz and 40 ms is 1 - exp(-1/1920), about 0.00052.
    const float glideMs = preset.wowDepthMs > 1.0f ? 180.0f : 40.0f;
    delaySmoothing = 1.0f - std::exp (-1.0f / ((glideMs * 0.001f) * sr));

    stereoOffsetSamples = (preset.stereoOffsetMs * 0.001f) * sr;
    feedbackGain = clampTo (preset.feedbackScale * feedback, 0.0f, 1.05f);
    wowIncrement = preset.wowRateHz / sr;
    saturationAmount = preset.saturation * drive;
    flutterIncrement = preset.flutterRateHz / sr;
    flutterDepthSamples = ((modulation * preset.flutterDepthMs) * 0.001f) * sr;
    wowDepthSamples = ((preset.wowDepthMs * modulation) * 0.001f) * sr;

    // Tone 0..1 maps the exponent from -1.4 to 1.0, so the cutoff spans about 0.105x to 5x the
    // preset base. Tape at tone 0.5 is 6200 * 5^-0.2, about 4490 Hz.
    const float toneHz = std::pow (5.0f, tone * 2.4f - 1.4f) * preset.toneBaseHz;

    // Both channels get the same coefficients; computing each once is bit-identical.
    const float lowCut = onePoleCoefficient (std::max (preset.minLowCutHz, lowCutHz), sr);
    const float toneC = onePoleCoefficient (toneHz, sr);
    const float highCut = onePoleCoefficient (highCutHz, sr);
    for (auto& ch : channels)
    {
        ch.lowCutCoef = lowCut;
        ch.toneCoef = toneC;
        ch.highCutCoef = highCut;
    }

    mixSmoothed.setTargetValue (mix);
    widthSmoothed.setTargetValue (width);

    driveK = saturationAmount * 5.0f + 1.0f;
    driveTanhK = std::tanh (driveK);
    // Bit depth 8 gives a step of 2/256 = 0.0078125. Zero bits means no quantising.
    quantStep = preset.bitDepth > 0.0f ? 2.0f / std::pow (2.0f, preset.bitDepth) : 0.0f;

    taps = std::min (preset.tapCount, maxTaps);
    tapWeightSum = 0.0f;
    for (int j = 0; j < taps; ++j)
    {
        // The longest tap weighs 1 and each earlier tap is scaled by one more power of the decay.
        // Multi (4 taps, 0.62) gives weights 0.238, 0.384, 0.62 and 1 at positions 0.25, 0.5, 0.75
        // and 1, which sum to about 2.24.
        tapWeight[j] = std::pow (preset.tapDecay, static_cast<float> (taps - 1 - j));
        tapPosition[j] = static_cast<float> (j + 1) / static_cast<float> (taps);
        tapWeightSum = tapWeightSum + tapWeight[j];
    }
}

void DelayEngine::reset() noexcept
{
    for (auto& ch : channels)
    {
        ch.line.clear();
        ch.lowCutState = 0.0f;
        ch.toneState = 0.0f;
        ch.highCutState = 0.0f;
        ch.heldSample = 0.0f;
        ch.holdCounter = 0.0f;
        for (auto& d : ch.diffusers)
            d.line.clear();
    }
    // Wow and flutter restart at different phases.
    flutterPhase = 0.35f;
    duckEnvelope = 0.0f;
    snapDelay = true;
    wowPhase = 0.0f;
}

float DelayEngine::processFeedback (int channel, float x) noexcept
{
    auto& ch = channels[channel];

    // A one-pole low-pass subtracted from the input acts as the low-cut high-pass.
    ch.lowCutState = (x - ch.lowCutState) * ch.lowCutCoef + ch.lowCutState;
    const float hp = x - ch.lowCutState;

    ch.toneState = (hp - ch.toneState) * ch.toneCoef + ch.toneState;
    float y = ch.toneState;

    // With a blend above 0, y = hp + blend * (lp - hp). A blend of 0 skips this step and keeps the
    // full low-passed signal.
    if (preset.toneBlend > 0.0f)
        y = (y - hp) * preset.toneBlend + hp;

    // This is driveShape (y, saturationAmount), using the hoisted constants.
    if (! (saturationAmount <= 0.0f))
        y = std::tanh (driveK * y) / driveTanhK;

    if (preset.bitDepth > 0.0f)
        y = std::round (y / quantStep) * quantStep;

    // Sample-and-hold: the held value refreshes every holdFactor samples, and the remainder
    // carries over so fractional factors average out. Crush's 4 refreshes every fourth sample.
    if (preset.holdFactor > 1.0f)
    {
        ch.holdCounter = ch.holdCounter + 1.0f;
        if (ch.holdCounter >= preset.holdFactor)
        {
            ch.heldSample = y;
            ch.holdCounter = ch.holdCounter - preset.holdFactor;
        }
        y = ch.heldSample;
    }

    // A chain of allpass stages. Each writes u = y + g·v into its line and outputs v - g·u,
    // smearing echoes without changing their overall spectrum.
    for (int k = 0; k < activeDiffusers; ++k)
    {
        auto& d = ch.diffusers[k];
        // The diffusers' delays are whole samples (set only by prepare, from msToSamples).
        const float v = d.line.readWhole (static_cast<int> (d.delaySamples));
        const float u = v * d.gain + y;
        d.line.write (u);
        y = v - u * d.gain;
    }

    return y;
}

void DelayEngine::process (juce::AudioBuffer<float>& buffer) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    // An empty buffer leaves every phase, ramp and line untouched.
    if (numChannels == 0 || numSamples == 0)
        return;

    float* left = buffer.getWritePointer (0);
    // In mono, right aliases left: both channels read the same input and only the left result is
    // kept.
    float* right = numChannels >= 2 ? buffer.getWritePointer (1) : left;
    const bool stereo = numChannels >= 2;

    if (snapDelay)
    {
        currentDelaySamples = targetDelaySamples;
        snapDelay = false;
    }

    auto& ch0 = channels[0];
    auto& ch1 = channels[1];

    for (int i = 0; i < numSamples; ++i)
    {
        const float inL = left[i];
        const float inR = right[i];

        // One-pole glide toward the target, so time changes bend the pitch instead of clicking.
        currentDelaySamples = (targetDelaySamples - currentDelaySamples) * delaySmoothing + currentDelaySamples;

        wowPhase = wowIncrement + wowPhase;
        if (wowPhase >= 1.0f)
            wowPhase -= 1.0f;
        flutterPhase = flutterIncrement + flutterPhase;
        if (flutterPhase >= 1.0f)
            flutterPhase -= 1.0f;

        // An oscillator of zero depth contributes a signed zero, which leaves the (positive)
        // delay unchanged, so its sinf is skipped; most characters have no flutter at all.
        float mod = 0.0f;
        if (wowDepthSamples != 0.0f)
            mod = std::sin (wowPhase * twoPi) * wowDepthSamples;
        if (flutterDepthSamples != 0.0f)
            mod = mod + std::sin (flutterPhase * twoPi) * flutterDepthSamples;

        const float dL = currentDelaySamples + mod;
        // The right channel reads later by the character's offset, spreading the echoes in stereo.
        const float dR = dL + stereoOffsetSamples;

        float tapL, tapR;
        if (preset.tapCount <= 1)
        {
            tapL = ch0.line.read (dL);
            tapR = ch1.line.read (dR);
        }
        else
        {
            float sumL = 0.0f, sumR = 0.0f;
            for (int j = 0; j < taps; ++j)
            {
                // Taps sit at even fractions of the full delay, ending at the full delay itself.
                sumL = sumL + ch0.line.read (tapPosition[j] * dL) * tapWeight[j];
                sumR = sumR + ch1.line.read (tapPosition[j] * dR) * tapWeight[j];
            }
            // Dividing by the weight sum keeps the multi-tap level comparable with a single tap.
            if (tapWeightSum > 0.0f)
            {
                tapL = sumL / tapWeightSum;
                tapR = sumR / tapWeightSum;
            }
            else
            {
                tapL = sumL;
                tapR = sumR;
            }
        }

        const float fbL = processFeedback (0, tapL) * feedbackGain;
        const float fbR = processFeedback (1, tapR) * feedbackGain;

        // Crossing the feedback makes each repeat alternate sides.
        if (preset.pingPong)
        {
            ch0.line.write (fbR + inL);
            ch1.line.write (fbL + inR);
        }
        else
        {
            ch0.line.write (fbL + inL);
            ch1.line.write (fbR + inR);
        }

        // The high-cut filters only the wet output, not what is written back, so repeats don't
        // darken further with each pass.
        ch0.highCutState = (tapL - ch0.highCutState) * ch0.highCutCoef + ch0.highCutState;
        ch1.highCutState = (tapR - ch1.highCutState) * ch1.highCutCoef + ch1.highCutState;
        float wetL = ch0.highCutState;
        float wetR = ch1.highCutState;

        if (preset.duckAmount > 0.0f)
        {
            const float level = (std::abs (inL) + std::abs (inR)) * 0.5f;
            // The envelope rises fast (0.02) and falls slowly (0.0006). An envelope of 0.5 with
            // Duck's 0.85 gives a gain of 1 / 6.1, about 0.16.
            const float a = level > duckEnvelope ? 0.02f : 0.0006f;
            duckEnvelope = (level - duckEnvelope) * a + duckEnvelope;
            const float g = 1.0f / ((duckEnvelope * preset.duckAmount) * 12.0f + 1.0f);
            wetL = wetL * g;
            wetR = wetR * g;
        }

        const float wd = widthSmoothed.getNextValue();
        const float mx = mixSmoothed.getNextValue();

        const float mid = (wetL + wetR) * 0.5f;
        // Width 0 collapses the wet signal to mono and width 1 leaves it unchanged. Mix then
        // crossfades wet against dry.
        const float side = ((wetL - wetR) * 0.5f) * wd;

        left[i] = (mid + side) * mx + (1.0f - mx) * inL;
        if (stereo)
            right[i] = (mid - side) * mx + (1.0f - mx) * inR;
    }

    // Non-finite output (bad input or runaway feedback) must never reach the host: the
    // whole block goes silent and the echoes that carried it are dropped.
    for (int c = 0; c < numChannels; ++c)
    {
        const float* data = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
        {
            if (! std::isfinite (data[i]))
            {
                // reset also re-snaps the delay, so the next block starts clean at the target
                // time.
                reset();
                buffer.clear();
                return;
            }
        }
    }
}
