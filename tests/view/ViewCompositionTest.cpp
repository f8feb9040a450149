/*
 * Builds the performance view over a test rig and checks how it wires decks, panels, mixer,
 * settings, recorder and keyboard focus together. The tests drive it through its own buttons,
 * mouse handlers and setters, then read the result back from the view, the panels or the stored
 * settings. Button clicks arrive through the message loop, so they are followed by a bounded wait
 * before their effects are checked. Settings are shared by the whole process and read while the
 * view is built, so they must be in place before a view is constructed.
 */
#include "app/theme/Theme.h"
#include "engine/foundation/AppSettings.h"
#include "tests/view/ViewRig.h"

namespace zorvan
{
namespace
{
using testkit::ViewRig;

TEST(ViewComposition, DeckLookupsFallBackToDeckA)
{
    ViewRig rig;
    const std::pair<int, int> lookups[] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 1}, {5, 1}, {-1, 1}};
    for (const auto& [asked, given] : lookups)
    {
        // Addresses are compared, so a fallback must give deck A itself: asking for 5 gives deck
        // 1, whose number then reads back as 1.
        EXPECT_EQ(&rig.view->deckFor(asked), &rig.deck(given)) << asked;
        EXPECT_EQ(&rig.view->deckPanelFor(asked), &rig.view->deckPanelFor(given)) << asked;
        EXPECT_EQ(rig.view->deckNumberOf(rig.view->deckFor(asked)), given) << asked;
    }
}

TEST(ViewComposition, TheMasterDeckIsMarkedAndTold)
{
    ViewRig rig;
    std::vector<int> told;
    rig.view->masterDeckChanged = [&](int deck) { told.push_back(deck); };
    EXPECT_TRUE(rig.view->deckPanelFor(1).getIsMaster());

    // MASTER on deck D's panel, clicked like the mouse does, even with two decks shown.
    rig.view->deckPanelFor(4).getMasterButton().triggerClick();
    // triggerClick only posts the click, so the master changes once the message loop has run.
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return rig.view->getMasterDeck() == 4; }, 2000));
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(rig.view->deckPanelFor(n).getIsMaster(), n == 4) << n;

    // A number outside the decks is stored as it is and marks no panel.
    rig.view->setMasterDeck(7);
    EXPECT_EQ(rig.view->getMasterDeck(), 7);
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(rig.view->deckPanelFor(n).getIsMaster()) << n;
    // One call for each change, in order, including the number that no deck has.
    EXPECT_EQ(told, (std::vector<int>{4, 7}));
}

TEST(ViewComposition, AnEmptyStatusKeepsTheTextAndDimsIt)
{
    ViewRig rig;
    rig.view->setStatusMessage("loaded");
    EXPECT_EQ(rig.view->getStatusLabel().getText(), "loaded");
    EXPECT_EQ(rig.view->getStatusLabel().findColour(juce::Label::textColourId), theme::accent);
    rig.view->setStatusMessage("");
    // The last status and the label are separate: the status is really empty while the label keeps
    // its old words.
    EXPECT_EQ(rig.view->getLastStatus(), "");
    EXPECT_EQ(rig.view->getStatusLabel().getText(), "loaded");
    EXPECT_EQ(rig.view->getStatusLabel().findColour(juce::Label::textColourId), theme::textDim);
}

// One row of stored values and what the view makes of them. The numbers are kept as text so that a
// row can also store words that are no number.
struct StoredSettings
{
    const char* label;
    const char* browserFraction; // null: not stored
    const char* broadcastLevelDb;
    bool fourDecks, libraryVisible;
    double fraction;
    float broadcastDb;
};

TEST(ViewComposition, StoredSettingsAreReadAndLimited)
{
    // The browser's share is held to 0.15 to 0.85 and the broadcast level to -24 to 0 dB. Text
    // without a number reads as 0, so "wide" is raised to 0.15 while "loud" stays at 0 dB, already
    // within its range. "nan" ends at the lower limit too.
    const StoredSettings cases[] = {
        {"nothing stored", nullptr, nullptr, false, true, 0.38, 0.0f},
        {"below the ranges", "0.05", "-40", true, false, 0.15, -24.0f},
        {"above the ranges", "0.95", "6", false, true, 0.85, 0.0f},
        {"inside the ranges", "0.5", "-7.5", true, true, 0.5, -7.5f},
        {"not numbers", "wide", "loud", false, true, 0.15, 0.0f},
        {"not a number either", "nan", "-inf", false, true, 0.15, -24.0f},
    };
    ViewRig rig;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        // The old view goes before its settings are cleared, and the new one is built only after
        // this row's values are stored.
        rig.view.reset();
        testkit::forgetViewSettings();
        auto& settings = appSettings();
        if (c.browserFraction != nullptr)
            settings.setValue("browserFraction", c.browserFraction);
        if (c.broadcastLevelDb != nullptr)
            settings.setValue("broadcastLevelDb", c.broadcastLevelDb);
        settings.setValue("fourDecks", c.fourDecks);
        settings.setValue("libraryVisible", c.libraryVisible);
        // 99 dB lies outside the range, so even the row with nothing stored shows that the
        // constructor writes the level.
        rig.mixer.broadcastLevelDb.store(99.0f);

        rig.view = std::make_unique<PerformanceView>(rig.deck(1), rig.deck(2), rig.deck(3), rig.deck(4), rig.mixer,
                                                     &rig.library, &rig.recorder);
        EXPECT_DOUBLE_EQ(rig.view->getBrowserFraction(), c.fraction);
        EXPECT_FLOAT_EQ(rig.mixer.broadcastLevelDb.load(), c.broadcastDb);
        EXPECT_EQ(rig.view->isFourDeckMode(), c.fourDecks);
        EXPECT_EQ(rig.view->deckPanelFor(3).isVisible(), c.fourDecks);
        EXPECT_EQ(rig.view->mixerPanel.hasFourChannels(), c.fourDecks);
        EXPECT_EQ(rig.view->isLibraryVisible(), c.libraryVisible);
        EXPECT_EQ(rig.view->getLibraryPanel().isVisible(), c.libraryVisible);
        EXPECT_EQ(rig.view->getCratesButton().getToggleState(), c.libraryVisible);
    }
}

TEST(ViewComposition, TheTopBarButtonsSwitchDecksLibraryAndRecording)
{
    ViewRig rig;
    auto& fourDecks = rig.view->getFourDecksButton();
    EXPECT_EQ(fourDecks.getButtonText(), "DECKS: 2");

    fourDecks.triggerClick();
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return rig.view->isFourDeckMode(); }, 2000));
    EXPECT_EQ(fourDecks.getButtonText(), "DECKS: 4");
    EXPECT_TRUE(rig.view->deckPanelFor(4).isVisible());
    EXPECT_TRUE(rig.view->mixerPanel.hasFourChannels());
    // The default passed here is the opposite of the expected value, so a setting that was never
    // stored fails the check. The later reads do the same.
    EXPECT_TRUE(appSettings().getBoolValue("fourDecks", false));
    fourDecks.triggerClick();
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return !rig.view->isFourDeckMode(); }, 2000));
    EXPECT_FALSE(rig.view->deckPanelFor(4).isVisible());
    EXPECT_FALSE(appSettings().getBoolValue("fourDecks", true));

    rig.view->getCratesButton().triggerClick();
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return !rig.view->isLibraryVisible(); }, 2000));
    EXPECT_FALSE(rig.view->getBrowserResizer().isVisible());
    EXPECT_FALSE(appSettings().getBoolValue("libraryVisible", true));
    // Without the library the deck row reaches its 420-pixel cap.
    EXPECT_EQ(rig.view->deckPanelFor(1).getHeight(), 420);

    // Recording: the recorder has no device format until the engine prepares it.
    rig.view->toggleRecording();
    EXPECT_EQ(rig.view->getLastStatus(), "could not start recording");
    rig.recorder.prepare(48000.0, 2);
    rig.view->getRecButton().triggerClick();
    EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return rig.recorder.isRecording(); }, 2000));
    EXPECT_EQ(rig.view->getLastStatus(), "recording to " + rig.recorder.getFile().getFileName());
    EXPECT_TRUE(rig.view->getRecButton().getToggleState());
    // Kept from while the recording runs, to compare with the message after it stops.
    const auto file = rig.recorder.getFile();
    rig.view->toggleRecording();
    EXPECT_EQ(rig.view->getLastStatus(), "recorded 0.0 s to " + file.getFileName());
    EXPECT_FALSE(rig.view->getRecButton().getToggleState());

    // A view may be built without a library or recorder; recording then answers with a status
    // line.
    PerformanceView noRecorder(rig.deck(1), rig.deck(2), rig.deck(3), rig.deck(4), rig.mixer, nullptr, nullptr);
    noRecorder.toggleRecording();
    EXPECT_EQ(noRecorder.getLastStatus(), "recording is unavailable");
}

TEST(ViewComposition, TheResizerGivesTheLibraryItsShare)
{
    ViewRig rig;
    auto& resizer = rig.view->getBrowserResizer();
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto event = [&](int dy)
    {
        return juce::MouseEvent(source, juce::Point<float>(0.0f, (float)dy), {},
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &resizer, &resizer,
                                juce::Time::getCurrentTime(), juce::Point<float>(), juce::Time::getCurrentTime(), 1,
                                false);
    };
    resizer.mouseDown(event(0));
    // 212 / 848 = 0.25, added to the default share of 0.38, gives 0.63.
    resizer.mouseDrag(event(-212)); // 212 of the 848 pixels under the top bar, towards the decks
    EXPECT_NEAR(rig.view->getBrowserFraction(), 0.63, 1e-9);
    EXPECT_EQ(rig.view->getLibraryPanel().getHeight(), 524);
    // 2000 pixels is over twice the height being shared, so each of these drags runs into a limit.
    resizer.mouseDrag(event(-2000));
    EXPECT_DOUBLE_EQ(rig.view->getBrowserFraction(), 0.85);
    resizer.mouseDrag(event(2000));
    EXPECT_DOUBLE_EQ(rig.view->getBrowserFraction(), 0.15);
    EXPECT_DOUBLE_EQ(appSettings().getDoubleValue("browserFraction", 0.0), 0.15);

    resizer.mouseDoubleClick(event(0));
    EXPECT_TRUE(rig.view->isBrowserOnTop());
    EXPECT_EQ(rig.view->getLastStatus(), "browser moved above the decks");
    resizer.mouseDoubleClick(event(0));
    EXPECT_EQ(rig.view->getLastStatus(), "browser moved below the decks");
}

TEST(ViewComposition, InAWindowOnlyTheViewTakesTheKeyboard)
{
    ViewRig rig;
    juce::DocumentWindow window("view", theme::background, 0, true);
    window.setContentNonOwned(rig.view.get(), true);
    window.setVisible(true);
    testkit::runMessageLoopFor(200);

    int buttonsAndSliders = 0;
    // A std::function, because the lambda has to call itself by name to go down the tree.
    std::function<void(juce::Component&)> visit = [&](juce::Component& component)
    {
        for (auto* child : component.getChildren())
        {
            if (dynamic_cast<juce::Button*>(child) != nullptr || dynamic_cast<juce::Slider*>(child) != nullptr)
            {
                ++buttonsAndSliders;
                // JUCE offers a key press to the focused component first, so a control that took
                // focus on a click could keep keys from the view.
                EXPECT_FALSE(child->getWantsKeyboardFocus()) << child->getName();
            }
            visit(*child);
        }
    };
    visit(*rig.view);
    // Without a minimum count, a walk that found no controls would pass unnoticed.
    EXPECT_GT(buttonsAndSliders, 30);
    EXPECT_TRUE(rig.view->getWantsKeyboardFocus());
    // The rig owns the view, so the window lets go of it while both still exist.
    window.clearContentComponent();
}
} // namespace
} // namespace zorvan
