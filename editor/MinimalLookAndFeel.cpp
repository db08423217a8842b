#include "MinimalLookAndFeel.h"

juce::Colour inkFromAccent (juce::Colour accentColour)
{
    // Two separate HSB round trips: the brightness step starts from the rounded 8-bit colour
    // the saturation step produced, and the accent's alpha passes through both.
    return accentColour.withSaturation (0.42f).withBrightness (0.21f);
}

juce::Font plainDefaultFont (float height)
{
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions (juce::String(), height, juce::Font::plain));
#else
    return juce::Font (height, juce::Font::plain);
#endif
}

MinimalLookAndFeel::MinimalLookAndFeel()
{
    // The menu entries are fixed here, from the starting pair: the character menu looks the
    // same whichever character is selected.
    setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    setColour (juce::Slider::textBoxTextColourId, ink);
    setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xfffafafa));
    setColour (juce::PopupMenu::textColourId, ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent.withAlpha ((juce::uint8) 46));
    setColour (juce::PopupMenu::highlightedTextColourId, ink);
}

MinimalLookAndFeel::~MinimalLookAndFeel() = default;

juce::Font MinimalLookAndFeel::getLabelFont (juce::Label& label)
{
    // Only the knobs' value boxes use this look-and-feel: their text follows the box height.
    return plainDefaultFont ((float) label.getHeight() * 0.72f);
}

void MinimalLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPosProportional, float rotaryStartAngle,
                                           float rotaryEndAngle, juce::Slider&)
{
    const float left = (float) x + 4.0f;
    const float top = (float) y + 4.0f;
    const float bw = juce::jmax ((float) width - 8.0f, 0.0f);
    const float bh = juce::jmax ((float) height - 8.0f, 0.0f);

    const float radius = juce::jmin (bw, bh) / 2.0f;
    const float cx = left + bw / 2.0f;
    const float cy = top + bh / 2.0f;
    const float angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);

    // Small knobs keep a visible stroke.
    const float lw = juce::jmax (radius * 0.09f, 2.0f);
    const float ar = radius - lw;

    const juce::PathStrokeType stroke (lw, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, ar, ar, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (ink.withAlpha ((juce::uint8) 36));
    g.strokePath (track, stroke);

    // At the very start of the range a rounded cap alone would look like a stray dot.
    if (sliderPosProportional > 0.0005f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, ar, ar, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (accent);
        g.strokePath (value, stroke);
    }

    const auto pointAt = [cx, cy, angle] (float r)
    {
        return juce::Point<float> (cx + r * std::sin (angle), cy - r * std::cos (angle));
    };
    const auto inner = pointAt (ar - 1.6f * lw);
    const auto outer = pointAt (ar);
    g.setColour (inkFromAccent (accent));
    g.drawLine (inner.x, inner.y, outer.x, outer.y, 0.75f * lw);
}
