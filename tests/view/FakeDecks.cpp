/*
 * Moves fake decks, their pitch faders and one-shot timers along a clock that tests drive by hand,
 * and connects TempoSync to them. A fader move ends in its deck's pitch, the pitch sets how fast a
 * playing deck advances, and each clock step moves the decks before due timers run.
 */
#include "tests/view/FakeDecks.h"

#include <algorithm>

namespace zorvan::testkit
{
double FakeDeck::nearestBeatSeconds(double seconds) const
{
    // Without a tempo or a sample rate there is no grid, so the time comes back unchanged.
    if (editable.bpm <= 0.0f || rate <= 0.0)
        return seconds;
    const double beat = 60.0 / editable.bpm;
    const double first = (double)editable.firstBeatSample / rate;
    double result = std::round((seconds - first) / beat) * beat + first;
    // Rounding can land before the track starts. At 120 BPM with the first beat at 0.3 s, time 0
    // rounds to -0.2 and is moved on to 0.3.
    while (result < 0.0)
        result += beat;
    return result;
}

void FakeDeck::holdTrack(const std::string& newPath, double bpm, double firstBeat, double seconds, double sampleRate)
{
    path = newPath;
    length = seconds;
    rate = sampleRate;
    position = 0.0;
    published = {true, (float)bpm, firstBeat, 0.9f};
    editable = {(float)bpm, (std::int64_t)std::llround(firstBeat * sampleRate)};
}

void FakeDecks::moveFader(int n, double percent)
{
    const auto i = (size_t)n - 1;
    const double range = faderRange[i];
    // Clamped first, then rounded to hundredths: 3.14159 becomes 3.14.
    const double snapped = std::round(std::clamp(percent, -range, range) * 100.0) / 100.0;
    // An unmoved fader leaves alone a pitch that was set directly on the deck.
    if (snapped == faderPercent[i])
        return;
    faderPercent[i] = snapped;
    decks[i].setPitch((float)centsOfPercent(snapped));
}

void FakeClock::advance(int milliseconds)
{
    for (int step = 0; step < milliseconds; ++step)
    {
        ++ms;
        if (decks != nullptr)
            decks->advance(0.001);
        // A timer may set another one: take the due ones out first.
        std::vector<Timer> due;
        for (auto it = timers.begin(); it != timers.end();)
            if ((std::int32_t)(ms - it->due) >= 0)
            {
                due.push_back(std::move(*it));
                it = timers.erase(it);
            }
            else
                ++it;
        for (auto& timer : due)
            timer.call();
    }
}

TempoSync::Reach SyncedDecks::syncReach()
{
    TempoSync::Reach r;
    decks.reach(r);
    r.faderRange = [this](int n) { return decks.faderRange[(size_t)n - 1]; };
    r.faderPercent = [this](int n) { return decks.faderPercent[(size_t)n - 1]; };
    r.moveFader = [this](int n, double percent) { decks.moveFader(n, percent); };
    r.showSync = [this](int n, bool on) { decks.syncLight[(size_t)n - 1] = on; };
    r.masterDeck = [this] { return master; };
    r.setMasterDeck = [this](int n) { master = n; };
    r.fourDecks = [this] { return fourDecks; };
    r.status = [this](const juce::String& text) { status = text; };
    // Deck and generation are captured at scheduling time, so endPhaseCatch receives the values of
    // the catch that set the timer.
    r.scheduleCatchEnd = [this](int milliseconds, int deck, int generation)
    { clock.after(milliseconds, [this, deck, generation] { sync.endPhaseCatch(deck, generation); }); };
    return r;
}

bool FakeClock::runTimers(int limitMilliseconds)
{
    // Time moves in whole steps of 10, so a limit of 25 can run 30 ms.
    for (int spent = 0; spent < limitMilliseconds && !timers.empty(); spent += 10)
        advance(10);
    return timers.empty();
}
} // namespace zorvan::testkit
