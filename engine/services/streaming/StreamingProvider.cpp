#include "engine/services/streaming/StreamingProvider.h"

namespace zorvan
{
Page<StreamingTrack> StreamingProvider::identify(const juce::String& artist, const juce::String& title)
{
    if (title.trim().isEmpty())
    {
        Page<StreamingTrack> page;
        page.error = "nothing to identify without a title";
        return page;
    }
    return search((artist + " " + title).trim(), 10, {});
}

Playable StreamingProvider::resolvePlayable(const StreamingUri&)
{
    Playable playable;
    playable.status = 2;
    playable.message = displayName() + " does not license audio to this application";
    return playable;
}
} // namespace zorvan
