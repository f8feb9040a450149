/*
 * Turns mouse gestures on the waveform display into seeks, scratches, zoom changes and mix point
 * edits. mouseDown chooses one gesture from the button and the place pressed and records it in
 * shared members; mouseDrag applies it and mouseUp ends it, both testing those members in the same
 * order, marks first. A right press on the overview strip opens a menu instead, and its answer
 * arrives later in applyMixPointChoice. Edited points are kept in mixPoints and passed out through
 * onMixPointsChanged.
 */
#include "app/panels/waveform/WaveformDisplay.h"

#include "engine/deck/DeckProcessor.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
constexpr double markGapSeconds = 0.05;
constexpr float markReachPixels = 5.0f;
constexpr float zoomDragPixelsPerE = 160.0f;

// Zero is a real mark at the track's start; a cleared point is stored as -1.0, and a NaN also
// counts as unset.
bool isSet(double mixPoint)
{
    return std::isfinite(mixPoint) && mixPoint >= 0.0;
}

// Minutes, ":", seconds with one decimal (65.3 s reads 1:05.3, 760 s reads 12:40.0).
juce::String asPosition(double seconds)
{
    // The upper bound keeps the minutes well within what the integer cast can hold.
    const double clamped = juce::jlimit(0.0, 1.0e9, seconds);
    const auto minutes = (long long)(clamped / 60.0);
    const double rest = clamped - (double)minutes * 60.0;
    return juce::String(minutes) + ":" + (rest < 10.0 ? "0" : "") + juce::String(rest, 1);
}

double clampZoom(double seconds)
{
    return juce::jlimit(WaveformDisplay::minZoomSeconds, WaveformDisplay::maxZoomSeconds, seconds);
}
} // namespace

void WaveformDisplay::setZoomSeconds(double seconds)
{
    // jlimit hands a NaN back unchanged, so it has to be refused here, before it becomes the zoom.
    if (!std::isfinite(seconds))
        return;
    zoomSeconds = clampZoom(seconds);
    repaint();
}

double WaveformDisplay::overviewSecondsAt(juce::Point<float> p, double length) const
{
    const auto strip = overviewBounds();
    if (strip.isEmpty() || !(length > 0.0))
        return 0.0;
    // With a strip 400 pixels wide starting at x 10 and a 200 s track, x 110 gives 100 / 400 * 200
    // = 50 s. A pointer beyond either end yields 0 or the length, so a drag may leave the strip.
    return juce::jlimit(0.0, length, (double)(p.x - strip.getX()) / std::max(strip.getWidth(), 1.0f) * length);
}

// Returns 2 for the out mark, 1 for the in mark and 0 for neither; mouseDown stores this number in
// grabbedMark. Only x is compared, so callers check first that the point lies in the strip.
int WaveformDisplay::markNear(juce::Point<float> p, juce::Rectangle<float> strip, double length) const
{
    const bool hasIn = isSet(mixPoints.inSeconds), hasOut = isSet(mixPoints.outSeconds);
    if (!(length > 0.0) || strip.isEmpty() || (!hasIn && !hasOut))
        return 0;
    const auto near = [&](double t)
    { return std::abs(p.x - (strip.getX() + (float)(t / length) * strip.getWidth())) <= markReachPixels; };
    // The out mark is tested first and wins where both are within reach. On a 400 pixel strip of a
    // 200 s track, 5 pixels reach 2.5 s to each side.
    if (hasOut && near(mixPoints.outSeconds))
        return 2;
    // The in mark is drawn on the beat nearest its stored time, so it is grabbed there.
    if (hasIn && near(deck.nearestBeatSeconds(mixPoints.inSeconds)))
        return 1;
    return 0;
}

void WaveformDisplay::mouseMove(const juce::MouseEvent& e)
{
    const auto p = toContent(e.position);
    const auto strip = overviewBounds();
    const bool overMark =
        !strip.isEmpty() && strip.contains(p) && markNear(p, strip, deck.getTrackLengthSeconds()) != 0;
    setMouseCursor(overMark ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::NormalCursor);
}

void WaveformDisplay::mouseDown(const juce::MouseEvent& e)
{
    const double length = deck.getTrackLengthSeconds();
    const double sampleRate = deck.sourceSampleRate.load();
    // Written as negated comparisons so that a NaN is refused along with zero; no gesture starts
    // then.
    if (!(length > 0.0) || !(sampleRate > 0.0))
        return;

    const auto p = toContent(e.position);
    const auto strip = overviewBounds();
    const bool inStrip = !strip.isEmpty() && strip.contains(p);

    if (e.mods.isRightButtonDown())
    {
        if (inStrip)
        {
            // This press sets no gesture member, so the drag and release that follow it change
            // nothing.
            showMixPointMenu(overviewSecondsAt(p, length));
            return;
        }
        zoomDragging = true;
        zoomDragStartY = p.y;
        zoomAtDragStart = zoomSeconds;
        return;
    }

    if (inStrip)
    {
        // Marks come before seeking: a press close to one moves the mark and leaves the playhead
        // alone.
        if (const int mark = markNear(p, strip, length); mark != 0)
        {
            grabbedMark = mark;
            return;
        }
        overviewSeeking = true;
        // Read before pausing, because mouseUp uses it to choose between playing on and moving the
        // cue point.
        resumeAfterSeek = deck.getPlaybackState() == 1;
        if (resumeAfterSeek)
            deck.pause();
        deck.setPosition((std::int64_t)(overviewSecondsAt(p, length) * sampleRate));
        repaint();
        return;
    }

    scratching = true;
    // Position and pointer at the press are the fixed anchor; each drag event works from them, so
    // rounding doesn't add up.
    scratchStartSeconds = deck.getPositionSeconds();
    scratchStartX = p.x;
    deck.setPlatterHeld(true);
}

void WaveformDisplay::mouseDrag(const juce::MouseEvent& e)
{
    const double length = deck.getTrackLengthSeconds();
    if (!(length > 0.0))
        return;
    const auto p = toContent(e.position);

    if (grabbedMark != 0)
    {
        // The two marks stay 0.05 s apart. With out at 30 s, in stops at 29.95; with in at 10 s,
        // dragging out to 9 s leaves it at 10.05, though not past the track's end. Only mixPoints
        // changes here; the callback waits for the release.
        const double t = std::max(overviewSecondsAt(p, length), 0.0);
        auto& in = mixPoints.inSeconds;
        auto& out = mixPoints.outSeconds;
        if (grabbedMark == 1)
            in = isSet(out) ? std::max(0.0, std::min(t, out - markGapSeconds)) : t;
        else
            out = isSet(in) && t < in + markGapSeconds ? std::min(length, in + markGapSeconds) : std::min(length, t);
        repaint();
        return;
    }
    if (zoomDragging)
    {
        // Dragging down 160 pixels multiplies the visible seconds by e, so 10 s becomes about 27.2
        // before clamping, and dragging up divides. Working from the zoom at the press brings it
        // back when the pointer returns.
        zoomSeconds = clampZoom(zoomAtDragStart * std::exp((p.y - zoomDragStartY) / zoomDragPixelsPerE));
        repaint();
        return;
    }
    if (overviewSeeking)
    {
        const double sampleRate = deck.sourceSampleRate.load();
        if (sampleRate > 0.0)
            deck.setPosition((std::int64_t)(overviewSecondsAt(p, length) * sampleRate));
        repaint();
        return;
    }
    if (scratching)
    {
        const double along = vertical ? getHeight() : getWidth();
        // At 1000 pixels for 10 s there are 100 pixels per second, so 50 pixels to the left moves
        // 0.5 s forward. The floor of 1.0 means one pixel never moves more than a second.
        const double pixelsPerSecond = std::max(along / zoomSeconds, 1.0);
        // The waveform follows the pointer: dragging towards the start moves forward.
        deck.scratchTo(juce::jlimit(0.0, length, scratchStartSeconds + (scratchStartX - p.x) / pixelsPerSecond));
        repaint();
    }
}

void WaveformDisplay::mouseUp(const juce::MouseEvent&)
{
    if (grabbedMark != 0)
    {
        // Cleared before the callback runs, so the gesture is already over by then. The points are
        // reported once per drag, and not at all without a track path.
        grabbedMark = 0;
        const auto path = currentTrackPath();
        if (path.isNotEmpty() && onMixPointsChanged)
            onMixPointsChanged(path, mixPoints);
        repaint();
        return;
    }
    if (zoomDragging)
    {
        zoomDragging = false;
        return;
    }
    if (overviewSeeking)
    {
        overviewSeeking = false;
        // A deck that was playing carries on from the new place; otherwise the cue point follows
        // the playhead to it.
        if (resumeAfterSeek)
            deck.play();
        else
            deck.setCuePointToPlayhead();
        repaint();
        return;
    }
    if (scratching)
    {
        scratching = false;
        // The platter is let go before the deck's state is read. The cue point moves only if the
        // deck is neither spinning nor in state 1.
        deck.setPlatterHeld(false);
        if (!deck.spinning.load() && deck.getPlaybackState() != 1)
            deck.setCuePointToPlayhead();
        repaint();
    }
}

void WaveformDisplay::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // Only the direction counts, not how far the wheel turned. One step in and one out nearly
    // cancel: 10 s becomes 8.5 s, then 10.03 s.
    zoomSeconds = clampZoom(zoomSeconds * (wheel.deltaY > 0.0f ? 0.85 : 1.18));
    repaint();
}

void WaveformDisplay::mouseMagnify(const juce::MouseEvent& e, float scaleFactor)
{
    const auto strip = overviewBounds();
    if (!strip.isEmpty() && strip.contains(toContent(e.position)))
        return;
    // Spreading by a factor of 2 halves the seconds shown. Zero, negative or non-finite factors
    // leave the zoom as it is.
    if (scaleFactor > 0.0f && std::isfinite(scaleFactor))
        zoomSeconds = clampZoom(zoomSeconds / scaleFactor);
    repaint();
}

// Item numbers 1 to 4 are the choices applyMixPointChoice understands. The path and the time are
// captured when the menu opens, so the answer refers to the place clicked even if the pointer has
// moved since.
void WaveformDisplay::showMixPointMenu(double seconds)
{
    const auto path = currentTrackPath();
    if (path.isEmpty() || !onMixPointsChanged)
        return;
    refreshMixPoints();

    const bool hasIn = isSet(mixPoints.inSeconds), hasOut = isSet(mixPoints.outSeconds);
    juce::PopupMenu menu;
    menu.addSectionHeader("Mix points at " + asPosition(seconds));
    menu.addItem(1, "Set mix IN here");
    menu.addItem(2, "Set mix OUT here");
    if (hasIn || hasOut)
        menu.addSeparator();
    if (hasIn)
        menu.addItem(3, "Clear mix in  (" + asPosition(mixPoints.inSeconds) + ")");
    if (hasOut)
        menu.addItem(4, "Clear mix out  (" + asPosition(mixPoints.outSeconds) + ")");

    // The menu outlives nothing: a result after the display is gone does nothing.
    menu.showMenuAsync(juce::PopupMenu::Options().withMousePosition(),
                       [display = juce::Component::SafePointer<WaveformDisplay>(this), path, seconds](int result)
                       {
                           if (display != nullptr)
                               display->applyMixPointChoice(result, path, seconds);
                       });
}

void WaveformDisplay::applyMixPointChoice(int result, const juce::String& path, double seconds)
{
    // A track loaded while the menu was open: the points shown are another track's, and
    // starting from them would write that track's marks into this one.
    if (result < 1 || result > 4 || path != mixPointsPath)
        return;
    // The choice is worked out on a copy, so mixPoints stays unchanged until the pair is complete.
    auto points = mixPoints;
    auto& in = points.inSeconds;
    auto& out = points.outSeconds;
    switch (result)
    {
    case 1:
        in = seconds;
        // The in point must come before the out point. Setting in at 40 s with out at 30 s clears
        // out, since the latest choice wins; setting out clears in the same way.
        if (isSet(out) && out <= in)
            out = -1.0;
        break;
    case 2:
        out = seconds;
        if (isSet(in) && out <= in)
            in = -1.0;
        break;
    case 3:
        in = -1.0;
        break;
    // Only 4 can get here, as the check at the top let through 1 to 4; a menu closed without a
    // choice gives 0 and is turned away there.
    default:
        out = -1.0;
        break;
    }
    if (onMixPointsChanged)
        onMixPointsChanged(path, points);
    // Assigned after the callback, so the chosen points stand even if the callback touches
    // mixPoints.
    mixPoints = points;
    repaint();
}
} // namespace zorvan
