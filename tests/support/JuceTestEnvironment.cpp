#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <memory>

namespace
{
// The parameter tree runs a timer and the processor expects a message manager, as in a host.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>(); }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

[[maybe_unused]] ::testing::Environment* const juceEnvironment =
    ::testing::AddGlobalTestEnvironment (new JuceEnvironment);
} // namespace
