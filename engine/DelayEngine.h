#pragma once

#include "CharacterPresets.h"
#include "DelayLine.h"

#include <juce_audio_basics/juce_audio_basics.h>

// Delay time in ms to a whole number of samples, at least 1 (roundf: halves away from zero).
int msToSamples (float ms, double sampleRate) noexcept;

// Feedback saturation: tanh law normalised so that +-1 stays at +-1; amount <= 0 is bypass.
float driveShape (float x, float amount) noexcept;

// The stereo delay core. The processor writes the nine public mirror fields (percentages
// already scaled to 0..1), calls updateCoefficients once per block and then process.
// Only prepare allocates; everything else is safe on the audio thread.
class DelayEngine
{
public:
    double sampleRate = 44100.0;

    float mix = 0.3f;
    float timeMs = 375.0f;
    float feedback = 0.4f;
    float tone = 0.5f;
    float modulation = 0.5f;
    float width = 1.0f;
    float drive = 0.5f;
    float lowCutHz = 80.0f;
    float highCutHz = 9000.0f;

    void prepare (double newSampleRate, int maximumBlockSize);
    void setCharacter (int index) noexcept;
    void updateCoefficients() noexcept;
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& buffer) noexcept;
    float processFeedback (int channel, float x) noexcept;

    static constexpr float diffuserTimesMs[4] { 6.13f, 9.71f, 14.29f, 19.87f };
    static constexpr int maxTaps = 8;

private:
    // The tests look at the derived state directly.
    friend struct DelayEngineInspector;

    CharacterPreset preset = characterPresets[0];
    int characterIndex = 0;
    int activeDiffusers = 0;
    EngineChannel channels[2];

    float wowPhase = 0.0f;
    float wowIncrement = 0.0f;
    float wowDepthSamples = 0.0f;
    float flutterPhase = 0.0f;
    float flutterIncrement = 0.0f;
    float flutterDepthSamples = 0.0f;

    float targetDelaySamples = 1000.0f;
    float currentDelaySamples = 1000.0f;
    float delaySmoothing = 0.001f;
    bool snapDelay = true;

    float stereoOffsetSamples = 0.0f;
    float feedbackGain = 0.4f;
    float saturationAmount = 0.0f;
    float duckEnvelope = 0.0f;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> mixSmoothed;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> widthSmoothed;

    // Per-block constants of the per-sample loop, derived from the fields above by
    // updateCoefficients. Each equals, bit for bit, what the per-sample formula would
    // compute, so hoisting them changes no output.
    float driveK = 1.0f;      // saturationAmount * 5 + 1
    float driveTanhK = 1.0f;  // tanhf (driveK)
    float quantStep = 0.0f;   // 2 / 2^bitDepth
    int taps = 1;
    float tapWeight[maxTaps] {};
    float tapPosition[maxTaps] {};
    float tapWeightSum = 0.0f;
};
