// corvelane-render: renders audio through the Corvelane VST3 bundle, loaded the way a DAW
// loads it, and writes the result as 32-bit float WAV with a one-line summary per file.

#include "Analysis.h"
#include "DefaultSignal.h"
#include "RenderOptions.h"

#include "PluginInstance.h"
#include "Vst3Module.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <pluginterfaces/vst/vstspeaker.h>

#include <cctype>
#include <cstdio>
#include <iostream>

using namespace corvelane;
using namespace corvelane::render;
using namespace corvelane::vst3host;
using Steinberg::Vst::ParamID;

namespace
{

// Any failure that ends the run: its text is the one line printed.
class RenderError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::string lowerCase (std::string text)
{
    // Each char goes through unsigned char first, since std::tolower is undefined for negative
    // values other than EOF.
    for (auto& c : text)
        c = static_cast<char> (std::tolower (static_cast<unsigned char> (c)));
    return text;
}

juce::File fileFromArgument (const std::string& path)
{
    // A relative argument is resolved from the current working directory; JUCE's getChildFile
    // returns an absolute argument as it stands.
    return juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (path.c_str()));
}

//==============================================================================
juce::AudioBuffer<float> readInput (const std::string& path, double& sampleRate)
{
    const auto file = fileFromArgument (path);
    if (! file.existsAsFile())
        throw RenderError ("input file not found: " + path);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // The basic formats registered above decide which files open; a null reader means none of them
    // recognised the file.
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw RenderError ("cannot read " + path + ": not a readable WAV, AIFF or FLAC file");
    // The render holds at most two channel pointers, so only mono and stereo files go on.
    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw RenderError ("cannot render " + path + ": it has " + std::to_string (reader->numChannels)
                           + " channels; the plug-in takes mono or stereo");
    if (reader->lengthInSamples <= 0)
        throw RenderError ("input file holds no audio: " + path);
    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        throw RenderError ("input file is too long: " + path);
    // Written as a negated range so that a NaN rate, which fails both comparisons, is rejected
    // too.
    if (! (reader->sampleRate >= 8000.0 && reader->sampleRate <= 384000.0))
        throw RenderError ("input file has an unsupported sample rate: " + path);

    juce::AudioBuffer<float> buffer (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    // The two flags copy the reader's left and right channels into the buffer's first two
    // channels.
    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        throw RenderError ("cannot read " + path + ": the audio data is damaged");
    // The file's rate replaces whatever rate the caller passed in.
    sampleRate = reader->sampleRate;
    return buffer;
}

// Writes under a temporary name and renames at the end, so that a failed run never leaves a
// partial file under the name asked for.
void writeWav (const juce::File& target, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const auto name = target.getFullPathName().toStdString();
    if (! target.getParentDirectory().isDirectory())
        throw RenderError ("cannot write " + name + ": its folder does not exist");

    // For out.wav the temporary is .out.wav.partial in the same folder, so the final rename stays
    // within one directory.
    const auto temporary = target.getSiblingFile ("." + target.getFileName() + ".partial");
    // A leftover temporary of the same name is removed first.
    temporary.deleteFile();

    bool written = false;
    {
        // The enclosing scope ends before the size check, because destroying the writer finishes
        // the file and closes the stream.
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (! stream->openedOk())
            throw RenderError ("cannot write " + name + ": " + stream->getStatus().getErrorMessage().toStdString());

        juce::WavAudioFormat wav;
       #if JUCE_MAJOR_VERSION >= 8
        // JUCE 8's writer takes the stream through this pointer; on success the writer takes it
        // over.
        std::unique_ptr<juce::OutputStream> out (std::move (stream));
        const auto writer = wav.createWriterFor (out, juce::AudioFormatWriterOptions()
                                                          .withSampleRate (sampleRate)
                                                          .withNumChannels (audio.getNumChannels())
                                                          .withBitsPerSample (32)
                                                          .withSampleFormat (juce::AudioFormatWriterOptions::SampleFormat::floatingPoint));
       #else
        // 32 bits from the WAV writer are IEEE floats.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), 32, {}, 0));
        if (writer != nullptr)
            stream.release();  // the writer owns it now
       #endif
        if (writer != nullptr)
            written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // Only the sample data is counted: 144000 stereo frames need 1152000 bytes, and the header
    // makes a complete file larger still.
    const auto expectedBytes = static_cast<juce::int64> (audio.getNumSamples()) * audio.getNumChannels() * 4;
    if (! written || temporary.getSize() < expectedBytes)
    {
        temporary.deleteFile();
        throw RenderError ("cannot write " + name + ": writing the WAV data failed");
    }
    // On success the temporary takes the target's name, replacing any file already there.
    if (! temporary.moveFileTo (target))
    {
        temporary.deleteFile();
        throw RenderError ("cannot write " + name + ": renaming the finished file failed");
    }
}

//==============================================================================
struct Setting
{
    ParamID id;
    // A value from 0 to 1, used both for setParamNormalized and for the first block's parameter
    // changes.
    double normalized;
};

struct CharacterChoice
{
    // The choice's step; -1 marks the placeholder used when the plug-in has no character
    // parameter.
    int index;
    std::string name;
};

// Turns the command line's parameter values into normalised values, asking the plug-in's
// controller for each parameter's range and text conversion.
class ParameterMapper
{
public:
    // Holds a reference, so the instance must outlive the mapper.
    explicit ParameterMapper (const PluginInstance& instance) : plugin (instance) {}

    Setting map (const std::string& key, const std::string& text) const
    {
        const auto info = find (key);
        // A positive step count marks a discrete parameter; character is handled by character()
        // instead.
        if (info.stepCount > 0)
            throw RenderError ("--" + key + " is a choice; only --character is supported among choices");

        double plain = 0.0;
        if (! parseNumber (text, plain))
            throw RenderError ("--" + key + " takes a number, not '" + text + "'");

        // The range is read from the controller's text at both ends, since normalizedToPlain may
        // hand back the normalised value unchanged.
        const double low = plainAt (info, 0.0);
        const double high = plainAt (info, 1.0);
        const std::string units = toUtf8 (info.units);
        // min and max also accept a range that the controller shows in descending order.
        if (plain < std::min (low, high) || plain > std::max (low, high))
            throw RenderError ("--" + key + " " + text + " is outside its range "
                               + plug (low) + " to " + plug (high) + (units.empty() ? "" : " " + units));

        // The user's own text goes to the controller, which decides the normalised value; the
        // number parsed above served only the range check.
        const auto normalized = plugin.textToValue (info.id, text);
        if (! normalized)
            throw RenderError ("the plug-in does not accept '" + text + "' for --" + key);
        return { info.id, *normalized };
    }

    std::vector<CharacterChoice> characters() const
    {
        const auto info = find ("character");
        std::vector<CharacterChoice> all;
        // stepCount + 1 choices: with 3 steps, indices 0 to 3 map to 0, 1/3, 2/3 and 1. A
        // parameter with no steps gives a single entry at 0.
        for (int i = 0; i <= info.stepCount; ++i)
            all.push_back ({ i, plugin.valueToText (info.id, normalizedIndex (info, i)) });
        return all;
    }

    // A name (any letter case) or an index.
    CharacterChoice character (const std::string& text) const
    {
        const auto all = characters();
        // A name match wins over an index, so a choice whose name is a number is found by name
        // first.
        for (const auto& choice : all)
            if (lowerCase (choice.name) == lowerCase (text))
                return choice;

        double index = 0.0;
        // The index must be a whole number within the list: with four choices, both "1.5" and "4"
        // are refused.
        if (parseNumber (text, index) && index == std::floor (index) && index >= 0 && index < (double) all.size())
            return all[static_cast<size_t> (index)];

        std::string known;
        for (const auto& choice : all)
            known += (known.empty() ? "" : ", ") + choice.name;
        throw RenderError ("unknown character '" + text + "' (known: " + known + ", or an index 0 to "
                           + std::to_string (all.size() - 1) + ")");
    }

    Setting characterSetting (int index) const
    {
        const auto info = find ("character");
        return { info.id, normalizedIndex (info, index) };
    }

private:
    const PluginInstance& plugin;

    Steinberg::Vst::ParameterInfo find (const std::string& key) const
    {
        if (auto info = plugin.findParameter (key))
            return *info;

        std::string known;
        // The list of known keys leaves out the bypass parameter.
        for (const auto& info : plugin.parameters())
            if ((info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) == 0)
                known += (known.empty() ? "" : ", ") + PluginInstance::parameterKey (info);
        throw RenderError ("unknown parameter --" + key + " (known: " + known + ")");
    }

    static double normalizedIndex (const Steinberg::Vst::ParameterInfo& info, int index)
    {
        // A parameter with no steps maps every index to 0.
        return info.stepCount > 0 ? static_cast<double> (index) / info.stepCount : 0.0;
    }

    double plainAt (const Steinberg::Vst::ParameterInfo& info, double normalized) const
    {
        double value = 0.0;
        const auto text = plugin.valueToText (info.id, normalized);
        if (! parseNumber (text, value))
            throw RenderError ("the plug-in shows no number for the range of --" + PluginInstance::parameterKey (info));
        return value;
    }

    static std::string plug (double value)
    {
        char text[32];
        // %g gives short forms such as 20000, 0.5 or 1e+06.
        std::snprintf (text, sizeof (text), "%g", value);
        return text;
    }
};

//==============================================================================
juce::AudioBuffer<float> render (Module& module, const juce::AudioBuffer<float>& input, double sampleRate,
                                 int blockSize, const std::vector<Setting>& settings,
                                 std::optional<double> tailSeconds)
{
    // A fresh instance on each call, so each render starts from the plug-in's initial state rather
    // than from the previous character's.
    PluginInstance plugin (module);
    const int channels = input.getNumChannels();

    // The same arrangement on both sides, since process() takes one channel count for both input
    // and output.
    const auto arrangement = channels == 1 ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;
    if (plugin.setBusArrangements (arrangement, arrangement) != Steinberg::kResultOk)
        throw RenderError (std::string ("the plug-in refuses ") + (channels == 1 ? "mono" : "stereo") + " input and output");
    // kOffline tells the plug-in that the blocks do not arrive in real time.
    if (plugin.setupProcessing (sampleRate, blockSize, Steinberg::Vst::kOffline) != Steinberg::kResultOk)
        throw RenderError ("the plug-in refuses to process at " + std::to_string (sampleRate) + " Hz");

    // As a host restoring a session: the controller learns the values first, and the first
    // block hands them to the processor.
    ParameterChanges firstBlockChanges;
    for (const auto& setting : settings)
    {
        // Each value goes to the controller now and to the processor as a change at offset 0 of
        // the first block.
        plugin.setParamNormalized (setting.id, setting.normalized);
        firstBlockChanges.add (setting.id, 0, setting.normalized);
    }

    // With no --tail the render runs until the output has stayed below the tail threshold for
    // a second, at least as long as the tail the plug-in reports and at most a minute: a
    // character's feedback can ring on longer than the reported tail.
    const int inputLength = input.getNumSamples();
    // tailSamples() / sampleRate * sampleRate comes back to the reported sample count. Example at
    // 48000 Hz: a 144000-sample input with a reported tail of 24000 gives a minimum of 168000, a
    // maximum of 3024000 and a quiet window of 48000. With --tail 2, both limits are 240000.
    const int minimumLength = inputLength + static_cast<int> (std::ceil ((tailSeconds ? *tailSeconds : plugin.tailSamples() / sampleRate) * sampleRate));
    const int maximumLength = tailSeconds ? minimumLength : inputLength + static_cast<int> (std::ceil (60.0 * sampleRate));
    const int quietWindow = static_cast<int> (std::ceil (sampleRate));
    const float threshold = static_cast<float> (std::pow (10.0, tailThresholdDb / 20.0));

    std::vector<std::vector<float>> rendered (static_cast<size_t> (channels));
    std::vector<std::vector<float>> blockIn (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (blockSize)));
    std::vector<std::vector<float>> blockOut (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (blockSize)));

    if (plugin.setActive (true) != Steinberg::kResultOk)
        throw RenderError ("the plug-in failed to activate");
    plugin.setProcessing (true);

    const float* in[2] {};
    float* out[2] {};
    int position = 0;
    int lastLoud = 0;  // one past the last output sample at or above the threshold
    while (position < maximumLength)
    {
        // The quiet second is counted from the later of the last loud sample and the end of the
        // input, so silence within the input never ends the render.
        if (position >= minimumLength && position - std::max (lastLoud, inputLength) >= quietWindow)
            break;

        // The last block may be shorter, so the output never exceeds maximumLength.
        const int n = std::min (blockSize, maximumLength - position);
        const int available = std::max (0, std::min (n, inputLength - position));
        for (int ch = 0; ch < channels; ++ch)
        {
            auto& block = blockIn[static_cast<size_t> (ch)];
            // The whole block is cleared each time, so the plug-in receives silence once the input
            // runs out.
            std::fill (block.begin(), block.end(), 0.0f);
            if (available > 0)
                std::copy_n (input.getReadPointer (ch, position), available, block.begin());
            // in and out have two slots; channels is 1 or 2, from readInput's check or from the
            // stereo default signal.
            in[ch] = block.data();
            out[ch] = blockOut[static_cast<size_t> (ch)].data();
        }

        // Parameter changes go only with the block at position 0.
        if (plugin.process (in, out, channels, n, position == 0 ? &firstBlockChanges : nullptr) != Steinberg::kResultOk)
            throw RenderError ("the plug-in failed to process a block");

        for (int ch = 0; ch < channels; ++ch)
        {
            auto& destination = rendered[static_cast<size_t> (ch)];
            destination.insert (destination.end(), out[ch], out[ch] + n);
            // The negated comparison counts a NaN sample as loud.
            for (int k = 0; k < n; ++k)
                if (! (std::abs (out[ch][k]) < threshold))
                    lastLoud = std::max (lastLoud, position + k + 1);
        }
        position += n;
    }

    // The output is exactly as long as what was rendered: whole blocks, except where maximumLength
    // shortened the last one.
    juce::AudioBuffer<float> output (channels, position);
    for (int ch = 0; ch < channels; ++ch)
        output.copyFrom (ch, 0, rendered[static_cast<size_t> (ch)].data(), position);

    // Processing stops and the plug-in deactivates before the instance is destroyed at the end of
    // the function.
    plugin.setProcessing (false);
    plugin.setActive (false);
    return output;
}

std::string summaryLine (const std::string& file, const std::string& character, const RenderStats& stats)
{
    char text[512];
    // snprintf cuts the line to 511 characters.
    if (stats.tailCutOff)
        std::snprintf (text, sizeof (text),
                       "%s: character %s, peak %.1f dBFS, rms %.1f dBFS, tail > %.2f s (still sounding when the render ended)",
                       file.c_str(), character.c_str(), stats.peakDb, stats.rmsDb, stats.tailSeconds);
    else
        std::snprintf (text, sizeof (text), "%s: character %s, peak %.1f dBFS, rms %.1f dBFS, tail %.2f s",
                       file.c_str(), character.c_str(), stats.peakDb, stats.rmsDb, stats.tailSeconds);
    return text;
}

int run (const std::vector<std::string>& arguments)
{
    const auto options = parseRenderOptions (arguments);
    if (options.showHelp)
    {
        std::cout << renderUsage();
        return 0;
    }

    std::string pluginPath = options.pluginPath;
   #ifdef CORVELANE_DEFAULT_PLUGIN
    // The build-time default plug-in path applies only when --plugin is absent.
    if (pluginPath.empty())
        pluginPath = CORVELANE_DEFAULT_PLUGIN;
   #endif
    if (pluginPath.empty())
        throw UsageError ("no plug-in given: use --plugin PATH");

    // 48000 Hz unless a rate is given; readInput then replaces it with the input file's own rate.
    double sampleRate = options.sampleRate.value_or (48000.0);
    const auto input = options.inputPath ? readInput (*options.inputPath, sampleRate) : makeDefaultSignal (sampleRate);

    // The input is read before the module loads, so a bad input file fails without the plug-in
    // being loaded.
    Module module (pluginPath);

    // Every value is checked against the plug-in before anything is rendered.
    std::vector<Setting> settings;
    std::vector<CharacterChoice> characters;
    std::vector<Setting> characterSettings;  // one per entry of `characters`, or none
    {
        // A probe instance used only for checking and mapping values; it is destroyed at the end
        // of this scope, before any render creates its own.
        PluginInstance probe (module);
        ParameterMapper mapper (probe);
        for (const auto& [key, value] : options.parameters)
            settings.push_back (mapper.map (key, value));

        // "all" renders every choice and a given name or index renders one. Otherwise the first
        // choice is rendered, or a placeholder named "-" when the plug-in has no character
        // parameter.
        if (options.character && *options.character == "all")
            characters = mapper.characters();
        else if (options.character)
            characters.push_back (mapper.character (*options.character));
        else if (probe.findParameter ("character"))
            characters.push_back (mapper.characters().front());
        else
            characters.push_back ({ -1, "-" });

        // Only the placeholder has a negative index, and it only ever stands alone, so
        // characterSettings is either parallel to characters or empty.
        for (const auto& choice : characters)
            if (choice.index >= 0)
                characterSettings.push_back (mapper.characterSetting (choice.index));
    }

    juce::File outputFolder;
    if (options.outputDir)
    {
        outputFolder = fileFromArgument (*options.outputDir);
        // An existing folder is used as it is; a missing one is created.
        if (! outputFolder.isDirectory() && ! outputFolder.createDirectory())
            throw RenderError ("cannot create the output folder " + *options.outputDir);
    }
    if (options.outputPath && ! fileFromArgument (*options.outputPath).getParentDirectory().isDirectory())
        throw RenderError ("cannot write " + *options.outputPath + ": its folder does not exist");

    for (size_t i = 0; i < characters.size(); ++i)
    {
        const auto& choice = characters[i];
        std::vector<Setting> these;
        // The character's value goes first, then the values from the command line.
        if (i < characterSettings.size())
            these.push_back (characterSettings[i]);
        these.insert (these.end(), settings.begin(), settings.end());

        const auto output = render (module, input, sampleRate, options.blockSize, these, options.tailSeconds);
        const auto stats = analyse (input, output, sampleRate);
        // Non-finite output ends the run before any file for this character is written.
        if (! stats.finite)
            throw RenderError ("the plug-in produced non-finite samples for character " + choice.name);

        std::string shownName;
        juce::File target;
        if (options.outputPath)
        {
            target = fileFromArgument (*options.outputPath);
            shownName = *options.outputPath;
        }
        else
        {
            char fileName[128];
            // Names such as "02-hall.wav" for a choice at index 2 named Hall; the placeholder's -1
            // becomes 00.
            std::snprintf (fileName, sizeof (fileName), "%02d-%s.wav", std::max (choice.index, 0), lowerCase (choice.name).c_str());
            target = outputFolder.getChildFile (fileName);
            shownName = (juce::File::addTrailingSeparator (juce::String (*options.outputDir)) + juce::String (fileName)).toStdString();
        }

        // Written before the summary line, so each printed line stands for a finished file.
        writeWav (target, output, sampleRate);
        std::cout << summaryLine (shownName, choice.name, stats) << std::endl;
    }

    return 0;
}

} // namespace

int main (int argc, char* argv[])
{
    // argv[0], the program name, is left out.
    std::vector<std::string> arguments (argv + 1, argv + argc);
    try
    {
        return run (arguments);
    }
    catch (const UsageError& e)
    {
        // Usage errors exit with 2 and every other failure with 1, each after one line on standard
        // error.
        std::cerr << "corvelane-render: " << e.what() << std::endl;
        return 2;
    }
    catch (const std::exception& e)
    {
        std::cerr << "corvelane-render: " << e.what() << std::endl;
        return 1;
    }
}
