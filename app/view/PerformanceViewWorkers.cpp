#include "app/view/PerformanceView.h"

#include "app/view/StemReload.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/formats/StemCache.h"
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/StreamingUri.h"

namespace zorvan
{
namespace
{
bool lyricsSwitchedOn()
{
    return appSettings().getBoolValue("lyricsOnWaveform", true);
}

const char* const lyricsOff = "lyrics are switched off in settings";

// What a request for one track answers when the track has no file here.
juce::String noFileFor(const juce::String& path)
{
    if (isStreamingPath(path))
        return "a streaming track has no file to work on";
    return "missing file: " + path.fromLastOccurrenceOf("/", false, false).fromLastOccurrenceOf("\\", false, false);
}

juce::String toGo(int remaining)
{
    return remaining > 0 ? "  (" + juce::String(remaining) + " to go)" : juce::String();
}
} // namespace

bool PerformanceView::localFile(const juce::String& path, juce::File& file)
{
    if (path.isEmpty() || isStreamingPath(path) || !juce::File::isAbsolutePath(path))
        return false;
    file = juce::File(path);
    return true;
}

// The library's requests. A library path may be a streaming key, or a path written for
// another system by an imported library; neither names a file here, so none of them
// becomes a juce::File: single requests say why, lists leave them out.
void PerformanceView::wireLibraryJobs()
{
    const auto filesOf = [](const juce::StringArray& paths)
    {
        juce::Array<juce::File> files;
        for (const auto& path : paths)
            if (juce::File file; localFile(path, file))
                files.add(file);
        return files;
    };

    libraryPanel.separateStems = [this](const juce::String& path)
    {
        juce::File file;
        if (!localFile(path, file))
            return noFileFor(path);
        const auto text = stemSeparator.enqueue(file);
        libraryPanel.repaint();
        return text;
    };
    libraryPanel.separateStemsForAll = [this, filesOf](const juce::StringArray& paths)
    {
        const auto text = stemSeparator.enqueueAll(filesOf(paths));
        libraryPanel.repaint();
        return text;
    };
    libraryPanel.suggestCensorMarks = [this](const juce::String& path)
    {
        juce::File file;
        return localFile(path, file) ? wordDetector.enqueue(file) : noFileFor(path);
    };
    libraryPanel.suggestCensorMarksForAll = [this, filesOf](const juce::StringArray& paths)
    { return wordDetector.enqueueAll(filesOf(paths)); };
    libraryPanel.getLyrics = [this](const juce::String& path)
    {
        if (!lyricsSwitchedOn())
            return juce::String(lyricsOff);
        // Asked for by the user: looked up again even when lyrics were found before.
        juce::File file;
        return localFile(path, file) ? lyricsProvider.enqueue(file, true) : noFileFor(path);
    };
    libraryPanel.getLyricsForAll = [this, filesOf](const juce::StringArray& paths)
    { return lyricsSwitchedOn() ? lyricsProvider.enqueueAll(filesOf(paths)) : juce::String(lyricsOff); };

    libraryPanel.stemStateOf = [this](const juce::String& path)
    {
        juce::File file;
        if (!localFile(path, file))
            return 0;
        refreshStemCacheList();
        if (stemCacheList.holdsStemsFor(file))
            return 2;
        return stemSeparator.isPendingOrRunning(file) ? 1 : 0;
    };
    libraryPanel.stemStatesVersion = [this]
    {
        refreshStemCacheList();
        return (juce::uint64)stemCacheList.generation() << 32 | stemSeparator.getQueueChanges();
    };
    libraryPanel.stemProgressOf = [this](const juce::String& path)
    {
        juce::File file;
        return localFile(path, file) ? stemSeparator.progressFor(file) : -1.0f;
    };

    // The analyser counts the streaming and missing paths itself.
    libraryPanel.analyseTracks = [this](const juce::StringArray& paths)
    {
        const auto text = crateAnalyser.enqueue(paths, false);
        libraryPanel.repaint();
        return text;
    };
    libraryPanel.reanalyseTracks = [this](const juce::StringArray& paths)
    {
        // The cached grids are forgotten at once: the rows show it now.
        const auto text = crateAnalyser.enqueue(paths, true);
        libraryPanel.reloadTracks();
        return text;
    };
    libraryPanel.analysisStateOf = [this](const juce::String& path)
    {
        juce::File file;
        return localFile(path, file) ? crateAnalyser.stateOf(file) : 0;
    };
}

void PerformanceView::wireWorkers()
{
    const auto invalidateLyrics = [this]
    {
        for (auto& display : waveforms)
            display->invalidateLyrics();
    };

    // On the lyrics worker's thread, during a lookup that found nothing: it only queues a
    // transcription (the word detector's queue has its own lock). The provider's thread
    // ends before the detector goes: it is declared after it.
    lyricsProvider.onNothingFound = [this](const juce::File& track) { return wordDetector.enqueueLyrics(track); };
    lyricsProvider.onResult = [this, invalidateLyrics](const juce::File&, const juce::String& message)
    {
        invalidateLyrics();
        if (message.isNotEmpty())
            setStatusMessage(message);
    };
    wordDetector.onLyricsChanged = [invalidateLyrics](juce::File) { invalidateLyrics(); };
    wordDetector.onTranscribed = [this](juce::File track, int lines, int remaining, juce::String error)
    {
        const auto name = track.getFileName();
        if (error.isNotEmpty())
            setStatusMessage(name + ": could not be transcribed - " + error + toGo(remaining));
        else if (lines != 0)
            setStatusMessage(name + ": " + juce::String(lines) + " lines of lyrics transcribed" + toGo(remaining));
        else
            setStatusMessage(name + ": no words heard" + toGo(remaining));
    };
    wordDetector.onDetected = [this](juce::File track, int suggested, int remaining, juce::String error)
    {
        const auto name = track.getFileName();
        if (error.isNotEmpty())
            setStatusMessage(name + ": could not be transcribed - " + error + toGo(remaining));
        else
            setStatusMessage(name + ": " + juce::String(suggested) + " suggested" +
                             (remaining > 0 ? ", " + juce::String(remaining) + " to go"
                                            : juce::String(" - review them on the deck")));
    };

    crateAnalyser.library = library;
    wordDetector.library = library;
    lyricsProvider.library = library;
    runWordsTest();

    crateAnalyser.onProgress = [this](const juce::File& track, int remaining) { crateTrackAnalysed(track, remaining); };
    if (library != nullptr)
    {
        // New and imported crates are analysed as soon as the library has them. The
        // library outlives the view, and so may this callback: it holds a weak reference.
        library->onCrateTracks =
            [view = juce::Component::SafePointer<PerformanceView>(this)](const juce::StringArray& paths)
        {
            if (view == nullptr)
                return;
            const auto text = view->crateAnalyser.enqueue(paths, false);
            if (text.isNotEmpty())
                view->setStatusMessage("new crate: " + text);
            view->libraryPanel.repaint();
        };
    }
    stemSeparator.onDone = [this](juce::File track, bool ok, juce::String message) { stemsDone(track, ok, message); };
}

void PerformanceView::runWordsTest()
{
    const auto value = juce::SystemStats::getEnvironmentVariable("ZORVAN_WORDS_TEST", {});
    if (value.isEmpty())
        return;
    juce::Logger::writeToLog("=== words test ===");
    // A relative path counts from the working folder.
    const auto named = juce::File::getCurrentWorkingDirectory().getChildFile(value);
    if (named.isDirectory())
    {
        juce::Array<juce::File> files;
        for (const auto& entry : juce::RangedDirectoryIterator(
                 named, false, "*.mp3;*.wav;*.flac;*.aiff;*.aif;*.ogg;*.wma", juce::File::findFiles))
            files.add(entry.getFile());
        juce::Logger::writeToLog("  " + juce::String(files.size()) + " file(s) in " + named.getFileName());
        juce::Logger::writeToLog("  " + wordDetector.enqueueAll(files));
        return;
    }
    juce::Logger::writeToLog("  " + wordDetector.enqueue(named));
}

juce::String PerformanceView::separateStems(const juce::File& track)
{
    const auto text = stemSeparator.enqueue(track);
    setStatusMessage(text);
    return text;
}

void PerformanceView::refreshStemCacheList()
{
    stemCacheList.refresh();
}

// Every deck holding the track loads it again, which now opens its stem file, and goes
// on where it was. The deck is found again by number when its load ends: a deck outlives
// the view, so the completion holds only a weak reference to it.
void PerformanceView::stemsDone(const juce::File& track, bool ok, const juce::String& message)
{
    setStatusMessage("stems: " + track.getFileName() + " - " + message);
    if (!ok)
        return;
    for (int n = 1; n <= 4; ++n)
    {
        auto& deck = deckFor(n);
        juce::File held;
        if (!localFile(juce::String::fromUTF8(deck.getCurrentTrackPath().c_str()), held) || held != track)
            continue;
        const auto reload = StemReload::of(deck, juce::Time::getMillisecondCounterHiRes());
        deck.loadTrackAsync(track.getFullPathName().toStdString(),
                            [view = juce::Component::SafePointer<PerformanceView>(this), n, reload](bool loaded)
                            {
                                if (view == nullptr || !loaded)
                                    return;
                                auto& reloaded = view->deckFor(n);
                                const double rate = reloaded.sourceSampleRate.load();
                                if (rate > 0.0)
                                    reloaded.setPosition(
                                        reload.resumeSample(rate, juce::Time::getMillisecondCounterHiRes()));
                                if (reload.playing)
                                    reloaded.play();
                                view->setStatusMessage("deck " + juce::String(n) + ": stems are live" +
                                                       (reload.playing ? "" : " - press play"));
                            });
    }
}

// The table is reloaded every fifth track and for each of the last four, and only
// repainted in between, so a long run does not keep re-reading the library.
void PerformanceView::crateTrackAnalysed(const juce::File& track, int remaining)
{
    if (track == juce::File())
    {
        setStatusMessage("analysis finished");
        libraryPanel.reloadTracks();
        return;
    }
    if (remaining > 0 && remaining % 5 == 0)
        setStatusMessage("analysing: " + juce::String(remaining) + " to go");
    if (remaining < 5 || remaining % 5 == 0)
        libraryPanel.reloadTracks();
    else
        libraryPanel.repaint();
}

// What outlives the view lets go of it. The crate analyser's callback is cleared under
// its lock. The stem separator's outcome and the library's crate notice stay: the
// separator's thread reads its callback (and the separator dies with the view, taking
// its undelivered outcomes with it), and an import job may be announcing a crate on its
// own thread; the crate notice holds only a weak reference to the view.
void PerformanceView::releaseWorkers()
{
    crateAnalyser.clearProgressCallback();
    crateAnalyser.cancelPending();
}
} // namespace zorvan
