/*
 * Registers the audio readers and turns files of the decoded extensions into cached WAV files with
 * ffmpeg. The registered format and readableFileFor both end in decode, which holds one lock from
 * the cache lookup through to the trimming. A hit refreshes the entry's modification time, which
 * is the age that trimming sorts by. A miss is written to a work file that takes the entry's name
 * only once ffmpeg has succeeded. Each failed decode is logged and returned as an empty File, so
 * callers test for existence.
 */
#include "engine/formats/AudioFormats.h"

#include "engine/formats/AudioFormatsTesting.h"
#include "engine/formats/FfmpegProgram.h"
#include "engine/foundation/DataFolders.h"
#include "engine/foundation/ToolProcess.h"

#include <algorithm>
#include <atomic>

namespace zorvan
{
namespace
{
constexpr int realDecodeTimeoutMs = 300000;
constexpr juce::int64 cacheCapBytes = 2147483648LL; // 2 GiB
constexpr juce::int64 wavHeaderBytes = 44;

// Atomic because a test sets it from its own thread while a decode may be reading it; 0 means no
// override.
std::atomic<int> decodeTimeoutOverrideMs{0};

int decodeTimeoutMs()
{
    const auto overridden = decodeTimeoutOverrideMs.load();
    return overridden > 0 ? overridden : realDecodeTimeoutMs;
}

const juce::StringArray& playableExtensions()
{
    static const juce::StringArray kExtensions{".mp3", ".wav", ".flac", ".aif", ".aiff", ".ogg"};
    return kExtensions;
}

// Read through ffmpeg. AAC (.m4a, .aac) joins Windows Media Audio here because this
// platform has no system reader for it.
const juce::StringArray& decodedExtensions()
{
    static const juce::StringArray extensions{".wma", ".m4a", ".aac"};
    return extensions;
}

// Every decode and cache lookup runs under this one lock, so decodes never race each
// other over the same entry or over the trimming of the folder.
juce::CriticalSection& decodeLock()
{
    static juce::CriticalSection lock;
    return lock;
}

bool isPresent(const juce::File& entry)
{
    // An entry no larger than a bare 44-byte PCM header holds no samples, so it counts as absent
    // and is decoded again.
    return entry.existsAsFile() && entry.getSize() > wavHeaderBytes;
}

juce::File cacheEntryFor(const juce::File& source)
{
    // Size and modification time are part of the key, so an edited source gets a new entry. The
    // old one is no longer found and stays until trimming removes it.
    const auto key = source.getFullPathName() + "|" + juce::String(source.getSize()) + "|" +
                     juce::String(source.getLastModificationTime().toMilliseconds());
    return decodeCacheDirectory().getChildFile(juce::String::toHexString(key.hashCode64()) + ".wav");
}

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

// Runs under decodeLock, held by decode. The entry just made is passed as keep, so it survives
// even if it alone exceeds the cap. Work files end in ".partial" and are neither counted nor
// deleted here.
void trimCache(const juce::File& keep)
{
    auto entries = decodeCacheDirectory().findChildFiles(juce::File::findFiles, false, "*.wav");

    juce::int64 total = 0;
    for (const auto& entry : entries)
        total += entry.getSize();
    if (total <= cacheCapBytes)
        return;

    // Oldest first. With three entries of 900 MiB the total is 2700 MiB against a cap of 2048, so
    // the oldest goes, the total falls to 1800 and the loop stops.
    std::sort(entries.begin(), entries.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getLastModificationTime() < b.getLastModificationTime(); });

    for (const auto& entry : entries)
    {
        if (total <= cacheCapBytes)
            break;
        if (entry == keep)
            continue;
        const auto size = entry.getSize();
        // The total drops only when the delete worked; an entry that cannot be removed is passed
        // over and the next oldest is tried.
        if (entry.deleteFile())
            total -= size;
    }
}

juce::File decode(const juce::File& source)
{
    // Held for the whole conversion, so a second caller waits, and if it wants the same file it
    // then finds the finished entry.
    const juce::ScopedLock sl(decodeLock());

    const auto entry = cacheEntryFor(source);
    if (isPresent(entry))
    {
        // Marks the entry as just used, which moves it to the end of the trimming order.
        entry.setLastModificationTime(juce::Time::getCurrentTime());
        return entry;
    }

    const auto name = source.getFileName();
    const auto ffmpeg = ffmpegProgram();
    if (!ffmpeg.existsAsFile())
    {
        log("decode: no ffmpeg beside the app, so " + name + " cannot be read");
        return {};
    }

    const auto folder = decodeCacheDirectory();
    if (!folder.isDirectory() && !folder.createDirectory())
    {
        log("decode: cannot make " + folder.getFullPathName());
        return {};
    }

    // A run cut short leaves only this file, which no lookup accepts. Its extension tells ffmpeg
    // nothing about the format, hence the explicit "-f wav" below. A leftover from an earlier run
    // is removed first.
    const auto work = entry.withFileExtension("partial");
    work.deleteFile();

    // Takes the first audio stream only and drops any picture, such as cover art. "-nostdin" keeps
    // ffmpeg from waiting for keyboard input.
    const juce::StringArray arguments{ffmpeg.getFullPathName(),
                                      "-nostdin",
                                      "-hide_banner",
                                      "-v",
                                      "error",
                                      "-y",
                                      "-i",
                                      source.getFullPathName(),
                                      "-map",
                                      "0:a:0",
                                      "-vn",
                                      "-c:a",
                                      "pcm_s16le",
                                      "-f",
                                      "wav",
                                      work.getFullPathName()};

    const auto started = juce::Time::getMillisecondCounter();
    ToolProcess process;
    if (!process.start(arguments))
    {
        log("decode: ffmpeg would not start for " + name);
        return {};
    }

    juce::MemoryBlock output;
    for (;;)
    {
        // Reading on each pass keeps ffmpeg from blocking on a full pipe. The running check
        // follows the read, so one more read after the loop collects what was written just before
        // the exit.
        process.readAvailable(output, 1024);
        if (!process.isRunning())
            break;
        // The unsigned subtraction stays right when the millisecond counter wraps: started at
        // 4294967290 and now at 10 gives 16.
        if (juce::Time::getMillisecondCounter() - started > (juce::uint32)decodeTimeoutMs())
        {
            process.kill();
            work.deleteFile();
            log("decode: ffmpeg had not finished after " + juce::String(decodeTimeoutMs() / 1000) + " s on " + name);
            return {};
        }
        juce::Thread::sleep(10);
    }
    process.readAvailable(output, 1024);

    const auto exitCode = process.exitCode();
    const auto elapsed = juce::Time::getMillisecondCounter() - started;

    // Exit code 0 alone is not enough, since the work file must also hold more than a header.
    if (exitCode == 0 && work.existsAsFile() && work.getSize() > wavHeaderBytes)
    {
        if (work.moveFileTo(entry))
        {
            log("decode: " + name + " -> " + juce::String((double)entry.getSize() / 1048576.0, 1) + " MB WAV in " +
                juce::String(elapsed) + " ms");
            trimCache(entry);
            return entry;
        }
        work.deleteFile();
        log("decode: could not keep the decode of " + name);
        return {};
    }

    work.deleteFile();
    log("decode: ffmpeg could not decode " + name + " (exit " + juce::String(exitCode) +
        "): " + output.toString().trim().substring(0, 300));
    return {};
}

// Reads files of the decoded extensions by converting them through ffmpeg into the
// decode cache and handing back the framework's WAV reader over the cache entry.
class FfmpegDecodedFormat final : public juce::AudioFormat
{
public:
    FfmpegDecodedFormat() : juce::AudioFormat("Windows Media Audio", decodedExtensions()) {}

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {16}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }

    // Ownership follows the framework's rule: source is consumed on success, and on failure it is
    // deleted only if the caller asked for that. On a cache miss the call blocks for the whole
    // conversion.
    juce::AudioFormatReader* createReaderFor(juce::InputStream* source, bool deleteStreamIfOpeningFails) override
    {
        if (source == nullptr)
            return nullptr;

        const auto fail = [&]() -> juce::AudioFormatReader*
        {
            if (deleteStreamIfOpeningFails)
                delete source;
            return nullptr;
        };

        // ffmpeg is given a path, so only a stream that comes from a file can be decoded; memory
        // or network streams are refused.
        auto* fileStream = dynamic_cast<juce::FileInputStream*>(source);
        if (fileStream == nullptr)
            return fail();

        const auto decoded = decode(fileStream->getFile());
        if (!decoded.existsAsFile())
            return fail();

        auto stream = decoded.createInputStream();
        if (stream == nullptr)
            return fail();

        juce::WavAudioFormat wav;
        // Passing true makes the WAV format delete the cache stream itself if it cannot open it,
        // so only source is left for fail() to deal with.
        if (auto* reader = wav.createReaderFor(stream.release(), true))
        {
            // The reader works on the cache entry's stream, so the original stream is no longer
            // needed.
            delete source;
            return reader;
        }
        return fail();
    }

    // Reading only: returns null without taking ownership of the output stream.
    juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int,
                                             const juce::StringPairArray&, int) override
    {
        return nullptr;
    }

    using juce::AudioFormat::createWriterFor;
};
} // namespace

void registerAudioFormats(juce::AudioFormatManager& manager)
{
    manager.registerBasicFormats();
    manager.registerFormat(new FfmpegDecodedFormat(), false);
}

bool isPlayableTrack(const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension.isEmpty())
        return false;
    return playableExtensions().contains(extension) || decodedExtensions().contains(extension);
}

// Compares without regard to case, as isPlayableTrack does by lowering the extension, so "A.WMA"
// is treated alike by both.
bool needsDecoding(const juce::File& file)
{
    const auto extension = file.getFileExtension();
    return extension.isNotEmpty() && decodedExtensions().contains(extension, true);
}

juce::File readableFileFor(const juce::File& file)
{
    // A file that needs no decoding is passed through without checking that it exists.
    return needsDecoding(file) ? decode(file) : file;
}

juce::File decodeCacheDirectory()
{
    return dataDirectory().getChildFile("decoded");
}

namespace audioFormatsTesting
{
void setDecodeTimeoutMs(int milliseconds)
{
    // The waiting loop asks for the timeout on each pass, so a change also reaches a decode
    // already under way.
    decodeTimeoutOverrideMs = milliseconds;
}
} // namespace audioFormatsTesting
} // namespace zorvan
