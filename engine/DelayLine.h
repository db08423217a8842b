#pragma once

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

// Power-of-two ring buffer with a four-point Catmull-Rom fractional read.
// Within one sample period every read of a line happens before its write, so a whole
// delay of D samples returns exactly the value written D writes earlier.
struct DelayLine
{
    std::vector<float> buffer;
    int mask = 0;
    int writeIndex = 0;

    // Allocates: only ever called while preparing.
    void setSize (int minimumLength)
    {
        int m = std::max (4, minimumLength) - 1;
        m |= m >> 1;
        m |= m >> 2;
        m |= m >> 4;
        m |= m >> 8;
        m |= m >> 16;
        buffer.assign (static_cast<size_t> (m + 1), 0.0f);
        mask = m;
        writeIndex = 0;
    }

    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        writeIndex = 0;
    }

    float read (float delaySamples) const noexcept
    {
        const float size = static_cast<float> (mask + 1);
        // std::min keeps its first argument for a NaN delay, so no read can leave the buffer.
        const float d = delaySamples < 2.0f ? 2.0f : std::min (size - 3.0f, delaySamples);

        float p = static_cast<float> (writeIndex) - d;
        if (p < 0.0f)
            p = p + size;

        const int i = static_cast<int> (p);
        const float f = p - static_cast<float> (i);

        const float* b = buffer.data();
        const float ym1 = b[(i - 1) & mask];
        const float y0 = b[i & mask];
        const float y1 = b[(i + 1) & mask];
        const float y2 = b[(i + 2) & mask];

        const float c1 = (y1 - ym1) * 0.5f;
        const float c2 = ((ym1 - y0 * 2.5f) + y1 * 2.0f) - y2 * 0.5f;
        const float c3 = (y0 - y1) * 1.5f + (y2 - ym1) * 0.5f;
        return ((c3 * f + c2) * f + c1) * f + y0;
    }

    // read ((float) delay) for a whole number of samples, as the diffusers use, bit for bit
    // (for lines of up to 2^24 samples, where every position is exact in single precision).
    // At a zero fraction the cubic adds a signed zero to y0; that leaves y0 unchanged when
    // y0 is a normal number and all four samples are small enough for c1..c3 to be finite,
    // so only those checks are made. Zeros (whose sign the cubic decides), denormals (which
    // the flush-to-zero modes treat differently), infinities, NaNs and huge values take the
    // full evaluation.
    float readWhole (int delaySamples) const noexcept
    {
        const int d = delaySamples < 2 ? 2 : std::min (mask - 2, delaySamples);
        const int i = (writeIndex - d) & mask;

        const float* b = buffer.data();
        const float ym1 = b[(i - 1) & mask];
        const float y0 = b[i];
        const float y1 = b[(i + 1) & mask];
        const float y2 = b[(i + 2) & mask];

        // Below 1e37 each, c2 (the largest) stays under 6e37: finite.
        if (std::abs (y0) >= std::numeric_limits<float>::min()
            && (std::abs (ym1) + std::abs (y0)) + (std::abs (y1) + std::abs (y2)) < 1.0e37f)
            return y0;

        const float f = 0.0f;
        const float c1 = (y1 - ym1) * 0.5f;
        const float c2 = ((ym1 - y0 * 2.5f) + y1 * 2.0f) - y2 * 0.5f;
        const float c3 = (y0 - y1) * 1.5f + (y2 - ym1) * 0.5f;
        return ((c3 * f + c2) * f + c1) * f + y0;
    }

    void write (float x) noexcept
    {
        buffer[static_cast<size_t> (writeIndex)] = x;
        writeIndex = (writeIndex + 1) & mask;
    }
};

// One Schroeder all-pass cell of the feedback diffusion. Its step is run by the engine.
struct Diffuser
{
    DelayLine line;
    float delaySamples = 1.0f;
    float gain = 0.5f;
};

struct EngineChannel
{
    DelayLine line;
    float lowCutCoef = 0.5f;
    float lowCutState = 0.0f;
    float toneCoef = 0.5f;
    float toneState = 0.0f;
    float highCutCoef = 0.5f;
    float highCutState = 0.0f;
    Diffuser diffusers[4];
    float heldSample = 0.0f;
    float holdCounter = 0.0f;
};
