/*
 * Lays out nine rotary knobs bound to the processor's parameters, plus a character selector made
 * of two chevrons and a clickable name. A 33 ms timer polls the processor's character index and
 * eases the background and accent colours toward that character's preset colours. Each step pushes
 * the colours into the shared look-and-feel and the knob text colours, then repaints. Chevron
 * clicks and menu choices only write the "character" parameter; the next timer tick sees the new
 * index and updates the name and colours.
 */
#include "CorvelaneEditor.h"

#include "CharacterPresets.h"

namespace
{
constexpr int timerIntervalMs = 33;
// Each tick closes 18 % of the remaining colour distance, so after 10 ticks (about a third of a
// second) roughly 0.82^10 ≈ 14 % is left; easing stops once a step rounds to no change.
constexpr float easing = 0.18f;
} // namespace

// Puts one space between characters: "ABC" becomes "A B C"; an empty or one-character string comes
// back unchanged.
juce::String letterSpaced (const juce::String& text)
{
    juce::String result;
    for (int i = 0; i < text.length(); ++i)
    {
        if (i > 0)
            result << ' ';
        result << juce::String::charToString (text[i]);
    }
    return result;
}

CorvelaneEditor::CorvelaneEditor (CorvelaneProcessor& processorToEdit)
    : AudioProcessorEditor (processorToEdit), processorRef (processorToEdit)
{
    setupKnob (mixKnob, "mix", "MIX");
    setupKnob (timeKnob, "time", "TIME");
    setupKnob (feedbackKnob, "feedback", "FEEDBACK");
    setupKnob (toneKnob, "tone", "TONE");
    setupKnob (modulationKnob, "modulation", "MODULATION");
    setupKnob (driveKnob, "drive", "DRIVE");
    setupKnob (widthKnob, "width", "WIDTH");
    setupKnob (lowCutKnob, "lowcut", "LOW CUT");
    setupKnob (highCutKnob, "highcut", "HIGH CUT");

    setSize (640, 470);

    // The timer keeps running for the editor's lifetime; every later character change, from any
    // source, reaches the window through it.
    startTimer (timerIntervalMs);

    // The first tick adopts the current character; then jump straight to its colours so the
    // window never shows a fade when it opens.
    timerCallback();
    // Copying the targets straight into the current colours skips the fade the first tick just
    // began.
    background = targetBackground;
    accent = targetAccent;
    applyColours();
}

CorvelaneEditor::~CorvelaneEditor()
{
    // The look-and-feel member is destroyed after the knobs; no slider may still point at it.
    for (auto* knob : gridKnobs)
        knob->slider.setLookAndFeel (nullptr);
}

void CorvelaneEditor::setupKnob (Knob& knob, const juce::String& parameterID, const juce::String& caption)
{
    knob.slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    // A 78×18 text box under each knob; false keeps it editable.
    knob.slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 78, 18);
    knob.slider.setLookAndFeel (&minimalLookAndFeel);
    addAndMakeVisible (knob.slider);

    knob.label.setText (caption, juce::dontSendNotification);
    knob.label.setJustificationType (juce::Justification::centred);
    // A click on a caption falls through to the editor, which ignores it outside the selector.
    knob.label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (knob.label);

    // The new attachment is in place before the old one (if any) lets go.
    knob.attachment = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
        processorRef.apvts, parameterID, knob.slider);
}

void CorvelaneEditor::resized()
{
    // At the initial 640×470 this leaves 592×430; after the 24 header, 72 selector row and 34 gap,
    // the grid is 592×300.
    auto area = getLocalBounds().reduced (24, 20);
    area.removeFromTop (24); // header captions, painted

    auto row = area.removeFromTop (72);
    prevArea = row.removeFromLeft (44);
    nextArea = row.removeFromRight (44);
    nameArea = row;

    area.removeFromTop (34); // divider gap, painted

    const auto grid = area;
    // Integer division, so at 592×300 each cell is 197×100; any remainder is left unused at the
    // right and bottom.
    const int colW = grid.getWidth() / 3;
    const int rowH = grid.getHeight() / 3;

    for (int i = 0; i < (int) gridKnobs.size(); ++i)
    {
        // Knobs fill rows left to right: knob 4 lands in column 1, row 1; a cell reduced to 185×96
        // gives 14 to the caption and 82 to the slider.
        const int col = i % 3;
        const int gridRow = i / 3;
        auto cell = juce::Rectangle<int> (grid.getX() + col * colW, grid.getY() + gridRow * rowH, colW, rowH)
                        .reduced (6, 2);
        gridKnobs[(size_t) i]->label.setBounds (cell.removeFromBottom (14));
        gridKnobs[(size_t) i]->slider.setBounds (cell);
    }
}

void CorvelaneEditor::paint (juce::Graphics& g)
{
    const auto ink = inkFromAccent (accent);

    g.fillAll (background);

    g.setColour (ink.withAlpha ((juce::uint8) 115));
    g.setFont (plainDefaultFont (11.0f));
    g.drawText (letterSpaced ("CORVELANE"), juce::Rectangle<float> (24.0f, 20.0f, 260.0f, 16.0f),
                juce::Justification::centredLeft, true);

    g.setColour (ink.withAlpha ((juce::uint8) 76));
    g.setFont (plainDefaultFont (10.0f));
    g.drawText (letterSpaced ("HALMWOOD AUDIO"),
                juce::Rectangle<float> ((float) (getWidth() - 264), 20.0f, 240.0f, 16.0f),
                juce::Justification::centredRight, true);

    g.setColour (accent);
    g.setFont (plainDefaultFont (44.0f));
    // Clamped at 0 so a negative index never reads before the preset table.
    const auto& preset = characterPresets[juce::jmax (currentCharacter, 0)];
    g.drawText (juce::String (preset.name).toUpperCase(), nameArea.toFloat(), juce::Justification::centred, true);

    const auto drawChevron = [&g, ink] (juce::Rectangle<int> area, bool pointsLeft)
    {
        const auto areaF = area.toFloat();
        // The chevron uses the middle 32 % of the width and 28 % of the height; a 44×72 area gives
        // a box of about 14×20.
        const auto box = areaF.reduced (areaF.getWidth() * 0.34f, areaF.getHeight() * 0.36f);
        const float left = box.getX();
        const float right = box.getRight();
        const float top = box.getY();
        const float bottom = box.getBottom();
        const float middle = top + box.getHeight() * 0.5f;

        juce::Path chevron;
        if (pointsLeft)
        {
            chevron.startNewSubPath (right, top);
            chevron.lineTo (left, middle);
            chevron.lineTo (right, bottom);
        }
        else
        {
            chevron.startNewSubPath (left, top);
            chevron.lineTo (right, middle);
            chevron.lineTo (left, bottom);
        }

        g.setColour (ink.withAlpha ((juce::uint8) 89));
        g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    drawChevron (prevArea, true);
    drawChevron (nextArea, false);

    g.setColour (ink.withAlpha ((juce::uint8) 31));
    // The divider sits 14 px below the selector row, inside the 34 px gap left by resized.
    g.drawHorizontalLine (nameArea.getBottom() + 14, 24.0f, (float) (getWidth() - 24));
}

void CorvelaneEditor::mouseUp (const juce::MouseEvent& event)
{
    const juce::Point<int> position (event.x, event.y);

    // Only these three areas react; clicks elsewhere, including on captions, do nothing.
    if (prevArea.contains (position))
        stepCharacter (-1);
    else if (nextArea.contains (position))
        stepCharacter (+1);
    else if (nameArea.contains (position))
        showCharacterMenu();
}

void CorvelaneEditor::stepCharacter (int delta)
{
    auto* parameter = processorRef.apvts.getParameter ("character");
    if (parameter == nullptr)
        return;

    // From the character the editor last saw, so quick repeated clicks between two ticks do
    // not run ahead of what the window shows.
    const int index = (delta + numCharacters + currentCharacter) % numCharacters;

    // The begin/end pair makes the host record one gesture; convertTo0to1 maps the index onto the
    // parameter's normalised range.
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) index));
    parameter->endChangeGesture();
}

juce::PopupMenu CorvelaneEditor::buildCharacterMenu()
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&minimalLookAndFeel);

    for (int i = 0; i < numCharacters; ++i)
        menu.addItem (i + 1, characterPresets[i].name, true, i == currentCharacter);

    return menu;
}

std::function<void (int)> CorvelaneEditor::makeCharacterMenuCallback()
{
    // The menu can outlive the editor (the host may close the view while it is open).
    return [editor = juce::Component::SafePointer<CorvelaneEditor> (this)] (int result)
    {
        if (editor != nullptr)
            editor->characterMenuCallback (result);
    };
}

void CorvelaneEditor::showCharacterMenu()
{
    auto menu = buildCharacterMenu();

    // withTargetComponent sets the target area to the whole editor; the name's area replaces
    // it so the menu opens against the name.
    const auto options = juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withTargetScreenArea (localAreaToGlobal (nameArea));

    // The call returns at once; the choice arrives later through the callback, possibly after the
    // editor is gone.
    menu.showMenuAsync (options, makeCharacterMenuCallback());
}

void CorvelaneEditor::characterMenuCallback (int result)
{
    // Results below 1 mean no item was chosen; otherwise result − 1 is the character index,
    // matching buildCharacterMenu's IDs.
    if (result < 1)
        return;

    auto* parameter = processorRef.apvts.getParameter ("character");
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) (result - 1)));
    parameter->endChangeGesture();
}

void CorvelaneEditor::timerCallback()
{
    // Reading the processor rather than the parameter, so host automation and this editor's own
    // writes both show up here.
    const int index = processorRef.getCharacterIndex();
    const bool characterChanged = index != currentCharacter;

    if (characterChanged)
    {
        currentCharacter = index;
        targetBackground = juce::Colour (characterPresets[index].background);
        targetAccent = juce::Colour (characterPresets[index].accent);
    }

    const auto nextBackground = background.interpolatedWith (targetBackground, easing);
    const auto nextAccent = accent.interpolatedWith (targetAccent, easing);

    // Both colours have settled, so there is nothing to recolour.
    if (nextBackground == background && nextAccent == accent)
    {
        // The name is painted from currentCharacter: a new character must reach the screen even
        // when its first step moves no colour.
        if (characterChanged)
            repaint();
        return;
    }

    background = nextBackground;
    accent = nextAccent;
    applyColours();
    repaint();
}

void CorvelaneEditor::applyColours()
{
    const auto ink = inkFromAccent (accent);

    // Sliders and the menu share this look-and-feel, so changing its fields recolours them at
    // their next paint.
    minimalLookAndFeel.accent = accent;
    minimalLookAndFeel.ink = ink;

    for (auto* knob : gridKnobs)
    {
        // Alpha 191 and 140 of 255 keep knob values brighter than their captions.
        knob->slider.setColour (juce::Slider::textBoxTextColourId, ink.withAlpha ((juce::uint8) 191));
        knob->label.setColour (juce::Label::textColourId, ink.withAlpha ((juce::uint8) 140));
    }
}
