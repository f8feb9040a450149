#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

struct lame_global_struct;

namespace zorvan
{
// Turns float audio blocks into constant-bitrate MP3 bytes with LAME.
//
// MPEG-1 Layer III carries only 32000, 44100 and 48000 Hz; any other input rate is
// converted to 48000 Hz here (a 5-point Lagrange interpolator per channel, its state
// kept between blocks) so that LAME always runs with equal input and output rates.
//
// Threading: one thread at a time uses an encoder (in the application, the broadcast
// server's own thread). Never the audio thread: LAME and the growing buffers allocate.
class Mp3Encoder
{
public:
    Mp3Encoder();
    ~Mp3Encoder();

    Mp3Encoder(const Mp3Encoder&) = delete;
    Mp3Encoder& operator=(const Mp3Encoder&) = delete;

    // (Re)opens LAME for a stream. Read getBitrate() afterwards: LAME may adjust it.
    bool prepare(double sampleRate, int numChannels, int kbps);

    // Encodes one block of samples in -1..1 and appends whatever MP3 bytes LAME releases
    // (often none for a short block: LAME works in frames of 1152 samples).
    void encode(const float* const* channels, int numChannels, int numSamples, juce::MemoryBlock& out);

    // Appends LAME's last partial frames. Samples still pending in the resampler stay.
    void flush(juce::MemoryBlock& out);

    // Closes LAME and empties every buffer; rates, channels and bitrate keep their values.
    void reset();

    bool isOpen() const noexcept { return lame != nullptr; }
    int getBitrate() const noexcept { return bitrate; }
    double getSampleRate() const noexcept { return outputSampleRate; }
    bool isResampling() const noexcept { return resampling; }

private:
    void closeLame();
    int resamplePending(const float* left, const float* right, int numSamples);
    void encodeFrames(const float* left, const float* right, int numSamples, juce::MemoryBlock& out);

    lame_global_struct* lame = nullptr;
    double inputSampleRate = 48000.0;
    double outputSampleRate = 48000.0;
    int channelCount = 2;
    int bitrate = 192;
    bool resampling = false;
    juce::LagrangeInterpolator resamplers[2];
    std::vector<float> pending[2];
    std::vector<float> resampled[2];
    std::vector<unsigned char> mp3Buffer;
};
} // namespace zorvan
