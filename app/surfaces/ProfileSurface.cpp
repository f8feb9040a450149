// The profile picture: sorting a factory profile into what the picture offers, the
// metrics that follow from it, and the painting. The builders that place the controls
// are in ProfileSurfaceBuilders.cpp.
#include "app/surfaces/ProfileSurface.h"

#include "app/panels/PanelGeometry.h"
#include "engine/deck/DeckProcessor.h"

#include <cmath>

namespace zorvan
{
using panels::deckColour;
using namespace surface;

namespace
{
using R = juce::Rectangle<float>;

// The deck number of an id "<prefix>N.<rest>" (N 1 to 4, exactly one character), with
// the rest; 0 for any other id.
int splitDeck(const juce::String& id, const juce::String& prefix, juce::String& rest)
{
    // startsWith guarantees at least as many characters as the prefix, so id[at] is at worst the
    // terminating null. That fails the digit test before id[at + 1] is looked at. "deck12.play"
    // gives 0, because the character after the 1 is not a dot.
    if (!id.startsWith(prefix))
        return 0;
    const int at = prefix.length();
    const auto digit = id[at];
    if (digit < '1' || digit > '4' || id[at + 1] != '.')
        return 0;
    rest = id.substring(at + 2);
    return (int)(digit - '0');
}

// A model's factory profile; empty for a model that has none.
MidiMap factoryProfile(const juce::String& model)
{
    MidiMap map;
    map.loadFactoryProfile(model);
    return map;
}
} // namespace

// The map made by factoryProfile is a temporary that lives until the delegated constructor
// returns. That is long enough, since the other constructor copies the action ids out of it and
// keeps no reference.
ProfileSurface::ProfileSurface(Host surfaceHost, const juce::String& profileMaker, const juce::String& profileModel)
    : ProfileSurface(std::move(surfaceHost), profileMaker, profileModel, factoryProfile(profileModel))
{
}

ProfileSurface::ProfileSurface(Host surfaceHost, const juce::String& profileMaker, const juce::String& profileModel,
                               const MidiMap& map)
    : ControllerSurface(std::move(surfaceHost)), maker(profileMaker), model(profileModel)
{
    int highestDeck = 0, highestMixer = 0;
    for (const auto& b : map.bindings)
    {
        juce::String rest;
        if (const int n = splitDeck(b.action, "mixer.deck", rest); n > 0)
        {
            // The channel number is dropped from the stored suffix: "mixer.deck3.eq.high" adds
            // "eq.high" and raises highestMixer to 3. A control mapped for one channel is
            // therefore offered on every strip.
            mixerSet.insert(rest);
            highestMixer = juce::jmax(highestMixer, n);
        }
        else if (const int d = splitDeck(b.action, "deck", rest); d > 0)
        {
            // Decks 3 and 4 count towards the number of decks per side but add nothing to deckSet.
            // An effect action on either of them, other than the filter, makes the effect section
            // address the side's current deck instead of a fixed one.
            highestDeck = juce::jmax(highestDeck, d);
            if (d <= 2)
                deckSet.insert(rest);
            else if (rest.startsWith("fx.") && rest != "fx.filter")
                fxFollowsDeck = true;
        }
        else
        {
            globalSet.insert(b.action);
        }
    }

    // Deck actions alone do not make a deck side; one of these suffixes must be mapped on deck 1
    // or 2. A profile with just "deck1.fx.on" keeps sideCount at 0, and that key goes on the mixer
    // strip if there is one.
    bool transport = false;
    for (const auto* suffix :
         {"playpause", "play", "cue", "jog", "jog.scratch", "hotcue.1", "sync", "pitch", "loop.auto", "loop.in"})
        transport = transport || deckHas(suffix);
    sideCount = !transport ? 0 : (highestDeck >= 2 ? 2 : 1);
    perSide = transport && highestDeck >= 3 ? 2 : 1;
    hasPlatters = deckHas("jog") || deckHas("jog.scratch");
    // Counts down, so the highest mapped number decides. With hotcue.1, .2 and .5 mapped, padCount
    // is 5 and pads 3 and 4 are drawn as well.
    for (int n = 8; n >= 1 && padCount == 0; --n)
        if (deckHas(("hotcue." + juce::String(n)).toRawUTF8()))
            padCount = n;
    // Channel counts round up to a layout that exists: a highest channel of 3 gives four strips, a
    // highest of 1 gives two. A profile without channels still gets a mixer if one of the ids
    // below is mapped.
    mixerChannels = highestMixer >= 3 ? 4 : (highestMixer >= 1 ? 2 : 0);
    hasMixer = highestMixer > 0;
    for (const auto* id : {"mixer.crossfader", "mixer.master", "mixer.headphones", "browser.scroll", "browser.load.1"})
        hasMixer = hasMixer || globalHas(id);

    // Two sides without a mixer keep a 30-wide gap between them. Without platters that makes 440 +
    // 30 + 440 = 910, with rightDeckX at 470. With no sides the mixer starts at x 0.
    deckWidth = sideCount == 0 ? 0.0f : (hasPlatters ? 500.0f : 440.0f);
    if (mixerChannels == 2)
        mixerWidth = 280.0f;
    else if (mixerChannels == 4)
        mixerWidth = 440.0f;
    else if (hasMixer)
        mixerWidth = 200.0f;
    else
        mixerWidth = sideCount == 2 ? 30.0f : 0.0f;
    mixerX = sideCount > 0 ? deckWidth : 0.0f;
    rightDeckX = mixerX + mixerWidth;
    width = juce::jmax(200.0f, mixerWidth + (float)sideCount * deckWidth);
    // Any mixer takes the full height: its crossfader and headphones rows sit at the foot
    // (up to y 725), which a 600-high picture would cut off.
    height = mixerChannels > 0 || hasPlatters || hasMixer ? 740.0f : 600.0f;

    // Must stay last: build() and the size getters read the sets and metrics filled in above. A
    // call from the base constructor could not reach these overrides, because virtual calls there
    // do not dispatch to a derived class.
    start();
}

ProfileSurface::~ProfileSurface() = default;

bool ProfileSurface::deckHas(const char* suffix) const
{
    return deckSet.count(suffix) != 0;
}

bool ProfileSurface::mixerHas(const char* suffix) const
{
    return mixerSet.count(suffix) != 0;
}

bool ProfileSurface::globalHas(const char* id) const
{
    return globalSet.count(id) != 0;
}

juce::String ProfileSurface::summary() const
{
    // Counts distinct suffixes, not bindings: "deck1.cue" and "deck2.cue" together are one kind.
    return model + ": " + juce::String(sideCount * perSide) + " decks on " + juce::String(sideCount) + " sides, " +
           juce::String(padCount) + " pads, " + (hasPlatters ? "platters" : "no platters") + ", " +
           juce::String(mixerChannels) + " mixer channels, " +
           juce::String((int)(deckSet.size() + mixerSet.size() + globalSet.size())) + " kinds of control";
}

juce::Rectangle<float> ProfileSurface::jogDesign(int side) const
{
    // An empty rectangle stands for "no wheel here", either because the profile has no jog action
    // or because the picture lacks that side.
    if (!hasPlatters || side >= sideCount)
        return {};
    return {side == 1 ? rightDeckX + 72.0f : 72.0f, 173.0f, 350.0f, 350.0f};
}

void ProfileSurface::build()
{
    // The builders append to strips and boxes and nothing here clears them, so this may run once
    // per surface. A second run would duplicate the wells, meters and frames.
    for (int side = 0; side < sideCount; ++side)
        buildDeck(side);
    if (hasMixer)
        buildMixer();
}

juce::Rectangle<float> ProfileSurface::readoutBox(int side) const
{
    // Fits the gap in the tempo column between the TEMPO RANGE caption, which ends at y 272.5, and
    // the PITCH BEND caption at 307.5. Moving either one means moving this box.
    return {side == 1 ? rightDeckX + 395.0f : 395.0f, 275.0f, 90.0f, 30.0f};
}

void ProfileSurface::paintPlate(juce::Graphics& g)
{
    const float s = juce::jmin(getScaleX(), getScaleY());
    if (hasMixer && mixerWidth > 60.0f)
    {
        const auto plate = toScreenF(R(mixerX, 8, mixerWidth, height - 16));
        g.setColour(kMixerPlate);
        g.fillRoundedRectangle(plate, 6.0f * s);
        g.setColour(kBodyEdge);
        g.drawRoundedRectangle(plate, 6.0f * s, 1.0f);

        const bool four = mixerChannels == 4;
        const float wellWidth = four ? 72.0f : 84.0f;
        for (const auto& strip : strips)
        {
            // Two-channel wells lean towards the middle of the mixer.
            const float centre = strip.x + (four ? 0.0f : (strip.side == 0 ? 13.0f : -13.0f));
            // With two channels the shift puts the left well at mixerX + 19 to mixerX + 103, wide
            // enough for the strip's inner captions. Four-channel wells are 72 wide on centres 80
            // apart, which leaves 8 between neighbours.
            const auto well = toScreenF(R(centre - wellWidth / 2.0f, 120, wellWidth, 540));
            g.setColour(kBody.brighter(0.12f));
            g.fillRoundedRectangle(well, 5.0f * s);
            g.setColour(kBodyEdge.brighter(0.25f));
            g.drawRoundedRectangle(well, 5.0f * s, juce::jmax(1.0f, s));
        }
        if (globalHas("browser.scroll"))
        {
            g.setColour(kBodyEdge.brighter(0.35f));
            g.fillRect(toScreenF(R(mixerX + 12, 112, mixerWidth - 24, 1)));
        }
    }
    g.setColour(kBodyEdge.brighter(0.2f));
    for (const auto& box : boxes)
        g.drawRoundedRectangle(toScreenF(box), 4.0f * s, 1.0f);
}

void ProfileSurface::paintOverlay(juce::Graphics& g)
{
    const float f = std::sqrt(getScaleX() * getScaleY());
    const bool inMixer = hasMixer && mixerWidth > 150.0f;
    const float x = inMixer ? mixerX + 10.0f : 14.0f;
    const float w = inMixer ? mixerWidth - 20.0f : width - 28.0f;
    // The foot row starts at height - 24, which is y 716 in a 740-high picture, just below the
    // crossfader's lower edge at 713.
    const auto foot = toScreenF(R(x, height - 24, w, 16));

    g.setFont(juce::Font(juce::jmax(8.0f, f * 10.0f * 1.35f), juce::Font::bold));
    g.setColour(kPrint.withAlpha(0.8f));
    g.drawText(model.toUpperCase(), foot, inMixer ? juce::Justification::centredLeft : juce::Justification::centred,
               true);
    g.drawText("ZORVAN DECK", toScreenF(R(x, 10, w, 14)), juce::Justification::centred, true);

    g.setFont(juce::Font(juce::jmax(8.0f, f * 6.0f * 1.35f)));
    g.setColour(kPrint.withAlpha(0.55f));
    g.drawText(maker.toUpperCase(), foot,
               inMixer ? juce::Justification::centredRight : juce::Justification::centredLeft, true);

    if (hasPlatters && deckHas("pitch"))
        for (int side = 0; side < sideCount; ++side)
            paintDeckReadout(g, side);
    paintMeters(g);
}

void ProfileSurface::paintDeckReadout(juce::Graphics& g, int side)
{
    const int deckNumber = getSideDeck(side);
    const auto& deck = getHost().deck(deckNumber);
    const float f = std::sqrt(getScaleX() * getScaleY());
    auto box = toScreenF(besideJog(readoutBox(side), side));
    // removeFromTop also shrinks box, so from here on box is the lower half and takes the pitch
    // line.
    const auto upper = box.removeFromTop(box.getHeight() / 2.0f);

    g.setFont(juce::Font(juce::jmax(8.0f, f * 8.5f * 1.35f), juce::Font::bold));
    g.setColour(deckColour(deckNumber));
    drawReadoutLine(g, bpmText(deck), upper, juce::Justification::centred);
    g.setFont(juce::Font(juce::jmax(8.0f, f * 7.5f * 1.35f)));
    g.setColour(kWhite);
    drawReadoutLine(g, pitchText(deck), box, juce::Justification::centred);
}

void ProfileSurface::paintMeters(juce::Graphics& g)
{
    if (!getHost().meters || !mixerHas("volume"))
        return;
    for (const auto& strip : strips)
    {
        // A strip with channel 0 looks its deck up at each paint, so its meter follows the deck
        // switch. A fixed strip keeps its own deck.
        const int deckNumber = strip.channel != 0 ? strip.channel : getSideDeck(strip.side);
        // Beside the channel fader, towards the middle of the mixer.
        const float m = strip.side == 0 ? strip.x + 22.0f : strip.x - 22.0f;
        paintMeterColumn(g, toScreenF(R(m - 3, 505, 6, 140)), 14, 9, 12, meterLevel(deckNumber));
    }
}

void ProfileSurface::tick()
{
    // The band from y 480 to 680 covers the meter columns, which run from 505 to 645, without
    // repainting the rest of the mixer. Keep it in step with paintMeters.
    if (hasMixer)
        repaint(toScreen(R(mixerX, 480, mixerWidth, 200)));
    if (hasPlatters && deckHas("pitch") && sideCount >= 1)
    {
        repaint(toScreen(readoutBox(0)));
        if (sideCount == 2)
            repaint(toScreen(readoutBox(1)));
    }
}
} // namespace zorvan
