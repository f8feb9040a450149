#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace zorvan
{
// Real-time four-stem level control for a stereo signal that has no separated stem
// file. A 2048-point STFT at 75 % overlap gives each bin one real gain built from
// soft masks: percussive (median across time versus median across frequency), a
// fixed bass band, and a vocal mask from how centred the bin sits between left and
// right inside the vocal band. The processed signal lags the input by one frame
// (2048 samples); with every level at full the splitter fades itself out over about
// 20 ms and the audio passes untouched.
//
// Stem order: 0 drums, 1 bass, 2 other, 3 vocals.
//
// Both channels go through one complex transform (left as the real part, right as the
// imaginary part): the framework's real-only transforms work in place, and FFTW, behind
// them, allocates a scratch buffer for every in-place transform; its out-of-place
// complex transform allocates nothing.
//
// Threading: prepare() on the message thread while the owner does not render;
// process() and runFrame() on the owning deck's audio thread only. No locks, and no
// allocation after prepare().
class LiveStemSplitter
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int frameSize = 1 << fftOrder;
    static constexpr int binCount = frameSize / 2 + 1;
    static constexpr int hopSize = frameSize / 4;
    static constexpr int historyFrames = 13;
    static constexpr int frequencyMedianSpan = 8;

    // Message thread.
    LiveStemSplitter();

    // Message thread, while the owner does not render. Sizes and clears everything;
    // the splitter starts again from the dry signal.
    void prepare(double sampleRate);

    // Audio thread. In place; gains points to the four stem levels in stem order.
    void process(float* left, float* right, int numSamples, const float* gains);

    // Audio thread. The same with the one-frame lag taken out: the splitter is fed the
    // signal frameSize samples ahead of the dry pair it mixes into, so the processed
    // signal lines up with the dry one sample for sample.
    void processAhead(const float* aheadLeft, const float* aheadRight, float* left, float* right, int numSamples,
                      const float* gains);

    // Audio thread. Starts the overlap-add afresh from `count` samples (at least
    // 2 x frameSize) that end one frame after the next dry sample, so the next processed
    // sample owes nothing to audio before them: after a jump of the input, the frame
    // before the jump target and the frame after it; to wake a splitter that has not run,
    // historyFrames hops more before those, which rebuild its history and masks as if it
    // had been running all along.
    void restart(const float* left, const float* right, int count, const float* gains);

    // Any thread that owns the splitter: whether the processed signal is heard (or
    // still fading) with these gains.
    bool isActive(const float* gains) const;

    // Audio thread. One analysis and synthesis frame (process runs it every hop).
    void runFrame(const float* gains);

private:
    // The medians keep their windows sorted as they slide: a new frame replaces one value
    // in each bin's sorted history, and the frequency window takes one value in and one
    // out per bin. Each is the same order statistic a full selection would give.
    void feed(float left, float right, const float* gains);
    void storeMagnitude(int bin, float magnitude);
    float timeMedian(int bin) const;
    void startFrequencyWindow(const float* magnitudes);
    float frequencyMedian(const float* magnitudes, int bin);

    juce::dsp::FFT fft;
    std::vector<float> window;
    std::vector<float> inputLeft, inputRight;
    std::vector<float> outputLeft, outputRight;
    std::vector<juce::dsp::Complex<float>> frame, spectrum;
    std::vector<float> magnitudeHistory;
    std::vector<float> sortedHistory;   // per bin, the historyFrames values in order
    std::vector<float> frequencyWindow; // the sorted frequency window
    int frequencyWindowCount = 0;
    std::vector<float> percussiveMask;
    std::vector<float> vocalMask;
    std::vector<float> bassWeight;
    std::vector<float> vocalWeight;
    std::vector<float> binGains;
    std::vector<juce::dsp::Complex<float>> leftBins, rightBins; // this frame's bins of each side
    int writeIndex = 0;
    int readIndex = 0;
    int hopCounter = 0;
    int historyIndex = 0;
    float outputScale = 1.0f;
    float wet = 0.0f;
    float wetSmoothing = 0.0f;
};
} // namespace zorvan
