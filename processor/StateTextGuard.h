#pragma once

#include <cstddef>

// The text of a saved state is read by the framework's XML reader (juce::XmlDocument), which
// has faults a damaged or hostile blob can reach. This unit finds, without running the reader,
// what the reader would do with a text: it follows the reader's own steps through it once, in
// time linear in its length, and names the first fault the reader would run into.
//
// Besides faults, the reader, the tree built from its result and the framework's writer (which
// saves that tree again at the host's next save) take time growing faster than the text on
// some texts, and a host that loads such a project stalls on it, and again at every autosave.
// The limits below bound what grows faster, so that every text that gets through takes time
// linear in its length plus a bounded amount (about 10 ms at most where it was measured: see
// bench/state). The plug-in's own state is about 450 bytes, with 11 elements, 21 attributes and
// no references; each limit leaves room for many times that.

namespace corvelane
{
enum class StateTextVerdict
{
    readable,        // the reader returns an element, safely
    unreadable,      // the reader finishes safely but returns nothing (it reports an error)
    notUtf8,         // not RFC 3629 UTF-8. A sequence cut short by the end of the text makes the
                     // reader step past that end; complete sequences outside RFC 3629 (overlong
                     // forms, surrogates, values above U+10FFFF) and most stray bytes inside the
                     // text are read without fault, but the framework's writer would not give them
                     // back the same, and the plug-in never writes them
    nestedTooDeeply, // elements nested more than deepestNestingAccepted deep: the reader recurses per level
    endlessLoop,     // a processing instruction in an element's content followed by text
    readsPastEnd,    // a "&#x" reference running into the end of the text
    entityExpansion, // a named reference in a document whose DOCTYPE declares entities
    repeatedSearch,  // a second comment, instruction, reference or close tag left open: the
                     // reader searches the rest of the text for its end once more every time
    tooLong,             // longer than longestStateText
    tooManyElements,     // more than mostElements elements and CDATA sections
    tooManyAttributes,   // more than mostAttributes attributes, or mostAttributesPerElement on one
    tooManyReferences,   // more than mostReferences references
    valueCopiedTooOften, // the reader would copy more than mostValueBytesCopied bytes building
                         // attribute values
};

// A safety net for whatever else in the framework grows faster than the text: no text the
// plug-in or a later version of it writes comes near it.
constexpr size_t longestStateText = 1 << 20;

// Every element and attribute name the reader meets goes into the framework's string pool, a
// sorted array that moves everything after a new name along to make room for it: time growing
// with the square of the number of distinct names. A CDATA section counts as an element: the
// reader makes one of it, which costs it as much.
constexpr int mostElements = 2048;

// Attribute names go into the same pool.
constexpr int mostAttributes = 8192;

// The framework's writer adds an element's attributes one by one, each after a search of those
// already added: time growing with the square of their number on one element.
constexpr int mostAttributesPerElement = 256;

// The reader makes a string of its own for every reference, or appends it to an attribute value
// on its own: a reference costs it some thirty times what a byte of plain text does.
constexpr int mostReferences = 16384;

// The reader appends each reference in an attribute value, and each run of text after one, to
// the value on its own, and every append measures and copies the whole value so far: a long
// value with many references takes time growing with their product. Counted over the whole
// text, as bytes of text read before each append.
constexpr size_t mostValueBytesCopied = 16 << 20;

// The most levels of elements with content a state may nest (this plug-in's own nest two).
constexpr int deepestNestingAccepted = 64;

// The verdict on numBytes of text, or on the part before its first zero byte, which is all the
// reader sees.
StateTextVerdict checkStateText (const char* text, int numBytes);

const char* describe (StateTextVerdict verdict);
} // namespace corvelane
