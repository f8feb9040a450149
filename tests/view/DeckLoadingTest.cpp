#include "tests/view/ViewRig.h"

namespace zorvan
{
namespace
{
using testkit::ViewRig;

// The modal question box, when one is open.
juce::AlertWindow* openQuestion()
{
    return dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent());
}

juce::TextButton* buttonOf(juce::AlertWindow& box, const juce::String& text)
{
    for (auto* child : box.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child); button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

// Clicks one of the box's buttons as the DJ would, and lets the box go.
void answer(const juce::String& text)
{
    auto* box = openQuestion();
    ASSERT_NE(box, nullptr);
    auto* button = buttonOf(*box, text);
    ASSERT_NE(button, nullptr);
    button->triggerClick();
    EXPECT_TRUE(testkit::runMessageLoopUntil([] { return openQuestion() == nullptr; }, 3000));
}

// Deck states: 0 empty, 1 loaded and stopped, 2 paused, 3 playing.
struct Choice
{
    const char* label;
    bool fourDecks;
    std::array<int, 4> states;
    int chosen; // 0: none
};

TEST(DeckLoading, AnOpenChoiceTakesAnEmptyDeckThenOneThatIsNotPlaying)
{
    // The whole table of choices runs over fake decks (DeckLoaderRulesTest); here a deck
    // is found and loaded, or none is, through the view.
    const Choice choices[] = {
        {"both playing, deck C on screen and empty", true, {3, 3, 0, 0}, 3},
        {"both playing, deck C off screen", false, {3, 3, 0, 0}, 0},
    };
    ViewRig rig;
    for (const auto& choice : choices)
    {
        SCOPED_TRACE(choice.label);
        for (int n = 1; n <= 4; ++n)
            rig.deck(n).unloadTrack();
        rig.view->setFourDeckMode(choice.fourDecks);
        for (int n = 1; n <= 4; ++n)
        {
            const int state = choice.states[(size_t)n - 1];
            if (state > 0)
                rig.loadNow(n, rig.track("on " + juce::String(n) + ".wav"), state == 3 ? 1 : state == 2 ? 2 : 0);
        }
        auto* chosen = rig.view->deckForBrowserLoad();
        EXPECT_EQ(chosen == nullptr ? 0 : rig.view->deckNumberOf(*chosen), choice.chosen);

        rig.view->loadFromBrowser(rig.track("new.wav").getFullPathName(), 0);
        if (choice.chosen == 0)
            EXPECT_EQ(rig.view->getLastStatus(), "every deck is playing - nothing safe to load onto");
        else
            EXPECT_TRUE(rig.waitForTrack(choice.chosen, rig.track("new.wav")));
    }
}

TEST(DeckLoading, ANamedDeckIsTakenAndAnyOtherNumberMeansDeckA)
{
    ViewRig rig;
    const auto file = rig.track("named.wav");
    rig.view->loadFromBrowser(file.getFullPathName(), 3);
    EXPECT_TRUE(rig.waitForTrack(3, file));
    rig.view->loadFromBrowser(file.getFullPathName(), 7);
    EXPECT_TRUE(rig.waitForTrack(1, file));
    EXPECT_TRUE(rig.deck(2).getCurrentTrackPath().empty());
}

TEST(DeckLoading, ADeckThatWouldBeHeardIsOnlyReplacedWhenTheDjSaysSo)
{
    ViewRig rig;
    const auto playing = rig.track("playing.wav");
    const auto next = rig.track("next.wav");
    rig.loadNow(1, playing, 1);

    // The reason reads the real mixer (its table runs over fake decks in
    // DeckLoaderRulesTest): deck 1's fader, the crossfader on deck 2's side, and the
    // master with a locked follower.
    rig.mixer.setDeckLevel(0, 0.0f);
    EXPECT_EQ(rig.view->whyReplacingWouldBeHeard(1), "it is playing, though not on the master");
    rig.mixer.setDeckLevel(0, 0.8f);
    rig.mixer.setCrossfaderValue(1.0f);
    EXPECT_EQ(rig.view->whyReplacingWouldBeHeard(1), "it is playing, though not on the master");
    rig.view->lockFlagsForTesting() = {false, true, false, false};
    EXPECT_EQ(rig.view->whyReplacingWouldBeHeard(1), "every locked deck is following its tempo");
    rig.view->lockFlagsForTesting() = {};
    rig.mixer.setCrossfaderValue(0.5f);

    rig.view->loadFileIntoDeck(rig.deck(1), next);
    auto* box = openQuestion();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getName(), "Deck 1 is in use");
    // The box describes itself as its title, ". " and its message.
    EXPECT_EQ(box->getDescription(),
              "Deck 1 is in use. Load next.wav onto deck 1?\n\nit is playing on the master output.");
    EXPECT_NE(buttonOf(*box, "Leave it"), nullptr);
    answer("Load it");
    EXPECT_TRUE(rig.waitForTrack(1, next));

    rig.loadNow(2, playing, 1);
    rig.view->setStatusMessage("");
    // The tick may mark deck 2's track played right after the answer, and say so.
    juce::StringArray shown;
    rig.view->onStatusShown = [&shown](const juce::String& text) { shown.add(text); };
    rig.view->loadFileIntoDeck(rig.deck(2), next);
    answer("Leave it");
    rig.view->onStatusShown = nullptr;
    EXPECT_TRUE(shown.contains("deck 2 left alone")) << shown.joinIntoString(" | ");
    testkit::runMessageLoopFor(200);
    EXPECT_EQ(rig.deck(2).getCurrentTrackPath(), playing.getFullPathName().toStdString());

    // A stopped deck that is not the master is replaced at once.
    rig.deck(2).stop();
    rig.view->loadFileIntoDeck(rig.deck(2), next);
    EXPECT_EQ(openQuestion(), nullptr);
    EXPECT_TRUE(rig.waitForTrack(2, next));
}

TEST(DeckLoading, WhatCannotBePlayedOnlyGetsItsStatusLine)
{
    ViewRig rig;
    const auto kept = rig.track("kept.wav");
    rig.loadNow(1, kept);
    const auto keptPath = kept.getFullPathName().toStdString();

    struct Refusal
    {
        const char* label;
        juce::String path;
        const char* status;
    };
    const auto notAudio = rig.folder.file("notes.wav");
    ASSERT_TRUE(notAudio.replaceWithText("these are words, not sound"));
    const Refusal refusals[] = {
        {"a streaming key", "tidal:track:123", "TIDAL will not license audio to this application"},
        {"a missing file", rig.folder.file("gone.wav").getFullPathName(), "missing file: gone.wav"},
        {"a relative name", "song.wav", "missing file: song.wav"},
        {"a file that is no audio", notAudio.getFullPathName(), "deck 1: could not load notes.wav"},
    };
    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE(refusal.label);
        rig.view->setStatusMessage("");
        rig.view->loadFromBrowser(refusal.path, 1);
        EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return rig.view->getLastStatus().isNotEmpty(); }, 5000));
        EXPECT_EQ(rig.view->getLastStatus(), refusal.status);
        EXPECT_EQ(rig.deck(1).getCurrentTrackPath(), keptPath);
    }

    // A file given as a File is checked the same way.
    rig.view->loadFileIntoDeck(rig.deck(2), rig.folder.file("also gone.wav"));
    EXPECT_EQ(rig.view->getLastStatus(), "missing file: also gone.wav");
}

TEST(DeckLoading, ANameOutsideAsciiLoads)
{
    ViewRig rig;
    const auto file = rig.track(juce::CharPointer_UTF8("B\xc3\xbc\x63her \xe2\x99\xab D\xc3\xa9j\xc3\xa0 vu.wav"));
    ASSERT_TRUE(file.existsAsFile());
    rig.view->loadFromBrowser(file.getFullPathName(), 2);
    EXPECT_TRUE(rig.waitForTrack(2, file));
    const juce::String title(juce::CharPointer_UTF8("B\xc3\xbc\x63her \xe2\x99\xab D\xc3\xa9j\xc3\xa0 vu"));
    EXPECT_TRUE(testkit::runMessageLoopUntil(
        [&] { return rig.view->deckPanelFor(2).getTitleLabel().getText() == title; }, 2000));
}

TEST(DeckLoading, AnAnswerAfterTheViewIsGoneDoesNothing)
{
    ViewRig rig;
    const auto playing = rig.track("playing.wav");
    rig.loadNow(1, playing, 1);
    rig.view->loadFileIntoDeck(rig.deck(1), rig.track("late.wav"));
    ASSERT_NE(openQuestion(), nullptr);

    rig.view.reset();
    answer("Load it");
    testkit::runMessageLoopFor(300);
    EXPECT_EQ(rig.deck(1).getCurrentTrackPath(), playing.getFullPathName().toStdString());
}
} // namespace
} // namespace zorvan
