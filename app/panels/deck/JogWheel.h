#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan
{
class DeckProcessor;

// The on-screen platter of one deck: a ring that darkens as the track plays, a marker
// that turns once a bar with the beat grid, and the deck's tempo, elapsed and remaining
// time and pitch on the label. Touching the record (inside 0.66 of the radius) holds the
// platter and scratches, one full turn being 1.33 s of audio; touching the ring bends the
// tempo (260 cents a radian, within +-400 cents) until it is let go, when the pitch from
// before the touch comes back. Only the press decides which; a drag across the boundary
// changes nothing.
//
// Threading: message thread only; every paint reads the deck afresh (25 a second).
class JogWheel : public juce::Component, private juce::Timer
{
public:
    static constexpr int timerHz = 25;
    static constexpr double secondsPerTurn = 1.33;
    static constexpr float centsPerRadian = 260.0f;
    static constexpr float bendLimitCents = 400.0f;
    static constexpr float recordFraction = 0.66f;

    // The deck must outlive the wheel; deckNumber is 1 to 4 (others take deck 1's colour).
    JogWheel(DeckProcessor& deck, int deckNumber);
    ~JogWheel() override;

    // True when the point lies on the inner record (strictly inside 0.66 of the radius).
    bool isOnRecord(juce::Point<float> p) const;

    bool isScratching() const { return scratching; }
    bool isBending() const { return bending; }

    void paint(juce::Graphics&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;

    // The three lines of the label, as painted (for tests and owners).
    juce::String tempoText() const;
    juce::String elapsedText() const;
    juce::String remainingText() const;
    // The third line as painted at the wheel's size: remainingText(), or the remaining
    // time alone where the whole line is wider than the label.
    juce::String remainingLine() const;
    // Big and small text sizes for a radius.
    static float bigTextSize(float radius);
    static float smallTextSize(float radius);
    // The width (and height) of the label's three lines inside a wheel of this radius.
    static float textSideFor(float radius);
    // `size`, or the smaller size (not under minimumTextSize) at which the text fits
    // the width.
    static float fittedTextSize(float size, bool bold, const juce::String& text, float width);
    static constexpr float minimumTextSize = 7.0f;

private:
    void timerCallback() override { repaint(); }
    float angleAt(juce::Point<float> p) const;
    float radiusNow() const;

    DeckProcessor& deck;
    const int deckNumber;
    const juce::Colour colour;
    bool scratching = false;
    bool bending = false;
    float pitchAtTouch = 0.0f;
    float lastAngle = 0.0f;
    double grabPositionSeconds = 0.0;
    float grabAngle = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(JogWheel)
};
} // namespace zorvan
