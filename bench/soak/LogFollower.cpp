/*
 * Reads what the log has gained since the last poll, hands each complete line to onLine, and keeps
 * the audio rate, block size and block counts it finds. From these renderedShare works out how
 * much of the elapsed time was covered by rendered audio, so it depends on poll having been called
 * regularly over that time.
 */
#include "bench/soak/LogFollower.h"

namespace zorvan::soak
{
LogFollower::LogFollower(const juce::File& logFile) : file(logFile) {}

void LogFollower::poll(double nowMs)
{
    const double pollGapMs = lastPollMs < 0.0 ? 0.0 : nowMs - lastPollMs;
    lastPollMs = nowMs;
    juce::FileInputStream in(file);
    if (!in.openedOk() || in.getTotalLength() <= readUpTo)
        return;
    in.setPosition(readUpTo);
    juce::MemoryBlock added;
    in.readIntoMemoryBlock(added);
    readUpTo += (juce::int64)added.getSize();
    auto text = partialLine + added.toString();
    const int lastBreak = text.lastIndexOfChar('\n');
    // Text after the last line break waits for the next poll: "abc\nde" delivers "abc" and keeps
    // "de". With no break at all, lastBreak is -1 and everything is kept.
    partialLine = text.substring(lastBreak + 1);
    for (const auto& line : juce::StringArray::fromLines(text.substring(0, lastBreak + 1)))
    {
        if (onLine)
            onLine(nowMs, line);
        if (line.startsWith("Audio engine RUNNING at "))
        {
            // "Audio engine RUNNING at 48000 Hz, block 512  [JACK] ..."
            rate = line.fromFirstOccurrenceOf(" at ", false, false).getDoubleValue();
            block = line.fromFirstOccurrenceOf(", block ", false, false).getIntValue();
        }
        else if (line.startsWith("output: peak ") && line.contains(" blocks)"))
            diagnostics.push_back({nowMs,
                                   line.upToFirstOccurrenceOf(" blocks)", false, false)
                                       .fromLastOccurrenceOf("(", false, false)
                                       .getIntValue(),
                                   pollGapMs});
    }
}

double LogFollower::renderedShare(double fromMs, double toMs, double* uncertainty) const
{
    if (uncertainty != nullptr)
        *uncertainty = 0.0;
    // Each line counts the blocks since the one before it.
    double blocks = 0.0, firstMs = -1.0, lastMs = -1.0, firstGapMs = 0.0, lastGapMs = 0.0;
    for (const auto& line : diagnostics)
    {
        if (line.arrivedMs < fromMs || line.arrivedMs > toMs)
            continue;
        // The first line only marks the start, as its blocks were rendered before it arrived.
        if (firstMs < 0.0)
        {
            firstMs = line.arrivedMs;
            firstGapMs = line.pollGapMs;
        }
        else
            blocks += line.blocks;
        lastMs = line.arrivedMs;
        lastGapMs = line.pollGapMs;
    }
    // Too short a span, or no engine line yet, counts as fully rendered.
    if (lastMs - firstMs < 20000.0 || rate <= 0.0 || block <= 0)
        return 1.0;
    const double spanMs = lastMs - firstMs;
    // At 48000 Hz and 512 frames, 1875 blocks are 20 s of audio; over a span of 25 s the share is
    // 0.8.
    const double share = blocks * block / rate / (spanMs / 1000.0);
    // A line may have been written at any time since the poll before it, so each end of the span
    // can be off by its poll gap. Gaps of 250 ms at both ends of that span give 0.8 * 500 / 25000
    // = 0.016.
    if (uncertainty != nullptr)
        *uncertainty = share * (firstGapMs + lastGapMs) / spanMs;
    return share;
}
} // namespace zorvan::soak
