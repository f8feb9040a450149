#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <vector>

// Waveform overview of a whole track: per slice (400 per second) the left and right
// peak and RMS, and three band strengths (below 500 Hz, 500 Hz up to 4 kHz, 4 kHz up)
// from non-overlapping 2048-point spectra.
//
// A worker thread asked to stop (a JUCE thread's exit flag) cuts the reading short; the
// result is then partial and the caller throws it away.
// Threading: one analyser serves one thread at a time (each owner keeps its own
// instance and calls it from its worker thread). It keeps only scratch buffers between
// calls, so calls are independent. The result is a plain value; owners publish it as
// an immutable shared object. Never used on the audio thread.
namespace zorvan
{
class WaveformAnalyzer
{
public:
    struct WaveformData
    {
        std::vector<float> peakL;
        std::vector<float> peakR;
        std::vector<float> rmsL;
        std::vector<float> rmsR;
        std::vector<float> low;
        std::vector<float> mid;
        std::vector<float> high;
        float peakLevel = 0.0f;
        int numSlices = 0;
    };

    // Any thread; builds the transform and the window.
    WaveformAnalyzer();

    // Worker threads. Reads the whole reader from its first sample; slices below 1 ask
    // for the automatic count of 400 per second. An empty reader gives the empty record.
    WaveformData analyze(juce::AudioFormatReader& reader, int slices);

private:
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int readBlockSamples = 65536;

    struct Bands
    {
        float low = 0.0f;
        float mid = 0.0f;
        float high = 0.0f;
    };

    Bands bandsOfFrame(const float* frame, double sampleRate);
    void prepareReadBuffer(int readerChannels);

    juce::dsp::FFT fft;
    std::vector<float> fftBuffer;
    std::vector<float> window;
    juce::AudioBuffer<float> readBuffer;
};
} // namespace zorvan
