#pragma once

#include "HostError.h"
#include "ModuleLoader.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>

#include <memory>
#include <string>

namespace corvelane::vst3host
{

// The binary inside a .vst3 bundle for this platform (Contents/<arch>/<name>.so on Linux,
// Contents/x86_64-win/<name>.vst3 on Windows). A path to a plain file is taken as the binary
// itself. Throws HostError when the path does not exist or the bundle holds no binary for
// this platform.
std::string resolvePluginBinary (const std::string& path);

// A loaded plug-in library: opened, its module entry called, its factory asked for once and
// held. Destruction releases the factory, calls the module exit and closes the library, in
// that order. Plug-in objects created from the factory must be released before.
class Module
{
public:
    // Throws HostError when the library cannot be opened, lacks its entry points, its module
    // entry fails or it gives no factory.
    explicit Module (const std::string& bundleOrBinaryPath);
    ~Module();

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    const std::string& binaryPath() const { return path; }

    // What the module entry answered (it must be true for the module to load at all).
    bool entryResult() const { return entered; }

    // Releases the factory and calls the module exit; returns what the exit answered. The
    // destructor does this when it has not been done. The library stays open until destruction.
    bool close();

    // The factory this module holds, and its newer interfaces (null when not offered).
    Steinberg::IPluginFactory* factory() const { return pluginFactory.get(); }
    Steinberg::IPluginFactory2* factory2() const { return pluginFactory2.get(); }
    Steinberg::IPluginFactory3* factory3() const { return pluginFactory3.get(); }

    // Calls the library's GetPluginFactory again. The caller owns the reference it returns.
    Steinberg::IPluginFactory* callGetPluginFactory() const;

    // Information copied out of the held factory; each throws HostError on a failure code.
    Steinberg::PFactoryInfo factoryInfo() const;
    int classCount() const;
    Steinberg::PClassInfo classInfo (int index) const;
    Steinberg::PClassInfo2 classInfo2 (int index) const;
    Steinberg::PClassInfoW classInfoW (int index) const;

    // The index of the first class of the given category ("Audio Module Class"), or -1.
    int findClass (const char* category) const;

private:
    std::string path;
    std::unique_ptr<LoadedLibrary> library;
    bool entered = false;
    bool closed = false;
    Steinberg::IPtr<Steinberg::IPluginFactory> pluginFactory;
    Steinberg::IPtr<Steinberg::IPluginFactory2> pluginFactory2;
    Steinberg::IPtr<Steinberg::IPluginFactory3> pluginFactory3;
};

} // namespace corvelane::vst3host
