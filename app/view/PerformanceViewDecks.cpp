#include "app/view/PerformanceView.h"

#include "app/view/CensorMarks.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/StreamingUri.h"

namespace zorvan
{
namespace
{
juce::String trackPathOf(const DeckProcessor& deck)
{
    return juce::String::fromUTF8(deck.getCurrentTrackPath().c_str());
}
} // namespace

FxPanel* PerformanceView::fxPanelFor(int n) const
{
    return n >= 1 && n <= 4 ? fxPanels[(size_t)n - 1].get() : nullptr;
}

void PerformanceView::setFxUnits(FxUnit* fx1, FxUnit* fx2, FxUnit* fx3, FxUnit* fx4)
{
    FxUnit* const units[] = {fx1, fx2, fx3, fx4};
    for (int n = 1; n <= 4; ++n)
    {
        auto* unit = units[n - 1];
        if (unit == nullptr)
            continue;
        auto panel = std::make_unique<FxPanel>(*unit, n);
        panel->setHorizontal(true);
        panel->getBpm = [this, n] { return (double)deckFor(n).getCurrentBPM(); };
        // The deck panel lets go of an earlier strip before it is deleted.
        auto& deckPanel = *deckPanels[(size_t)n - 1];
        if (zvLayout)
        {
            // Upright in its side column; docked when the alternative layout goes.
            panel->setHorizontal(false);
            addChildComponent(*panel);
        }
        else
            deckPanel.setFxPanel(panel.get());
        deckPanel.setFxWanted(n <= 2);
        fxPanels[(size_t)n - 1] = std::move(panel);
    }
    setFourDeckMode(fourDecks);
    resized();
}

void PerformanceView::wireDeckServices()
{
    for (int n = 1; n <= 4; ++n)
    {
        auto& panel = *deckPanels[(size_t)n - 1];
        // The file on the deck, when there is one here.
        const auto fileOn = [this, n](juce::File& file)
        { return localFile(trackPathOf(deckFor(n)), file) && file.existsAsFile(); };

        panel.onSeparate = [this, n, fileOn]
        {
            const auto prefix = "deck " + juce::String(n) + ": ";
            juce::File file;
            if (!fileOn(file))
                return prefix + "nothing loaded to separate";
            // The deck's own track goes to the front of the queue.
            return prefix + stemSeparator.enqueueNext(file);
        };
        panel.getStemProgress = [this, fileOn]
        {
            juce::File file;
            return fileOn(file) ? stemSeparator.progressFor(file) : -1.0f;
        };
        panel.getCensorSuggestions = [this](const juce::String& path)
        {
            juce::File file;
            if (library == nullptr || !localFile(path, file))
                return std::vector<std::pair<double, juce::String>>();
            return CensorMarks::suggestions(library->loadCensorRegions(file));
        };
        panel.onResolveSuggestion = [this, n](const juce::String& path, double startSeconds, bool keep)
        {
            juce::File file;
            if (library == nullptr || !localFile(path, file))
                return;
            library->resolveCensorRegion(file, startSeconds, keep);
            refreshCensorRegions(n);
            setStatusMessage(keep ? "mark kept" : "suggestion dropped");
        };
        panel.onResolveAllSuggestions = [this, n](const juce::String& path, bool keep)
        {
            juce::File file;
            if (library == nullptr || !localFile(path, file))
                return;
            library->resolveAllCensorRegions(file, keep);
            refreshCensorRegions(n);
            setStatusMessage(keep ? "every suggestion kept" : "every suggestion dropped");
        };
        panel.onCensorRegionsChanged = [this](int deck) { saveCensorMarks(deck); };
        panel.onPlayMarks = [this](bool enabled) { setCensorMarksPlaying(enabled); };
        panel.onMarkLeadIn = [this](double seconds) { setCensorLeadIn(seconds); };

        waveforms[(size_t)n - 1]->getLyrics = [this](const juce::String& path) { return lyricsFor(path); };
        decks[(size_t)n - 1]->onGridCorrected = [this, n] { followGridCorrection(n); };
    }
}

// Every deck takes the stored switch and lead-in. A lead-in that is no number reads 0.
void PerformanceView::applyCensorSettings()
{
    auto& settings = appSettings();
    const bool play = settings.getBoolValue("censorMarksEnabled", true);
    const auto leadIn = CensorMarks::leadInForDecks(settings.getValue("censorLeadInSeconds", "0.2").getDoubleValue());
    for (auto* deck : decks)
    {
        deck->playMarks.exchange(play);
        deck->markLeadSeconds = leadIn;
    }
}

void PerformanceView::setCensorMarksPlaying(bool enabled)
{
    for (auto* deck : decks)
        deck->playMarks.store(enabled);
    appSettings().setValue("censorMarksEnabled", enabled);
    appSettings().saveIfNeeded();
    setStatusMessage(enabled ? "censor marks will play" : "censor marks are kept but will not play");
}

// The setting keeps what was chosen; the decks never start more than a second early.
void PerformanceView::setCensorLeadIn(double seconds)
{
    const auto leadIn = CensorMarks::leadInForDecks(seconds);
    for (auto* deck : decks)
        deck->markLeadSeconds = leadIn;
    appSettings().setValue("censorLeadInSeconds", juce::String(seconds, 3));
    appSettings().saveIfNeeded();
    setStatusMessage(CensorMarks::leadInStatus(seconds));
}

// The deck knows its marks only (no flag, no word): the save goes through the stored
// regions, so the word tool's suggestions and the words of the marks survive it.
void PerformanceView::saveCensorMarks(int n)
{
    juce::File file;
    auto* deck = deckWithStoredFile(n, file);
    if (deck == nullptr)
        return;
    const auto published = deck->getCensorRegions();
    const std::vector<DeckProcessor::CensorRegion> marks =
        published != nullptr ? *published : std::vector<DeckProcessor::CensorRegion>();
    library->modifyCensorRegions(file,
                                 [&marks](std::vector<TrackLibrary::CensorRegion>& stored)
                                 {
                                     stored = CensorMarks::merged(stored, marks);
                                     return true;
                                 });
}

void PerformanceView::refreshCensorRegions(int n)
{
    juce::File file;
    if (auto* deck = deckWithStoredFile(n, file))
        deck->setCensorRegions(std::make_shared<const std::vector<DeckProcessor::CensorRegion>>(
            CensorMarks::forDeck(library->loadCensorRegions(file))));
}

DeckProcessor* PerformanceView::deckWithStoredFile(int n, juce::File& file) const
{
    if (n < 1 || n > 4 || library == nullptr)
        return nullptr;
    auto& deck = deckFor(n);
    return localFile(trackPathOf(deck), file) ? &deck : nullptr;
}

// A track with no stored lyrics is offered to the lyrics worker at every ask; the
// worker looks each file up once a run unless asked by the user.
TrackLibrary::Lyrics PerformanceView::lyricsFor(const juce::String& path)
{
    juce::File file;
    if (library == nullptr || !appSettings().getBoolValue("lyricsOnWaveform", true) || !localFile(path, file))
        return {};
    auto lyrics = library->loadLyrics(file);
    if (!lyrics.found)
        lyricsProvider.enqueue(file, false);
    return lyrics;
}

// Decks playing the same file share its grid: a correction on one is read again by the
// others. The paths are compared as they stand, letter case included.
void PerformanceView::followGridCorrection(int n)
{
    const auto path = deckFor(n).getCurrentTrackPath();
    if (path.empty())
        return;
    for (int m = 1; m <= 4; ++m)
    {
        if (m == n || deckFor(m).getCurrentTrackPath() != path)
            continue;
        deckFor(m).restoreBeatGrid();
        juce::Logger::writeToLog("grid: deck " + juce::String(m) + " follows the correction made on deck " +
                                 juce::String(n));
    }
}
} // namespace zorvan
