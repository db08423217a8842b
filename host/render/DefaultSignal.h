#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace corvelane::render
{

// The built-in test signal: a short phrase of plucked strings (Karplus-Strong), alternating
// a little between left and right, about 3 seconds long and peaking near -6 dBFS. The same
// sample rate always gives the same samples.
juce::AudioBuffer<float> makeDefaultSignal (double sampleRate);

} // namespace corvelane::render
