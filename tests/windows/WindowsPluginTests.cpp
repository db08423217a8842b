// What only the Windows library shows a host: the COM-compatible byte layout of its
// identifiers and its editor living in a real window (HWND) of the host's. Runs under wine.
#include "PluginInstance.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

using namespace corvelane::vst3host;
using Steinberg::kResultOk;
using Steinberg::kResultTrue;

namespace
{
using Bytes = std::array<uint8_t, 16>;

Bytes bytesOf (const Steinberg::TUID id)
{
    Bytes bytes {};
    std::memcpy (bytes.data(), id, 16);
    return bytes;
}

// Words 3 and 4 of every identifier: the manufacturer code and the plug-in code, each most
// significant byte first, so their characters stand in reading order.
constexpr uint8_t H = 'H', l = 'l', w = 'w', d = 'd', C = 'C', r = 'r', v = 'v';

// COM layout: word 1 least significant byte first; word 2 as its upper 16 bits, then its
// lower 16 bits, each least significant byte first.
//   component  {0xABCDEF01, 0x9182FAEB}: 01 EF CD AB | 82 91 | EB FA
//   controller {0xABCDEF01, 0x1234ABCD}: 01 EF CD AB | 34 12 | CD AB
//   shared processor interface {0x0101ABAB, 0xABCDEF01}: AB AB 01 01 | CD AB | 01 EF
constexpr Bytes componentCid { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, H, l, w, d, C, r, v, l };
constexpr Bytes controllerCid { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, H, l, w, d, C, r, v, l };
constexpr Bytes sharedProcessorIid { 0xAB, 0xAB, 0x01, 0x01, 0xCD, 0xAB, 0x01, 0xEF, H, l, w, d, C, r, v, l };
// The same four words with every word most significant byte first: the layout of the other
// platforms, which a Windows library must not answer to.
constexpr Bytes sharedProcessorIidOtherLayout { 0x01, 0x01, 0xAB, 0xAB, 0xAB, 0xCD, 0xEF, 0x01, H, l, w, d, C, r, v, l };

class WindowsPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        module = std::make_unique<Module> (CORVELANE_TEST_BUNDLE);
        instance = std::make_unique<PluginInstance> (*module);
    }

    void TearDown() override
    {
        instance.reset();
        module.reset();
    }

    // Asks `object` for the interface with the given 16 bytes; answers the result code and
    // drops any reference the answer carried.
    static Steinberg::tresult ask (Steinberg::FUnknown* object, const Bytes& iid, bool& gotObject)
    {
        Steinberg::TUID id;
        std::memcpy (id, iid.data(), 16);
        void* result = nullptr;
        const auto answer = object->queryInterface (id, &result);
        gotObject = result != nullptr;
        if (result != nullptr)
            static_cast<Steinberg::FUnknown*> (result)->release();
        return answer;
    }

    std::unique_ptr<Module> module;
    std::unique_ptr<PluginInstance> instance;
};
} // namespace

TEST_F (WindowsPlugin, ClassIdentifiersUseTheComLayout)
{
    const struct { int index; const char* category; Bytes cid; } cases[] = {
        { 0, "Audio Module Class", componentCid },
        { 1, "Component Controller Class", controllerCid },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.category);
        const auto info = module->classInfo2 (c.index);
        EXPECT_EQ (fieldText (info.category), c.category);
        EXPECT_EQ (bytesOf (info.cid), c.cid);
        EXPECT_EQ (bytesOf (module->classInfoW (c.index).cid), c.cid);
    }

    Steinberg::TUID named {};
    ASSERT_EQ (instance->component()->getControllerClassId (named), kResultOk);
    EXPECT_EQ (bytesOf (named), controllerCid);
}

TEST_F (WindowsPlugin, ComponentAndControllerShareTheProcessorThroughItsComLayoutIdentifier)
{
    // The framework's private interface between the two halves: both answer to its
    // identifier in the Windows byte order, neither to the same words in the other order.
    const struct { const char* name; Steinberg::FUnknown* object; } halves[] = {
        { "component", instance->component() },
        { "controller", instance->controller() },
    };
    for (const auto& half : halves)
    {
        SCOPED_TRACE (half.name);
        bool gotObject = false;
        EXPECT_EQ (ask (half.object, sharedProcessorIid, gotObject), kResultOk);
        EXPECT_TRUE (gotObject);
        EXPECT_NE (ask (half.object, sharedProcessorIidOtherLayout, gotObject), kResultOk);
        EXPECT_FALSE (gotObject);
    }
}

namespace
{
// A plain top-level window standing in for the host's editor frame.
class HostWindow
{
public:
    HostWindow()
    {
        WNDCLASSEXW wc {};
        wc.cbSize = sizeof (wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW (nullptr);
        wc.lpszClassName = className;
        RegisterClassExW (&wc);
        hwnd = CreateWindowExW (0, className, L"Corvelane test host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                CW_USEDEFAULT, CW_USEDEFAULT, 800, 600, nullptr, nullptr, wc.hInstance, nullptr);
        if (hwnd != nullptr)
            ShowWindow (hwnd, SW_SHOWNORMAL);
    }

    ~HostWindow()
    {
        if (hwnd != nullptr)
            DestroyWindow (hwnd);
        UnregisterClassW (className, GetModuleHandleW (nullptr));
    }

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    std::vector<HWND> children() const
    {
        std::vector<HWND> found;
        for (HWND child = GetWindow (hwnd, GW_CHILD); child != nullptr; child = GetWindow (child, GW_HWNDNEXT))
            found.push_back (child);
        return found;
    }

    HWND hwnd = nullptr;

private:
    static constexpr const wchar_t* className = L"CorvelaneTestHostWindow";
};

// Lets both the host window and the plug-in's message window handle what was posted to them,
// as a host's message loop would between events.
void pumpMessages (std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
    {
        MSG msg;
        while (PeekMessageW (&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage (&msg);
            DispatchMessageW (&msg);
        }
        Sleep (5);
    }
}
} // namespace

TEST_F (WindowsPlugin, EditorViewAttachesToAHostWindowAt640By470)
{
    HostWindow host;
    ASSERT_NE (host.hwnd, nullptr) << "wine could not open a window: it needs a display (xvfb-run)";

    auto view = instance->createView();
    ASSERT_TRUE (view);
    ASSERT_EQ (view->isPlatformTypeSupported (Steinberg::kPlatformTypeHWND), kResultTrue);
    ASSERT_EQ (view->attached (host.hwnd, Steinberg::kPlatformTypeHWND), kResultOk);
    pumpMessages (std::chrono::milliseconds (300));

    Steinberg::ViewRect rect;
    ASSERT_EQ (view->getSize (&rect), kResultOk);
    EXPECT_EQ (rect.getWidth(), 640);
    EXPECT_EQ (rect.getHeight(), 470);

    // The editor is one visible child window of the host's, of the view's size, and its window
    // class belongs to the plug-in's own module, not to the host program.
    const auto children = host.children();
    ASSERT_EQ (children.size(), 1u);
    HWND editor = children.front();
    EXPECT_TRUE (IsWindowVisible (editor));
    RECT client {};
    ASSERT_TRUE (GetClientRect (editor, &client));
    EXPECT_EQ (client.right - client.left, 640);
    EXPECT_EQ (client.bottom - client.top, 470);
    // The plug-in's module: the one holding the factory's code (its vtable).
    HMODULE pluginModule = nullptr;
    ASSERT_TRUE (GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     *reinterpret_cast<LPCWSTR*> (module->factory()), &pluginModule));
    ASSERT_NE (pluginModule, GetModuleHandleW (nullptr));
    EXPECT_EQ (reinterpret_cast<HINSTANCE> (GetWindowLongPtrW (editor, GWLP_HINSTANCE)), pluginModule);

    EXPECT_EQ (view->removed(), kResultOk);
    pumpMessages (std::chrono::milliseconds (100));
    EXPECT_TRUE (host.children().empty());
}
