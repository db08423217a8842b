// The editor as a host meets it: through the built bundle, its controller and the VST3 view.
#include "PluginInstance.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <memory>

using namespace corvelane::vst3host;

namespace
{
class BundleView : public ::testing::Test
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

    std::unique_ptr<Module> module;
    std::unique_ptr<PluginInstance> instance;
};
} // namespace

TEST_F (BundleView, ControllerCreatesAFixedSizeEditorView)
{
    auto view = instance->createView();
    ASSERT_TRUE (view);

    Steinberg::ViewRect rect;
    ASSERT_EQ (view->getSize (&rect), Steinberg::kResultTrue);
    EXPECT_EQ (rect.getWidth(), 640);
    EXPECT_EQ (rect.getHeight(), 470);

    // The window has a fixed size.
    EXPECT_NE (view->canResize(), Steinberg::kResultTrue);

#if defined(__linux__)
    EXPECT_EQ (view->isPlatformTypeSupported (Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
    EXPECT_NE (view->isPlatformTypeSupported (Steinberg::kPlatformTypeHWND), Steinberg::kResultTrue);
#elif defined(_WIN32)
    EXPECT_EQ (view->isPlatformTypeSupported (Steinberg::kPlatformTypeHWND), Steinberg::kResultTrue);
#endif
}

TEST_F (BundleView, OnlyTheEditorViewTypeIsOffered)
{
    auto* controller = instance->controller();
    ASSERT_NE (controller, nullptr);
    auto* other = controller->createView ("not-a-view");
    EXPECT_EQ (other, nullptr);
    if (other != nullptr)
        other->release();
}

TEST_F (BundleView, ViewCanBeOpenedAgainAfterItClosed)
{
    // A host closes and reopens the window; each view is a fresh editor of the same size.
    for (int i = 0; i < 2; ++i)
    {
        auto view = instance->createView();
        ASSERT_TRUE (view) << "opening " << i;
        Steinberg::ViewRect rect;
        ASSERT_EQ (view->getSize (&rect), Steinberg::kResultTrue);
        EXPECT_EQ (rect.getWidth(), 640);
        EXPECT_EQ (rect.getHeight(), 470);
    }
}
