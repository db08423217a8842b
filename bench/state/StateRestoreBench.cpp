// What restoring a large, damaged or hostile saved state costs, and what the host's next save
// costs after it. Each shape is the plug-in's own state (mix at 43 %, so that a restore shows)
// grown to a given size of XML text. These are grown to 1, 4 and 16 MB:
//
//   Padded                    one attribute on the root holding plain text: the baseline
//   AmpersandsInOneValue      one attribute value of "&amp;" over and over
//   MixedReferencesInOneValue one attribute value of "&lt;&#65;&#x42;&quot;x" over and over
//   DistinctElementNames      children <e0/><e1/> ...
//   ReferencesInText          the root's text: "&lt;&#65;&#x42;&quot;x" over and over
//   DistinctAttributeNames    attributes a0="" a1="" ... on the root
//   CloseTagLeftOpenDeep      63 elements deep, a close tag without '>', and no '>' after it
//   AtTheLimits               the most of everything that is still applied: as many distinct
//                             elements and attributes as are let through, a value whose
//                             references bring the reader's copying to its limit, and
//                             references in text for the rest
//
// These are within the reader's limits, so they are grown to 40 KB, 256 KB and just under
// 1 MiB (Padded too, as their baseline); the trouble is in what the tree or the next save makes
// of them:
//
//   RepeatedAttributeQuotes   <CORVELANE a='"""…' b="" b="">: a single-quoted value of '"' on a
//                             root that repeats an attribute, so the root is rebuilt from the
//                             first copies and each '"' is escaped on the way
//   QuotesInOneValue          a single-quoted value of '"': the writer makes each one &quot;
//   NewlinesInOneValue        a value of "xxxx\n" over and over: each newline is written &#10;
//   Base64NegativeSize        base64:z="-1." on the root, padded plainly
//   Base64HugeSize            base64:z="100000000." on the root, padded plainly: the tree sets
//                             aside the declared size before it reads a character
//   DescendingAttributeNames  as many distinct attribute names as are let through, 256 to an
//                             element, in descending order, so that each lands in front of
//                             all the others in the framework's string pool; padded plainly
//
//   <Shape>/Processor/<bytes>  through CorvelaneProcessor::setStateInformation, in-process
//   <Shape>/Bundle/<bytes>     through the built bundle, as a DAW loading a project: the blob
//                              and the framework's trailer given to the component's setState
//   <Shape>/Before/<bytes>     the same through another bundle (CORVELANE_BENCH_BEFORE_BUNDLE),
//                              such as one built from an earlier commit, when that is set
//
// Each run restores into a fresh instance and then saves once; the time is the restore's, the
// counter save_ms the save's, and applied tells whether the state took the blob. Names carry a
// fresh prefix in every run, so that each restore pays for adding them to the framework's
// string pool as a first load would. Run by hand on a Release build; bench/state/compare runs
// every benchmark in a process of its own with a time limit and prints the table.
#include "CorvelaneProcessor.h"
#include "PluginInstance.h"
#include "StateTextGuard.h"
#include "Vst3Module.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace host = corvelane::vst3host;
using Clock = std::chrono::steady_clock;

constexpr size_t largeSizes[] = { 1000000, 4000000, 16000000 };
constexpr size_t readableSizes[] = { 40000, 256000, 1048000 };

// The plug-in's own state as text, with mix at 43 %.
const std::string& ownState()
{
    static const std::string text = [] {
        CorvelaneProcessor p;
        auto* mix = p.apvts.getParameter ("mix");
        mix->setValueNotifyingHost (mix->convertTo0to1 (43.0f));
        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        return std::string (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
    }();
    return text;
}

struct Pieces
{
    std::string rootAttributes, rootText, children;
};

std::string assemble (const Pieces& pieces)
{
    auto text = ownState();
    text.insert (text.rfind ("</CORVELANE>"), pieces.children);
    text.insert (text.find ("<PARAM"), pieces.rootText);
    text.insert (text.find ("<CORVELANE") + 10, pieces.rootAttributes);
    return text;
}

// Appends part (made from a counter) to s until s is `bytes` long, or as long as it can get
// without passing that.
template <typename Part>
void fill (std::string& s, size_t bytes, Part part, int most = -1)
{
    for (int i = 0; i != most; ++i)
    {
        const auto next = part (i);
        if (s.size() + next.size() > bytes)
            break;
        s += next;
    }
}

enum class Shape
{
    padded,
    ampersandsInOneValue,
    mixedReferencesInOneValue,
    distinctElementNames,
    referencesInText,
    distinctAttributeNames,
    closeTagLeftOpenDeep,
    atTheLimits,
    repeatedAttributeQuotes,
    quotesInOneValue,
    newlinesInOneValue,
    base64NegativeSize,
    base64HugeSize,
    descendingAttributeNames,
};

enum class Sizes
{
    large,
    readable,
    both,
};

struct ShapeInfo
{
    Shape shape;
    const char* name;
    Sizes sizes;
};

constexpr ShapeInfo shapes[] = {
    { Shape::padded, "Padded", Sizes::both },
    { Shape::ampersandsInOneValue, "AmpersandsInOneValue", Sizes::large },
    { Shape::mixedReferencesInOneValue, "MixedReferencesInOneValue", Sizes::large },
    { Shape::distinctElementNames, "DistinctElementNames", Sizes::large },
    { Shape::referencesInText, "ReferencesInText", Sizes::large },
    { Shape::distinctAttributeNames, "DistinctAttributeNames", Sizes::large },
    { Shape::closeTagLeftOpenDeep, "CloseTagLeftOpenDeep", Sizes::large },
    { Shape::atTheLimits, "AtTheLimits", Sizes::large },
    { Shape::repeatedAttributeQuotes, "RepeatedAttributeQuotes", Sizes::readable },
    { Shape::quotesInOneValue, "QuotesInOneValue", Sizes::readable },
    { Shape::newlinesInOneValue, "NewlinesInOneValue", Sizes::readable },
    { Shape::base64NegativeSize, "Base64NegativeSize", Sizes::readable },
    { Shape::base64HugeSize, "Base64HugeSize", Sizes::readable },
    { Shape::descendingAttributeNames, "DescendingAttributeNames", Sizes::readable },
};

const std::string mixedReferences = "&lt;&#65;&#x42;&quot;x";

// The XML text of a shape, `bytes` long give or take a few; names start with `prefix`.
std::string textOf (Shape shape, size_t bytes, const std::string& prefix)
{
    const auto room = bytes - ownState().size();
    Pieces p;
    auto value = [&] (const std::string& part) {
        std::string v;
        fill (v, room - 8, [&] (int) { return part; });
        p.rootAttributes = " pad=\"" + v + "\"";
    };
    // open, then part over and over, then close: all of the room.
    auto between = [&] (const std::string& open, const std::string& part, const std::string& close) {
        auto attributes = open;
        fill (attributes, room - close.size(), [&] (int) { return part; });
        p.rootAttributes = attributes + close;
    };

    switch (shape)
    {
        case Shape::padded:                    value ("x"); break;
        case Shape::ampersandsInOneValue:      value ("&amp;"); break;
        case Shape::mixedReferencesInOneValue: value (mixedReferences); break;
        case Shape::distinctElementNames:
            fill (p.children, room, [&] (int i) { return "<" + prefix + std::to_string (i) + "/>"; });
            break;
        case Shape::referencesInText:
            fill (p.rootText, room, [&] (int) { return mixedReferences; });
            break;
        case Shape::distinctAttributeNames:
            fill (p.rootAttributes, room, [&] (int i) { return " " + prefix + std::to_string (i) + "=\"\""; });
            break;
        case Shape::closeTagLeftOpenDeep:
        {
            // 63 levels below the root, a close tag without '>', and no '>' after it: the
            // reader searches the rest of the text once per level.
            auto text = ownState();
            text.erase (text.rfind ("</CORVELANE>"));
            for (int i = 0; i < 63; ++i)
                text += "<d>";
            text += "</";
            text.append (bytes - text.size(), 'x');
            return text;
        }
        case Shape::atTheLimits:
        {
            // The own state holds 11 elements and 21 attributes, none on the root.
            using namespace corvelane;
            // As many attributes as are let through, as many to an element as are let through,
            // all with distinct names.
            const int perElement = mostAttributesPerElement;
            const int attributes = mostAttributes - 21 - 1; // one more holds references, below
            std::string children;
            for (int e = 0, a = 0; e < mostElements - 11; ++e)
            {
                children += "<" + prefix + "e" + std::to_string (e);
                for (int here = 0; here < perElement && a < attributes; ++here, ++a)
                    children += " " + prefix + "a" + std::to_string (a) + "=\"\"";
                children += "/>";
            }
            p.children = children;

            // A value whose plain start is copied once per reference after it, up to the
            // reader's limit; the remaining references in text; plain text for the rest.
            const int referencesInValue = 64;
            std::string v (mostValueBytesCopied / referencesInValue - 5 * referencesInValue, 'x');
            for (int i = 0; i < referencesInValue; ++i)
                v += "&amp;";
            p.rootAttributes = " refs=\"" + v + "\"";
            fill (p.rootText, room - p.children.size() - p.rootAttributes.size(), [&] (int) { return mixedReferences; },
                  (mostReferences - referencesInValue) / 4);
            p.rootText.append (room - p.children.size() - p.rootAttributes.size() - p.rootText.size(), ' ');
            break;
        }
        case Shape::repeatedAttributeQuotes:  between (" a='", "\"", "' b=\"\" b=\"\""); break;
        case Shape::quotesInOneValue:         between (" a='", "\"", "'"); break;
        case Shape::newlinesInOneValue:       between (" a=\"", "xxxx\n", "\""); break;
        case Shape::base64NegativeSize:       between (" base64:z=\"-1.\" pad=\"", "x", "\""); break;
        case Shape::base64HugeSize:           between (" base64:z=\"100000000.\" pad=\"", "x", "\""); break;
        case Shape::descendingAttributeNames:
        {
            // The own state holds 11 elements and 21 attributes, none on the root; one more
            // pads the root. Numbers of equal width, so that the names sort as the numbers do.
            using namespace corvelane;
            auto name = [&] (int n) {
                auto digits = std::to_string (n);
                return prefix + "a" + std::string (5 - digits.size(), '0') + digits;
            };
            const auto padding = std::string (" pad=\"x\"").size();
            const int attributes = mostAttributes - 21 - 1;
            int next = attributes - 1;
            for (int e = 0; next >= 0 && e < mostElements - 11; ++e)
            {
                auto element = "<" + prefix + "e" + std::to_string (e);
                int here = 0;
                for (; here < mostAttributesPerElement && next >= 0; ++here, --next)
                {
                    const auto attribute = " " + name (next) + "=\"\"";
                    if (p.children.size() + element.size() + attribute.size() + 2 + padding > room)
                    {
                        next = -1;
                        break;
                    }
                    element += attribute;
                }
                if (here > 0)
                    p.children += element + "/>";
            }
            p.rootAttributes = " pad=\"" + std::string (room - p.children.size() - padding + 1, 'x') + "\"";
            break;
        }
    }
    return assemble (p);
}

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

std::string freshPrefix()
{
    static int runs = 0;
    return "r" + std::to_string (runs++) + "n";
}

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

void report (benchmark::State& state, double restoreMs, double saveMs, bool applied, size_t textBytes)
{
    state.SetIterationTime (restoreMs / 1000.0);
    state.counters["save_ms"] = saveMs;
    state.counters["applied"] = applied ? 1.0 : 0.0;
    state.counters["text_bytes"] = static_cast<double> (textBytes);
}

void processorRestore (benchmark::State& state, Shape shape, size_t bytes)
{
    for (auto _ : state)
    {
        const auto text = textOf (shape, bytes, freshPrefix());
        const auto blob = blobOf (text);
        CorvelaneProcessor p;

        const auto start = Clock::now();
        p.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
        const auto restoreMs = msSince (start);

        juce::MemoryBlock saved;
        const auto saveStart = Clock::now();
        p.getStateInformation (saved);
        const auto saveMs = msSince (saveStart);

        report (state, restoreMs, saveMs, p.apvts.getRawParameterValue ("mix")->load() == 43.0f, text.size());
    }
}

void bundleRestore (benchmark::State& state, const char* bundlePath, Shape shape, size_t bytes)
{
    // One module for the whole process, like a DAW's; a fresh instance for every run.
    static std::map<std::string, std::unique_ptr<host::Module>> modules;
    auto& module = modules[bundlePath];
    if (module == nullptr)
        module = std::make_unique<host::Module> (bundlePath);

    for (auto _ : state)
    {
        const auto text = textOf (shape, bytes, freshPrefix());
        const auto blob = blobOf (text);
        host::PluginInstance plugin (*module);

        // The blob in place of the plug-in's own, before the framework's trailer.
        std::vector<uint8_t> stream;
        plugin.getState (stream);
        const auto ownBlobSize = 9u + (static_cast<size_t> (stream[4]) | static_cast<size_t> (stream[5]) << 8
                                       | static_cast<size_t> (stream[6]) << 16 | static_cast<size_t> (stream[7]) << 24);
        stream.erase (stream.begin(), stream.begin() + static_cast<long> (ownBlobSize));
        const auto* data = static_cast<const uint8_t*> (blob.getData());
        stream.insert (stream.begin(), data, data + blob.getSize());

        const auto start = Clock::now();
        plugin.setState (stream);
        const auto restoreMs = msSince (start);

        std::vector<uint8_t> saved;
        const auto saveStart = Clock::now();
        plugin.getState (saved);
        const auto saveMs = msSince (saveStart);

        const auto mix = plugin.findParameter ("mix");
        report (state, restoreMs, saveMs, plugin.valueToText (mix->id, plugin.getParamNormalized (mix->id)) == "43.0", text.size());
    }
}

[[maybe_unused]] const bool registered = [] {
    const char* before = std::getenv ("CORVELANE_BENCH_BEFORE_BUNDLE");
    std::vector<size_t> sizes;
    for (const auto& [shape, shapeName, sizeSet] : shapes)
    {
        sizes.clear();
        if (sizeSet != Sizes::large)
            sizes.insert (sizes.end(), std::begin (readableSizes), std::end (readableSizes));
        if (sizeSet != Sizes::readable)
            sizes.insert (sizes.end(), std::begin (largeSizes), std::end (largeSizes));
        for (const auto bytes : sizes)
        {
            const auto name = std::string (shapeName) + "/";
            const auto size = "/" + std::to_string (bytes);
            auto add = [] (const std::string& n, auto run) {
                benchmark::RegisterBenchmark (n.c_str(), run)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (1);
            };
            add (name + "Processor" + size, [shape = shape, bytes] (benchmark::State& s) { processorRestore (s, shape, bytes); });
            add (name + "Bundle" + size,
                 [shape = shape, bytes] (benchmark::State& s) { bundleRestore (s, CORVELANE_BENCH_BUNDLE, shape, bytes); });
            if (before != nullptr)
                add (name + "Before" + size, [shape = shape, bytes, before] (benchmark::State& s) { bundleRestore (s, before, shape, bytes); });
        }
    }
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
