#pragma once

#include "CorvelaneProcessor.h"

namespace corvelane_test
{
// The processor's state as a host saves it.
inline juce::MemoryBlock saveState (CorvelaneProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

inline void loadState (CorvelaneProcessor& p, const juce::MemoryBlock& blob)
{
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
}
} // namespace corvelane_test
