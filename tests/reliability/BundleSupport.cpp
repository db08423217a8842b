/*
 * Loads the test bundle once and wraps one stereo instance of it. The constructor resolves each
 * key in parameterKeys and the bypass parameter to host IDs, then sets up processing, activates
 * the instance and starts processing, throwing if a lookup or a setup step fails. Tests then find
 * IDs by key, and StereoBuffers gives process calls fixed channel pointers.
 */
#include "BundleSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace reliability
{
host::Module& bundleModule()
{
    // A function-local static, so the library is loaded on the first call and stays loaded for the
    // rest of the process.
    static host::Module module (CORVELANE_TEST_BUNDLE);
    return module;
}

BundleInstance::BundleInstance (double sampleRate, int maxBlock, Steinberg::int32 processMode)
    : instance (std::make_unique<host::PluginInstance> (bundleModule()))
{
    // All ten keys are resolved here, so a missing parameter throws at construction rather than
    // later in a test.
    for (const char* key : parameterKeys)
    {
        const auto info = instance->findParameter (key);
        if (! info)
            throw std::runtime_error (std::string ("the bundle has no parameter ") + key);
        ids.emplace_back (key, info->id);
    }
    const auto bypassInfo = instance->bypassParameter();
    if (! bypassInfo)
        throw std::runtime_error ("the bundle has no bypass parameter");
    bypass = bypassInfo->id;

    // The || short-circuits, so setActive runs only after setupProcessing has succeeded.
    if (instance->setupProcessing (sampleRate, maxBlock, processMode) != Steinberg::kResultOk
        || instance->setActive (true) != Steinberg::kResultOk)
        throw std::runtime_error ("the bundle would not set up for processing");
    instance->setProcessing (true);
}

BundleInstance::~BundleInstance() = default;

Steinberg::Vst::ParamID BundleInstance::id (const std::string& key) const
{
    // Linear search over the stored pairs; an unknown key throws rather than returning a default
    // ID.
    for (const auto& [k, v] : ids)
        if (k == key)
            return v;
    throw std::runtime_error ("unknown parameter key " + key);
}

double BundleInstance::normalised (const std::string& key, double plain) const
{
    return instance->plainToNormalized (id (key), plain);
}

// inputs and outputs are declared after the four vectors, so each vector is already sized when its
// data pointer is taken.
StereoBuffers::StereoBuffers (int maxBlock)
    : inL (static_cast<size_t> (maxBlock)), inR (static_cast<size_t> (maxBlock)),
      outL (static_cast<size_t> (maxBlock)), outR (static_cast<size_t> (maxBlock)),
      inputs { inL.data(), inR.data() }, outputs { outL.data(), outR.data() }
{
}
} // namespace reliability
