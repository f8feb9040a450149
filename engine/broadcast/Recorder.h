#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>

namespace zorvan
{
// Writes a stereo bus to a 24-bit PCM WAV file while the application plays.
//
// The audio thread hands each block to write(); a background thread of the recorder's
// own ("zorvan recorder") drains JUCE's threaded writer to disk, so the audio thread
// never waits on the disk. When the disk falls behind by more than the writer's
// buffer (96000 frames, about 2 s at 48 kHz), whole blocks are dropped and the
// dropouts flag says the file has a gap.
//
// Threading:
//   - write(): audio thread only. Lock-free and allocation-free.
//   - everything else: message thread.
// The audio thread finds the writer only through an atomically published pointer;
// stop() withdraws that pointer and then waits for any write() that had already read
// it to return before the writer is destroyed.
//
// The file's header follows the recording: the disk thread rewrites it after every
// second of audio, so a recording that is never closed (the process killed, the display
// lost) keeps all but its last second.
//
// An earlier recording is never overwritten: start() on a file that already exists
// records into a numbered sibling instead ("name (2).wav"), and getFile() names the
// file actually written.
class Recorder
{
public:
    // Message thread.
    Recorder();
    ~Recorder();

    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Message thread. Stores what the running device delivers; a running recording
    // whose rate or channel count differs is stopped first.
    void prepare(double sampleRate, int numChannels);

    // Message thread. True once prepared with a rate and a channel count above 0, that is
    // while a device has given the recorder something to record.
    bool isPrepared() const { return preparedSampleRate > 0.0 && preparedChannels > 0; }

    // Message thread. Starts a new recording; true when recording runs.
    bool start(const juce::File& file);

    // Audio thread. The array must hold as many channels as the prepared count.
    void write(const float* const* channels, int numChannels, int numSamples) noexcept;

    // Message thread. Ends the recording, if any.
    void stop();

    // Message thread. Counts only accepted blocks.
    double getRecordedSeconds() const noexcept;

    // Any thread.
    bool isRecording() const noexcept { return publishedWriter.load() != nullptr; }
    bool hadDropouts() const noexcept { return dropouts.load(); }

    // Message thread.
    juce::File getFile() const { return currentFile; }

    // Message thread. "Recordings" in the data folder when that folder exists, else
    // "ZorvanDeck" in the user's music folder; created when missing.
    static juce::File getDefaultDirectory();

    // Message thread. "zorvan YYYY-MM-DD HH.MM.SS.wav" in getDefaultDirectory(), with a
    // numbered suffix when a recording of that second already exists. Not created.
    static juce::File makeTimestampedFile();

    // The time-stamped name for a given local time, without any suffix.
    static juce::String timestampedName(const juce::Time& localTime);

    static constexpr int bitsPerSample = 24;
    static constexpr int writerBufferFrames = 96000;
    static constexpr int outputStreamBufferBytes = 32768;
    static constexpr double headerUpdateSeconds = 1.0;

private:
    juce::TimeSliceThread writerThread{"zorvan recorder"};
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> threadedWriter;
    std::atomic<juce::AudioFormatWriter::ThreadedWriter*> publishedWriter{nullptr};
    juce::CriticalSection lock;
    juce::File currentFile;
    double preparedSampleRate = 0.0;
    int preparedChannels = 0;
    double recordingSampleRate = 0.0;
    int recordingChannels = 0;
    std::atomic<juce::int64> samplesWritten{0};
    std::atomic<bool> dropouts{false};
    // Audio-thread writes currently holding the published pointer; stop() waits for 0.
    std::atomic<int> writesInFlight{0};

    static_assert(std::atomic<juce::int64>::is_always_lock_free);
    static_assert(std::atomic<juce::AudioFormatWriter::ThreadedWriter*>::is_always_lock_free);
};
} // namespace zorvan
