// The window as an object: construction, children, layout, knob bindings, destruction.
#include "EditorTestSupport.h"
#include "ParameterLanding.h"

using namespace corvelane_test;

namespace
{
struct LayoutCase
{
    int width, height;
    juce::Rectangle<int> prev, name, next;
    int sliderX[3], sliderY[3], sliderW, sliderH;
    int captionY[3], captionH;
};

// Margins 24 / 20, header 24, selector row 72 (chevrons 44 each), gap 34, then a 3 x 3 grid of
// cells (colW = width / 3, rowH = height / 3) reduced by 6 / 2 with the caption's 14 at the bottom.
const LayoutCase layoutCases[] = {
    // Grid (24, 150, 592, 300): colW 197, rowH 100; cells 185 x 96 at x 30, 227, 424 and
    // y 152, 252, 352; caption at 96 - 14 = 82 below each cell's top.
    { 640, 470, { 24, 44, 44, 72 }, { 68, 44, 504, 72 }, { 572, 44, 44, 72 },
      { 30, 227, 424 }, { 152, 252, 352 }, 185, 82, { 234, 334, 434 }, 14 },
    // Grid (24, 150, 652, 330): colW 217, rowH 110; cells 205 x 106.
    { 700, 500, { 24, 44, 44, 72 }, { 68, 44, 564, 72 }, { 632, 44, 44, 72 },
      { 30, 247, 464 }, { 152, 262, 372 }, 205, 92, { 244, 354, 464 }, 14 },
    // Area (24, 20, 52, 60): the row gets only 36; the right chevron gets the 8 left after the
    // left one; the grid (24, 80, 52, 0) has colW 17 and no height, cells 5 x 0 at y 82.
    { 100, 100, { 24, 44, 44, 36 }, { 68, 44, 0, 36 }, { 68, 44, 8, 36 },
      { 30, 47, 64 }, { 82, 82, 82 }, 5, 0, { 82, 82, 82 }, 0 },
    // Smaller than the margins: everything is empty at (24, 20); cells empty at (30, 22).
    { 40, 30, { 24, 20, 0, 0 }, { 24, 20, 0, 0 }, { 24, 20, 0, 0 },
      { 30, 30, 30 }, { 22, 22, 22 }, 0, 0, { 22, 22, 22 }, 0 },
};

const char* const captionsInGridOrder[] = { "MIX", "TIME", "FEEDBACK", "TONE", "MODULATION",
                                            "DRIVE", "WIDTH", "LOW CUT", "HIGH CUT" };
const char* const parameterIdsInGridOrder[] = { "mix", "time", "feedback", "tone", "modulation",
                                                "drive", "width", "lowcut", "highcut" };
} // namespace

using EditorWindow = EditorFixture;

TEST_F (EditorWindow, LaysOutSelectorRowAndGridAtEverySize)
{
    openEditor();
    EXPECT_EQ (editor->getWidth(), 640);
    EXPECT_EQ (editor->getHeight(), 470);
    EXPECT_FALSE (editor->isResizable());

    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (testing::Message() << c.width << " x " << c.height);
        editor->setSize (c.width, c.height);

        EXPECT_EQ (Inspector::prevArea (*editor), c.prev);
        EXPECT_EQ (Inspector::nameArea (*editor), c.name);
        EXPECT_EQ (Inspector::nextArea (*editor), c.next);

        const auto& knobs = Inspector::gridKnobs (*editor);
        for (int i = 0; i < 9; ++i)
        {
            const int col = i % 3, row = i / 3;
            EXPECT_EQ (knobs[(size_t) i]->slider.getBounds(),
                       juce::Rectangle<int> (c.sliderX[col], c.sliderY[row], c.sliderW, c.sliderH))
                << captionsInGridOrder[i];
            EXPECT_EQ (knobs[(size_t) i]->label.getBounds(),
                       juce::Rectangle<int> (c.sliderX[col], c.captionY[row], c.sliderW, c.captionH))
                << captionsInGridOrder[i];
        }
    }
}

TEST_F (EditorWindow, ChildrenAreSliderThenCaptionInGridOrder)
{
    openEditor();
    const auto& knobs = Inspector::gridKnobs (*editor);

    ASSERT_EQ (editor->getNumChildComponents(), 18);
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE (captionsInGridOrder[i]);
        const auto& knob = *knobs[(size_t) i];
        EXPECT_EQ (editor->getChildComponent (2 * i), &knob.slider);
        EXPECT_EQ (editor->getChildComponent (2 * i + 1), &knob.label);
        EXPECT_TRUE (knob.slider.isVisible());
        EXPECT_TRUE (knob.label.isVisible());
        EXPECT_EQ (knob.label.getText(), captionsInGridOrder[i]);
        EXPECT_EQ (knob.label.getJustificationType(), juce::Justification (juce::Justification::centred));

        bool clicks = true, childClicks = true;
        knob.label.getInterceptsMouseClicks (clicks, childClicks);
        EXPECT_FALSE (clicks);
        EXPECT_FALSE (childClicks);
    }
}

TEST_F (EditorWindow, EachKnobIsAnEditableRotaryBoundToItsParameter)
{
    // Values set before the window opens must show at once.
    for (int i = 0; i < 9; ++i)
    {
        auto* param = processor.apvts.getParameter (parameterIdsInGridOrder[i]);
        param->setValueNotifyingHost (0.125f + 0.0625f * (float) i);
    }
    openEditor();

    const auto& knobs = Inspector::gridKnobs (*editor);
    for (int i = 0; i < 9; ++i)
    {
        SCOPED_TRACE (parameterIdsInGridOrder[i]);
        auto& slider = knobs[(size_t) i]->slider;
        auto* param = processor.apvts.getParameter (parameterIdsInGridOrder[i]);
        const auto range = param->getNormalisableRange();

        EXPECT_EQ (slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (slider.isTextBoxEditable());
        EXPECT_EQ (slider.getTextBoxWidth(), 78);
        EXPECT_EQ (slider.getTextBoxHeight(), 18);
        EXPECT_EQ (&slider.getLookAndFeel(), &Inspector::lookAndFeel (*editor));
        EXPECT_EQ (&knobs[(size_t) i]->label.getLookAndFeel(), &juce::LookAndFeel::getDefaultLookAndFeel());

        EXPECT_DOUBLE_EQ (slider.getMinimum(), range.start);
        EXPECT_DOUBLE_EQ (slider.getMaximum(), range.end);
        EXPECT_FLOAT_EQ ((float) slider.getValue(), range.convertFrom0to1 (param->getValue()));

        // Dragging the knob upwards raises its own parameter, inside one gesture.
        const float before = param->getValue();
        ParameterRecorder recorder (*param);
        dragVertically (slider, -40);
        ASSERT_GE (recorder.events.size(), 3u);
        EXPECT_EQ (recorder.events.front().kind, ParameterRecorder::Event::begin);
        EXPECT_EQ (recorder.events.back().kind, ParameterRecorder::Event::end);
        EXPECT_GT (param->getValue(), before);
    }
}

TEST_F (EditorWindow, OpensInTheCurrentCharactersColoursWithoutAFade)
{
    for (int index = 0; index < numCharacters; ++index)
    {
        SCOPED_TRACE (characterPresets[index].name);
        setHostCharacter (processor, index);
        openEditor();

        const auto bg = colour (characterPresets[index].background);
        const auto acc = colour (characterPresets[index].accent);
        EXPECT_EQ (Inspector::currentCharacter (*editor), index);
        EXPECT_EQ (Inspector::background (*editor), bg);
        EXPECT_EQ (Inspector::accent (*editor), acc);
        EXPECT_EQ (Inspector::targetBackground (*editor), bg);
        EXPECT_EQ (Inspector::targetAccent (*editor), acc);
        EXPECT_EQ (Inspector::lookAndFeel (*editor).accent, acc);
        editor.reset();
    }
}

TEST_F (EditorWindow, DubPaintsItsOwnColoursOnTheFirstPaint)
{
    setHostCharacter (processor, 7);
    openEditor();
    EXPECT_EQ (Inspector::currentCharacter (*editor), 7);

    const auto image = snapshot (*editor);
    // Corners and the empty band under the header are plain background.
    for (const auto& p : { juce::Point<int> (2, 2), juce::Point<int> (637, 467), juce::Point<int> (320, 140) })
        EXPECT_EQ (image.getPixelAt (p.x, p.y), colour (0xffe6f2df)) << p.toString();

    // The name is drawn in Dub's accent, fully covered inside its strokes.
    int accentPixels = 0;
    for (int y = 44; y < 116; ++y)
        for (int x = 68; x < 572; ++x)
            accentPixels += image.getPixelAt (x, y) == colour (0xff4f8f35) ? 1 : 0;
    EXPECT_GT (accentPixels, 50);
}

TEST_F (EditorWindow, AppliesInkToLookAndFeelValueBoxesAndCaptions)
{
    openEditor();
    // The starting accent, whose ink is 0xff362d1f (see InkFromAccent).
    Inspector::accent (*editor) = colour (0xffa8874e);
    Inspector::applyColours (*editor);

    EXPECT_EQ (Inspector::lookAndFeel (*editor).accent, colour (0xffa8874e));
    EXPECT_EQ (Inspector::lookAndFeel (*editor).ink, colour (0xff362d1f));
    for (auto* knob : Inspector::gridKnobs (*editor))
    {
        EXPECT_EQ (knob->slider.findColour (juce::Slider::textBoxTextColourId), colour (0xbf362d1f)); // alpha 191
        EXPECT_EQ (knob->label.findColour (juce::Label::textColourId), colour (0x8c362d1f));         // alpha 140
    }
}

TEST_F (EditorWindow, TimerTicksEvery33MillisecondsAndStopsWithTheEditor)
{
    openEditor();
    EXPECT_TRUE (Inspector::timerRunning (*editor));
    EXPECT_EQ (Inspector::timerInterval (*editor), 33);

    // Real ticks, not direct calls: the running message loop picks up the host's change.
    setHostCharacter (processor, 4);
    for (int waited = 0; waited < 2000 && Inspector::currentCharacter (*editor) != 4; waited += 10)
        pumpMessages (10);
    EXPECT_EQ (Inspector::currentCharacter (*editor), 4);

    // Ticks already queued for the editor must find nothing once it is gone.
    juce::Thread::sleep (70);
    editor.reset();
    setHostCharacter (processor, 5);
    pumpMessages (200);
    SUCCEED();
}

TEST_F (EditorWindow, CreateEditorMakesTheWindowOnTheProcessor)
{
    std::unique_ptr<juce::AudioProcessorEditor> created (processor.createEditor());
    ASSERT_NE (dynamic_cast<CorvelaneEditor*> (created.get()), nullptr);
    EXPECT_EQ (created->getAudioProcessor(), &processor);
    EXPECT_EQ (created->getWidth(), 640);
    EXPECT_EQ (created->getHeight(), 470);
    EXPECT_TRUE (processor.hasEditor());
}

namespace
{
// The knob's own text box, as the user types into it: the editor opens on the box, the text is
// typed and return pressed.
void typeIntoTheBox (juce::Slider& slider, const juce::String& text)
{
    juce::Label* box = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            box = label;
    ASSERT_NE (box, nullptr) << "the knob shows no text box";
    box->showEditor();
    auto* typing = box->getCurrentTextEditor();
    ASSERT_NE (typing, nullptr) << "the knob's text box cannot be edited";
    typing->setText (text, false);
    box->hideEditor (false);
}
} // namespace

TEST (EditorKnobBox, TypedTextLandsWhereTheParameterReadsItNeverOnNaN)
{
    struct Case
    {
        const char* text;
        float mix, time; // where each knob's parameter lands
    };
    // A NaN reads as 0, as text that is not a number does; numbers past float clamp.
    const Case cases[] = {
        { "nan", 0.0f, 10.0f },    { "NaN", 0.0f, 10.0f },       { "-nan", 0.0f, 10.0f },
        { " nan", 0.0f, 10.0f },   { "+nan", 0.0f, 10.0f },      { "inf", 100.0f, 2000.0f },
        { "-inf", 0.0f, 10.0f },   { "1e39", 100.0f, 2000.0f },  { "abc", 0.0f, 10.0f },
    };

    for (const auto& c : cases)
        for (const char* id : { "mix", "time" })
        {
            SCOPED_TRACE (std::string (id) + " knob typed \"" + c.text + "\"");
            PreparedProcessor instance;
            auto editor = std::make_unique<CorvelaneEditor> (instance.processor);
            const auto& knobs = Inspector::gridKnobs (*editor);
            auto& slider = knobs[std::string (id) == "mix" ? 0 : 1]->slider;

            typeIntoTheBox (slider, c.text);
            const float expected = std::string (id) == "mix" ? c.mix : c.time;
            EXPECT_EQ (slider.getValue(), static_cast<double> (expected));
            EXPECT_FALSE (slider.getTextFromValue (slider.getValue()).containsIgnoreCase ("nan"));

            editor.reset();
            expectParameterLandedOn (instance, id, expected);
        }
}
