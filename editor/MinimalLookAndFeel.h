#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The dark "ink" that goes with an accent: the accent's hue, muted and darkened. Knob pointers,
// captions, chevrons and the divider all draw in it, so the whole window tints with the accent.
juce::Colour inkFromAccent (juce::Colour accentColour);

// The default typeface, plain, at a pixel height; JUCE 8 builds fonts from FontOptions.
juce::Font plainDefaultFont (float height);

// Draws the editor's knobs (track, value arc, pointer), sizes the value boxes' text and colours
// the value boxes and the character menu.
class MinimalLookAndFeel : public juce::LookAndFeel_V4
{
public:
    MinimalLookAndFeel();
    ~MinimalLookAndFeel() override;

    juce::Font getLabelFont (juce::Label& label) override;

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    // Read at every knob paint; the editor rewrites both whenever its accent moves.
    juce::Colour accent { 0xffa8874e };
    juce::Colour ink { 0xff2b2b2b };

private:
    JUCE_DECLARE_NON_COPYABLE (MinimalLookAndFeel)
};
