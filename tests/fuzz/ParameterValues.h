#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

// What the fuzzers ask of the ten parameters after every input: a finite value inside the
// parameter's range, however it is read, and the same of every value the next save gives them.
// Audio alone does not show a parameter gone bad: the engine silences a block that a non-finite
// control would spoil, and a parameter holding NaN saves "nan", which the next instance reads as
// NaN again, so the project reopens as broken as it was left.
namespace parameter_values
{
struct Range
{
    const char* id;
    double start, end; // in the units the state holds; the choice by its index
    bool isChoice;
};

// Each fuzzer holds this against the plug-in when it starts (the processor's own ranges; the
// controller's texts at 0 and 1), so that it cannot drift from the parameters it describes.
inline constexpr Range ranges[] = {
    { "character", 0.0, 9.0, true },         { "mix", 0.0, 100.0, false },
    { "time", 10.0, 2000.0, false },         { "feedback", 0.0, 100.0, false },
    { "tone", 0.0, 100.0, false },           { "modulation", 0.0, 100.0, false },
    { "width", 0.0, 100.0, false },          { "drive", 0.0, 100.0, false },
    { "lowcut", 20.0, 1000.0, false },       { "highcut", 1000.0, 20000.0, false },
};

inline const Range* rangeNamed (const juce::String& id)
{
    for (const auto& range : ranges)
        if (id == range.id)
            return &range;
    return nullptr;
}

inline bool inside (const Range& range, double value)
{
    return std::isfinite (value) && range.start <= value && value <= range.end;
}

inline bool isNormalised (double value)
{
    return std::isfinite (value) && value >= 0.0 && value <= 1.0;
}

inline std::string number (double value)
{
    char text[40];
    std::snprintf (text, sizeof (text), "%.9g", value);
    return text;
}

inline std::string bounds (const Range& range)
{
    return number (range.start) + ".." + number (range.end);
}

// A continuous parameter's text as a host shows it, which the framework writes as the bare
// number; empty when the text is anything else. (strtod reads "nan" and "inf" too.)
inline std::optional<double> numberIn (const std::string& text)
{
    const char* start = text.c_str();
    char* end = nullptr;
    const double value = std::strtod (start, &end);
    if (end == start || *end != '\0')
        return std::nullopt;
    return value;
}

// A property of a state element as the framework's tree takes it from the element's
// attributes: the first that the tree names `name`, where a "base64:" attribute whose value
// decodes becomes binary under the rest of its name.
struct Property
{
    bool present = false, binary = false;
    juce::String text;
};

inline Property propertyOf (const juce::XmlElement& element, const juce::String& name)
{
    for (int i = 0, n = element.getNumAttributes(); i < n; ++i)
    {
        const auto attribute = element.getAttributeName (i);
        if (attribute.startsWith ("base64:"))
        {
            juce::MemoryBlock decoded;
            if (decoded.fromBase64Encoding (element.getAttributeValue (i)))
            {
                if (attribute.substring (7) == name)
                    return { true, true, {} };
                continue;
            }
        }
        if (attribute == name)
            return { true, false, element.getAttributeValue (i) };
    }
    return {};
}

// Why the values that a saved state's text gives the parameters are not all finite and inside
// their ranges, or empty when they are. The parameters read the state's tree child by child: a
// child of the root (of any type) whose "id" names a parameter sets it from its "value", as a
// float read by the framework's number reading (a binary value reads as 0), so where two
// children name one parameter the later one counts. Earlier ones, other children and other
// attributes are the state's own business and may hold any text. The restore gives every child
// a parameter reads a value, so a child without one is reported too.
inline std::string savedValuesFault (const char* text, int numBytes)
{
    const auto xml = juce::parseXML (juce::String::fromUTF8 (text, numBytes));
    if (xml == nullptr)
        return "the save holds no element";

    std::map<const Range*, const juce::XmlElement*> childRead;
    for (const auto* child : xml->getChildIterator())
    {
        if (child->isTextElement())
            continue;
        // (A binary id reads as its encoding, "N.xxxx", which names no parameter.)
        const auto id = propertyOf (*child, "id");
        if (id.present && ! id.binary)
            if (const auto* range = rangeNamed (id.text))
                childRead[range] = child;
    }

    for (const auto& [range, child] : childRead)
    {
        const auto value = propertyOf (*child, "value");
        if (! value.present)
            return std::string ("the save gives ") + range->id + " no value";
        const auto read = value.binary ? 0.0 : static_cast<double> (static_cast<float> (value.text.getDoubleValue()));
        if (! inside (*range, read))
            return std::string ("the save gives ") + range->id
                   + (value.binary ? std::string (" a binary value") : " the value \"" + value.text.substring (0, 40).toStdString() + "\"")
                   + ", which reads as " + number (read) + ", outside " + bounds (*range);
    }
    return {};
}

// Saved states whose values read as NaN or as numbers past any range: a parameter reads a NaN
// as 0, as the framework reads any text that is not a number, and holds it, or an infinity, at
// the nearest end of its range, and saves that. The last one leaves a "nan" where no parameter
// reads it, in an earlier child naming a parameter and in an attribute of its own, which the
// state keeps as it is.
inline const char* const seedTexts[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <CORVELANE><PARAM id=\"mix\" value=\"nan\"/></CORVELANE>",
    "<CORVELANE><PARAM id=\"character\" value=\"NaN\"/></CORVELANE>",
    "<CORVELANE><PARAM id=\"time\" value=\" -nan\"/><PARAM id=\"lowcut\" value=\"-inf\"/>"
    "<PARAM id=\"highcut\" value=\"1e39\"/><PARAM id=\"feedback\" value=\"+nan\"/></CORVELANE>",
    "<CORVELANE><PARAM id=\"mix\" value=\"nan\" note=\"nan\"/><PARAM id=\"mix\" value=\"43\"/></CORVELANE>",
};
} // namespace parameter_values
