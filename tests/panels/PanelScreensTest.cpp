/*
 * Lays ten panels out on one component, fed by a single deck, mixer and effects unit, and saves
 * two pictures of them. The test first gives the deck cues, a loop and a pitch, then builds the
 * sheet on references to all three, fills in the callbacks the panels ask for data, and shows it
 * in a window. One picture is drawn from the component, the other read back from the native
 * window. Only the window and its image are checked, not how the panels look.
 */
#include "app/panels/deck/FxPanel.h"
#include "app/panels/deck/JogWheel.h"
#include "app/panels/mixer/LevelMeter.h"
#include "app/panels/mixer/MixerPanel.h"
#include "app/panels/waveform/WaveformDisplay.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/mixer/FxUnit.h"
#include "engine/mixer/MixerGraph.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using namespace paneltest;

// Every screen of this area on one sheet, as a DJ would see them.
struct Sheet : juce::Component
{
    Sheet(DeckProcessor& deck, MixerGraph& mixer, FxUnit& unit)
        : horizontal(deck, 1), vertical(deck, 2), overview(deck, 3), twoStrips(mixer), fourStrips(mixer),
          fxWide(unit, 1), fxNarrow(unit, 2), wheel(deck, 1), meterAcross(1), meterUp(0)
    {
        vertical.setVertical(true);
        overview.setOverviewOnly(true);
        fourStrips.setFourChannels(true);
        fxWide.setHorizontal(true);
        // Both effect panels ask the deck for its tempo through this callback, which holds the
        // deck by reference, so the deck must outlive the sheet.
        fxWide.getBpm = fxNarrow.getBpm = [&deck] { return (double)deck.getCurrentBPM(); };
        meterAcross.getLevels = [](float& l, float& r) { l = 0.9f, r = 0.3f; };
        meterUp.getLevels = [](float& l, float& r) { l = 1.2f, r = 0.05f; };
        meterUp.colour = theme::deck2;
        for (auto* c :
             std::initializer_list<juce::Component*>{&horizontal, &vertical, &overview, &twoStrips, &fourStrips,
                                                     &fxWide, &fxNarrow, &wheel, &meterAcross, &meterUp})
            addAndMakeVisible(c);
        setSize(1400, 900);
    }

    // The positions are absolute and made for the 1400 x 900 set in the constructor: the wheel
    // ends at x 1380 (1100 + 280) and the narrow effect panel at y 880 (690 + 190).
    void resized() override
    {
        horizontal.setBounds(10, 10, 900, 200);
        overview.setBounds(10, 220, 900, 44);
        vertical.setBounds(920, 10, 160, 560);
        twoStrips.setBounds(10, 280, 356, 400);
        fourStrips.setBounds(380, 280, 520, 400);
        fxWide.setBounds(10, 690, 500, 44);
        fxNarrow.setBounds(520, 690, 90, 190);
        wheel.setBounds(1100, 10, 280, 280);
        meterAcross.setBounds(1100, 310, 200, 22);
        meterUp.setBounds(1100, 350, 26, 200);
    }

    void paint(juce::Graphics& g) override { g.fillAll(theme::background); }

    WaveformDisplay horizontal, vertical, overview;
    MixerPanel twoStrips, fourStrips;
    FxPanel fxWide, fxNarrow;
    JogWheel wheel;
    LevelMeter meterAcross, meterUp;
};

TEST(PanelScreens, OneSheetOfEveryPanel)
{
    theme::ZorvanLookAndFeel look;
    // Components look up the default look while they are drawn, so it is installed before the
    // first one exists, and the inner block destroys the sheet before the default is cleared and
    // look goes out of scope.
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        LoadedDeck loaded(60.0);
        auto& deck = loaded.deck;
        // The position counts samples of the source, so seconds are multiplied by its rate. At
        // 21.3 s the deck stands inside the second lyric line (20.5 to 24.0), past the first cue
        // and short of the loop and the second cue.
        deck.setPosition((std::int64_t)(21.3 * deck.sourceSampleRate.load()));
        deck.setCueAt(0, 18.0, "intro");
        deck.setCueAt(3, 26.5, "drop");
        deck.setLoop(24.25, 26.25);
        deck.setCensorRegions(std::make_shared<const std::vector<DeckProcessor::CensorRegion>>(
            std::vector<DeckProcessor::CensorRegion>{{19.0, 19.6, true}, {29.0, 29.4, false}}));
        // Pitch is in cents: -60 is a speed of 2^(-60/1200), about 0.966.
        deck.setPitch(-60.0f);
        MixerGraph mixer;
        mixer.getMasterLimiter().prepare(48000.0, 2);
        FxUnit unit;
        unit.prepare(48000.0, 512);
        unit.mode.store(FxUnit::echoMode);
        unit.setEnabled(true);

        Sheet sheet(deck, mixer, unit);
        TrackLibrary::Lyrics lyrics;
        lyrics.source = TrackLibrary::Lyrics::downloaded;
        lyrics.found = true;
        lyrics.lines = {{17.0, 20.5, "hands up high"}, {20.5, 24.0, "now drop it low"}, {24.0, 27.0, "one more time"}};
        for (auto* display : {&sheet.horizontal, &sheet.vertical})
        {
            display->getLyrics = [lyrics](const juce::String&) { return lyrics; };
            display->getMixPoints = [](const juce::String&) { return TrackLibrary::MixPoints{16.0, 40.0}; };
        }
        for (auto* panel : {&sheet.twoStrips, &sheet.fourStrips})
        {
            panel->stripMeter(0).raise(0.9f, 0.7f);
            panel->stripMeter(1).raise(0.3f, 0.35f);
            panel->stripMeter(2).raise(1.0f, 1.0f);
            panel->stripMeter(3).raise(0.05f, 0.04f);
            panel->applyAction("deck1.eq.low", 0.2f);
            panel->applyAction("deck2.volume", 0.6f);
            // Called by hand so that the tick follows the raised peaks directly instead of waiting
            // for the timer's turn in the message loop.
            panel->timerCallback();
        }
        OnDesktop screen(sheet, sheet.getWidth(), sheet.getHeight());
        testkit::runMessageLoopFor(300);

        saveScreenshot(snapshot(sheet), "panels-sheet.png");
        auto* peer = sheet.getPeer();
        ASSERT_NE(peer, nullptr);
        // JUCE 7.0.5 wraps the X server's image in an object whose shared-memory flag it
        // never sets; freeing it may detach a random segment and kill the test with an X
        // error. The X image is copied and then deliberately kept for the process's life.
        auto* xImage = new juce::Image(juce::createSnapshotOfNativeWindow(peer->getNativeHandle()));
        ASSERT_TRUE(xImage->isValid());
        juce::Image window(juce::Image::ARGB, xImage->getWidth(), xImage->getHeight(), true, juce::SoftwareImageType());
        {
            juce::Graphics copy(window);
            copy.drawImageAt(*xImage, 0, 0);
        }
        EXPECT_GE(window.getWidth(), sheet.getWidth());
        saveScreenshot(window, "panels-sheet-window.png");
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace
} // namespace zorvan
