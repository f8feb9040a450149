#pragma once

#include "app/view/DeckActions.h"
#include "app/view/DeckState.h"

namespace zorvan
{
class DeckProcessor;

// A real deck as the view's rules see it: reads and actions passed straight on to the
// `DeckProcessor`, which outlives this view of it.
class ProcessorDeck final : public DeckState, public DeckActions
{
public:
    explicit ProcessorDeck(DeckProcessor& deck) : deck(&deck) {}

    DeckProcessor& processor() const { return *deck; }

    int playbackState() const override;
    double positionSeconds() const override;
    double lengthSeconds() const override;
    float pitchCents() const override;
    std::string trackPath() const override;
    double sourceSampleRate() const override;
    Beats beats() const override;
    BeatGrid grid() const override;
    bool gridCorrected() const override;
    double nearestBeatSeconds(double seconds) const override;

    void play() override;
    void setPitch(float cents) override;
    void setPosition(std::int64_t samples) override;
    void loadTrack(const std::string& path, std::function<void(bool)> done) override;

private:
    DeckProcessor* deck;
};
} // namespace zorvan
