// Verification reads export.pdb from whatever stick is plugged in.
#include "engine/library/export/PdbWriter.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorvan::fuzz
{
namespace
{
int run(const uint8_t* data, size_t size)
{
    const auto summary = PdbWriter::inspect(data, size);
    return (int)summary.titles.size();
}

std::string bytesOf(const juce::File& file)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    return std::string(static_cast<const char*>(data.getData()), data.getSize());
}

std::vector<std::string> seeds()
{
    PdbWriter writer;
    PdbWriter::Playlist playlist{1, 0, 0, false, "Set", {}};
    const char* titles[] = {"Intro", "Caf\xc3\xa9", "\xf0\x9f\x8e\x89 Party",
                            "A long title that takes the long ASCII "
                            "form because it is one hundred and twenty-seven characters long or more, padded out.."};
    // The id also picks the artist: tracks 1 and 3 use "Artist 1", 2 and 4 use "Artist 0", so
    // addArtist is called again with names it has already been given.
    int id = 1;
    for (const auto* title : titles)
    {
        PdbWriter::Track track;
        track.trackId = id;
        track.artistId = writer.addArtist("Artist " + juce::String(id % 2));
        track.albumId = writer.addAlbum("Album", track.artistId);
        track.title = juce::CharPointer_UTF8(title);
        track.filePath = "/Contents/Artist/Track " + juce::String(id) + ".mp3";
        track.fileName = "Track " + juce::String(id) + ".mp3";
        track.tempo = 120.0 + id;
        writer.addTrack(track);
        playlist.trackIds.push_back(id++);
    }
    writer.addPlaylist(playlist);

    // The temporary file is deleted when this object goes out of scope, so its bytes are read into
    // memory here, before the return.
    const juce::TemporaryFile file(".pdb");
    writer.write(file.getFile());
    const auto whole = bytesOf(file.getFile());

    // The header and the track table alone (its empty first page and its rows), so
    // mutations land on the bytes that matter more often.
    auto compact = whole.substr(0, 3 * 4096);
    // Writes the lowest byte first on every host: 3 becomes 03 00 00 00.
    auto putU32 = [&compact](size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            compact[at + (size_t)i] = (char)(value >> (8 * i));
    };
    putU32(0x08, 1);
    putU32(0x0C, 3);
    // Keeps the first 0x1C + 16 = 44 bytes and fills the next 4052 with zeros, which makes 4096
    // again, so the later pages stay at their offsets. The fields patched above lie within the 44
    // bytes kept.
    return {whole, compact.substr(0, 0x1C + 16) + std::string(4096 - 0x1C - 16, '\0') + compact.substr(4096)};
}
} // namespace

const Target pdbInspect{"pdb_inspect", &run, &seeds};
} // namespace zorvan::fuzz
