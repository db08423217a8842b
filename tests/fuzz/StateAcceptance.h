#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

// Which data the plug-in's state reader takes, written out independently of the reader, for
// the fuzzers to check it against: more than 8 bytes, the magic "VC2!", a positive length,
// text (min(length, size - 8) bytes, up to its first zero byte) that is UTF-8 (RFC 3629) and holds
// no processing instruction but a leading XML declaration, that nests elements at most 64
// deep, and that parses to an element named like the current tree, letter case aside.
namespace state_acceptance
{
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

// Element nesting, counted generously: a start tag that does not end in "/>" opens a level,
// an end tag closes one; quoted attribute values are skipped.
inline int nesting (std::string_view t)
{
    int depth = 0, deepest = 0;
    bool inTag = false, opening = false;
    char quote = 0;
    for (size_t i = 0; i < t.size(); ++i)
    {
        const char c = t[i];
        if (inTag)
        {
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
            {
                inTag = false;
                if (opening && t[i - 1] != '/')
                    deepest = std::max (deepest, ++depth);
            }
        }
        else if (c == '<' && i + 1 < t.size())
        {
            const char next = t[i + 1];
            if (next == '/')
                --depth;
            else if (next != '!' && next != '?')
            {
                inTag = true;
                opening = true;
            }
        }
    }
    if (inTag && opening)
        deepest = std::max (deepest, ++depth); // a start tag cut off by the end of the text
    return deepest;
}

inline bool acceptable (const std::uint8_t* data, long size, const juce::String& rootName)
{
    if (size <= 8 || size > 0x7fffffff || littleEndian32 (data) != 0x21324356u)
        return false;
    const auto length = static_cast<std::int32_t> (littleEndian32 (data + 4));
    if (length <= 0)
        return false;

    const auto* text = reinterpret_cast<const char*> (data + 8);
    const auto textBytes = static_cast<int> (std::min (static_cast<long> (length), size - 8));
    if (! isUtf8 (reinterpret_cast<const unsigned char*> (text), textBytes))
        return false;

    const std::string_view t (text, static_cast<size_t> (std::find (text, text + textBytes, '\0') - text));
    if (nesting (t) > 64)
        return false;
    if (const auto pi = t.find ("<?"); pi != std::string_view::npos)
    {
        const auto close = t.find ("?>", pi + 2);
        if (t.find_first_not_of (" \t\r\n") != pi || close == std::string_view::npos
            || t.find ("<?", close + 2) != std::string_view::npos)
            return false;
    }

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, textBytes));
    return xml != nullptr && xml->hasTagName (rootName);
}
} // namespace state_acceptance
