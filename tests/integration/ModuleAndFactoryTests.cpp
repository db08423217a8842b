// What a host sees when it loads the bundle: module entry points, the factory, the two
// classes and their identifiers, and how creating objects fails.

#include "BundleTestSupport.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <juce_core/juce_core.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace corvelane::vst3host;
using namespace Steinberg;

namespace
{
// The two class identifiers as four 32-bit words: two fixed words each, then the
// manufacturer code "Hlwd" and the plug-in code "Crvl", first character in the top byte.
constexpr uint32 hlwd = ('H' << 24) | ('l' << 16) | ('w' << 8) | 'd';
constexpr uint32 crvl = ('C' << 24) | ('r' << 16) | ('v' << 8) | 'l';
const TUID componentCid = INLINE_UID (0xABCDEF01, 0x9182FAEB, hlwd, crvl);
const TUID controllerCid = INLINE_UID (0xABCDEF01, 0x1234ABCD, hlwd, crvl);

std::vector<uint8_t> bytesOf (const TUID id) { return std::vector<uint8_t> (id, id + sizeof (TUID)); }

// Every byte after the text's terminating zero is zero too.
template <size_t N>
bool zeroFilledAfterText (const char (&field)[N])
{
    const size_t length = strnlen (field, N);
    if (length == N)
        return false;  // no room left for the terminator
    for (size_t i = length; i < N; ++i)
        if (field[i] != 0)
            return false;
    return true;
}

// The 16-bit field holds each character of the 8-bit text as one unit, then zero units only.
template <size_t N, size_t M>
void expectWidened (const char16 (&wide)[N], const char (&narrow)[M], const char* what)
{
    SCOPED_TRACE (what);
    const size_t length = strnlen (narrow, M);
    ASSERT_LT (length, N);
    for (size_t i = 0; i < length; ++i)
        EXPECT_EQ (static_cast<uint16_t> (wide[i]), static_cast<unsigned char> (narrow[i])) << "unit " << i;
    for (size_t i = length; i < N; ++i)
        EXPECT_EQ (wide[i], 0) << "unit " << i;
}
} // namespace

//==============================================================================
TEST (ModuleLoading, RefusesWhatIsNoPlugin)
{
    namespace fs = std::filesystem;
    const auto folder = makeTemporaryFolder();
    fs::create_directories (folder / "Empty.vst3" / "Contents");
    std::ofstream (folder / "text.so") << "not a library";

    const struct
    {
        std::string path;
        std::string expectedWords;
    } cases[] = {
        { (folder / "missing.vst3").string(), "not found" },
        { (folder / "Empty.vst3").string(), "not a VST3 bundle" },
        { (folder / "text.so").string(), "cannot load" },
        { CORVELANE_NOT_A_PLUGIN, "does not export GetPluginFactory" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        try
        {
            Module module (c.path);
            ADD_FAILURE() << "loaded";
        }
        catch (const HostError& e)
        {
            EXPECT_NE (std::string (e.what()).find (c.expectedWords), std::string::npos) << e.what();
            EXPECT_EQ (std::string (e.what()).find ('\n'), std::string::npos);
        }
    }
    fs::remove_all (folder);
}

TEST (ModuleLoading, BundleAndItsBinaryLoadAlike)
{
    const auto binary = resolvePluginBinary (bundlePath());
    const std::filesystem::path binaryPath (binary);
    EXPECT_EQ (binaryPath.parent_path().filename().string(), LoadedLibrary::bundleArchitectureFolder());
    EXPECT_EQ (binaryPath.parent_path().parent_path().filename().string(), "Contents");

    for (const auto& path : { std::string (bundlePath()), binary })
    {
        Module module (path);
        EXPECT_EQ (module.binaryPath(), binary);
        EXPECT_TRUE (module.entryResult()) << LoadedLibrary::entryFunctionName();
        EXPECT_EQ (module.classCount(), 2);
        EXPECT_TRUE (module.close()) << LoadedLibrary::exitFunctionName();
    }
}

TEST (ModuleLoading, ReportsThePlatformEntryPoints)
{
    LoadedLibrary library (resolvePluginBinary (bundlePath()));
    const bool hasModuleEntry = library.findFunction ("ModuleEntry") != nullptr && library.findFunction ("ModuleExit") != nullptr;
    const bool hasInitDll = library.findFunction ("InitDll") != nullptr && library.findFunction ("ExitDll") != nullptr;
    EXPECT_NE (library.findFunction ("GetPluginFactory"), nullptr);
    EXPECT_NE (library.findFunction (LoadedLibrary::entryFunctionName()), nullptr);
    EXPECT_NE (library.findFunction (LoadedLibrary::exitFunctionName()), nullptr);
    RecordProperty ("ModuleEntry_ModuleExit", hasModuleEntry ? "exported" : "absent");
    RecordProperty ("InitDll_ExitDll", hasInitDll ? "exported" : "absent");
    std::cout << "[measured] ModuleEntry/ModuleExit " << (hasModuleEntry ? "exported" : "absent")
              << ", InitDll/ExitDll " << (hasInitDll ? "exported" : "absent") << std::endl;
}

//==============================================================================
using FactoryTest = BundleTest;

TEST_F (FactoryTest, FactoryInformation)
{
    const auto info = module().factoryInfo();
    EXPECT_EQ (fieldText (info.vendor), "Halmwood Audio");
    EXPECT_EQ (info.flags, 16);
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);

    // The web address and e-mail are the vendor's own choice; they must be there and fit.
    EXPECT_FALSE (fieldText (info.url).empty());
    EXPECT_NE (fieldText (info.email).find ('@'), std::string::npos);
    EXPECT_TRUE (zeroFilledAfterText (info.vendor));
    EXPECT_TRUE (zeroFilledAfterText (info.url));
    EXPECT_TRUE (zeroFilledAfterText (info.email));

    EXPECT_EQ (module().factory()->getFactoryInfo (nullptr), kInvalidArgument);
}

TEST_F (FactoryTest, TwoClassesWithTheirIdentity)
{
    ASSERT_EQ (module().classCount(), 2);

    const struct
    {
        const char* category;
        const TUID& cid;
    } expected[] = {
        { "Audio Module Class", componentCid },
        { "Component Controller Class", controllerCid },
    };

    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (index);
        const auto& e = expected[index];
        const auto info = module().classInfo (index);
        const auto info2 = module().classInfo2 (index);

        EXPECT_EQ (fieldText (info.category), e.category);
        EXPECT_EQ (fieldText (info.name), "Corvelane");
        EXPECT_EQ (bytesOf (info.cid), bytesOf (e.cid));
        EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
        EXPECT_EQ (info.cardinality, 0x7FFFFFFF);

        // The first part of PClassInfo2 is the same as PClassInfo.
        EXPECT_EQ (bytesOf (info2.cid), bytesOf (e.cid));
        EXPECT_EQ (info2.cardinality, info.cardinality);
        EXPECT_EQ (fieldText (info2.category), e.category);
        EXPECT_EQ (fieldText (info2.name), "Corvelane");
        EXPECT_EQ (info2.classFlags, 0u);
        EXPECT_EQ (fieldText (info2.subCategories), "Fx|Delay");
        EXPECT_EQ (fieldText (info2.vendor), "Halmwood Audio");
        EXPECT_EQ (fieldText (info2.version), "0.1.0");
        // The SDK version text is the one of the SDK this build compiled against: JUCE 8 bundles
        // VST3 SDK 3.8.0, Debian's JUCE 7.0.5 the 3.7.2 one.
        EXPECT_EQ (fieldText (info2.sdkVersion), kVstVersionString);
        EXPECT_EQ (fieldText (info2.sdkVersion), CORVELANE_JUCE_MAJOR >= 8 ? "VST 3.8.0" : "VST 3.7.2");

        for (const auto* field : { info2.category, info2.name, info2.subCategories, info2.vendor, info2.version, info2.sdkVersion })
            EXPECT_NE (field[0], 0);
        EXPECT_TRUE (zeroFilledAfterText (info2.name));
        EXPECT_TRUE (zeroFilledAfterText (info2.subCategories));
        EXPECT_TRUE (zeroFilledAfterText (info2.sdkVersion));
    }
    std::cout << "[measured] SDK version text: " << fieldText (module().classInfo2 (0).sdkVersion) << std::endl;
}

// JUCE 8 writes the module's description into the bundle after linking, for hosts that scan
// plug-ins without loading them; it must say what the binary says. JUCE 7.0.5 writes none.
TEST_F (FactoryTest, ModuleInfoFileDescribesWhatTheBinaryReports)
{
    namespace fs = std::filesystem;
    const auto file = fs::path (bundlePath()) / "Contents" / "Resources" / "moduleinfo.json";
    if (CORVELANE_JUCE_MAJOR < 8)
    {
        EXPECT_FALSE (fs::exists (file));
        return;
    }
    ASSERT_TRUE (fs::exists (file));

    // The SDK writes JSON5's trailing commas, which a strict JSON reader refuses.
    std::stringstream text;
    text << std::ifstream (file).rdbuf();
    const auto strict = std::regex_replace (text.str(), std::regex (R"(,(\s*[\]}]))"), "$1");
    juce::var json;
    ASSERT_TRUE (juce::JSON::parse (juce::String (strict), json).wasOk()) << strict;

    const auto factoryInfo = module().factoryInfo();
    EXPECT_EQ (json["Name"].toString(), "Corvelane");
    EXPECT_EQ (json["Version"].toString(), "0.1.0");
    const auto& factory = json["Factory Info"];
    EXPECT_EQ (factory["Vendor"].toString(), juce::String (fieldText (factoryInfo.vendor)));
    EXPECT_EQ (factory["URL"].toString(), juce::String (fieldText (factoryInfo.url)));
    EXPECT_EQ (factory["E-Mail"].toString(), juce::String (fieldText (factoryInfo.email)));
    EXPECT_TRUE (static_cast<bool> (factory["Flags"]["Unicode"]));

    const auto* classes = json["Classes"].getArray();
    ASSERT_NE (classes, nullptr);
    ASSERT_EQ (classes->size(), module().classCount());
    const char* expectedCids[] = { "ABCDEF019182FAEB486C77644372766C", "ABCDEF011234ABCD486C77644372766C" };
    for (int index = 0; index < classes->size(); ++index)
    {
        SCOPED_TRACE (index);
        const auto& entry = classes->getReference (index);
        const auto info2 = module().classInfo2 (index);

        EXPECT_EQ (entry["CID"].toString(), expectedCids[index]);
        EXPECT_EQ (entry["CID"].toString(), juce::String::toHexString (info2.cid, sizeof (TUID), 0).toUpperCase());
        EXPECT_EQ (entry["Category"].toString(), juce::String (fieldText (info2.category)));
        EXPECT_EQ (entry["Name"].toString(), "Corvelane");
        EXPECT_EQ (entry["Vendor"].toString(), "Halmwood Audio");
        EXPECT_EQ (entry["Version"].toString(), "0.1.0");
        EXPECT_EQ (entry["SDKVersion"].toString(), "VST 3.8.0");
        EXPECT_EQ (entry["SDKVersion"].toString(), juce::String (fieldText (info2.sdkVersion)));
        const auto* subCategories = entry["Sub Categories"].getArray();
        ASSERT_NE (subCategories, nullptr);
        EXPECT_EQ (subCategories->size(), 2);
        EXPECT_EQ (subCategories->getFirst().toString(), "Fx");
        EXPECT_EQ (subCategories->getLast().toString(), "Delay");
        EXPECT_EQ (static_cast<int> (entry["Class Flags"]), 0);
        EXPECT_EQ (static_cast<juce::int64> (entry["Cardinality"]), 0x7FFFFFFF);
    }
}

TEST_F (FactoryTest, UnicodeClassInformationIsTheEightBitOneWidened)
{
    for (int index = 0; index < 2; ++index)
    {
        SCOPED_TRACE (index);
        const auto narrow = module().classInfo2 (index);
        const auto wide = module().classInfoW (index);

        EXPECT_EQ (bytesOf (wide.cid), bytesOf (narrow.cid));
        EXPECT_EQ (wide.cardinality, narrow.cardinality);
        EXPECT_EQ (wide.classFlags, narrow.classFlags);
        EXPECT_EQ (fieldText (wide.category), fieldText (narrow.category));
        EXPECT_EQ (fieldText (wide.subCategories), fieldText (narrow.subCategories));
        expectWidened (wide.name, narrow.name, "name");
        expectWidened (wide.vendor, narrow.vendor, "vendor");
        expectWidened (wide.version, narrow.version, "version");
        expectWidened (wide.sdkVersion, narrow.sdkVersion, "sdkVersion");
    }
}

TEST_F (FactoryTest, ClassIdentifiersInThisPlatformsByteLayout)
{
    // Written out by hand from the SDK's layout rule for this platform.
   #if COM_COMPATIBLE
    // COM layout: word 1 least significant byte first, word 2 as two 16-bit halves (upper
    // half first), each least significant byte first; words 3 and 4 most significant first.
    const uint8_t component[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'H', 'l', 'w', 'd', 'C', 'r', 'v', 'l' };
    const uint8_t controller[16] = { 0x01, 0xEF, 0xCD, 0xAB, 0x34, 0x12, 0xCD, 0xAB, 'H', 'l', 'w', 'd', 'C', 'r', 'v', 'l' };
   #else
    // Everywhere else: all four words most significant byte first.
    const uint8_t component[16] = { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'H', 'l', 'w', 'd', 'C', 'r', 'v', 'l' };
    const uint8_t controller[16] = { 0xAB, 0xCD, 0xEF, 0x01, 0x12, 0x34, 0xAB, 0xCD, 'H', 'l', 'w', 'd', 'C', 'r', 'v', 'l' };
   #endif

    const auto componentInfo = module().classInfo (0);
    const auto controllerInfo = module().classInfo (1);
    EXPECT_EQ (std::memcmp (componentInfo.cid, component, 16), 0);
    EXPECT_EQ (std::memcmp (controllerInfo.cid, controller, 16), 0);

    // The same bytes as the SDK's own macro makes from the four words.
    EXPECT_EQ (bytesOf (componentInfo.cid), bytesOf (componentCid));
    EXPECT_EQ (bytesOf (controllerInfo.cid), bytesOf (controllerCid));
}

TEST_F (FactoryTest, ComponentNamesTheControllerClass)
{
    auto instance = makeInstance();
    TUID named {};
    EXPECT_EQ (instance->component()->getControllerClassId (named), kResultOk);
    EXPECT_EQ (bytesOf (named), bytesOf (module().classInfo (1).cid));
}

TEST_F (FactoryTest, CreateInstanceFailures)
{
    auto host = owned (new HostApplication());
    ASSERT_NE (module().factory3(), nullptr);
    module().factory3()->setHostContext (host);
    const int baseline = host->referenceCount();

    // A created component holds the host's context: that is how the tests below see whether
    // an object was left alive.
    {
        void* object = nullptr;
        ASSERT_EQ (module().factory()->createInstance (componentCid, Vst::IComponent_iid, &object), kResultOk);
        ASSERT_NE (object, nullptr);
        EXPECT_GT (host->referenceCount(), baseline);
        static_cast<Vst::IComponent*> (object)->release();
        EXPECT_EQ (host->referenceCount(), baseline);
    }

    const TUID unknownCid = INLINE_UID (0x12345678, 0x9ABCDEF0, hlwd, crvl);
    const TUID zeroIid {};

    const struct
    {
        const char* what;
        const TUID& cid;
        const TUID& iid;
        tresult expected;
    } cases[] = {
        { "unknown class", unknownCid, Vst::IComponent_iid, kNoInterface },
        { "all-zero interface id", componentCid, zeroIid, kInvalidArgument },
        { "component asked for the controller interface", componentCid, Vst::IEditController_iid, kNoInterface },
        { "controller asked for the audio processor", controllerCid, Vst::IAudioProcessor_iid, kNoInterface },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        void* object = reinterpret_cast<void*> (0x1);  // must be overwritten
        EXPECT_EQ (module().factory()->createInstance (c.cid, c.iid, &object), c.expected);
        EXPECT_EQ (object, nullptr);
        // Nothing created stays alive.
        EXPECT_EQ (host->referenceCount(), baseline);
    }

    module().factory3()->setHostContext (nullptr);
}

TEST_F (FactoryTest, EachGetPluginFactoryCall)
{
    IPluginFactory* first = module().callGetPluginFactory();
    IPluginFactory* second = module().callGetPluginFactory();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);

    // JUCE 8 builds a new factory on every call; JUCE 7.0.5 hands out one shared factory.
    const bool distinct = first != second;
    EXPECT_EQ (distinct, CORVELANE_JUCE_MAJOR >= 8);

    // Either way, each call gave the caller its own reference: releasing one leaves the other
    // fully usable, with the same information.
    const auto countAfterFirst = first->release();
    PFactoryInfo info {};
    EXPECT_EQ (second->getFactoryInfo (&info), kResultOk);
    EXPECT_EQ (fieldText (info.vendor), "Halmwood Audio");
    EXPECT_EQ (second->countClasses(), 2);
    PClassInfo classInfo {};
    EXPECT_EQ (second->getClassInfo (0, &classInfo), kResultOk);
    EXPECT_EQ (bytesOf (classInfo.cid), bytesOf (componentCid));

    void* object = nullptr;
    ASSERT_EQ (second->createInstance (componentCid, Vst::IComponent_iid, &object), kResultOk);
    static_cast<Vst::IComponent*> (object)->release();
    const auto countAfterSecond = second->release();
    if (distinct)
    {
        // Each factory was the caller's alone, so each release destroyed one.
        EXPECT_EQ (countAfterFirst, 0u);
        EXPECT_EQ (countAfterSecond, 0u);
    }
    else
    {
        EXPECT_EQ (countAfterSecond, countAfterFirst - 1);
    }

    // The module's own reference is still good.
    EXPECT_EQ (module().classCount(), 2);
}

TEST_F (FactoryTest, AnInstanceLetsGoOfEverythingItWasGiven)
{
    auto host = owned (new HostApplication());
    {
        PluginInstance plugin (module(), host);
        // The factory, the component and the controller each hold the host's context.
        EXPECT_GE (host->referenceCount(), 4);
        EXPECT_GE (plugin.componentHandler().referenceCount(), 2);
    }
    // Torn down: only the factory (which keeps the last context it was given) and this test hold it.
    EXPECT_EQ (host->referenceCount(), 2);
    module().factory3()->setHostContext (nullptr);
    EXPECT_EQ (host->referenceCount(), 1);
}
