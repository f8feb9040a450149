// export_sample_stick DIR: exports the CDJ test library (tests/library/CdjSampleLibrary.h)
// to DIR, for looking at the stick by hand or in a player, or for reading it with
// tests/library/cdj_reader.py. Prints the status line; exits 0 when the export
// succeeded (it verifies the stick itself).
#include "engine/library/export/CdjExport.h"
#include "tests/library/CdjSampleLibrary.h"

#include <iostream>

using namespace zorvan;

int main(int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: export_sample_stick DIR\n";
        return 2;
    }
    const juce::File destination(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!destination.createDirectory().wasOk())
    {
        std::cerr << "cannot create " << destination.getFullPathName() << "\n";
        return 1;
    }

    const auto work =
        juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvan-sample-stick", "");
    work.createDirectory();
    int exitCode = 1;
    {
        TrackLibrary library;
        if (!library.open(work.getChildFile("library.db")))
        {
            std::cerr << "cannot open a library in " << work.getFullPathName() << "\n";
        }
        else if (const auto tracks = cdjsample::build(library, work.getChildFile("music")); tracks.empty())
        {
            std::cerr << "cannot make the sample tracks (is ffmpeg installed?)\n";
        }
        else
        {
            const auto result = CdjExport::exportTracks(library, tracks, destination, "Sample Stick", {});
            std::cout << result.describe() << std::endl;
            exitCode = result.error.isEmpty() ? 0 : 1;
        }
    }
    work.deleteRecursively();
    return exitCode;
}
