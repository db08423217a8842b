#include "ProcessorTestSupport.h"
#include "StateShapes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace
{
using namespace corvelane_test;
using Bytes = std::vector<std::uint8_t>;

const std::vector<std::string> idsAscending = { "character", "drive", "feedback",   "highcut", "lowcut",
                                                "mix",       "modulation", "time", "tone",    "width" };

struct Value
{
    const char* id;
    float value;
};

// Values away from every default, each on its parameter's step.
const Value nonDefaults[] = {
    { "character", 7.0f }, { "mix", 55.5f },      { "time", 1234.0f }, { "feedback", 62.0f },
    { "tone", 12.5f },     { "modulation", 0.0f }, { "width", 40.0f },  { "drive", 90.0f },
    { "lowcut", 250.0f },  { "highcut", 15000.0f },
};

void setAll (CorvelaneProcessor& p, const Value (&values)[10])
{
    for (const auto& v : values)
        setParameter (p, v.id, v.value);
}

juce::MemoryBlock blockOf (const Bytes& bytes) { return { bytes.data(), bytes.size() }; }

std::string paramsXml (const std::string& root, const std::string& children)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + ">" + children + "</" + root + ">";
}

// A blob a fresh processor would take: it moves time and character away from their values.
const std::string donorXml =
    paramsXml ("CORVELANE", R"(<PARAM id="time" value="999"/><PARAM id="character" value="4"/>)");

TEST (SavedState, FreshProcessorWritesTheDocumentedBlob)
{
    CorvelaneProcessor processor;
    const auto blob = saveState (processor);
    const auto bytes = bytesOf (blob);
    ASSERT_GT (bytes.size(), 9u);

    EXPECT_EQ (bytes[0], 0x56); // "VC2!"
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    const auto length = static_cast<std::uint32_t> (bytes[4]) | static_cast<std::uint32_t> (bytes[5]) << 8
                        | static_cast<std::uint32_t> (bytes[6]) << 16 | static_cast<std::uint32_t> (bytes[7]) << 24;
    EXPECT_EQ (length, bytes.size() - 9);
    EXPECT_EQ (bytes.back(), 0);

    const std::string text (bytes.begin() + 8, bytes.end() - 1);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    EXPECT_EQ (text.rfind (R"(<?xml version="1.0" encoding="UTF-8"?> <CORVELANE><PARAM id="character" value=")", 0), 0u)
        << text;
    EXPECT_TRUE (juce::String (text).endsWith ("\"/></CORVELANE>")) << text;

    auto xml = juce::parseXML (juce::String::fromUTF8 (text.c_str()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (childIds (*xml), idsAscending);
    for (auto* child : xml->getChildIterator())
    {
        SCOPED_TRACE (child->getStringAttribute ("id"));
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getNumChildElements(), 0);
        ASSERT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (child->getAttributeName (1), "value");
    }
    // Values in the parameters' own units.
    const Value defaults[] = {
        { "character", 0.0f }, { "mix", 30.0f },      { "time", 375.0f }, { "feedback", 40.0f },
        { "tone", 50.0f },     { "modulation", 50.0f }, { "width", 100.0f }, { "drive", 50.0f },
        { "lowcut", 80.0f },   { "highcut", 9000.0f },
    };
    for (const auto& d : defaults)
        EXPECT_EQ (xml->getChildByAttribute ("id", d.id)->getDoubleAttribute ("value"), d.value) << d.id;
}

TEST (SavedState, ReplacesWhateverTheDestinationHeld)
{
    CorvelaneProcessor processor;
    const auto expected = bytesOf (saveState (processor));

    juce::MemoryBlock destination (10000, false);
    destination.fillWith (0xAB);
    processor.getStateInformation (destination);
    EXPECT_EQ (bytesOf (destination), expected);
}

TEST (SavedState, RoundTripRestoresAllTenValues)
{
    CorvelaneProcessor source;
    setAll (source, nonDefaults);
    const auto blob = saveState (source);

    CorvelaneProcessor restored;
    loadState (restored, blob);
    for (const auto& v : nonDefaults)
        EXPECT_EQ (rawValue (restored, v.id), v.value) << v.id;
    EXPECT_EQ (restored.getCharacterIndex(), 7);
    EXPECT_EQ (bytesOf (saveState (restored)), bytesOf (blob));
}

TEST (SavedState, IgnoredDataLeavesTheStateByteIdentical)
{
    struct Case
    {
        const char* what;
        Bytes data;
        std::optional<int> size = {}; // the size handed over, when it is not the data's
    };

    const Bytes donor = makeBlob (donorXml);
    auto withLength = [&] (std::uint32_t length) { auto b = donor; setLengthField (b, length); return b; };
    auto withByte = [&] (size_t at, std::uint8_t value) { auto b = donor; b[at] = value; return b; };

    const Case cases[] = {
        { "no data", {} },
        { "one byte", { 0x56 } },
        { "magic alone", { 0x56, 0x43, 0x32, 0x21 } },
        { "eight bytes with the magic", Bytes (donor.begin(), donor.begin() + 8) },
        { "nine bytes with the magic and a length", Bytes (donor.begin(), donor.begin() + 9) },
        { "wrong magic", withByte (0, 0x57) },
        { "magic big-endian", [&] { auto b = donor; std::reverse (b.begin(), b.begin() + 4); return b; }() },
        { "length 0", withLength (0) },
        { "length -1", withLength (0xFFFFFFFFu) },
        { "length with only the top bit set", withLength (0x80000000u | static_cast<std::uint32_t> (donorXml.size())) },
        { "length cutting the document short", withLength (static_cast<std::uint32_t> (donorXml.size() / 2)) },
        { "size argument of 8", donor, 8 },
        { "negative size argument", donor, -5 },
        { "text that is not XML", makeBlob ("this is not a parameter tree") },
        { "empty text", makeBlob ("") },
        { "another root name",
          makeBlob (paramsXml ("OTHERPLUGIN", R"(<PARAM id="time" value="999"/>)")) },
        { "root name with a suffix",
          makeBlob (paramsXml ("CORVELANE2", R"(<PARAM id="time" value="999"/>)")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CorvelaneProcessor processor;
        setAll (processor, nonDefaults);
        const auto before = bytesOf (saveState (processor));

        // Exactly-sized heap copy, so that a read past the end shows up under a sanitizer.
        std::unique_ptr<std::uint8_t[]> copy;
        if (! c.data.empty())
        {
            copy = std::make_unique<std::uint8_t[]> (c.data.size());
            std::copy (c.data.begin(), c.data.end(), copy.get());
        }
        const int size = c.size.value_or (static_cast<int> (c.data.size()));
        processor.setStateInformation (copy.get(), size);

        EXPECT_EQ (bytesOf (saveState (processor)), before);
        for (const auto& v : nonDefaults)
            EXPECT_EQ (rawValue (processor, v.id), v.value) << v.id;
    }
}

TEST (SavedState, AcceptedBlobsThatAreNotQuiteAsWritten)
{
    struct Case
    {
        const char* what;
        Bytes data;
    };
    auto donorWithLength = [] (std::uint32_t length) { auto b = makeBlob (donorXml); setLengthField (b, length); return b; };
    auto donorFollowedBy = [] (const std::string& tail) {
        auto b = makeBlob (donorXml);
        b.insert (b.end(), tail.begin(), tail.end());
        setLengthField (b, static_cast<std::uint32_t> (b.size() - 8));
        return b;
    };

    const Case cases[] = {
        { "as written", makeBlob (donorXml) },
        // The text runs to the end of the data or to its first zero byte.
        { "length larger than the data", donorWithLength (static_cast<std::uint32_t> (donorXml.size() + 1000)) },
        { "largest positive length", donorWithLength (0x7FFFFFFFu) },
        { "length covering bytes after the zero", donorFollowedBy ("<garbage") },
        { "no declaration", makeBlob (R"(<CORVELANE><PARAM id="time" value="999"/><PARAM id="character" value="4"/></CORVELANE>)") },
        { "lower-case root", makeBlob (paramsXml ("corvelane", R"(<PARAM id="time" value="999"/><PARAM id="character" value="4"/>)")) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CorvelaneProcessor processor;
        loadState (processor, blockOf (c.data));
        EXPECT_EQ (rawValue (processor, "time"), 999.0f);
        EXPECT_EQ (processor.getCharacterIndex(), 4);
    }
}

TEST (SavedState, LowerCaseRootIsKeptAndStillMatchesAnyCase)
{
    CorvelaneProcessor processor;
    loadState (processor, blockOf (makeBlob (paramsXml ("corvelane", R"(<PARAM id="mix" value="12"/>)"))));
    EXPECT_EQ (rawValue (processor, "mix"), 12.0f);

    const auto text = xmlTextOf (saveState (processor));
    EXPECT_EQ (text.rfind (R"(<?xml version="1.0" encoding="UTF-8"?> <corvelane>)", 0), 0u) << text;
    EXPECT_TRUE (juce::String (text).endsWith ("</corvelane>")) << text;

    // The tree's type is now "corvelane": the upper-case name still matches, another does not.
    loadState (processor, blockOf (makeBlob (paramsXml ("CORVELANE", R"(<PARAM id="mix" value="13"/>)"))));
    EXPECT_EQ (rawValue (processor, "mix"), 13.0f);
    loadState (processor, blockOf (makeBlob (paramsXml ("Corvelane", R"(<PARAM id="mix" value="14"/>)"))));
    EXPECT_EQ (rawValue (processor, "mix"), 14.0f);
    loadState (processor, blockOf (makeBlob (paramsXml ("DELAY", R"(<PARAM id="mix" value="15"/>)"))));
    EXPECT_EQ (rawValue (processor, "mix"), 14.0f);
}

TEST (SavedState, RestoredValuesAreSnappedToRangeAndStep)
{
    struct Case
    {
        const char* what;
        std::string children;
        const char* id;
        float expected;
    };
    const Case cases[] = {
        { "time below its range", R"(<PARAM id="time" value="5"/>)", "time", 10.0f },
        { "time above its range", R"(<PARAM id="time" value="2500"/>)", "time", 2000.0f },
        { "time between steps", R"(<PARAM id="time" value="200.6"/>)", "time", 201.0f },
        { "character above its range", R"(<PARAM id="character" value="12"/>)", "character", 9.0f },
        { "character between steps", R"(<PARAM id="character" value="2.6"/>)", "character", 3.0f },
        { "character below its range", R"(<PARAM id="character" value="-3"/>)", "character", 0.0f },
        { "mix between steps", R"(<PARAM id="mix" value="33.33"/>)", "mix", 33.3f },
        { "highcut above its range", R"(<PARAM id="highcut" value="1e6"/>)", "highcut", 20000.0f },
        { "a second child for the same id wins", R"(<PARAM id="time" value="500"/><PARAM id="time" value="700"/>)",
          "time", 700.0f },
        { "any element name carrying an id", R"(<KNOB id="drive" value="12"/>)", "drive", 12.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CorvelaneProcessor processor;
        loadState (processor, blockOf (makeBlob (paramsXml ("CORVELANE", c.children))));
        EXPECT_EQ (rawValue (processor, c.id), c.expected);
        if (std::string (c.id) == "character")
        {
            EXPECT_EQ (processor.getCharacterIndex(), static_cast<int> (c.expected));
        }

        // The snapped value is what gets saved again, in the child that set it (the last one
        // naming the parameter; an earlier duplicate keeps its text).
        auto xml = xmlOf (saveState (processor));
        ASSERT_NE (xml, nullptr);
        juce::XmlElement* child = nullptr;
        for (auto* e : xml->getChildIterator())
            if (e->getStringAttribute ("id") == c.id)
                child = e;
        ASSERT_NE (child, nullptr);
        EXPECT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), c.expected);
    }
}

TEST (SavedState, ChildWithoutValueResetsItsParameterToDefault)
{
    CorvelaneProcessor processor;
    setParameter (processor, "time", 1500.0f);
    setParameter (processor, "character", 5.0f);
    loadState (processor, blockOf (makeBlob (paramsXml ("CORVELANE", R"(<PARAM id="time"/><PARAM id="character"/>)"))));
    EXPECT_EQ (rawValue (processor, "time"), 375.0f);
    EXPECT_EQ (processor.getCharacterIndex(), 0);
}

// Counts the host notifications of each parameter.
struct ChangeCounter : juce::AudioProcessorParameter::Listener
{
    explicit ChangeCounter (CorvelaneProcessor& p) : processor (p)
    {
        for (auto* param : processor.getParameters())
            param->addListener (this);
    }
    ~ChangeCounter() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener (this);
    }
    void parameterValueChanged (int index, float) override { ++changes[index]; }
    void parameterGestureChanged (int, bool) override {}

    CorvelaneProcessor& processor;
    std::map<int, int> changes;
};

TEST (SavedState, MissingParametersKeepTheirValuesAndAreAppendedById)
{
    CorvelaneProcessor processor;
    setParameter (processor, "drive", 70.0f);
    setParameter (processor, "width", 25.0f);
    saveState (processor); // the host saved once: the changes are in the tree

    // Only two of the ten, in stored order rather than ascending.
    ChangeCounter counter (processor);
    loadState (processor,
          blockOf (makeBlob (paramsXml ("CORVELANE", R"(<PARAM id="time" value="500"/><PARAM id="mix" value="20"/>)"))));
    EXPECT_EQ (rawValue (processor, "time"), 500.0f);
    EXPECT_EQ (rawValue (processor, "mix"), 20.0f);
    EXPECT_EQ (rawValue (processor, "drive"), 70.0f);
    EXPECT_EQ (rawValue (processor, "width"), 25.0f);
    // Layout order: character 0, mix 1, time 2 ... The host hears of the two changes only.
    EXPECT_EQ (counter.changes, (std::map<int, int> { { 1, 1 }, { 2, 1 } }));

    const auto saved = saveState (processor);
    auto xml = xmlOf (saved);
    ASSERT_NE (xml, nullptr);
    const std::vector<std::string> expectedOrder = { "time",    "mix",    "character",  "drive", "feedback",
                                                     "highcut", "lowcut", "modulation", "tone",  "width" };
    EXPECT_EQ (childIds (*xml), expectedOrder);
    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        SCOPED_TRACE (id);
        EXPECT_EQ (child->getTagName(), "PARAM");
        ASSERT_EQ (child->getNumAttributes(), 2);
        EXPECT_EQ (child->getAttributeName (0), "id");
        EXPECT_EQ (static_cast<float> (child->getDoubleAttribute ("value")), rawValue (processor, id.toRawUTF8()));
    }

    // That blob carries the kept values on to the next instance.
    CorvelaneProcessor other;
    setAll (other, nonDefaults);
    loadState (other, saved);
    EXPECT_EQ (rawValue (other, "time"), 500.0f);
    EXPECT_EQ (rawValue (other, "mix"), 20.0f);
    EXPECT_EQ (rawValue (other, "drive"), 70.0f);
    EXPECT_EQ (rawValue (other, "width"), 25.0f);
    EXPECT_EQ (other.getCharacterIndex(), 0);
    EXPECT_EQ (rawValue (other, "highcut"), 9000.0f);
}

TEST (SavedState, UnknownContentIsKeptAndSavedAgain)
{
    CorvelaneProcessor processor;
    const std::string children = R"(<PARAM id="bogus" value="3"/>)"
                                 R"(<PARAM id="time" value="480" note="kept"/>)"
                                 R"(<COMMENT text="from another version"/>)";
    loadState (processor, blockOf (makeBlob (paramsXml ("CORVELANE", children))));

    for (const auto& id : idsAscending)
    {
        if (id != "time")
        {
            EXPECT_EQ (processor.apvts.getParameter (id)->getValue(),
                       processor.apvts.getParameter (id)->getDefaultValue())
                << id;
        }
    }
    EXPECT_EQ (rawValue (processor, "time"), 480.0f);

    auto xml = xmlOf (saveState (processor));
    ASSERT_NE (xml, nullptr);
    ASSERT_GE (xml->getNumChildElements(), 3);
    auto* bogus = xml->getChildElement (0);
    EXPECT_EQ (bogus->getTagName(), "PARAM");
    EXPECT_EQ (bogus->getStringAttribute ("id"), "bogus");
    EXPECT_EQ (bogus->getStringAttribute ("value"), "3");
    EXPECT_EQ (xml->getChildElement (1)->getStringAttribute ("note"), "kept");
    EXPECT_EQ (xml->getChildElement (2)->getTagName(), "COMMENT");
    EXPECT_EQ (xml->getChildElement (2)->getStringAttribute ("text"), "from another version");
    // The unknown children come on top of one child per parameter.
    EXPECT_EQ (xml->getNumChildElements(), 12);
}

TEST (SavedState, RestoredValuesReachTheEngineWithTheNextBlock)
{
    CorvelaneProcessor processor;
    processor.prepareToPlay (48000.0, 64);
    loadState (processor, blockOf (makeBlob (paramsXml (
                         "CORVELANE", R"(<PARAM id="character" value="5"/><PARAM id="time" value="640"/><PARAM id="mix" value="10"/>)"))));

    auto& engine = CorvelaneProcessorInspector::engine (processor);
    EXPECT_EQ (engine.timeMs, 375.0f); // the state calls never touch the engine

    runBlock (processor, 2, 0);
    EXPECT_EQ (DelayEngineInspector::characterIndex (engine), 5);
    EXPECT_EQ (engine.timeMs, 640.0f);
    // 10 * 0.01f = 0.099999998 lies half way between floats and rounds to even: one below 0.1f.
    EXPECT_EQ (engine.mix, std::nextafter (0.1f, 0.0f));
}
} // namespace

// What the plug-in saves after a restore must restore to the same bytes in a fresh instance, as
// a project saved and opened again does; a state whose next save would not is ignored, with the
// state as it was. The framework's writer turns quotes, newlines, control characters and
// anything outside ASCII in a value into references, so a state within the reader's limits can
// save one past them; and a binary value's declared size is taken as it stands.
TEST (SavedState, AppliedOnlyWhereTheNextSaveRestoresTheSameBytes)
{
    enum class Outcome { applied, ignored, either };
    struct Expected { Outcome small, large; };
    const std::map<std::string, Expected> expected = {
        { "quotes in a single-quoted value, on a root that repeats an attribute", { Outcome::applied, Outcome::ignored } },
        { "quotes in a single-quoted value", { Outcome::applied, Outcome::ignored } },
        { "newlines in a value", { Outcome::applied, Outcome::ignored } },
        { "tabs and control characters in a value", { Outcome::applied, Outcome::ignored } },
        { "characters outside ASCII in a value", { Outcome::applied, Outcome::ignored } },
        { "a binary value declaring a negative size", { Outcome::ignored, Outcome::ignored } },
        { "a binary value declaring more than it holds", { Outcome::ignored, Outcome::ignored } },
        // The size is read as 32 bits, as the tree reads it: 1 byte, which its characters hold.
        { "a binary value declaring a size past 32 bits", { Outcome::applied, Outcome::applied } },
        { "a binary value whose size is written with references", { Outcome::ignored, Outcome::ignored } },
        { "an empty binary value", { Outcome::applied, Outcome::applied } },
    };

    for (const size_t bytes : { size_t { 200 }, size_t { 40000 }, size_t { 256000 }, size_t { 1048000 } })
        for (const auto& [name, text] : state_shapes::readThenRewritten (bytes))
        {
            SCOPED_TRACE (std::string (name) + ", " + std::to_string (text.size()) + " bytes");
            CorvelaneProcessor p;
            setParameter (p, "mix", 64.0f);
            const auto before = bytesOf (saveState (p));

            loadState (p, blockOf (makeBlob (text)));
            const auto saved = saveState (p);
            const bool applied = p.getCharacterIndex() == 7;
            if (applied)
            {
                CorvelaneProcessor fresh;
                loadState (fresh, saved);
                EXPECT_EQ (fresh.getCharacterIndex(), 7);
                EXPECT_EQ (bytesOf (saveState (fresh)), bytesOf (saved));
            }
            else
            {
                EXPECT_EQ (bytesOf (saved), before);
                EXPECT_EQ (rawValue (p, "mix"), 64.0f);
            }

            const auto it = expected.find (name);
            ASSERT_NE (it, expected.end());
            const auto outcome = bytes == 200 ? it->second.small : bytes == 1048000 ? it->second.large : Outcome::either;
            if (outcome != Outcome::either)
            {
                EXPECT_EQ (applied, outcome == Outcome::applied);
            }
        }
}

// Whatever the plug-in does not know is kept, and a state written the way the framework writes
// it comes back from the next save as it went in, byte for byte.
TEST (SavedState, ForeignContentAndEscapedValuesAreSavedAgainByteForByte)
{
    const std::string text =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CORVELANE note=\"&quot;a&quot; &lt;b&gt; &amp; c&#10;d&#9;e&#13; f&#233;&#8364;&#128512; g'h\" "
        "version=\"2\"><PARAM id=\"character\" value=\"7\" by=\"hand\"/><PARAM id=\"drive\" value=\"50\"/>"
        "<PARAM id=\"feedback\" value=\"62\"/><PARAM id=\"highcut\" value=\"9000\"/><PARAM id=\"lowcut\" value=\"80\"/>"
        "<PARAM id=\"mix\" value=\"43\"/><PARAM id=\"modulation\" value=\"50\"/><PARAM id=\"time\" value=\"375\"/>"
        "<PARAM id=\"tone\" value=\"50\"/><PARAM id=\"width\" value=\"100\"/>"
        "<PARAM id=\"bogus\" value=\"3\"/><EXTRA kind=\"&lt;other&gt;\"><NESTED v=\"1\"/><NESTED/></EXTRA>"
        "<base64:blob base64:data=\"" + juce::MemoryBlock ("abc", 3).toBase64Encoding().toStdString() + "\"/></CORVELANE>";

    CorvelaneProcessor p;
    loadState (p, blockOf (makeBlob (text)));
    EXPECT_EQ (p.getCharacterIndex(), 7);
    EXPECT_EQ (rawValue (p, "mix"), 43.0f);
    EXPECT_EQ (p.apvts.state.getProperty ("note").toString(),
               juce::String::fromUTF8 ("\"a\" <b> & c\nd\te\r f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 g'h"));

    const auto saved = saveState (p);
    EXPECT_EQ (xmlTextOf (saved), text);

    CorvelaneProcessor fresh;
    loadState (fresh, saved);
    EXPECT_EQ (bytesOf (saveState (fresh)), bytesOf (saved));
}

// A value the parameter snaps or clamps to what it already holds changes nothing, so the
// framework leaves the text it was given in the tree, while a new instance, whose parameter
// starts elsewhere or has never moved, writes its own number text there. The text saved after a
// restore must not depend on which instance restored it.
TEST (SavedState, TheSaveAfterARestoreDoesNotDependOnTheInstanceThatRestored)
{
    struct Case
    {
        const char* what;
        const char* id;
        float held; // what the restoring instance's parameter holds beforehand
        const char* text; // none: the child has no value
        float expected;
    };
    const Case cases[] = {
        { "past the top of the range, which the parameter is at", "width", 100.0f, "300", 100.0f },
        { "below the range, which the parameter is at the bottom of", "mix", 0.0f, "-5", 0.0f },
        { "between steps, snapping to the value held", "time", 500.0f, "500.4", 500.0f },
        { "another spelling of the value held", "drive", 12.5f, "12.50", 12.5f },
        { "another spelling of a new value", "tone", 50.0f, "1.25e1", 12.5f },
        // A new instance may still have a change to write into the tree (under JUCE 8 it has
        // one for every parameter), and writes it into a child that has no value.
        { "no value, which sends the parameter to its default, where it is", "mix", 30.0f, nullptr, 30.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CorvelaneProcessor p;
        // Moved away and back, as automation does: the parameter has changed before.
        setParameter (p, c.id, c.held == 0.0f ? 50.0f : 0.0f);
        setParameter (p, c.id, c.held);
        saveState (p);

        const auto value = c.text != nullptr ? " value=\"" + std::string (c.text) + "\"" : std::string();
        loadState (p, blockOf (makeBlob (paramsXml ("CORVELANE", "<PARAM id=\"character\" value=\"7\"/><PARAM id=\""
                                                                     + std::string (c.id) + "\"" + value + "/>"))));
        ASSERT_EQ (p.getCharacterIndex(), 7);
        EXPECT_EQ (rawValue (p, c.id), c.expected);
        const auto saved = saveState (p);

        CorvelaneProcessor fresh;
        loadState (fresh, saved);
        EXPECT_EQ (rawValue (fresh, c.id), c.expected);
        EXPECT_EQ (bytesOf (saveState (fresh)), bytesOf (saved));
    }
}
