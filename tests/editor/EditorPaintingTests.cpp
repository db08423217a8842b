// What the window paints, checked on a rendered snapshot, and the caption spacing.
#include "EditorTestSupport.h"

#include <climits>

using namespace corvelane_test;

namespace
{
// The starting pair of the look-and-feel: its ink (0xff362d1f, see InkFromAccent) is known, so every blend
// below can be worked out by hand. Installed on an open editor before rendering.
constexpr juce::uint32 testBackground = 0xfff5f0e6; // r 245, g 240, b 230
constexpr juce::uint32 testAccent = 0xffa8874e;
constexpr juce::uint32 testInk = 0xff362d1f; // r 54, g 45, b 31

// The software renderer's blend of a fully covering solid colour at alpha a over opaque
// background b, channel by channel: premultiplied (c * a + 127) >> 8, plus (b * (256 - a)) >> 8.
//   alpha 31 (divider): r 7 + 215 = 222, g 5 + 210 = 215, b 4 + 202 = 206  -> 0xffded7ce
//   alpha 89 (chevron): r 19 + 159 = 178, g 16 + 156 = 172, b 11 + 150 = 161 -> 0xffb2aca1
//   alpha 36 (track):   r 8 + 210 = 218, g 6 + 206 = 212, b 4 + 197 = 201   -> 0xffdad4c9
constexpr juce::uint32 dividerPixel = 0xffded7ce;
constexpr juce::uint32 chevronPixel = 0xffb2aca1;
constexpr juce::uint32 trackPixel = 0xffdad4c9;

// JUCE 8's renderer rounds a partly covered pixel of a translucent stroke separately from a
// fully covered one and can land one unit past the full blend (seen: blue 160 against 161 at
// one pixel of a chevron); JUCE 7.0.5's never does.
constexpr int partialCoverageRounding = JUCE_MAJOR_VERSION >= 8 ? 1 : 0;

bool between (int value, int a, int b, int slack = 0)
{
    return value >= std::min (a, b) - slack && value <= std::max (a, b) + slack;
}

// Every channel lies between the two colours': the pixel is a blend of them.
bool isBlendOf (juce::Colour pixel, juce::Colour a, juce::Colour b)
{
    return between (pixel.getRed(), a.getRed(), b.getRed(), partialCoverageRounding)
        && between (pixel.getGreen(), a.getGreen(), b.getGreen(), partialCoverageRounding)
        && between (pixel.getBlue(), a.getBlue(), b.getBlue(), partialCoverageRounding);
}

// The smallest rectangle holding every pixel of `area` that differs from `bg`.
juce::Rectangle<int> inkBounds (const juce::Image& image, juce::Rectangle<int> area, juce::Colour bg)
{
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y) != bg)
            {
                left = std::min (left, x);
                right = std::max (right, x);
                top = std::min (top, y);
                bottom = std::max (bottom, y);
            }
    if (left > right)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}

class EditorPainting : public EditorFixture
{
protected:
    void SetUp() override
    {
        openEditor(); // on "Tape"
        Inspector::background (*editor) = colour (testBackground);
        Inspector::accent (*editor) = colour (testAccent);
        Inspector::applyColours (*editor);
        image = snapshot (*editor);
    }

    juce::Image image;
};
} // namespace

TEST_F (EditorPainting, BackgroundFillsTheWindowOutsideWhatIsDrawn)
{
    ASSERT_EQ (image.getWidth(), 640);
    ASSERT_EQ (image.getHeight(), 470);
    for (const auto& p : { juce::Point<int> (0, 0), juce::Point<int> (639, 0), juce::Point<int> (0, 469),
                           juce::Point<int> (639, 469), juce::Point<int> (320, 10), juce::Point<int> (320, 140),
                           juce::Point<int> (617, 130), juce::Point<int> (23, 130) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), colour (testBackground)) << p.toString();
}

TEST_F (EditorPainting, DividerIsOneInkLineAtY130From24To615)
{
    for (int x = 24; x <= 615; ++x)
        ASSERT_EQ (image.getPixelAt (x, 130), colour (dividerPixel)) << "x " << x;
    EXPECT_EQ (image.getPixelAt (23, 130), colour (testBackground));
    EXPECT_EQ (image.getPixelAt (616, 130), colour (testBackground));
    for (int x = 24; x <= 615; x += 37)
    {
        EXPECT_EQ (image.getPixelAt (x, 129), colour (testBackground)) << "x " << x;
        EXPECT_EQ (image.getPixelAt (x, 131), colour (testBackground)) << "x " << x;
    }
}

TEST_F (EditorPainting, ChevronsPointOutwardInInkAtAlpha89)
{
    // Left chevron through (53.04, 69.92), (38.96, 80), (53.04, 90.08), stroked 1.6 wide with
    // rounded caps: it reaches x 38.96 - 0.8 = 38.16 .. 53.84 and y 69.12 .. 90.88.
    const auto bg = colour (testBackground);
    const auto leftInk = inkBounds (image, Inspector::prevArea (*editor), bg);
    EXPECT_NEAR (leftInk.getX(), 38, 1);
    EXPECT_NEAR (leftInk.getRight() - 1, 53, 1);
    EXPECT_NEAR (leftInk.getY(), 69, 1);
    EXPECT_NEAR (leftInk.getBottom() - 1, 90, 1);

    // The right one mirrors it about x = 320 (pixel x <-> 639 - x).
    const auto rightInk = inkBounds (image, Inspector::nextArea (*editor), bg);
    EXPECT_EQ (rightInk.getX(), 639 - (leftInk.getRight() - 1));
    EXPECT_EQ (rightInk.getRight() - 1, 639 - leftInk.getX());
    EXPECT_EQ (rightInk.getY(), leftInk.getY());
    EXPECT_EQ (rightInk.getBottom(), leftInk.getBottom());

    // The tip is on the pointing side: the middle row is inked only at the outer end.
    EXPECT_NE (image.getPixelAt (39, 80), bg);
    EXPECT_EQ (image.getPixelAt (52, 80), bg);
    EXPECT_NE (image.getPixelAt (600, 80), bg);
    EXPECT_EQ (image.getPixelAt (587, 80), bg);

    // Every stroke pixel is the ink at alpha 89 over the background, at some coverage, and
    // the stroke is wide enough for some pixels to be fully covered.
    for (const auto& area : { Inspector::prevArea (*editor), Inspector::nextArea (*editor) })
    {
        int full = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                EXPECT_TRUE (isBlendOf (p, bg, colour (chevronPixel))) << x << ", " << y << " " << p.toDisplayString (true);
                full += p == colour (chevronPixel) ? 1 : 0;
            }
        EXPECT_GT (full, 5) << area.toString();
    }
}

TEST_F (EditorPainting, NameIsCentredInTheAccent)
{
    const auto bg = colour (testBackground);
    const auto acc = colour (testAccent);
    const auto nameArea = Inspector::nameArea (*editor);

    int accentPixels = 0;
    for (int y = nameArea.getY(); y < nameArea.getBottom(); ++y)
        for (int x = nameArea.getX(); x < nameArea.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            ASSERT_TRUE (isBlendOf (p, bg, acc)) << x << ", " << y;
            accentPixels += p == acc ? 1 : 0;
        }
    EXPECT_GT (accentPixels, 50);

    // "TAPE" at 44 pixels, centred on x 320 (glyph side bearings allow a few pixels).
    const auto ink = inkBounds (image, nameArea, bg);
    EXPECT_NEAR (ink.getCentreX(), 320, 4);
    EXPECT_GT (ink.getHeight(), 25); // capitals of a 44-pixel font
    EXPECT_GT (ink.getWidth(), 90);
}

TEST_F (EditorPainting, NameFollowsCurrentCharacterInCapitals)
{
    // The same name painted twice gives the same pixels; a different one does not. -1 (before
    // the first poll) shows row 0.
    const auto nameArea = Inspector::nameArea (*editor);
    const auto tape = image.getClippedImage (nameArea).createCopy();

    auto render = [&] (int character)
    {
        Inspector::currentCharacter (*editor) = character;
        return snapshot (*editor).getClippedImage (nameArea).createCopy();
    };
    auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    EXPECT_TRUE (same (render (-1), tape));
    EXPECT_FALSE (same (render (7), tape));

    // Drawn upper-cased: the same glyphs as "DUB" drawn directly in the accent.
    juce::Image expected (juce::Image::ARGB, nameArea.getWidth(), nameArea.getHeight(), true);
    {
        juce::Graphics g (expected);
        g.fillAll (colour (testBackground));
        g.setColour (colour (testAccent));
        g.setFont (plainDefaultFont (44.0f));
        g.drawText ("DUB", expected.getBounds().toFloat(), juce::Justification::centred, true);
    }
    EXPECT_TRUE (same (render (7), expected));
}

TEST_F (EditorPainting, CaptionsSitAtTheMarginsOfTheHeader)
{
    const auto bg = colour (testBackground);
    // Product caption: left-aligned in (24, 20, 260, 16); maker caption: right-aligned in
    // (376, 20, 240, 16), ending at 616.
    const auto product = inkBounds (image, { 24, 20, 260, 16 }, bg);
    const auto maker = inkBounds (image, { 376, 20, 240, 16 }, bg);
    ASSERT_FALSE (product.isEmpty());
    ASSERT_FALSE (maker.isEmpty());
    EXPECT_LE (product.getX(), 26);
    EXPECT_GE (maker.getRight(), 614);
    EXPECT_LE (maker.getRight(), 616);

    // Nothing else is drawn in the header strip between them or outside the margins.
    EXPECT_TRUE (inkBounds (image, { 0, 0, 640, 20 }, bg).isEmpty());
    EXPECT_TRUE (inkBounds (image, { 0, 20, 24, 24 }, bg).isEmpty());
    EXPECT_TRUE (inkBounds (image, { 616, 20, 24, 24 }, bg).isEmpty());
}

TEST_F (EditorPainting, KnobValueArcIsAccentOverTheTrack)
{
    // MIX: slider (30, 152, 185, 82), its value box 18 high below, so the rotary area is
    // 185 x 64. Reduced by 4: 177 x 56, radius 28, centre (30 + 4 + 88.5, 152 + 4 + 28) =
    // (122.5, 184); line width max (2.52, 2) = 2.52, arc radius 25.48.
    // Mix defaults to 30 %: position 0.3, angle 1.2 pi + 0.3 * 1.6 pi = 1.68 pi.
    // 12 o'clock (beyond the value): stroke y 184 - 25.48 -+ 1.26 = 157.26 .. 159.78, row 158.
    EXPECT_EQ (image.getPixelAt (122, 158), colour (trackPixel));
    // 9 o'clock (1.5 pi, inside the value): stroke x 122.5 - 25.48 -+ 1.26 = 95.76 .. 98.28.
    EXPECT_EQ (image.getPixelAt (96, 184), colour (testAccent));
    EXPECT_EQ (image.getPixelAt (97, 184), colour (testAccent));
}

TEST (LetterSpaced, PutsOneSpaceBetweenNeighbouringCharacters)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        { "", "" },
        { "A", "A" },
        { "CORVELANE", "C O R V E L A N E" },                          // 9 -> 17 characters
        { "HALMWOOD AUDIO", "H A L M W O O D   A U D I O" },          // 14 -> 27, three spaces
    };
    for (const auto& c : cases)
        EXPECT_EQ (letterSpaced (c.in), juce::String (c.out)) << c.in;
    EXPECT_EQ (letterSpaced ("HALMWOOD AUDIO").length(), 27);
    // Code points, not bytes.
    EXPECT_EQ (letterSpaced (juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9"))),
               juce::String (juce::CharPointer_UTF8 ("\xc3\xa9 t \xc3\xa9")));
}
