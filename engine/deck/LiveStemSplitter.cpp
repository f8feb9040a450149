#include "engine/deck/LiveStemSplitter.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
float clamp01(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// Sorted-run helpers for the sliding medians.
void insertSorted(float* values, int count, float value)
{
    auto* end = values + count;
    auto* at = std::upper_bound(values, end, value);
    std::copy_backward(at, end, end + 1);
    *at = value;
}

void removeSorted(float* values, int count, float value)
{
    auto* end = values + count;
    auto* at = std::lower_bound(values, end, value);
    std::copy(at + 1, end, at);
}

// In a sorted run of `count` values, replaces one value equal to `old` by `value`: the
// neighbours between the two places move up or down by one. The runs are short, so a
// straight scan beats the binary searches of a removal and an insertion.
void replaceSorted(float* values, int count, float old, float value)
{
    int at = 0;
    while (at < count - 1 && values[at] < old)
        ++at;
    if (value >= old)
    {
        for (; at + 1 < count && values[at + 1] < value; ++at)
            values[at] = values[at + 1];
    }
    else
    {
        for (; at > 0 && values[at - 1] > value; --at)
            values[at] = values[at - 1];
    }
    values[at] = value;
}

using Complex = juce::dsp::Complex<float>;

// Bin k of the left (real part) and right (imaginary part) signals, from the transform
// of both at once: L = (Z[k] + conj Z[n-k]) / 2, R = (Z[k] - conj Z[n-k]) / 2i.
void splitBin(const Complex* spectrum, int size, int bin, Complex& left, Complex& right)
{
    const Complex z = spectrum[bin];
    const Complex mirror = std::conj(spectrum[(size - bin) % size]);
    left = 0.5f * (z + mirror);
    right = Complex(0.0f, -0.5f) * (z - mirror);
}
} // namespace

LiveStemSplitter::LiveStemSplitter() : fft(fftOrder) {}

void LiveStemSplitter::prepare(double sampleRate)
{
    const double rate = std::max(sampleRate, 8000.0);

    window.assign(frameSize, 0.0f);
    for (int i = 0; i < frameSize; ++i)
        window[(size_t)i] =
            std::sqrt((float)(0.5 - 0.5 * std::cos(2.0 * juce::MathConstants<double>::pi * i / (double)frameSize)));

    inputLeft.assign(frameSize, 0.0f);
    inputRight.assign(frameSize, 0.0f);
    outputLeft.assign(frameSize, 0.0f);
    outputRight.assign(frameSize, 0.0f);
    frame.assign(frameSize, Complex());
    spectrum.assign(frameSize, Complex());
    magnitudeHistory.assign((size_t)historyFrames * binCount, 0.0f);
    sortedHistory.assign((size_t)historyFrames * binCount, 0.0f);
    frequencyWindow.assign(2 * frequencyMedianSpan + 1, 0.0f);
    frequencyWindowCount = 0;
    percussiveMask.assign(binCount, 0.0f);
    vocalMask.assign(binCount, 0.0f);
    bassWeight.assign(binCount, 0.0f);
    vocalWeight.assign(binCount, 0.0f);
    binGains.assign(binCount, 1.0f);
    leftBins.assign(binCount, Complex());
    rightBins.assign(binCount, Complex());

    for (int k = 0; k < binCount; ++k)
    {
        const auto frequency = (float)(k * rate / frameSize);
        bassWeight[(size_t)k] = 1.0f - clamp01((frequency - 100.0f) / 60.0f);
        vocalWeight[(size_t)k] =
            clamp01((frequency - 150.0f) / 100.0f) * (1.0f - clamp01((frequency - 4000.0f) / 3000.0f));
    }

    // The round trip's own gain differs between FFT engines; measure it once.
    frame[0] = Complex(1.0f, 0.0f);
    fft.perform(frame.data(), spectrum.data(), false);
    fft.perform(spectrum.data(), frame.data(), true);
    const float roundTrip = frame[0].real();
    std::fill(frame.begin(), frame.end(), Complex());
    // Two square-root Hann windows at four-fold overlap sum to 2.
    outputScale = std::abs(roundTrip) > 1e-9f ? 0.5f / roundTrip : 0.5f;

    wetSmoothing = (float)(1.0 - std::exp(-1000.0 / (rate * 20.0)));
    wet = 0.0f;
    hopCounter = 0;
    historyIndex = 0;
    writeIndex = 0;
    readIndex = 0;
}

namespace
{
bool allAtFull(const float* gains)
{
    return gains[0] >= 0.999f && gains[1] >= 0.999f && gains[2] >= 0.999f && gains[3] >= 0.999f;
}
} // namespace

void LiveStemSplitter::process(float* left, float* right, int numSamples, const float* gains)
{
    processAhead(left, right, left, right, numSamples, gains);
}

// In place (ahead and dry the same arrays) each sample is read before it is written.
void LiveStemSplitter::processAhead(const float* aheadLeft, const float* aheadRight, float* left, float* right,
                                    int numSamples, const float* gains)
{
    if (window.empty() || aheadLeft == nullptr || aheadRight == nullptr || left == nullptr || right == nullptr ||
        gains == nullptr)
        return;

    const float target = allAtFull(gains) ? 0.0f : 1.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const float dryLeft = left[i];
        const float dryRight = right[i];
        const float processedLeft = outputLeft[(size_t)readIndex];
        const float processedRight = outputRight[(size_t)readIndex];
        feed(aheadLeft[i], aheadRight[i], gains);
        wet += wetSmoothing * (target - wet);

        if (wet > 1e-4f)
        {
            left[i] = dryLeft + wet * (processedLeft - dryLeft);
            right[i] = dryRight + wet * (processedRight - dryRight);
        }
    }
}

// One input sample: into the input ring, the output cell it frees cleared, and a frame
// every hop.
void LiveStemSplitter::feed(float left, float right, const float* gains)
{
    inputLeft[(size_t)writeIndex] = left;
    inputRight[(size_t)writeIndex] = right;
    outputLeft[(size_t)readIndex] = 0.0f;
    outputRight[(size_t)readIndex] = 0.0f;
    writeIndex = (writeIndex + 1) % frameSize;
    readIndex = (readIndex + 1) % frameSize;
    if (++hopCounter >= hopSize)
    {
        hopCounter = 0;
        runFrame(gains);
    }
}

// The first frame only fills the input ring; every hop fed after it runs a frame. Of
// those, the four that end within the last frame are the ones that sum into the next
// output sample; the earlier ones sum into samples already passed, and build the history.
void LiveStemSplitter::restart(const float* left, const float* right, int count, const float* gains)
{
    if (window.empty() || left == nullptr || right == nullptr || gains == nullptr || count < 2 * frameSize)
        return;
    std::fill(outputLeft.begin(), outputLeft.end(), 0.0f);
    std::fill(outputRight.begin(), outputRight.end(), 0.0f);
    std::copy_n(left, frameSize, inputLeft.begin());
    std::copy_n(right, frameSize, inputRight.begin());
    writeIndex = 0;
    readIndex = 0;
    hopCounter = (count - 2 * frameSize) % hopSize == 0 ? 0 : hopSize - (count - 2 * frameSize) % hopSize;
    for (int i = frameSize; i < count; ++i)
        feed(left[i], right[i], gains);
}

bool LiveStemSplitter::isActive(const float* gains) const
{
    return !window.empty() && (wet > 1e-4f || !allAtFull(gains));
}

void LiveStemSplitter::runFrame(const float* gains)
{
    for (int i = 0; i < frameSize; ++i)
    {
        const int ringIndex = (writeIndex + i) % frameSize;
        frame[(size_t)i] = Complex(inputLeft[(size_t)ringIndex] * window[(size_t)i],
                                   inputRight[(size_t)ringIndex] * window[(size_t)i]);
    }
    fft.perform(frame.data(), spectrum.data(), false);

    float* current = magnitudeHistory.data() + (size_t)historyIndex * binCount;
    for (int k = 0; k < binCount; ++k)
    {
        Complex& leftBin = leftBins[(size_t)k];
        Complex& rightBin = rightBins[(size_t)k];
        splitBin(spectrum.data(), frameSize, k, leftBin, rightBin);
        storeMagnitude(k, std::sqrt(std::norm(leftBin) + std::norm(rightBin)));
    }
    historyIndex = (historyIndex + 1) % historyFrames;
    startFrequencyWindow(current);

    const float drums = gains[0], bass = gains[1], vocals = gains[3], other = gains[2];

    for (int k = 0; k < binCount; ++k)
    {
        const float h = timeMedian(k);
        const float t = frequencyMedian(current, k);
        const float h4 = h * h * h * h;
        const float t4 = t * t * t * t;
        const float p = t4 / (h4 + t4 + 1e-12f);
        float& percussive = percussiveMask[(size_t)k];
        percussive = p > percussive ? p : percussive + 0.4f * (p - percussive);

        const Complex leftBin = leftBins[(size_t)k], rightBin = rightBins[(size_t)k];
        const float leftRe = leftBin.real(), leftIm = leftBin.imag();
        const float rightRe = rightBin.real(), rightIm = rightBin.imag();
        const float power = leftRe * leftRe + leftIm * leftIm + rightRe * rightRe + rightIm * rightIm;
        float centredness = 1.0f;
        if (power > 1e-12f)
        {
            const float sumRe = leftRe + rightRe, sumIm = leftIm + rightIm;
            centredness = std::min((sumRe * sumRe + sumIm * sumIm) / (2.0f * power), 1.0f);
        }
        float& vocal = vocalMask[(size_t)k];
        vocal += 0.3f * (centredness * centredness * centredness * vocalWeight[(size_t)k] - vocal);

        const float P = percussive, B = bassWeight[(size_t)k], V = vocal;
        const float gain = P * drums + (1.0f - P) * (B * bass + (1.0f - B) * (V * vocals + (1.0f - V) * other));

        // A real gain on bin k and its mirror scales both channels alike, so it can
        // be applied to the shared spectrum directly.
        binGains[(size_t)k] = gain;
    }
    for (int k = 0; k < binCount; ++k)
    {
        spectrum[(size_t)k] *= binGains[(size_t)k];
        if (k > 0 && k < frameSize - k)
            spectrum[(size_t)(frameSize - k)] *= binGains[(size_t)k];
    }

    fft.perform(spectrum.data(), frame.data(), true);

    for (int i = 0; i < frameSize; ++i)
    {
        const int ringIndex = (readIndex + i) % frameSize;
        const float shape = window[(size_t)i] * outputScale;
        outputLeft[(size_t)ringIndex] += frame[(size_t)i].real() * shape;
        outputRight[(size_t)ringIndex] += frame[(size_t)i].imag() * shape;
    }
}

// A magnitude that is not a number (from input that was not) would break the sorted
// runs' order; it counts as silence.
void LiveStemSplitter::storeMagnitude(int bin, float magnitude)
{
    if (!(magnitude >= 0.0f))
        magnitude = 0.0f;
    float& slot = magnitudeHistory[(size_t)historyIndex * binCount + (size_t)bin];
    replaceSorted(sortedHistory.data() + (size_t)bin * historyFrames, historyFrames, slot, magnitude);
    slot = magnitude;
}

float LiveStemSplitter::timeMedian(int bin) const
{
    return sortedHistory[(size_t)bin * historyFrames + historyFrames / 2];
}

// The window of bin 0: bins 0 to frequencyMedianSpan.
void LiveStemSplitter::startFrequencyWindow(const float* magnitudes)
{
    frequencyWindowCount = 0;
    for (int k = 0; k <= std::min(frequencyMedianSpan, binCount - 1); ++k)
        insertSorted(frequencyWindow.data(), frequencyWindowCount++, magnitudes[k]);
}

// Called for bins 0, 1, 2 ... in order: the window slides one bin each call. For an even
// count (near the edges) this is the upper of the two middle values.
float LiveStemSplitter::frequencyMedian(const float* magnitudes, int bin)
{
    if (bin > 0)
    {
        const int leaving = bin - frequencyMedianSpan - 1;
        const int entering = bin + frequencyMedianSpan;
        if (leaving >= 0 && entering < binCount)
            replaceSorted(frequencyWindow.data(), frequencyWindowCount, magnitudes[leaving], magnitudes[entering]);
        else if (leaving >= 0)
            removeSorted(frequencyWindow.data(), frequencyWindowCount--, magnitudes[leaving]);
        else if (entering < binCount)
            insertSorted(frequencyWindow.data(), frequencyWindowCount++, magnitudes[entering]);
    }
    return frequencyWindow[(size_t)(frequencyWindowCount / 2)];
}
} // namespace zorvan
