// Saved states that break the framework's XML reading, kept as regression cases: text that is
// not well-formed UTF-8 (a sequence cut short by the end of the text made the reader step past
// that end; other malformed bytes the framework's writer would not give back the same), a
// processing instruction followed by text inside an element (the reader never returned),
// elements nested thousands deep (the reader ran out of stack), the reader's other faults (a
// reference running into the end of the text, entities that expand without end, marks left
// open that it searches the text for again and again), an element that repeats an attribute
// (the state saved afterwards restored other values), and texts past the limits on what a
// state may hold (the reader, or the writer at the next save, took time growing faster than
// the text). Besides, well-formed states with instructions, comments and CDATA sections the
// reader takes safely must be applied, and so must a state padded far past its own size.
#include "ReliabilitySupport.h"
#include "StateShapes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <vector>

namespace
{
using namespace reliability;

juce::MemoryBlock blobOf (const std::string& text)
{
    const auto blob = state_shapes::blobOf (text);
    return { blob.data(), blob.size() };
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

TEST (StateHardening, ProcessingInstructionsAreIgnoredOnlyWhereTheReaderNeverReturns)
{
    const std::string dubChild = "<PARAM id=\"character\" value=\"7\"/>";
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        { "the declaration", dubWith (""), true },
        { "whitespace, then the declaration", "\r\n " + dubWith (""), true },
        { "no declaration at all", "<CORVELANE>" + dubChild + "</CORVELANE>", true },
        { "a second declaration", declaration + declaration + "<CORVELANE>" + dubChild + "</CORVELANE>", true },
        { "an instruction before the declaration", "<?x?>" + dubWith (""), true },
        { "an instruction between children", declaration + "<CORVELANE><?x?> <?y?>" + dubChild + "</CORVELANE>", true },
        { "an instruction after the root, then text", dubWith ("") + "<?x?>tail", true },
        { "an instruction followed by text inside the root (the reader looped forever)",
          declaration + "<CORVELANE><?x?>a" + dubChild + "</CORVELANE>", false },
        { "an instruction followed by text inside a child",
          declaration + "<CORVELANE><PARAM id=\"character\" value=\"7\"><?x?> a</PARAM></CORVELANE>", false },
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

TEST (StateHardening, WellFormedStatesTheReaderTakesSafelyAreApplied)
{
    const std::string mix43 = "<PARAM id=\"mix\" value=\"43\"/>";
    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        { "an instruction inside a comment", "<CORVELANE><!-- <?x?> -->" + mix43 + "</CORVELANE>" },
        { "an instruction inside a CDATA section", "<CORVELANE><![CDATA[<?x?>]]>" + mix43 + "</CORVELANE>" },
        { "a second instruction in the prolog",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><?xml-stylesheet href=\"a.xsl\"?><CORVELANE>" + mix43 + "</CORVELANE>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CorvelaneProcessor p;
        setPlain (p, "time", 500.0f);
        restoreWithin (p, blobOf (c.text), std::chrono::seconds (20));
        EXPECT_FLOAT_EQ (plainValue (p, "mix"), 43.0f);
        EXPECT_FLOAT_EQ (plainValue (p, "time"), 500.0f) << "a parameter the state does not name keeps its value";

        // What it saves next restores the same.
        CorvelaneProcessor restored;
        loadState (restored, saveState (p));
        EXPECT_EQ (saveState (restored), saveState (p));
    }
}

TEST (StateHardening, TheReadersOtherFaultsAreIgnoredAndLeaveTheStateAsItWas)
{
    // Open marks, one per attribute: the reader searched the rest of the text for each one's
    // end, taking minutes for a few hundred kilobytes.
    std::string openComments = declaration + "<CORVELANE";
    for (int i = 0; i < 40000; ++i)
        openComments += " <!--a" + std::to_string (i) + "=\"";

    struct Case
    {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        { "'&#x' at the end of the text (the reader read past it)", declaration + "<CORVELANE>&#x" },
        { "'&#x' at the end of a value", declaration + "<CORVELANE a=\"&#x1" },
        { "an entity defined by itself (the reader recursed until the stack ran out)",
          "<!DOCTYPE CORVELANE [<!ENTITY a \"&xa;\">]><CORVELANE>" + std::string ("<PARAM id=\"mix\" value=\"&a;\"/>")
              + "</CORVELANE>" },
        { "a comment left open per attribute", openComments },
        { "an instruction followed by text in elements read from a reference",
          declaration + "<CORVELANE>&<PARAM id=\"mix\" value=\"43\"><?x?>a</PARAM>;</CORVELANE>" },
        { "a close tag left open 64 levels deep, then no '>' (the reader searched the rest once per level)",
          declaration + "<CORVELANE><PARAM id=\"mix\" value=\"43\"/>" + state_shapes::times (63, "<d>") + "</"
              + std::string (500000, 'x') },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        CorvelaneProcessor p;
        setPlain (p, "mix", 64.0f);
        setPlain (p, "character", 3.0f);
        const auto before = saveState (p);
        restoreWithin (p, blobOf (c.text), std::chrono::seconds (20));
        EXPECT_EQ (saveState (p), before);
        EXPECT_FLOAT_EQ (plainValue (p, "mix"), 64.0f);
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
TEST (StateHardening, RepeatsAmongHundredsOfAttributesKeepTheirFirstCopy)
{
    // The same document with the later copies left out, written by hand, is what the restore
    // must amount to: the same values, the names in the order they first appear, and nothing
    // else changed.
    juce::MemoryBlock binary ("\x01\x02\x03", 3);
    const auto base64 = binary.toBase64Encoding().toStdString();

    // As many attributes as the root may hold.
    std::string root = "<CORVELANE", deduplicatedRoot = "<CORVELANE";
    for (int i = 0; i < 249; ++i)
    {
        const auto attribute = " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
        root += attribute;
        if (i != 248) // named earlier, below
            deduplicatedRoot += attribute;
        if (i == 125)
        {
            // Repeats of names before and after this point, and of a name's text and binary forms.
            root += " a7=\"late\" a248=\"early\" note=\"text\" base64:note=\"" + base64 + "\" base64:data=\"" + base64
                    + "\" data=\"text\" a125=\"late\"";
            deduplicatedRoot += " a248=\"early\" note=\"text\" base64:data=\"" + base64 + "\"";
        }
    }
    const std::string children = "<PARAM id=\"mix\" value=\"20\"/><PARAM id=\"time\" value=\"900\" value=\"10\"/>";
    const std::string deduplicatedChildren = "<PARAM id=\"mix\" value=\"20\"/><PARAM id=\"time\" value=\"900\"/>";

    CorvelaneProcessor p, expected;
    loadState (p, blobOf (declaration + root + ">" + children + "</CORVELANE>"));
    loadState (expected, blobOf (declaration + deduplicatedRoot + ">" + deduplicatedChildren + "</CORVELANE>"));

    EXPECT_FLOAT_EQ (plainValue (p, "mix"), 20.0f);
    EXPECT_FLOAT_EQ (plainValue (p, "time"), 900.0f);
    EXPECT_EQ (p.apvts.state.getNumProperties(), 251);
    EXPECT_EQ (p.apvts.state.getProperty ("a125").toString(), "125");
    EXPECT_EQ (p.apvts.state.getProperty ("a248").toString(), "early");
    EXPECT_TRUE (p.apvts.state.getProperty ("data").isBinaryData());
    EXPECT_EQ (saveState (p), saveState (expected));
}

TEST (StateHardening, EachLimitLetsItsMostThroughAndRefusesOneStepMoreLeavingTheStateAsItWas)
{
    for (const auto& shape : state_shapes::atEachLimit())
    {
        SCOPED_TRACE (shape.limit);
        CorvelaneProcessor p;
        setPlain (p, "mix", 64.0f);
        const auto before = saveState (p);

        loadState (p, blobOf (shape.past));
        EXPECT_EQ (saveState (p), before);
        EXPECT_EQ (p.getCharacterIndex(), 0);

        loadState (p, blobOf (shape.inside));
        EXPECT_EQ (p.getCharacterIndex(), 7);
        EXPECT_FLOAT_EQ (plainValue (p, "mix"), 30.0f);
    }
}

TEST (StateHardening, TheOwnStatePaddedWithOnePlainValueIsApplied)
{
    CorvelaneProcessor saved;
    setPlain (saved, "mix", 43.0f);
    const auto own = saveState (saved);
    const std::string ownText (static_cast<const char*> (own.getData()) + 8, own.getSize() - 9);

    for (const size_t bytes : { size_t { 64 } << 10, size_t { 1 } << 20 })
    {
        SCOPED_TRACE (bytes);
        CorvelaneProcessor p;
        loadState (p, blobOf (state_shapes::paddedTo (bytes, ownText)));
        EXPECT_FLOAT_EQ (plainValue (p, "mix"), 43.0f);
        EXPECT_EQ (p.apvts.state.getProperty ("pad").toString().length(), static_cast<int> (bytes - ownText.size() - 7));

        // And it comes back whole from the next save.
        const auto again = saveState (p);
        EXPECT_EQ (again.getSize(), bytes + 9);
        CorvelaneProcessor restored;
        loadState (restored, again);
        EXPECT_EQ (saveState (restored), again);
    }
}
} // namespace
