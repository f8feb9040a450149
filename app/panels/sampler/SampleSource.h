#pragma once

namespace zorvan
{
// What a sampler recording listens to. The sampler panel chooses it and the render
// callback reads it (through an atomic) to pick the pair it hands to the sampler.
enum SampleSource : int
{
    sampleFromMaster = 0,
    sampleFromDeck1 = 1,
    sampleFromDeck2 = 2,
    sampleFromDeck3 = 3,
    sampleFromDeck4 = 4,
    sampleFromMic1 = 5,
    sampleFromMic2 = 6,
};
} // namespace zorvan
