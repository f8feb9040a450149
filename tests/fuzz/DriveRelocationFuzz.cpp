// Drive-letter paths from another computer, looked up again under a drive root.
#include "engine/library/import/ImportText.h"
#include "engine/library/import/VirtualDjImporter.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
// A small drive made once per process: Music/a.mp3 and Music/Sub/b.mp3, and a file
// beside the drive that no entry may reach.
struct Drive
{
    Drive()
    {
        drive.getChildFile("Music/Sub").createDirectory();
        drive.getChildFile("Music/a.mp3").replaceWithText("a");
        drive.getChildFile("Music/Sub/b.mp3").replaceWithText("b");
        base.getChildFile("outside.mp3").replaceWithText("outside");
    }
    ~Drive() { base.deleteRecursively(); }

    const juce::File base = juce::File::createTempFile("zorvan-relocation");
    const juce::File drive = base.getChildFile("drive");
};

const juce::File& driveRoot()
{
    static const Drive made;
    return made.drive;
}

int run(const uint8_t* data, size_t size)
{
    const auto path = importText::fromUtf8Lossy(reinterpret_cast<const char*>(data), size);
    int relocated = 0;
    const auto result = relocateToDriveRoot(path, driveRoot(), relocated);
    if (relocated > 1 || (relocated == 1) == (result == path))
        std::abort();
    if (relocated == 1 && !result.startsWith(driveRoot().getFullPathName() + "/"))
        std::abort();
    return 0;
}

std::vector<std::string> seeds()
{
    return {
        "D:\\Music\\a.mp3", "C:/Music/Sub/b.mp3", "E:\\\\/Music\\Sub\\..\\a.mp3", "D:..\\outside.mp3", "Z:~/x", "C:",
        "/Music/a.mp3"};
}
} // namespace

const Target driveRelocation{"drive_relocation", &run, &seeds};
} // namespace zorvan::fuzz
