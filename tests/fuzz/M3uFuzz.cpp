// An ".m3u" playlist from any drive: UTF-8 or Latin-1, NULs, any line ends.
#include "engine/library/import/ImportText.h"
#include "engine/library/import/VirtualDjImporter.h"
#include "tests/fuzz/FuzzTarget.h"

#include <cstdlib>

namespace zorvan::fuzz
{
namespace
{
int run(const uint8_t* data, size_t size)
{
    const auto text = importText::fromUtf8OrLatin1(reinterpret_cast<const char*>(data), size);
    int relocated = 0;
    const auto playlist = VirtualDjImporter::parseM3u("list", text, juce::File("/nonexistent-zorvan-drive"), relocated);
    // Blank lines and lines starting with '#' must not come out as paths, whatever the line ends
    // or encoding.
    for (const auto& path : playlist.paths)
        if (path.isEmpty() || path.startsWithChar('#'))
            std::abort();
    return 0;
}

// Takes the length from the array, less the closing NUL, so a seed can hold NULs of its own;
// building a string from a bare pointer would stop at the first.
template <size_t size> std::string bytesOf(const char (&text)[size])
{
    return std::string(text, size - 1);
}

std::vector<std::string> seeds()
{
    return {"#EXTM3U\r\n#EXTINF:300,Artist - Title\r\nD:\\Music\\a.mp3\r\n/music/b.mp3\r\n\r\n",
            bytesOf("\xef\xbb\xbf#EXTM3U\nCaf\xc3\xa9.mp3\n"), bytesOf("C:\\M\xfasica\\a.mp3\n\x00\x00x.mp3\r"),
            "  \t \n#only comments\n", ""};
}
} // namespace

const Target m3uPlaylist{"m3u_playlist", &run, &seeds};
} // namespace zorvan::fuzz
