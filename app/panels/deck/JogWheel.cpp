/*
 * Draws the platter from the deck's current state and turns a drag into either a scratch or a
 * tempo bend. mouseDown sets one of two flags, and the drag and release handlers follow that flag,
 * so the two gestures never mix. A scratch measures every move from the point of the grab, while a
 * bend adds up small steps from the last angle. All drawn sizes are fractions of radiusNow, so the
 * picture scales with the component.
 */
#include "app/panels/deck/JogWheel.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

juce::String minutesAndSeconds(double seconds)
{
    // Cuts off the fraction, so 59.9 gives 0:59, and shows negative times as 0:00. The upper limit
    // keeps the minutes within the int that %d expects.
    const auto whole = (long long)std::min(std::max(seconds, 0.0), 1.0e9);
    return juce::String::formatted("%d:%02d", (int)(whole / 60), (int)(whole % 60));
}
} // namespace

JogWheel::JogWheel(DeckProcessor& deckToDrive, int number)
    : deck(deckToDrive), deckNumber(number), colour(panels::deckColour(number))
{
    startTimerHz(timerHz);
}

JogWheel::~JogWheel()
{
    stopTimer();
}

bool JogWheel::isOnRecord(juce::Point<float> p) const
{
    const juce::Point<float> centre(getWidth() / 2.0f, getHeight() / 2.0f);
    // Measured on the full component, not on the slightly inset drawing. At 200 x 200 the boundary
    // is 66 px from the centre, a little outside the painted label's 58.8 px. Any point further
    // out counts as the ring, including the corners beyond the circle.
    return p.getDistanceFrom(centre) < recordFraction * (float)std::min(getWidth(), getHeight()) / 2.0f;
}

float JogWheel::angleAt(juce::Point<float> p) const
{
    // Screen y grows downwards, so the angle grows clockwise from 3 o'clock, and a clockwise drag
    // gives a positive change. The value jumps between pi and -pi at 9 o'clock, which mouseDrag
    // has to undo.
    return std::atan2(p.y - getHeight() / 2.0f, p.x - getWidth() / 2.0f);
}

float JogWheel::bigTextSize(float radius)
{
    // A radius of 100 gives 30. The limits take over below a radius of 40 and above about 113.
    return juce::jlimit(12.0f, 34.0f, 0.3f * radius);
}

float JogWheel::smallTextSize(float radius)
{
    return juce::jlimit(9.0f, 17.0f, 0.156f * radius);
}

juce::String JogWheel::tempoText() const
{
    if (bending)
        return "NUDGE";
    // The deck keeps a default grid tempo while it has no track: the tempo counts only once
    // the analysis found one.
    const auto analysis = deck.getBeatDetection();
    const float bpm = analysis != nullptr && analysis->bpm > 0.0f ? deck.getCurrentBPM() : 0.0f;
    return bpm > 0.0f && std::isfinite(bpm) ? juce::String(bpm, 1) : juce::String("--.-");
}

juce::String JogWheel::elapsedText() const
{
    return minutesAndSeconds(deck.getPositionSeconds());
}

juce::String JogWheel::remainingText() const
{
    const double remaining = deck.getTrackLengthSeconds() - deck.getPositionSeconds();
    // Pitch is in cents, 1200 to a doubling of speed: 100 cents is a factor of about 1.0595, shown
    // as +5.9%. The time itself is in track seconds and is not scaled by the pitch.
    const double percent = (std::pow(2.0, deck.getPitch() / 1200.0) - 1.0) * 100.0;
    return "-" + minutesAndSeconds(remaining) + "   " + (percent >= 0.0 ? "+" : "") + juce::String(percent, 1) + "%";
}

float JogWheel::radiusNow() const
{
    // The same 2 px inset as in paint, so remainingLine measures against the size that is really
    // drawn.
    const auto bounds = getLocalBounds().toFloat().reduced(2.0f);
    return std::max(std::min(bounds.getWidth(), bounds.getHeight()), 0.0f) / 2.0f;
}

float JogWheel::fittedTextSize(float size, bool bold, const juce::String& text, float width)
{
    // Text width grows roughly in proportion to size: 80 px of text at size 30 in a space of 60 px
    // gives 22.5. Once the minimum size applies, the text may still be wider than the space.
    const float wide = juce::Font(size, bold ? juce::Font::bold : juce::Font::plain).getStringWidthFloat(text);
    if (wide <= width || wide <= 0.0f)
        return size;
    return std::max(minimumTextSize, size * width / wide);
}

float JogWheel::textSideFor(float radius)
{
    // The label circle's diameter, 1.2 radii, less a margin of 0.108 radii on each side. A radius
    // of 100 gives 98.4.
    return std::max(1.2f * radius - 2.0f * 0.108f * radius, 0.0f);
}

juce::String JogWheel::remainingLine() const
{
    // A small platter has no room for both: the time stays, and the pitch is read beside
    // the deck's tempo fader instead of as a few clipped characters of it.
    const auto line = remainingText();
    const float radius = radiusNow();
    if (juce::Font(smallTextSize(radius)).getStringWidthFloat(line) <= textSideFor(radius))
        return line;
    // Relies on remainingText putting the time first with spaces after it: "-3:07   +1.2%" becomes
    // "-3:07".
    return line.upToFirstOccurrenceOf(" ", false, false);
}

void JogWheel::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat().reduced(2.0f);
    const float radius = radiusNow();
    const auto centre = bounds.getCentre();
    const auto circle = [&](float r) { return juce::Rectangle<float>(2.0f * r, 2.0f * r).withCentre(centre); };

    g.setColour(theme::panelRaised);
    g.fillEllipse(circle(radius));

    // The ring: the deck colour for what is left to play, dark for what has played.
    const double length = deck.getTrackLengthSeconds();
    const double position = deck.getPositionSeconds();
    const double progress = length > 0.0 ? juce::jlimit(0.0, 1.0, position / length) : 0.0;
    const juce::PathStrokeType ringStroke(0.1f * radius);
    g.setColour(colour.withAlpha(bending ? 1.0f : 0.75f));
    // A stroke of 0.1 centred on 0.94 covers 0.89 to 0.99 of the radius, just inside the platter's
    // edge. The played part is stroked over it with the same measures.
    g.drawEllipse(circle(0.94f * radius), 0.1f * radius);
    if (progress > 0.0)
    {
        juce::Path played;
        // JUCE measures arc angles clockwise from 12 o'clock, so a quarter of the track darkens
        // the ring from the top to 3 o'clock.
        played.addCentredArc(centre.x, centre.y, 0.94f * radius, 0.94f * radius, 0.0f, 0.0f, (float)progress * twoPi,
                             true);
        g.setColour(theme::background);
        g.strokePath(played, ringStroke);
    }

    // The bar marker stands at 12 o'clock on every fourth grid beat.
    const auto grid = deck.getBeatGrid();
    const double sampleRate = deck.sourceSampleRate.load();
    const double firstBeat = sampleRate > 0.0 ? (double)grid.firstBeatSample / sampleRate : 0.0;
    const float bpm = deck.getCurrentBPM();
    // Four beats of 60 / BPM seconds: 2 s at 120 BPM. The floor of 20 BPM avoids a division by
    // zero when there is no tempo, and the floor of 0.1 s does the same for the next line.
    const double barSeconds = std::max(240.0 / std::max((double)(std::isfinite(bpm) ? bpm : 0.0f), 20.0), 0.1);
    const double bars = (position - firstBeat) / barSeconds;
    // Subtracting the floor keeps the phase in 0..1 before the first beat too: -0.25 bars becomes
    // 0.75. At 120 BPM, 4.5 s after the first beat is 2.25 bars, so the marker stands at 3
    // o'clock.
    const double phase = std::isfinite(bars) ? bars - std::floor(bars) : 0.0;
    const float markerLength = std::max(0.24f * radius, 6.0f);
    juce::Path marker;
    marker.addRoundedRectangle(centre.x - 2.5f, centre.y - 0.88f * radius, 5.0f, markerLength, 2.5f);
    g.setColour(theme::text);
    g.fillPath(marker, juce::AffineTransform::rotation((float)phase * twoPi, centre.x, centre.y));

    // Painted after the marker, so that on a very small platter, where the marker keeps its 6 px,
    // its inner end disappears under the label.
    g.setColour(theme::panel);
    g.fillEllipse(circle(0.6f * radius));
    g.setColour(theme::outline);
    g.drawEllipse(circle(0.6f * radius), 1.0f);

    const float textSide = textSideFor(radius);
    auto rows = juce::Rectangle<float>(textSide, textSide).withCentre(centre);
    const auto row1 = rows.removeFromTop(textSide / 3.0f);
    const auto row2 = rows.removeFromTop(textSide / 3.0f);
    const auto row3 = rows;
    const float big = bigTextSize(radius), small = smallTextSize(radius);

    // A small platter shrinks a line rather than clip its digits ("125.4" read as "125").
    const auto tempo = tempoText(), elapsed = elapsedText();
    g.setFont(juce::Font(fittedTextSize(big, true, tempo, textSide), juce::Font::bold));
    g.setColour(bending ? theme::accent : colour);
    g.drawText(tempo, row1, juce::Justification::centredBottom, false);
    g.setFont(juce::Font(fittedTextSize(small, true, elapsed, textSide), juce::Font::bold));
    g.setColour(theme::text);
    g.drawText(elapsed, row2, juce::Justification::centred, false);
    g.setFont(juce::Font(small));
    g.setColour(theme::textDim);
    g.drawText(remainingLine(), row3, juce::Justification::centredTop, false);
}

void JogWheel::mouseDown(const juce::MouseEvent& e)
{
    if (scratching || bending)
        return; // a second finger while one already holds the wheel
    const float angle = angleAt(e.position);
    lastAngle = angle;
    if (isOnRecord(e.position))
    {
        scratching = true;
        grabAngle = angle;
        // Read before the platter is held, so the scratch starts from where the track was at the
        // touch.
        grabPositionSeconds = deck.getPositionSeconds();
        deck.setPlatterHeld(true);
    }
    else
    {
        bending = true;
        // Saved before the first drag changes the pitch; mouseUp puts back exactly this value.
        pitchAtTouch = deck.getPitch();
    }
    repaint();
}

void JogWheel::mouseDrag(const juce::MouseEvent& e)
{
    const float angle = angleAt(e.position);
    if (scratching)
    {
        // Within half a turn of the grab either way: a longer drag wraps to the other side.
        float d = angle - grabAngle;
        while (d > pi)
            d -= twoPi;
        while (d < -pi)
            d += twoPi;
        // Always counted from the grab, so rounding does not build up over many moves. A quarter
        // turn clockwise moves about 0.33 s forward.
        deck.scratchTo(grabPositionSeconds + d / twoPi * secondsPerTurn);
        repaint();
    }
    else if (bending)
    {
        float d = angle - lastAngle;
        // Crossing 9 o'clock from 3.1 to -3.1 gives -6.2 raw; adding a full turn makes it the
        // small step of about 0.08 that was really made.
        if (d > pi)
            d -= twoPi;
        if (d < -pi)
            d += twoPi;
        lastAngle = angle;
        // Half a radian adds 130 cents. The limit applies to the deck's whole pitch, not to the
        // change: from 300 cents only 100 are left upwards. Turning further at the limit is not
        // stored, so turning back takes effect at once.
        deck.setPitch(juce::jlimit(-bendLimitCents, bendLimitCents, deck.getPitch() + centsPerRadian * d));
        repaint();
    }
}

void JogWheel::mouseUp(const juce::MouseEvent&)
{
    if (scratching)
    {
        scratching = false;
        deck.setPlatterHeld(false); // the deck decides whether the platter lands or spins on
        repaint();
    }
    else if (bending)
    {
        bending = false;
        deck.setPitch(pitchAtTouch);
        repaint();
    }
}
} // namespace zorvan
