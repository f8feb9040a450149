/*
 * Forwards deck reads and actions to the held DeckProcessor and keeps no copy of its state, so two
 * reads in a row may describe different moments.
 */
#include "app/view/ProcessorDeck.h"

#include "engine/deck/DeckProcessor.h"

namespace zorvan
{
int ProcessorDeck::playbackState() const
{
    return deck->getPlaybackState();
}

double ProcessorDeck::positionSeconds() const
{
    return deck->getPositionSeconds();
}

double ProcessorDeck::lengthSeconds() const
{
    return deck->getTrackLengthSeconds();
}

float ProcessorDeck::pitchCents() const
{
    return deck->getPitch();
}

std::string ProcessorDeck::trackPath() const
{
    return deck->getCurrentTrackPath();
}

double ProcessorDeck::sourceSampleRate() const
{
    return deck->sourceSampleRate.load();
}

// Without a detection the answer is a default Beats; otherwise its first field is true. The result
// is fetched once, so the null test and the three values concern the same detection.
DeckState::Beats ProcessorDeck::beats() const
{
    const auto result = deck->getBeatDetection();
    if (result == nullptr)
        return {};
    return {true, result->bpm, result->firstBeatSeconds, result->confidence};
}

BeatGrid ProcessorDeck::grid() const
{
    return deck->getBeatGrid();
}

bool ProcessorDeck::gridCorrected() const
{
    return deck->gridCorrected.load();
}

double ProcessorDeck::nearestBeatSeconds(double seconds) const
{
    return deck->nearestBeatSeconds(seconds);
}

void ProcessorDeck::play()
{
    deck->play();
}

void ProcessorDeck::setPitch(float cents)
{
    deck->setPitch(cents);
}

// Counts in samples, whereas positionSeconds() answers in seconds: 2 s at a source rate of 44100
// is 88200.
void ProcessorDeck::setPosition(std::int64_t samples)
{
    deck->setPosition(samples);
}

void ProcessorDeck::loadTrack(const std::string& path, std::function<void(bool)> done)
{
    deck->loadTrackAsync(path, std::move(done));
}
} // namespace zorvan
