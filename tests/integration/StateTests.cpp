// The component's state as a host stores it: a round trip into a fresh instance, and the
// layout of the saved stream.

#include "BundleTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

using namespace corvelane::vst3host;
using namespace Steinberg;

namespace
{
// Holds an element's id and value exactly as written in the attribute text, before any number
// parsing.
struct ParamElement
{
    std::string id;
    std::string value;
};

// The PARAM elements in document order, each with "id" as its first attribute and "value"
// as its second.
std::vector<ParamElement> paramElements (const std::string& xml)
{
    // Matches only the exact writer form, with nothing between the attributes and no space before
    // "/>". An element written any other way is skipped and not counted. The regex is static, so
    // it is compiled once.
    static const std::regex element (R"re(<PARAM id="([^"]*)" value="([^"]*)"/>)re");
    std::vector<ParamElement> result;
    for (auto it = std::sregex_iterator (xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it)
        result.push_back ({ (*it)[1].str(), (*it)[2].str() });
    return result;
}
} // namespace

using StateTest = BundleTest;

TEST_F (StateTest, SavedStreamLayout)
{
    auto plugin = makeInstance();
    std::vector<uint8_t> bytes;
    ASSERT_EQ (plugin->getState (bytes), kResultOk);
    const auto saved = split (bytes);
    // Guards the reads at blobSize - 1 and beyond below.
    ASSERT_LE (saved.blobSize, saved.bytes.size());

    // Magic 0x21324356, little-endian: the characters "VC2!".
    EXPECT_EQ (std::string (saved.bytes.begin(), saved.bytes.begin() + 4), "VC2!");
    EXPECT_EQ (readLE32 (saved.bytes, 0), 0x21324356u);
    // The length field is the blob's size minus the 8 header bytes and the terminator.
    EXPECT_EQ (readLE32 (saved.bytes, 4), saved.blobSize - 9);
    // The zero terminator is the blob's last byte, and the next check shows the XML has no other
    // zero inside it.
    EXPECT_EQ (saved.bytes[saved.blobSize - 1], 0);
    EXPECT_EQ (saved.xml.find ('\0'), std::string::npos);

    // One line of XML: the declaration, a space, the root with one PARAM per parameter.
    EXPECT_EQ (saved.xml.find ('\n'), std::string::npos);
    EXPECT_EQ (saved.xml.find ('\r'), std::string::npos);
    // A starts-with test: the declaration, exactly one space, then the root's start tag.
    EXPECT_EQ (saved.xml.rfind (R"(<?xml version="1.0" encoding="UTF-8"?> <CORVELANE>)", 0), 0u) << saved.xml;
    // "</CORVELANE>" is exactly 12 characters, so this checks how the text ends.
    EXPECT_EQ (saved.xml.substr (saved.xml.size() - 12), "</CORVELANE>");

    // Children in ascending order of ID by character code, each at its default.
    auto sortedIds = parameterIds();
    // std::sort on std::string compares by character code, giving character, drive, feedback,
    // highcut, lowcut, mix, modulation, time, tone, width.
    std::sort (sortedIds.begin(), sortedIds.end());
    const auto elements = paramElements (saved.xml);
    ASSERT_EQ (elements.size(), sortedIds.size()) << saved.xml;
    // Defaults in plain units, with character as an index. at throws if an ID has no entry,
    // failing the test.
    const std::map<std::string, double> defaults { { "character", 0 }, { "mix", 30 },       { "time", 375 },
                                                   { "feedback", 40 }, { "tone", 50 },      { "modulation", 50 },
                                                   { "width", 100 },   { "drive", 50 },     { "lowcut", 80 },
                                                   { "highcut", 9000 } };
    for (size_t i = 0; i < elements.size(); ++i)
    {
        EXPECT_EQ (elements[i].id, sortedIds[i]);
        EXPECT_EQ (std::stod (elements[i].value), defaults.at (sortedIds[i])) << elements[i].id;
    }

    // The framework's own section follows the blob: a zero 64-bit word, its data, the data's
    // size as a 64-bit word and the closing mark.
    const std::string mark = "JUCEPrivateData";
    // The minimum size before reading: the blob, the zero word, the size word and the mark.
    ASSERT_GE (saved.bytes.size(), saved.blobSize + 8 + 8 + mark.size());
    EXPECT_EQ (readLE64 (saved.bytes, saved.blobSize), 0u);
    EXPECT_EQ (std::string (saved.bytes.end() - static_cast<std::ptrdiff_t> (mark.size()), saved.bytes.end()), mark);
    // The size word sits immediately before the 15-character mark.
    const auto privateSize = readLE64 (saved.bytes, saved.bytes.size() - mark.size() - 8);
    // Every byte is accounted for. For example, 40 bytes of private data give blobSize + 8 + 40 +
    // 8 + 15.
    EXPECT_EQ (saved.blobSize + 8 + privateSize + 8 + mark.size(), saved.bytes.size());
}

TEST_F (StateTest, RestoringIntoAFreshInstanceBringsBackAllTenValues)
{
    // Display texts that valueToText must give back exactly; the loop below checks that none is a
    // default.
    const std::pair<const char*, const char*> values[] = {
        { "character", "Dub" }, { "mix", "60.0" },     { "time", "500" },     { "feedback", "70.0" }, { "tone", "20.0" },
        { "modulation", "80.0" }, { "width", "50.0" }, { "drive", "20.0" },   { "lowcut", "155" },    { "highcut", "6000" },
    };

    std::vector<uint8_t> saved;
    {
        // Each value is set on the instance directly and also sent as a change at offset 0 of the
        // 512-sample block processed below, before the state is taken.
        auto source = makeProcessingInstance (48000.0, 512);
        ParameterChanges changes;
        for (const auto& [key, text] : values)
        {
            const auto info = source->findParameter (key);
            ASSERT_TRUE (info.has_value());
            const auto normalized = source->textToValue (info->id, text);
            ASSERT_TRUE (normalized.has_value());
            changes.add (info->id, 0, *normalized);
            source->setParamNormalized (info->id, *normalized);
        }
        const auto input = testSignal (2, 512);
        std::vector<float> left (512), right (512);
        const float* in[2] { input[0].data(), input[1].data() };
        float* out[2] { left.data(), right.data() };
        ASSERT_EQ (source->process (in, out, 2, 512, &changes), kResultOk);
        ASSERT_EQ (source->getState (saved), kResultOk);
    }

    auto restored = makeInstance();
    for (const auto& [key, text] : values)
    {
        const auto info = restored->findParameter (key);
        // Precondition: if a value already showed before restoring, the check after restoring
        // would prove nothing.
        ASSERT_NE (restored->valueToText (info->id, restored->getParamNormalized (info->id)), text) << key << " starts at its default";
    }

    ASSERT_EQ (restored->setState (saved), kResultOk);
    for (const auto& [key, text] : values)
    {
        const auto info = restored->findParameter (key);
        EXPECT_EQ (restored->valueToText (info->id, restored->getParamNormalized (info->id)), text) << key;
    }

    // Saved again, the restored instance gives the same blob.
    std::vector<uint8_t> again;
    ASSERT_EQ (restored->getState (again), kResultOk);
    const auto first = split (saved);
    const auto second = split (again);
    // Only the XML parts of the two saves are compared.
    EXPECT_EQ (second.xml, first.xml);

    const auto elements = paramElements (second.xml);
    ASSERT_EQ (elements.size(), 10u);
    // Dub is stored as index 7 and the rest in plain units. Values are parsed from text, so they
    // are compared within 1e-4.
    const std::map<std::string, double> expected { { "character", 7 }, { "mix", 60 },     { "time", 500 },
                                                   { "feedback", 70 }, { "tone", 20 },    { "modulation", 80 },
                                                   { "width", 50 },    { "drive", 20 },   { "lowcut", 155 },
                                                   { "highcut", 6000 } };
    for (const auto& element : elements)
        EXPECT_NEAR (std::stod (element.value), expected.at (element.id), 1.0e-4) << element.id;
}

// Saved states from a damaged project or another tool.
namespace
{
// Sets only mix, to 43, so any applied state in these cases shows as 43.0 while time keeps 375.
const std::string mix43 = R"(<PARAM id="mix" value="43"/>)";
} // namespace

TEST_F (StateTest, WellFormedStatesWithInstructionsTheReaderTakesSafelyAreApplied)
{
    // Processing instructions placed where the reader treats them as text (a comment or CDATA
    // section), or in the prolog beside the declaration.
    const std::pair<const char*, std::string> cases[] = {
        { "an instruction inside a comment", "<CORVELANE><!-- <?x?> -->" + mix43 + "</CORVELANE>" },
        { "an instruction inside a CDATA section", "<CORVELANE><![CDATA[<?x?>]]>" + mix43 + "</CORVELANE>" },
        { "a second instruction in the prolog",
          R"(<?xml version="1.0" encoding="UTF-8"?><?xml-stylesheet href="a.xsl"?><CORVELANE>)" + mix43 + "</CORVELANE>" },
    };

    for (const auto& [what, text] : cases)
    {
        SCOPED_TRACE (what);
        auto plugin = makeInstance();
        const auto mix = plugin->findParameter ("mix");
        const auto time = plugin->findParameter ("time");
        ASSERT_TRUE (mix.has_value() && time.has_value());

        std::vector<uint8_t> own;
        ASSERT_EQ (plugin->getState (own), kResultOk);
        // The stream is built from the instance's own saved stream and the case's text.
        ASSERT_EQ (plugin->setState (streamWithText (own, text)), kResultOk);
        EXPECT_EQ (plugin->valueToText (mix->id, plugin->getParamNormalized (mix->id)), "43.0");
        EXPECT_EQ (plugin->valueToText (time->id, plugin->getParamNormalized (time->id)), "375") << "not named, keeps its value";

        std::vector<uint8_t> saved;
        ASSERT_EQ (plugin->getState (saved), kResultOk);
        const auto elements = paramElements (split (saved).xml);
        const auto savedMix = std::find_if (elements.begin(), elements.end(), [] (const auto& e) { return e.id == "mix"; });
        ASSERT_NE (savedMix, elements.end());
        EXPECT_EQ (std::stod (savedMix->value), 43.0);
    }
}

TEST_F (StateTest, AStatePaddedTo64KBIsAppliedAndOneOfMegabytesLeavesTheStateAsItWas)
{
    auto plugin = makeInstance();
    const auto mix = plugin->findParameter ("mix");
    ASSERT_TRUE (mix.has_value());
    // Mix is set to 43 before saving; fresh instances start at 30, so an applied padded state
    // shows as 43.0.
    ASSERT_EQ (plugin->setParamNormalized (mix->id, *plugin->textToValue (mix->id, "43.0")), kResultOk);
    std::vector<uint8_t> own;
    ASSERT_EQ (plugin->getState (own), kResultOk);

    // The plug-in's own text with one plain attribute value on the root, `bytes` long in all.
    const auto ownText = split (own).xml;
    // The pad attribute adds 7 fixed characters: space, "pad", "=" and two quotes. With a
    // 300-character own text and bytes = 65536, that leaves 65229 x characters, so the text is
    // exactly bytes long.
    const auto padded = [&] (size_t bytes) {
        auto text = ownText;
        const auto pad = " pad=\"" + std::string (bytes - ownText.size() - 7, 'x') + "\"";
        // Searches for '>' only after "<CORVELANE", so the declaration's "?>" is skipped.
        text.insert (text.find ('>', text.find ("<CORVELANE")), pad);
        return text;
    };

    auto fresh = makeInstance();
    // 64 << 10 is 65536 bytes.
    ASSERT_EQ (fresh->setState (streamWithText (own, padded (64 << 10))), kResultOk);
    EXPECT_EQ (fresh->valueToText (mix->id, fresh->getParamNormalized (mix->id)), "43.0");
    std::vector<uint8_t> saved;
    ASSERT_EQ (fresh->getState (saved), kResultOk);
    EXPECT_EQ (split (saved).xml, padded (64 << 10)) << "the padding is kept and saved again";

    auto other = makeInstance();
    std::vector<uint8_t> before, after;
    ASSERT_EQ (other->getState (before), kResultOk);
    // 4 << 20 is 4194304 bytes. The return value is not checked; what matters is that the saved
    // text and mix (30.0) are unchanged.
    other->setState (streamWithText (own, padded (4 << 20)));
    ASSERT_EQ (other->getState (after), kResultOk);
    EXPECT_EQ (split (after).xml, split (before).xml);
    EXPECT_EQ (other->valueToText (mix->id, other->getParamNormalized (mix->id)), "30.0");
}

// A DAW saves a project, opens it again in a fresh instance and saves it again: the two saves
// must be the same. A state whose next save would not load again, that asks for memory its text
// does not hold, or that the framework's reader cannot read safely, is ignored as a whole; the
// host goes on with the state it had.
TEST_F (StateTest, AStateIsAppliedOnlyWhereWhatItSavesNextLoadsAgain)
{
    // Concatenates n copies of part.
    const auto times = [] (int n, const std::string& part) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += part;
        return s;
    };
    // A complete state setting character 7 and mix 43, with the case's root attributes and
    // children spliced in.
    const auto dub = [] (const std::string& rootAttributes, const std::string& children = {}) {
        return R"(<?xml version="1.0" encoding="UTF-8"?> <CORVELANE)" + rootAttributes
               + R"(><PARAM id="character" value="7"/><PARAM id="mix" value="43"/>)" + children + "</CORVELANE>";
    };

    struct Case
    {
        const char* what;
        std::string text;
        bool applied;
    };
    const Case cases[] = {
        { "values the writer escapes, and foreign attributes and children",
          dub (" note='\"quoted\" &lt;&amp;&gt; &#10;&#9;\xc3\xa9' b=\"1\"", R"(<EXTRA k="v"><INNER/></EXTRA>)"), true },
        { "a value of 200,000 quotes: its next save would be 1.2 MB of references",
          dub (" a='" + std::string (200000, '"') + "'"), false },
        { "a value with 20,000 newlines: its next save would hold 20,000 references",
          dub (" a=\"" + times (20000, "xxxx\n") + "\""), false },
        { "a repeated attribute and a value of 40,000 quotes",
          dub (" a='" + std::string (40000, '"') + "' b=\"\" b=\"\""), false },
        { "a binary value declaring a negative size", dub (R"( base64:z="-1.")"), false },
        { "a binary value declaring 100 MB", dub (R"( base64:z="100000000.")"), false },
        { "an instruction followed by text inside an element, which the framework's reader never finishes",
          "<CORVELANE><?x?>a" + mix43 + "</CORVELANE>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto plugin = makeInstance();
        const auto mix = plugin->findParameter ("mix");
        ASSERT_TRUE (mix.has_value());
        // Mix starts at 60 so that a rejected state (60.0) and an applied one (43.0) are told
        // apart.
        ASSERT_EQ (plugin->setParamNormalized (mix->id, *plugin->textToValue (mix->id, "60.0")), kResultOk);
        std::vector<uint8_t> before;
        ASSERT_EQ (plugin->getState (before), kResultOk);

        // The return value is not checked; the state afterwards is the test.
        plugin->setState (streamWithText (before, c.text));
        std::vector<uint8_t> saved;
        ASSERT_EQ (plugin->getState (saved), kResultOk);
        EXPECT_EQ (plugin->valueToText (mix->id, plugin->getParamNormalized (mix->id)), c.applied ? "43.0" : "60.0");
        if (! c.applied)
        {
            // A rejected state leaves the saved text exactly as before, so nothing was partly
            // applied.
            EXPECT_EQ (split (saved).xml, split (before).xml);
            continue;
        }

        // An applied state must round-trip: a fresh instance loads the save, and saving it again
        // gives the same text.
        auto fresh = makeInstance();
        ASSERT_EQ (fresh->setState (saved), kResultOk);
        EXPECT_EQ (fresh->valueToText (mix->id, fresh->getParamNormalized (mix->id)), "43.0");
        std::vector<uint8_t> again;
        ASSERT_EQ (fresh->getState (again), kResultOk);
        EXPECT_EQ (split (again).xml, split (saved).xml);
    }
}
