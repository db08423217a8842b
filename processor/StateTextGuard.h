#pragma once

// The text of a saved state is read by the framework's XML reader (juce::XmlDocument), which
// has faults a damaged or hostile blob can reach. This unit finds, without running the reader,
// what the reader would do with a text: it follows the reader's own steps through it once, in
// time linear in its length, and names the first fault the reader would run into.

namespace corvelane
{
enum class StateTextVerdict
{
    readable,        // the reader returns an element, safely
    unreadable,      // the reader finishes safely but returns nothing (it reports an error)
    notUtf8,         // not RFC 3629 UTF-8: the reader steps past the end of such text
    nestedTooDeeply, // elements nested more than deepestNestingAccepted deep: the reader recurses per level
    endlessLoop,     // a processing instruction in an element's content followed by text
    readsPastEnd,    // a "&#x" reference running into the end of the text
    entityExpansion, // a named reference in a document whose DOCTYPE declares entities
    repeatedSearch,  // a second comment, instruction or reference left open: the reader searches
                     // the rest of the text for its end once more every time
};

// The most levels of elements with content a state may nest (this plug-in's own nest two).
constexpr int deepestNestingAccepted = 64;

// The verdict on numBytes of text, or on the part before its first zero byte, which is all the
// reader sees.
StateTextVerdict checkStateText (const char* text, int numBytes);

const char* describe (StateTextVerdict verdict);
} // namespace corvelane
