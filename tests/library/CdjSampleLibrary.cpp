/*
 * Builds a fixed set of test tracks: one table row per track gives the metadata, and each row with
 * a file name gets a generated tone on disk. The rows become LibraryTrack entries in table order,
 * and cues, a grid and a loop are then stored in the library for three of them by index.
 * Reordering the table therefore means changing those indices too.
 */
#include "tests/library/CdjSampleLibrary.h"

#include "tests/support/Fixtures.h"

namespace zorvan::cdjsample
{
namespace
{
constexpr double sampleRate = 44100.0;

// A tone of the given length in the given format (by extension), made from a WAV.
bool makeAudio(const juce::File& file, double seconds, double frequency)
{
    const auto audio = fixtures::tone(frequency, seconds, sampleRate, 2, 0.5f);
    if (file.hasFileExtension("wav"))
        return fixtures::writeWav(file, audio, sampleRate);

    // Other formats go through a temporary WAV beside the target: "05 cafe.flac" is converted from
    // "05 cafe.source.wav". It is deleted whether or not the conversion worked, so the folder
    // keeps only the tracks.
    const auto wav = file.withFileExtension("source.wav");
    const bool made = fixtures::writeWav(wav, audio, sampleRate) && fixtures::convertWithFfmpeg(wav, file);
    wav.deleteFile();
    return made;
}

juce::String emoji(juce::juce_wchar c)
{
    return juce::String::charToString(c);
}
} // namespace

juce::String longTitle()
{
    // The opening words take 18 characters, so 109 of "x" follow.
    return juce::String("A Very Long Title ").paddedRight('x', 127);
}

std::vector<TrackLibrary::LibraryTrack> build(TrackLibrary& library, const juce::File& folder)
{
    struct Spec
    {
        const char* file;
        double seconds;
        juce::String title, artist, album, genre, key, camelot;
        double imported, analysed, knownDuration;
    };
    const auto party = "Party " + emoji(0x1f389);
    const auto djFire = "DJ " + emoji(0x1f525);
    const auto onlyEmoji = emoji(0x1f389) + emoji(0x1f389);
    // The last three numbers are the imported tempo, the analysed tempo and the known duration,
    // with 0.0 for unknown. The known duration can be 0.0 while the audio has a real length, as in
    // row two.
    const std::vector<Spec> specs = {
        {"01 intro.wav", 10.0, "Intro", "Artist A", "First Album", "House", "", "8A", 0.0, 120.0, 10.0},
        {"02 intro.wav", 10.0, "Intro", "Artist A", "First Album", "House", "Fm", "", 126.0, 0.0, 0.0},
        {nullptr, 0.0, "Streamed", "Artist B", "", "", "", "", 0.0, 0.0, 0.0},
        {"04 intro.wav", 8.0, "intro", "Artist A", "", "Techno", "", "5A", 0.0, 128.0, 8.0},
        {"05 cafe.flac", 6.0, juce::CharPointer_UTF8("Caf\xc3\xa9 del Mar"), juce::CharPointer_UTF8("Bj\xc3\xb6rk"),
         juce::CharPointer_UTF8("\xc3\x9cn\xc3\xaf"
                                "code"),
         "Chill", "Am", "", 124.5, 0.0, 6.0},
        {"06 party.mp3", 6.0, party, djFire, "", "", "", "11B", 0.0, 100.0, 6.0},
        {"07 long.wav", 6.0, longTitle(), "Artist B", "Shared", "Drum & Bass", "", "3A", 0.0, 174.0, 6.0},
        {"08 no tempo.wav", 6.0, "No Tempo", "Artist C", "Shared", "", "", "", 0.0, 0.0, 6.0},
        {"09 emoji.mp3", 6.0, onlyEmoji, "", "", "", "", "", 0.0, 90.0, 0.0},
    };

    std::vector<TrackLibrary::LibraryTrack> tracks;
    // Each row raises the pitch by a quarter, so no two files hold the same tone: 220 Hz, 275 Hz,
    // then 429.6875 Hz for the fourth, as the streaming row uses up a step.
    double frequency = 220.0;
    for (const auto& spec : specs)
    {
        TrackLibrary::LibraryTrack track;
        if (spec.file == nullptr)
        {
            track.path = "tidal:track:12345";
        }
        else
        {
            const auto file = folder.getChildFile(spec.file);
            // Giving up here comes before anything is saved to the library.
            if (!makeAudio(file, spec.seconds, frequency))
                return {};
            track.path = file.getFullPathName();
        }
        frequency *= 1.25;
        track.title = spec.title;
        track.artist = spec.artist;
        track.album = spec.album;
        track.genre = spec.genre;
        track.key = spec.key;
        track.camelotKey = spec.camelot;
        track.bpm = spec.imported;
        track.analysedBpm = spec.analysed;
        track.durationSeconds = spec.knownDuration;
        track.source = "tags";
        tracks.push_back(track);
    }

    const juce::File first(tracks[0].path);
    std::vector<TrackLibrary::StoredCue> cues;
    // Slot 8 is left out on purpose of the gap between 7 and 9. Cue times are the slot plus half a
    // second, so slot 9 lands at 9.5 s, still inside the 10 s track.
    for (const int slot : {0, 1, 2, 3, 4, 5, 6, 7, 9})
        cues.push_back({slot, 0.5 + slot, "cue " + juce::String(slot), 0xff00ff00u});
    library.saveCues(first, cues);
    library.saveGridOverride(juce::File(tracks[5].path), 128.0, 0.3);
    library.saveLoop(juce::File(tracks[6].path), 2.0, 4.0, 8.0, true);
    return tracks;
}
} // namespace zorvan::cdjsample
