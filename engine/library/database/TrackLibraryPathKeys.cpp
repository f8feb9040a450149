#include "engine/library/database/TrackLibrary.h"

// The juce::File forms of the writes that imports also make by path text: a file stands
// for its full path.
namespace zorvan
{
bool TrackLibrary::saveCues(const juce::File& track, const std::vector<StoredCue>& cues)
{
    return saveCues(track.getFullPathName(), cues);
}

bool TrackLibrary::saveLoop(const juce::File& track, double startSeconds, double endSeconds, double beats, bool active)
{
    return saveLoop(track.getFullPathName(), startSeconds, endSeconds, beats, active);
}
} // namespace zorvan
