#pragma once

#include "CorvelaneProcessor.h"
#include "Knob.h"
#include "MinimalLookAndFeel.h"

#include <array>
#include <functional>

// Spaces the letters of a caption: one space between each two characters.
juce::String letterSpaced (const juce::String& text);

// The plug-in's fixed 640 x 470 window: two captions, the character selector and nine knobs in a
// 3 x 3 grid. A 33 ms timer follows the processor's character and fades the colours toward it.
class CorvelaneEditor : public juce::AudioProcessorEditor,
                        private juce::Timer
{
public:
    explicit CorvelaneEditor (CorvelaneProcessor& processorToEdit);
    ~CorvelaneEditor() override;

    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    // Tests reach the areas, the colour state, the menu and the timer through this.
    friend struct CorvelaneEditorInspector;

    void timerCallback() override;

    void setupKnob (Knob& knob, const juce::String& parameterID, const juce::String& caption);
    void applyColours();

    void stepCharacter (int delta);
    void showCharacterMenu();
    juce::PopupMenu buildCharacterMenu();
    std::function<void (int)> makeCharacterMenuCallback();
    void characterMenuCallback (int result);

    CorvelaneProcessor& processorRef;
    MinimalLookAndFeel minimalLookAndFeel;

    Knob mixKnob;
    Knob timeKnob;
    Knob feedbackKnob;
    Knob toneKnob;
    Knob modulationKnob;
    Knob widthKnob;
    Knob driveKnob;
    Knob lowCutKnob;
    Knob highCutKnob;

    // Grid order, row by row: set-up, layout, child order and every loop over the knobs.
    std::array<Knob*, 9> gridKnobs { &mixKnob,        &timeKnob,  &feedbackKnob,
                                     &toneKnob,       &modulationKnob, &driveKnob,
                                     &widthKnob,      &lowCutKnob,     &highCutKnob };

    juce::Rectangle<int> nameArea;
    juce::Rectangle<int> prevArea;
    juce::Rectangle<int> nextArea;

    int currentCharacter = -1;
    juce::Colour background { 0xfff5f0e6 };
    juce::Colour accent { 0xffa8874e };
    juce::Colour targetBackground { 0xfff5f0e6 };
    juce::Colour targetAccent { 0xffa8874e };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvelaneEditor)
};
