#pragma once

// Saved-state texts at each of the state text guard's limits (StateTextGuard.h): the most that
// is still let through, and one step more; and texts the reader takes within those limits that
// the tree or the framework's writer would turn into something else (readThenRewritten). Each
// is a document of the plug-in's own kind that selects "Dub" (7), so a test sees at once
// whether it was applied. Shared by the guard's tests, the processor's and the fuzzers' seeds,
// with the blob that carries a text.
#include "StateTextGuard.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace state_shapes
{
// The state blob that carries a text: "VC2!", the text's length as 32 bits little-endian, the
// text and a zero byte.
inline std::string blobOf (const std::string& text)
{
    const auto n = static_cast<std::uint32_t> (text.size());
    std::string blob = "VC2!";
    for (int shift = 0; shift < 32; shift += 8)
        blob += static_cast<char> ((n >> shift) & 0xffu);
    blob += text;
    blob += '\0';
    return blob;
}

struct AtALimit
{
    const char* limit;
    std::string inside, past;
    corvelane::StateTextVerdict pastVerdict;
};

// What one document holds besides its fixed part: attributes on the root, text in the root
// before the PARAM child, and children after it.
struct Extra
{
    std::string rootAttributes, rootText, children;
};

// 11 elements (CORVELANE and one PARAM per parameter) and 20 attributes (id, value) of its own:
// it names every parameter, in its own number text, so that the next save adds nothing to it
// and a text at a limit still saves one within it.
inline std::string dubDocument (const Extra& extra = {})
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CORVELANE" + extra.rootAttributes + ">" + extra.rootText
           + "<PARAM id=\"character\" value=\"7\"/><PARAM id=\"drive\" value=\"50\"/>"
             "<PARAM id=\"feedback\" value=\"40\"/><PARAM id=\"highcut\" value=\"9000\"/>"
             "<PARAM id=\"lowcut\" value=\"80\"/><PARAM id=\"mix\" value=\"30\"/>"
             "<PARAM id=\"modulation\" value=\"50\"/><PARAM id=\"time\" value=\"375\"/>"
             "<PARAM id=\"tone\" value=\"50\"/><PARAM id=\"width\" value=\"100\"/>"
           + extra.children + "</CORVELANE>";
}
constexpr int ownElements = 11, ownAttributes = 20;

inline std::string times (int n, const std::string& part)
{
    std::string s;
    s.reserve (part.size() * static_cast<size_t> (n));
    for (int i = 0; i < n; ++i)
        s += part;
    return s;
}

// n attributes with distinct names, "a0" upwards.
inline std::string attributes (int n, const std::string& prefix = "a")
{
    std::string s;
    for (int i = 0; i < n; ++i)
        s += " " + prefix + std::to_string (i) + "=\"\"";
    return s;
}

// The root padded with one plain attribute value so that the whole text is `bytes` long.
inline std::string paddedTo (size_t bytes, const std::string& document = dubDocument())
{
    const std::string open = " pad=\"", close = "\"";
    auto text = document;
    const auto room = bytes - text.size() - open.size() - close.size();
    text.insert (text.find ('>', text.find ("<CORVELANE")), open + std::string (room, 'x') + close);
    return text;
}

// n attributes spread over as few child elements as the limit per element allows.
inline std::string childrenHolding (int n)
{
    std::string s;
    for (int e = 0; n > 0; ++e)
    {
        const int here = std::min (n, corvelane::mostAttributesPerElement);
        s += "<E" + std::to_string (e) + attributes (here) + "/>";
        n -= here;
    }
    return s;
}

// A value of `plain` bytes and then `references` of "&amp;": the reader copies what it has
// read of the value once for every reference.
inline size_t copiesFor (size_t plain, int references)
{
    const auto k = static_cast<size_t> (references);
    return k * plain + 5 * k * (k - 1) / 2;
}

inline std::vector<AtALimit> atEachLimit()
{
    using namespace corvelane;
    using V = StateTextVerdict;
    std::vector<AtALimit> shapes;

    shapes.push_back ({ "text length", paddedTo (longestStateText), paddedTo (longestStateText + 1), V::tooLong });

    const int elements = mostElements - ownElements;
    shapes.push_back ({ "elements", dubDocument ({ "", "", times (elements, "<e/>") }),
                        dubDocument ({ "", "", times (elements + 1, "<e/>") }), V::tooManyElements });
    shapes.push_back ({ "CDATA sections, which the reader makes elements of",
                        dubDocument ({ "", times (elements, "<![CDATA[]]>"), "" }),
                        dubDocument ({ "", times (elements + 1, "<![CDATA[]]>"), "" }), V::tooManyElements });

    shapes.push_back ({ "attributes on one element", dubDocument ({ attributes (mostAttributesPerElement), "", "" }),
                        dubDocument ({ attributes (mostAttributesPerElement + 1), "", "" }), V::tooManyAttributes });
    const int spread = mostAttributes - ownAttributes;
    shapes.push_back ({ "attributes in all", dubDocument ({ "", "", childrenHolding (spread) }),
                        dubDocument ({ "", "", childrenHolding (spread + 1) }), V::tooManyAttributes });

    // In text and in attribute values alike.
    const int inValue = 64;
    const auto value = " v=\"" + times (inValue, "&amp;") + "\"";
    shapes.push_back ({ "references", dubDocument ({ value, times (mostReferences - inValue, "&#65;"), "" }),
                        dubDocument ({ value, times (mostReferences - inValue + 1, "&#65;"), "" }), V::tooManyReferences });

    // The most plain text a value can start with and still take 64 references.
    const int references = 64;
    const auto plain = (mostValueBytesCopied - copiesFor (0, references)) / static_cast<size_t> (references);
    const auto copying = [&] (size_t plainBytes) {
        return dubDocument ({ " v=\"" + std::string (plainBytes, 'x') + times (references, "&amp;") + "\"", "", "" });
    };
    shapes.push_back ({ "copies of an attribute value", copying (plain), copying (plain + 1), V::valueCopiedTooOften });

    return shapes;
}

struct Named
{
    const char* name;
    std::string text;
};

// Texts within the guard's limits, each of about `bytes` bytes (at least its fixed part), where
// the trouble starts after the reader:
//  - the framework's writer turns '"', newlines, tabs and anything outside ASCII in an attribute
//    value into references of up to 8 bytes, so the next save can be many times the text;
//  - an element that repeats an attribute has only its first copies kept, which rewrites it;
//  - the tree decodes a "base64:" attribute as binary, setting aside the size written before
//    the dot before it reads a single character.
inline std::vector<Named> readThenRewritten (size_t bytes)
{
    const auto valueOf = [&] (const std::string& open, const std::string& part, const std::string& close) {
        const auto fixed = dubDocument ({ open + close, "", "" }).size();
        const auto room = bytes > fixed ? bytes - fixed : 0;
        return dubDocument ({ open + times (static_cast<int> (std::max<size_t> (1, room / part.size())), part) + close, "", "" });
    };
    const auto padded = [&] (const std::string& rootAttributes) {
        const auto document = dubDocument ({ rootAttributes, "", "" });
        return document.size() + 8 < bytes ? paddedTo (bytes, document) : document;
    };
    return {
        { "quotes in a single-quoted value, on a root that repeats an attribute", valueOf (" a='", "\"", "' b=\"\" b=\"\"") },
        { "quotes in a single-quoted value", valueOf (" a='", "\"", "'") },
        { "newlines in a value", valueOf (" a=\"", "xxxx\n", "\"") },
        { "tabs and control characters in a value", valueOf (" a=\"", "x\t\x01\x7f", "\"") },
        { "characters outside ASCII in a value", valueOf (" a=\"", "\xc3\xa9", "\"") },
        { "a binary value declaring a negative size", padded (" base64:z=\"-1.\"") },
        { "a binary value declaring more than it holds", padded (" base64:z=\"100000000.\"") },
        { "a binary value declaring a size past 32 bits", padded (" base64:z=\"4294967297.AAAA\"") },
        { "a binary value whose size is written with references", padded (" base64:z=\"&#49;&#48;0000000.\"") },
        { "an empty binary value", padded (" base64:z=\"-0.\"") },
    };
}
} // namespace state_shapes
