#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <tuple>

#include "StateTextGuard.h"

// Which data the plug-in's state reader takes, for the fuzzers to check it against: more than
// 8 bytes, the magic "VC2!", a positive length, and text (min(length, size - 8) bytes, up to its
// first zero byte) that the framework's XML reader reads safely and finds an element in, named
// like the current tree, letter case aside.
//
// "Reads safely" is the plug-in's own text guard (StateTextGuard.h), which walks the text the
// way the reader does and keeps to the guard's limits on what the text holds. The fuzzers
// check it from two sides: its UTF-8 verdict against an independent check, and every text it
// finds safe to read is also read by the framework's reader, which must find an element
// exactly when the guard says so, and must come back (a fuzzer's timeout), stay inside the text
// and keep to its stack (the sanitizers). Texts it refuses as hazards are never read.
//
// The rule is one way only: data outside it must leave the plug-in's state as it was, but the
// plug-in may still refuse data inside it, when the tree it reads would not come back the same
// from the host's next save, or declares binary it does not hold. What the fuzzers ask of
// whatever the plug-in does take is that round trip itself.
namespace state_acceptance
{
// The largest input the fuzzers take: room for texts just past the guard's length limit.
constexpr size_t largestInput = corvelane::longestStateText + 4096;

inline std::uint32_t littleEndian32 (const std::uint8_t* p)
{
    return static_cast<std::uint32_t> (p[0]) | static_cast<std::uint32_t> (p[1]) << 8
           | static_cast<std::uint32_t> (p[2]) << 16 | static_cast<std::uint32_t> (p[3]) << 24;
}

// RFC 3629: each sequence's lead byte and continuation bytes in their allowed ranges (which
// leaves out overlong forms, surrogates and code points above U+10FFFF).
inline bool isUtf8 (const unsigned char* s, int numBytes)
{
    int i = 0;
    while (i < numBytes && s[i] != 0)
    {
        const unsigned c = s[i];
        struct Form { unsigned leadFrom, leadTo; int length; unsigned secondFrom, secondTo; };
        static constexpr Form forms[] = {
            { 0x00, 0x7f, 1, 0, 0 },       { 0xc2, 0xdf, 2, 0x80, 0xbf }, { 0xe0, 0xe0, 3, 0xa0, 0xbf },
            { 0xe1, 0xec, 3, 0x80, 0xbf }, { 0xed, 0xed, 3, 0x80, 0x9f }, { 0xee, 0xef, 3, 0x80, 0xbf },
            { 0xf0, 0xf0, 4, 0x90, 0xbf }, { 0xf1, 0xf3, 4, 0x80, 0xbf }, { 0xf4, 0xf4, 4, 0x80, 0x8f },
        };
        const Form* form = nullptr;
        for (const auto& f : forms)
            if (c >= f.leadFrom && c <= f.leadTo)
                form = &f;
        if (form == nullptr || i + form->length > numBytes)
            return false;
        for (int k = 1; k < form->length; ++k)
        {
            const unsigned b = s[i + k];
            const bool ok = k == 1 ? (b >= form->secondFrom && b <= form->secondTo) : (b >= 0x80 && b <= 0xbf);
            if (! ok)
                return false;
        }
        i += form->length;
    }
    return true;
}

// Bytes for a person to read, on stderr: printable ASCII as it is, anything else as \xNN.
inline void printReadable (const char* label, const void* data, size_t numBytes)
{
    std::fprintf (stderr, "%s (%d bytes): ", label, static_cast<int> (numBytes));
    for (size_t i = 0; i < numBytes; ++i)
    {
        const auto c = static_cast<const unsigned char*> (data)[i];
        if (c >= 0x20 && c < 0x7f)
            std::fputc (c, stderr);
        else
            std::fprintf (stderr, "\\x%02x", c);
    }
    std::fputc ('\n', stderr);
}

[[noreturn]] inline void disagreement (const char* what, const char* text, int numBytes)
{
    std::fprintf (stderr, "state acceptance: %s\n", what);
    printReadable ("text", text, static_cast<size_t> (numBytes));
    std::abort();
}

// Why the reader refuses a blob, or null when it takes it.
inline const char* refusal (const std::uint8_t* data, long size, const juce::String& rootName)
{
    if (size <= 8 || size > 0x7fffffff)
        return "too short or too long for a blob";
    if (littleEndian32 (data) != 0x21324356u)
        return "no magic";
    const auto length = static_cast<std::int32_t> (littleEndian32 (data + 4));
    if (length <= 0)
        return "a length of 0 or less";

    const auto* text = reinterpret_cast<const char*> (data + 8);
    const auto textBytes = static_cast<int> (std::min (static_cast<long> (length), size - 8));

    using corvelane::StateTextVerdict;
    const auto verdict = corvelane::checkStateText (text, textBytes);
    // A text past the guard's length limit is refused before its bytes are looked at.
    if (verdict != StateTextVerdict::tooLong
        && (verdict == StateTextVerdict::notUtf8) == isUtf8 (reinterpret_cast<const unsigned char*> (text), textBytes))
        disagreement ("the guard and the UTF-8 check disagree", text, textBytes);
    if (verdict != StateTextVerdict::readable && verdict != StateTextVerdict::unreadable)
        return corvelane::describe (verdict);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, textBytes));
    if ((xml != nullptr) != (verdict == StateTextVerdict::readable))
        disagreement (verdict == StateTextVerdict::readable ? "the guard expects an element, the reader finds none"
                                                            : "the reader finds an element the guard does not expect",
                      text, textBytes);
    if (xml == nullptr)
        return "no element";
    return xml->hasTagName (rootName) ? nullptr : "another root element";
}

inline bool acceptable (const std::uint8_t* data, long size, const juce::String& rootName)
{
    return refusal (data, size, rootName) == nullptr;
}

// Two saves that should have been the same, for a person to compare: their sizes, and each
// around the first byte where they part (a save can be megabytes). Saves that part in the
// blob's length field are shown again where their texts part.
inline void printDifference (const char* labelA, const void* a, size_t sizeA,
                             const char* labelB, const void* b, size_t sizeB)
{
    const auto* pa = static_cast<const unsigned char*> (a);
    const auto* pb = static_cast<const unsigned char*> (b);
    const auto firstDifference = [&] (size_t from) {
        while (from < sizeA && from < sizeB && pa[from] == pb[from])
            ++from;
        return from;
    };
    const auto excerpts = [&] (size_t at) {
        std::fprintf (stderr, "%s: %d bytes; %s: %d bytes; they part at byte %d\n", labelA,
                      static_cast<int> (sizeA), labelB, static_cast<int> (sizeB), static_cast<int> (at));
        const auto from = at > 120 ? at - 120 : 0;
        for (const auto& [label, p, size] : { std::tuple { labelA, pa, sizeA }, std::tuple { labelB, pb, sizeB } })
        {
            std::fprintf (stderr, "%s, from byte %d: ", label, static_cast<int> (from));
            const auto start = std::min (from, size);
            printReadable ("excerpt", p + start, std::min<size_t> (240, size - start));
        }
    };
    const auto at = firstDifference (0);
    excerpts (at);
    if (at < 8)
        excerpts (firstDifference (8));
}
} // namespace state_acceptance
