/*
 * Works out where the border, the overview strip and the main area lie, and keeps the mix points
 * and lyrics of the current track. The areas are computed from the component's present size and
 * flags at each call, so a setter only has to change its flag and ask for a repaint.
 * `refreshMixPoints` and `refreshLyrics` compare the deck's track path with the one they last
 * fetched for, and call the owner's hook only when their copy is out of date.
 */
#include "app/panels/waveform/WaveformDisplay.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{

// Lyrics come from a download or a transcription: lines with no text or no usable time
// are dropped, an end before its start is moved up to the start, and the lines are put
// in time order, which the drawing relies on for each line's span.
void tidyLyrics(TrackLibrary::Lyrics& lyrics)
{
    auto& lines = lyrics.lines;
    // A NaN start must be gone before the sort below, whose comparison would otherwise have no
    // consistent order.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const TrackLibrary::LyricLine& line) {
                                   return line.text.trim().isEmpty() || !std::isfinite(line.startSeconds) ||
                                          !std::isfinite(line.endSeconds);
                               }),
                lines.end());
    for (auto& line : lines)
        line.endSeconds = std::max(line.endSeconds, line.startSeconds);
    // Stable, so lines with the same start keep the order they came in.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.startSeconds < b.startSeconds; });
}
} // namespace

WaveformDisplay::WaveformDisplay(DeckProcessor& deckToShow, int number)
    : deck(deckToShow), deckNumber(number), deckColour(panels::deckColour(number))
{
    // Holds because painting begins by filling the whole content area.
    setOpaque(true);
}

WaveformDisplay::~WaveformDisplay() = default;

void WaveformDisplay::setVertical(bool shouldBeVertical)
{
    if (vertical == shouldBeVertical)
        return;
    vertical = shouldBeVertical;
    repaint();
}

void WaveformDisplay::setOverviewMirrored(bool stripOnTop)
{
    if (overviewMirrored == stripOnTop)
        return;
    overviewMirrored = stripOnTop;
    repaint();
}

void WaveformDisplay::setOverviewOnly(bool onlyTheStrip)
{
    if (overviewOnly == onlyTheStrip)
        return;
    overviewOnly = onlyTheStrip;
    repaint();
}

void WaveformDisplay::setShowLyrics(bool show)
{
    if (showLyrics == show)
        return;
    showLyrics = show;
    // Forces a new fetch when lyrics are next drawn, even for the same track.
    lyricsLoaded = false;
    repaint();
}

void WaveformDisplay::invalidateLyrics()
{
    lyricsLoaded = false;
    repaint();
}

juce::Rectangle<float> WaveformDisplay::contentBounds() const
{
    const auto width = (float)getWidth(), height = (float)getHeight();
    return vertical ? juce::Rectangle<float>(0.0f, 0.0f, height, width)
                    : juce::Rectangle<float>(0.0f, 0.0f, width, height);
}

juce::Rectangle<float> WaveformDisplay::innerBounds() const
{
    const auto content = contentBounds();
    return {content.getX() + 1.0f, content.getY() + 1.0f, std::max(content.getWidth() - 2.0f, 0.0f),
            std::max(content.getHeight() - 2.0f, 0.0f)};
}

juce::Rectangle<float> WaveformDisplay::overviewBounds() const
{
    const auto inner = innerBounds();
    if (overviewOnly)
        return inner;
    // The height tested is without the border, so a display 72 px high is the first to get a
    // strip.
    if (inner.getHeight() < 70.0f)
        return {};
    const float height = std::min(inner.getHeight(), 20.0f);
    return overviewMirrored ? inner.withHeight(height) : inner.withTrimmedTop(inner.getHeight() - height);
}

juce::Rectangle<float> WaveformDisplay::mainBounds() const
{
    const auto inner = innerBounds();
    if (overviewBounds().isEmpty())
        return inner;
    // The 22 px are the strip's 20 and a gap of 2: a display 102 px high has 100 inside, leaving
    // 78 for the main area.
    const float height = std::max(inner.getHeight() - 22.0f, 0.0f);
    return overviewMirrored ? inner.withTrimmedTop(22.0f).withHeight(height) : inner.withHeight(height);
}

juce::Point<float> WaveformDisplay::toContent(juce::Point<float> p) const
{
    // The inverse of the canvas's turn: component x is width - v, so v is width - x.
    return vertical ? juce::Point<float>(p.y, (float)getWidth() - p.x) : p;
}

juce::String WaveformDisplay::currentTrackPath() const
{
    return juce::String::fromUTF8(deck.getCurrentTrackPath().c_str());
}

void WaveformDisplay::refreshMixPoints()
{
    const auto path = currentTrackPath();
    if (path == mixPointsPath)
        return;
    mixPointsPath = path;
    // Negative means not set, which is what remains for an empty path or a missing hook.
    mixPoints = {-1.0, -1.0};
    if (path.isNotEmpty() && getMixPoints)
        mixPoints = getMixPoints(path);
}

void WaveformDisplay::refreshLyrics()
{
    const auto path = currentTrackPath();
    if (lyricsLoaded && path == lyricsPath)
        return;
    lyricsPath = path;
    // Set even when nothing is found, so a track without lyrics does not call the hook at every
    // paint.
    lyricsLoaded = true;
    trackLyrics = {};
    if (path.isNotEmpty() && getLyrics)
    {
        trackLyrics = getLyrics(path);
        tidyLyrics(trackLyrics);
    }
}
} // namespace zorvan
