/*
 * Helpers drive a processor the way a host does and read back its saved-state blob. setParameter
 * goes through the normalised value, so host notifications fire. makeBlob and setLengthField build
 * the blob format by hand; xmlTextOf and xmlOf take it apart again.
 */
#include "ProcessorTestSupport.h"

#include <cstring>

namespace corvelane_test
{
void setParameter (CorvelaneProcessor& p, const char* id, float value)
{
    auto* param = p.apvts.getParameter (id);
    // Inside a void helper a failed ASSERT returns only from this function, so the calling test
    // keeps running.
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

float rawValue (const CorvelaneProcessor& p, const char* id)
{
    auto* raw = p.apvts.getRawParameterValue (id);
    // An unknown id gives a value no parameter holds, so the comparison fails instead of
    // dereferencing null.
    return raw != nullptr ? raw->load() : -12345.0f;
}

void runBlock (CorvelaneProcessor& p, int numChannels, int numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

std::vector<std::uint8_t> bytesOf (const juce::MemoryBlock& blob)
{
    const auto* begin = static_cast<const std::uint8_t*> (blob.getData());
    return { begin, begin + blob.getSize() };
}

std::vector<std::uint8_t> makeBlob (const std::string& xmlText)
{
    // "VC2!" then the length, little-endian.
    std::vector<std::uint8_t> blob { 0x56, 0x43, 0x32, 0x21, 0, 0, 0, 0 };
    blob.insert (blob.end(), xmlText.begin(), xmlText.end());
    blob.push_back (0);
    // The length counts only the text and not the trailing zero: a 10-byte text gives a 19-byte
    // blob with a length of 10.
    setLengthField (blob, static_cast<std::uint32_t> (xmlText.size()));
    return blob;
}

void setLengthField (std::vector<std::uint8_t>& blob, std::uint32_t length)
{
    // Least significant byte first: 0x12345678 is written as 78 56 34 12 into bytes 4 to 7, which
    // must already exist.
    for (int i = 0; i < 4; ++i)
        blob[static_cast<size_t> (4 + i)] = static_cast<std::uint8_t> (length >> (8 * i));
}

std::string xmlTextOf (const juce::MemoryBlock& blob)
{
    const auto bytes = bytesOf (blob);
    if (bytes.size() < 9)
        return {};
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<std::uint32_t> (bytes[static_cast<size_t> (4 + i)]) << (8 * i);
    // A length larger than the bytes after the 8-byte header gives an empty string instead of a
    // read past the end.
    if (length > bytes.size() - 8)
        return {};
    return { reinterpret_cast<const char*> (bytes.data() + 8), length };
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& blob)
{
    // c_str() ends the text at its first zero byte, if there is one.
    return juce::parseXML (juce::String::fromUTF8 (xmlTextOf (blob).c_str()));
}

std::vector<std::string> childIds (const juce::XmlElement& root)
{
    std::vector<std::string> ids;
    for (auto* child : root.getChildIterator())
        ids.push_back (child->getStringAttribute ("id").toStdString());
    return ids;
}
} // namespace corvelane_test
