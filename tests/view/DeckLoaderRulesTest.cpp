// The loading funnel over fake decks: which deck a load takes, what is refused, and
// when the DJ is asked first.
#include "app/view/DeckLoader.h"
#include "tests/support/TestSupport.h"
#include "tests/view/FakeDecks.h"

#include <gtest/gtest.h>

namespace zorvan::testkit
{
namespace
{
// Wires a DeckLoader to fake decks and plain fields. Tests set the fields, call the loader, then
// read status, questions and each deck's noted loads.
struct LoaderRig
{
    // reach() runs while the rig is still being constructed. That works because loader is the last
    // member, so everything the reach refers to already exists.
    LoaderRig() : loader(reach()) {}

    DeckLoader::Reach reach()
    {
        DeckLoader::Reach r;
        decks.reach(r);
        // These callbacks read the fields when they are called, so a test may change levels,
        // master or flags after the loader is built. They hold this, so a rig must stay where it
        // was constructed.
        r.mixerLevels = [this] { return levels; };
        r.fourDecks = [this] { return fourDecks; };
        r.masterDeck = [this] { return master; };
        r.anySyncLocked = [this] { return anyLocked; };
        r.status = [this](const juce::String& text) { status = text; };
        // Nothing is answered here: the question and its callback are kept at the same index, and
        // the test plays the DJ later by calling answers[i] with true or false.
        r.ask = [this](const DeckLoader::Question& question, std::function<void(bool)> answer)
        {
            questions.push_back(question);
            answers.push_back(std::move(answer));
        };
        r.completion = [this](int deck, const juce::String& fileName) -> std::function<void(bool)>
        {
            // Built per load, so the message names the deck and file of that load even if others
            // follow. A successful load leaves the status as it was.
            return [this, deck, fileName](bool loaded)
            {
                if (!loaded)
                    status = "deck " + juce::String(deck) + ": could not load " + fileName;
            };
        };
        return r;
    }

    // Deck states: 0 empty, 1 loaded and stopped, 2 paused, 3 playing.
    void setDeck(int n, int state)
    {
        // Starting from a fresh FakeDeck also drops its noted loads, pitch and grid, so set the
        // state before the load under test.
        decks[n] = FakeDeck{};
        if (state > 0)
            decks[n].holdTrack("/music/on " + std::to_string(n) + ".wav", 120.0);
        // The table's numbers are not the deck's own playback states: 3 (playing) becomes 1, 2
        // (paused) stays 2, and both 0 and 1 become 0. Empty and stopped differ only in the track
        // held.
        decks[n].state = state == 3 ? 1 : state == 2 ? 2 : 0;
    }

    juce::File track(const juce::String& name) const
    {
        // The loader refuses missing files, so one has to exist on disk. Its content is never
        // decoded, because a fake deck just notes the path; four letters are enough.
        const auto file = folder.file(name);
        if (!file.existsAsFile())
            file.replaceWithText("RIFF");
        return file;
    }

    // The deck a load went to, 0 when none did.
    int loadedDeck() const
    {
        // Returns the lowest deck with a load and would hide a second one, so tests that compare
        // deck numbers build a new rig for each case.
        for (int n = 1; n <= 4; ++n)
            if (!decks.decks[(size_t)n - 1].loads.empty())
                return n;
        return 0;
    }

    TempFolder folder;
    FakeDecks decks;
    DeckLoader::MixerLevels levels;
    bool fourDecks = false;
    int master = 1;
    bool anyLocked = false;
    juce::String status;
    std::vector<DeckLoader::Question> questions;
    std::vector<std::function<void(bool)>> answers;
    // Keep this last: its initialiser takes the addresses of the decks declared above.
    DeckLoader loader;
};

TEST(DeckLoaderRules, AnOpenChoiceTakesAnEmptyDeckThenOneThatIsNotPlaying)
{
    struct Choice
    {
        const char* label;
        bool fourDecks;
        std::array<int, 4> states;
        int chosen; // 0: none
    };
    // The rows pin the order of preference. With A paused and B empty, B wins although A comes
    // first; with A playing and B stopped, C is passed over while off screen even though it is
    // empty.
    const Choice choices[] = {
        {"both playing, deck C off screen", false, {3, 3, 0, 0}, 0},
        {"both playing, deck C on screen and empty", true, {3, 3, 0, 0}, 3},
        {"an empty deck wins over a paused one", false, {2, 0, 0, 0}, 2},
        {"all loaded: the first that is not playing", false, {3, 1, 0, 0}, 2},
        {"paused counts as not playing", true, {3, 3, 2, 3}, 3},
        {"four playing", true, {3, 3, 3, 3}, 0},
        {"nothing loaded", false, {0, 0, 0, 0}, 1},
    };
    for (const auto& choice : choices)
    {
        SCOPED_TRACE(choice.label);
        LoaderRig rig;
        rig.fourDecks = choice.fourDecks;
        for (int n = 1; n <= 4; ++n)
            rig.setDeck(n, choice.states[(size_t)n - 1]);
        // The choice is asked for on its own first, then made again by a real load with deck 0, so
        // the two paths cannot drift apart.
        EXPECT_EQ(rig.loader.deckForBrowserLoad(), choice.chosen);

        const auto file = rig.track("new.wav");
        rig.loader.loadFromBrowser(file.getFullPathName(), 0);
        EXPECT_EQ(rig.loadedDeck(), choice.chosen);
        if (choice.chosen == 0)
            EXPECT_EQ(rig.status, "every deck is playing - nothing safe to load onto");
        else
            EXPECT_EQ(rig.decks[choice.chosen].loads[0].path, file.getFullPathName().toStdString());
    }
}

TEST(DeckLoaderRules, ANamedDeckIsTakenAndAnyOtherNumberMeansDeckA)
{
    // 0 is absent because it asks for an open choice instead of naming a deck; 7 and -1 fall back
    // to deck 1.
    for (const auto& [asked, taken] : std::vector<std::pair<int, int>>{{2, 2}, {3, 3}, {4, 4}, {1, 1}, {7, 1}, {-1, 1}})
    {
        LoaderRig rig;
        rig.loader.loadFromBrowser(rig.track("named.wav").getFullPathName(), asked);
        EXPECT_EQ(rig.loadedDeck(), taken) << asked;
    }
}

TEST(DeckLoaderRules, TheReasonAReplacementWouldBeHeard)
{
    struct Hearing
    {
        const char* label;
        int deck;
        int playbackState; // -1: no track
        float crossfader;
        float deckLevel;
        float masterLevel;
        int masterDeck;
        bool lockedFollower;
        const char* reason;
    };
    // The crossfader rows bracket the point where a side counts as silent: A at 0.9995 is already
    // unheard, while B at 0.002 is still heard. Decks 3 and 4 stay audible at either end. The
    // locked rows show that a stopped master still matters while others follow it.
    const Hearing cases[] = {
        {"A playing through the crossfader", 1, 1, 0.5f, 0.8f, 1.0f, 2, false, "it is playing on the master output"},
        {"A behind a crossfader at 0.9995", 1, 1, 0.9995f, 0.8f, 1.0f, 2, false,
         "it is playing, though not on the master"},
        {"B behind a crossfader at 0", 2, 1, 0.0f, 0.8f, 1.0f, 1, false, "it is playing, though not on the master"},
        {"B through a crossfader at 0.002", 2, 1, 0.002f, 0.8f, 1.0f, 1, false, "it is playing on the master output"},
        {"C ignores the crossfader", 3, 1, 1.0f, 0.8f, 1.0f, 1, false, "it is playing on the master output"},
        {"D ignores the crossfader", 4, 1, 0.0f, 0.8f, 1.0f, 1, false, "it is playing on the master output"},
        {"A with its fader down", 1, 1, 0.5f, 0.0f, 1.0f, 2, false, "it is playing, though not on the master"},
        {"A with the master down", 1, 1, 0.5f, 0.8f, 0.0f, 2, false, "it is playing, though not on the master"},
        {"master with followers, heard", 1, 1, 0.5f, 0.8f, 1.0f, 1, true,
         "it is on the master output and every locked deck is following its tempo"},
        {"master with followers, not heard", 1, 1, 1.0f, 0.8f, 1.0f, 1, true,
         "every locked deck is following its tempo"},
        {"stopped master with followers", 2, 0, 0.5f, 0.8f, 1.0f, 2, true, "every locked deck is following its tempo"},
        {"stopped, not the master", 1, 0, 0.5f, 0.8f, 1.0f, 2, true, ""},
        {"paused master without followers", 1, 2, 0.5f, 0.8f, 1.0f, 1, false, ""},
        {"empty deck", 1, -1, 0.5f, 0.8f, 1.0f, 1, true, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        LoaderRig rig;
        // A negative state leaves the deck without a track, so the last row expects no reason even
        // though that deck is the master with followers.
        if (c.playbackState >= 0)
        {
            rig.decks[c.deck].holdTrack("/music/heard.wav", 120.0);
            rig.decks[c.deck].state = c.playbackState;
        }
        // Only the deck under test gets its fader set; the other decks keep their default levels.
        rig.levels.crossfader = c.crossfader;
        rig.levels.deckLevels[(size_t)c.deck - 1] = c.deckLevel;
        rig.levels.masterLevel = c.masterLevel;
        rig.master = c.masterDeck;
        rig.anyLocked = c.lockedFollower;
        EXPECT_EQ(rig.loader.whyReplacingWouldBeHeard(c.deck), juce::String(c.reason));
    }
    LoaderRig rig;
    for (const int outside : {0, 5, -1})
        EXPECT_EQ(rig.loader.whyReplacingWouldBeHeard(outside), "");
}

TEST(DeckLoaderRules, ADeckThatWouldBeHeardIsOnlyReplacedWhenTheDjSaysSo)
{
    LoaderRig rig;
    // Deck 1 is also the rig's default master, but no deck is locked, so the expected reason
    // mentions the output and not followers.
    rig.setDeck(1, 3);
    rig.setDeck(2, 3);
    const auto next = rig.track("next.wav");
    rig.loader.loadFileIntoDeck(1, next);
    ASSERT_EQ(rig.questions.size(), 1u);
    EXPECT_EQ(rig.questions[0].title, "Deck 1 is in use");
    EXPECT_EQ(rig.questions[0].message, "Load next.wav onto deck 1?\n\nit is playing on the master output.");
    // Asking must not load anything yet; the load appears once the stored callback is called with
    // true.
    EXPECT_EQ(rig.loadedDeck(), 0);
    rig.answers[0](true);
    ASSERT_EQ(rig.decks[1].loads.size(), 1u);
    EXPECT_EQ(rig.decks[1].loads[0].path, next.getFullPathName().toStdString());
    // The deck's answer comes back through the owner's completion.
    ASSERT_TRUE(rig.decks[1].loads[0].done != nullptr);
    // Stands in for a deck that fails to load, since a fake deck never calls done by itself.
    rig.decks[1].loads[0].done(false);
    EXPECT_EQ(rig.status, "deck 1: could not load next.wav");

    rig.loader.loadFileIntoDeck(2, next);
    ASSERT_EQ(rig.answers.size(), 2u);
    rig.answers[1](false);
    EXPECT_EQ(rig.status, "deck 2 left alone");
    EXPECT_TRUE(rig.decks[2].loads.empty());

    // Without a way to ask, a deck that would be heard is left alone.
    auto reach = rig.reach();
    // A second loader shares the rig's decks and status but has no ask callback, so the refusal
    // has to come without a third question.
    reach.ask = nullptr;
    DeckLoader silent(reach);
    silent.loadFileIntoDeck(2, next);
    EXPECT_EQ(rig.status, "deck 2 left alone");
    EXPECT_TRUE(rig.decks[2].loads.empty());

    // A stopped deck that is not the master is replaced at once.
    rig.decks[2].state = 0;
    rig.loader.loadFileIntoDeck(2, next);
    // Still two questions, which proves that this load went through without asking.
    EXPECT_EQ(rig.questions.size(), 2u);
    EXPECT_EQ(rig.decks[2].loads.size(), 1u);
}

TEST(DeckLoaderRules, WhatCannotBePlayedOnlyGetsItsStatusLine)
{
    LoaderRig rig;
    struct Refusal
    {
        const char* label;
        juce::String path;
        const char* status;
    };
    // The relative rows expect just the file name in the status: "../music/song.wav" is reported
    // as "song.wav".
    const Refusal refusals[] = {
        {"a streaming key", "tidal:track:123", "TIDAL will not license audio to this application"},
        {"a missing file", rig.folder.file("gone.wav").getFullPathName(), "missing file: gone.wav"},
        {"a relative name", "song.wav", "missing file: song.wav"},
        {"a relative path", "../music/song.wav", "missing file: song.wav"},
        {"an empty path", "", "missing file: "},
    };
    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE(refusal.label);
        // Cleared for each row, because two neighbouring rows expect the same text and a leftover
        // would let the second pass.
        rig.status = {};
        rig.loader.loadFromBrowser(refusal.path, 1);
        EXPECT_EQ(rig.status, refusal.status);
        EXPECT_EQ(rig.loadedDeck(), 0);
    }

    // A file given as a File is checked the same way; a deck number outside 1..4 loads
    // nothing.
    rig.loader.loadFileIntoDeck(2, rig.folder.file("also gone.wav"));
    EXPECT_EQ(rig.status, "missing file: also gone.wav");
    // Both files exist, so it is the deck number alone that stops these loads.
    rig.loader.loadFileIntoDeck(0, rig.track("real.wav"));
    rig.loader.loadPathIntoDeck(5, rig.track("real.wav").getFullPathName());
    EXPECT_EQ(rig.loadedDeck(), 0);
    EXPECT_TRUE(rig.questions.empty());
}
} // namespace
} // namespace zorvan::testkit
