#pragma once

#include "CharacterPresets.h"
#include "CorvelaneEditor.h"
#include "CorvelaneProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

// Reaches the editor's private state: its areas, colours, knobs, the menu and the timer.
struct CorvelaneEditorInspector
{
    static const juce::Rectangle<int>& nameArea (const CorvelaneEditor& e) { return e.nameArea; }
    static const juce::Rectangle<int>& prevArea (const CorvelaneEditor& e) { return e.prevArea; }
    static const juce::Rectangle<int>& nextArea (const CorvelaneEditor& e) { return e.nextArea; }

    static int& currentCharacter (CorvelaneEditor& e) { return e.currentCharacter; }
    static juce::Colour& background (CorvelaneEditor& e) { return e.background; }
    static juce::Colour& accent (CorvelaneEditor& e) { return e.accent; }
    static juce::Colour& targetBackground (CorvelaneEditor& e) { return e.targetBackground; }
    static juce::Colour& targetAccent (CorvelaneEditor& e) { return e.targetAccent; }

    static MinimalLookAndFeel& lookAndFeel (CorvelaneEditor& e) { return e.minimalLookAndFeel; }
    static const std::array<Knob*, 9>& gridKnobs (const CorvelaneEditor& e) { return e.gridKnobs; }

    static void tick (CorvelaneEditor& e) { e.timerCallback(); }
    static void applyColours (CorvelaneEditor& e) { e.applyColours(); }
    static bool timerRunning (const CorvelaneEditor& e) { return e.isTimerRunning(); }
    static int timerInterval (const CorvelaneEditor& e) { return e.getTimerInterval(); }

    static juce::PopupMenu buildCharacterMenu (CorvelaneEditor& e) { return e.buildCharacterMenu(); }
    static std::function<void (int)> menuCallback (CorvelaneEditor& e) { return e.makeCharacterMenuCallback(); }
};

namespace juce
{
// Colours print as 0xAARRGGBB in failure messages.
inline void PrintTo (const Colour& c, std::ostream* os) { *os << "0x" << c.toDisplayString (true).toStdString(); }
} // namespace juce

namespace corvelane_test
{
using Inspector = CorvelaneEditorInspector;

// Sets the character the way a host does: through the parameter's normalised value.
void setHostCharacter (CorvelaneProcessor& p, int index);

// Lets the message loop run (timers, async callbacks, deferred deletions) for a while.
void pumpMessages (int milliseconds);

// Whether an X server answers. Tests that open real windows (the pop-up menu) need one.
bool hasDisplay();

// Fails the current test with one line when there is no display to open windows on.
#define CORVELANE_REQUIRE_DISPLAY() \
    if (! corvelane_test::hasDisplay()) \
        FAIL() << "this test opens a window and needs an X display; run it under xvfb-run -a"

// A release of the main mouse button at an integer position relative to the editor.
void releaseAt (juce::Component& editor, int x, int y);

// A press at the component's centre, a drag by dy pixels and the release.
void dragVertically (juce::Component& target, int dy);

// The whole editor rendered at scale 1, as the host would see it.
juce::Image snapshot (juce::Component& editor);

// Records what reaches one parameter's listeners: gestures and values, in order.
class ParameterRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    struct Event
    {
        enum Kind { begin, value, end } kind;
        float normalised;
        bool operator== (const Event& other) const { return kind == other.kind && normalised == other.normalised; }
    };

    explicit ParameterRecorder (juce::AudioProcessorParameter& parameter);
    ~ParameterRecorder() override;

    std::vector<Event> events;

    // begin, one value, end: the pattern of one gesture.
    static std::vector<Event> gesture (float normalised);

private:
    void parameterValueChanged (int, float newValue) override;
    void parameterGestureChanged (int, bool gestureIsStarting) override;

    juce::AudioProcessorParameter& parameter;
};

std::ostream& operator<< (std::ostream& os, const ParameterRecorder::Event& e);

// Counts repaint requests that reach the editor (its own and its children's) without
// painting anything. Installed as the editor's cached image; remove before a snapshot.
class RepaintCounter : public juce::CachedComponentImage
{
public:
    int wholeRepaints = 0;
    int areaRepaints = 0;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override { ++wholeRepaints; return true; }
    bool invalidate (const juce::Rectangle<int>&) override { ++areaRepaints; return true; }
    void releaseResources() override {}
};

// A processor and an editor on it, in the state a host leaves them after opening the view.
class EditorFixture : public ::testing::Test
{
protected:
    void openEditor() { editor = std::make_unique<CorvelaneEditor> (processor); }
    void TearDown() override;

    juce::AudioProcessorParameter& characterParameter() { return *processor.apvts.getParameter ("character"); }

    CorvelaneProcessor processor;
    std::unique_ptr<CorvelaneEditor> editor;
};

inline juce::Colour colour (juce::uint32 argb) { return juce::Colour (argb); }
} // namespace corvelane_test
