#pragma once

#include "app/surfaces/ControllerSurface.h"

namespace zorvan
{
// The on-screen Numark Mixtrack Pro FX: two deck sections with large jog wheels, one
// deck per side (left 1, right 2), and a two-channel mixer in the middle that also holds
// the controller's effect section. Its six effect-select keys send what the controller's
// own factory profile binds them to.
//
// Threading: message thread only.
class MtpfxSurface : public ControllerSurface
{
public:
    explicit MtpfxSurface(Host host);
    ~MtpfxSurface() override;

    float designWidth() const override { return 1275.0f; }
    float designHeight() const override { return 612.0f; }
    float deckOffset() const override { return 788.0f; }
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
