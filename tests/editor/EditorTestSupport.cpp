#include "EditorTestSupport.h"

#include <chrono>
#include <iomanip>
#include <thread>

#if JUCE_LINUX
 #include <dlfcn.h>
#endif

namespace
{
#if JUCE_LINUX
// A host installs its own X error handler before it opens plug-in windows, and JUCE installs
// none when it is not a standalone application. Without a window manager some _NET_WM atoms
// do not exist and the pop-up menu's window properties draw BadAtom errors, which Xlib's
// default handler turns into an exit. Ignore them, as a host does.
void installHostXErrorHandler()
{
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);
    if (void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_GLOBAL))
        if (auto setHandler = reinterpret_cast<SetHandler> (dlsym (x11, "XSetErrorHandler")))
            setHandler ([] (void*, void*) { return 0; });
}
#endif

// One GUI environment for the whole run: the editor needs a message manager and a desktop
// (the tests run under a virtual X server).
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
       #if JUCE_LINUX
        installHostXErrorHandler();
       #endif
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        corvelane_test::pumpMessages (50);
        gui.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};

[[maybe_unused]] ::testing::Environment* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace

namespace corvelane_test
{
void setHostCharacter (CorvelaneProcessor& p, int index)
{
    auto* param = p.apvts.getParameter ("character");
    ASSERT_NE (param, nullptr);
    param->setValueNotifyingHost (param->convertTo0to1 ((float) index));
    ASSERT_EQ (p.getCharacterIndex(), index);
}

// Without modal loops (the plug-in leaves them off, as plug-ins should) JUCE's only public way
// to run the message loop is MessageManager::runDispatchLoop, which returns once for good. So
// the loop is left by an exception thrown from a message posted when the time is up: JUCE
// catches no exceptions in its loop here, and it holds no lock while a message runs.
static_assert (JUCE_CATCH_UNHANDLED_EXCEPTIONS == 0, "the message pump leaves JUCE's loop by an exception");

namespace
{
struct LeaveMessageLoop
{
};
} // namespace

void pumpMessages (int milliseconds)
{
    std::thread alarm ([milliseconds]
                       {
                           std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
                           juce::MessageManager::callAsync ([] { throw LeaveMessageLoop {}; });
                       });
    try
    {
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    catch (const LeaveMessageLoop&)
    {
    }
    alarm.join();
}

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position, juce::Point<float> downPosition,
                             bool dragged, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY,
                             &target, &target, now, downPosition, now, 1, dragged);
}

void releaseAt (juce::Component& editor, int x, int y)
{
    const juce::Point<float> position ((float) x, (float) y);
    editor.mouseUp (mouseEvent (editor, position, position, false, {}));
}

void dragVertically (juce::Component& target, int dy)
{
    const auto down = target.getLocalBounds().getCentre().toFloat();
    const auto to = down.translated (0.0f, (float) dy);
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    target.mouseDown (mouseEvent (target, down, down, false, left));
    target.mouseDrag (mouseEvent (target, to, down, true, left));
    target.mouseUp (mouseEvent (target, to, down, true, {}));
}

juce::Image snapshot (juce::Component& editor)
{
    return editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
}

ParameterRecorder::ParameterRecorder (juce::AudioProcessorParameter& p) : parameter (p)
{
    parameter.addListener (this);
}

ParameterRecorder::~ParameterRecorder()
{
    parameter.removeListener (this);
}

std::vector<ParameterRecorder::Event> ParameterRecorder::gesture (float normalised)
{
    return { { Event::begin, 0.0f }, { Event::value, normalised }, { Event::end, 0.0f } };
}

void ParameterRecorder::parameterValueChanged (int, float newValue)
{
    events.push_back ({ Event::value, newValue });
}

void ParameterRecorder::parameterGestureChanged (int, bool gestureIsStarting)
{
    events.push_back ({ gestureIsStarting ? Event::begin : Event::end, 0.0f });
}

std::ostream& operator<< (std::ostream& os, const ParameterRecorder::Event& e)
{
    switch (e.kind)
    {
        case ParameterRecorder::Event::begin: return os << "begin";
        case ParameterRecorder::Event::end: return os << "end";
        case ParameterRecorder::Event::value: break;
    }
    return os << "value " << std::setprecision (9) << e.normalised;
}

void EditorFixture::TearDown()
{
    // Menus opened by a test close with the editor gone; let their deferred work finish.
    juce::PopupMenu::dismissAllActiveMenus();
    editor.reset();
    pumpMessages (20);
}
} // namespace corvelane_test
