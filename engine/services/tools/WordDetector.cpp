/*
 * Listens to tracks with an external speech program and turns its printed lines into suggested
 * censor regions and transcribed lyrics. Queueing calls add a job, either a detection or a
 * transcription, and run passes it to detect or transcribe; both go through decode, which tries
 * the installed models in turn by way of runModel. The text that comes back is parsed by regionsIn
 * and lyricLinesIn and stored through `library`. The queue, the current job, the language and the
 * pointer to the running process are guarded by `lock`, and results reach the owner as calls
 * posted to the message thread.
 */
#include "engine/services/tools/WordDetector.h"

#include "engine/formats/AudioFormats.h"
#include "engine/formats/StemCache.h"
#include "engine/foundation/DataFolders.h"
#include "engine/foundation/ToolProcess.h"
#include "engine/services/tools/ServiceTools.h"

#include <algorithm>

namespace zorvan
{
namespace
{
constexpr int stopWaitMs = 5000;
constexpr int idleWaitMs = 50;            // when the tool printed nothing
constexpr size_t pieceBytes = 512;        // read at a time
constexpr size_t outputLimit = 16u << 20; // a run printing more is ended and failed
constexpr int wordsPerLine = 8;
constexpr double lineBreakPause = 0.7; // seconds of silence that start a new lyric line

// Order matters: availableModels keeps it, decode tries the models in it, and modelFile answers
// with the first one found.
const char* const modelNames[] = {"ggml-base.bin", "ggml-small.bin", "ggml-base.en.bin", "ggml-small.en.bin",
                                  "pocketsphinx-en-us"};
// This build's recogniser reads a model folder rather than one file.
const juce::String folderModel = "pocketsphinx-en-us";
const juce::String fallbackModel = "ggml-base.en.bin";
const juce::String outOfMemory = "there was not enough free memory to run a speech model";

const char* const wordListHeader[] = {
    "# Words this station will not broadcast. One per line.",
    "#",
    "# Lines starting with # are ignored, and so is anything but letters and",
    "# digits - case and punctuation do not matter on either side.",
    "#",
    "# Deliberately empty. What has to go differs by jurisdiction, by licence",
    "# and by the hour of the day, and a list shipped in the application would",
    "# be one you had to find and correct before it was either right or",
    "# complete.",
    "#",
    "# Changing this list means running the detection again: the matching is",
    "# done by the worker, and the censor keeps no transcript of your records.",
    "# (Lyrics on the waveform keep one separately, and only while that",
    "# setting is on.)",
};

const char* const vocabularyHeader[] = {
    "# Spellings to put in front of the recogniser before it listens, one per",
    "# line, so it is willing to hear them.",
    "#",
    "# Small on purpose, and it has to be: the model accepts about 224 tokens",
    "# of hint - roughly two hundred words for a whole track - and the words",
    "# from your censor list are put in first. A dictionary will not fit, and",
    "# would not help if it did: what earns a place here is a spelling the",
    "# model would otherwise write down as the nearest English word.",
    "#",
    "# Anything past the budget is dropped, so put the ones that matter first.",
};

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

juce::File vendorModelFolder()
{
    return serviceProgramFolder().getParentDirectory().getParentDirectory().getChildFile("vendor").getChildFile(
        "whisper-models");
}

// The folder model must be a directory and every other model a file, so a file bearing the
// folder's name does not count.
bool isModelThere(const juce::File& candidate)
{
    return candidate.getFileName() == folderModel ? candidate.isDirectory() : candidate.existsAsFile();
}

// The file in the configuration folder, written with its header (UTF-8 without a
// byte-order mark, CR LF line ends) when it is missing.
template <size_t lines> juce::File configFileWithHeader(const juce::String& name, const char* const (&header)[lines])
{
    // An existing file is left as it is, so the user's entries survive; merely asking for the path
    // creates a missing one.
    const auto file = configDirectory().getChildFile(name);
    if (!file.existsAsFile())
    {
        juce::String text;
        for (const auto* line : header)
            text << line << "\r\n";
        file.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
    return file;
}

juce::StringArray outputLines(const juce::String& output)
{
    return juce::StringArray::fromLines(output);
}

bool hasLetterOrDigit(const juce::String& word)
{
    return word.containsAnyOf("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

struct SuggestedRegion
{
    double start = 0.0;
    double end = 0.0;
    juce::String word;
};

std::vector<SuggestedRegion> regionsIn(const juce::String& output)
{
    std::vector<SuggestedRegion> regions;
    for (const auto& line : outputLines(output))
    {
        if (!line.startsWith("region "))
            continue;
        const auto pieces = toolOutput::pieces(line.trim());
        if (pieces.size() < 3)
            continue;
        const auto start = toolOutput::number(pieces[1]);
        const auto end = toolOutput::number(pieces[2]);
        if (!start || !end)
            continue;
        regions.push_back({*start, *end, pieces.size() > 3 ? pieces[3] : juce::String()});
    }
    return regions;
}

// Joins the tool's "word start end text" lines into lyric lines. `open` is the line being built
// and `count` its number of words; 0 means nothing is open. With "word 1.0 1.4 Hello" and "word
// 1.5 1.9 world." the first word opens a line at 1.0, the second joins it, and the full stop
// closes it as "Hello world.", ending at 1.9.
std::vector<TrackLibrary::LyricLine> lyricLinesIn(const juce::String& output)
{
    std::vector<TrackLibrary::LyricLine> lines;
    TrackLibrary::LyricLine open;
    int count = 0;
    for (const auto& line : outputLines(output))
    {
        if (!line.startsWith("word "))
            continue;
        auto pieces = toolOutput::pieces(line.trim());
        if (pieces.size() < 4)
            continue;
        const auto t0 = toolOutput::number(pieces[1]);
        const auto t1 = toolOutput::number(pieces[2]);
        if (!t0 || !t1)
            continue;
        pieces.removeRange(0, 3);
        const auto word = pieces.joinIntoString(" ").trim();
        // Entries that start with a bracket, such as "[Music]", are dropped before the line logic,
        // so they neither count as words nor move the line's end.
        if (word.isEmpty() || word.startsWithChar('[') || word.startsWithChar('(') || !hasLetterOrDigit(word))
            continue;

        // A line closes before its ninth word, or when the gap is over 0.7 s: after a word ending
        // at 1.9, one starting at 2.5 still joins and one starting at 2.7 opens a new line.
        if (count > 0 && (count >= wordsPerLine || *t0 - open.endSeconds > lineBreakPause))
        {
            lines.push_back(open);
            open = {*t0, 0.0, word};
            count = 0;
        }
        else if (count > 0)
            open.text << " " << word;
        else
            open = {*t0, 0.0, word};
        open.endSeconds = std::max(*t0, *t1);

        if (word.endsWithChar('.') || word.endsWithChar('?') || word.endsWithChar('!'))
        {
            lines.push_back(open);
            open = {};
            count = 0;
        }
        else
            ++count;
    }
    if (count > 0)
        lines.push_back(open);
    return lines;
}
} // namespace

WordDetector::WordDetector() : juce::Thread("zorvan-words") {}

WordDetector::~WordDetector()
{
    alive->store(false);
    // The worker is asked to stop before the kill, so the run the kill cuts short counts
    // as cancelled and nothing of its partial output is stored.
    stopToolWorker(*this, lock, currentProcess, stopWaitMs);
}

//==============================================================================
// Files

juce::File WordDetector::toolFile()
{
    return serviceProgramFolder().getChildFile("zorvan-words");
}

bool WordDetector::isAvailable()
{
    return toolFile().existsAsFile();
}

juce::Array<juce::File> WordDetector::availableModels()
{
    const auto folder = serviceProgramFolder();
    const auto vendor = vendorModelFolder();
    juce::Array<juce::File> models;
    for (const auto* name : modelNames)
    {
        const auto beside = folder.getChildFile(name);
        const auto shipped = vendor.getChildFile(name);
        // Gives at most one entry per name: the copy beside the tool, else the vendor one.
        if (isModelThere(beside))
            models.addIfNotAlreadyThere(beside);
        else if (isModelThere(shipped))
            models.addIfNotAlreadyThere(shipped);
    }
    return models;
}

juce::File WordDetector::modelFile()
{
    const auto models = availableModels();
    // With nothing installed this is still a path, which lets hasModel answer by asking whether it
    // exists.
    return models.isEmpty() ? vendorModelFolder().getChildFile(fallbackModel) : models.getFirst();
}

bool WordDetector::hasModel()
{
    return modelFile().exists();
}

juce::File WordDetector::wordListFile(const juce::String& code)
{
    // English has no suffix: an empty code and "en" both give censor-words.txt, while "de" gives
    // censor-words-de.txt.
    return configFileWithHeader(code.isEmpty() || code == "en" ? juce::String("censor-words.txt")
                                                               : "censor-words-" + code + ".txt",
                                wordListHeader);
}

juce::File WordDetector::wordListFile()
{
    return wordListFile("en");
}

juce::File WordDetector::vocabularyFile(const juce::String& code)
{
    return configFileWithHeader("censor-vocabulary-" + (code.isEmpty() ? juce::String("en") : code) + ".txt",
                                vocabularyHeader);
}

void WordDetector::setLanguage(const juce::String& code)
{
    // Cleaned here because the code becomes part of file names and a tool argument: " DE " is
    // stored as "de". A running tool keeps the language it was started with; the next run reads
    // the new one.
    const auto cleaned = code.trim().toLowerCase();
    const juce::ScopedLock scopedLock(lock);
    language = cleaned.isEmpty() ? juce::String("en") : cleaned;
}

juce::String WordDetector::currentLanguage() const
{
    const juce::ScopedLock scopedLock(lock);
    return language;
}

bool WordDetector::hasWords() const
{
    juce::StringArray lines;
    // The file is read anew at each call, so edits to it count without a restart. Blank lines and
    // # lines are not words, which makes a file holding just its header count as empty.
    wordListFile(currentLanguage()).readLines(lines);
    return std::any_of(lines.begin(), lines.end(),
                       [](const juce::String& line)
                       {
                           const auto trimmed = line.trim();
                           return trimmed.isNotEmpty() && !trimmed.startsWithChar('#');
                       });
}

//==============================================================================
// Queue

juce::String WordDetector::queueChecks(bool needsWords) const
{
    // Returns the first obstacle, or an empty text when jobs may be queued. Listed words are
    // required of a detection alone; a transcription needs none.
    if (!isAvailable())
        return "this build has no word detector";
    if (!hasModel())
        return "the speech model is not installed";
    if (needsWords && !hasWords())
        return "no words listed yet - add them to " + wordListFile(currentLanguage()).getFileName();
    return {};
}

void WordDetector::startWorker()
{
    restartWorker(*this);
}

juce::String WordDetector::enqueue(const juce::File& track)
{
    return queueOne({track, false});
}

juce::String WordDetector::enqueueLyrics(const juce::File& track)
{
    return queueOne({track, true});
}

juce::String WordDetector::queueOne(const Job& job)
{
    const auto refusal = queueChecks(!job.lyricsOnly);
    if (refusal.isNotEmpty())
        return refusal;
    const auto name = job.track.getFileName();
    if (!job.track.existsAsFile())
        return "missing file: " + name;

    bool start = false;
    {
        const juce::ScopedLock scopedLock(lock);
        // isQueued takes `lock` again, which works because a juce::CriticalSection is re-entrant.
        // Test and push share one hold of the lock, so the same job cannot slip in between them.
        if (isQueued(job.track, job.lyricsOnly))
            return name + (job.lyricsOnly ? " is already being transcribed" : " is already queued");
        queue.push_back(job);
        start = worker.needsStart();
    }
    if (start)
        startWorker();
    return job.lyricsOnly ? name + ": no lyrics online - transcribing it" : "listening to " + name;
}

juce::String WordDetector::enqueueAll(const juce::Array<juce::File>& tracks)
{
    const auto refusal = queueChecks(true);
    if (refusal.isNotEmpty())
        return refusal;

    int queued = 0;
    bool start = false;
    for (const auto& track : tracks)
    {
        if (!track.existsAsFile())
            continue;
        const juce::ScopedLock scopedLock(lock);
        if (isQueued(track, false))
            continue;
        queue.push_back({track, false});
        ++queued;
        start = worker.needsStart() || start;
    }
    if (start)
        startWorker();
    if (queued == 0)
        return "nothing new to listen to";
    return "listening to " + juce::String(queued) + (queued == 1 ? " track" : " tracks");
}

bool WordDetector::isQueued(const juce::File& track, bool lyricsOnly) const
{
    // A job is known by track and kind together, so the same track may wait for a detection and a
    // transcription at once.
    const juce::ScopedLock scopedLock(lock);
    if (currentTrack != juce::File() && currentTrack == track && currentLyricsOnly == lyricsOnly)
        return true;
    return std::any_of(queue.begin(), queue.end(),
                       [&](const Job& job) { return job.track == track && job.lyricsOnly == lyricsOnly; });
}

void WordDetector::cancelPending()
{
    const juce::ScopedLock scopedLock(lock);
    queue.clear();
}

int WordDetector::getRemaining() const
{
    const juce::ScopedLock scopedLock(lock);
    return (int)queue.size() + (currentTrack != juce::File() ? 1 : 0);
}

juce::File WordDetector::getCurrent() const
{
    const juce::ScopedLock scopedLock(lock);
    return currentTrack;
}

void WordDetector::run()
{
    for (;;)
    {
        Job job;
        {
            const juce::ScopedLock scopedLock(lock);
            // A stop and an empty queue leave the same way, inside the lock, so a queueing call
            // finds either a worker still in its loop or one that it must start.
            if (queue.empty() || threadShouldExit())
            {
                // currentTrack is cleared only here; between jobs the finished one stays current
                // until the next replaces it, in the same locked step that takes it from the
                // queue.
                currentTrack = juce::File();
                worker.leaving();
                return;
            }
            job = queue.front();
            queue.pop_front();
            currentTrack = job.track;
            currentLyricsOnly = job.lyricsOnly;
        }

        juce::String message;
        if (job.lyricsOnly)
        {
            const auto lines = transcribe(job.track, message);
            // getRemaining still counts the job just finished, hence the - 1: with two tracks
            // waiting it gives 3 and the callback gets 2.
            if (onTranscribed)
                postWhileAlive(
                    alive, [callback = onTranscribed, track = job.track, lines, remaining = getRemaining() - 1, message]
                    { callback(track, lines, remaining, message); });
        }
        else
        {
            int suggested = 0;
            detect(job.track, suggested, message);
            if (onDetected)
                postWhileAlive(alive,
                               [callback = onDetected, track = job.track, suggested, remaining = getRemaining() - 1,
                                message] { callback(track, suggested, remaining, message); });
        }
    }
}

//==============================================================================
// Tool runs

WordDetector::RunResult WordDetector::runModel(const juce::File& model, const juce::File& audio, bool lyricsOnly,
                                               bool withWords)
{
    RunResult result;
    const auto input = readableFileFor(audio);
    if (!input.existsAsFile())
    {
        result.failure = "could not decode " + audio.getFileName();
        log("words: " + result.failure);
        return result;
    }

    // Read once, so the vocabulary, the --language argument and the word list agree even when
    // setLanguage is called meanwhile.
    const auto code = currentLanguage();
    juce::StringArray arguments{toolFile().getFullPathName(),
                                model.getFullPathName(),
                                input.getFullPathName(),
                                "--vocab",
                                vocabularyFile(code).getFullPathName(),
                                "--language",
                                code};
    // A transcription gets no word list. A detection gets --words when a transcript may be kept
    // from the same run, so that no second run is needed.
    if (!lyricsOnly)
    {
        arguments.add("--list");
        arguments.add(wordListFile(code).getFullPathName());
        if (withWords)
            arguments.add("--words");
    }

    // Only standard output is read: the tool's error lines never reach the parsing.
    ToolProcess process;
    if (!process.start(arguments, ToolProcess::Errors::discarded))
    {
        result.failure = "could not start " + toolFile().getFileName();
        log("words: " + result.failure);
        return result;
    }
    {
        const juce::ScopedLock scopedLock(lock);
        currentProcess = &process;
    }

    // Collected in a growing buffer: appending piece by piece to one memory block would
    // copy the whole output again at every piece.
    juce::MemoryOutputStream collected;
    juce::MemoryBlock piece;
    const auto readPiece = [&]
    {
        piece.reset();
        const auto read = process.readSome(piece, pieceBytes);
        collected.write(piece.getData(), read);
        return read;
    };
    bool tooLong = false;
    // Reads as long as there is output and asks isRunning only when there is none, so the idle
    // wait does not slow a tool that prints quickly.
    while (!threadShouldExit())
    {
        if (readPiece() > 0)
        {
            if ((tooLong = collected.getDataSize() > outputLimit))
                break;
            continue;
        }
        if (!process.isRunning())
            break;
        process.waitForOutput(idleWaitMs);
    }
    // A tool that is unwanted after a stop, or has printed past the limit, is ended here.
    // Otherwise it has ended by itself, and the limit holds for the remaining output too.
    if (threadShouldExit() || tooLong)
        process.kill();
    else
        while (!tooLong && readPiece() > 0) // what the tool wrote just before it ended
            tooLong = collected.getDataSize() > outputLimit;
    {
        // Must come before every return below, while `process` still exists.
        const juce::ScopedLock scopedLock(lock);
        currentProcess = nullptr;
    }

    // Comes before the other checks: the kill may leave cut-off output and a bad exit code that
    // would otherwise read as a tool failure.
    if (threadShouldExit())
    {
        result.failure = "cancelled";
        return result;
    }
    if (tooLong)
    {
        result.failure = "the word tool printed more than " + juce::String((int)(outputLimit >> 20)) + " MiB";
        return result;
    }

    result.output = toolOutput::text(collected.getMemoryBlock());
    const auto lines = outputLines(result.output);
    // Exit code 0 does not suffice; a line starting with "done " must have arrived. Without one
    // the run fails with "(exit 0)" in its text, and its partial output is cleared.
    const bool finished =
        std::any_of(lines.begin(), lines.end(), [](const juce::String& line) { return line.startsWith("done "); });
    if (process.exitCode() != 0 || !finished)
    {
        result.failure = "the word tool failed (exit " + juce::String(process.exitCode()) + ")";
        result.endedBySignal = process.endedBySignal();
        result.output.clear();
        return result;
    }
    result.ok = true;
    return result;
}

juce::String WordDetector::verdictOf(const juce::String& output)
{
    // Looks for the first "unreliable " line and returns the text after its first four pieces:
    // "unreliable 1 2 3 too much repetition" gives "too much repetition". A shorter line gives a
    // general reason, so a non-empty verdict means doubt and an empty one means that the tool
    // raised none.
    for (const auto& line : outputLines(output))
    {
        if (!line.startsWith("unreliable "))
            continue;
        auto pieces = toolOutput::pieces(line.trim());
        if (pieces.size() < 5)
            return "the decode could not be trusted";
        pieces.removeRange(0, 4);
        return pieces.joinIntoString(" ");
    }
    return {};
}

bool WordDetector::decode(const juce::File& track, bool lyricsOnly, juce::String& output, juce::String& verdict,
                          juce::File& modelUsed)
{
    return decode(track, lyricsOnly, keepTranscripts.load(), output, verdict, modelUsed);
}

bool WordDetector::decode(const juce::File& track, bool lyricsOnly, bool withWords, juce::String& output,
                          juce::String& verdict, juce::File& modelUsed)
{
    // Refused here, which is why detect can use `library` without a test of its own.
    if (library == nullptr)
        return false;

    const auto name = track.getFileName();
    const bool fromStems = StemCache::isReady(track);
    const auto audio = fromStems ? StemCache::fileFor(track) : track;
    log("words: " + name + (fromStems ? "  (from the vocals stem)" : "  (no stems - listening to the mix)"));

    const auto models = availableModels();
    if (models.isEmpty())
    {
        log("words: no speech model installed");
        return false;
    }

    bool haveResult = false;
    RunResult lastFailure;
    // The first model whose output carries no verdict ends the search. A doubted result is kept as
    // a fallback, and only an undoubted one replaces it: if the first model is doubted, the second
    // fails and the third is undoubted, the third's output is used; if the third is doubted too,
    // the first's stays.
    for (const auto& model : models)
    {
        auto run = runModel(model, audio, lyricsOnly, withWords);
        if (threadShouldExit())
        {
            verdict = "cancelled";
            return false;
        }
        const auto modelName = model.getFileNameWithoutExtension();
        if (!run.ok)
        {
            // runModel has already logged the failures to decode or to start; those that begin
            // with "the word tool" are logged here, with the model's name.
            if (run.failure.startsWith("the word tool"))
                log("words:   " + modelName + " - " + run.failure);
            lastFailure = run;
            continue;
        }

        const auto runVerdict = verdictOf(run.output);
        log("words:   " + modelName + (runVerdict.isEmpty() ? juce::String(" - decoded") : " - " + runVerdict));
        if (haveResult && runVerdict.isNotEmpty())
            continue;
        output = run.output;
        verdict = runVerdict;
        modelUsed = model;
        haveResult = true;
        if (runVerdict.isEmpty())
            return true;
    }
    // Here every model has been tried and a result can only be a doubted one, so true comes with a
    // non-empty verdict that callers must check.
    if (haveResult)
        return true;

    // A tool ended by a signal on a machine short of memory is the kernel's doing;
    // every other failure is named as it was.
    verdict = lastFailure.endedBySignal ? outOfMemory : lastFailure.failure;
    log("words: " + name + " - " + verdict);
    return false;
}

//==============================================================================
// Results

bool WordDetector::detect(const juce::File& track, int& suggested, juce::String& message)
{
    suggested = 0;
    message.clear();
    // One reading for the run's arguments and for what is kept of its output.
    const bool withWords = keepTranscripts.load();
    juce::String output, verdict;
    juce::File model;
    if (!decode(track, false, withWords, output, verdict, model))
    {
        message = verdict;
        return false;
    }
    // A doubted run still goes on: its regions are stored as suggestions and the doubt reaches the
    // caller as the message.
    message = verdict;

    const auto found = regionsIn(output);
    int added = 0;
    library->modifyCensorRegions(
        track,
        [&found, &added](std::vector<TrackLibrary::CensorRegion>& regions)
        {
            // Starts from the confirmed regions alone, so a new run replaces earlier suggestions
            // instead of adding to them.
            std::vector<TrackLibrary::CensorRegion> kept;
            for (const auto& region : regions)
                if (region.confirmed)
                    kept.push_back(region);
            const auto confirmedCount = kept.size();
            added = 0;
            for (const auto& region : found)
            {
                // The ends are inclusive: a found region from 9.5 to 10.0 meets a confirmed one
                // starting at 10.0 and is dropped. Only the first confirmedCount entries are
                // compared, so suggestions added in this loop may overlap each other.
                const bool meetsConfirmed =
                    std::any_of(kept.begin(), kept.begin() + (long)confirmedCount,
                                [&region](const TrackLibrary::CensorRegion& confirmed) {
                                    return region.end >= confirmed.startSeconds && region.start <= confirmed.endSeconds;
                                });
                if (region.end <= region.start || meetsConfirmed)
                    continue;
                TrackLibrary::CensorRegion suggestion;
                suggestion.startSeconds = region.start;
                suggestion.endSeconds = region.end;
                suggestion.reverse = true;
                suggestion.confirmed = false;
                suggestion.word = region.word;
                kept.push_back(suggestion);
                ++added;
            }
            std::stable_sort(kept.begin(), kept.end(),
                             [](const auto& a, const auto& b) { return a.startSeconds < b.startSeconds; });
            regions = std::move(kept);
            return true;
        });
    suggested = added;

    if (withWords && message.isEmpty())
        keepTranscript(track, output);

    log("words: " + track.getFileName() + " - " + juce::String(suggested) + " suggested by " +
        model.getFileNameWithoutExtension() + (message.isNotEmpty() ? "  -  UNRELIABLE: " + message : juce::String()));
    return true;
}

int WordDetector::transcribe(const juce::File& track, juce::String& message)
{
    message.clear();
    juce::String output, verdict;
    juce::File model;
    if (!decode(track, true, output, verdict, model))
    {
        message = verdict;
        return 0;
    }
    // Unlike detect, which stores doubted suggestions, this throws a doubted transcript away, and
    // the verdict becomes the message.
    if (verdict.isNotEmpty())
    {
        log("words: " + track.getFileName() + " - lyrics not kept: " + verdict);
        message = verdict;
        return 0;
    }
    const auto lines = keepTranscript(track, output);
    log("words: " + track.getFileName() + " - " + juce::String(lines) + " lines of lyrics transcribed");
    return lines;
}

int WordDetector::keepTranscript(const juce::File& track, const juce::String& output)
{
    if (library == nullptr)
        return 0;

    // The return value is the number of lines stored; 0 covers a null library, a refused change
    // and a transcript without lines.
    const auto lines = lyricLinesIn(output);
    const bool stored =
        library->modifyLyrics(track,
                              [&lines](TrackLibrary::Lyrics& lyrics)
                              {
                                  // Downloaded lyrics are never replaced by a transcript, and
                                  // an empty transcript never wipes lines.
                                  if (lyrics.source == TrackLibrary::Lyrics::downloaded && !lyrics.lines.empty())
                                      return false;
                                  if (lines.empty() && !lyrics.lines.empty())
                                      return false;
                                  // Reached without new lines only if none were there before, so
                                  // the source then becomes `none`.
                                  lyrics.source =
                                      lines.empty() ? TrackLibrary::Lyrics::none : TrackLibrary::Lyrics::transcribed;
                                  lyrics.lines = lines;
                                  return true;
                              });
    if (!stored)
        return 0;
    // Comes after the store, so a listener that reads the lyrics back finds the new ones.
    if (onLyricsChanged)
        postWhileAlive(alive, [callback = onLyricsChanged, track] { callback(track); });
    return (int)lines.size();
}
} // namespace zorvan
