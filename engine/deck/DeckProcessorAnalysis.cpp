#include "engine/deck/DeckProcessor.h"

namespace zorvan
{
std::shared_ptr<const DeckProcessor::AnalysedBeats> DeckProcessor::getAnalysedBeats() const
{
    return std::atomic_load(&analysedBeats);
}

void DeckProcessor::publishAnalysedBeats(float bpm, double firstBeatSeconds)
{
    std::atomic_store(&analysedBeats, std::shared_ptr<const AnalysedBeats>(
                                          std::make_shared<AnalysedBeats>(AnalysedBeats{bpm, firstBeatSeconds})));
}

void DeckProcessor::retireAnalysis() {}

void DeckProcessor::clearPublishedAnalysis()
{
    std::atomic_store(&analysedBeats, std::shared_ptr<const AnalysedBeats>());
}

void DeckProcessor::startAnalysis(const juce::File&) {}

} // namespace zorvan
