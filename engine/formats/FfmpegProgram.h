#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// The outside ffmpeg program: the file named "ffmpeg" in the folder of the running
// executable. Decoding, video soundtracks, the encoder probe and the RTMP push all
// find it here. Any thread.
juce::File ffmpegProgram();
} // namespace zorvan
