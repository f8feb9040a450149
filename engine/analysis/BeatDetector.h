#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <utility>
#include <vector>

// Tempo, first beat and a fixed beat grid of a whole track.
//
// Design: a spectral-flux onset envelope at a hop of 512 samples, turned into a
// mean-free novelty curve; its autocorrelation over the lags of 55..200 BPM, weighted
// by a log-normal prior centred on 105 BPM, picks the beat period. Octave errors are
// then corrected (doubling while the double tempo, at most 185 BPM, correlates nearly
// as well; halving above 185 BPM when the half has support), a tempo the library
// already knows may pull the lag by a factor of 2 or 4, a parabola through the
// neighbouring lags gives the fractional period, and the grid is laid from the phase
// whose beats collect the most novelty.
//
// A worker thread asked to stop (a JUCE thread's exit flag) cuts the reading short; the
// result is then partial and the caller throws it away.
// Threading: one detector serves one thread at a time (each owner keeps its own
// instance); it keeps only scratch buffers between calls and every call starts from
// zeroed state. Never used on the audio thread.
namespace zorvan
{
class BeatDetector
{
public:
    struct Result
    {
        float bpm = 0.0f;
        double firstBeatSeconds = 0.0;
        std::vector<double> beats;
        float confidence = 0.0f;
        std::vector<std::pair<float, float>> candidates; // (bpm, strength), strongest first
    };

    // Any thread.
    BeatDetector();

    // Worker threads. One onset-strength value per 512-sample hop; envelopeRate is set
    // to the values per second (sample rate / 512).
    std::vector<float> computeOnsetEnvelope(juce::AudioFormatReader& reader, double& envelopeRate);

    // Worker threads. libraryBpm above 0 is a tempo the library holds for the track,
    // used as a hint. Logs a line for each octave or hint correction that acts.
    Result detect(juce::AudioFormatReader& reader, double libraryBpm);

    // Any thread. The tempo, grid and confidence steps of detect, on an envelope that
    // is already computed (detect calls this on its own envelope).
    static Result detectFromEnvelope(const std::vector<float>& envelope, double envelopeRate, double libraryBpm);

private:
    static constexpr int fftOrder = 10;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int hopSize = frameSize / 2;

    float spectralFlux(const float* frame, int lowestBin);

    juce::dsp::FFT fft;
    std::vector<float> fftBuffer;
    std::vector<float> window;
    std::vector<float> previousMagnitudes;
};
} // namespace zorvan
