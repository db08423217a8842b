#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The state blob the host keeps in its project: writing it, and reading one back into the tree
// the parameters will take their values from. A blob is restored only where the blob the host
// saves next restores the same tree again, so that a project always comes back as it was left.

namespace corvelane
{
// The blob for `state`, written over whatever `destination` held; `destination` is left alone
// where the tree gives no XML (an invalid tree).
void writeStateBlob (const juce::ValueTree& state, juce::MemoryBlock& destination);

// The tree to swap into `parameters` (with replaceState) for a blob the host hands back, or an
// invalid tree where the blob is to be ignored and the current state kept. Reads `parameters`
// and changes nothing. May throw where an allocation fails.
juce::ValueTree stateToRestore (const void* data, int sizeInBytes, const juce::AudioProcessorValueTreeState& parameters);
} // namespace corvelane
