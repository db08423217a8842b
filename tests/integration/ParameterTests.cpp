// The parameter list as a host sees it through the edit controller, and the controller's
// value and text conversions.

#include "BundleTestSupport.h"

#include <cmath>
#include <set>

using namespace corvelane::vst3host;
using namespace Steinberg;

namespace
{
// The normalised position of a plain value on a range with a skew: ((v - start) / (end - start))^skew.
double skewed (double value, double start, double end, double skew)
{
    // The fraction of the range is raised to the skew, so the start maps to 0 and the end to 1,
    // and a skew below 1 lifts small fractions: 80 Hz on 20–1000 is 60/980 = 0.0612, which becomes
    // 0.3762.
    return std::pow ((value - start) / (end - start), skew);
}

// One row of what the host should see for a parameter; a stepCount of 0 marks a continuous range,
// and for a choice it is the number of entries less one.
struct ExpectedParameter
{
    const char* key;
    const char* title;
    const char* units;
    int32 stepCount;
    double defaultNormalized;
};

// Built once on first call in a function-local static, because the skewed defaults are computed at
// run time; the row order is the layout order the test checks index by index.
const std::vector<ExpectedParameter>& expectedParameters()
{
    static const std::vector<ExpectedParameter> table {
        { "character", "Character", "", 9, 0.0 },                                   // 10 choices, "Tape" first
        { "mix", "Mix", "%", 0, 30.0 / 100.0 },
        { "time", "Time", "ms", 0, skewed (375.0, 10.0, 2000.0, 0.35) },            // (365/1990)^0.35 = 0.5523
        { "feedback", "Feedback", "%", 0, 40.0 / 100.0 },
        { "tone", "Tone", "%", 0, 50.0 / 100.0 },
        { "modulation", "Modulation", "%", 0, 50.0 / 100.0 },
        { "width", "Width", "%", 0, 100.0 / 100.0 },
        { "drive", "Drive", "%", 0, 50.0 / 100.0 },
        { "lowcut", "Low Cut", "Hz", 0, skewed (80.0, 20.0, 1000.0, 0.35) },        // (60/980)^0.35 = 0.3762
        { "highcut", "High Cut", "Hz", 0, skewed (9000.0, 1000.0, 20000.0, 0.35) }, // (8000/19000)^0.35 = 0.7388
    };
    return table;
}

// Parameter defaults are single-precision values inside the plug-in.
constexpr double floatTolerance = 1.0e-6;
} // namespace

using ParameterTest = BundleTest;

TEST_F (ParameterTest, TenParametersAndTheBypassInLayoutOrder)
{
    auto plugin = makeInstance();
    const auto parameters = plugin->parameters();
    // Asserting the count first keeps the loop and the read of entry 10 inside the list.
    ASSERT_EQ (parameters.size(), 11u);

    const auto& expected = expectedParameters();
    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& e = expected[i];
        const auto& info = parameters[i];
        SCOPED_TRACE (e.key);
        EXPECT_EQ (toUtf8 (info.title), e.title);
        EXPECT_EQ (PluginInstance::parameterKey (info), e.key);
        EXPECT_EQ (toUtf8 (info.units), e.units);
        EXPECT_EQ (info.stepCount, e.stepCount);
        EXPECT_NEAR (info.defaultNormalizedValue, e.defaultNormalized, floatTolerance);
        // Each of the ten must be automatable and none may carry the bypass flag, since a host
        // picks the bypass out by that flag alone.
        EXPECT_NE (info.flags & Vst::ParameterInfo::kCanAutomate, 0);
        EXPECT_EQ (info.flags & Vst::ParameterInfo::kIsBypass, 0);
        // A new instance sits at its defaults.
        EXPECT_NEAR (plugin->getParamNormalized (info.id), e.defaultNormalized, floatTolerance);
    }

    // The client's own bypass comes last; a host finds it by its flag.
    const auto bypass = plugin->bypassParameter();
    ASSERT_TRUE (bypass.has_value());
    // The flagged bypass must be the eleventh entry, after the ten in the table.
    EXPECT_EQ (bypass->id, parameters[10].id);
    EXPECT_EQ (toUtf8 (bypass->title), "Bypass");
    // A step count of 1 gives two states, off at 0 and on at 1, with off as the default.
    EXPECT_EQ (bypass->stepCount, 1);
    EXPECT_EQ (bypass->defaultNormalizedValue, 0.0);

    std::set<Vst::ParamID> ids;
    for (const auto& info : parameters)
        ids.insert (info.id);
    // The set drops repeated ids, so equal sizes mean every id is distinct.
    EXPECT_EQ (ids.size(), parameters.size());
}

TEST_F (ParameterTest, ValueToText)
{
    auto plugin = makeInstance();

    // 0.5 on a skewed range: start + (end - start) * 0.5^(1/skew), shown to whole units.
    const double halfTime = 10.0 + 1990.0 * std::pow (0.5, 1.0 / 0.35);        // 284.64 ms
    // 0.5^(1/0.35) is about 0.138, so 1000 + 19000 × 0.138 gives about 3622; lround then to_string
    // yields the whole-unit text the plug-in is expected to show.
    const double halfHighCut = 1000.0 + 19000.0 * std::pow (0.5, 1.0 / 0.35);  // 3622.2 Hz

    // Each case pairs a normalised value with the exact text expected; a choice's value is its
    // index over 9, so 3/9 is the fourth entry.
    const struct
    {
        const char* key;
        double normalized;
        std::string text;
    } cases[] = {
        { "mix", 0.3, "30.0" },                 // one decimal for a 0.1 step
        { "mix", 1.0, "100.0" },
        { "time", skewed (375.0, 10.0, 2000.0, 0.35), "375" },  // none for a step of 1
        { "time", 0.5, std::to_string (std::lround (halfTime)) },
        { "time", 0.0, "10" },
        { "highcut", skewed (9000.0, 1000.0, 20000.0, 0.35), "9000" },
        { "highcut", 0.5, std::to_string (std::lround (halfHighCut)) },
        { "lowcut", skewed (80.0, 20.0, 1000.0, 0.35), "80" },
        { "feedback", 0.4, "40.0" },
        { "character", 0.0, "Tape" },
        { "character", 3.0 / 9.0, "Ping" },
        { "character", 1.0, "Duck" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.key) + " at " + std::to_string (c.normalized));
        const auto info = plugin->findParameter (c.key);
        ASSERT_TRUE (info.has_value());
        EXPECT_EQ (plugin->valueToText (info->id, c.normalized), c.text);
    }
}

// Each text must convert to the expected normalised value and then back to the same text, so the
// texts are written as the plug-in displays them.
TEST_F (ParameterTest, TextToValueRoundTrips)
{
    auto plugin = makeInstance();

    const struct
    {
        const char* key;
        const char* text;
        double normalized;
    } cases[] = {
        { "time", "500", skewed (500.0, 10.0, 2000.0, 0.35) },
        { "lowcut", "155", skewed (155.0, 20.0, 1000.0, 0.35) },
        { "mix", "45.5", 45.5 / 100.0 },
        { "width", "0.0", 0.0 },
        { "character", "Dub", 7.0 / 9.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto info = plugin->findParameter (c.key);
        ASSERT_TRUE (info.has_value());
        const auto normalized = plugin->textToValue (info->id, c.text);
        ASSERT_TRUE (normalized.has_value());
        // The tolerance allows for the plug-in holding values in single precision.
        EXPECT_NEAR (*normalized, c.normalized, floatTolerance);
        // Exact equality here fails for a text not in display form, such as "45.50" or "500.0".
        EXPECT_EQ (plugin->valueToText (info->id, *normalized), c.text);
    }
}

// Plain values in the plug-in's units must map to the same normalised positions that the skew
// formula and the choice index over 9 give.
TEST_F (ParameterTest, NormalisedValuesForPlainValues)
{
    auto plugin = makeInstance();

    const struct
    {
        const char* key;
        double plain;
        double normalized;
    } cases[] = {
        { "time", 500.0, skewed (500.0, 10.0, 2000.0, 0.35) },
        { "highcut", 9000.0, skewed (9000.0, 1000.0, 20000.0, 0.35) },
        { "mix", 30.0, 0.3 },
        { "character", 7.0, 7.0 / 9.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        const auto info = plugin->findParameter (c.key);
        ASSERT_TRUE (info.has_value());
        const auto normalized = plugin->normalizedForPlain (info->id, c.plain);
        ASSERT_TRUE (normalized.has_value());
        EXPECT_NEAR (*normalized, c.normalized, floatTolerance);
    }

    // What the controller's own plain-to-normalised conversion answers, for the record.
    const auto time = plugin->findParameter ("time");
    // These two conversions are only printed, not checked, so their results cannot fail the test.
    std::cout << "[measured] plainParamToNormalized (time, 375) = " << plugin->plainToNormalized (time->id, 375.0)
              << ", normalizedParamToPlain (time, 0.5) = " << plugin->normalizedToPlain (time->id, 0.5) << std::endl;
}
