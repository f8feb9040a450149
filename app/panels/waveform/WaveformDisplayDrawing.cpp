/*
 * Paints a deck's track in layers, from the background up to the playhead and the time readout.
 * `paintContent` reads the track length and position once and passes them on, so its steps agree
 * on where a time lies. In the main area the position is at the centre and `zoomSeconds` spans the
 * width; in the overview strip the whole track does. The strip's waveform comes from a cached
 * image, while its loop, cues and playhead are drawn anew over it. Mix points and lyrics are
 * refreshed before the steps that draw them.
 */
#include "app/panels/waveform/WaveformCanvas.h"
#include "app/panels/waveform/WaveformDisplay.h"
#include "app/panels/waveform/WaveformPlanes.h"

#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
bool isSet(double mixPoint)
{
    return std::isfinite(mixPoint) && mixPoint >= 0.0;
}

// "%s%d:%02d": the sign, then whole minutes and seconds of the truncated absolute value.
juce::String clockText(const char* sign, double seconds)
{
    // The cap keeps both casts in range, even for an infinite time. The fraction is cut off, not
    // rounded: 75.9 gives 1:15.
    const auto whole = (long long)std::min(std::abs(seconds), 1.0e9);
    return juce::String::formatted("%s%d:%02d", sign, (int)(whole / 60), (int)(whole % 60));
}

juce::String elapsedText(double position)
{
    return clockText(position < 0.0 ? "-" : "", position);
}

juce::String remainingText(double length, double position)
{
    // The minus marks time still to play: length 200 at position 125 reads -1:15. Past the end the
    // overrun counts up without a sign.
    const double remaining = length - position;
    return clockText(remaining > 0.0 ? "-" : "", remaining);
}

juce::Font plainFont(float base)
{
    return juce::Font(theme::textHeight(base));
}

juce::Font boldFont(float base)
{
    return juce::Font(theme::textHeight(base), juce::Font::bold);
}

// A fill along the time axis from x0, at least minWidth wide, kept inside the area's
// horizontal span so that a region far outside the window never reaches the renderer
// as a huge or infinite rectangle.
void fillSpan(const WaveformCanvas& g, double x0, double x1, float minWidth, juce::Rectangle<float> area)
{
    // The minimum width grows to the right of x0, before the clamp. In an area from 0 to 400, a
    // span from -5000 to 100 is filled from -2 to 100; one that lies wholly outside ends with
    // right at or below left and draws nothing.
    const double width = std::max(x1 - x0, (double)minWidth);
    const double left = std::max(x0, (double)area.getX() - 2.0);
    const double right = std::min(x0 + width, (double)area.getRight() + 2.0);
    if (right > left)
        g.fillRect(juce::Rectangle<float>((float)left, area.getY(), (float)(right - left), area.getHeight()));
}

void fillEdge(const WaveformCanvas& g, double x, float width, juce::Rectangle<float> area)
{
    // An edge is drawn whole or not at all, unlike a span, so it keeps its width. A NaN position
    // fails the comparison and is dropped.
    if (x + width >= area.getX() - 2.0 && x <= area.getRight() + 2.0)
        g.fillRect(juce::Rectangle<float>((float)x, area.getY(), width, area.getHeight()));
}
} // namespace

// A vertical display draws its content straight onto the screen through a canvas that
// turns it a quarter (WaveformCanvas), then its time readout upright over it.
void WaveformDisplay::paint(juce::Graphics& g)
{
    if (getWidth() <= 0 || getHeight() <= 0)
        return;
    WaveformCanvas canvas(g, vertical, getWidth());
    paintContent(canvas);
    if (vertical)
        paintVerticalTime(g);
}

void WaveformDisplay::paintContent(WaveformCanvas& g)
{
    const auto content = contentBounds();
    g.setColour(theme::panel);
    g.fillRect(content);
    g.setColour(theme::outline);
    g.drawRect(content, 1.0f);

    // Holding the shared pointer keeps this waveform alive to the end of the paint, even if the
    // deck publishes another meanwhile.
    const std::shared_ptr<const WaveformData> data = deck.getWaveform();
    const double length = deck.getTrackLengthSeconds();
    const double position = deck.getPositionSeconds();
    // Written as a negation so that a NaN length also ends here; the steps below divide by the
    // length or by values derived from it.
    if (data == nullptr || data->numSlices <= 0 || !(length > 0.0))
    {
        const bool empty = deck.getCurrentTrackPath().empty();
        // An overview-only strip sits under a title that already says the deck is empty,
        // and is too low for the full-size text.
        if (overviewOnly && empty)
            return;
        g.setColour(theme::textFaint);
        auto font = plainFont(13.0f);
        // The text is shrunk to the strip's height, but never below 1 px.
        if (overviewOnly)
            font.setHeight(juce::jmax(1.0f, juce::jmin(font.getHeight(), content.getHeight())));
        g.setFont(font);
        g.drawText(empty ? "no track loaded" : "analysing...", content, juce::Justification::centred, false);
        return;
    }

    // Must come before either use of `paintMixPoints`, which draws from the members this fills.
    refreshMixPoints();
    if (overviewOnly)
    {
        const auto inner = innerBounds();
        paintOverview(g, data, inner, length, position);
        paintMixPoints(g, 0.0, length, inner);
        return;
    }

    const auto strip = overviewBounds();
    if (!strip.isEmpty())
    {
        paintOverview(g, data, strip, length, position);
        paintMixPoints(g, 0.0, length, strip);
    }

    const auto main = mainBounds();
    // The order is the stacking: ticks, cues and loop lie over the waveform, lyrics over those,
    // then the mix marks, and the playhead on top of them.
    paintBands(g, *data, main, length, position);
    paintBeatTicks(g, main, position);
    paintCuesAndLoop(g, main, position);
    if (showLyrics)
    {
        refreshLyrics();
        paintLyrics(g, main, position);
    }
    // The same window the other main-area steps use: at position 60 with a zoom of 20, it runs
    // from 50 to 70 seconds.
    paintMixPoints(g, position - zoomSeconds / 2.0, position + zoomSeconds / 2.0, main);

    const float centreX = main.getX() + main.getWidth() / 2.0f;
    g.setColour(theme::text.withAlpha(0.9f));
    g.fillRect(juce::Rectangle<float>(centreX - 1.0f, main.getY(), 2.0f, main.getHeight()));

    // The canvas would turn these labels with the content, so a vertical display leaves them to
    // `paintVerticalTime`.
    if (!vertical)
    {
        const auto labels = main.reduced(6.0f, 3.0f);
        g.setFont(plainFont(11.0f));
        g.setColour(theme::textDim);
        g.drawText(elapsedText(position), labels, juce::Justification::topLeft, false);
        g.drawText(remainingText(length, position), labels, juce::Justification::topRight, false);
    }
}

// Takes the untouched graphics and component coordinates, not the canvas, so the text stays
// upright. It reads length and position from the deck again, so it needs nothing from
// `paintContent`.
void WaveformDisplay::paintVerticalTime(juce::Graphics& g)
{
    const double length = deck.getTrackLengthSeconds();
    if (!(length > 0.0))
        return;
    const double position = deck.getPositionSeconds();
    const float width = (float)std::max(getWidth() - 8, 0);
    const float height = (float)std::max(getHeight() - 8, 0);
    // The two rows share what height there is: with 20 px available the first gets 14 and the
    // second 6, and with less than 14 the second is empty.
    const float firstRow = std::min(height, 14.0f);
    g.setFont(boldFont(11.0f));
    g.setColour(theme::text.withAlpha(0.85f));
    g.drawText(elapsedText(position), juce::Rectangle<float>(4.0f, 4.0f, width, firstRow),
               juce::Justification::centredLeft, false);
    g.setColour(theme::textDim);
    g.drawText(remainingText(length, position),
               juce::Rectangle<float>(4.0f, 4.0f + firstRow, width, std::min(height, 30.0f) - firstRow),
               juce::Justification::centredLeft, false);
}

void WaveformDisplay::paintBands(WaveformCanvas& g, const WaveformData& data, juce::Rectangle<float> main,
                                 double length, double position)
{
    if (main.getWidth() <= 0.0f || main.getHeight() <= 0.0f)
        return;
    const WaveformPlanes planes(data);
    const int slices = planes.sliceCount();
    const float peak = planes.overallPeak();
    // At a zoom of 20 seconds over 800 px, a column covers 0.025 s. If a slice lasts 0.01 s, that
    // is 2.5 slices, passed to `columnBetween` as fractional positions.
    const double secondsPerColumn = zoomSeconds / main.getWidth();
    const double sliceSeconds = length / slices;
    const double centreX = main.getX() + main.getWidth() / 2.0;
    const float centreY = main.getY() + main.getHeight() / 2.0f;
    const float tallest = main.getHeight() / 2.0f;

    const int firstColumn = (int)main.getX();
    const int endColumn = (int)(main.getX() + main.getWidth());
    for (int i = firstColumn; i < endColumn; ++i)
    {
        // The time at the column's left edge: 100 columns right of the centre at 0.025 s each is
        // 2.5 s after the position. Columns wholly before the start or after the end of the track
        // stay background, which shows where it begins and ends.
        const double t0 = (i - centreX) * secondsPerColumn + position;
        if (t0 > length || t0 + secondsPerColumn < 0.0)
            continue;
        const auto column = planes.columnBetween(t0 / sliceSeconds, (t0 + secondsPerColumn) / sliceSeconds);
        if (!column.drawable)
            continue;

        // The colour is mixed by each band's share of the total. The blends run one after the
        // other, so changing their order changes the result. A total near zero keeps the plain
        // middle colour and avoids the division.
        const float total = column.low + column.mid + column.high;
        juce::Colour colour = theme::bandMid;
        if (total > 0.0001f)
        {
            colour = theme::bandLow.withMultipliedAlpha(juce::jlimit(0.0f, 1.0f, column.low / total))
                         .interpolatedWith(theme::bandMid, column.mid / total)
                         .interpolatedWith(theme::bandHigh, column.high / total);
        }
        const float relative = peak > 0.0f ? column.amplitude / peak : 0.0f;
        // A damaged record may hold peaks above its overall peak; they stop at the edge.
        const float half = std::min(std::max(main.getHeight() * 0.46f * relative, 0.5f), tallest);
        g.setColour(colour);
        g.fillRect(juce::Rectangle<float>((float)i, centreY - half, 1.0f, 2.0f * half));
    }
}

void WaveformDisplay::paintBeatTicks(WaveformCanvas& g, juce::Rectangle<float> main, double position)
{
    // No ticks without a usable tempo and first beat. The negated test rejects a NaN tempo, the
    // next an infinite one, which would make the beat length zero.
    const auto beats = deck.getBeatDetection();
    if (beats == nullptr || !(beats->bpm > 0.0f) || !std::isfinite(beats->bpm) ||
        !std::isfinite(beats->firstBeatSeconds) || main.getWidth() <= 0.0f)
        return;

    const double beatSeconds = 60.0 / beats->bpm;
    const double pixelsPerSecond = main.getWidth() / zoomSeconds;
    // When beats are closer than 8 px, only each fourth is drawn. At 120 BPM on 800 px, a zoom of
    // 20 s puts beats 20 px apart and all are kept; at 120 s they are about 3.3 px apart, so ticks
    // fall to one per bar, about 13 px apart.
    const int stride = beatSeconds * pixelsPerSecond < 8.0 ? 4 : 1;
    const double step = stride * beatSeconds;
    // More ticks than pixels would only paint the area solid (a tempo no track has).
    if (step * pixelsPerSecond < 1.0)
        return;

    const double first = beats->firstBeatSeconds;
    const double windowStart = position - zoomSeconds / 2.0;
    const double windowEnd = position + zoomSeconds / 2.0;
    const double centreX = main.getX() + main.getWidth() / 2.0;
    // Rounded down so that counting begins at or just before the window's left edge. With a first
    // beat at 0.2, a step of 0.5 and a window from 50, the index is 99 and the first tick 49.7.
    const double firstIndex = std::floor((windowStart - first) / step);
    // Counted by index rather than by adding the step, so no rounding creeps in, and never
    // more often than ticks fit the window.
    const auto ticks = (long long)((windowEnd - windowStart) / step) + 2;
    for (long long n = 0; n <= ticks; ++n)
    {
        const double t = (firstIndex + (double)n) * step + first;
        if (t > windowEnd)
            break;
        if (t < 0.0)
            continue;
        // Rounded to the nearest whole beat because the division can land just below it. Bars are
        // counted in fours from the first detected beat, which is taken as a downbeat; the
        // remainder test also holds for the negative indexes of beats before it.
        const auto beat = std::llround((t - first) / beatSeconds);
        const bool downbeat = beat % 4 == 0;
        const float x = (float)(centreX + (t - position) * pixelsPerSecond);
        g.setColour(theme::text.withAlpha(downbeat ? 0.35f : 0.14f));
        g.fillRect(
            juce::Rectangle<float>(x, main.getY(), 1.0f, downbeat ? main.getHeight() : main.getHeight() * 0.18f));
    }
}

void WaveformDisplay::paintCuesAndLoop(WaveformCanvas& g, juce::Rectangle<float> main, double position)
{
    const double pixelsPerSecond = main.getWidth() / zoomSeconds;
    const double centreX = main.getX() + main.getWidth() / 2.0;
    // Stays in double, so a far-off time keeps its precision until it has been clipped to the
    // area.
    const auto xOf = [&](double t) { return centreX + (t - position) * pixelsPerSecond; };

    if (const auto regions = deck.getCensorRegions())
    {
        for (const auto& region : *regions)
        {
            // A region of zero length passes and is drawn at the 2 px minimum; one that ends
            // before it starts, or has no finite bounds, is left out.
            if (!std::isfinite(region.startSeconds) || !std::isfinite(region.endSeconds) ||
                region.endSeconds < region.startSeconds)
                continue;
            const double x0 = xOf(region.startSeconds), x1 = xOf(region.endSeconds);
            if (x1 < main.getX() || x0 > main.getRight())
                continue;
            g.setColour(theme::danger.withAlpha(0.2f));
            fillSpan(g, x0, x1, 2.0f, main);
            g.setColour(theme::danger.withAlpha(region.reverse ? 0.85f : 0.55f));
            fillEdge(g, x0, 1.5f, main);
            // The end edge is moved left by its own width so that it lies inside the region, as
            // the start edge does.
            fillEdge(g, x1 - 1.5, 1.5f, main);
        }
    }

    const auto loop = deck.getLoop();
    // An out point after the in point is what counts as a loop here. One that is not active is
    // still drawn, only fainter.
    if (loop.outSeconds > loop.inSeconds)
    {
        const double x0 = xOf(loop.inSeconds), x1 = xOf(loop.outSeconds);
        g.setColour(theme::accent.withAlpha(loop.active ? 0.22f : 0.08f));
        fillSpan(g, x0, x1, 1.0f, main);
        g.setColour(theme::accent.withAlpha(loop.active ? 0.9f : 0.4f));
        fillEdge(g, x0, 1.5f, main);
        fillEdge(g, x1 - 1.5, 1.5f, main);
    }

    const auto flagFont = boldFont(9.0f);
    for (int slot = 0; slot < DeckProcessor::cueSlots; ++slot)
    {
        const auto cue = deck.getCue(slot);
        if (!cue.set)
            continue;
        const double x = xOf(cue.seconds);
        // Tested as a negation so a NaN position is skipped too. The flag goes with its line: once
        // the line leaves the area, neither is drawn.
        if (!(x >= main.getX() && x <= main.getRight()))
            continue;
        const auto colour = juce::Colour(cue.colour);
        g.setColour(colour);
        g.fillRect(juce::Rectangle<float>((float)x - 1.0f, main.getY(), 2.0f, main.getHeight()));
        const juce::Rectangle<float> flag((float)x - 1.0f, main.getY() + 1.0f, 13.0f, 12.0f);
        g.fillRect(flag);
        // The flag is filled with the cue's own colour, so the number takes a contrasting one to
        // stay readable.
        g.setColour(colour.contrasting(0.9f));
        g.setFont(flagFont);
        g.drawText(juce::String(slot + 1), flag, juce::Justification::centred, false);
    }
}

void WaveformDisplay::paintLyrics(WaveformCanvas& g, juce::Rectangle<float> main, double position)
{
    // Relies on `tidyLyrics` having sorted the lines and removed those without text or finite
    // times. Under 60 px of height nothing is drawn here, the "transcribed" label included.
    const auto& lines = trackLyrics.lines;
    if (lines.empty() || main.getHeight() < 60.0f)
        return;
    const bool transcribed = trackLyrics.source == TrackLibrary::Lyrics::transcribed;
    const double pixelsPerSecond = main.getWidth() / zoomSeconds;
    const double centreX = main.getX() + main.getWidth() / 2.0;
    const auto xOf = [&](double t) { return centreX + (t - position) * pixelsPerSecond; };
    const double windowStart = position - zoomSeconds / 2.0;
    const double windowEnd = position + zoomSeconds / 2.0;
    const float bandTop = main.getBottom() - 18.0f;
    const auto font = boldFont(12.0f);
    g.setFont(font);

    for (size_t i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (line.endSeconds < windowStart || line.startSeconds > windowEnd)
            continue;
        // A line may use the room up to the next line's start, and the last one 4 seconds past its
        // end. A line from 10 to 12 followed by one at 15 thus has the span from 10 to 15. Sorted
        // starts keep this from running backwards.
        const double spanEnd = i + 1 < lines.size() ? lines[i + 1].startSeconds : line.endSeconds + 4.0;
        // A line whose start has scrolled out is held at the left edge, so its text stays readable
        // while its span shrinks.
        const double left = std::max((double)main.getX(), xOf(line.startSeconds));
        const double width = std::min((double)main.getRight(), xOf(spanEnd)) - left;
        // Skips spans too narrow for text, including the empty span of a line that starts together
        // with the next.
        if (width < 18.0)
            continue;

        const float textWidth = font.getStringWidthFloat(line.text);
        g.setColour(juce::Colours::black.withAlpha(0.55f));
        // The backing fits the text plus 4 px on each side, but never exceeds the span, so it
        // cannot cover the next line; text that does not fit is cut with an ellipsis.
        g.fillRoundedRectangle({(float)left, bandTop, std::min(textWidth + 8.0f, (float)width), 18.0f}, 3.0f);

        juce::Colour colour;
        // Three states: being sung, over, and still to come. The end is exclusive, so a line whose
        // end equals its start is never current and goes straight to over.
        if (line.startSeconds <= position && position < line.endSeconds)
            colour = transcribed ? theme::text : deckColour.brighter(0.4f);
        else if (position >= line.endSeconds)
            colour = theme::textFaint;
        else
            colour = transcribed ? theme::textDim : theme::text.withAlpha(0.85f);
        g.setColour(colour);
        g.drawText(line.text,
                   juce::Rectangle<float>((float)left + 4.0f, bandTop, std::max((float)width - 8.0f, 0.0f), 18.0f),
                   juce::Justification::centredLeft, true);
    }

    // Depends only on the source, so the label shows even while no line is in the window.
    if (transcribed)
    {
        g.setFont(plainFont(10.0f));
        g.setColour(theme::textFaint);
        g.drawText(
            "transcribed",
            juce::Rectangle<float>(main.getX() + 6.0f, bandTop - 18.0f, std::max(main.getWidth() - 12.0f, 0.0f), 18.0f),
            juce::Justification::centredRight, false);
    }
}

// Serves both areas: the caller gives the time range that `rect` spans, the whole track for the
// strip or the zoom window for the main area.
void WaveformDisplay::paintMixPoints(WaveformCanvas& g, double from, double to, juce::Rectangle<float> rect)
{
    const bool hasIn = isSet(mixPoints.inSeconds), hasOut = isSet(mixPoints.outSeconds);
    if ((!hasIn && !hasOut) || !(from < to) || rect.isEmpty())
        return;

    const auto drawMark = [&](double t, juce::Colour colour, const char* label)
    {
        if (!(t >= from && t <= to))
            return;
        // With a range of 50 to 70, a mark at 55 lies a quarter of the way across, 200 px into a
        // width of 800. The range test above has already ruled out dividing by zero.
        const float x = rect.getX() + (float)((t - from) / (to - from)) * rect.getWidth();
        g.setColour(colour);
        g.fillRect(juce::Rectangle<float>(x - 0.5f, rect.getY(), 1.5f, rect.getHeight()));
        // The 20 px strip is too low for the label and gets the line alone.
        if (rect.getHeight() >= 34.0f)
        {
            g.setFont(boldFont(9.0f));
            g.drawText(label, juce::Rectangle<float>(x + 2.0f, rect.getY() + 1.0f, 26.0f, 10.0f),
                       juce::Justification::centredLeft, false);
        }
    };
    // The in mark is shown on the beat nearest to the stored time, which itself is left unchanged;
    // the out mark is shown exactly where it is stored.
    if (hasIn)
        drawMark(deck.nearestBeatSeconds(mixPoints.inSeconds), theme::good, "IN");
    if (hasOut)
        drawMark(mixPoints.outSeconds, theme::accent, "OUT");
}

void WaveformDisplay::paintOverview(WaveformCanvas& g, const std::shared_ptr<const WaveformData>& data,
                                    juce::Rectangle<float> strip, double length, double position)
{
    g.setColour(theme::background);
    g.fillRect(strip);
    // Must run before the image is drawn, since it brings both the upright and the turned copy up
    // to date.
    refreshOverviewCache(data, strip);
    if (overviewCache.isValid())
        g.drawImageAt(overviewCache, turnedOverviewCache, (int)strip.getX(), (int)strip.getY());

    // Clamped, so a position before the start or past the end stays on the strip's edge. The
    // length is above zero here, as `paintContent` returns early otherwise.
    const auto xOf = [&](double t)
    { return strip.getX() + strip.getWidth() * (float)juce::jlimit(0.0, 1.0, t / length); };

    const auto loop = deck.getLoop();
    if (loop.outSeconds > loop.inSeconds)
    {
        const float x0 = xOf(loop.inSeconds), x1 = xOf(loop.outSeconds);
        g.setColour(theme::accent.withAlpha(loop.active ? 0.35f : 0.15f));
        g.fillRect(juce::Rectangle<float>(x0, strip.getY(), std::max(x1 - x0, 1.0f), strip.getHeight()));
    }

    for (int slot = 0; slot < DeckProcessor::cueSlots; ++slot)
    {
        const auto cue = deck.getCue(slot);
        if (!cue.set)
            continue;
        g.setColour(juce::Colour(cue.colour));
        g.fillRect(juce::Rectangle<float>(xOf(cue.seconds) - 1.0f, strip.getY(), 2.0f, strip.getHeight()));
    }

    // The veil over the played part is drawn after the loop and cues, so it dims them as well as
    // the waveform.
    const float playedTo = xOf(position);
    g.setColour(theme::background.withAlpha(0.45f));
    g.fillRect(juce::Rectangle<float>(strip.getX(), strip.getY(), playedTo - strip.getX(), strip.getHeight()));
    g.setColour(theme::text);
    g.fillRect(juce::Rectangle<float>(playedTo - 1.0f, strip.getY(), 2.0f, strip.getHeight()));
    g.setColour(theme::outline);
    g.drawRect(strip, 1.0f);
}

void WaveformDisplay::refreshOverviewCache(const std::shared_ptr<const WaveformData>& data,
                                           juce::Rectangle<float> strip)
{
    const auto area = strip.toNearestInt();
    if (area.getWidth() <= 0 || area.getHeight() <= 0 || data == nullptr)
        return;
    // If the old waveform has been freed, `lock` gives null, which cannot equal `data`, so the
    // image is redrawn.
    if (overviewCache.isValid() && cachedData.lock() == data && cachedStrip == area && cachedColour == deckColour)
    {
        // The display may have become vertical after the image was made. Only the turned copy is
        // missing then, and it is made from the cached image without drawing the waveform again.
        if (vertical && !turnedOverviewCache.isValid())
            turnedOverviewCache = WaveformCanvas::turn(overviewCache);
        return;
    }

    const int width = area.getWidth(), height = area.getHeight();
    // Cleared to transparent, so the strip's background shows wherever no bar is drawn.
    overviewCache = juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    cachedData = data;
    cachedStrip = area;
    cachedColour = deckColour;
    // The old copy shows the previous picture, and the validity test above would accept it if the
    // display became vertical later.
    turnedOverviewCache = {};

    {
        const WaveformPlanes planes(*data);
        const int slices = planes.sliceCount();
        // Lives only in this block, so drawing into the image is finished before `turn` reads its
        // pixels.
        juce::Graphics image(overviewCache);
        image.setColour(deckColour.withAlpha(0.75f));
        const float middle = height / 2.0f;
        for (int i = 0; i < width; ++i)
        {
            // Each column covers its share of the slices: with 1000 slices on 400 px, column 1
            // takes 2 up to but not including 5. With fewer slices than pixels, the end is pushed
            // to one past the first, so neighbouring columns repeat a slice instead of leaving
            // gaps.
            const int first = (int)((double)i / width * slices);
            const int end = std::min(std::max((int)((double)(i + 1) / width * slices), first + 1), slices);
            float peak = 0.0f;
            if (!planes.peakOver(first, end, peak) || !(peak > 0.0f))
                continue;
            // The peak is used as it is, not relative to the overall peak. In a strip 20 px high,
            // a peak of 1 reaches 9 px to each side; small peaks get at least 1 px, and larger
            // ones stop at the edge.
            const float half = std::min(std::max(peak * (middle - 1.0f), 1.0f), middle);
            image.fillRect(juce::Rectangle<float>((float)i, middle - half, 1.0f, 2.0f * half));
        }
    }
    if (vertical)
        turnedOverviewCache = WaveformCanvas::turn(overviewCache);
}
} // namespace zorvan
