#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zorvan::mp3Frames
{
// Finding frame starts in the MP3 byte stream that LAME releases.
//
// LAME hands out bytes as soon as they are final, so one encode call's output may
// begin with the tail of a frame. A listener that joins, or an HLS segment that is
// cut, must begin at a frame header or players misdetect the stream (ffmpeg reads a
// megabyte to be sure, browsers give up).
//
// Any thread; pure functions.

// The length in bytes of the MPEG-1 Layer III frame whose header starts at bytes, or
// 0 when no such header starts there (fewer than 4 bytes available counts as none).
size_t frameLengthAt(const uint8_t* bytes, size_t available);

// The offset of the first frame header in the bytes whose successor header, when it
// lies within the bytes, is a frame header too.
std::optional<size_t> firstFrameStart(const uint8_t* bytes, size_t count);
} // namespace zorvan::mp3Frames
