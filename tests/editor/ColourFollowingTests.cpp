// The timer's colour fade toward the selected character.
#include "EditorTestSupport.h"

using namespace corvelane_test;

namespace
{
// One easing step as the window is meant to take it: every 8-bit channel moves by 46/256 of
// its distance to the target (0.18 * 255 = 45.9, rounded to 46), rounded down.
int stepChannel (int from, int to)
{
    // Integer division in C++ truncates toward zero, so a negative product is negated, has 255
    // added and is divided, which rounds down instead. For example, 249 toward 230 gives moved =
    // -19 * 46 = -874, and -((874 + 255) / 256) = -4, so the result is 245; 216 toward 223 gives
    // 322 / 256 = 1, so 217.
    const int moved = (to - from) * 46;
    return from + (moved >= 0 ? moved / 256 : -((-moved + 255) / 256));
}

// Each of the four channels, alpha included, is eased on its own with stepChannel, so the expected
// colour depends on no mixing between channels.
juce::Colour easedStep (juce::Colour from, juce::Colour to)
{
    return juce::Colour ((juce::uint8) stepChannel (from.getRed(), to.getRed()),
                         (juce::uint8) stepChannel (from.getGreen(), to.getGreen()),
                         (juce::uint8) stepChannel (from.getBlue(), to.getBlue()),
                         (juce::uint8) stepChannel (from.getAlpha(), to.getAlpha()));
}

class ColourFollowing : public EditorFixture
{
protected:
    // Opens the editor on a character and fits it with a RepaintCounter, so a test can count whole
    // and partial repaints from then on.
    void openOn (int index)
    {
        setHostCharacter (processor, index);
        openEditor();
        editor->setVisible (true); // repaint requests travel only from visible components
        counter = new RepaintCounter();
        // counter is left pointing at freed memory once the editor is reset, which is why each
        // opening in a loop assigns a new one.
        editor->setCachedComponentImage (counter); // the editor owns it
    }

    // Marks the outputs of applyColours, so a tick that runs it shows.
    void markApplyColoursOutputs()
    {
        // These marker values are written where applyColours writes; if they are still there after
        // a tick, that tick did not run applyColours.
        Inspector::lookAndFeel (*editor).accent = colour (0xff010203);
        Inspector::lookAndFeel (*editor).ink = colour (0xff040506);
        for (auto* knob : Inspector::gridKnobs (*editor))
            knob->label.setColour (juce::Label::textColourId, colour (0xff070809));
    }

    bool applyColoursOutputsUntouched()
    {
        // The check covers the look-and-feel colours and every grid knob label, so an applyColours
        // run that touched any of them is caught.
        bool untouched = Inspector::lookAndFeel (*editor).accent == colour (0xff010203)
                      && Inspector::lookAndFeel (*editor).ink == colour (0xff040506);
        for (auto* knob : Inspector::gridKnobs (*editor))
            untouched = untouched && knob->label.findColour (juce::Label::textColourId) == colour (0xff070809);
        return untouched;
    }

    RepaintCounter* counter = nullptr;
};
} // namespace

TEST_F (ColourFollowing, HostChangeShowsAtTheNextTick)
{
    openOn (0); // "Tape": background 0xfff9efd8, accent 0xffbe8b2e
    setHostCharacter (processor, 7); // "Dub": background 0xffe6f2df, accent 0xff4f8f35
    EXPECT_EQ (Inspector::currentCharacter (*editor), 0);

    // Cleared after opening, so the count holds only what this one tick asks for.
    counter->wholeRepaints = 0;
    Inspector::tick (*editor);

    EXPECT_EQ (Inspector::currentCharacter (*editor), 7);
    EXPECT_EQ (Inspector::targetBackground (*editor), colour (0xffe6f2df));
    EXPECT_EQ (Inspector::targetAccent (*editor), colour (0xff4f8f35));
    // Background: r 249 + floor (-19 * 46 / 256 = -3.41) = 245, g 239 + floor (3 * 46 / 256)
    // = 239, b 216 + floor (7 * 46 / 256 = 1.26) = 217.
    EXPECT_EQ (Inspector::background (*editor), colour (0xfff5efd9));
    // Accent: r 190 + floor (-111 * 46 / 256 = -19.95) = 170, g 139 + floor (4 * 46 / 256)
    // = 139, b 46 + floor (7 * 46 / 256) = 47.
    EXPECT_EQ (Inspector::accent (*editor), colour (0xffaa8b2f));
    EXPECT_EQ (Inspector::lookAndFeel (*editor).accent, colour (0xffaa8b2f));
    EXPECT_EQ (counter->wholeRepaints, 1);
}

TEST_F (ColourFollowing, EveryFadeComesToRestWithin21TicksWithoutOvershoot)
{
    // Every ordered pair of distinct characters is tried, so fades in each direction between each
    // pair of themes are checked.
    for (int from = 0; from < numCharacters; ++from)
        for (int to = 0; to < numCharacters; ++to)
        {
            if (from == to)
                continue;
            SCOPED_TRACE (testing::Message() << characterPresets[from].name << " -> " << characterPresets[to].name);
            openOn (from);
            setHostCharacter (processor, to);

            const auto start = std::make_pair (Inspector::background (*editor), Inspector::accent (*editor));
            const auto target = std::make_pair (colour (characterPresets[to].background), colour (characterPresets[to].accent));

            int changingTicks = 0;
            // Ticks continue until one changes neither colour. Until then, every tick must match
            // easedStep exactly, with the target fixed from the start.
            for (int t = 0; t < 40; ++t)
            {
                const auto before = std::make_pair (Inspector::background (*editor), Inspector::accent (*editor));
                Inspector::tick (*editor);
                const auto after = std::make_pair (Inspector::background (*editor), Inspector::accent (*editor));
                if (after == before)
                    break;
                ++changingTicks;
                ASSERT_EQ (after.first, easedStep (before.first, target.first)) << "tick " << t;
                ASSERT_EQ (after.second, easedStep (before.second, target.second)) << "tick " << t;
            }
            // 21 is the limit the rest of the suite relies on when it waits for a fade to finish.
            EXPECT_LE (changingTicks, 21);

            // At rest: falling channels sit on the target, rising ones at most 5 below it.
            const auto rest = std::make_pair (Inspector::background (*editor), Inspector::accent (*editor));
            const std::pair<juce::Colour, juce::Colour> pairs[] = { { start.first, target.first }, { start.second, target.second } };
            const juce::Colour rests[] = { rest.first, rest.second };
            for (int k = 0; k < 2; ++k)
            {
                const auto [s, t] = pairs[k];
                const auto r = rests[k];
                const int sc[] = { s.getRed(), s.getGreen(), s.getBlue() };
                const int tc[] = { t.getRed(), t.getGreen(), t.getBlue() };
                const int rc[] = { r.getRed(), r.getGreen(), r.getBlue() };
                // Falling channels reach the target because the rounded-down step is at least 1
                // while any distance is left. Rising ones stop once 46 times the distance is below
                // 256: 5 * 46 = 230 gives no step, while 6 * 46 = 276 still gives one, so they can
                // stop up to 5 short.
                for (int ch = 0; ch < 3; ++ch)
                {
                    if (tc[ch] < sc[ch])
                        EXPECT_EQ (rc[ch], tc[ch]);
                    else
                    {
                        EXPECT_LE (rc[ch], tc[ch]);
                        EXPECT_GE (rc[ch], tc[ch] - 5);
                    }
                }
            }
            // Closed here, so that openOn for the next pair builds a fresh editor and counter.
            editor.reset();
        }
}

TEST_F (ColourFollowing, AtRestATickNeitherAppliesColoursNorRepaints)
{
    openOn (0);
    setHostCharacter (processor, 4);
    // 21 ticks is the longest fade measured above, so after them the colours stand still.
    for (int t = 0; t < 21; ++t)
        Inspector::tick (*editor);

    markApplyColoursOutputs();
    counter->wholeRepaints = 0;
    counter->areaRepaints = 0;
    for (int t = 0; t < 10; ++t)
        Inspector::tick (*editor);

    EXPECT_TRUE (applyColoursOutputsUntouched());
    EXPECT_EQ (counter->wholeRepaints, 0);
    EXPECT_EQ (counter->areaRepaints, 0);

    // A fading tick does both.
    setHostCharacter (processor, 8);
    // Character 8 has a different theme from 4 here, so this tick moves colours and must both
    // apply them and repaint.
    Inspector::tick (*editor);
    EXPECT_FALSE (applyColoursOutputsUntouched());
    EXPECT_EQ (counter->wholeRepaints, 1);
}

TEST_F (ColourFollowing, SecondChangeMidFadeContinuesFromWhereTheFadeStands)
{
    openOn (0);
    setHostCharacter (processor, 7);
    // Three ticks leave the fade part way, which the assertion below confirms.
    for (int t = 0; t < 3; ++t)
        Inspector::tick (*editor);
    const auto midBackground = Inspector::background (*editor);
    const auto midAccent = Inspector::accent (*editor);
    ASSERT_NE (midBackground, colour (characterPresets[7].background));

    setHostCharacter (processor, 9); // "Duck"
    Inspector::tick (*editor);
    EXPECT_EQ (Inspector::currentCharacter (*editor), 9);
    // The step starts from the mid-fade colours toward Duck's theme, not from Tape's or Dub's.
    EXPECT_EQ (Inspector::background (*editor), easedStep (midBackground, colour (0xffe8eaf7)));
    EXPECT_EQ (Inspector::accent (*editor), easedStep (midAccent, colour (0xff5c63a8)));
}

TEST_F (ColourFollowing, NewCharacterIsRepaintedEvenWhenNoColourMoves)
{
    // The colours already stand on the new character's theme, so the first eased step moves
    // nothing; the name must still be redrawn.
    openOn (0);
    // Writing through the Inspector references puts the editor's colours on character 3's theme
    // before the character itself changes.
    Inspector::background (*editor) = colour (characterPresets[3].background);
    Inspector::accent (*editor) = colour (characterPresets[3].accent);
    setHostCharacter (processor, 3);

    markApplyColoursOutputs();
    counter->wholeRepaints = 0;
    Inspector::tick (*editor);
    EXPECT_EQ (Inspector::currentCharacter (*editor), 3);
    EXPECT_EQ (counter->wholeRepaints, 1);
    // No colour moved, so applyColours stays unrun, yet the change of character alone caused one
    // whole repaint.
    EXPECT_TRUE (applyColoursOutputsUntouched());

    // Then it is at rest.
    counter->wholeRepaints = 0;
    // With the character caught up and no colour moving, this tick does nothing.
    Inspector::tick (*editor);
    EXPECT_EQ (counter->wholeRepaints, 0);
}
