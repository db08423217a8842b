/*
 * Opens a plug-in binary with the platform loader, looks up its exports and calls the platform's
 * module entry and exit functions: LoadLibraryW and GetProcAddress on Windows, dlopen and dlsym
 * elsewhere. A failed load becomes a HostError carrying the system's reason, and a missing entry
 * or exit export throws instead of being skipped. The handle is held until destruction, so the
 * library stays loaded as long as the LoadedLibrary lives. Static helpers give the names of the
 * entry and exit functions and the bundle layout for the platform being compiled.
 */
#include "ModuleLoader.h"

#include "HostError.h"

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

namespace corvelane::vst3host
{

#ifdef _WIN32

namespace
{
std::wstring widen (const std::string& utf8)
{
    if (utf8.empty())
        return {};
    // The first call only measures the UTF-16 length, which sizes the string the second call
    // fills.
    const int n = MultiByteToWideChar (CP_UTF8, 0, utf8.data(), (int) utf8.size(), nullptr, 0);
    std::wstring result ((size_t) n, L'\0');
    MultiByteToWideChar (CP_UTF8, 0, utf8.data(), (int) utf8.size(), result.data(), n);
    return result;
}

std::string lastErrorText()
{
    // Read first, before any other call can overwrite the thread's last error.
    const DWORD code = GetLastError();
    char* text = nullptr;
    FormatMessageA (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                    nullptr, code, 0, reinterpret_cast<char*> (&text), 0, nullptr);
    // If the system has no text for the code, the number itself is reported.
    std::string result = text != nullptr ? text : ("error " + std::to_string (code));
    if (text != nullptr)
        LocalFree (text);
    // System messages end in a line break; trimming keeps the HostError text on one line.
    while (! result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result;
}
} // namespace

LoadedLibrary::LoadedLibrary (const std::string& binaryPath) : path (binaryPath)
{
    // The wide-character API is used so that paths with non-ASCII characters open as given in
    // UTF-8.
    handle = reinterpret_cast<void*> (LoadLibraryW (widen (binaryPath).c_str()));
    // A constructor that throws runs no destructor, so a failed load leaves nothing to free.
    if (handle == nullptr)
        throw HostError ("cannot load " + binaryPath + ": " + lastErrorText());
}

LoadedLibrary::~LoadedLibrary()
{
    if (handle != nullptr)
        FreeLibrary (reinterpret_cast<HMODULE> (handle));
}

void* LoadedLibrary::findFunction (const char* name) const
{
    return reinterpret_cast<void*> (GetProcAddress (reinterpret_cast<HMODULE> (handle), name));
}

bool LoadedLibrary::callEntry()
{
    using InitDllFunction = bool (*)();
    auto* entry = reinterpret_cast<InitDllFunction> (findFunction ("InitDll"));
    if (entry == nullptr)
        throw HostError (path + " does not export InitDll");
    // InitDll takes no arguments on Windows, unlike the Linux entry.
    return entry();
}

bool LoadedLibrary::callExit()
{
    using ExitDllFunction = bool (*)();
    auto* exitFunction = reinterpret_cast<ExitDllFunction> (findFunction ("ExitDll"));
    if (exitFunction == nullptr)
        throw HostError (path + " does not export ExitDll");
    return exitFunction();
}

const char* LoadedLibrary::entryFunctionName() { return "InitDll"; }
const char* LoadedLibrary::exitFunctionName() { return "ExitDll"; }
std::string LoadedLibrary::bundleArchitectureFolder() { return "x86_64-win"; }
std::string LoadedLibrary::bundleBinaryName (const std::string& pluginName) { return pluginName + ".vst3"; }

#else

LoadedLibrary::LoadedLibrary (const std::string& binaryPath) : path (binaryPath)
{
    // RTLD_LOCAL keeps the plug-in's symbols out of the global scope, so two plug-ins (or a
    // plug-in and the host's own copy of a library) never resolve to each other's code.
    handle = dlopen (binaryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        // dlerror is read straight after the failure, before another dl call can replace its
        // message.
        const char* reason = dlerror();
        throw HostError ("cannot load " + binaryPath + ": " + (reason != nullptr ? reason : "unknown error"));
    }
}

LoadedLibrary::~LoadedLibrary()
{
    if (handle != nullptr)
        dlclose (handle);
}

void* LoadedLibrary::findFunction (const char* name) const
{
    return dlsym (handle, name);
}

bool LoadedLibrary::callEntry()
{
    using ModuleEntryFunction = bool (*) (void*);
    auto* entry = reinterpret_cast<ModuleEntryFunction> (findFunction ("ModuleEntry"));
    if (entry == nullptr)
        throw HostError (path + " does not export ModuleEntry");
    // ModuleEntry receives the library's own handle.
    return entry (handle);
}

bool LoadedLibrary::callExit()
{
    using ModuleExitFunction = bool (*)();
    auto* exitFunction = reinterpret_cast<ModuleExitFunction> (findFunction ("ModuleExit"));
    if (exitFunction == nullptr)
        throw HostError (path + " does not export ModuleExit");
    return exitFunction();
}

const char* LoadedLibrary::entryFunctionName() { return "ModuleEntry"; }
const char* LoadedLibrary::exitFunctionName() { return "ModuleExit"; }
std::string LoadedLibrary::bundleArchitectureFolder()
{
   #if defined(__x86_64__)
    // The folder name follows the target the host itself is compiled for, so the host finds only
    // binaries of its own architecture.
    return "x86_64-linux";
   #elif defined(__aarch64__)
    return "aarch64-linux";
   #elif defined(__i386__)
    return "i386-linux";
   #else
    #error "Unknown architecture for the VST3 bundle layout"
   #endif
}
// The Linux binary inside a bundle is a shared object named after the bundle.
std::string LoadedLibrary::bundleBinaryName (const std::string& pluginName) { return pluginName + ".so"; }

#endif

} // namespace corvelane::vst3host
