#pragma once

#include "PluginInstance.h"
#include "Vst3Module.h"

#include <gtest/gtest.h>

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
