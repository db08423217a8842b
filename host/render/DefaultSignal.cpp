/*
 * Synthesises the built-in test phrase from Karplus-Strong plucks. For each of five notes, a delay
 * line one period long is filled with noise, read out, and averaged with its neighbour on every
 * step, which damps it into a decaying tone. One deterministic noise generator fills every line in
 * turn, so the output depends only on the sample rate. The notes are summed into a cleared stereo
 * buffer with their own left and right gains and a short fade at the end of each.
 */
#include "DefaultSignal.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace corvelane::render
{

namespace
{
struct Pluck
{
    double startSeconds;
    double frequency;
    // Gains into the left and right channels; the plucks alternate 0.9/0.5 and 0.5/0.9 to move
    // between the sides.
    float left;
    float right;
};

// A fixed pseudo-random sequence, so renders are reproducible everywhere.
class Noise
{
public:
    float next()
    {
        // A linear congruential step; uint32_t arithmetic wraps modulo 2^32.
        state = state * 1664525u + 1013904223u;
        // The top 24 bits, 0 to 16777215, divided by 2^23 give 0 up to just under 2, so the result
        // lies in [-1, 1).
        return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
    }

private:
    uint32_t state = 0x2545F491u;
};
} // namespace

juce::AudioBuffer<float> makeDefaultSignal (double sampleRate)
{
    // A minor arpeggio and a low note, then the phrase ends at 3 s.
    const Pluck plucks[] = {
        { 0.00, 220.00, 0.9f, 0.5f },
        { 0.45, 261.63, 0.5f, 0.9f },
        { 0.90, 329.63, 0.9f, 0.5f },
        { 1.35, 440.00, 0.5f, 0.9f },
        { 2.00, 110.00, 0.8f, 0.8f },
    };
    const double noteSeconds = 1.0;
    const double fadeSeconds = 0.05;
    const double totalSeconds = 3.0;

    // At 48000 Hz the buffer holds 144000 samples, each note lasts 48000 and each fade 2400.
    const int totalSamples = static_cast<int> (std::lround (totalSeconds * sampleRate));
    juce::AudioBuffer<float> buffer (2, totalSamples);
    buffer.clear();

    Noise noise;
    const int noteSamples = static_cast<int> (std::lround (noteSeconds * sampleRate));
    const int fadeSamples = static_cast<int> (std::lround (fadeSeconds * sampleRate));

    for (const auto& pluck : plucks)
    {
        // The string: a delay line as long as one period, filled with noise, averaged and
        // slightly damped on every pass.
        const int period = std::max (2, static_cast<int> (std::lround (sampleRate / pluck.frequency)));
        // The period is rounded, so the pitch is close but not exact: at 48000 Hz, 220 Hz gives
        // 218 samples (48000/220 = 218.2). The minimum of 2 keeps position and nextPosition apart.
        std::vector<float> line (static_cast<size_t> (period));
        for (auto& s : line)
            s = noise.next();

        const int start = static_cast<int> (std::lround (pluck.startSeconds * sampleRate));
        size_t position = 0;
        // A note stops early at the end of the buffer; the 2.00 s pluck's one second ends exactly
        // at 3 s.
        for (int n = 0; n < noteSamples && start + n < totalSamples; ++n)
        {
            const size_t nextPosition = (position + 1) % line.size();
            const float out = line[position];
            // Each sample is written back as the mean of itself and the next, scaled by 0.996, so
            // the line loses energy and high frequencies on every pass around it.
            line[position] = 0.996f * 0.5f * (line[position] + line[nextPosition]);
            position = nextPosition;

            float gain = 0.45f;
            // A linear fade over the last fadeSamples: at 48000 Hz the gain factor is 2400/2400 at
            // n = 45600 and 1/2400 at the last sample.
            if (n >= noteSamples - fadeSamples)
                gain *= static_cast<float> (noteSamples - n) / static_cast<float> (fadeSamples);

            // addSample sums, so overlapping notes add up in the buffer.
            buffer.addSample (0, start + n, out * gain * pluck.left);
            buffer.addSample (1, start + n, out * gain * pluck.right);
        }
    }

    return buffer;
}

} // namespace corvelane::render
