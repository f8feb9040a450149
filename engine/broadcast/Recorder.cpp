#include "engine/broadcast/Recorder.h"

#include "engine/foundation/DataFolders.h"
#include "engine/foundation/LogNumbers.h"
#include "engine/foundation/StopAndJoin.h"

#include <cmath>
#include <thread>

namespace zorvan
{
namespace
{
// A file of this name may hold an earlier recording: pick the first free numbered
// sibling instead of replacing it.
// ("set.wav" -> "set (2).wav", "set (3).wav", ...)
juce::File firstUnusedFile(const juce::File& wanted)
{
    auto candidate = wanted;
    for (int number = 2; candidate.exists(); ++number)
        candidate = wanted.getSiblingFile(wanted.getFileNameWithoutExtension() + " (" + juce::String(number) + ")" +
                                          wanted.getFileExtension());
    return candidate;
}
} // namespace

Recorder::Recorder()
{
    writerThread.startThread(juce::Thread::Priority::normal);
}

Recorder::~Recorder()
{
    stop();
    zorvan::stopAndJoin(writerThread);
}

void Recorder::prepare(double sampleRate, int numChannels)
{
    // Any difference stops the recording, a rate that is not a number included.
    const bool changed = !(sampleRate == preparedSampleRate) || numChannels != preparedChannels;
    if (isRecording() && changed)
        stop();
    preparedSampleRate = sampleRate;
    preparedChannels = numChannels;
}

bool Recorder::start(const juce::File& file)
{
    stop();

    if (!(preparedSampleRate > 0.0) || preparedChannels < 1)
    {
        juce::Logger::writeToLog("recorder: no audio device running");
        return false;
    }

    file.getParentDirectory().createDirectory();
    const auto target = firstUnusedFile(file);

    auto stream = std::make_unique<juce::FileOutputStream>(target, outputStreamBufferBytes);
    if (stream->failedToOpen() || stream->getStatus().failed())
    {
        juce::Logger::writeToLog("recorder: cannot write " + target.getFullPathName());
        return false;
    }

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), preparedSampleRate, (unsigned int)preparedChannels, bitsPerSample, {}, 0));
    if (writer == nullptr)
    {
        juce::Logger::writeToLog("recorder: no writer for " + target.getFullPathName());
        return false;
    }
    stream.release(); // the writer owns it now

    currentFile = target;
    recordingSampleRate = preparedSampleRate;
    recordingChannels = preparedChannels;
    samplesWritten.store(0);
    dropouts.store(false);

    auto fresh =
        std::make_unique<juce::AudioFormatWriter::ThreadedWriter>(writer.release(), writerThread, writerBufferFrames);
    // The header is rewritten once a second of audio has reached the file, so a recording
    // the program never gets to close still plays up to its last second.
    fresh->setFlushInterval(juce::jmax(1, juce::roundToInt(preparedSampleRate * headerUpdateSeconds)));
    auto* published = fresh.get();
    {
        const juce::ScopedLock held(lock);
        threadedWriter = std::move(fresh);
    }
    publishedWriter.store(published);

    juce::Logger::writeToLog("recorder: started " + target.getFullPathName() + " (" + shortNumber(recordingSampleRate) +
                             " Hz, " + juce::String(recordingChannels) + " ch, " + juce::String(bitsPerSample) +
                             "-bit)");
    return true;
}

void Recorder::write(const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels <= 0 || numSamples <= 0 || channels == nullptr)
        return;

    writesInFlight.fetch_add(1);
    if (auto* writer = publishedWriter.load())
    {
        // The threaded writer reads as many channels as the file has; fewer would read
        // past the caller's array.
        jassert(numChannels >= recordingChannels);
        if (numChannels >= recordingChannels)
        {
            if (writer->write(channels, numSamples))
                samplesWritten.fetch_add(numSamples);
            else
                dropouts.store(true);
        }
    }
    writesInFlight.fetch_sub(1);
}

void Recorder::stop()
{
    publishedWriter.store(nullptr);
    // A write() that read the pointer before it was withdrawn finishes within one block
    // copy; the writer must outlive it.
    while (writesInFlight.load() != 0)
        std::this_thread::yield();

    const juce::ScopedLock held(lock);
    if (threadedWriter == nullptr)
        return;
    threadedWriter.reset(); // flushes the buffer and finishes the WAV header

    auto line = "recorder: stopped after " + juce::String(getRecordedSeconds(), 1) + " s";
    if (dropouts.load())
        line << " (with dropouts)";
    juce::Logger::writeToLog(line);
}

double Recorder::getRecordedSeconds() const noexcept
{
    if (!(recordingSampleRate > 0.0))
        return 0.0;
    return (double)samplesWritten.load() / recordingSampleRate;
}

juce::File Recorder::getDefaultDirectory()
{
    auto folder = dataDirectory().getChildFile("Recordings");
    if (!folder.isDirectory())
        folder = juce::File::getSpecialLocation(juce::File::userMusicDirectory).getChildFile("ZorvanDeck");
    if (!folder.isDirectory())
        folder.createDirectory();
    return folder;
}

juce::String Recorder::timestampedName(const juce::Time& localTime)
{
    return "zorvan " + localTime.formatted("%Y-%m-%d %H.%M.%S") + ".wav";
}

juce::File Recorder::makeTimestampedFile()
{
    return firstUnusedFile(getDefaultDirectory().getChildFile(timestampedName(juce::Time::getCurrentTime())));
}
} // namespace zorvan
