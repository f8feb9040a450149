#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <string>

namespace zorvan
{
class DeckProcessor;
class Recorder;

// The housekeeping of the view's 12 Hz tick that no panel owns: noting played tracks,
// stopping decks at their end, the top bar's DSP load (with the overrun log), the REC
// clock, the master-tempo readout and the stem progress in the track list; plus the wave
// timer's rate and the beat bars' lit cell. The assists (sync hold, auto mix, auto play)
// are their own collaborators; the view calls everything in its tick's order.
//
// Threading: message thread only. It reads the decks' atomics (end flag, state, pitch,
// platter) and their shared beat results without locks.
class ViewTick
{
public:
    struct Load
    {
        float load = 0.0f;
        int overruns = 0;
    };

    struct Reach
    {
        std::array<DeckProcessor*, 4> decks{};
        Recorder* recorder = nullptr;
        juce::Label* dspLabel = nullptr;
        juce::Label* statusLabel = nullptr;
        juce::Button* recButton = nullptr;
        std::function<bool()> fourDecks;
        std::function<int()> masterDeck;
        std::function<bool(Load&)> audioLoad; // false while the hook is empty
        std::function<void(const juce::String&)> markPlayed;
        std::function<void(const juce::String&)> notePlayed;
        std::function<bool(int deck)> autoPlayNext;
        std::function<void(const juce::String&)> status;
        std::function<bool()> stemJobRunning;
        std::function<void()> repaintLibrary;
    };

    explicit ViewTick(Reach reach);

    // Steps of the tick, in the tick's order.
    void notePlayedTracks();
    // Forgets which track each deck last marked, so a track still playing is marked again.
    void forgetPlayed();
    void stopDecksAtTheirEnd();
    void showAudioLoad();
    void showRecordingClock();
    void showMasterTempo();
    // While a stem job runs, the library is repainted every sixth tick (twice a second),
    // so its progress moves; a standing status line does not hold it back.
    void repaintStemProgress();

    // 60 while a shown deck's platter is held or spinning, 30 while one plays, else 12.
    int waveRate() const;

    // 0..999: the integer part of 100 x load (0 for a negative or NaN load).
    static int loadPercent(float load);
    static juce::String dspText(float load, int overruns);
    static juce::Colour dspColour(float load);
    // "%d:%02d" of the whole seconds.
    static juce::String recordingClock(double seconds);
    // The master deck's tempo (its analysed tempo at its pitch) while it plays, else the
    // first shown playing deck's; 0 when none.
    double masterTempo() const;
    // The lit beat cell 0..3 of the deck's bar, -1 when it has no usable grid.
    static int litBeatCell(const DeckProcessor& deck);

private:
    DeckProcessor& deck(int n) const;
    int decksShown() const;
    static double playingTempo(const DeckProcessor& deck);

    Reach reach;
    std::array<std::string, 4> lastPlayedPaths;
    int overrunsLogged = 0;
    int libraryRepaintCount = 0;
};
} // namespace zorvan
