/*
 * Measures a rendered buffer against its input: peak and RMS level in dBFS, whether any sample is
 * not finite, and how long the output sounds on after the input has dropped below the tail
 * threshold. endOfSound is applied to both buffers, and analyse derives the tail from the
 * difference between their two ends.
 */
#include "Analysis.h"

#include <cmath>

namespace corvelane::render
{

namespace
{
// Zero and negative gains map to the -200 dB floor, which is also every level's default, instead
// of the negative infinity that log10 gives for 0.
double toDb (double gain) { return gain > 0.0 ? 20.0 * std::log10 (gain) : -200.0; }
} // namespace

int endOfSound (const juce::AudioBuffer<float>& buffer)
{
    // A threshold of -60 dB gives a linear level of 10^(-3), that is 0.001.
    const float threshold = static_cast<float> (std::pow (10.0, tailThresholdDb / 20.0));
    int end = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        const float* data = buffer.getReadPointer (ch);
        // Each channel is scanned backwards only down to the end already found, so a later channel
        // can only move the end further out.
        for (int n = buffer.getNumSamples(); n > end; --n)
        {
            if (std::abs (data[n - 1]) >= threshold)
            {
                end = n;
                break;
            }
        }
    }
    return end;
}

RenderStats analyse (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, double sampleRate)
{
    RenderStats stats;
    double peak = 0.0;
    double sumOfSquares = 0.0;
    for (int ch = 0; ch < output.getNumChannels(); ++ch)
    {
        const float* data = output.getReadPointer (ch);
        for (int n = 0; n < output.getNumSamples(); ++n)
        {
            const double x = data[n];
            // A NaN or infinity is left out of the peak and the sum but is still counted in the
            // divisor below.
            if (! std::isfinite (x))
            {
                stats.finite = false;
                continue;
            }
            peak = std::max (peak, std::abs (x));
            sumOfSquares += x * x;
        }
    }

    const double count = static_cast<double> (output.getNumChannels()) * output.getNumSamples();
    stats.peakDb = toDb (peak);
    stats.rmsDb = count > 0 ? toDb (std::sqrt (sumOfSquares / count)) : -200.0;

    const int inputEnd = endOfSound (input);
    const int outputEnd = endOfSound (output);
    // Example: at 48000 Hz, an input sounding until sample 144000 and an output sounding until
    // 168000 give 0.5 s; an output that ends first gives 0.
    stats.tailSeconds = outputEnd > inputEnd ? (outputEnd - inputEnd) / sampleRate : 0.0;
    // True when the very last sample is still at or above the threshold, so the real tail is
    // longer than the one measured.
    stats.tailCutOff = outputEnd >= output.getNumSamples() && output.getNumSamples() > 0;
    return stats;
}

} // namespace corvelane::render
