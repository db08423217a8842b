#pragma once

#include <string>

namespace corvelane::vst3host
{

// The one platform-specific piece of the host: opening a plug-in binary, finding its exported
// functions and calling the platform's module entry and exit functions. Everything else in
// the host is written against the VST3 interfaces alone.
class LoadedLibrary
{
public:
    // Opens the binary; throws HostError with the system's reason when it cannot be opened.
    explicit LoadedLibrary (const std::string& binaryPath);
    ~LoadedLibrary();

    LoadedLibrary (const LoadedLibrary&) = delete;
    LoadedLibrary& operator= (const LoadedLibrary&) = delete;

    // The exported function of that name, or null.
    void* findFunction (const char* name) const;

    // The platform's module entry (ModuleEntry with the library handle on Linux, InitDll on
    // Windows) and exit (ModuleExit / ExitDll). Each throws HostError when the library does
    // not export it, and returns what the plug-in answered.
    bool callEntry();
    bool callExit();

    // The names of the entry and exit functions on this platform, for messages and tests.
    static const char* entryFunctionName();
    static const char* exitFunctionName();

    // The folder inside a .vst3 bundle's Contents that holds this platform's binary, and
    // the file name of the binary for a bundle of the given name (without ".vst3").
    static std::string bundleArchitectureFolder();
    static std::string bundleBinaryName (const std::string& pluginName);

private:
    void* handle = nullptr;
    std::string path;
};

} // namespace corvelane::vst3host
