/*
 * Loads a track in two steps: prepareTrack does the slow work of opening the file and building its
 * sources, and commitTrack swaps them into the transport, restores what the library holds for the
 * track and starts the analysis. loadTrack runs both on the calling thread, while loadTrackAsync
 * prepares on a detached thread and commits from the message thread. A load counter lets a newer
 * request displace an older one still being prepared. The sources travel by move inside a
 * PreparedTrack, and whoever holds them frees the buffering source before the reader source.
 */
#include "engine/deck/DeckProcessor.h"

#include "engine/formats/StemCache.h"
#include "engine/foundation/StreamingUri.h"
#include "engine/library/database/TrackLibrary.h"

#include <algorithm>
#include <thread>

namespace zorvan
{
DeckProcessor::PreparedTrack& DeckProcessor::PreparedTrack::operator=(PreparedTrack&& other)
{
    // Without this test, assigning an object to itself would free its own sources in the resets
    // below.
    if (this == &other)
        return *this;
    // The old sources go first, in dependency order, and before readerThread is replaced, because
    // the old buffering source was built on the old thread.
    bufferingSource.reset();
    readerSource.reset();
    file = std::move(other.file);
    path = std::move(other.path);
    isStemFile = other.isStemFile;
    sampleRate = other.sampleRate;
    numChannels = other.numChannels;
    lengthInSamples = other.lengthInSamples;
    readerThread = std::move(other.readerThread);
    readerSource = std::move(other.readerSource);
    bufferingSource = std::move(other.bufferingSource);
    return *this;
}

DeckProcessor::PreparedTrack::~PreparedTrack()
{
    // The buffering source reads from the reader source, so it goes first.
    bufferingSource.reset();
    readerSource.reset();
}

namespace
{
int readAheadSamples(double sampleRate)
{
    // Eight seconds of audio within fixed bounds: 44100 Hz gives 352800 samples, 192000 Hz would
    // give 1536000 and is cut to 1048576, and a rate of 0 still gives 32768.
    return (int)std::clamp(8.0 * sampleRate, 32768.0, 1048576.0);
}

// A mono file is played on both sides: the sources are asked for two channels and
// the reader duplicates its one channel into the second.
int playbackChannels(int fileChannels)
{
    return std::max(fileChannels, 2);
}

double nowMs()
{
    return juce::Time::getMillisecondCounterHiRes();
}

// How long each jump target lasts: time enough for the reader to refill from there.
constexpr double jumpTargetSeconds = 0.4;
} // namespace

// Changes no playback state, so the current track can go on playing meanwhile. Every failure
// returns a track without a readerSource, which commitTrack takes as the sign to refuse it.
DeckProcessor::PreparedTrack DeckProcessor::prepareTrack(const std::string& path)
{
    PreparedTrack track;
    const juce::String pathText = juce::String::fromUTF8(path.c_str());

    // Tested before the text is treated as a path, so a streaming address is reported as such and
    // not as a missing file.
    if (isStreamingPath(pathText))
    {
        log(streamingServiceName(pathText) + " does not license audio to this application - " + pathText);
        return track;
    }

    const juce::File file = juce::File::isAbsolutePath(pathText)
                                ? juce::File(pathText)
                                : juce::File::getCurrentWorkingDirectory().getChildFile(pathText);
    if (!file.existsAsFile())
    {
        log("file not found - " + file.getFullPathName());
        return track;
    }

    const bool ready = StemCache::isReady(file);
    const juce::File stemFile = StemCache::fileFor(file);
    // Only the reader is pointed at the stem cache. track.file remains the original, so analysis
    // is run and looked up under the original file either way.
    const juce::File fileToRead = ready ? stemFile : file;
    log((ready ? "stems from " : "no stem cache at ") + stemFile.getFullPathName());

    const double t0 = nowMs();
    std::unique_ptr<juce::AudioFormatReader> reader(formatManager.createReaderFor(fileToRead));
    const double t1 = nowMs();
    if (reader == nullptr)
    {
        log("unsupported format - " + file.getFileName() + "  (supported: " + formatManager.getWildcardForAllFormats() +
            ")");
        return track;
    }

    track.file = file;
    track.path = path;
    track.isStemFile = ready;
    track.sampleRate = reader->sampleRate;
    track.numChannels = (int)reader->numChannels;
    track.lengthInSamples = reader->lengthInSamples;
    track.readerThread = readerThread;

    // The source takes ownership of the reader, leaving the local pointer null, so the format
    // details have to be copied out above this line.
    track.readerSource = std::make_unique<juce::AudioFormatReaderSource>(reader.release(), true);
    ReadAheadSource::Layout layout;
    layout.numChannels = playbackChannels(track.numChannels);
    layout.aheadFrames = readAheadSamples(track.sampleRate);
    layout.behindFrames = layout.aheadFrames;
    // At 44100 Hz, 0.4 s comes to 17640 frames for each jump target.
    layout.jumpTargetFrames = (int)(jumpTargetSeconds * track.sampleRate);
    layout.sampleRate = track.sampleRate;
    // This points into the deck itself, so a source given the levels must not outlive the deck.
    layout.liveSplitLevels = ready ? nullptr : &stemLevels;
    track.bufferingSource = std::make_unique<ReadAheadSource>(*track.readerSource, *readerThread, layout);
    track.bufferingSource->prepareToPlay(blockSize, deviceSampleRate);
    const double t2 = nowMs();

    log("prepare  reader " + fixed(t1 - t0, 1) + "  sources " + fixed(t2 - t1, 1) + "  total " + fixed(t2 - t0, 1) +
        " ms");
    return track;
}

bool DeckProcessor::waitForReadAhead(int numSamples, int timeoutMs)
{
    if (bufferingSource == nullptr || numSamples <= 0)
        return false;
    // The transport resamples the track to the device rate; ask for a block more at the
    // track's rate than the device block needs.
    const auto rate = sourceSampleRate.load();
    // With a 96000 Hz track on a 48000 Hz device the ratio is 2, so a 512 sample block asks for
    // 1024 + 512 = 1536 samples. When either rate is unknown the ratio is 1.
    const auto ratio = rate > 0.0 && deviceSampleRate > 0.0 ? rate / deviceSampleRate : 1.0;
    return bufferingSource->waitForReadAhead((int)std::ceil(numSamples * ratio) + numSamples, timeoutMs);
}

int DeckProcessor::takeLateStarts()
{
    return bufferingSource != nullptr ? bufferingSource->takeLateStarts() : 0;
}

// Takes the track by value and becomes its owner. A failed preparation is refused before anything
// is touched, so the track already loaded stays in place.
bool DeckProcessor::commitTrack(PreparedTrack track)
{
    if (track.readerSource == nullptr)
        return false;

    spinTimer.stopTimer();
    spinning.store(false);
    landed.store(false);
    platterHeld.store(false);
    const double t0 = nowMs();

    stemsLoaded.store(track.isStemFile);
    sourceSampleRate.store(track.sampleRate);
    sourceChannels = track.numChannels;
    totalSamples.store(track.lengthInSamples);
    trackLengthSeconds.store(track.sampleRate > 0.0 ? (double)track.lengthInSamples / track.sampleRate : 0.0);

    // Done before the swap, so that a run for the old track is already out of date when the new
    // track's results are cleared and restarted below.
    retireAnalysis();

    const double t1 = nowMs();
    haltTransport(true);
    beginSourceSwap();
    // The transport keeps only a plain pointer, so it must let go of the old source before that is
    // freed. It then gets the new one, and moving the unique_ptr afterwards leaves the address
    // unchanged. Its own read-ahead is 0 because the ReadAheadSource already buffers.
    transport.setSource(nullptr);
    const double t2 = nowMs();
    transport.setSource(track.bufferingSource.get(), 0, nullptr, track.sampleRate, playbackChannels(track.numChannels));
    bufferingSource.reset();
    readerSource.reset();
    bufferingSource = std::move(track.bufferingSource);
    readerSource = std::move(track.readerSource);
    endSourceSwap();
    const double t3 = nowMs();
    if (t3 - t1 > 20.0)
        log("slow swap - detach " + fixed(t2 - t1, 1) + " ms, free " + fixed(t3 - t2, 1) + " ms");

    // The path has to be set before restoreCuesAndLoop, which finds the library entries through
    // it, and the jump targets come after that, once the new cues are in place.
    trackPath = track.path;
    position.store(0);
    cuePointSeconds.store(0.0);
    playbackState.store(0);

    clearPublishedAnalysis();
    restoreCuesAndLoop();
    refreshJumpTargets();

    const double t4 = nowMs();
    log("loaded " + track.file.getFileName() + "  " + fixed(track.sampleRate, 0) + " Hz" + "  " +
        juce::String(track.numChannels) + " ch" + "  " + fixed(transport.getLengthInSeconds(), 2) + " s" + "  commit " +
        fixed(t4 - t0, 1) + " ms" + "  [playable now, analysing...]");

    // Started last, so its results cannot be wiped by clearPublishedAnalysis above, and it picks
    // up the generation that retireAnalysis has just set.
    startAnalysis(track.file);
    return true;
}

bool DeckProcessor::loadTrack(const std::string& path)
{
    // Raises the counter as well, so an asynchronous load still in preparation is dropped when its
    // callback runs.
    loadGeneration.fetch_add(1);
    return commitTrack(prepareTrack(path));
}

void DeckProcessor::loadTrackAsync(const std::string& path, std::function<void(bool)> onDone)
{
    // fetch_add returns the old value, so the added 1 gives this load its own number: from 4 it
    // becomes 5, and a further load making it 6 causes this one to be dropped. onDone is not
    // called for a dropped load.
    const int generation = loadGeneration.fetch_add(1) + 1;
    // The flag and the counter are copied into the lambdas, so both can still be read after the
    // deck is gone; the deck pointer is used only after the flag has been checked.
    auto aliveFlag = alive;
    auto inFlight = preparationsInFlight;
    DeckProcessor* deck = this;

    // A plain detached thread: JUCE's self-deleting launch thread can free its own lock
    // while the launching call still holds it, when the work ends at once.
    std::thread(
        [deck, aliveFlag, inFlight, path, generation, onDone]
        {
            // Counted before the alive check, so the destructor (which clears the flag
            // first and then waits for the count) either sees us or stops us here.
            inFlight->fetch_add(1);
            if (!aliveFlag->load())
            {
                inFlight->fetch_sub(1);
                return;
            }
            // Held by a shared_ptr because callAsync needs a callable that can be copied, while a
            // PreparedTrack can only be moved. If the load is dropped, the sources are freed along
            // with the callback.
            auto prepared = std::make_shared<PreparedTrack>(deck->prepareTrack(path));

            // Still counted while posting: the deck's destructor waits for the count, and
            // the message queue outlives the deck, so the post never meets a queue being
            // torn down.
            juce::MessageManager::callAsync(
                [deck, aliveFlag, generation, prepared, onDone]
                {
                    if (!aliveFlag->load())
                        return;
                    if (deck->loadGeneration.load() != generation)
                    {
                        deck->log("load superseded, dropped");
                        return;
                    }
                    const bool ok = deck->commitTrack(std::move(*prepared));
                    if (onDone)
                        onDone(ok);
                });
            inFlight->fetch_sub(1);
        })
        .detach();
}

void DeckProcessor::unloadTrack()
{
    retireAnalysis();
    haltTransport(true);
    beginSourceSwap();
    transport.setSource(nullptr);
    bufferingSource.reset();
    readerSource.reset();
    endSourceSwap();
    // With the path empty, persistCues and persistBeatGrid return early, so nothing is saved for
    // the ejected track.
    trackPath.clear();
    position.store(0);
    playbackState.store(0);
    cuePointSeconds.store(0.0);
    clearPublishedAnalysis();
    analysisFile = juce::File();
    log("ejected");
}

// Everything is cleared first, so a track with no library entry starts empty instead of inheriting
// the previous track's cues, loop and regions.
void DeckProcessor::restoreCuesAndLoop()
{
    resetHotCues();
    loopActive.store(false);
    loopIn.store(0.0);
    loopOut.store(0.0);
    loopBeats.store(0.0);
    setCensorRegions(nullptr);

    if (trackLibrary == nullptr || trackPath.empty())
        return;
    const juce::File track = trackFile();

    const auto stored = trackLibrary->loadCensorRegions(track);
    if (!stored.empty())
    {
        // Only confirmed regions are used. If none is confirmed the list stays empty, and
        // setCensorRegions turns it into null.
        auto confirmed = std::make_shared<std::vector<CensorRegion>>();
        for (const auto& region : stored)
            if (region.confirmed)
                confirmed->push_back(CensorRegion{region.startSeconds, region.endSeconds, region.reverse});
        const auto count = confirmed->size();
        setCensorRegions(std::move(confirmed));
        logCensor(juce::String((int)count) + " censor region(s) loaded");
    }

    const auto cues = trackLibrary->loadCues(track);
    {
        const juce::ScopedLock lock(cueLock);
        for (const auto& cue : cues)
        {
            if (cue.slot < 0 || cue.slot >= cueSlots)
                continue;
            // Writes the slot directly instead of calling setCueAt, which would save every cue
            // back and replace its colour. A stored colour of 0 leaves the slot's default in
            // place.
            auto& slot = hotCues[(size_t)cue.slot];
            slot.seconds = cue.positionSeconds;
            slot.name = cue.label;
            if (cue.colour != 0)
                slot.colour = cue.colour;
            slot.set = true;
        }
    }

    double in = 0.0, out = 0.0, beats = 0.0;
    bool active = false;
    // A stored loop whose end is not after its start is ignored, and the values reset above
    // remain.
    if (trackLibrary->loadLoop(track, in, out, beats, active) && out > in)
    {
        // A restored loop waits for the DJ to engage it.
        loopIn.store(in);
        loopOut.store(out);
        loopBeats.store(beats);
    }

    if (!cues.empty())
        log("restored " + juce::String((int)cues.size()) + " cue(s)");
}

juce::File DeckProcessor::trackFile() const
{
    return juce::File(juce::String::fromUTF8(trackPath.c_str()));
}

void DeckProcessor::resetHotCues()
{
    const juce::ScopedLock lock(cueLock);
    for (auto& cue : hotCues)
        cue = HotCue{};
}
} // namespace zorvan
