#pragma once

#include "app/view/DeckActions.h"
#include "app/view/DeckState.h"
#include "app/view/TempoSync.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorvan::testkit
{
// A deck without audio for the view's rules: every reading is a field the test sets,
// every action is applied to those fields (a load is only noted), and `advance` moves a
// playing deck on by its pitch as a rendered one would.
class FakeDeck final : public DeckState, public DeckActions
{
public:
    struct Load
    {
        std::string path;
        std::function<void(bool)> done;
    };

    int playbackState() const override { return state; }
    double positionSeconds() const override { return position; }
    double lengthSeconds() const override { return length; }
    float pitchCents() const override { return cents; }
    std::string trackPath() const override { return path; }
    double sourceSampleRate() const override { return rate; }
    Beats beats() const override { return published; }
    BeatGrid grid() const override { return editable; }
    bool gridCorrected() const override { return corrected; }
    double nearestBeatSeconds(double seconds) const override;

    void play() override { state = 1; }
    void setPitch(float newCents) override { cents = newCents; }
    void setPosition(std::int64_t samples) override { position = (double)samples / rate; }
    void loadTrack(const std::string& newPath, std::function<void(bool)> done) override
    {
        loads.push_back({newPath, std::move(done)});
    }

    // A track as the deck publishes it once analysed: tempo, first beat and grid agree.
    void holdTrack(const std::string& newPath, double bpm, double firstBeat = 0.0, double seconds = 60.0,
                   double sampleRate = 48000.0);
    double speed() const { return std::pow(2.0, cents / 1200.0); }
    void advance(double seconds)
    {
        if (state == 1)
            position += seconds * speed();
    }

    int state = 0;
    double position = 0.0;
    double length = 0.0;
    float cents = 0.0f;
    std::string path;
    double rate = 0.0;
    Beats published;
    BeatGrid editable;
    bool corrected = false;
    std::vector<Load> loads;
};

// The four decks and the pitch faders of their panels: a fader snaps to 0.01 %, stays
// within its range and sets its deck's pitch when it moves, as the panel's slider does.
struct FakeDecks
{
    std::array<FakeDeck, 4> decks;
    std::array<double, 4> faderRange{8.0, 8.0, 8.0, 8.0};
    std::array<double, 4> faderPercent{};
    std::array<bool, 4> syncLight{};

    FakeDeck& operator[](int n) { return decks[(size_t)n - 1]; }
    void moveFader(int n, double percent);
    void advance(double seconds)
    {
        for (auto& deck : decks)
            deck.advance(seconds);
    }

    template <typename Reach> void reach(Reach& reach)
    {
        for (size_t i = 0; i < decks.size(); ++i)
        {
            reach.decks[i] = &decks[i];
            reach.actions[i] = &decks[i];
        }
    }
};

// A millisecond clock that only moves when the test moves it, with one-shot timers; the
// decks advance with it, one millisecond at a time, so a timer fires where a rendered
// deck would stand.
class FakeClock
{
public:
    explicit FakeClock(FakeDecks* decksToMove = nullptr, std::uint32_t start = 1000) : decks(decksToMove), ms(start) {}

    std::uint32_t now() const { return ms; }
    void after(int milliseconds, std::function<void()> call)
    {
        timers.push_back({ms + (std::uint32_t)milliseconds, std::move(call)});
    }
    void advance(int milliseconds);
    // Runs until no timer is left or the limit is reached; true when none is left.
    bool runTimers(int limitMilliseconds);
    bool idle() const { return timers.empty(); }

private:
    struct Timer
    {
        std::uint32_t due;
        std::function<void()> call;
    };

    FakeDecks* decks;
    std::uint32_t ms;
    std::vector<Timer> timers;
};

// Fake decks, their clock and SYNC over them, wired as the view wires them: the faders
// are the fake ones, the catch timers run on the fake clock.
struct SyncedDecks
{
    explicit SyncedDecks(std::uint32_t clockStart = 1000) : clock(&decks, clockStart), sync(syncReach()) {}
    SyncedDecks(const SyncedDecks&) = delete;
    SyncedDecks& operator=(const SyncedDecks&) = delete;

    TempoSync::Reach syncReach();

    FakeDecks decks;
    FakeClock clock;
    int master = 1;
    bool fourDecks = false;
    juce::String status;
    TempoSync sync;
};

inline double centsOfPercent(double percent)
{
    return 1200.0 * std::log2(1.0 + percent / 100.0);
}
} // namespace zorvan::testkit
