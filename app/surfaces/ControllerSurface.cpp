// The frame every controller picture shares: the design transform, the sides, the
// SHIFT latch, the jog wheels, the poll, the painting order and the track drops. The
// control kinds and the builders are in ControllerSurfaceControls.cpp.
#include "app/surfaces/ControllerSurface.h"

#include "app/panels/DragPaths.h"
#include "app/panels/PanelGeometry.h"
#include "app/panels/deck/JogWheel.h"
#include "engine/deck/DeckProcessor.h"

#include <cmath>

namespace zorvan
{
using panels::deckColour;
// Only stores the callbacks. build(), the design sizes and jogDesign() are pure virtual and cannot
// be called until the derived constructor has run, so start() makes the picture later.
ControllerSurface::ControllerSurface(Host surfaceHost) : host(std::move(surfaceHost))
{
    // The deck callback is required: the jog wheels and the readouts call it unchecked.
    jassert(host.deck != nullptr);
}

ControllerSurface::~ControllerSurface()
{
    // Ends the poll before the members are destroyed, since each tick walks the controls.
    stopTimer();
}

void ControllerSurface::start()
{
    // The constructor's assertion does nothing in a release build. Without a deck callback the
    // surface stays empty and unpolled, because calling an empty std::function throws.
    if (!host.deck)
        return;
    // The jog wheels go in first, so every control stacks in front of them.
    for (int i = 0; i < 2 * decksPerSide() && i < 4; ++i)
    {
        // Slot i holds deck i + 1, so even slots belong to the left side (decks 1 and 3) and odd
        // slots to the right (2 and 4).
        jogs[(size_t)i] = std::make_unique<JogWheel>(host.deck(i + 1), i + 1);
        addChildComponent(*jogs[(size_t)i]);
    }
    build();
    // sideDeck already holds 1 and 2, but the jog wheels were added hidden; these two calls make
    // the current ones visible.
    setSideDeck(0, 1);
    setSideDeck(1, 2);
    startTimerHz(30);
}

void ControllerSurface::setSideDeck(int side, int deck)
{
    const int index = side == 1 ? 1 : 0;
    const int base = index == 1 ? 2 : 1;
    // A side takes only its own decks: the right one accepts 2, accepts 4 when there are two decks
    // per side, and refuses 1 and 3.
    if (deck != base && !(decksPerSide() >= 2 && deck == base + 2))
        return;
    sideDeck[index] = deck;
    // Steps over this side's slots alone. Putting the left side on deck 3 hides slot 0 and shows
    // slot 2, leaving slots 1 and 3 as they were.
    for (int slot = index; slot < 4; slot += 2)
        if (jogs[(size_t)slot] != nullptr)
            jogs[(size_t)slot]->setVisible(slot == deck - 1);
    for (auto* control : controls)
        control->repaint();
    repaint();
}

juce::String ControllerSurface::resolve(const juce::String& action, int side) const
{
    if (side < 0)
        return action;
    // With the left side on deck 3, "deck#.mode.sampler" becomes "deck3.mode.sampler".
    return action.replace("#", juce::String(sideDeck[side == 1 ? 1 : 0]));
}

void ControllerSurface::setShiftArmed(bool armed)
{
    if (armed == shiftArmed)
        return;
    shiftArmed = armed;
    // Polled at once, so the SHIFT key redraws without waiting for the next timer tick.
    pollAll();
}

juce::Rectangle<float> ControllerSurface::toScreenF(juce::Rectangle<float> design) const
{
    return {design.getX() * scaleX + originX, design.getY() * scaleY + originY, design.getWidth() * scaleX,
            design.getHeight() * scaleY};
}

juce::Rectangle<int> ControllerSurface::toScreen(juce::Rectangle<float> design) const
{
    const auto r = toScreenF(design);
    // Position and size are rounded separately, so controls of one design size get the same pixel
    // size wherever they lie.
    return {juce::roundToInt(r.getX()), juce::roundToInt(r.getY()), juce::roundToInt(r.getWidth()),
            juce::roundToInt(r.getHeight())};
}

int ControllerSurface::sideForX(int x) const
{
    return (float)x >= plateArea.getX() + plateArea.getWidth() / 2.0f ? 1 : 0;
}

void ControllerSurface::takeTrack(const juce::String& path, int x)
{
    // The highlight goes first, so a drop that loads nothing still clears it.
    dropSide = -1;
    repaint();
    if (path.isNotEmpty() && host.load)
        host.load(sideDeck[sideForX(x)], path);
}

void ControllerSurface::drawWhole(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                                  juce::Justification justification)
{
    // Text measuring 50 in a box 30 wide gets 54, 12 more on each side; a box of 80 stays as it
    // is.
    const float width = juce::jmax(g.getCurrentFont().getStringWidthFloat(text) + 4.0f, box.getWidth());
    g.drawText(text, box.withSizeKeepingCentre(width, box.getHeight()), justification, false);
}

juce::Rectangle<float> ControllerSurface::besideJog(juce::Rectangle<float> design, int side) const
{
    const auto jog = jogDesign(side);
    if (jog.isEmpty() || !jog.intersects(design))
        return design;
    // Only the left edge moves: a box from 100 to 200 beside a platter ending at 130 becomes 130
    // to 200. A platter reaching past 200 leaves an empty box, not one of negative width.
    return design.withLeft(juce::jmin(design.getRight(), jog.getRight()));
}

void ControllerSurface::drawReadoutLine(juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box,
                                        juce::Justification justification)
{
    g.drawFittedText(text, box.toNearestInt(), justification, 1, 0.7f);
}

juce::String ControllerSurface::bpmText(const DeckProcessor& deck)
{
    // The deck keeps a default grid tempo while it has no track, so its tempo counts only
    // once the analysis found one, as on the deck panels.
    const auto analysis = deck.getBeatDetection();
    const float bpm = analysis != nullptr && analysis->bpm > 0.0f ? deck.getCurrentBPM() : 0.0f;
    // The negated comparison also catches a tempo that is no number; isfinite then rejects
    // infinity.
    if (!(bpm > 0.0f) || !std::isfinite(bpm))
        return "--.- BPM";
    return juce::String(bpm, 1) + " BPM";
}

juce::String ControllerSurface::pitchText(const DeckProcessor& deck)
{
    // Rounded first, so that a change too small to show reads "+0.00%", not "-0.00%".
    double percent = std::round((std::pow(2.0, deck.getPitch() / 1200.0) - 1.0) * 10000.0) / 100.0;
    // Negative zero equals 0.0, so it is replaced by plain zero here, as is a result that is
    // infinite or no number. A pitch of 100.9 cents gives 6.00.
    if (percent == 0.0 || !std::isfinite(percent))
        percent = 0.0;
    auto text = (percent >= 0.0 ? "+" : "") + juce::String(percent, 2) + "%";
    if (const int key = deck.keyShiftSemitones.load(); key != 0)
        text << "  key " << (key > 0 ? "+" : "") << key;
    return text;
}

void ControllerSurface::paintMeterColumn(juce::Graphics& g, juce::Rectangle<float> column, int segments, int greens,
                                         int oranges, float level)
{
    // Each segment loses 18% of its pitch at the top and at the bottom. Ten segments in a column
    // 100 high have a pitch of 10 and bars 6.4 high.
    const float pitch = column.getHeight() / (float)segments;
    const float gap = 0.18f * pitch;
    for (int i = 1; i <= segments; ++i)
    {
        const auto colour = i <= greens ? surface::kPlayGreen : (i <= oranges ? surface::kCueOrange : surface::kRed);
        const bool lit = level >= (float)i / (float)segments * 0.95f;
        g.setColour(lit ? colour : colour.withAlpha(0.12f));
        g.fillRect(column.getX(), column.getBottom() - (float)i * pitch + gap, column.getWidth(),
                   juce::jmax(0.0f, pitch - 2.0f * gap));
    }
}

float ControllerSurface::meterLevel(int deckNumber) const
{
    if (!host.meters)
        return 0.0f;
    float left = 0.0f, right = 0.0f;
    host.meters(deckNumber, left, right);
    // Cleaned before the maximum, because comparisons with a NaN are false and the result would
    // depend on the argument order.
    const auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    return juce::jmax(finite(left), finite(right));
}

void ControllerSurface::resized()
{
    const auto bounds = getLocalBounds().toFloat();
    const float w = bounds.getWidth(), h = bounds.getHeight();
    const float designW = designWidth(), designH = designHeight();
    // A design without a size would divide by zero below; the previous transform stays in force.
    if (designW <= 0.0f || designH <= 0.0f)
        return;
    scaleY = juce::jmin(w / designW, h / designH);
    // A 1000 x 400 design in 1400 x 200 gets scaleY 0.5 and scaleX min(1.25, 1.4) = 1.25, so the
    // plate is 1250 wide with 75 free on each side.
    scaleX = juce::jmin(2.5f * scaleY, w / designW);
    originX = bounds.getX() + w / 2.0f - designW * scaleX / 2.0f;
    originY = bounds.getY() + h / 2.0f - designH * scaleY / 2.0f;
    plateArea = {originX, originY, designW * scaleX, designH * scaleY};

    for (const auto& p : placed)
        p.control->setBounds(toScreen(p.design));
    // Both decks of a side share one jog box. The hidden wheel is placed too, so switching decks
    // needs no new layout.
    for (int i = 0; i < 2 * decksPerSide() && i < 4; ++i)
        if (jogs[(size_t)i] != nullptr)
            jogs[(size_t)i]->setBounds(toScreen(jogDesign(i % 2)));
}

void ControllerSurface::timerCallback()
{
    for (auto* control : controls)
        control->poll();
    tick();
}

void ControllerSurface::pollAll()
{
    for (auto* control : controls)
        control->poll();
}

void ControllerSurface::paint(juce::Graphics& g)
{
    const float m = juce::jmin(scaleX, scaleY);
    g.setColour(surface::kBody);
    g.fillRoundedRectangle(plateArea, 10.0f * m);
    g.setColour(surface::kBodyEdge);
    g.drawRoundedRectangle(plateArea, 10.0f * m, juce::jmax(1.0f, 2.0f * m));

    // Captions are drawn over the plate and the overlay over the captions. All of it lies beneath
    // the child controls, which JUCE paints after this method.
    paintPlate(g);

    // The geometric mean lets caption text grow somewhat with a sideways stretch: scales 1.25 and
    // 0.5 give about 0.79.
    const float s = std::sqrt(scaleX * scaleY);
    g.setColour(surface::kPrint);
    for (const auto& c : captions)
    {
        const auto mapped = toScreenF(c.design);
        const float bw = mapped.getWidth(), bh = mapped.getHeight();
        const float height =
            juce::jmax(4.0f, juce::jmin(juce::jmax(1.0f, 1.05f * bh), juce::jmax(8.0f, 1.35f * c.size * s)));
        g.setFont(juce::Font(height, juce::Font::bold));
        drawWhole(g, c.text, mapped.withSizeKeepingCentre(bw, juce::jmax(height, bh)), c.justification);
    }

    paintOverlay(g);
}

void ControllerSurface::paintOverChildren(juce::Graphics& g)
{
    if (dropSide < 0)
        return;
    auto half =
        dropSide == 1 ? plateArea.withLeft(plateArea.getCentreX()) : plateArea.withWidth(plateArea.getWidth() / 2);
    // The inset is capped at half the size, so a tiny plate cannot give a negative rectangle.
    half = half.reduced(juce::jmin(2.0f, half.getWidth() / 2.0f), juce::jmin(2.0f, half.getHeight() / 2.0f));
    g.setColour(deckColour(sideDeck[dropSide]).withAlpha(0.16f));
    g.fillRoundedRectangle(half, 6.0f * juce::jmin(scaleX, scaleY));
}

void ControllerSurface::setDropSide(int side, bool repaintAlways)
{
    const bool changed = side != dropSide;
    dropSide = side;
    // Enter and exit force a repaint; a move passes false and repaints only when the pointer
    // crosses to the other half.
    if (changed || repaintAlways)
        repaint();
}

bool ControllerSurface::isInterestedInFileDrag(const juce::StringArray& files)
{
    for (const auto& f : files)
        if (panels::playableFile(f))
            return true;
    return false;
}

void ControllerSurface::fileDragEnter(const juce::StringArray&, int x, int)
{
    setDropSide(sideForX(x), true);
}

void ControllerSurface::fileDragMove(const juce::StringArray&, int x, int)
{
    setDropSide(sideForX(x), false);
}

void ControllerSurface::fileDragExit(const juce::StringArray&)
{
    setDropSide(-1, true);
}

void ControllerSurface::filesDropped(const juce::StringArray& files, int x, int)
{
    juce::String path;
    // The first playable file wins and the others are ignored. With none, the path stays empty and
    // takeTrack() only clears the highlight.
    for (const auto& f : files)
        if (panels::playableFile(f))
        {
            path = f;
            break;
        }
    takeTrack(path, x);
}

juce::String ControllerSurface::dragPathOf(const SourceDetails& details)
{
    return panels::dragPath(details.description);
}

bool ControllerSurface::isInterestedInDragSource(const SourceDetails& details)
{
    return panels::playableFile(dragPathOf(details));
}

void ControllerSurface::itemDragEnter(const SourceDetails& details)
{
    setDropSide(sideForX(details.localPosition.x), true);
}

void ControllerSurface::itemDragMove(const SourceDetails& details)
{
    setDropSide(sideForX(details.localPosition.x), false);
}

void ControllerSurface::itemDragExit(const SourceDetails&)
{
    setDropSide(-1, true);
}

void ControllerSurface::itemDropped(const SourceDetails& details)
{
    // Only a playable file loads, whoever calls this.
    const auto path = dragPathOf(details);
    takeTrack(panels::playableFile(path) ? path : juce::String(), details.localPosition.x);
}
} // namespace zorvan
