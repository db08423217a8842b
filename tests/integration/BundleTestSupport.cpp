/*
 * Helpers for tests that load the built plug-in bundle through a VST3 host. SetUp loads the module
 * once per test, and every instance is made from it, so makeInstance needs SetUp to have run
 * first. split and streamWithText read and rebuild a saved stream: an 8-byte header (magic, then a
 * little-endian text length), the text, one zero byte, and whatever the stream carries after that
 * blob. The stream editors keep that tail, so a rewritten blob goes back with it.
 */
#include "BundleTestSupport.h"

#include <pluginterfaces/vst/vstspeaker.h>

#include <chrono>
#include <cmath>
#include <random>

using namespace corvelane::vst3host;

const char* bundlePath() { return CORVELANE_TEST_BUNDLE; }

void BundleTest::SetUp()
{
    loaded = std::make_unique<Module> (bundlePath());
}

void BundleTest::TearDown()
{
    loaded.reset();
}

std::unique_ptr<PluginInstance> BundleTest::makeInstance()
{
    return std::make_unique<PluginInstance> (*loaded);
}

std::unique_ptr<PluginInstance> BundleTest::makeProcessingInstance (double sampleRate, int maxBlock,
                                                                   Steinberg::Vst::SpeakerArrangement arrangement)
{
    auto instance = makeInstance();
    // Set up in the order the host protocol expects: buses, then processing setup, then
    // activation, then processing. EXPECT rather than ASSERT, so the instance is returned even
    // when a step fails.
    EXPECT_EQ (instance->setBusArrangements (arrangement, arrangement), Steinberg::kResultOk);
    EXPECT_EQ (instance->setupProcessing (sampleRate, maxBlock), Steinberg::kResultOk);
    EXPECT_EQ (instance->setActive (true), Steinberg::kResultOk);
    EXPECT_EQ (instance->setProcessing (true), Steinberg::kResultOk);
    return instance;
}

const std::vector<std::string>& parameterIds()
{
    static const std::vector<std::string> ids { "character", "mix", "time", "feedback", "tone",
                                                "modulation", "width", "drive", "lowcut", "highcut" };
    return ids;
}

std::vector<std::vector<float>> testSignal (int numChannels, int numSamples)
{
    std::vector<std::vector<float>> channels (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (numSamples)));
    // A fixed seed, carried on from one channel to the next, gives every run the same signal.
    uint32_t state = 12345u;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        for (int n = 0; n < numSamples; ++n)
        {
            state = state * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23 span 0 to just under 2, so noise lies in -1 to just
            // under 1.
            const float noise = static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
            const float tone = std::sin (0.031f * static_cast<float> (n) * static_cast<float> (ch + 1));
            // Bursts, so echoes have something to repeat and silence to land in.
            const float envelope = (n / 2400) % 4 == 0 ? 0.5f : 0.0f;
            channels[static_cast<size_t> (ch)][static_cast<size_t> (n)] = envelope * (0.7f * tone + 0.3f * noise);
        }
    }
    return channels;
}

std::filesystem::path makeTemporaryFolder()
{
    static std::mt19937_64 random (std::random_device {}() ^ static_cast<uint64_t> (std::chrono::steady_clock::now().time_since_epoch().count()));
    for (;;)
    {
        const auto folder = std::filesystem::temp_directory_path() / ("corvelane-host-test-" + std::to_string (random()));
        // create_directory returns false when the name already exists, so the loop draws again.
        if (std::filesystem::create_directory (folder))
            return folder;
    }
}

// Reads bytes offset to offset+3, which the caller must make sure exist.
uint32_t readLE32 (const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint32_t> (bytes[offset]) | (static_cast<uint32_t> (bytes[offset + 1]) << 8)
         | (static_cast<uint32_t> (bytes[offset + 2]) << 16) | (static_cast<uint32_t> (bytes[offset + 3]) << 24);
}

uint64_t readLE64 (const std::vector<uint8_t>& bytes, size_t offset)
{
    return static_cast<uint64_t> (readLE32 (bytes, offset)) | (static_cast<uint64_t> (readLE32 (bytes, offset + 4)) << 32);
}

SavedStream split (std::vector<uint8_t> bytes)
{
    SavedStream saved;
    saved.bytes = std::move (bytes);
    EXPECT_GE (saved.bytes.size(), 9u);
    if (saved.bytes.size() < 9)
        return saved;
    const auto length = readLE32 (saved.bytes, 4);
    // The 8-byte header, the text and one terminating zero byte: a length of 3 gives a blob of 12
    // bytes.
    saved.blobSize = length + 9u;
    EXPECT_LE (saved.blobSize, saved.bytes.size());
    if (saved.blobSize <= saved.bytes.size())
        saved.xml.assign (reinterpret_cast<const char*> (saved.bytes.data()) + 8, length);
    return saved;
}

std::vector<uint8_t> streamWithText (const std::vector<uint8_t>& ownStream, const std::string& text)
{
    const auto own = split (ownStream);
    const auto length = static_cast<uint32_t> (text.size());
    std::vector<uint8_t> stream { 'V', 'C', '2', '!' };
    for (int shift = 0; shift < 32; shift += 8)
        stream.push_back (static_cast<uint8_t> (length >> shift));
    stream.insert (stream.end(), text.begin(), text.end());
    stream.push_back (0);
    // Bytes after the plug-in's own blob are kept as they were.
    stream.insert (stream.end(), own.bytes.begin() + static_cast<std::ptrdiff_t> (own.blobSize), own.bytes.end());
    return stream;
}
