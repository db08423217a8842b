// The knob drawing, the value-box font, the colour entries and the ink derived from an accent.
#include "EditorTestSupport.h"

#include <cmath>

using namespace corvelane_test;

namespace
{
constexpr float pi = 3.14159265358979f;
// The framework's default rotary angles, which the knobs keep.
constexpr float startAngle = 1.2f * pi;
constexpr float endAngle = 2.8f * pi;

// One knob drawn by the look-and-feel on white, in an image the size of the rotary area.
juce::Image drawKnob (MinimalLookAndFeel& lnf, int width, int height, float position)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    juce::Slider unusedSlider;
    lnf.drawRotarySlider (g, 0, 0, width, height, position, startAngle, endAngle, unusedSlider);
    return image;
}

// Pixels whose blue exceeds their red by more than 100: at least 40 % of a pure-blue value arc.
int countBlueArcPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if ((int) c.getBlue() - (int) c.getRed() > 100)
                ++count;
        }
    return count;
}
} // namespace

TEST (InkFromAccent, MutesAndDarkensTheAccentKeepingItsAlpha)
{
    struct Case
    {
        juce::uint32 accent, ink;
    };
    // Saturation 0.42, then brightness 0.21 on the rounded result (0.21 * 255 = 53.55 -> 0x36).
    // Neutral colours have hue 0, so their ink is reddish; black has saturation 0 after the
    // first step too, so it stays grey.
    const Case cases[] = {
        { 0xffa8874e, 0xff362d1f }, // the starting accent (via 0xffa88e61)
        { 0x80ff0000, 0x80361f1f }, // the alpha passes through
        { 0xff2b2b2b, 0xff361f1f }, // grey
        { 0xffffffff, 0xff361f1f }, // white
        { 0xff000000, 0xff363636 }, // black
    };
    for (const auto& c : cases)
        EXPECT_EQ (inkFromAccent (colour (c.accent)), colour (c.ink)) << std::hex << c.accent;
}

TEST (MinimalLookAndFeel, StartsWithItsColourPairAndSevenEntries)
{
    MinimalLookAndFeel lnf;
    EXPECT_EQ (lnf.accent, colour (0xffa8874e));
    EXPECT_EQ (lnf.ink, colour (0xff2b2b2b));

    struct Entry
    {
        int id;
        juce::uint32 argb;
    };
    const Entry entries[] = {
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxTextColourId, 0xff2b2b2b },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
        { juce::PopupMenu::backgroundColourId, 0xfffafafa },
        { juce::PopupMenu::textColourId, 0xff2b2b2b },
        { juce::PopupMenu::highlightedBackgroundColourId, 0x2ea8874e }, // accent at alpha 46
        { juce::PopupMenu::highlightedTextColourId, 0xff2b2b2b },
    };
    for (const auto& e : entries)
        EXPECT_EQ (lnf.findColour (e.id), colour (e.argb)) << std::hex << e.id;

    // Everything else is the framework's default scheme.
    const juce::LookAndFeel_V4 plain;
    EXPECT_EQ (lnf.findColour (juce::Slider::rotarySliderFillColourId), plain.findColour (juce::Slider::rotarySliderFillColourId));
    EXPECT_EQ (lnf.findColour (juce::Label::textColourId), plain.findColour (juce::Label::textColourId));
}

TEST (MinimalLookAndFeel, ValueBoxTextIsPlainDefaultTypefaceAtSeventyTwoPercentOfTheBox)
{
    MinimalLookAndFeel lnf;
    juce::Label box;
    // The label's own font is not consulted.
#if JUCE_MAJOR_VERSION >= 8
    box.setFont (juce::Font (juce::FontOptions (30.0f, juce::Font::bold | juce::Font::italic)));
#else
    box.setFont (juce::Font (30.0f, juce::Font::bold | juce::Font::italic));
#endif
    box.setSize (78, 18);

    const auto font = lnf.getLabelFont (box);
    EXPECT_NEAR (font.getHeight(), 12.96f, 1.0e-4f); // 18 * 0.72
    EXPECT_FALSE (font.isBold());
    EXPECT_FALSE (font.isItalic());
    EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
}

TEST (MinimalLookAndFeel, KnobArcsSitOneLineWidthInsideTheReducedArea)
{
    MinimalLookAndFeel lnf; // accent 0xffa8874e, ink 0xff2b2b2b

    // 100 x 100: bounds (4, 4, 92, 92), radius 46, centre (50, 50), line width 46 * 0.09 = 4.14,
    // arc radius 41.86. At 12 o'clock (angle 2 pi) the stroke spans y 50 - 41.86 -+ 2.07 =
    // 6.07 .. 10.21: rows 7 to 9 are fully covered, rows 5 and 11 untouched.
    // Position 0.25: angle 1.2 pi + 0.25 * 1.6 pi = 1.6 pi, so 12 o'clock shows the bare track.
    const auto image = drawKnob (lnf, 100, 100, 0.25f);

    // Track: ink at alpha 36 over white. Premultiplied 0x2b * 36: (43 * 36 + 127) >> 8 = 6;
    // plus white * (256 - 36) >> 8 = 255 * 220 >> 8 = 219: 225 = 0xe1 in each channel.
    const auto track = colour (0xffe1e1e1);
    EXPECT_EQ (image.getPixelAt (49, 5), colour (0xffffffff));
    for (int y = 7; y <= 9; ++y)
        EXPECT_EQ (image.getPixelAt (49, y), track) << "row " << y;
    EXPECT_EQ (image.getPixelAt (49, 11), colour (0xffffffff));

    // Value arc at 9 o'clock (1.5 pi, inside 1.2 pi .. 1.6 pi): the stroke spans x = 50 - 41.86
    // -+ 2.07 = 6.07 .. 10.21, so column 8 is fully covered, in the opaque accent.
    EXPECT_EQ (image.getPixelAt (8, 49), colour (0xffa8874e));
    EXPECT_EQ (image.getPixelAt (8, 50), colour (0xffa8874e));

    // Pointer at 1.6 pi (sin -0.951, cos 0.309) from radius 35.236 to 41.86, 3.105 thick, in
    // inkFromAccent (0xffa8874e) = 0xff362d1f. Pixel (13, 37) lies 0.60 from its centre line,
    // at radius 38.6, away from both arcs (39.79 .. 43.93).
    EXPECT_EQ (image.getPixelAt (13, 37), colour (0xff362d1f));
}

TEST (MinimalLookAndFeel, SmallKnobsKeepAStrokeOfTwoPixels)
{
    MinimalLookAndFeel lnf;
    // 40 x 40: radius 16, 16 * 0.09 = 1.44 < 2, so the line width is 2 and the arc radius 14.
    // At 12 o'clock the stroke spans y 20 - 14 -+ 1 = 5 .. 7: rows 5 and 6. (A width of 1.44
    // would put it at 4.72 .. 6.16, reaching into row 4.)
    const auto image = drawKnob (lnf, 40, 40, 0.25f);
    const auto track = colour (0xffe1e1e1); // as above: ink at alpha 36 over white

    EXPECT_EQ (image.getPixelAt (19, 4), colour (0xffffffff));
    EXPECT_EQ (image.getPixelAt (19, 6), track);
    // Row 5 and row 7 see the arc's curvature across the pixel (at most 1 / 28 of a row).
    EXPECT_NEAR (image.getPixelAt (19, 5).getRed(), track.getRed(), 3);
    EXPECT_NEAR (image.getPixelAt (19, 7).getRed(), 255, 3);
}

TEST (MinimalLookAndFeel, NoValueArcUpToFiveTenThousandths)
{
    MinimalLookAndFeel lnf;
    lnf.accent = colour (0xff0000ff); // pure blue stands apart from the grey track and dark pointer

    struct Case
    {
        float position;
        bool arcDrawn;
    };
    const Case cases[] = { { 0.0f, false }, { 0.0005f, false }, { 0.0006f, true }, { 0.5f, true } };
    for (const auto& c : cases)
    {
        const auto image = drawKnob (lnf, 100, 100, c.position);
        if (c.arcDrawn)
            EXPECT_GT (countBlueArcPixels (image), 0) << c.position;
        else
            EXPECT_EQ (countBlueArcPixels (image), 0) << c.position;
    }

    // Position 1: the value arc covers the whole track, 12 o'clock included.
    EXPECT_EQ (drawKnob (lnf, 100, 100, 1.0f).getPixelAt (49, 8), colour (0xff0000ff));
}

TEST (MinimalLookAndFeel, TinyAreaDrawsOnlyThePointer)
{
    MinimalLookAndFeel lnf;
    // 12 x 12: radius 2, line width 2, arc radius 0: no arcs. The pointer (position 0.5, angle
    // 2 pi, straight up) runs from radius -3.2 to 0: from (6, 9.2) to the centre (6, 6), 1.5
    // thick, so it lies below the centre and nothing is drawn above it.
    const auto image = drawKnob (lnf, 12, 12, 0.5f);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 12; ++x)
            EXPECT_EQ (image.getPixelAt (x, y), colour (0xffffffff)) << x << ", " << y;
    EXPECT_LT (image.getPixelAt (5, 7).getRed(), 200);
    EXPECT_LT (image.getPixelAt (6, 7).getRed(), 200);
}
