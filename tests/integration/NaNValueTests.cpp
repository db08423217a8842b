// Values that read as NaN, through each way a host puts a value into the plug-in: a saved
// state, the text a user types into the host's field for a parameter, and a normalised value
// the host sends. A NaN is read as 0, as the framework reads any text that is not a number;
// everything else keeps the framework's clamp to the range. Each case is held against a second
// instance given the expected value plainly: the same next save and host text, the same audio
// bit for bit, and a next save that a fresh instance loads and saves again to the same bytes.
// A parameter left holding NaN fails all of these: the engine silences every block, and the
// next save writes "nan" again.

#include "BundleTestSupport.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <utility>

using namespace corvelane::vst3host;
using namespace Steinberg;

namespace
{
// Every value in these tables leaves its parameter at one end of its range.
enum class Lands { atStart, atEnd };

double normalizedAt (Lands where) { return where == Lands::atEnd ? 1.0 : 0.0; }

struct ParameterEnds
{
    const char* key;
    const char* startText;
    const char* endText;
};

const ParameterEnds parameterTable[] = {
    { "character", "Tape", "Duck" }, { "mix", "0.0", "100.0" },       { "time", "10", "2000" },
    { "feedback", "0.0", "100.0" },  { "tone", "0.0", "100.0" },      { "modulation", "0.0", "100.0" },
    { "width", "0.0", "100.0" },     { "drive", "0.0", "100.0" },     { "lowcut", "20", "1000" },
    { "highcut", "1000", "20000" },
};

// Where each text leaves a parameter that reads it as a number. The character choice reads a
// typed text as a character name, and none of these is one, so typed text leaves it at Tape.
struct ValueText
{
    const char* text;
    Lands asNumber;
};

const ValueText valueTexts[] = {
    { "nan", Lands::atStart }, { "NaN", Lands::atStart },  { "-nan", Lands::atStart },
    { " nan", Lands::atStart }, { "+nan", Lands::atStart }, { "inf", Lands::atEnd },
    { "-inf", Lands::atStart }, { "1e39", Lands::atEnd },   { "abc", Lands::atStart },
};

double fromBits (uint64_t bits)
{
    double value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

// Normalised values a host may send. A NaN's sign and payload matter to code that rounds it by
// its bits.
struct HostValue
{
    const char* what;
    double normalized;
    Lands lands;
};

const HostValue hostValues[] = {
    { "NaN", std::numeric_limits<double>::quiet_NaN(), Lands::atStart },
    { "-NaN", -std::numeric_limits<double>::quiet_NaN(), Lands::atStart },
    // The framework rounds a float by adding 1.5 * 2^52 and taking the low word, which for a
    // NaN is what is left of its payload: these two leave a choice far past its last entry and
    // far before its first.
    { "NaN with the payload 0x60000000", fromBits (0x7ff8000060000000ull), Lands::atStart },
    { "NaN with the payload 0xdeadbeef", fromBits (0x7ff80000deadbeefull), Lands::atStart },
    { "+inf", std::numeric_limits<double>::infinity(), Lands::atEnd },
    { "-inf", -std::numeric_limits<double>::infinity(), Lands::atStart },
};

// The two ways a host hands the plug-in a normalised value.
enum class HostDoor { controller, process };

const std::pair<HostDoor, const char*> hostDoors[] = {
    { HostDoor::controller, "through the controller's setParamNormalized" },
    { HostDoor::process, "as a parameter change with the first block" },
};

bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}

std::string firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t n = 0; n < a.size() && n < b.size(); ++n)
        if (std::memcmp (&a[n], &b[n], sizeof (float)) != 0)
        {
            std::ostringstream text;
            text << "first difference at sample " << n << ": " << a[n] << " where set plainly " << b[n];
            return text.str();
        }
    return a.size() == b.size() ? std::string {} : "lengths differ";
}

// Where the value of the parameter's element starts in a saved state's text, and its length.
std::pair<size_t, size_t> valueSpan (const std::string& xml, const std::string& key)
{
    const auto element = "<PARAM id=\"" + key + "\" value=\"";
    const auto at = xml.find (element);
    EXPECT_NE (at, std::string::npos) << key << " in " << xml;
    if (at == std::string::npos)
        return { xml.size(), 0 };
    const auto valueAt = at + element.size();
    return { valueAt, xml.find ('"', valueAt) - valueAt };
}

// A value text as a number, where text that is not a number reads as 0. A NaN compares equal to
// nothing.
double readsAs (const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod (text.c_str(), &end);
    return end == text.c_str() ? 0.0 : value;
}

bool spellsNaN (std::string text)
{
    for (auto& c : text)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return text.find ("nan") != std::string::npos;
}

bool silent (const std::vector<std::vector<float>>& channels)
{
    for (const auto& channel : channels)
        for (const float sample : channel)
            if (sample != 0.0f)
                return false;
    return true;
}
} // namespace

class NaNValueTest : public BundleTest
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 4096;
    // 36,864 samples (768 ms), with the first echo at the default time (375 ms) well inside: a
    // value that only moves the echoes shows as well.
    static constexpr int numBlocks = 9;

    struct Played
    {
        std::vector<std::vector<float>> output;
        std::vector<uint8_t> saved;
    };

    std::unique_ptr<PluginInstance> makeRunning() { return makeProcessingInstance (sampleRate, blockSize); }

    Vst::ParamID idOf (PluginInstance& plugin, const char* key)
    {
        const auto info = plugin.findParameter (key);
        EXPECT_TRUE (info.has_value()) << key;
        return info.has_value() ? info->id : 0;
    }

    // The test signal through a running instance, `firstBlock` (if any) with the first block,
    // then the state the host saves.
    Played play (PluginInstance& plugin, ParameterChanges* firstBlock = nullptr)
    {
        const auto input = testSignal (2, blockSize * numBlocks);
        Played played;
        played.output.assign (2, std::vector<float> (input[0].size()));
        for (int block = 0; block < numBlocks; ++block)
        {
            const auto offset = static_cast<size_t> (block * blockSize);
            const float* in[2] { input[0].data() + offset, input[1].data() + offset };
            float* out[2] { played.output[0].data() + offset, played.output[1].data() + offset };
            EXPECT_EQ (plugin.process (in, out, 2, blockSize, block == 0 ? firstBlock : nullptr), kResultOk);
        }
        EXPECT_EQ (plugin.getState (played.saved), kResultOk);
        return played;
    }

    // The parameter set plainly to one end of its range in an instance of its own, once per
    // test for each parameter and end.
    const Played& plain (const ParameterEnds& p, Lands where)
    {
        const auto key = std::make_pair (std::string (p.key), where);
        if (const auto found = plainRuns.find (key); found != plainRuns.end())
            return found->second;

        auto plugin = makeRunning();
        const auto id = idOf (*plugin, p.key);
        EXPECT_EQ (plugin->setParamNormalized (id, normalizedAt (where)), kResultOk);
        EXPECT_EQ (plugin->valueToText (id, plugin->getParamNormalized (id)), where == Lands::atEnd ? p.endText : p.startText);
        auto played = play (*plugin);
        // Silence is what a parameter holding NaN gives; the comparison would prove nothing.
        EXPECT_FALSE (silent (played.output)) << p.key;
        return plainRuns.emplace (key, std::move (played)).first->second;
    }

    // The normalised value the host holds for the parameter after handing it `sent`, whose text
    // it shows: the controller's, or for a change sent with a block, the value it sent.
    static double hostsValue (PluginInstance& plugin, Vst::ParamID id, HostDoor door, double sent)
    {
        return door == HostDoor::controller ? plugin.getParamNormalized (id) : sent;
    }

    // The three checks, on an instance a value has just been given to.
    void expectAsSetPlainly (PluginInstance& plugin, const ParameterEnds& p, Lands where, double heldByHost,
                             ParameterChanges* firstBlock = nullptr)
    {
        const auto id = idOf (plugin, p.key);
        const std::string expectedText = where == Lands::atEnd ? p.endText : p.startText;
        const auto text = plugin.valueToText (id, heldByHost);
        EXPECT_FALSE (spellsNaN (text)) << "the host's text: " << text;
        // What the host shows for a NaN it holds is the framework's to say (for the character
        // and a NaN with a payload, an empty text), as long as it is no "nan".
        if (! std::isnan (heldByHost))
        {
            EXPECT_EQ (text, expectedText) << "the host's text";
        }

        const auto played = play (plugin, firstBlock);
        const auto& expected = plain (p, where);

        // The next save holds what the parameter holds. A restored text that already reads as
        // exactly that is kept as it was given (a saved "abc" where 0 is held); anything else is
        // written as the framework writes the value, so the save is the plain one's once this
        // parameter's value is read as a number.
        const auto saved = split (played.saved);
        const auto expectedXml = split (expected.saved).xml;
        auto savedXml = saved.xml;
        const auto [at, length] = valueSpan (savedXml, p.key);
        const auto [expectedAt, expectedLength] = valueSpan (expectedXml, p.key);
        const auto value = savedXml.substr (at, length);
        const auto plainValue = expectedXml.substr (expectedAt, expectedLength);
        EXPECT_EQ (readsAs (value), readsAs (plainValue)) << "the next save holds \"" << value << "\" for " << p.key;
        savedXml.replace (at, length, plainValue);
        EXPECT_EQ (savedXml, expectedXml) << "the next save";

        for (size_t ch = 0; ch < 2; ++ch)
            EXPECT_TRUE (sameBits (played.output[ch], expected.output[ch]))
                << "channel " << ch << ": " << firstDifference (played.output[ch], expected.output[ch]);

        auto fresh = makeInstance();
        ASSERT_EQ (fresh->setState (played.saved), kResultOk) << "the next save loads";
        EXPECT_EQ (fresh->valueToText (id, fresh->getParamNormalized (id)), expectedText) << "the next save, loaded";
        std::vector<uint8_t> again;
        ASSERT_EQ (fresh->getState (again), kResultOk);
        EXPECT_EQ (split (again).xml, saved.xml) << "loaded and saved again";
        EXPECT_TRUE (again == played.saved) << "the stream, trailer and all, saves the same bytes";
    }

private:
    std::map<std::pair<std::string, Lands>, Played> plainRuns;
};

//==============================================================================
// A project saved with the value's text in place of the parameter's value, everything else
// as the plug-in wrote it.
TEST_F (NaNValueTest, AValueTextInASavedState)
{
    for (const auto& p : parameterTable)
        for (const auto& v : valueTexts)
        {
            SCOPED_TRACE (std::string (p.key) + " saved as \"" + v.text + "\"");
            auto plugin = makeRunning();
            std::vector<uint8_t> own;
            ASSERT_EQ (plugin->getState (own), kResultOk);

            auto xml = split (own).xml;
            const auto [at, length] = valueSpan (xml, p.key);
            ASSERT_LT (at, xml.size());
            xml.replace (at, length, v.text);

            ASSERT_EQ (plugin->setState (streamWithText (own, xml)), kResultOk);
            const auto id = idOf (*plugin, p.key);
            expectAsSetPlainly (*plugin, p, v.asNumber, plugin->getParamNormalized (id));
        }
}

// Text typed into the host's own field for the parameter, converted by the controller and
// sent back as the host sends any value.
TEST_F (NaNValueTest, AValueTextTypedIntoTheHost)
{
    for (const auto& p : parameterTable)
        for (const auto& v : valueTexts)
            for (const auto& [door, how] : hostDoors)
            {
                SCOPED_TRACE (std::string (p.key) + " typed as \"" + v.text + "\", sent " + how);
                const auto where = std::string (p.key) == "character" ? Lands::atStart : v.asNumber;
                auto plugin = makeRunning();
                const auto id = idOf (*plugin, p.key);
                const auto normalized = plugin->textToValue (id, v.text);
                ASSERT_TRUE (normalized.has_value()) << "the controller takes any text, as the framework reads it";
                EXPECT_EQ (*normalized, normalizedAt (where)) << "the normalised value for the text";

                ParameterChanges changes;
                if (door == HostDoor::controller)
                    EXPECT_EQ (plugin->setParamNormalized (id, *normalized), kResultOk);
                else
                    changes.add (id, 0, *normalized);
                expectAsSetPlainly (*plugin, p, where, hostsValue (*plugin, id, door, *normalized), &changes);
            }
}

// A normalised value no host should send, as one that does would send it.
TEST_F (NaNValueTest, ANormalisedValueFromTheHost)
{
    for (const auto& p : parameterTable)
        for (const auto& v : hostValues)
            for (const auto& [door, how] : hostDoors)
            {
                SCOPED_TRACE (std::string (p.key) + " sent " + v.what + " " + how);
                auto plugin = makeRunning();
                const auto id = idOf (*plugin, p.key);

                ParameterChanges changes;
                if (door == HostDoor::controller)
                    EXPECT_EQ (plugin->setParamNormalized (id, v.normalized), kResultOk);
                else
                    changes.add (id, 0, v.normalized);
                expectAsSetPlainly (*plugin, p, v.lands, hostsValue (*plugin, id, door, v.normalized), &changes);
            }
}
