#pragma once

#include "app/surfaces/ControllerSurface.h"

namespace zorvan
{
// The on-screen Pioneer DJ DDJ-SR2: two deck sections with jog wheels, each side
// switching between two decks (left 1 or 3, right 2 or 4), and a two-channel mixer in
// the middle. Each side shows its deck's tempo and pitch, and the mixer a level meter
// per side. The effect section of a deck section belongs to effect unit 1 (left) or 2
// (right) whichever deck the side plays.
//
// Threading: message thread only.
class Sr2Surface : public ControllerSurface
{
public:
    explicit Sr2Surface(Host host);
    ~Sr2Surface() override;

    float designWidth() const override { return 1275.0f; }
    float designHeight() const override { return 740.0f; }
    float deckOffset() const override { return 773.0f; }
    int decksPerSide() const override { return 2; }
    juce::Rectangle<float> jogDesign(int side) const override;

protected:
    void build() override;
    void paintPlate(juce::Graphics&) override;
    void paintOverlay(juce::Graphics&) override;
    void tick() override;

private:
    void buildDeck(int side);
    void buildMixer();
    void paintDeckReadout(juce::Graphics&, int side);
    void paintMeters(juce::Graphics&);
};
} // namespace zorvan
