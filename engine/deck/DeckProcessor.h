#pragma once

#include "engine/analysis/BeatDetector.h"
#include "engine/analysis/KeyDetector.h"
#include "engine/analysis/WaveformAnalyzer.h"
#include "engine/deck/BeatGrid.h"
#include "engine/deck/ReadAheadSource.h"
#include "engine/foundation/RealtimeLog.h"
#include "engine/foundation/SpscQueue.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace soundtouch
{
class SoundTouch;
}

namespace zorvan
{
class TrackLibrary;

// One deck's player.
//
// Design: the loaded track is read ahead on the deck's own reader thread into a
// read-ahead source (ReadAheadSource) that also keeps what was just played and holds
// the deck's jump targets ready, so loops, rolls and cue jumps play at once; for a track
// without a stem file it also splits the stems live, in time with the dry signal. A
// transport plays that source and converts the file's rate to the device's. Each block
// then passes a tempo stage (direct, cubic varispeed or the SoundTouch stretcher), is
// kept in an eight-second scratch ring (for scratching and the reverse censor) and
// finally goes through the censor. While the platter is held or spinning, blocks come
// from the scratch ring instead.
//
// The deck decides itself when its transport runs: the framework's transport stays
// started once it has a source and is simply not pulled while the deck is stopped, so a
// stop never has to wait for the audio thread (which it would have to on that thread).
//
// Threading contract:
// - Message thread: construction, destruction, prepare/releaseResources, loading,
//   transport, cues, grid, loops, platter, censor and stem-level setters.
// - Audio thread: process() and the render helpers it calls; for the shell's timecode
//   follower the request* transport calls, setTimecodePitch and setKeylock.
// - Reader thread ("zorvan deck reader"): inside the buffering source only.
// - Load thread: prepareTrack only.
// - Analysis thread ("zorvan deck analysis"): runAnalysis, the analysers, and the grid
//   under gridLock.
// - Any thread: the getters marked so.
// The audio thread takes only the transport's own lock and the run time's lock behind
// the atomic shared-pointer loads of the censor-region list. Changes the message thread
// makes to the scratch ring and the platter's playhead travel to the audio thread on a
// fixed-capacity queue and are applied at the start of the next block; so do the
// timecode follower's transport requests, whose log lines reach the log through the
// message thread.
class DeckProcessor
{
public:
    struct CensorRegion
    {
        double startSeconds = 0.0;
        double endSeconds = 0.0;
        bool reverse = true;
    };
    using CensorRegionList = std::shared_ptr<const std::vector<CensorRegion>>;

    struct HotCue
    {
        double seconds = 0.0;
        juce::String name;
        juce::uint32 colour = 0xffff8800;
        bool set = false;
    };

    struct LoopState
    {
        double inSeconds = 0.0;
        double outSeconds = 0.0;
        bool active = false;
        double lengthBeats = 0.0;
    };

    // The slow half of a load, built off the message thread. Whoever holds it last
    // frees its sources, buffering source first.
    struct PreparedTrack
    {
        PreparedTrack() = default;
        PreparedTrack(PreparedTrack&&) = default;
        PreparedTrack& operator=(PreparedTrack&& other);
        ~PreparedTrack();

        juce::File file;
        std::string path;
        bool isStemFile = false;
        double sampleRate = 0.0;
        int numChannels = 0;
        std::int64_t lengthInSamples = 0;
        // The deck's reader thread, held so that a record dropped after its deck is gone
        // can still unregister its buffering source from a live thread.
        std::shared_ptr<juce::TimeSliceThread> readerThread;
        std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
        std::unique_ptr<ReadAheadSource> bufferingSource;
    };

    // 15 ms message-thread timer that finishes a spin or brake once it has landed.
    class SpinTimer : public juce::Timer
    {
    public:
        explicit SpinTimer(DeckProcessor& owner) : deck(owner) {}
        void timerCallback() override;

    private:
        DeckProcessor& deck;
    };

    // "zorvan deck analysis": one per load. It carries the file and the analysis
    // generation of its load, so a run that starts late never takes a newer load's.
    class AnalysisThread : public juce::Thread
    {
    public:
        AnalysisThread(DeckProcessor& owner, const juce::File& track, int loadGeneration)
            : juce::Thread("zorvan deck analysis"), deck(owner), file(track), generation(loadGeneration)
        {
        }
        void run() override;

    private:
        DeckProcessor& deck;
        const juce::File file;
        const int generation;
    };

    static constexpr int maxChannels = 8;
    static constexpr int cueSlots = 8;
    static constexpr int stemCount = 4;

    // Message thread.
    explicit DeckProcessor(int deckNumber);
    ~DeckProcessor();
    DeckProcessor(const DeckProcessor&) = delete;
    DeckProcessor& operator=(const DeckProcessor&) = delete;

    // Message thread, while the audio callback does not run this deck.
    void prepare(double sampleRate, int blockSize);
    void releaseResources();

    // Transport: message thread.
    void play();
    void pause();
    void stop();
    void setPosition(std::int64_t samples);

    // Transport from the audio thread (the shell's timecode follower): the effects of
    // play, pause and setPosition, taken at the start of the deck's next block. Nothing
    // here waits, locks, allocates or writes to the disk; the deck lines are written by
    // the message thread a moment later.
    void requestPlay() noexcept;
    void requestPause() noexcept;
    void requestPosition(std::int64_t samples) noexcept;

    // Getters: any thread.
    int getPlaybackState() const { return playbackState.load(); }
    double getPositionSeconds() const;
    std::int64_t getPosition() const { return position.load(); }
    std::int64_t getTotalSamples() const { return totalSamples.load(); }
    double getTrackLengthSeconds() const;
    std::string getCurrentTrackPath() const; // message thread

    // Audio thread.
    void process(float* const* channels, int numSamples, int numChannels);

    // Loading (message thread, except prepareTrack: any thread).
    PreparedTrack prepareTrack(const std::string& path);
    bool commitTrack(PreparedTrack track);
    bool loadTrack(const std::string& path);
    void loadTrackAsync(const std::string& path, std::function<void(bool)> onDone);
    void unloadTrack();

    // Analysis. Message thread, except the getters (any thread).
    void stopAnalysis();
    void joinAllAnalysis();
    void waitForAnalysis();
    // Offline renders (and tests that render faster than real time) wait here, on the
    // thread that renders, until the reader holds the next numSamples of the track; a
    // real-time device never waits. False when nothing is loaded or the time ran out.
    bool waitForReadAhead(int numSamples, int timeoutMs);
    std::shared_ptr<const BeatDetector::Result> getBeatDetection() const;
    // Message thread: jumps and reads since the last call that found no audio ready
    // (a jump nobody could know in advance, or a reader that fell behind).
    int takeLateStarts();
    std::shared_ptr<WaveformAnalyzer::WaveformData> getWaveform() const;

    // Tempo. Each pitch has one owner: setPitch is the deck's own pitch (screens,
    // controllers and sync on the message thread); under timecode control the deck plays
    // at the timecode pitch instead, which only the timecode follower writes (audio
    // thread). A follower's block still in flight when the control is switched off
    // therefore cannot undo the reset. getPitch and getCurrentBPM give what the deck
    // plays at. setKeylock and the getters: any thread.
    void setPitch(float cents);
    float getPitch() const;
    void setKeylock(bool on) { keylock.store(on); }
    bool isKeylockEnabled() const { return keylock.load(); }
    float getCurrentBPM() const;
    // Message thread. Switching on starts from the nominal speed until the follower has
    // set a pitch.
    void setTimecodeControl(bool on);
    bool isUnderTimecodeControl() const { return timecodeControl.load(); }
    // Audio thread (the timecode follower); clamped like setPitch.
    void setTimecodePitch(float cents) noexcept;

    // Cue point and hot cues: message thread.
    void setCuePoint(double seconds);
    void setCuePointToPlayhead();
    double getCuePoint() const { return cuePointSeconds.load(); }
    void setCue(int slot, const juce::String& name);
    void setCueAt(int slot, double seconds, const juce::String& name);
    HotCue getCue(int slot) const;
    void clearCue(int slot);
    bool jumpToCue(int slot);
    static juce::uint32 defaultCueColour(int slot);
    void persistCues();

    // Beat grid: message thread (getters: any thread).
    BeatGrid getBeatGrid() const;
    double nearestBeatSeconds(double seconds) const;
    double snapToBeat(double seconds) const;
    void nudgeBeatGrid(double seconds);
    void setDownbeatToPlayhead();
    void setBeatGridTempo(double bpm);
    void scaleBeatGridTempo(double factor);
    void persistBeatGrid();
    void restoreBeatGrid();

    // Loops: message thread.
    void setLoopIn();
    void setLoopOut();
    bool setBeatLoop(double beats);
    void setLoop(double inSeconds, double outSeconds);
    void setLoopActive(bool on);
    bool halveLoop();
    bool doubleLoop();
    void clearLoop();
    LoopState getLoop() const;

    // Platter, scratch, brake and spin: message thread, apart from the two below.
    void setPlatterHeld(bool held);
    void scratchTo(double seconds);
    // Any thread (a controller's jog calls it from its input thread): moves the scratch
    // target by jog steps while the platter is held, else nothing. Atomics only.
    void scratchBySteps(double steps);
    // Any thread.
    bool isPlatterHeld() const { return platterHeld.load(); }
    bool brake(double seconds);
    void landIfSpinning();
    void endSpin();
    void finishRelease(bool fromSpin);
    void serviceSpin();

    // Censor: message thread.
    void setCensor(bool down);
    void setCensorRegions(CensorRegionList regions);
    // Any thread: the published list (null when there is none). Never edit it: publish a
    // new one with setCensorRegions.
    CensorRegionList getCensorRegions() const;
    CensorRegion takeCapturedRegion();

    // Stem levels: setter message thread, getters any thread.
    void setStemLevel(int stem, float level);
    float getStemLevel(int stem) const;
    bool hasStemsData() const { return stemsLoaded.load(); }

    // Public members the screens and the shell read or write directly.
    std::function<void()> onGridCorrected;
    std::atomic<bool> endOfTrack{false};
    std::atomic<double> sourceSampleRate{0.0};
    std::atomic<int> keyShiftSemitones{0};
    std::atomic<bool> loopActive{false};
    TrackLibrary* trackLibrary = nullptr;
    std::atomic<bool> gridCorrected{false};
    std::atomic<bool> platterHeld{false};
    std::atomic<bool> spinning{false};
    std::atomic<bool> censorOn{false};
    std::atomic<int> censorMode{1};
    std::atomic<bool> markWhileHeld{false};
    std::atomic<bool> playMarks{true};
    double markLeadSeconds = 0.2;

private:
    // Changes the message thread makes to audio-thread state, applied at the start of
    // the next block so that they never overlap a block in progress.
    struct PlatterRequest
    {
        enum class Kind
        {
            none,
            touch,
            startSpin,
            land
        };
        Kind kind = Kind::none;
        double seconds = 0.0;
        double speed = 0.0;
        double targetSpeed = 0.0;
        double deceleration = 7.0;
    };

    // The timecode follower's transport changes, queued on the audio thread and taken by
    // the same thread at the start of the next block.
    struct TransportRequest
    {
        enum class Kind
        {
            none,
            play,
            pause,
            position
        };
        Kind kind = Kind::none;
        std::int64_t samples = 0;
    };

    // Transport state shared by both threads' entry points. onAudioThread chooses how a
    // spin lands, whether a stop waits for its fade-out and where the deck line goes.
    void startPlaying(bool onAudioThread);
    void pausePlaying(bool onAudioThread);
    void seekTo(std::int64_t samples);
    void runTransport();
    void haltTransport(bool waitForFadeOut);
    bool transportIsPlaying() const;
    void pullTransport(const juce::AudioSourceChannelInfo& info);
    void applyTransportRequests();
    void landSpinOnAudioThread();
    void say(const char* text, bool onAudioThread) const;

    // Rendering (audio thread).
    void renderInto(float* const* channels, int numSamples, int numChannels);
    void renderDirect(float* const* channels, int numSamples, int numChannels);
    void renderChunk(float* const* channels, int startIndex, int numSamples, int numChannels);
    void renderLoopSegments(float* const* channels, int numSamples, int numChannels);
    void renderVarispeed(float* const* channels, int numSamples, int numChannels, double ratio);
    void renderStretched(float* const* channels, int numSamples, int numChannels, float pitch, bool lock, int keyShift);
    void pullStereo(float* left, float* right, int numSamples);
    void transportInto(float* const* channels, int numChannels, int numSamples);
    void mixStems(float* left, float* right, int numSamples) const;
    void resetStretcher();
    void resetVarispeed();
    void warmUpStretcher(int block);
    double stretchReserveFor(double inputPerOutput, int pullFrames) const;
    void feedStretcher(int numSamples, int frames, double inputPerOutput, bool fromTrack);
    void applyPlatterRequests();

    // Scratch ring and platter (audio thread).
    void renderScratch(float* const* channels, int numSamples, int numChannels);
    void pushToScratchRing(const float* const* channels, int numSamples, int numChannels);
    void extendRingForward(double untilSeconds, int numChannels);
    float readRing(int channel, double seconds, bool* found) const;
    void rewindRingTo(double seconds);
    bool ringCovers(double seconds) const;
    void publishRingState();
    void clampIntoLoop(double& seconds) const;
    bool loopApplies() const;

    // Censor (audio thread).
    void serviceCensorRegions();
    void applyCensor(float* const* channels, int numSamples, int numChannels);

    // Loading and persistence (message thread).
    void restoreCuesAndLoop();
    juce::File trackFile() const;
    // The grid correction stored for a given track; the analysis thread names its own
    // track rather than reading trackPath, which the message thread may be replacing.
    void restoreBeatGridFor(const juce::File& track);
    // The analysed tempo and first beat become the grid. Analysis thread.
    void setDetectedGrid(float bpm, double firstBeatSeconds, double sampleRate);
    void resetHotCues();
    void storeLoop();
    // The read-ahead's jump targets follow the cue point, the loop's in point and the hot cues.
    void refreshJumpTargets();
    void freeRetiredCensorLists();

    // Analysis (message thread, except runAnalysis: analysis thread).
    void runAnalysis(const juce::File& file, int generation);
    void retireAnalysis();
    void clearPublishedAnalysis();
    void startAnalysis(const juce::File& file);

    // Shared helpers.
    double transportSeconds() const;
    void seekTransportSeconds(double seconds);
    bool hasTrack() const { return readerSource != nullptr; }
    static void clearChannels(float* const* channels, int startIndex, int numSamples, int numChannels);
    static juce::String fixed(double value, int decimals);
    void log(const juce::String& text) const;
    void logCensor(const juce::String& text) const;

    const int deckNumber;
    std::string trackPath;
    std::atomic<int> playbackState{0};
    juce::AudioFormatManager formatManager;
    // Shared only with prepared records still in flight (see PreparedTrack).
    std::shared_ptr<juce::TimeSliceThread> readerThread = std::make_shared<juce::TimeSliceThread>("zorvan deck reader");
    std::unique_ptr<juce::AudioFormatReaderSource> readerSource;
    std::unique_ptr<ReadAheadSource> bufferingSource;
    juce::AudioTransportSource transport;
    // Whether blocks pull the transport (any thread sets it), and whether the audio
    // thread has rendered the fade-out that follows the last halt.
    std::atomic<bool> transportRunning{false};
    std::atomic<bool> transportStopped{true};
    // The deck's lines from the audio thread, and their "Deck N: " start.
    mutable RealtimeLog realtimeLog;
    std::array<char, 16> logPrefix{};
    // The transport reads its source outside its own lock (position, end of stream), so
    // a source swap keeps the audio thread out of process(): the message thread raises
    // swappingSource and waits until no block is inside; a block that starts during the
    // swap renders silence. The audio thread never waits.
    std::atomic<bool> swappingSource{false};
    std::atomic<bool> inProcess{false};
    void beginSourceSwap();
    void endSourceSwap() { swappingSource.store(false); }

    // Scratch ring (audio thread; see PlatterRequest for the message thread's changes).
    juce::AudioBuffer<float> scratchRing;
    int ringWriteIndex = 0;
    int ringFilled = 0;
    double ringEndSeconds = 0.0;

    // Censor.
    float censorMix = 0.0f;
    double reverseReadSeconds = 0.0;
    bool reverseAnchored = false;
    double censorDownMs = 0.0;
    double censorDownSeconds = 0.0;
    std::atomic<int> censoredSamples{0};
    std::atomic<int> noRingSamples{0};
    std::atomic<double> reverseReachedSeconds{0.0};
    CensorRegionList censorRegions;
    std::vector<CensorRegionList> retiredCensorLists; // message thread
    std::atomic<bool> capturedReady{false};
    double capturedStart = 0.0;
    double capturedEnd = 0.0;
    std::atomic<bool> censorByRegion{false}; // written by the audio thread

    // Platter.
    std::atomic<double> scratchTarget{0.0};
    std::atomic<double> trackLengthSeconds{0.0};
    std::atomic<double> scratchPosition{0.0};
    double scratchPlayhead = 0.0;
    float scratchPeak = 0.0f;
    double scratchTravelled = 0.0;
    std::atomic<double> handSpeed{0.0};
    std::atomic<bool> landed{false};
    double spinSpeed = 0.0;
    double spinTargetSpeed = 0.0;
    double spinDeceleration = 7.0;
    std::atomic<bool> braking{false};
    // Audio-thread state mirrored for the message thread's log lines.
    std::atomic<float> publishedScratchPeak{0.0f};
    std::atomic<double> publishedRingEnd{0.0};
    std::atomic<int> publishedRingFilled{0};
    std::atomic<double> publishedScratchTravelled{0.0};
    SpscQueue<PlatterRequest, 16> platterRequests;
    SpscQueue<TransportRequest, 16> transportRequests; // audio thread to itself
    SpinTimer spinTimer{*this};
    juce::AudioBuffer<float> extendBuffer;

    std::atomic<bool> prepared{false};
    int sourceChannels = 0;
    std::atomic<std::int64_t> position{0};
    std::atomic<std::int64_t> totalSamples{0};
    double deviceSampleRate = 48000.0;
    int blockSize = 512;

    // Tempo.
    std::atomic<float> pitchCents{0.0f};
    std::atomic<bool> timecodeControl{false};
    std::atomic<float> timecodePitchCents{0.0f};
    std::atomic<bool> keylock{false};
    std::unique_ptr<soundtouch::SoundTouch> soundTouch;
    float lastPitchCents = 0.0f;
    bool lastKeylock = false;
    int lastKeyShift = 0;
    bool soundTouchActive = false;
    // What the stretcher holds, in output frames (input put in over the speed, less what
    // came out), and how much of it to keep beyond the next block; see renderStretched.
    double stretchHeld = 0.0;
    double stretchReserve = 0.0;
    juce::AudioBuffer<float> pullBuffer;
    std::vector<float> stretchIn;
    std::vector<float> stretchOut;
    juce::AudioBuffer<float> stretchPull; // one source pull, before interleaving
    bool varispeedPrimed = false;
    juce::AudioBuffer<float> varispeedBuffer;
    int varispeedFilled = 0;
    double varispeedReadPos = 0.0;
    double varispeedRatio = 1.0;

    // Cues and grid.
    std::atomic<float> gridBpm{120.0f};
    std::atomic<std::int64_t> gridFirstBeatSample{0};
    std::array<HotCue, cueSlots> hotCues;
    std::atomic<double> cuePointSeconds{0.0};
    juce::CriticalSection cueLock;
    juce::CriticalSection gridLock;

    // Loop.
    std::atomic<double> loopIn{0.0};
    std::atomic<double> loopOut{0.0};
    std::atomic<double> loopBeats{0.0};

    // Analysis.
    WaveformAnalyzer waveformAnalyzer;
    BeatDetector beatDetector;
    KeyDetector keyDetector;
    std::mutex analyserLock; // one run at a time inside the analysers

public:
    std::atomic<int> detectedKey{-1};
    std::atomic<bool> detectedMinor{false};
    // Published whole by atomic store; read with getWaveform (any thread).
    std::shared_ptr<WaveformAnalyzer::WaveformData> waveform;

private:
    std::shared_ptr<const BeatDetector::Result> beatResult;
    std::unique_ptr<AnalysisThread> analysisThread;
    std::vector<std::unique_ptr<AnalysisThread>> retiredAnalysisThreads;
    std::atomic<int> analysisGeneration{0};
    juce::File analysisFile;

    // Loading.
    std::atomic<int> loadGeneration{0};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    // Load threads inside prepareTrack. Shared like the alive flag, because a load
    // thread touches it after the deck may be gone; the destructor waits for it to
    // reach zero since a preparation uses this deck's format manager and reader thread.
    std::shared_ptr<std::atomic<int>> preparationsInFlight = std::make_shared<std::atomic<int>>(0);

    // Stems. The live splitter of a track without a stem file lives in its read-ahead
    // source, which reads these levels.
    ReadAheadSource::StemLevels stemLevels;
    std::atomic<bool> stemsLoaded{false};

    static_assert(std::atomic<double>::is_always_lock_free);
    static_assert(std::atomic<float>::is_always_lock_free);
    static_assert(std::atomic<std::int64_t>::is_always_lock_free);
};
} // namespace zorvan
