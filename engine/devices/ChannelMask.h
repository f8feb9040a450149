#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// The channel mask that asks a device for its first `count` channels (none for 0 or
// less), as JUCE's device setup and open calls take it. Message thread.
inline juce::BigInteger firstChannels(int count)
{
    juce::BigInteger channels;
    if (count > 0)
        channels.setRange(0, count, true);
    return channels;
}
} // namespace zorvan
