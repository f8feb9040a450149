/*
 * Finds the key of a track from how its spectral energy falls on the twelve pitch classes. detect
 * averages each block it reads to mono and passes it to ChromaWorkspace::accumulate, which adds
 * bin magnitudes to one running chroma; classify then scores that chroma against 24 candidates of
 * tonic and mode. chromagramOf runs the same accumulation on samples already in memory. A Result
 * whose key is still -1 has no key, and the text methods test for that before they index their
 * tables.
 */
#include "engine/analysis/KeyDetector.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace zorvan
{
namespace
{
// Frames of 4096 samples put the bins about 10.8 Hz apart at 44.1 kHz. Near 55 Hz semitones are
// only about 3.3 Hz apart, so the lowest notes share bins.
constexpr int fftOrder = 12;
constexpr int frameSize = 1 << fftOrder;
constexpr int frameStep = frameSize / 2;
constexpr int readBlockSamples = 262144;
constexpr double lowestHz = 55.0;
constexpr double highestHz = 2100.0;

using Profile = std::array<double, 12>;

constexpr Profile majorProfile{6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr Profile minorProfile{6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

// With the mean taken off both sides, the inner product in correlation acts as a covariance, so a
// constant added to every pitch class does not change the score.
Profile centred(const Profile& values)
{
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / 12.0;
    Profile result{};
    for (size_t i = 0; i < 12; ++i)
        result[i] = values[i] - mean;
    return result;
}

double sumOfSquares(const Profile& values)
{
    return std::inner_product(values.begin(), values.end(), values.begin(), 0.0);
}

// Pearson correlation of a centred chroma with a centred profile; 0 without variance.
double correlation(const Profile& centredChroma, const Profile& centredProfile)
{
    const double denominator = std::sqrt(sumOfSquares(centredChroma) * sumOfSquares(centredProfile));
    if (denominator <= 0.0)
        return 0.0;
    return std::inner_product(centredChroma.begin(), centredChroma.end(), centredProfile.begin(), 0.0) / denominator;
}

// Guards the table lookups below: the default key of -1 must not be used as an index.
bool hasKey(const KeyDetector::Result& result)
{
    return result.key >= 0 && result.key < 12;
}
} // namespace

juce::String KeyDetector::Result::name() const
{
    if (!hasKey(*this))
        return {};
    return juce::String(kNoteNames[key]) + (minor ? "m" : "");
}

juce::String KeyDetector::Result::camelot() const
{
    if (!hasKey(*this))
        return {};
    return juce::String(minor ? kCamelotMinor[key] : kCamelotMajor[key]) + (minor ? "A" : "B");
}

juce::String KeyDetector::Result::describe() const
{
    if (!hasKey(*this))
        return "--";
    return name() + " (" + camelot() + ")";
}

namespace
{
// The transform, window and work buffer of one chromagram run. detect keeps one for its
// whole call: building a transform per block would, with FFTW, plan it afresh each time.
struct ChromaWorkspace
{
    juce::dsp::FFT fft{fftOrder};
    juce::dsp::WindowingFunction<float> window{(size_t)frameSize, juce::dsp::WindowingFunction<float>::hann, true};
    // The real transform works in place and needs twice the frame length: samples go in at the
    // front, interleaved complex bins come out.
    std::vector<float> work = std::vector<float>((size_t)(2 * frameSize));

    // Adds to chroma without clearing it, so the caller zeroes it once and can sum many blocks.
    // Samples after the last whole frame are left out.
    void accumulate(const float* samples, int count, double sampleRate, std::array<double, 12>& chroma)
    {
        if (samples == nullptr || count < frameSize || sampleRate <= 0.0)
            return;

        // The pitch class of each bin is the same in every frame: work it out once.
        std::array<int, frameSize / 2> pitchClassOfBin;
        pitchClassOfBin.fill(-1);
        for (int bin = 1; bin < frameSize / 2; ++bin)
        {
            const double frequency = bin * sampleRate / frameSize;
            if (frequency < lowestHz || frequency > highestHz)
                continue;
            // Note numbers count semitones, with 69 at 440 Hz. At 44.1 kHz bin 41 lies at 441.4
            // Hz, which rounds to note 69, and 69 % 12 = 9 is A.
            const int note = (int)std::round(12.0 * std::log2(frequency / 440.0) + 69.0);
            pitchClassOfBin[(size_t)bin] = ((note % 12) + 12) % 12;
        }

        // Frames overlap by half, so audio that the window fades at the edge of one frame lies
        // near the middle of a neighbour. A full read block yields 127 frames.
        for (int start = 0; start + frameSize <= count; start += frameStep)
        {
            std::copy(samples + start, samples + start + frameSize, work.begin());
            std::fill(work.begin() + frameSize, work.end(), 0.0f);
            window.multiplyWithWindowingTable(work.data(), (size_t)frameSize);
            // The magnitude spectrum, taken from the non-negative half of the real
            // transform: the framework's frequency-only call spends longer on its
            // careful complex absolute value than FFTW spends on the transform.
            fft.performRealOnlyForwardTransform(work.data(), true);
            for (int bin = 1; bin < frameSize / 2; ++bin)
            {
                const int pitchClass = pitchClassOfBin[(size_t)bin];
                if (pitchClass < 0)
                    continue;
                const float re = work[(size_t)(2 * bin)];
                const float im = work[(size_t)(2 * bin + 1)];
                const float magnitude = std::sqrt(re * re + im * im);
                // A NaN magnitude fails this test as well, so it cannot turn the whole sum into
                // NaN.
                if (magnitude > 0.0f)
                    chroma[(size_t)pitchClass] += magnitude;
            }
        }
    }
};
} // namespace

std::array<double, 12> KeyDetector::chromagramOf(const float* samples, int count, double sampleRate)
{
    std::array<double, 12> chroma{};
    // Tested before the workspace is built, so input too short for one frame costs no transform
    // setup.
    if (samples == nullptr || count < frameSize || sampleRate <= 0.0)
        return chroma;
    ChromaWorkspace workspace;
    workspace.accumulate(samples, count, sampleRate, chroma);
    return chroma;
}

KeyDetector::Result KeyDetector::classify(const std::array<double, 12>& chroma)
{
    Result result;
    // Silence, or a track too short for a single frame, leaves the chroma at zero and keeps the
    // default key of -1.
    if (std::accumulate(chroma.begin(), chroma.end(), 0.0) < 1e-9)
        return result;

    static const Profile centredMajor = centred(majorProfile);
    static const Profile centredMinor = centred(minorProfile);

    // A correlation is at least -1, so starting at -2 lets the first candidate take the lead.
    double best = -2.0, secondBest = -2.0;
    for (int tonic = 0; tonic < 12; ++tonic)
    {
        Profile rotated{};
        // Rotates the chroma so that the tonic sits at degree 0, where the profiles expect it. For
        // tonic 9 (A), degree 7 reads chroma[16 % 12 = 4], which is E, the fifth.
        for (int degree = 0; degree < 12; ++degree)
            rotated[(size_t)degree] = chroma[(size_t)((tonic + degree) % 12)];
        const Profile centredChroma = centred(rotated);

        for (const bool minor : {false, true})
        {
            const double r = correlation(centredChroma, minor ? centredMinor : centredMajor);
            if (r > best)
            {
                // The old leader must move to second place before best is overwritten. The strict
                // comparison keeps the earlier candidate on a tie.
                secondBest = best;
                best = r;
                result.key = tonic;
                result.minor = minor;
            }
            else if (r > secondBest)
            {
                secondBest = r;
            }
        }
    }
    // A lead of 0.1 over the runner-up gives 0.4; a lead of 0.25 or more gives full confidence.
    result.confidence = (float)std::clamp(4.0 * (best - secondBest), 0.0, 1.0);
    return result;
}

KeyDetector::Result KeyDetector::detect(juce::AudioFormatReader& reader)
{
    const juce::int64 length = reader.lengthInSamples;
    const double sampleRate = reader.sampleRate;
    if (length <= 0 || sampleRate <= 0.0)
        return {};

    // The middle of the track: intros and outros are often drums only or a fade.
    const juce::int64 skip = std::min((juce::int64)(10.0 * sampleRate), length / 8);
    // The second term keeps short tracks from losing their end: 220500 samples skip 27562, and
    // skip plus one block passes the length, so reading goes on to the last sample. A 240 s track
    // ends at 230 s.
    const juce::int64 end = std::min(length, std::max(length - skip, skip + readBlockSamples));

    const int readerChannels = std::max(1, (int)reader.numChannels);
    const int channels = std::min(2, readerChannels);
    juce::AudioBuffer<float> block(channels, readBlockSamples);
    std::vector<float> mono((size_t)readBlockSamples);
    std::array<double, 12> chroma{};
    ChromaWorkspace workspace;

    // Fewer samples than one frame add nothing to the chroma, so a shorter remainder is not read.
    for (juce::int64 position = skip; length - position >= frameSize;)
    {
        if (juce::Thread::currentThreadShouldExit())
            break;
        const int count = (int)std::min<juce::int64>(readBlockSamples, length - position);
        reader.read(block.getArrayOfWritePointers(), channels, position, count);
        const float* left = block.getReadPointer(0);
        // A mono reader supplies the same pointer twice, so the average below returns the sample
        // unchanged.
        const float* right = channels >= 2 ? block.getReadPointer(1) : left;
        for (int i = 0; i < count; ++i)
            mono[(size_t)i] = (left[i] + right[i]) * 0.5f;

        // Each block's chromagram on its own (frames never span two blocks), summed.
        workspace.accumulate(mono.data(), count, sampleRate, chroma);

        position += count;
        // Tested only after a whole block, so the last read may run past end, though never past
        // the track.
        if (position >= end)
            break;
    }
    return classify(chroma);
}
} // namespace zorvan
