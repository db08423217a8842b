// The saved-state text guard against the framework's XML reader. Every text the guard finds
// safe to read is also read by the framework here, and the two must agree on whether it yields
// an element: the guard follows the reader's own steps, error recovery included, so any
// difference is a fault in the guard. Texts the guard refuses as hazards are never read.
#include "StateShapes.h"
#include "StateTextGuard.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace
{
using corvelane::checkStateText;
using corvelane::describe;
using V = corvelane::StateTextVerdict;
using state_shapes::paddedTo;

// One row of a verdict table: the label that SCOPED_TRACE shows when a check fails, the raw bytes
// handed to the guard, and the verdict the guard must return for them.
struct Case
{
    const char* what;
    std::string text;
    V expected;
};

// Passes the bytes with an explicit length, so zero bytes inside the text reach the guard. The
// cast to int assumes each test text is shorter than INT_MAX bytes.
V verdictOn (const std::string& text)
{
    return checkStateText (text.data(), static_cast<int> (text.size()));
}

// Compares verdicts through describe(), so a failure prints the two verdicts' names rather than
// enum numbers. Only texts judged readable or unreadable go on to the framework's reader. A hazard
// verdict means the text must never be parsed, so no cross-check is made for it.
void expectVerdicts (const std::initializer_list<Case>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto verdict = verdictOn (c.text);
        EXPECT_STREQ (describe (verdict), describe (c.expected));

        // The cross-check: readable must mean parseXML returns an element, and unreadable must
        // mean it returns null. Any mismatch is reported as a disagreement between guard and
        // reader.
        if (verdict == V::readable || verdict == V::unreadable)
        {
            // Decodes the same bytes, with the same length the guard was given, so both sides see
            // identical input, including anything after a zero byte.
            const auto xml = juce::parseXML (juce::String::fromUTF8 (c.text.data(), static_cast<int> (c.text.size())));
            EXPECT_EQ (xml != nullptr, verdict == V::readable) << "the framework's reader disagrees";
        }
    }
}

// Wraps innermost in the given number of <x> levels. For example, nested (2, "<y/>") yields
// "<x><x><y/></x></x>". With no innermost text, each level is an open and close pair only.
std::string nested (int levels, const std::string& innermost = {})
{
    std::string open, close;
    for (int i = 0; i < levels; ++i)
    {
        open += "<x>";
        close += "</x>";
    }
    return open + innermost + close;
}

// Shared pieces reused across cases, so plug-in-shaped documents differ only where a case needs
// them to.
const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
const std::string mix43 = R"(<PARAM id="mix" value="43"/>)";

// Every case here must be judged readable and must also parse to an element. Instructions hidden
// in comments or CDATA, or sitting where the reader only skips them, must not be mistaken for
// hazards.
TEST (StateTextGuard, TakesWhatTheReaderReadsSafely)
{
    expectVerdicts ({
        { "the plug-in's own form", declaration + " <CORVELANE>" + mix43 + "</CORVELANE>", V::readable },
        { "an instruction inside a comment", "<CORVELANE><!-- <?x?> -->" + mix43 + "</CORVELANE>", V::readable },
        { "an instruction inside a CDATA section", "<CORVELANE><![CDATA[<?x?>]]>" + mix43 + "</CORVELANE>", V::readable },
        { "a second instruction in the prolog",
          declaration + R"(<?xml-stylesheet href="a.xsl"?><CORVELANE>)" + mix43 + "</CORVELANE>", V::readable },
        { "an instruction before the declaration", "<?x?>" + declaration + "<R/>", V::readable },
        { "comments and a DOCTYPE in the prolog", "<!--a--> <!DOCTYPE R> <!--b--><R/>", V::readable },
        { "an instruction in content, then an element", "<R><?x?> <!--c--> <P/></R>", V::readable },
        { "an instruction in content, then the end tag", "<R><?x?></R>", V::readable },
        { "an instruction inside a start tag", R"(<R <?x?> a="1"/>)", V::readable },
        { "anything after the root element, which the reader never looks at", "<R/><?x?>tail &#x", V::readable },
        { "every kind of reference", R"(<R a="&amp;&QUOT;&#65;&#x42;&unknown;">&lt;&#x263A;&other;</R>)", V::readable },
        { "an unknown reference whose name is elements (the reader reads them)", "<R>&" + mix43 + ";</R>", V::readable },
        { "an internal subset, but no named reference", R"(<!DOCTYPE R [<!ENTITY a "b">]><R a="&amp;"/>)", V::readable },
        { "an attribute without quotes (the reader carries on after the element)", "<R><P a=1/><Q/></R>", V::readable },
        { "an error, cleared by a later unknown reference", R"(<R><P a b="1"/>&foo;</R>)", V::readable },
        { "a comment left open in the root's start tag", R"(<R a="1" <!--/>)", V::readable },
        { "a close tag left open in the root", "<R></", V::readable },
        { "the end of the text right after a value's opening quote", R"(<R a="b" c=")", V::readable },
        { "64 levels", nested (64), V::readable },
        { "an empty element below 64 levels", nested (64, "<y/>"), V::readable },
        { "text after the first zero byte is not read", std::string ("<R/>") + '\0' + "<R><?x?>a</R>\xFF", V::readable },
    });
}

// Texts the reader safely returns nothing for. The guard must pass them on as unreadable rather
// than refuse them, and parseXML must agree by returning null.
TEST (StateTextGuard, LeavesWhatTheReaderFindsNothingInToTheReader)
{
    expectVerdicts ({
        { "nothing", "", V::unreadable },
        { "white space and comments only", " <!--a--> ", V::unreadable },
        { "text without an element", "plain", V::unreadable },
        { "an element left open", "<R><P/>", V::unreadable },
        { "an open comment in content", "<R><!-- </R>", V::unreadable },
        { "an open CDATA section", "<R><![CDATA[x</R>", V::unreadable },
        { "an open quote", R"(<R a="1/>)", V::unreadable },
        { "the end of the text inside a value", R"(<R a="x)", V::unreadable },
        { "a reference without ';' in content", "<R>&amp </R>", V::unreadable },
        { "a DOCTYPE left open", "<!DOCTYPE R [<R/>", V::unreadable },
        { "a missing '=' after a name", R"(<R><P a b="1"/></R>)", V::unreadable },
        { "no tag name", "<R>< ></R>", V::unreadable },
    });
}

// Each case names the hazard the guard must report. Because a hazard verdict stops the
// cross-check, none of these texts is ever given to parseXML.
TEST (StateTextGuard, RefusesTextTheReaderCannotReadSafely)
{
    // Of the 64 levels, the last one reads a reference as elements with content of their own.
    const auto deepThroughAReference = nested (63, "<y>&<a><b/></a>;</y>");

    // The cases are grouped by hazard: endless loops from an instruction followed by text, reads
    // past the end from an unfinished hex reference, nesting past 64 levels, entity expansion,
    // repeated searches and bytes that are not UTF-8.
    expectVerdicts ({
        { "an instruction in content, then text", "<R><?x?>a</R>", V::endlessLoop },
        { "white space, an instruction, then text", "<R> <?x?>a</R>", V::endlessLoop },
        { "a comment, an instruction, then a reference", "<R><!--c--><?x?>&amp;</R>", V::endlessLoop },
        { "an instruction, then text, in a second element", "<R><P/><P>b<?x?><?y?>z</P></R>", V::endlessLoop },
        { "an instruction, then text, in elements read from a reference", "<R>&<P><?x?>a</P>;</R>", V::endlessLoop },

        { "'&#x' at the end of content", "<R>&#x", V::readsPastEnd },
        { "'&#x' and digits at the end of a value", R"(<R a="&#x12)", V::readsPastEnd },
        { "'&#x' at the end of a reference read as elements", R"(<R>&<P a="&#x;</R>)", V::readsPastEnd },

        { "65 levels", nested (65), V::nestedTooDeeply },
        { "20000 levels", nested (20000), V::nestedTooDeeply },
        { "65 levels, the last from a reference", deepThroughAReference, V::nestedTooDeeply },

        { "an entity defined by itself (the reader recurses without end)",
          R"(<!DOCTYPE R [<!ENTITY a "&xa;">]><R>&a;</R>)", V::entityExpansion },
        { "a reference in a value, with an internal subset", R"(<!DOCTYPE R [<!ENTITY a "b">]><R v="&a;"/>)",
          V::entityExpansion },

        { "a comment left open per attribute", R"(<R <!--a=" <!--b=" <!--c=")", V::repeatedSearch },
        { "an instruction left open per attribute", R"(<R <?a=" <?b=")", V::repeatedSearch },
        { "references without ';' in content", "<R>&&&</R>", V::repeatedSearch },
        { "a close tag left open, searched for once per level", "<R><P></", V::repeatedSearch },

        { "bytes that are not UTF-8", "<R a=\"\xFF\"/>", V::notUtf8 },
        { "a sequence cut by the end of the text", "<R/>\xE2\x82", V::notUtf8 },
    });
}

TEST (StateTextGuard, ReadsCharactersOutsideAsciiAsTheReaderDoesInTheHostsLocale)
{
    // The reader asks the C library what is white space and how letters compare ignoring case,
    // and a host may have set a locale that answers differently from "C" outside ASCII.
    const std::string ideographicSpace = "\xE3\x80\x80"; // white space in a UTF-8 locale only
    // The bytes are U+017F, which folds to 's' when case is ignored in a UTF-8 locale.
    const std::string longS = "\xC5\xBF";                 // ignoring case, 's' in a UTF-8 locale only
    // An instruction followed by a non-white-space character is the endless-loop hazard. So the
    // verdict depends on whether the locale counts the ideographic space as white space.
    const auto spaceThenElement = "<R><?x?>" + ideographicSpace + "<P/></R>";
    // In a UTF-8 locale "&apo\u017F;" is "&apos;", otherwise an unknown reference, which clears
    // the error before it.
    const auto errorThenReference = "<R><P a b=\"1\"/>&apo" + longS + ";</R>";

    // Copies the locale name into a std::string, because the pointer setlocale returns may be
    // overwritten by the next setlocale call.
    const std::string previous = std::setlocale (LC_ALL, nullptr);
    expectVerdicts ({
        { "\"C\": text after an instruction", spaceThenElement, V::endlessLoop },
        { "\"C\": an unknown reference", errorThenReference, V::readable },
    });

    // A failed setlocale leaves the locale unchanged, so skipping at this point needs no restore.
    if (std::setlocale (LC_ALL, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no C.UTF-8 locale";
    // Under C.UTF-8 the verdicts flip. The space now counts as white space, so the element after
    // it is read. The long s now matches, making a known reference that no longer clears the
    // earlier error.
    expectVerdicts ({
        { "C.UTF-8: white space, then an element", spaceThenElement, V::readable },
        { "C.UTF-8: a known reference", errorThenReference, V::unreadable },
    });
    // Restores the saved locale so later tests run under it. The EXPECT checks above are
    // non-fatal, so this line is reached even when they fail.
    std::setlocale (LC_ALL, previous.c_str());
}

// Checks that the guard's scanning does not give up or lose its place over a long prefix.
TEST (StateTextGuard, FindsAHazardAfterAnythingALargeDocumentHoldsFirst)
{
    // Thousands of attributes, comments and elements before the hazard, and the same document
    // without it, which must stay readable.
    std::string body = "<CORVELANE";
    // 200 attributes on the root, each with a distinct name and value.
    for (int i = 0; i < 200; ++i)
        body += " a" + std::to_string (i) + "=\"" + std::to_string (i) + "\"";
    body += ">";
    // 2000 comment and PARAM pairs in content, so the hazard comes only after all of them.
    for (int i = 0; i < 2000; ++i)
        body += "<!-- " + std::to_string (i) + " --><PARAM id=\"p" + std::to_string (i) + "\" value=\"1\" n=\"" + std::to_string (i) + "\"/>";

    // The two texts share the same body, so the verdicts differ only because of the final
    // instruction and text.
    expectVerdicts ({
        { "without the hazard", body + "</CORVELANE>", V::readable },
        { "with an instruction and text at the end", body + "<?x?>a</CORVELANE>", V::endlessLoop },
    });
}

// Each shape from state_shapes offers a text at its limit, which must be readable, and one a step
// past it, with the verdict that step must produce.
TEST (StateTextGuard, LetsThroughTheMostEachLimitAllowsAndRefusesOneStepMore)
{
    for (const auto& shape : state_shapes::atEachLimit())
    {
        // Labels failures with the limit being probed, so a failure points at that limit.
        SCOPED_TRACE (shape.limit);
        expectVerdicts ({
            { "the most let through", shape.inside, V::readable },
            { "one step more", shape.past, shape.pastVerdict },
        });
    }
}

// Each case checks that a limit counts only what the reader itself reads or copies. Content past a
// zero byte, beside the root, in comments or in text references must not trip a limit, whereas
// elements read from a reference must.
TEST (StateTextGuard, CountsWhatTheReaderReadsAndNothingElse)
{
    using namespace corvelane;
    using state_shapes::dubDocument;
    using state_shapes::times;

    // Two values that each copy half the limit's worth, a few bytes past it together.
    const auto halfValue = [] (const std::string& name, size_t plain) {
        // A value made of plain 'x' bytes followed by 64 "&amp;" references.
        return " " + name + "=\"" + std::string (plain, 'x') + times (64, "&amp;") + "\"";
    };
    // The trailing + 1 rounds the truncating division up rather than down.
    const auto plainForHalf = (mostValueBytesCopied / 2 - state_shapes::copiesFor (0, 64)) / 64 + 1;

    // The 400000 plain bytes in the last case go into text, not a value. It must stay readable
    // even though a value of that size would exceed the copy limit.
    expectVerdicts ({
        { "the text after a zero byte, however long", paddedTo (longestStateText) + '\0' + std::string (100, 'x'), V::readable },
        { "elements read from a reference", "<R>&" + times (mostElements, "<e/>") + ";</R>", V::tooManyElements },
        { "elements beside the root, which the reader never looks at", "<R/>" + times (mostElements, "<e/>"), V::readable },
        { "comments, however many", dubDocument ({ "", times (mostElements + 1, "<!---->"), "" }), V::readable },
        { "attributes on many elements, each within the limit",
          dubDocument ({ "", "", times (4, "<E" + state_shapes::attributes (mostAttributesPerElement) + "/>") }), V::readable },
        { "copies of two attribute values, added up",
          dubDocument ({ halfValue ("v", plainForHalf) + halfValue ("w", plainForHalf), "", "" }), V::valueCopiedTooOften },
        { "references in text, which the reader does not copy", dubDocument ({ "", std::string (400000, 'x') + times (64, "&amp;"), "" }),
          V::readable },
    });
}
} // namespace
