// A VirtualDJ ".vdjfolder" virtual folder from any drive.
#include "engine/library/import/ImportText.h"
#include "engine/library/import/VirtualDjImporter.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
// Reads a folder path out of the input and collects the tracks under it from a fixed list of
// three, aborting if more than three come back or the relocation count moves from 0.
int run(const uint8_t* data, size_t size)
{
    const auto text = importText::fromUtf8Lossy(reinterpret_cast<const char*>(data), size);
    int relocated = 0;
    const auto folder = VirtualDjImporter::virtualFolderPath(text, juce::File("/nonexistent-zorvan-drive"), relocated);
    // One path on the drive, one with a Windows drive letter and one elsewhere, so different kinds
    // of folder path can match.
    std::vector<VirtualDjImporter::Track> tracks(3);
    tracks[0].path = "/nonexistent-zorvan-drive/Music/a.mp3";
    tracks[1].path = "D:\\Music\\b.mp3";
    tracks[2].path = "/other/c.mp3";
    const auto paths = VirtualDjImporter::tracksUnder(folder, tracks);
    if (paths.size() > 3 || relocated != 0)
        std::abort();
    return 0;
}

std::vector<std::string> seeds()
{
    // The last seed stops inside the attribute, after a character reference.
    return {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualFolder path=\"D:\\Music\" sort=\"1\"/>",
            "<VirtualFolder path=\"/nonexistent-zorvan-drive/music\"/>",
            "<folder path=\"C:/\"/>",
            "<VirtualFolder/>",
            "<!DOCTYPE v SYSTEM \"/etc/passwd\"><VirtualFolder path=\"/\"/>",
            "<VirtualFolder path=\"&#xE9;"};
}
} // namespace

const Target virtualDjFolder{"virtualdj_folder", &run, &seeds};
} // namespace zorvan::fuzz
