// The chevrons and the character menu: what a release does, and what reaches the parameter.
#include "EditorTestSupport.h"

using namespace corvelane_test;

namespace
{
using Event = ParameterRecorder::Event;

class CharacterSelector : public EditorFixture
{
protected:
    // The editor open on a character and caught up with it.
    void openOn (int index)
    {
        setHostCharacter (processor, index);
        openEditor();
        ASSERT_EQ (Inspector::currentCharacter (*editor), index);
    }
};
} // namespace

TEST_F (CharacterSelector, ReleaseActsOnTheAreaItFallsIn)
{
    CORVELANE_REQUIRE_DISPLAY();
    enum Action { back, forward, menu, nothing };
    struct Case
    {
        int x, y;
        Action action;
    };
    // prevArea (24, 44, 44, 72), nameArea (68, 44, 504, 72), nextArea (572, 44, 44, 72); the
    // right and bottom edges belong to no area.
    const Case cases[] = {
        { 67, 80, back },     { 24, 80, back },     { 68, 80, menu },      { 571, 80, menu },
        { 300, 44, menu },    { 572, 80, forward }, { 615, 80, forward },  { 616, 80, nothing },
        { 300, 116, nothing }, { 300, 43, nothing }, { 23, 80, nothing },  { 100, 300, nothing },
    };

    openOn (2); // "Digital": back is 1, forward is 3
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "release at " << c.x << ", " << c.y);
        ParameterRecorder recorder (characterParameter());
        releaseAt (*editor, c.x, c.y);
        const bool menuWasOpen = juce::PopupMenu::dismissAllActiveMenus();

        switch (c.action)
        {
            case back: EXPECT_EQ (recorder.events, ParameterRecorder::gesture (1.0f / 9.0f)); break;
            case forward: EXPECT_EQ (recorder.events, ParameterRecorder::gesture (3.0f / 9.0f)); break;
            case menu:
            case nothing: EXPECT_TRUE (recorder.events.empty()); break;
        }
        EXPECT_EQ (menuWasOpen, c.action == menu);

        // Back to "Digital" for the next case, seen by a tick as the editor would.
        setHostCharacter (processor, 2);
        Inspector::tick (*editor);
        pumpMessages (5);
    }
}

TEST_F (CharacterSelector, ChevronsWrapAroundBothWays)
{
    struct Case
    {
        int from, x, to;
    };
    const Case cases[] = {
        { 0, 40, 9 },  // back from "Tape" to "Duck"
        { 9, 600, 0 }, // forward from "Duck" to "Tape"
        { 5, 40, 4 },
        { 5, 600, 6 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << " -> " << c.to);
        openOn (c.from);
        ParameterRecorder recorder (characterParameter());
        releaseAt (*editor, c.x, 80);
        EXPECT_EQ (recorder.events, ParameterRecorder::gesture ((float) c.to / 9.0f)); // index / 9
        EXPECT_EQ (processor.getCharacterIndex(), c.to);
        // The editor learns of it only at its next tick.
        EXPECT_EQ (Inspector::currentCharacter (*editor), c.from);
        Inspector::tick (*editor);
        EXPECT_EQ (Inspector::currentCharacter (*editor), c.to);
        editor.reset();
    }
}

TEST_F (CharacterSelector, StepsStartFromWhatTheEditorLastSaw)
{
    openOn (3);
    ParameterRecorder recorder (characterParameter());

    // Two releases with no tick between them both ask for 4.
    releaseAt (*editor, 600, 80);
    releaseAt (*editor, 600, 80);
    auto twice = ParameterRecorder::gesture (4.0f / 9.0f);
    const auto once = twice;
    twice.insert (twice.end(), once.begin(), once.end());
    EXPECT_EQ (recorder.events, twice);
    EXPECT_EQ (processor.getCharacterIndex(), 4);

    // After a tick the next release steps on.
    recorder.events.clear();
    Inspector::tick (*editor);
    releaseAt (*editor, 600, 80);
    EXPECT_EQ (recorder.events, ParameterRecorder::gesture (5.0f / 9.0f));
}

TEST_F (CharacterSelector, MenuListsTheTenCharactersWithTheCurrentOneTicked)
{
    openOn (7);
    const auto menu = Inspector::buildCharacterMenu (*editor);

    int count = 0, ticked = 0;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        SCOPED_TRACE (item.text);
        ASSERT_LT (count, numCharacters);
        EXPECT_EQ (item.itemID, count + 1);
        EXPECT_EQ (item.text, juce::String (characterPresets[count].name)); // as stored, not capitals
        EXPECT_TRUE (item.isEnabled);
        EXPECT_EQ (item.isTicked, count == 7);
        ticked += item.isTicked ? 1 : 0;
        ++count;
    }
    EXPECT_EQ (count, 10);
    EXPECT_EQ (ticked, 1);
    EXPECT_EQ (juce::String (characterPresets[0].name), "Tape");
    EXPECT_EQ (juce::String (characterPresets[9].name), "Duck");
}

TEST_F (CharacterSelector, MenuOpensAgainstTheName)
{
    CORVELANE_REQUIRE_DISPLAY();
    openOn (2);
    auto& desktop = juce::Desktop::getInstance();
    const int windowsBefore = desktop.getNumComponents();
    releaseAt (*editor, 300, 80);
    ASSERT_EQ (desktop.getNumComponents(), windowsBefore + 1);

    // The editor is not on screen, so its screen coordinates are its own: the name spans x 68 to
    // 572 and ends at y 116. Below it there is room, so the menu opens there, at its left edge
    // (against the whole editor it would open at y 470).
    const auto menuBounds = desktop.getComponent (desktop.getNumComponents() - 1)->getScreenBounds();
    EXPECT_NEAR (menuBounds.getX(), 68, 8) << menuBounds.toString();
    EXPECT_NEAR (menuBounds.getY(), 116, 8) << menuBounds.toString();
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
}

TEST_F (CharacterSelector, MenuResultSetsTheCharacterInOneGesture)
{
    struct Case
    {
        int result;
        bool changes;
        float normalised;
    };
    const Case cases[] = {
        { 0, false, 0.0f },        // dismissed: nothing
        { 8, true, 7.0f / 9.0f },  // "Dub": index 7
        { 1, true, 0.0f },         // "Tape": index 0
        { 10, true, 1.0f },        // "Duck": index 9
        { 3, true, 2.0f / 9.0f },  // the ticked item again: the same value, again in a gesture
    };

    openOn (2);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.result);
        setHostCharacter (processor, 2);
        ParameterRecorder recorder (characterParameter());
        Inspector::menuCallback (*editor) (c.result);
        if (c.changes)
        {
            EXPECT_EQ (recorder.events, ParameterRecorder::gesture (c.normalised));
            EXPECT_EQ (processor.getCharacterIndex(), c.result - 1);
        }
        else
        {
            EXPECT_TRUE (recorder.events.empty());
            EXPECT_EQ (processor.getCharacterIndex(), 2);
        }
        EXPECT_EQ (Inspector::currentCharacter (*editor), 2); // written only by ticks
    }
}

TEST_F (CharacterSelector, MenuChoiceAfterTheEditorClosedIsIgnored)
{
    // The host may close the view while the menu is open; the choice must not reach a
    // destroyed editor.
    openOn (2);
    auto callback = Inspector::menuCallback (*editor);
    editor.reset();

    ParameterRecorder recorder (characterParameter());
    callback (8);
    EXPECT_TRUE (recorder.events.empty());
    EXPECT_EQ (processor.getCharacterIndex(), 2);
}

TEST_F (CharacterSelector, OpenMenuSurvivesTheEditorClosing)
{
    CORVELANE_REQUIRE_DISPLAY();
    openOn (2);
    releaseAt (*editor, 300, 80);
    editor.reset();
    pumpMessages (100); // the menu notices its target is gone and closes
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages (20);
    EXPECT_EQ (processor.getCharacterIndex(), 2);
}

TEST_F (CharacterSelector, MenuColoursStayTheSameForEveryCharacter)
{
    openOn (0);
    auto& lnf = Inspector::lookAndFeel (*editor);
    for (int index : { 3, 7, 9, 1 })
    {
        setHostCharacter (processor, index);
        for (int t = 0; t < 25; ++t)
            Inspector::tick (*editor);

        SCOPED_TRACE (characterPresets[index].name);
        EXPECT_EQ (lnf.findColour (juce::PopupMenu::backgroundColourId), colour (0xfffafafa));
        EXPECT_EQ (lnf.findColour (juce::PopupMenu::textColourId), colour (0xff2b2b2b));
        EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), colour (0x2ea8874e));
        EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedTextColourId), colour (0xff2b2b2b));
        // ...while the knobs do follow the accent.
        EXPECT_NE (lnf.accent, colour (0xffa8874e));
    }
}
