/*
 * Maps a track to its stem file by hashing the path, and checks a stem file by opening it.
 */
#include "engine/formats/StemCache.h"

#include "engine/formats/AudioFormats.h"
#include "engine/foundation/DataFolders.h"

namespace zorvan
{
juce::File StemCache::directory()
{
    auto folder = dataDirectory().getChildFile("stems");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

// Goes through directory(), so even asking for the path creates the folder.
juce::File StemCache::fileFor(const juce::File& track)
{
    return directory().getChildFile(fileNameFor(track));
}

juce::String StemCache::fileNameFor(const juce::File& track)
{
    return juce::String::toHexString(track.getFullPathName().hashCode64()) + ".wav";
}

bool StemCache::isReady(const juce::File& track)
{
    const auto file = fileFor(track);
    if (!file.existsAsFile())
        return false;

    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    // Eight channels are four sources of two sides; the last, 2*3+1 = 7, is the right side of the
    // vocals.
    return reader != nullptr && reader->numChannels == 8 && reader->lengthInSamples > 0;
}
} // namespace zorvan
