#pragma once

#include <juce_core/juce_core.h>

namespace zorvan::fixtures
{
// The sizes a WAV file's header claims against what the file holds, read byte by byte
// (no audio reader, which would trust the header).
struct WavSizes
{
    bool parsed = false;
    juce::int64 riffSize = 0;  // the RIFF chunk's size field
    juce::int64 dataStart = 0; // where the samples begin
    juce::int64 dataSize = 0;  // the data chunk's size field
    juce::int64 fileSize = 0;
    int blockAlign = 0;
    double sampleRate = 0.0;

    // The seconds of audio the header counts; 0 when it cannot tell.
    double headerSeconds() const
    {
        return blockAlign > 0 && sampleRate > 0.0 ? (double)dataSize / blockAlign / sampleRate : 0.0;
    }
};

WavSizes readWavSizes(const juce::File& file);
} // namespace zorvan::fixtures
