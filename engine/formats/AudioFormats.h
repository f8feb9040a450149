#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The one place that decides which audio files the application plays and how they are
// opened. Files the framework reads itself (WAV, AIFF, FLAC, Ogg Vorbis, MP3) open
// directly; Windows Media Audio and, on this platform, AAC in .m4a/.aac (which has no
// system reader here) are converted by the outside ffmpeg into 16-bit WAV files kept
// in the decode cache, the "decoded" folder of the data folder (2 GiB, least recently
// used first out). Nothing here runs on the audio thread.
namespace zorvan
{
// Registers the framework's basic formats (WAV is the default) and one ffmpeg-decoded
// format that the manager owns. Call once per manager, right after building it.
void registerAudioFormats(juce::AudioFormatManager& manager);

// True when the file's extension names a playable track (the file need not exist).
bool isPlayableTrack(const juce::File& file);

// True when the file is read through ffmpeg and the decode cache.
bool needsDecoding(const juce::File& file);

// The file itself, or for a file that needs decoding its cache entry (decoding it
// first, which may take up to 300 s). An empty File when decoding fails.
// Worker threads only.
juce::File readableFileFor(const juce::File& file);

// The decode cache folder ("decoded" in the data folder).
juce::File decodeCacheDirectory();
} // namespace zorvan
