/*
 * Turns the render tool's command-line arguments into a RenderOptions and throws a UsageError with
 * a one-line reason for anything it cannot carry out. parseRenderOptions walks the arguments once.
 * It takes each option's value after '=' or from the next argument, checks numeric options through
 * parseNumber against fixed ranges, and keeps unknown names, in order, as plug-in parameters.
 * Combinations of options are checked only after the walk, and --help skips those checks.
 */
#include "RenderOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace corvelane::render
{

bool parseNumber (const std::string& text, double& value)
{
    if (text.empty())
        return false;
    // Clearing errno first means an ERANGE seen below can only come from this strtod call.
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod (text.c_str(), &end);
    // The parse must consume the whole string, so "12ms" stops at 'm' and fails. "1e999" sets
    // ERANGE, and "inf" or "nan" parse fully but fail the finiteness test.
    if (end != text.c_str() + text.size() || errno == ERANGE || ! std::isfinite (parsed))
        return false;
    // strtod also reads hexadecimal and leading white space; a person types neither here.
    if (text.find_first_of ("xX \t") != std::string::npos)
        return false;
    value = parsed;
    return true;
}

const char* renderUsage()
{
    return "usage: corvelane-render [--plugin PATH] [--in FILE] (--out FILE | --out-dir DIR)\n"
           "                        [--character NAME|INDEX|all] [--<parameter> VALUE ...]\n"
           "                        [--sample-rate HZ] [--block N] [--tail SECONDS]\n"
           "Renders FILE (WAV, AIFF or FLAC), or without --in a built-in signal of plucked tones,\n"
           "through the plug-in and writes 32-bit float WAV. Parameters are set in their own units:\n"
           "--mix 40 --time 500 --feedback 70 --tone 50 --modulation 20 --width 100 --drive 30\n"
           "--lowcut 120 --highcut 8000. --character all renders every character into --out-dir.\n";
}

RenderOptions parseRenderOptions (const std::vector<std::string>& arguments)
{
    RenderOptions options;

    for (size_t i = 0; i < arguments.size(); ++i)
    {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h")
        {
            options.showHelp = true;
            continue;
        }
        if (argument.size() < 3 || argument.compare (0, 2, "--") != 0)
            throw UsageError ("unexpected argument '" + argument + "' (options start with --; see --help)");

        std::string name = argument.substr (2);
        std::string value;
        // "--mix=40" splits into name "mix" and value "40". "--mix=" leaves an empty value, which
        // is rejected after the loop for parameters but kept as given for paths.
        if (const auto equals = name.find ('='); equals != std::string::npos)
        {
            value = name.substr (equals + 1);
            name.resize (equals);
        }
        else
        {
            if (i + 1 >= arguments.size())
                throw UsageError ("option --" + name + " needs a value");
            // The next argument becomes the value even when it starts with --, so "--in --out"
            // takes "--out" as the input path.
            value = arguments[++i];
        }

        // Both bounds are inclusive. The message prints them cut to whole numbers.
        auto number = [&] (double minimum, double maximum) {
            double parsed = 0.0;
            if (! parseNumber (value, parsed) || parsed < minimum || parsed > maximum)
                throw UsageError ("--" + name + " takes a number from " + std::to_string ((long long) minimum) + " to "
                                  + std::to_string ((long long) maximum) + ", not '" + value + "'");
            return parsed;
        };

        if (name == "plugin")
            options.pluginPath = value;
        else if (name == "in")
            options.inputPath = value;
        else if (name == "out")
            options.outputPath = value;
        else if (name == "out-dir")
            options.outputDir = value;
        else if (name == "character")
            options.character = value;
        else if (name == "sample-rate")
            options.sampleRate = number (8000.0, 384000.0);
        else if (name == "block")
        {
            const double block = number (1.0, 8192.0);
            // A value such as 256.5 passes the range check but is refused here; that range check
            // also keeps the cast below within int.
            if (block != std::floor (block))
                throw UsageError ("--block takes a whole number of samples, not '" + value + "'");
            options.blockSize = static_cast<int> (block);
        }
        else if (name == "tail")
            options.tailSeconds = number (0.0, 600.0);
        else if (name.empty())
            throw UsageError ("unexpected argument '" + argument + "'");
        else
            options.parameters.emplace_back (name, value);
    }

    // With --help none of the checks below apply, so "--help" alone returns without an output.
    if (options.showHelp)
        return options;

    for (const auto& [name, value] : options.parameters)
        if (value.empty())
            throw UsageError ("--" + name + " needs a value");
    if (options.outputPath && options.outputDir)
        throw UsageError ("give either --out or --out-dir, not both");
    if (! options.outputPath && ! options.outputDir)
        throw UsageError ("no output: give --out FILE (or --out-dir DIR)");
    // "--out=" or an empty next argument would otherwise count as an output that names no file.
    if (options.outputPath && options.outputPath->empty())
        throw UsageError ("--out needs a file name");
    if (options.character && *options.character == "all" && ! options.outputDir)
        throw UsageError ("--character all writes one file per character: give --out-dir DIR");
    if (options.inputPath && options.sampleRate)
        throw UsageError ("--sample-rate applies to the built-in signal only; an input file keeps its own rate");

    return options;
}

} // namespace corvelane::render
