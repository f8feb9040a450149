/*
 * Locates ffmpeg by path alone; callers check that it exists.
 */
#include "engine/formats/FfmpegProgram.h"

#include "engine/foundation/DataFolders.h"

namespace zorvan
{
juce::File ffmpegProgram()
{
    return executableDirectory().getChildFile("ffmpeg");
}
} // namespace zorvan
