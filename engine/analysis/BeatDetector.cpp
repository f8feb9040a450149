/*
 * Estimates a track's tempo and a regular beat grid from its onsets. Audio becomes an envelope of
 * spectral flux, one value per hop; the envelope becomes a mean-free novelty curve, whose
 * autocorrelation scores the possible beat periods. The best period is then corrected by octaves,
 * nudged towards the library's tempo, refined to a fraction of a hop, and given the phase that
 * collects the most novelty. Periods are lags counted in hops, so tempo is perMinute / lag and a
 * longer lag is a slower tempo. The FFT buffer and previous magnitudes belong to the detector, so
 * one object can't analyse two readers at once.
 */
#include "engine/analysis/BeatDetector.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace zorvan
{
namespace
{
constexpr double slowestBpm = 55.0;
constexpr double fastestBpm = 200.0;
constexpr double priorCentreBpm = 105.0;
constexpr double priorWidthOctaves = 1.1;
constexpr double octaveCeilingBpm = 185.0;
// Doubling asks for nearly equal correlation, while halving, tried above the ceiling, makes do
// with much weaker support.
constexpr double doublingSupport = 0.95;
constexpr double halvingSupport = 0.6;
constexpr double hintTolerance = 0.06;
constexpr double minimumConfidence = 0.1;
constexpr size_t maximumCandidates = 6;
constexpr int minimumEnvelopeValues = 16;

// The lags searched, in hops, with both ends included. They also bound which autocorrelation
// entries hold real values.
struct LagRange
{
    int minLag = 0;
    int maxLag = 0;
    bool contains(double lag) const { return lag >= minLag && lag <= maxLag; }
};

juce::String tempoText(double bpm)
{
    return juce::String(bpm, 1);
}

int roundHalfAway(double value)
{
    return (int)std::round(value);
}

// Envelope minus its local mean (a window of about 0.8 s), clipped at 0, then made
// mean-free so that the autocorrelation measures periodicity rather than loudness.
std::vector<double> noveltyOf(const std::vector<float>& envelope, double envelopeRate)
{
    const int count = (int)envelope.size();
    const int halfWidth = std::max(4, (int)(0.4 * envelopeRate));
    // Prefix sums give a window's total by one subtraction, whatever its width.
    std::vector<double> prefix((size_t)count + 1, 0.0);
    for (int n = 0; n < count; ++n)
        prefix[(size_t)n + 1] = prefix[(size_t)n] + envelope[(size_t)n];

    std::vector<double> novelty((size_t)count);
    for (int n = 0; n < count; ++n)
    {
        // At the ends the window shrinks to what exists, and the mean is divided by that smaller
        // number of values.
        const int from = std::max(0, n - halfWidth);
        const int to = std::min(count - 1, n + halfWidth);
        const double localMean = (prefix[(size_t)to + 1] - prefix[(size_t)from]) / (to - from + 1);
        novelty[(size_t)n] = std::max(0.0, envelope[(size_t)n] - localMean);
    }

    const double mean = std::accumulate(novelty.begin(), novelty.end(), 0.0) / count;
    for (double& value : novelty)
        value -= mean;
    return novelty;
}

double sumOfSquares(const std::vector<double>& values)
{
    return std::inner_product(values.begin(), values.end(), values.begin(), 0.0);
}

// acf[T] for T in the range; entries outside it stay 0 and are never read.
std::vector<double> autocorrelation(const std::vector<double>& novelty, LagRange range)
{
    const int count = (int)novelty.size();
    std::vector<double> acf((size_t)range.maxLag + 1, 0.0);
    for (int lag = range.minLag; lag <= range.maxLag; ++lag)
    {
        double sum = 0.0;
        for (int n = 0; n + lag < count; ++n)
            sum += novelty[(size_t)n] * novelty[(size_t)(n + lag)];
        // Divided by the number of pairs, since longer lags have fewer and would otherwise score
        // lower for that alone.
        acf[(size_t)lag] = sum / (count - lag);
    }
    return acf;
}

// A bell curve over log tempo: 1 at 105 BPM and about 0.70 at both 55 and 200 BPM, so it leans
// between octaves without ruling one out.
double priorWeight(double bpm)
{
    const double octaves = std::log2(bpm / priorCentreBpm) / priorWidthOctaves;
    return std::exp(-0.5 * octaves * octaves);
}

// The prior-weighted best lag; ties go to the shorter lag. -1 when nothing scored.
int bestWeightedLag(const std::vector<double>& acf, LagRange range, double perMinute)
{
    int best = -1;
    double bestScore = -1.0;
    for (int lag = range.minLag; lag <= range.maxLag; ++lag)
    {
        const double score = acf[(size_t)lag] * priorWeight(perMinute / lag);
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// Lists local peaks as BPM and strength relative to the chosen lag, strongest first. Strengths
// leave out the prior, so one can exceed 1 when the prior favoured a weaker lag.
std::vector<std::pair<float, float>> candidatesOf(const std::vector<double>& acf, LagRange range, double perMinute,
                                                  int bestLag)
{
    const double reference = acf[(size_t)bestLag];
    std::vector<std::pair<float, float>> candidates;
    // The range's ends are skipped because a peak needs a real value on both sides. The uneven
    // comparison makes two equal neighbours count as one peak, at the shorter lag.
    for (int lag = range.minLag + 1; lag < range.maxLag; ++lag)
    {
        const double value = acf[(size_t)lag];
        if (value > acf[(size_t)lag - 1] && value >= acf[(size_t)lag + 1])
            candidates.emplace_back((float)(perMinute / lag), reference > 0.0 ? (float)(value / reference) : 0.0f);
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (candidates.size() > maximumCandidates)
        candidates.resize(maximumCandidates);
    return candidates;
}

// The period looks too slow when the half lag correlates nearly as well: take it,
// and once more for the quarter lag.
int applyDoubling(const std::vector<double>& acf, LagRange range, double perMinute, int bestLag)
{
    // With perMinute 6000, lag 100 is 60 BPM and its half, 50, is 120 BPM. The quarter, 25, would
    // be 240 BPM and is refused by the ceiling.
    const int half = bestLag / 2;
    if (half < range.minLag || perMinute / half > octaveCeilingBpm ||
        !(acf[(size_t)half] > doublingSupport * acf[(size_t)bestLag]))
        return bestLag;
    juce::Logger::writeToLog("beats: " + tempoText(perMinute / bestLag) + " BPM doubled to " +
                             tempoText(perMinute / half) + " - the double correlates as well");

    // The quarter has to match the half lag just accepted, not the original one.
    const int quarter = bestLag / 4;
    if (quarter < range.minLag || perMinute / quarter > octaveCeilingBpm ||
        !(acf[(size_t)quarter] > doublingSupport * acf[(size_t)half]))
        return half;
    juce::Logger::writeToLog("beats: " + tempoText(perMinute / half) + " BPM doubled to " +
                             tempoText(perMinute / quarter) + " - the double correlates as well");
    return quarter;
}

bool halvingHolds(const std::vector<double>& acf, LagRange range, double perMinute, int lag)
{
    return perMinute / lag > octaveCeilingBpm && 2 * lag <= range.maxLag &&
           acf[(size_t)(2 * lag)] > halvingSupport * acf[(size_t)lag];
}

void logHalving(double perMinute, int lag)
{
    const double before = perMinute / lag;
    juce::Logger::writeToLog("beats: " + tempoText(before) + " BPM halved to " + tempoText(before / 2.0) +
                             " - faster than " + juce::String((int)octaveCeilingBpm) + " and the half has support");
}

// Above 185 BPM, take the double period when it has support; once more if needed.
int applyHalving(const std::vector<double>& acf, LagRange range, double perMinute, int lag)
{
    if (!halvingHolds(acf, range, perMinute, lag))
        return lag;
    logHalving(perMinute, lag);
    lag *= 2;
    if (!halvingHolds(acf, range, perMinute, lag))
        return lag;
    logHalving(perMinute, lag);
    return lag * 2;
}

// Moves the lag by a factor of 2 or 4 when that lands within 6 % of the library's tempo.
int applyLibraryHint(LagRange range, double perMinute, int lag, double libraryBpm)
{
    if (libraryBpm <= 0.0)
        return lag;
    // With perMinute 6000, lag 100 and a library tempo of 124, lag 50 gives 120 BPM, 3.2 % off,
    // and is chosen. The current lag is among those tried, so a tempo that already agrees stays
    // put.
    const double tried[] = {lag / 4.0, lag / 2.0, (double)lag, lag * 2.0, lag * 4.0};
    double bestLag = -1.0;
    double bestError = hintTolerance;
    for (const double candidate : tried)
    {
        const double bpm = perMinute / candidate;
        // The BPM limits are needed besides the range, whose ends are rounded outwards to whole
        // hops.
        if (!range.contains(candidate) || bpm < slowestBpm || bpm > fastestBpm)
            continue;
        const double error = std::abs(bpm - libraryBpm) / libraryBpm;
        if (error < bestError)
        {
            bestError = error;
            bestLag = candidate;
        }
    }
    // The library's tempo can only choose between octaves; when none comes close, the measured lag
    // stands.
    if (bestLag < 0.0)
        return lag;
    // Rounding can't leave the range, as its ends are whole numbers, so the lag stays a valid
    // index into acf.
    const int moved = roundHalfAway(bestLag);
    if (moved != lag)
        juce::Logger::writeToLog("beats: " + tempoText(perMinute / lag) + " BPM moved to " +
                                 tempoText(perMinute / moved) + " - the library says " + tempoText(libraryBpm));
    return moved;
}

// A parabola through the neighbouring lags gives the period between whole hops.
double refineLag(const std::vector<double>& acf, LagRange range, int lag)
{
    if (lag <= range.minLag || lag >= range.maxLag)
        return lag;
    const double a = acf[(size_t)lag - 1];
    const double b = acf[(size_t)lag];
    const double c = acf[(size_t)lag + 1];
    const double curvature = a - 2.0 * b + c;
    if (std::abs(curvature) <= 1e-12)
        return lag;
    // The vertex of the parabola: for 0.8, 1.0, 0.9 around lag 50 the curvature is -0.3 and the
    // offset 0.5 * -0.1 / -0.3 = 0.17, giving 50.17.
    const double offset = 0.5 * (a - c) / curvature;
    // After an octave change the lag needn't be a peak, and the vertex may lie far off; a shift of
    // a whole hop or more is dropped.
    return std::abs(offset) < 1.0 ? lag + offset : (double)lag;
}

// The whole-hop phase within one period whose beats collect the most novelty.
int bestPhase(const std::vector<double>& novelty, double lag)
{
    const int count = (int)novelty.size();
    const int phases = std::max(1, roundHalfAway(lag));
    int best = 0;
    double bestSum = -1.0;
    for (int phase = 0; phase < phases; ++phase)
    {
        double sum = 0.0;
        for (int beat = 0; phase + beat * lag < count; ++beat)
        {
            // Rounded afresh from the exact position, so the fraction doesn't build up: at a
            // period of 50.17, beat 100 falls on 5017, not 5000. Rounding can reach count, hence
            // the check below.
            const int index = roundHalfAway(phase + beat * lag);
            if (index < count)
                sum += novelty[(size_t)index];
        }
        if (sum > bestSum)
        {
            bestSum = sum;
            best = phase;
        }
    }
    return best;
}
} // namespace

BeatDetector::BeatDetector()
    : fft(fftOrder), fftBuffer(2 * frameSize, 0.0f), window(frameSize, 0.0f), previousMagnitudes(frameSize / 2, 0.0f)
{
    // A Hann window, fading to 0 at both ends, so that the frame's cut edges don't smear energy
    // across the bins.
    for (int i = 0; i < frameSize; ++i)
        window[(size_t)i] = 0.5f * (1.0f - (float)std::cos(juce::MathConstants<double>::twoPi * i / (frameSize - 1)));
}

// Sums how much the bins' magnitudes rose since the previous call; falls are ignored, so a
// decaying note adds nothing. It depends on previousMagnitudes, so frames have to arrive in order.
float BeatDetector::spectralFlux(const float* frame, int lowestBin)
{
    juce::FloatVectorOperations::multiply(fftBuffer.data(), frame, window.data(), frameSize);
    // The transform works in place on a buffer of twice the frame size: samples in the first half,
    // then interleaved real and imaginary parts as the result.
    std::fill(fftBuffer.begin() + frameSize, fftBuffer.end(), 0.0f);
    fft.performRealOnlyForwardTransform(fftBuffer.data(), true);

    float flux = 0.0f;
    for (int bin = lowestBin; bin < frameSize / 2; ++bin)
    {
        const float re = fftBuffer[(size_t)(2 * bin)];
        const float im = fftBuffer[(size_t)(2 * bin + 1)];
        const float magnitude = std::sqrt(re * re + im * im);
        const float rise = magnitude - previousMagnitudes[(size_t)bin];
        if (rise > 0.0f)
            flux += rise;
        previousMagnitudes[(size_t)bin] = magnitude;
    }
    return flux;
}

std::vector<float> BeatDetector::computeOnsetEnvelope(juce::AudioFormatReader& reader, double& envelopeRate)
{
    const juce::int64 length = reader.lengthInSamples;
    const double sampleRate = reader.sampleRate > 0.0 ? reader.sampleRate : 44100.0;
    // Set before the early return, so the caller has a valid rate even with an empty envelope.
    envelopeRate = sampleRate / hopSize;
    std::vector<float> envelope;
    if (length < frameSize)
        return envelope;

    // Flux from about 100 Hz up: the lowest bins carry rumble and hum, not onsets.
    const int lowestBin = std::max(1, (int)std::floor(102400.0 / sampleRate));
    // Forgets the previous reader's spectrum. The first frame is thus compared with silence.
    std::fill(previousMagnitudes.begin(), previousMagnitudes.end(), 0.0f);

    const int readerChannels = std::max(1, (int)reader.numChannels);
    juce::AudioBuffer<float> hop(std::max(2, readerChannels), hopSize);
    std::vector<float> frame((size_t)frameSize, 0.0f);
    envelope.reserve((size_t)(length / hopSize));

    for (juce::int64 position = 0; position + hopSize <= length; position += hopSize)
    {
        // Checked every 64 hops to keep the cost low. A thread told to stop gets the envelope
        // gathered so far.
        if (position % (hopSize * 64) == 0 && juce::Thread::currentThreadShouldExit())
            break;
        // Slides the frame by one hop and fills in the new samples after it; the two steps fit
        // together with a frame of two hops.
        std::copy(frame.begin() + hopSize, frame.end(), frame.begin());
        reader.read(hop.getArrayOfWritePointers(), readerChannels, position, hopSize);
        const float* left = hop.getReadPointer(0);
        // Mono uses the one channel twice, so the average below leaves its level unchanged.
        // Channels beyond the second are read but not mixed in.
        const float* right = readerChannels >= 2 ? hop.getReadPointer(1) : left;
        for (int i = 0; i < hopSize; ++i)
            frame[(size_t)(hopSize + i)] = (left[i] + right[i]) * 0.5f;
        envelope.push_back(spectralFlux(frame.data(), lowestBin));
    }
    return envelope;
}

BeatDetector::Result BeatDetector::detect(juce::AudioFormatReader& reader, double libraryBpm)
{
    double envelopeRate = 0.0;
    const auto envelope = computeOnsetEnvelope(reader, envelopeRate);
    return detectFromEnvelope(envelope, envelopeRate, libraryBpm);
}

// Works on the envelope alone. Input that is too short, flat or without a usable lag range returns
// a default Result.
BeatDetector::Result BeatDetector::detectFromEnvelope(const std::vector<float>& envelope, double envelopeRate,
                                                      double libraryBpm)
{
    Result result;
    if ((int)envelope.size() < minimumEnvelopeValues || envelopeRate <= 0.0)
        return result;

    const auto novelty = noveltyOf(envelope, envelopeRate);
    const int count = (int)novelty.size();
    const double energy = sumOfSquares(novelty);
    if (energy <= 0.0)
        return result;

    const double perMinute = 60.0 * envelopeRate;
    // At 100 values per second perMinute is 6000 and the lags run from 30 to 110. Capping at half
    // the length means at least two periods fit: 150 values stop at lag 75, or 80 BPM.
    const LagRange range{std::max(2, (int)std::floor(perMinute / fastestBpm)),
                         std::min((int)std::ceil(perMinute / slowestBpm), count / 2)};
    if (range.maxLag <= range.minLag)
        return result;

    const auto acf = autocorrelation(novelty, range);
    const int bestLag = bestWeightedLag(acf, range, perMinute);
    if (bestLag < 0)
        return result;
    // Taken before the octave corrections, so the strengths are relative to the lag that first
    // won, not the final one.
    result.candidates = candidatesOf(acf, range, perMinute, bestLag);

    // After a doubling the tempo is at most 185 BPM, so the halving cannot undo it.
    int lag = applyHalving(acf, range, perMinute, applyDoubling(acf, range, perMinute, bestLag));
    lag = applyLibraryHint(range, perMinute, lag, libraryBpm);
    const double period = refineLag(acf, range, lag);

    // energy / count is the autocorrelation at lag 0, so a perfectly repeating novelty comes near
    // 1. It rates the first winner, whatever octave is chosen later.
    result.confidence = (float)std::clamp(acf[(size_t)bestLag] / (energy / count), 0.0, 1.0);
    // A weak result still carries its confidence and candidates, but no tempo or beats.
    if (result.confidence < minimumConfidence)
        return result;

    result.bpm = (float)(perMinute / period);
    const int phase = bestPhase(novelty, period);
    result.firstBeatSeconds = phase / envelopeRate;
    // An even grid up to the envelope's end, whose first entry equals firstBeatSeconds: phase 10
    // and period 50 at 100 values per second give 0.1, 0.6, 1.1 s and so on, at 120 BPM.
    for (int beat = 0; phase + beat * period < count; ++beat)
        result.beats.push_back((phase + beat * period) / envelopeRate);
    return result;
}
} // namespace zorvan
