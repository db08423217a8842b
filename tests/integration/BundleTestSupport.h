#pragma once

#include "PluginInstance.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// The bundle this build produced, loaded afresh for every test through the project's host.
class BundleTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    corvelane::vst3host::Module& module() { return *loaded; }

    // A component and controller, created, initialised and connected as a DAW does.
    std::unique_ptr<corvelane::vst3host::PluginInstance> makeInstance();

    // An instance set up for 32-bit processing at the rate and block size, active and processing.
    std::unique_ptr<corvelane::vst3host::PluginInstance> makeProcessingInstance (double sampleRate, int maxBlock,
                                                                                 Steinberg::Vst::SpeakerArrangement arrangement
                                                                                 = Steinberg::Vst::SpeakerArr::kStereo);

private:
    std::unique_ptr<corvelane::vst3host::Module> loaded;
};

const char* bundlePath();

// The ten parameter IDs in the plug-in's layout order.
const std::vector<std::string>& parameterIds();

// A new empty folder under the system's temporary folder, unique to this process and call.
std::filesystem::path makeTemporaryFolder();

// A deterministic test signal, different in each channel.
std::vector<std::vector<float>> testSignal (int numChannels, int numSamples);

//==============================================================================
// A saved component stream as the plug-in writes it.

uint32_t readLE32 (const std::vector<uint8_t>& bytes, size_t offset);
uint64_t readLE64 (const std::vector<uint8_t>& bytes, size_t offset);

// The state blob at the start of a saved component stream: magic, length L, L bytes of XML
// text, one zero byte. The framework's trailer follows it.
struct SavedStream
{
    std::vector<uint8_t> bytes;
    size_t blobSize = 0;
    std::string xml;
};

// Fails the calling test where the stream is too short for the blob it declares.
SavedStream split (std::vector<uint8_t> bytes);

// A state as a DAW gives a project's state back to the component: a blob holding `text`, then
// the framework's trailer as the instance saved it in `ownStream`.
std::vector<uint8_t> streamWithText (const std::vector<uint8_t>& ownStream, const std::string& text);
