#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace corvelane::render
{

// A command line that cannot be carried out, with the one line that says why.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct RenderOptions
{
    std::string pluginPath;                 // empty: the bundle this build produced
    std::optional<std::string> inputPath;   // none: the built-in signal
    std::optional<std::string> outputPath;  // one file ...
    std::optional<std::string> outputDir;   // ... or a folder (one file per character)
    std::optional<std::string> character;   // a name, an index or "all"
    std::vector<std::pair<std::string, std::string>> parameters;  // other --<id> VALUE, in order
    std::optional<double> sampleRate;
    int blockSize = 512;
    std::optional<double> tailSeconds;
    bool showHelp = false;
};

// Reads the arguments after the program name. Throws UsageError.
RenderOptions parseRenderOptions (const std::vector<std::string>& arguments);

// Reads a whole decimal number; false for anything else (trailing text, inf, nan, empty).
bool parseNumber (const std::string& text, double& value);

const char* renderUsage();

} // namespace corvelane::render
