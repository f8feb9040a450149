#pragma once

#include "engine/library/database/TrackLibrary.h"
#include "engine/services/tools/QueueWorker.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <deque>
#include <functional>

namespace zorvan
{
class ToolProcess;

// Runs zorvan-words over local tracks, one job at a time. A detection job stores the
// regions where listed words were heard as unconfirmed censor regions beside the ones
// the user confirmed (and, with keepTranscripts, the transcript as lyrics); a
// transcription job stores the heard words as lyrics. The tool hears the vocals of a
// ready stem file rather than the mix. Each job tries the speech models in order of
// preference until one gives a trusted transcript; a run counts only when the tool
// exited with 0 and printed its "done " line.
//
// Threading: the owner constructs, destroys and queues on the message thread (and
// enqueueLyrics also from the lyrics provider's worker), and sets the callbacks and
// `library` before the first job. The worker "zorvan-words" starts with the first job
// and ends when the queue is empty; outcomes are posted to the message thread with
// copies and dropped once the detector is gone. `lock` is never held across a tool
// run or a library call; each job's read, decision and write of regions or lyrics run
// in one hold of the library's own lock. The destructor asks the worker to stop, then
// kills a running tool (whose partial output is dropped: nothing is stored) and waits
// up to 5 s; waiting jobs are dropped.
class WordDetector : public juce::Thread
{
public:
    struct Job
    {
        juce::File track;
        bool lyricsOnly = false; // true: transcription into lyrics; false: censor-word detection
    };

    WordDetector();
    ~WordDetector() override;

    // On the message thread after each job: the track, the regions suggested (or lyric
    // lines stored), the jobs still waiting and the message (empty, the verdict's
    // reason, or why the job failed).
    std::function<void(juce::File, int, int, juce::String)> onDetected;
    std::function<void(juce::File, int, int, juce::String)> onTranscribed;
    // On the message thread when a transcript was stored as a track's lyrics.
    std::function<void(juce::File)> onLyricsChanged;
    std::atomic<bool> keepTranscripts{false};
    TrackLibrary* library = nullptr; // not owned; while null every job ends without a tool run

    // "zorvan-words" in the program folder.
    static juce::File toolFile();
    static bool isAvailable();
    // The speech models found, in order of preference: each of "ggml-base.bin",
    // "ggml-small.bin", "ggml-base.en.bin", "ggml-small.en.bin" and the folder
    // "pocketsphinx-en-us" in the program folder, else in vendor/whisper-models two
    // folders up.
    static juce::Array<juce::File> availableModels();
    // The first model found; else "ggml-base.en.bin" in the vendor folder (absent).
    static juce::File modelFile();
    static bool hasModel();
    // The word list and vocabulary of a language in the configuration folder, created
    // with their header when missing.
    static juce::File wordListFile(const juce::String& code);
    static juce::File wordListFile();
    static juce::File vocabularyFile(const juce::String& code);

    // Trimmed and lower-cased; empty means "en".
    void setLanguage(const juce::String& code);
    // True when the current language's word list holds a line that is neither empty
    // nor a comment.
    bool hasWords() const;

    // Queue jobs; each returns the status line to show.
    juce::String enqueue(const juce::File& track);
    juce::String enqueueLyrics(const juce::File& track);
    juce::String enqueueAll(const juce::Array<juce::File>& tracks);

    // True when the running or a waiting job has this track and kind.
    bool isQueued(const juce::File& track, bool lyricsOnly) const;
    // Empties the waiting queue; a running job goes on.
    void cancelPending();
    // Waiting jobs, plus 1 while a job runs.
    int getRemaining() const;
    juce::File getCurrent() const;

    void run() override;

    // The jobs' work on the worker thread (see the class note).
    bool detect(const juce::File& track, int& suggested, juce::String& message);
    int transcribe(const juce::File& track, juce::String& message);
    // Stores the "word" lines of one tool output as the track's lyrics, unless it has
    // downloaded ones or the transcript is empty while the stored lyrics are not. The
    // number of lines stored.
    int keepTranscript(const juce::File& track, const juce::String& output);

    // Every model over the track's audio until one gives a trusted transcript: the
    // output, its verdict (empty when trusted) and the model used. False when no model
    // gave a result; `verdict` then says why.
    bool decode(const juce::File& track, bool lyricsOnly, juce::String& output, juce::String& verdict,
                juce::File& modelUsed);

    // The reason of the first "unreliable " line, or empty for a trusted output.
    static juce::String verdictOf(const juce::String& output);

private:
    struct RunResult
    {
        bool ok = false;
        juce::String output;
        juce::String failure; // why the run does not count
        bool endedBySignal = false;
    };
    RunResult runModel(const juce::File& model, const juce::File& audio, bool lyricsOnly, bool withWords);
    bool decode(const juce::File& track, bool lyricsOnly, bool withWords, juce::String& output, juce::String& verdict,
                juce::File& modelUsed);
    juce::String queueChecks(bool needsWords) const;
    juce::String queueOne(const Job& job);
    juce::String currentLanguage() const;
    void startWorker();

    juce::String language = "en"; // under `lock`
    mutable juce::CriticalSection lock;
    std::deque<Job> queue;                 // under `lock`
    juce::File currentTrack;               // under `lock`
    bool currentLyricsOnly = false;        // under `lock`
    ToolProcess* currentProcess = nullptr; // under `lock`; lives inside runModel()
    QueueWorkerState worker;               // under `lock`
    LivenessFlag alive = makeLivenessFlag();
};
} // namespace zorvan
