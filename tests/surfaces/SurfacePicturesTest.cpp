/*
 * Checks the tempo and pitch readouts and the legibility of narrow key labels, then saves pictures
 * of several controllers as PNG files. Surfaces take their state from a RecordingHost, and
 * timerCallback() is called by hand to refresh them before a snapshot. The screenshot test
 * compares no pixels; its files are there to be looked at.
 */
#include "app/surfaces/MtpfxSurface.h"
#include "app/surfaces/ProfileSurface.h"
#include "app/surfaces/Sr2Surface.h"
#include "tests/panels/PanelRig.h"
#include "tests/surfaces/SurfaceRig.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorvan
{
namespace
{
using namespace surfacetest;
using C = ControllerSurface;

TEST(SurfacePictures, ReadoutsShowTempoPitchAndKey)
{
    paneltest::LoadedDeck loaded; // 120 BPM clicks
    auto& deck = loaded.deck;
    RecordingHost recorder;
    // This deck has no track, so the tempo shows dashes while the pitch still reads as zero.
    EXPECT_EQ(C::bpmText(*recorder.decks[1]), "--.- BPM");
    EXPECT_EQ(C::pitchText(*recorder.decks[1]), "+0.00%");

    // The tempo the analysis found, with one decimal.
    const auto bpmOf = [](const juce::String& text) { return text.upToFirstOccurrenceOf(" BPM", false, false); };
    const auto played = C::bpmText(deck);
    EXPECT_TRUE(played.endsWith(" BPM")) << played;
    EXPECT_NEAR(bpmOf(played).getFloatValue(), 120.0f, 0.3f) << played;
    // The analysis may be off by up to 0.3 BPM, but the text must match the deck's own value
    // exactly once rounded.
    EXPECT_EQ(bpmOf(played), juce::String(deck.getCurrentBPM(), 1));
    // Pitch is set on a scale of 1200 per octave, so a speed factor of 1.06 is about 100.9.
    deck.setPitch(1200.0f * std::log2(1.06f));
    EXPECT_EQ(C::pitchText(deck), "+6.00%");
    // Both texts are already rounded to one decimal, for example 120.0 and 127.2, so the product
    // can only match within a tolerance.
    EXPECT_NEAR(bpmOf(C::bpmText(deck)).getFloatValue(), 1.06f * bpmOf(played).getFloatValue(), 0.1f);
    deck.keyShiftSemitones = -2;
    EXPECT_EQ(C::pitchText(deck), "+6.00%  key -2");
    deck.keyShiftSemitones = 3;
    deck.setPitch(1200.0f * std::log2(1.0f - 0.0235f));
    EXPECT_EQ(C::pitchText(deck), "-2.35%  key +3");
    // This is about -0.0006 percent, which rounds to zero and must not appear as "-0.00%". A key
    // shift of 0 drops the key suffix.
    deck.setPitch(-0.01f);
    deck.keyShiftSemitones = 0;
    EXPECT_EQ(C::pitchText(deck), "+0.00%");
}

// Columns of a control's face (outline excluded) where its label's bright ink shows.
int inkedColumns(const juce::Image& image, const C::Control& control)
{
    // Control bounds are used directly as image coordinates, so the snapshot must have one pixel
    // per surface pixel. A pixel counts as bright when its channels sum to more than 450 of 765:
    // white passes, while a mid grey of 3 x 128 = 384 does not.
    const auto face = control.getBounds().reduced(3);
    int columns = 0;
    for (int x = face.getX(); x < face.getRight(); ++x)
        for (int y = face.getY(); y < face.getBottom(); ++y)
            if (const auto p = image.getPixelAt(x, y); p.getRed() + p.getGreen() + p.getBlue() > 450)
            {
                // One bright pixel settles the column, so a tall stroke counts by its width and
                // not its height.
                ++columns;
                break;
            }
    return columns;
}

// The Mixtrack's pitch-bend keys are the narrowest labelled keys: at design size their
// "-" and "+" must read as signs, not as dots.
TEST(SurfacePictures, OneGlyphLabelsReadOnNarrowKeys)
{
    RecordingHost recorder;
    MtpfxSurface mixtrack(recorder.host(false));
    // With the timer stopped, the explicit call below decides when the picture refreshes.
    mixtrack.stopTimer();
    mixtrack.setBounds(0, 0, (int)mixtrack.designWidth(), (int)mixtrack.designHeight());
    mixtrack.timerCallback();
    const auto image = paneltest::snapshot(mixtrack);
    for (const auto* label : {"-", "+"})
        for (int side : {0, 1})
        {
            const auto& k = key(mixtrack, side, label);
            // Confirms that the key really is narrow. At 24 pixels, trimming 3 from each edge
            // leaves 18 columns, of which at least 4 must show ink.
            EXPECT_LE(k.getWidth(), 24) << label;
            EXPECT_GE(inkedColumns(image, k), 4) << label << " on side " << side;
        }
}

// A picture with a loaded deck, some lights on and levels on the meters, as a DJ would
// see it mid-mix.
struct Scene
{
    Scene()
    {
        recorder.deckOne = &loaded.deck;
        loaded.deck.setPitch(1200.0f * std::log2(1.06f));
        loaded.deck.keyShiftSemitones = -2;
        // These ids carry real deck numbers because the host is asked for resolved names. Ids that
        // are not listed read as 0.
        for (const auto* id : {"deck1.playpause", "deck1.sync", "deck1.hotcue.1", "deck1.hotcue.3", "deck1.mode.hotcue",
                               "deck2.cue", "deck2.keylock", "mixer.deck1.cue", "deck1.loop.auto", "deck1.fx.on"})
            recorder.states[id] = 1.0f;
        for (const auto* id : {"mixer.deck1.volume", "mixer.deck2.volume", "mixer.master", "mixer.booth"})
            recorder.states[id] = 0.8f;
        for (const auto* id :
             {"mixer.deck1.trim", "mixer.deck2.trim", "mixer.deck1.eq.high", "mixer.deck2.eq.low", "deck1.fx.filter",
              "deck2.fx.filter", "mixer.crossfader", "deck1.pitch", "deck2.pitch", "mixer.headphones.mix"})
            recorder.states[id] = 0.5f;
        // These values must follow the loop above, which sets the same ids to 0.5.
        recorder.states["deck1.fx.filter"] = 0.3f;
        recorder.states["mixer.deck2.eq.low"] = 0.75f;
        recorder.states["deck1.pitch"] = 0.7f;
        recorder.colours["deck1.hotcue.1"] = 0xFFE8342Cu;
        recorder.levels[1][0] = 0.8f;
        recorder.levels[1][1] = 0.7f;
        recorder.levels[2][0] = 0.45f;
        recorder.levels[2][1] = 0.5f;
    }

    // Declared before the recorder so that it is destroyed after it, as the recorder keeps the
    // address of this deck.
    paneltest::LoadedDeck loaded;
    RecordingHost recorder;
};

// Saves the surface at design size and again at double width with the same height, for example
// surface-sr2.png and surface-sr2-stretched.png.
void shoot(C& surface, const juce::String& name)
{
    surface.timerCallback();
    for (const auto& [suffix, widthFactor] : {std::pair<const char*, float>{"", 1.0f}, {"-stretched", 2.0f}})
    {
        surface.setBounds(0, 0, juce::roundToInt(surface.designWidth() * widthFactor), (int)surface.designHeight());
        paneltest::saveScreenshot(paneltest::snapshot(surface), name + suffix + ".png");
    }
}

TEST(SurfacePictures, Screenshots)
{
    // The scene outlives every surface below, whose host callbacks refer to its recorder.
    Scene scene;
    {
        Sr2Surface sr2(scene.recorder.host());
        shoot(sr2, "surface-sr2");
    }
    {
        MtpfxSurface mixtrack(scene.recorder.host(false));
        shoot(mixtrack, "surface-mixtrack-pro-fx");
    }
    for (const auto* model : {"DDJ-400", "DDJ-FLX6", "Mixtrack Platinum FX", "RANE One", "OPUS-QUAD"})
    {
        SCOPED_TRACE(model);
        juce::String maker;
        // The maker comes from the factory list, so only model names are kept here. A model that
        // is not listed leaves it empty.
        for (const auto& m : MidiMap::getFactoryModels())
            if (m.model == model)
                maker = m.maker;
        ProfileSurface surface(scene.recorder.host(), maker, model);
        // "RANE One" becomes surface-profile-rane-one.
        shoot(surface, "surface-profile-" + juce::String(model).toLowerCase().replaceCharacter(' ', '-'));
    }
}
} // namespace
} // namespace zorvan
