/*
 * Finds a plug-in's binary, loads it and holds its factory for the life of a Module. The
 * constructor resolves the path, opens the library and looks up GetPluginFactory. It then calls
 * the module entry, and only after that the factory, keeping the newer factory interfaces when the
 * factory answers for them. close() and the destructor release the three factory pointers before
 * the module exit runs. The query methods read the held factory, check indices against the class
 * count first and turn failure codes into HostError through a local helper.
 */
#include "Vst3Module.h"

#include "HostObjects.h"

#include <cstring>
#include <filesystem>

namespace corvelane::vst3host
{

using namespace Steinberg;
namespace fs = std::filesystem;

std::string resolvePluginBinary (const std::string& path)
{
    const fs::path given (path);
    // The error_code overloads keep filesystem errors from throwing: a path that cannot be
    // examined counts as not found here.
    std::error_code ec;
    if (! fs::exists (given, ec))
        throw HostError ("plug-in not found: " + path);

    // A plain file is taken as the binary itself, with no check of its format.
    if (! fs::is_directory (given, ec))
        return path;

    auto name = given.filename();
    // For "Foo.vst3/" filename() is empty, so the name comes from the parent path; either way
    // stem() below drops the extension, giving "Foo".
    if (name.empty())
        name = given.parent_path().filename();  // a path ending in a separator
    const auto binary = given / "Contents" / LoadedLibrary::bundleArchitectureFolder()
                      / LoadedLibrary::bundleBinaryName (name.stem().string());
    if (! fs::is_regular_file (binary, ec))
        throw HostError ("not a VST3 bundle for this platform (no " + binary.string() + "): " + path);
    return binary.string();
}

Module::Module (const std::string& bundleOrBinaryPath)
    : path (resolvePluginBinary (bundleOrBinaryPath))
{
    library = std::make_unique<LoadedLibrary> (path);

    using GetFactoryFunction = IPluginFactory* (PLUGIN_API*)();
    // Looked up before the entry runs, so a library without this export is rejected without its
    // module entry being called.
    auto* getFactory = reinterpret_cast<GetFactoryFunction> (library->findFunction ("GetPluginFactory"));
    if (getFactory == nullptr)
        throw HostError (path + " is not a VST3 plug-in: it does not export GetPluginFactory");

    // The entry must run before anything else in the module, the factory included.
    entered = library->callEntry();
    if (! entered)
    {
        // The exit is called here because a constructor that throws leaves no object, so the
        // destructor will not call it.
        library->callExit();
        throw HostError (std::string (LoadedLibrary::entryFunctionName()) + " of " + path + " failed");
    }

    // owned() adopts the reference the factory function returns, so the IPtr releases it without
    // adding one of its own.
    pluginFactory = owned (getFactory());
    if (pluginFactory == nullptr)
    {
        library->callExit();
        closed = true;
        throw HostError ("GetPluginFactory of " + path + " returned no factory");
    }

    // Each query leaves its pointer null when the factory does not offer that interface;
    // classInfo2 and classInfoW test for that null.
    pluginFactory2 = queryInterface<IPluginFactory2> (pluginFactory, IPluginFactory2_iid);
    pluginFactory3 = queryInterface<IPluginFactory3> (pluginFactory, IPluginFactory3_iid);
}

Module::~Module()
{
    close();
}

bool Module::close()
{
    // A second call returns true and does not call the exit again.
    if (closed)
        return true;
    closed = true;
    // Released newest interface first, and all of them before the exit, so that no factory
    // reference held here outlives the module exit.
    pluginFactory3 = nullptr;
    pluginFactory2 = nullptr;
    pluginFactory = nullptr;
    return library->callExit();
}

IPluginFactory* Module::callGetPluginFactory() const
{
    using GetFactoryFunction = IPluginFactory* (PLUGIN_API*)();
    // Looked up anew on each call; when the export is missing the result is null and nothing is
    // called.
    auto* getFactory = reinterpret_cast<GetFactoryFunction> (library->findFunction ("GetPluginFactory"));
    return getFactory != nullptr ? getFactory() : nullptr;
}

namespace
{
// Builds messages such as "getClassInfo 3 failed with result <code>"; the default index of -1
// leaves the number out.
void check (tresult result, const char* what, int index = -1)
{
    if (result != kResultOk)
        throw HostError (std::string (what) + (index >= 0 ? " " + std::to_string (index) : std::string())
                         + " failed with result " + std::to_string (result));
}
} // namespace

PFactoryInfo Module::factoryInfo() const
{
    PFactoryInfo info;
    check (pluginFactory->getFactoryInfo (&info), "getFactoryInfo");
    return info;
}

int Module::classCount() const
{
    // The count is passed on just as the factory answers it.
    return pluginFactory->countClasses();
}

// Class information is asked only for indices the factory counts: a factory need not check
// the index, so asking beyond the count may read past its table.
PClassInfo Module::classInfo (int index) const
{
    if (index < 0 || index >= classCount())
        throw HostError ("no class " + std::to_string (index));
    PClassInfo info;
    check (pluginFactory->getClassInfo (index, &info), "getClassInfo", index);
    return info;
}

PClassInfo2 Module::classInfo2 (int index) const
{
    if (pluginFactory2 == nullptr)
        throw HostError ("the factory does not offer IPluginFactory2");
    if (index < 0 || index >= classCount())
        throw HostError ("no class " + std::to_string (index));
    PClassInfo2 info;
    check (pluginFactory2->getClassInfo2 (index, &info), "getClassInfo2", index);
    return info;
}

PClassInfoW Module::classInfoW (int index) const
{
    if (pluginFactory3 == nullptr)
        throw HostError ("the factory does not offer IPluginFactory3");
    if (index < 0 || index >= classCount())
        throw HostError ("no class " + std::to_string (index));
    PClassInfoW info;
    check (pluginFactory3->getClassInfoUnicode (index, &info), "getClassInfoUnicode", index);
    return info;
}

int Module::findClass (const char* category) const
{
    // classCount() is asked again on each pass, and a class whose information cannot be read ends
    // the search with HostError instead of being skipped.
    for (int i = 0; i < classCount(); ++i)
        if (fieldText (classInfo (i).category) == category)
            return i;
    return -1;
}

} // namespace corvelane::vst3host
