#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The music a soak run plays: at least 200 tracks of several tempos in style folders
// under the Music folder, the program's track library holding them with a few crates,
// a `tracks` folder whose track the program loads and plays at start, and a sampler
// bank. Everything is generated, the same way every time, so that a run can be
// replayed.
//
// Eight renders (one per tempo, with a chord of its own) are written once; the tracks
// are hard links to them under different names, which the library keeps apart by path.
namespace zorvan::soak
{
struct SoakLibrary
{
    juce::File musicFolder;        // the style folders
    juce::StringArray trackPaths;  // every track, in the library's order of import
    juce::StringArray folderNames; // the style folders' names
    juce::StringArray searchWords; // words the titles, artists and genres hold
    juce::StringArray crateNames;  // the crates made here
    juce::File autoLoadFolder;     // the `tracks` folder beside the staged program
    juce::String failure;          // empty when everything was made
};

// Builds it all under the private HOME's Music and data folders and `stage`; the
// library database must not be open elsewhere.
SoakLibrary makeSoakLibrary(const juce::File& stage, int trackCount);
} // namespace zorvan::soak
