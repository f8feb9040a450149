#pragma once

#include "engine/formats/AudioFormats.h"

#include <juce_core/juce_core.h>

// What a dragged library row or file means to the screens that take tracks.
namespace zorvan::panels
{
// A drag source's description as a path: the first element of an array (empty for an
// empty array), else its text.
inline juce::String dragPath(const juce::var& description)
{
    if (const auto* array = description.getArray())
        return array->isEmpty() ? juce::String() : array->getReference(0).toString();
    return description.toString();
}

// An absolute path to an existing file of a format the decks play.
inline bool playableFile(const juce::String& path)
{
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return false;
    const juce::File file(path);
    return file.existsAsFile() && isPlayableTrack(file);
}
} // namespace zorvan::panels
