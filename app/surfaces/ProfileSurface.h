#pragma once

#include "app/surfaces/ControllerSurface.h"
#include "engine/controllers/MidiMap.h"

#include <set>
#include <vector>

namespace zorvan
{
// The on-screen picture of any factory controller model, drawn from its factory MIDI
// profile: the profile's action ids are sorted into what decks 1 and 2 offer (by
// suffix), what the mixer channels offer and every other id; from those come the number
// of sides and decks, pads, platters and mixer channels, the size of the design area,
// and the controls, each placed only when the profile maps its action. Stacks of
// optional controls close up when a member is missing.
//
//   2 sides with platters, 2 channels:  500 | 280 | 500  = 1280 x 740
//   2 sides with platters, 4 channels:  500 | 440 | 500  = 1440 x 740
//   1 side without platters, no mixer:  440               =  440 x 600
//   no profile at all:                                       200 x 600
//
// Everything is derived once, in the constructor; another model means another surface.
//
// Threading: message thread only.
class ProfileSurface : public ControllerSurface
{
public:
    // A mixer channel strip as placed: its centre, its side, and the deck it drives (0:
    // the side's current deck).
    struct Strip
    {
        float x;
        int side;
        int channel;
    };

    // Draws the model's factory profile (nothing but the plate texts when it has none).
    ProfileSurface(Host host, const juce::String& maker, const juce::String& model);
    // Draws the given bindings as the model's profile.
    ProfileSurface(Host host, const juce::String& maker, const juce::String& model, const MidiMap& profile);
    ~ProfileSurface() override;

    // "DDJ-400: 2 decks on 2 sides, 8 pads, platters, 2 mixer channels, 61 kinds of control"
    juce::String summary() const;

    bool deckHas(const char* suffix) const;
    bool mixerHas(const char* suffix) const;
    bool globalHas(const char* id) const;

    float designWidth() const override { return width; }
    float designHeight() const override { return height; }
    float deckOffset() const override { return rightDeckX; }
    int decksPerSide() const override { return perSide; }
    juce::Rectangle<float> jogDesign(int side) const override;

    int getSideCount() const { return sideCount; }
    int getMixerChannels() const { return mixerChannels; }
    int getPadCount() const { return padCount; }
    bool getHasPlatters() const { return hasPlatters; }
    bool getHasMixer() const { return hasMixer; }
    bool getFxFollowsDeck() const { return fxFollowsDeck; }
    const std::vector<Strip>& getStrips() const { return strips; }
    const std::vector<juce::Rectangle<float>>& getBoxes() const { return boxes; }

protected:
    void build() override;
    void paintPlate(juce::Graphics&) override;
    void paintOverlay(juce::Graphics&) override;
    void tick() override;

private:
    void buildDeck(int side);
    void buildPads(int side, juce::Rectangle<float> area, float modeRowY);
    void buildLoops(int side, float x, float top, float bottom);
    void buildMixer();
    void buildStrip(int side, int channel, float x, float size);
    void paintDeckReadout(juce::Graphics&, int side);
    void paintMeters(juce::Graphics&);
    juce::Rectangle<float> readoutBox(int side) const;

    juce::String maker;
    juce::String model;
    std::set<juce::String> deckSet, mixerSet, globalSet;
    int sideCount = 0;
    int perSide = 1;
    int mixerChannels = 0;
    int padCount = 0;
    bool hasPlatters = false;
    bool fxFollowsDeck = false;
    bool hasMixer = false;
    float deckWidth = 0.0f, mixerWidth = 0.0f, mixerX = 0.0f, rightDeckX = 0.0f;
    float width = 200.0f, height = 600.0f;
    std::vector<Strip> strips;
    std::vector<juce::Rectangle<float>> boxes;
};
} // namespace zorvan
