#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// One rotary control: the slider, its caption and the binding to a float parameter. The slider
// and the caption become direct children of the editor.
struct Knob
{
    Knob() = default;

    juce::Slider slider;
    juce::Label label;
    // Declared last so it dies first: it still refers to the slider while it detaches.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE (Knob)
};
