// Saved states that fuzzing found to break the framework's XML reading, kept as regression
// cases: text that is not well-formed UTF-8 (the reader stepped past the end of the text), a
// processing instruction inside the document (the reader never returned), elements nested
// thousands deep (the reader ran out of stack), and an element that repeats an attribute (the
// state saved afterwards restored other values).
#include "ReliabilitySupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

namespace
{
using namespace reliability;

// "VC2!", the text's length, the text, a zero byte.
juce::MemoryBlock blobOf (const std::string& text)
{
    const auto n = static_cast<std::uint32_t> (text.size());
    const std::uint8_t header[8] = { 0x56, 0x43, 0x32, 0x21, static_cast<std::uint8_t> (n), static_cast<std::uint8_t> (n >> 8),
                                     static_cast<std::uint8_t> (n >> 16), static_cast<std::uint8_t> (n >> 24) };
    juce::MemoryBlock blob (header, 8);
    blob.append (text.data(), text.size());
    blob.append ("", 1);
    return blob;
}

const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// A document that is accepted as it stands: it selects "Dub" (7) and names nothing else.
std::string dubWith (const std::string& extraAttribute)
{
    return declaration + "<CORVELANE><PARAM id=\"character\" value=\"7\" " + extraAttribute + "/></CORVELANE>";
}

// Restores on another thread and gives up on a reader that does not come back (the process
// cannot go on with a thread stuck in it, so the test binary ends there).
void restoreWithin (CorvelaneProcessor& p, const juce::MemoryBlock& blob, std::chrono::seconds limit)
{
    auto done = std::async (std::launch::async, [&] { loadState (p, blob); });
    if (done.wait_for (limit) != std::future_status::ready)
    {
        ADD_FAILURE() << "restoring the state did not return within " << limit.count() << " s";
        std::fflush (nullptr);
        std::_Exit (1);
    }
}

TEST (StateHardening, WellFormedUtf8IsAcceptedAndAnythingElseIgnored)
{
    struct Case
    {
        const char* what;
        std::string extra; // an attribute with the bytes under test in its value
        bool accepted;
    };
    const Case cases[] = {
        { "plain ASCII", "note=\"abc\"", true },
        { "two-, three- and four-byte forms (e, euro, G clef)", "note=\"\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E\"", true },
        { "bytes 0xFF, which never occur in UTF-8", "note=\"7\xFF\xFF\xFF\"", false },
        { "a lead byte without its continuation", "note=\"\xE2\x82\"", false },
        { "a stray continuation byte", "note=\"\x80\"", false },
        { "an overlong form of '-'", "note=\"\xC0\xAD\"", false },
        { "a surrogate", "note=\"\xED\xA0\x80\"", false },
        { "beyond U+10FFFF", "note=\"\xF4\x90\x80\x80\"", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CorvelaneProcessor p;
        const auto before = saveState (p);
        loadState (p, blobOf (dubWith (c.extra)));
        EXPECT_EQ (p.getCharacterIndex(), c.accepted ? 7 : 0);
        if (! c.accepted)
        {
            EXPECT_EQ (saveState (p), before) << "an ignored blob changed the saved state";
        }
    }

    // The fault itself: invalid bytes right at the end of the text, where the reader used to
    // skip over the terminating zero (ASan reports the read in a sanitizer build).
    CorvelaneProcessor p;
    const auto before = saveState (p);
    loadState (p, blobOf (declaration + "<CORVELANE a=\"\xFF\xFF\xFF"));
    EXPECT_EQ (saveState (p), before);
}

TEST (StateHardening, ProcessingInstructionsOtherThanTheDeclarationAreIgnored)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        { "the declaration", dubWith (""), true },
        { "whitespace, then the declaration", "\r\n " + dubWith (""), true },
        { "no declaration at all", "<CORVELANE><PARAM id=\"character\" value=\"7\"/></CORVELANE>", true },
        { "an instruction followed by text inside the root (the reader looped forever)",
          declaration + "<CORVELANE><?x?>a<PARAM id=\"character\" value=\"7\"/></CORVELANE>", false },
        { "a second declaration", declaration + declaration + "<CORVELANE><PARAM id=\"character\" value=\"7\"/></CORVELANE>", false },
        { "an instruction before the declaration", "<?x?>" + dubWith (""), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CorvelaneProcessor p;
        const auto before = saveState (p);
        restoreWithin (p, blobOf (c.text), std::chrono::seconds (20));
        EXPECT_EQ (p.getCharacterIndex(), c.accepted ? 7 : 0);
        if (! c.accepted)
        {
            EXPECT_EQ (saveState (p), before);
        }
    }
}

TEST (StateHardening, DeeplyNestedDocumentsAreIgnored)
{
    // The root is level 1; `levels - 1` nested elements after the character's child take the
    // document to `levels` deep. 64 levels is the most a state may nest (this plug-in's own
    // states nest two deep).
    auto nested = [] (int levels) {
        std::string open, close;
        for (int i = 1; i < levels; ++i)
        {
            open += "<x>";
            close += "</x>";
        }
        return declaration + "<CORVELANE><PARAM id=\"character\" value=\"7\"/>" + open + close + "</CORVELANE>";
    };

    struct Case
    {
        int levels;
        bool accepted;
    };
    for (const auto& c : { Case { 64, true }, Case { 65, false }, Case { 20000, false }, Case { 200000, false } })
    {
        SCOPED_TRACE (std::to_string (c.levels) + " levels");
        CorvelaneProcessor p;
        const auto before = saveState (p);
        loadState (p, blobOf (nested (c.levels)));
        EXPECT_EQ (p.getCharacterIndex(), c.accepted ? 7 : 0);
        if (! c.accepted)
        {
            EXPECT_EQ (saveState (p), before);
        }
    }
}

TEST (StateHardening, ARepeatedAttributeCountsOnceAndTheSavedStateRestoresTheSameValues)
{
    // The reader keeps both copies; the parameters use the first one. The state saved next must
    // hold the first one too, or restoring it brings back another value.
    CorvelaneProcessor p;
    loadState (p, blobOf (declaration + "<CORVELANE>"
                                        "<PARAM id=\"character\" value=\"2\" value=\"5\"/>"
                                        "<PARAM id=\"mix\" id=\"time\" value=\"20\"/>"
                                        "</CORVELANE>"));
    EXPECT_EQ (p.getCharacterIndex(), 2);
    EXPECT_FLOAT_EQ (plainValue (p, "mix"), 20.0f);   // the child is mix's: its first id
    EXPECT_FLOAT_EQ (plainValue (p, "time"), 375.0f); // not named, keeps its default

    CorvelaneProcessor restored;
    loadState (restored, saveState (p));
    EXPECT_EQ (restored.getCharacterIndex(), 2);
    EXPECT_FLOAT_EQ (plainValue (restored, "mix"), 20.0f);
    EXPECT_FLOAT_EQ (plainValue (restored, "time"), 375.0f);
    EXPECT_EQ (saveState (restored), saveState (p));
}
} // namespace
