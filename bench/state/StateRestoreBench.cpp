// What restoring a damaged or hostile saved state costs: the plug-in's own state whose root
// element carries n distinct attributes (" a0=\"\" a1=\"\" ..."), restored
//
//   Restore/Processor/<n>   through CorvelaneProcessor::setStateInformation, in-process
//   Restore/Bundle/<n>      through the built bundle, as a DAW loading a project: the blob and
//                           the framework's trailer given to the component's setState
//   Restore/Framework/<n>   the framework's own path for the same blob, in-process: parseXML of
//                           its text, ValueTree::fromXml and the parameter tree's replaceState
//
//   Children/<path>/<n>     the same three paths for the plug-in's own state with n more PARAM
//                           children (ids no parameter has) in place of the attributes
//   Refuse/<form>           a hostile blob of about 1.6 MB that the processor refuses, through
//                           setStateInformation: how quickly each of the reader's faults is
//                           found (the framework's own reader would not come back, or only
//                           after minutes, from most of them)
//
// Each restores the same blob over and over; one restore before timing puts the names in the
// framework's string pool, where a first restore pays to add them on every path alike. Run by
// hand on a Release build and turn the JSON into a table with bench/state/table.py:
//   build/bench/state/corvelane_bench_state --benchmark_format=json | bench/state/table.py
#include "CorvelaneProcessor.h"
#include "PluginInstance.h"
#include "Vst3Module.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace host = corvelane::vst3host;

constexpr int counts[] = { 10000, 40000, 160000 };

juce::MemoryBlock blobOf (const std::string& text)
{
    const auto length = static_cast<juce::uint32> (text.size());
    juce::MemoryBlock blob;
    blob.append ("VC2!", 4);
    const juce::uint8 header[4] = { static_cast<juce::uint8> (length), static_cast<juce::uint8> (length >> 8),
                                    static_cast<juce::uint8> (length >> 16), static_cast<juce::uint8> (length >> 24) };
    blob.append (header, 4);
    blob.append (text.data(), text.size());
    blob.append ("", 1);
    return blob;
}

// What a damaged state adds to the plug-in's own: n attributes on the root, or n PARAM
// children with ids no parameter has.
enum class Extra
{
    attributes,
    children
};

struct Restore
{
    Extra extra;
    int n;

    // Mix at 43 % (its default is 30 %) shows that a restore took the blob.
    juce::MemoryBlock makeBlob() const
    {
        CorvelaneProcessor p;
        auto* mix = p.apvts.getParameter ("mix");
        mix->setValueNotifyingHost (mix->convertTo0to1 (43.0f));
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        auto text = std::string (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);

        std::string added;
        for (int i = 0; i < n; ++i)
            added += extra == Extra::attributes ? " a" + std::to_string (i) + "=\"\""
                                                : "<PARAM id=\"x" + std::to_string (i) + "\" value=\"1\"/>";
        text.insert (extra == Extra::attributes ? text.find ("<CORVELANE") + 10 : text.rfind ("</CORVELANE>"), added);
        return blobOf (text);
    }

    const juce::MemoryBlock& blob() const
    {
        static std::map<std::pair<Extra, int>, juce::MemoryBlock> blobs;
        auto& b = blobs[{ extra, n }];
        if (b.isEmpty())
            b = makeBlob();
        return b;
    }

    bool isHeldBy (const CorvelaneProcessor& p) const
    {
        const auto& state = p.apvts.state;
        return p.apvts.getRawParameterValue ("mix")->load() == 43.0f
               && (extra == Extra::attributes ? state.getNumProperties() == n : state.getNumChildren() == 10 + n);
    }

    void report (benchmark::State& state) const
    {
        state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations()) * static_cast<std::int64_t> (blob().getSize()));
    }
};

std::string repeated (const std::string& part, size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += part;
    return text;
}

constexpr size_t hostileBytes = 1600000;

// Hostile texts, each refused for another of the reader's faults.
const std::pair<const char*, std::string> hostileForms[] = {
    { "OpenCommentPerAttribute", "<CORVELANE" + repeated (" <!--a=\"", hostileBytes) },
    { "AmpersandsWithoutSemicolon", "<CORVELANE>" + repeated ("&", hostileBytes) + "</CORVELANE>" },
    { "NestedElements", repeated ("<x>", hostileBytes) },
    { "ReferencesAsElementsThenLoop",
      "<CORVELANE>" + repeated ("&<PARAM id=\"mix\" value=\"43\"/>;", hostileBytes) + "<?x?>a</CORVELANE>" },
    { "InstructionThenTextAfterManyAttributes",
      "<CORVELANE" + repeated (" a=\"1\"", hostileBytes) + "><?x?>a</CORVELANE>" },
};

void processorRestore (benchmark::State& state, const Restore& restore)
{
    const auto& blob = restore.blob();
    CorvelaneProcessor p;
    p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    if (! restore.isHeldBy (p))
        state.SkipWithError ("the processor did not take the blob");

    for (auto _ : state)
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    restore.report (state);
}

void frameworkRestore (benchmark::State& state, const Restore& restore)
{
    const auto& blob = restore.blob();
    const auto* text = static_cast<const char*> (blob.getData()) + 8;
    const int length = static_cast<int> (blob.getSize()) - 9;
    CorvelaneProcessor p;

    auto parseAndSwap = [&] {
        if (const auto xml = juce::parseXML (juce::String::fromUTF8 (text, length)))
            p.apvts.replaceState (juce::ValueTree::fromXml (*xml));
    };
    parseAndSwap();
    if (! restore.isHeldBy (p))
        state.SkipWithError ("the framework did not read the blob");

    for (auto _ : state)
        parseAndSwap();
    restore.report (state);
}

void bundleRestore (benchmark::State& state, const Restore& restore)
{
    static host::Module module (CORVELANE_BENCH_BUNDLE);
    host::PluginInstance plugin (module);

    const auto& blob = restore.blob();
    std::vector<uint8_t> stream;
    plugin.getState (stream);
    const auto ownBlobSize = 9u + (static_cast<size_t> (stream[4]) | static_cast<size_t> (stream[5]) << 8
                                   | static_cast<size_t> (stream[6]) << 16 | static_cast<size_t> (stream[7]) << 24);
    // The blob in place of the plug-in's own, before the framework's trailer.
    stream.erase (stream.begin(), stream.begin() + static_cast<long> (ownBlobSize));
    const auto* bytes = static_cast<const uint8_t*> (blob.getData());
    stream.insert (stream.begin(), bytes, bytes + blob.getSize());

    // (Not by saving it again: the framework writes an element's attributes in time growing
    // with the square of their number.)
    const auto mix = plugin.findParameter ("mix");
    if (plugin.setState (stream) != Steinberg::kResultOk || plugin.valueToText (mix->id, plugin.getParamNormalized (mix->id)) != "43.0")
        state.SkipWithError ("the bundle did not take the blob");

    for (auto _ : state)
        plugin.setState (stream);
    restore.report (state);
}

void refuse (benchmark::State& state, const std::string& text)
{
    const auto blob = blobOf (text);
    CorvelaneProcessor p;
    juce::MemoryBlock before, after;
    p.getStateInformation (before);

    for (auto _ : state)
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));

    p.getStateInformation (after);
    if (after != before)
        state.SkipWithError ("the processor took a hostile blob");
    state.SetBytesProcessed (static_cast<std::int64_t> (state.iterations()) * static_cast<std::int64_t> (blob.getSize()));
}

[[maybe_unused]] const bool registered = [] {
    using Path = void (*) (benchmark::State&, const Restore&);
    const std::pair<const char*, Path> paths[] = { { "Processor", processorRestore },
                                                   { "Bundle", bundleRestore },
                                                   { "Framework", frameworkRestore } };
    for (const auto& [family, extra] : { std::pair { "Restore", Extra::attributes }, std::pair { "Children", Extra::children } })
        for (int n : counts)
            for (const auto& [pathName, path] : paths)
                benchmark::RegisterBenchmark ((std::string (family) + "/" + pathName + "/" + std::to_string (n)).c_str(),
                                              [restore = Restore { extra, n }, run = path] (benchmark::State& s) { run (s, restore); })
                    ->Unit (benchmark::kMillisecond);

    for (const auto& [name, text] : hostileForms)
        benchmark::RegisterBenchmark ((std::string ("Refuse/") + name).c_str(), [text = text] (benchmark::State& s) { refuse (s, text); })
            ->Unit (benchmark::kMillisecond);
    return true;
}();
} // namespace

int main (int argc, char** argv)
{
    // The parameter tree and the processor expect a message manager, as in a host.
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
