/*
 * Analyses a loaded track on a background thread and publishes its waveform, beat detection and
 * key. startAnalysis gives each run the current generation number, and retireAnalysis raises that
 * number, so a run that ends late finds a mismatch and publishes neither waveform nor beats.
 * Results come from the track library when it has them, otherwise from the analysers, which are
 * shared and used by one run at a time. Superseded threads are parked instead of waited for, until
 * they are found finished or joinAllAnalysis collects them.
 */
#include "engine/deck/DeckProcessor.h"

#include "engine/foundation/StopAndJoin.h"
#include "engine/library/database/TrackLibrary.h"

namespace zorvan
{
namespace
{
double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

void DeckProcessor::AnalysisThread::run()
{
    deck.runAnalysis(file, generation);
}

// The atomic load gives the caller a reference of its own, so the result stays valid even if
// clearPublishedAnalysis swaps it out meanwhile. Null means nothing has been published since the
// last clear.
std::shared_ptr<const BeatDetector::Result> DeckProcessor::getBeatDetection() const
{
    return std::atomic_load(&beatResult);
}

std::shared_ptr<WaveformAnalyzer::WaveformData> DeckProcessor::getWaveform() const
{
    return std::atomic_load(&waveform);
}

// The number goes up before the thread is told to stop, so a run that passes its last exit check
// still fails the comparison in runAnalysis.
void DeckProcessor::retireAnalysis()
{
    analysisGeneration.fetch_add(1);
    stopAnalysis();
}

// Asks the current run to stop but does not wait for it, which keeps a track change from stalling
// on a long analysis. The thread object has to outlive its run, so it moves to the retired list
// and is destroyed by a later call that finds it no longer running.
void DeckProcessor::stopAnalysis()
{
    if (analysisThread != nullptr)
    {
        analysisThread->signalThreadShouldExit();
        retiredAnalysisThreads.push_back(std::move(analysisThread));
    }
    retiredAnalysisThreads.erase(std::remove_if(retiredAnalysisThreads.begin(), retiredAnalysisThreads.end(),
                                                [](const std::unique_ptr<AnalysisThread>& thread)
                                                { return !thread->isThreadRunning(); }),
                                 retiredAnalysisThreads.end());
}

void DeckProcessor::joinAllAnalysis()
{
    if (analysisThread != nullptr)
    {
        zorvan::stopAndJoin(*analysisThread);
        analysisThread.reset();
    }
    for (auto& thread : retiredAnalysisThreads)
        zorvan::stopAndJoin(*thread);
    retiredAnalysisThreads.clear();
}

// Waits up to 30 seconds, and for the current run only; parked runs are not waited for.
void DeckProcessor::waitForAnalysis()
{
    if (analysisThread != nullptr)
        analysisThread->waitForThreadToExit(30000);
}

void DeckProcessor::clearPublishedAnalysis()
{
    std::atomic_store(&waveform, std::shared_ptr<WaveformAnalyzer::WaveformData>());
    std::atomic_store(&beatResult, std::shared_ptr<const BeatDetector::Result>());
}

// Call this after retireAnalysis, as commitTrack does: that leaves analysisThread null, so the
// assignment below does not destroy a thread that is still running.
void DeckProcessor::startAnalysis(const juce::File& file)
{
    analysisFile = file;
    analysisThread = std::make_unique<AnalysisThread>(*this, file, analysisGeneration.load());
    analysisThread->startThread(juce::Thread::Priority::background);
}

void DeckProcessor::runAnalysis(const juce::File& file, int generation)
{
    // The run opens its own reader and leaves the playback source alone. The reader is needed even
    // when the results are stored, because its sample rate turns the first beat into a sample
    // position.
    std::unique_ptr<juce::AudioFormatReader> reader(formatManager.createReaderFor(file));
    if (reader == nullptr)
        return;

    WaveformAnalyzer::WaveformData waveformData;
    BeatDetector::Result beats;
    KeyDetector::Result key;
    bool cached = false;
    double lookupMs = 0.0, waveformMs = 0.0, beatMs = 0.0, keyMs = 0.0;

    std::unique_ptr<TrackLibrary::CachedAnalysis> stored;
    if (trackLibrary != nullptr)
    {
        const double t0 = nowMs();
        stored = trackLibrary->lookup(file);
        lookupMs = nowMs() - t0;
    }

    // Stored results skip the analysers, and with them the lock and the exit checks; on this path
    // the generation comparison further down is what stops a superseded run.
    if (stored != nullptr)
    {
        waveformData = std::move(stored->waveform);
        beats = std::move(stored->beats);
        key = stored->key;
        cached = true;
    }
    else
    {
        // A stale run may still be inside an analyser when the next one starts; the
        // analysers keep scratch state, so one run uses them at a time.
        const std::lock_guard<std::mutex> analysers(analyserLock);
        // Checked between stages, so a run told to stop leaves before the store call and no partly
        // analysed track reaches the library.
        const auto shouldExit = [] { return juce::Thread::currentThreadShouldExit(); };
        if (shouldExit())
            return;

        double t = nowMs();
        waveformData = waveformAnalyzer.analyze(*reader, 0);
        waveformMs = nowMs() - t;
        if (shouldExit())
            return;

        t = nowMs();
        // A hint of 0.0 is passed when there is no library to ask.
        const double hint = trackLibrary != nullptr ? trackLibrary->importedBpm(file) : 0.0;
        beats = beatDetector.detect(*reader, hint);
        beatMs = nowMs() - t;
        if (shouldExit())
            return;

        t = nowMs();
        key = keyDetector.detect(*reader);
        keyMs = nowMs() - t;
        if (shouldExit())
            return;

        // The duration is samples over rate, so 441000 samples at 44100 Hz give 10 s. The floor of
        // 1.0 avoids dividing by zero when the reader reports no rate.
        if (trackLibrary != nullptr)
            trackLibrary->store(file, (double)reader->lengthInSamples / std::max(reader->sampleRate, 1.0),
                                reader->sampleRate, (int)reader->numChannels, waveformData, beats, key);
    }

    detectedKey.store(key.key >= 0 ? key.key : -1);
    detectedMinor.store(key.minor);
    if (key.key >= 0)
        log("key " + key.describe() + " (confidence " + fixed(key.confidence, 2) +
            (cached ? juce::String(", cached)") : ", " + fixed(keyMs, 0) + " ms)"));

    if (analysisGeneration.load() != generation)
        return;

    // Both objects are built completely before the pointers are swapped, so a reader on another
    // thread gets either the old value or a finished new one. The beats are copied, not moved,
    // because the grid and the log below still use them.
    const auto published = std::make_shared<WaveformAnalyzer::WaveformData>(std::move(waveformData));
    const auto beatsPublished = std::make_shared<const BeatDetector::Result>(beats);
    std::atomic_store(&waveform, published);
    std::atomic_store(&beatResult, beatsPublished);

    if (beats.bpm > 0.0f)
        setDetectedGrid(beats.bpm, beats.firstBeatSeconds, reader->sampleRate);
    // Must follow setDetectedGrid: a grid correction saved for this file overwrites the detected
    // tempo and first beat. In the other order detection would undo the correction.
    restoreBeatGridFor(file);

    log("waveform " + juce::String(cached ? "from cache" : "analysed") + " - " + juce::String(published->numSlices) +
        " slices, peak " + fixed(published->peakLevel, 3) + ", " + fixed(cached ? lookupMs : waveformMs, 1) + " ms");
    if (beats.bpm > 0.0f)
        log("beat grid - " + fixed(beats.bpm, 1) + " BPM" + ", first beat " + fixed(beats.firstBeatSeconds, 3) + " s" +
            ", " + juce::String((int)beats.beats.size()) + " beats" + ", confidence " + fixed(beats.confidence, 2) +
            (cached ? juce::String(" (cached)") : ", " + fixed(beatMs, 0) + " ms"));
    else
        log("no beat grid - no reliable tempo (" + fixed(cached ? 0.0 : beatMs, 0) + " ms)");
}
} // namespace zorvan
