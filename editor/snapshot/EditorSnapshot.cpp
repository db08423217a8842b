// Renders the real editor, on a real processor, for each character to PNG files: the pictures in
// the documentation come from here. Needs a display (run it under xvfb-run -a on a headless box).
//
//   corvelane-editor-snapshot <output folder> [character name ...]
//   corvelane-editor-snapshot <file.png> [character name]
//
// The first form writes <output folder>/editor-<name>.png (name in lower case) for the named
// characters, or for all ten when none is named. The second writes one picture to the file, of
// "Tape" unless a character is named; docs/editor.png is made this way.
#include "CharacterPresets.h"
#include "CorvelaneEditor.h"
#include "CorvelaneProcessor.h"

#include <iostream>

namespace
{
bool writeSnapshot (int character, const juce::File& file)
{
    CorvelaneProcessor processor;
    auto* parameter = processor.apvts.getParameter ("character");
    parameter->setValueNotifyingHost (parameter->convertTo0to1 ((float) character));

    CorvelaneEditor editor (processor);
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (! out.openedOk() || ! png.writeImageToStream (image, out))
    {
        std::cerr << "corvelane-editor-snapshot: cannot write " << file.getFullPathName() << "\n";
        return false;
    }
    std::cout << file.getFullPathName() << "\n";
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::cerr << "usage: corvelane-editor-snapshot <output folder> [character name ...]\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;

    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (juce::CharPointer_UTF8 (argv[1])));
    const bool singleFile = target.hasFileExtension ("png");
    const auto folder = singleFile ? target.getParentDirectory() : target;
    if (! folder.createDirectory())
    {
        std::cerr << "corvelane-editor-snapshot: cannot create " << folder.getFullPathName() << "\n";
        return 1;
    }

    juce::Array<int> characters;
    for (int i = 2; i < argc; ++i)
    {
        int found = -1;
        for (int c = 0; c < numCharacters; ++c)
            if (juce::String (characterPresets[c].name).equalsIgnoreCase (argv[i]))
                found = c;
        if (found < 0)
        {
            std::cerr << "corvelane-editor-snapshot: unknown character '" << argv[i] << "'\n";
            return 2;
        }
        characters.add (found);
    }
    if (singleFile)
    {
        if (characters.size() > 1)
        {
            std::cerr << "corvelane-editor-snapshot: one character for one file\n";
            return 2;
        }
        return writeSnapshot (characters.isEmpty() ? 0 : characters[0], target) ? 0 : 1;
    }

    if (characters.isEmpty())
        for (int c = 0; c < numCharacters; ++c)
            characters.add (c);

    for (int c : characters)
        if (! writeSnapshot (c, folder.getChildFile ("editor-" + juce::String (characterPresets[c].name).toLowerCase() + ".png")))
            return 1;
    return 0;
}
