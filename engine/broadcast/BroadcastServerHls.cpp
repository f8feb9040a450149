/*
 * Cuts the encoded MP3 stream into a rolling window of HLS segments held in memory, and writes the
 * playlist that names them. Bytes gather in segmentBeingFilled until appendToSegment finds a frame
 * header past the target size; the finished segment then joins the back of segments and the oldest
 * leave at the front. The playlist is built from that same window, so the numbers it lists are the
 * ones serveOneShot can find.
 */
#include "engine/broadcast/BroadcastServer.h"

#include "engine/broadcast/Mp3Frames.h"

#include <cmath>

namespace zorvan
{
void BroadcastServer::appendToSegment(const juce::MemoryBlock& block)
{
    if (!hlsActive || block.getSize() == 0)
        return;

    // Constant bitrate: the byte count is the clock. A segment closes at the first frame
    // header once it holds 4 s, so each segment is whole frames of 4 s or a little more.
    const double bytesPerSecond = std::max(1, encoder.getBitrate() * 125);
    // At 128 kbit/s there are 128 * 125 = 16000 bytes a second, so a 4 s segment needs 64000
    // bytes.
    const auto bytesForFullSegment = (size_t)std::ceil(segmentSeconds * bytesPerSecond);
    const auto* bytes = static_cast<const uint8_t*>(block.getData());
    const size_t size = block.getSize();
    const size_t held = (size_t)segmentByteCount;

    std::optional<size_t> cut;
    if (held + size >= bytesForFullSegment)
    {
        // With 63000 bytes held and 64000 needed, the search skips the first 1000 bytes of this
        // block. If no header follows, the whole block is added and the next one is searched from
        // its start.
        const size_t from = held >= bytesForFullSegment ? 0 : bytesForFullSegment - held;
        if (const auto start = mp3Frames::firstFrameStart(bytes + from, size - from))
            cut = from + *start;
    }

    const size_t firstPart = cut.value_or(size);
    segmentBeingFilled.append(bytes, firstPart);
    segmentByteCount += (int)firstPart;
    if (!cut.has_value())
        return;

    Segment finished;
    finished.sequence = nextSequence++;
    finished.durationSeconds = segmentByteCount / bytesPerSecond;
    finished.bytes = segmentBeingFilled;
    segments.push_back(std::move(finished));
    while ((int)segments.size() > maxSegments)
        segments.pop_front();

    segmentBeingFilled.reset();
    // The rest begins with the header just found, so the next segment starts on a frame too.
    segmentBeingFilled.append(bytes + firstPart, size - firstPart);
    segmentByteCount = (int)(size - firstPart);
}

juce::String BroadcastServer::buildPlaylist() const
{
    juce::String text;
    text << "#EXTM3U\r\n"
         << "#EXT-X-VERSION:3\r\n"
         << "#EXT-X-TARGETDURATION:" << (int)segmentSeconds << "\r\n"
         << "#EXT-X-MEDIA-SEQUENCE:" << (segments.empty() ? nextSequence : segments.front().sequence) << "\r\n";
    for (const auto& segment : segments)
        text << "#EXTINF:" << juce::String(segment.durationSeconds, 3) << ",\r\n"
             << "seg" << segment.sequence << ".mp3\r\n";
    return text;
}
} // namespace zorvan
