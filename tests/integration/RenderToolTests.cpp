// corvelane-render run as a user runs it: what it writes, and how it refuses bad input.

#include "BundleTestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <sys/wait.h>

namespace fs = std::filesystem;

namespace
{
struct RunResult
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads the whole file in binary mode, so the tool's own newlines reach countLines unchanged. If
// the file cannot be opened, nothing is inserted and the result is empty.
std::string readText (const fs::path& path)
{
    std::ifstream stream (path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Wraps an argument in single quotes for the POSIX shell that std::system runs. Each embedded
// quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'. Paths with spaces
// or shell characters then reach the tool unchanged.
std::string quoted (const std::string& argument)
{
    std::string result = "'";
    for (char c : argument)
        result += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return result + "'";
}

// A folder of its own for each run; the tool's output goes to files outside it, so the
// folder shows exactly what the tool left behind.
class RenderToolTest : public ::testing::Test
{
protected:
    // The tool is only ever pointed into root/work, while the stdout and stderr captures land in
    // root itself. That keeps them out of filesInDir, and TearDown removes both with root.
    void SetUp() override
    {
        root = makeTemporaryFolder();
        dir = root / "work";
        fs::create_directories (dir);
    }

    void TearDown() override { fs::remove_all (root); }

    // Builds one shell line: the tool path from CORVELANE_RENDER_TOOL and each quoted argument.
    // The two redirections truncate the capture files, so the text read back after std::system
    // returns belongs to this run only.
    RunResult run (const std::vector<std::string>& arguments) const
    {
        std::string command = quoted (CORVELANE_RENDER_TOOL);
        for (const auto& argument : arguments)
            command += " " + quoted (argument);
        command += " >" + quoted ((root / "stdout").string()) + " 2>" + quoted ((root / "stderr").string());

        RunResult result;
        const int status = std::system (command.c_str());
        // std::system returns a wait status on POSIX. Any status that is not a normal exit, such
        // as death by a signal, maps to -1, which still counts as non-zero in the bad-input test.
        result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        result.out = readText (root / "stdout");
        result.err = readText (root / "stderr");
        return result;
    }

    // Lists every file and folder under dir recursively, relative to dir. A folder made by the
    // tool shows as both "all" and "all/00-tape.wav", so comparing sets before and after a run
    // catches any stray or temporary file.
    std::set<std::string> filesInDir() const
    {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator (dir))
            names.insert (fs::relative (entry.path(), dir).string());
        return names;
    }

    std::string path (const std::string& name) const { return (dir / name).string(); }

    fs::path root, dir;
};

// All fields stay zero or empty when readWav cannot open the file, so later expectations fail on
// values instead of crashing.
struct WavContent
{
    double sampleRate = 0;
    int channels = 0;
    unsigned int bitsPerSample = 0;
    bool floatingPoint = false;
    juce::AudioBuffer<float> audio;
};

WavContent readWav (const std::string& file)
{
    WavContent content;
    juce::WavAudioFormat wav;
    // The true flag lets JUCE delete the stream if opening fails. On success the reader owns the
    // stream and frees it with itself.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::FileInputStream (juce::File (juce::String (file))), true));
    if (reader == nullptr)
        return content;
    content.sampleRate = reader->sampleRate;
    content.channels = static_cast<int> (reader->numChannels);
    content.bitsPerSample = reader->bitsPerSample;
    content.floatingPoint = reader->usesFloatingPointData;
    content.audio.setSize (content.channels, static_cast<int> (reader->lengthInSamples));
    // Reads every sample from position 0 into the buffer sized just above, filling both left and
    // right channels where present.
    reader->read (&content.audio, 0, content.audio.getNumSamples(), 0, true, true);
    return content;
}

// Returns false at the first NaN or infinity in any channel. An empty buffer counts as finite.
bool allFinite (const juce::AudioBuffer<float>& audio)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int n = 0; n < audio.getNumSamples(); ++n)
            if (! std::isfinite (audio.getSample (ch, n)))
                return false;
    return true;
}

// Counts '\n' characters, so one finished line gives 1. A last line without a newline is not
// counted.
int countLines (const std::string& text)
{
    return static_cast<int> (std::count (text.begin(), text.end(), '\n'));
}

// Writes a 16-bit mono WAV: a sine of amplitude 0.5 advancing 0.05 radians per sample for the
// first quarter, then silence. For example, 44100 samples give 11025 of tone and 33075 of silence.
void writeMonoSine (const std::string& file, double sampleRate, int samples)
{
    juce::AudioBuffer<float> audio (1, samples);
    for (int n = 0; n < samples; ++n)
        audio.setSample (0, n, n < samples / 4 ? 0.5f * std::sin (0.05f * static_cast<float> (n)) : 0.0f);

    juce::WavAudioFormat wav;
   #if JUCE_MAJOR_VERSION >= 8
    std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (juce::File (juce::String (file)));
    const auto writer = wav.createWriterFor (stream, juce::AudioFormatWriterOptions().withSampleRate (sampleRate).withNumChannels (1).withBitsPerSample (16));
   #else
    auto* stream = new juce::FileOutputStream (juce::File (juce::String (file)));
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, sampleRate, 1, 16, {}, 0));
   #endif
    // ASSERT_NE returns only from this helper. The file is finished when the writer is destroyed
    // at the end of the function, before the tool reads it.
    ASSERT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, samples);
}
} // namespace

//==============================================================================
TEST_F (RenderToolTest, BadInputGivesOneLineAndNoOutput)
{
    // The file exists but holds text, so it fails both as WAV input ("cannot read") and as a
    // library ("cannot load").
    std::ofstream (dir / "noise.wav") << "this is no audio file\n";

    const struct
    {
        const char* what;
        std::vector<std::string> arguments;
        const char* expectedWords;
    } cases[] = {
        { "missing input file", { "--in", path ("missing.wav"), "--out", path ("o.wav") }, "not found" },
        { "unreadable input file", { "--in", path ("noise.wav"), "--out", path ("o.wav") }, "cannot read" },
        { "unknown parameter", { "--out", path ("o.wav"), "--colour", "3" }, "unknown parameter --colour" },
        { "unparsable value", { "--out", path ("o.wav"), "--mix", "lots" }, "takes a number" },
        { "half a number", { "--out", path ("o.wav"), "--time", "500ms" }, "takes a number" },
        { "value outside the range", { "--out", path ("o.wav"), "--time", "5" }, "outside its range" },
        { "unknown character name", { "--out", path ("o.wav"), "--character", "Jazz" }, "unknown character 'Jazz'" },
        { "character index past the last", { "--out", path ("o.wav"), "--character", "10" }, "unknown character" },
        { "plug-in path that does not exist", { "--plugin", path ("none.vst3"), "--out", path ("o.wav") }, "not found" },
        { "plug-in that is no library", { "--plugin", path ("noise.wav"), "--out", path ("o.wav") }, "cannot load" },
        { "library that is no plug-in", { "--plugin", CORVELANE_NOT_A_PLUGIN, "--out", path ("o.wav") }, "GetPluginFactory" },
        { "stray argument", { "--out", path ("o.wav"), "extra" }, "unexpected argument" },
        { "option without its value", { "--out" }, "needs a value" },
        { "no output", { "--mix", "50" }, "no output" },
        { "zero block size", { "--out", path ("o.wav"), "--block", "0" }, "--block" },
        { "all characters into one file", { "--out", path ("o.wav"), "--character", "all" }, "--out-dir" },
        { "output folder that does not exist", { "--out", path ("nowhere/o.wav") }, "folder does not exist" },
    };

    // For each case the run must exit non-zero with empty stdout. Stderr must be exactly one line
    // with the tool prefix and the expected words, and the work folder must be unchanged; for
    // example, "nowhere/o.wav" must not create "nowhere".
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = filesInDir();
        const auto result = run (c.arguments);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.out.empty()) << result.out;
        EXPECT_EQ (countLines (result.err), 1) << result.err;
        // rfind with start position 0 can only match at 0, so this is a starts-with test.
        EXPECT_EQ (result.err.rfind ("corvelane-render: ", 0), 0u) << result.err;
        EXPECT_NE (result.err.find (c.expectedWords), std::string::npos) << result.err;
        EXPECT_EQ (filesInDir(), before);
    }
}

TEST_F (RenderToolTest, DefaultSignalRendersToAFiniteFloatWav)
{
    // With no --in the tool renders its built-in signal, and --tail 2 adds two seconds after it.
    const auto result = run ({ "--out", path ("default.wav"), "--tail", "2" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_TRUE (result.err.empty()) << result.err;
    EXPECT_EQ (countLines (result.out), 1);
    // With no --character given, the report names Tape.
    EXPECT_EQ (result.out.rfind (path ("default.wav") + ": character Tape, peak ", 0), 0u) << result.out;
    EXPECT_NE (result.out.find (" dBFS, rms "), std::string::npos);
    EXPECT_NE (result.out.find (", tail "), std::string::npos);

    // Nothing else is left behind, a temporary file least of all.
    EXPECT_EQ (filesInDir(), std::set<std::string> { "default.wav" });

    const auto wav = readWav (path ("default.wav"));
    EXPECT_EQ (wav.sampleRate, 48000.0);
    EXPECT_EQ (wav.channels, 2);
    EXPECT_EQ (wav.bitsPerSample, 32u);
    EXPECT_TRUE (wav.floatingPoint);
    // 3 s of built-in signal and the 2 s tail asked for, at 48 kHz.
    EXPECT_EQ (wav.audio.getNumSamples(), (3 + 2) * 48000);
    EXPECT_TRUE (allFinite (wav.audio));
    EXPECT_GT (wav.audio.getMagnitude (0, wav.audio.getNumSamples()), 0.01f);
    // The repeats carry on after the signal has ended.
    EXPECT_GT (wav.audio.getMagnitude (0, 3 * 48000 + 100, 24000), 0.001f);
}

TEST_F (RenderToolTest, InputFileKeepsItsRateAndChannels)
{
    // One second of mono input at 44.1 kHz. --feedback=20 exercises the name=value form, and
    // --tail 0.5 adds 22050 samples at the input's rate.
    writeMonoSine (path ("in.wav"), 44100.0, 44100);
    const auto result = run ({ "--in", path ("in.wav"), "--out", path ("out.wav"), "--character", "dub", "--time", "250",
                               "--feedback=20", "--tail", "0.5" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_NE (result.out.find ("character Dub"), std::string::npos) << result.out;

    const auto wav = readWav (path ("out.wav"));
    EXPECT_EQ (wav.sampleRate, 44100.0);
    EXPECT_EQ (wav.channels, 1);
    EXPECT_EQ (wav.audio.getNumSamples(), 44100 + 22050);
    EXPECT_TRUE (allFinite (wav.audio));
}

TEST_F (RenderToolTest, AllCharactersIntoAFolder)
{
    // The built-in signal rendered at 44.1 kHz: 3 s plus a 0.25 s tail, which is 132300 + 11025 =
    // 143325 samples per file.
    const auto result = run ({ "--character", "all", "--out-dir", path ("all"), "--sample-rate", "44100", "--tail", "0.25" });
    ASSERT_EQ (result.exitCode, 0) << result.err;
    EXPECT_EQ (countLines (result.out), 10) << result.out;

    // Indexed 0 to 9, giving file names such as "00-tape.wav" and "09-duck.wav".
    const char* names[] = { "tape", "bucket", "digital", "ping", "diffuse", "drift", "multi", "dub", "crush", "duck" };
    std::set<std::string> expectedFiles { "all" };
    for (int i = 0; i < 10; ++i)
    {
        char file[64];
        std::snprintf (file, sizeof (file), "all/%02d-%s.wav", i, names[i]);
        // Rebuilt through fs::path so the entry uses the same separator that filesInDir produces.
        expectedFiles.insert ((fs::path ("all") / fs::path (file).filename()).string());
        const auto wav = readWav (path (file));
        EXPECT_EQ (wav.audio.getNumSamples(), 3 * 44100 + 11025) << file;
        EXPECT_TRUE (allFinite (wav.audio)) << file;
    }
    EXPECT_EQ (filesInDir(), expectedFiles);
}
