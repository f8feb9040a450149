/*
 * Builds the files and the database a soak run starts from. One render per style is written first,
 * the tracks are then linked to the renders, and only after that is the folder imported and the
 * crates filled from the track paths. The opening track and the sampler bank come last. The steps
 * depend on each other in this order, and most failures return at once with the reason in
 * `failure` and the fields filled so far.
 */
#include "bench/soak/SoakLibrary.h"

#include "engine/foundation/DataFolders.h"
#include "engine/library/database/TrackLibrary.h"
#include "engine/library/import/ImportJobs.h"
#include "tests/support/Fixtures.h"

#include <unistd.h>

namespace zorvan::soak
{
namespace
{
constexpr double sampleRate = 44100.0;
constexpr double trackSeconds = 75.0;

struct Style
{
    const char* folder;
    double bpm;
    std::vector<int> chord; // MIDI notes: each style its own key
    const char* extension;
};

// The position in this table ties a track to its audio: makeSoakLibrary() stores one render per
// entry in this order, and track i takes both its style and its render from i modulo the table's
// size. The first entry also supplies the opening track.
const Style styles[] = {
    {"House", 124.0, {57, 60, 64}, "wav"}, {"Techno", 128.0, {50, 53, 57}, "wav"},
    {"HipHop", 92.0, {55, 58, 62}, "wav"}, {"DrumAndBass", 174.0, {52, 55, 59}, "flac"},
    {"Pop", 118.0, {60, 64, 67}, "mp3"},   {"Trance", 138.0, {53, 57, 60}, "wav"},
    {"Disco", 110.0, {62, 66, 69}, "wav"}, {"Downtempo", 84.0, {48, 52, 55}, "ogg"},
};

const char* const artists[] = {"Amber Vale", "Kiro Lund",  "Nadia Frost", "Oskar Bright", "Tala Moon",
                               "Ivo Stark",  "Lena Quill", "Marco Dune",  "Suri Blaze",   "Pavel Orr"};
const char* const words[] = {"Night", "Sun",  "River", "Echo",  "Glass", "Fire",  "Velvet", "Storm",  "Neon",
                             "Dust",  "Gold", "Tide",  "Pulse", "Orbit", "Ember", "Drift",  "Signal", "Halo"};

// A drum loop at the style's tempo over its chord, so that tempo and key analysis find
// something to find.
juce::AudioBuffer<float> render(const Style& style)
{
    auto audio = fixtures::drumPattern(style.bpm, trackSeconds, sampleRate, 0.0, 0.02f, 0.25);
    const auto chord = fixtures::chord(style.chord, trackSeconds, sampleRate, 2, 0.12f);
    // The two buffers may differ in length by rounding, so only the part they share is mixed.
    for (int channel = 0; channel < 2; ++channel)
        audio.addFrom(channel, 0, chord, channel, 0, std::min(audio.getNumSamples(), chord.getNumSamples()));
    audio.applyGain(0.7f);
    return audio;
}

// Formats other than WAV go through a temporary file beside the target, such as
// "DrumAndBass.render.wav" for "DrumAndBass.flac". It is deleted whether or not the conversion
// worked.
bool writeRender(const Style& style, const juce::File& file)
{
    const auto audio = render(style);
    if (juce::String(style.extension) == "wav")
        return fixtures::writeWav(file, audio, sampleRate);
    const auto wav = file.withFileExtension("render.wav");
    const bool written = fixtures::writeWav(wav, audio, sampleRate) && fixtures::convertWithFfmpeg(wav, file);
    wav.deleteFile();
    return written;
}

// Falls back to a full copy where a link cannot be made, as between two file systems. An existing
// target also makes link() fail and is then replaced by a copy, which happens to the opening track
// when the stage folder is used again.
bool hardLink(const juce::File& from, const juce::File& to)
{
    return ::link(from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0 || from.copyFileTo(to);
}
} // namespace

SoakLibrary makeSoakLibrary(const juce::File& stage, int trackCount)
{
    SoakLibrary made;
    const auto home = juce::File::getSpecialLocation(juce::File::userHomeDirectory);
    made.musicFolder = home.getChildFile("Music/Soak");
    const auto renders = home.getChildFile(".soak-renders");
    if (!made.musicFolder.createDirectory() || !renders.createDirectory())
    {
        made.failure = "cannot create " + made.musicFolder.getFullPathName();
        return made;
    }

    std::vector<juce::File> renderFiles;
    for (const auto& style : styles)
    {
        const auto file = renders.getChildFile(juce::String(style.folder) + "." + style.extension);
        // A render or track already on disk is kept as it is, so a change to render() or to a
        // style's tempo or chord is heard only in a HOME without the old files.
        if (!file.existsAsFile() && !writeRender(style, file))
        {
            made.failure = "cannot write " + file.getFullPathName();
            return made;
        }
        renderFiles.push_back(file);
        made.folderNames.add(style.folder);
        made.searchWords.add(style.folder);
    }
    for (const auto* artist : artists)
        made.searchWords.add(juce::String(artist).upToFirstOccurrenceOf(" ", false, false));
    for (const auto* word : words)
        made.searchWords.add(word);

    const int styleCount = (int)std::size(styles);
    for (int i = 0; i < trackCount; ++i)
    {
        const auto& style = styles[i % styleCount];
        // The number at the end keeps the names apart when the words repeat. For i = 10 the words
        // are at 10 and 10 / 3 + 5 = 8, which gives "Gold Neon 11" in the HipHop folder.
        const juce::String title = juce::String(words[i % std::size(words)]) + " " +
                                   words[(i / 3 + 5) % std::size(words)] + " " + juce::String(i + 1);
        const juce::String name =
            juce::String(artists[(i / 2) % std::size(artists)]) + " - " + title + "." + style.extension;
        const auto folder = made.musicFolder.getChildFile(style.folder);
        folder.createDirectory();
        const auto file = folder.getChildFile(name);
        if (!file.existsAsFile() && !hardLink(renderFiles[(size_t)(i % styleCount)], file))
        {
            made.failure = "cannot link " + file.getFullPathName();
            return made;
        }
        made.trackPaths.add(file.getFullPathName());
    }

    TrackLibrary library;
    if (!library.open(TrackLibrary::getDefaultDatabaseFile()))
    {
        made.failure = "cannot open the track library";
        return made;
    }
    const auto summary = importFolder(library, made.musicFolder, true);
    juce::ignoreUnused(summary);
    // Crates of a few dozen tracks each, and one empty one to drag into.
    const char* const crates[] = {"Warm Up", "Peak Time", "Closing", "Drag Here"};
    for (int c = 0; c < (int)std::size(crates); ++c)
    {
        // Of 200 tracks, each of the first three crates takes 29: 0, 7, ... 196 for the first one,
        // and the same shifted by one and two for the others, so no track is in two of them. A
        // stride of 7 shares no factor with the eight styles, so a crate mixes them all. The
        // fourth crate keeps the empty list.
        juce::StringArray paths;
        if (c < 3)
            for (int i = c; i < made.trackPaths.size(); i += 7)
                paths.add(made.trackPaths[i]);
        if (!library.storeCrate(crates[c], "zorvan", paths))
        {
            made.failure = juce::String("cannot store the crate ") + crates[c];
            return made;
        }
        made.crateNames.add(crates[c]);
    }
    // Of the styles above, only DrumAndBass (174) and Trance (138) are rendered faster than this.
    library.saveSmartCrate("Fast", "bpm > 130");
    made.crateNames.add("Fast");
    library.checkpoint();
    library.close();

    // The program plays the first track of `tracks` beside it at start.
    made.autoLoadFolder = stage.getChildFile("tracks");
    made.autoLoadFolder.createDirectory();
    // The target is named .wav, so the first style must stay a WAV one. A failure here does not
    // return: the sampler bank is still written and the reason stays set.
    if (!hardLink(renderFiles.front(), made.autoLoadFolder.getChildFile("Opening Track.wav")))
        made.failure = "cannot link the opening track";

    // Four short samples in the sampler's bank, so that its pads have sound.
    const auto bank = configDirectory().getChildFile("sampler/bank");
    bank.createDirectory();
    for (int pad = 0; pad < 4; ++pad)
    {
        // The pads get 220, 440, 660 and 880 Hz, in "01 Sample.wav" to "04 Sample.wav".
        const auto sample = fixtures::tone(220.0 * (pad + 1), 0.6, 48000.0, 2, 0.4f);
        fixtures::writeWav(bank.getChildFile("0" + juce::String(pad + 1) + " Sample.wav"), sample, 48000.0);
    }
    return made;
}
} // namespace zorvan::soak
