#pragma once

#include "PluginInstance.h"
#include "Vst3Module.h"

#include <memory>
#include <string>
#include <vector>

namespace reliability
{
namespace host = corvelane::vst3host;

// The built bundle, loaded once per test binary (as a DAW keeps a plug-in library loaded).
host::Module& bundleModule();

inline constexpr const char* parameterKeys[] = { "character", "mix", "time", "feedback", "tone",
                                                 "modulation", "width", "drive", "lowcut", "highcut" };

// One instance of the plug-in, set up and processing in stereo.
class BundleInstance
{
public:
    BundleInstance (double sampleRate, int maxBlock, Steinberg::int32 processMode = Steinberg::Vst::kRealtime);
    ~BundleInstance();

    host::PluginInstance& plugin() { return *instance; }

    Steinberg::Vst::ParamID id (const std::string& key) const;
    Steinberg::Vst::ParamID bypassId() const { return bypass; }
    double normalised (const std::string& key, double plain) const;

private:
    std::unique_ptr<host::PluginInstance> instance;
    std::vector<std::pair<std::string, Steinberg::Vst::ParamID>> ids;
    Steinberg::Vst::ParamID bypass = 0;
};

// Separate input and output buffers for one stereo block.
struct StereoBuffers
{
    explicit StereoBuffers (int maxBlock);

    std::vector<float> inL, inR, outL, outR;
    const float* inputs[2];
    float* outputs[2];
};
} // namespace reliability
