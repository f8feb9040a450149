// The live parts of a controller picture and the builders that place them. Every kind
// sends through the host's act callback with its ids resolved for its side, and shows
// only what its poll last read back through the host's read callback.
#include "app/surfaces/ControllerSurface.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/controllers/MidiMap.h"
#include "engine/deck/DeckProcessor.h"

#include <cmath>

namespace zorvan
{
using panels::deckColour;
namespace
{
// Compared with a key's unresolved action, "#" included, so one test matches the sampler mode key
// on either side.
const char* const samplerModeAction = "deck#.mode.sampler";

bool isPopupClick(const juce::MouseEvent& e)
{
    return e.mods.isPopupMenu();
}

// A read-back as drawn: within 0..1 (an infinity clamps like any other value out of
// range), and 0 when it is no number.
float shown(float value)
{
    return std::isnan(value) ? 0.0f : juce::jlimit(0.0f, 1.0f, value);
}

void sendAction(ControllerSurface& surface, const juce::String& action, int side, float value)
{
    // An empty id or a missing callback sends nothing, so callers can pass inert controls' actions
    // without checking them first.
    if (action.isNotEmpty() && surface.getHost().act)
        surface.getHost().act(surface.resolve(action, side), value);
}

float readState(const ControllerSurface& surface, const juce::String& action, int side)
{
    // With nothing to read, the state counts as 0: a key stays dark and a fader rests at its
    // minimum.
    if (action.isEmpty() || !surface.getHost().read)
        return 0.0f;
    return shown(surface.getHost().read(surface.resolve(action, side)));
}

// Angles clockwise from twelve o'clock, as juce::Path's arcs take them.
constexpr float knobStart = 1.25f * juce::MathConstants<float>::pi;
constexpr float knobTravel = 1.5f * juce::MathConstants<float>::pi;

juce::Rectangle<float> centredSquare(juce::Rectangle<float> bounds, float side)
{
    return juce::Rectangle<float>(side, side).withCentre(bounds.getCentre());
}
} // namespace

// --- Builders ---------------------------------------------------------------------------

void ControllerSurface::addControl(Control* control, juce::Rectangle<float> design)
{
    // The array takes ownership here. `placed` keeps a bare pointer to the same control, so a
    // control must not leave the array while its entry remains.
    controls.add(control);
    placed.push_back({control, design});
    addAndMakeVisible(control);
    // Uses whatever transform is current, which is the identity before the first layout; resized()
    // places every entry again from its design box.
    control->setBounds(toScreen(design));
}

void ControllerSurface::describe(Control& control, int side, const juce::String& action,
                                 const juce::String& shiftAction)
{
    // A key without an action gets no tooltip, even if it has a shifted one.
    if (action.isEmpty())
        return;
    const int at = side < 0 ? -1 : side;
    auto text = MidiMap::describeAction(resolve(action, at));
    if (shiftAction.isNotEmpty())
        text << "\nshift: " << MidiMap::describeAction(resolve(shiftAction, at));
    control.setTooltip(text);
}

void ControllerSurface::addButton(int side, const juce::String& label, const juce::String& action,
                                  const juce::String& shiftAction, juce::Rectangle<float> design, int shape,
                                  juce::Colour colour, bool momentary, float value)
{
    // The raw pointer is owned by nobody until addControl() stores it, so that call must stay at
    // the end. The other builders follow the same pattern.
    auto* b = new Button(*this, side);
    b->label = label;
    b->action = action;
    b->shiftAction = shiftAction;
    b->shape = shape;
    b->colour = colour;
    b->momentary = momentary;
    b->value = value;
    describe(*b, side, action, shiftAction);
    addControl(b, design);
}

void ControllerSurface::addShiftKey(int side, const juce::String& label, juce::Rectangle<float> design, int shape,
                                    juce::Colour colour)
{
    auto* b = new Button(*this, side);
    // This key has no action id. The flag alone makes it toggle the latch, count as active and
    // light while the latch is armed.
    b->isShiftKey = true;
    b->label = label;
    b->shape = shape;
    b->colour = colour;
    b->setTooltip("shift - arms the next control's second function (or hold Shift on the keyboard)");
    addControl(b, design);
}

void ControllerSurface::addPad(int side, const juce::String& action, const juce::String& shiftAction,
                               juce::Rectangle<float> design, juce::Colour colour)
{
    auto* b = new Button(*this, side);
    b->isPad = true;
    b->action = action;
    b->shiftAction = shiftAction;
    b->shape = 2;
    b->colour = colour;
    // A pad reports its release as well as its press, so the host receives 1 on the way down and 0
    // on the way up.
    b->momentary = true;
    b->value = 1.0f;
    describe(*b, side, action, shiftAction);
    addControl(b, design);
}

void ControllerSurface::addKnob(int side, const juce::String& action, float defaultValue, juce::Colour colour,
                                juce::Rectangle<float> design, const juce::String& tooltip)
{
    auto* k = new Knob(*this, side);
    k->action = action;
    k->defaultValue = defaultValue;
    k->colour = colour;
    if (tooltip.isNotEmpty())
        k->setTooltip(tooltip);
    addControl(k, design);
}

void ControllerSurface::addFader(int side, const juce::String& action, bool vertical, bool inverted, float defaultValue,
                                 juce::Rectangle<float> design, const juce::String& tooltip)
{
    auto* f = new Fader(*this, side);
    f->action = action;
    f->vertical = vertical;
    f->inverted = inverted;
    f->defaultValue = defaultValue;
    if (tooltip.isNotEmpty())
        f->setTooltip(tooltip);
    addControl(f, design);
}

void ControllerSurface::addEncoder(int side, const juce::String& turnAction, const juce::String& shiftTurnAction,
                                   const juce::String& pushAction, juce::Rectangle<float> design,
                                   const juce::String& tooltip)
{
    auto* e = new Encoder(*this, side);
    e->turnAction = turnAction;
    e->shiftTurnAction = shiftTurnAction;
    e->pushAction = pushAction;
    if (tooltip.isNotEmpty())
        e->setTooltip(tooltip);
    addControl(e, design);
}

void ControllerSurface::addStrip(int side, juce::Rectangle<float> design, const juce::String& tooltip)
{
    auto* s = new Strip(*this, side);
    if (tooltip.isNotEmpty())
        s->setTooltip(tooltip);
    addControl(s, design);
}

void ControllerSurface::addSwitch(int side, juce::Rectangle<float> design, const juce::String& tooltip)
{
    auto* s = new Switch(*this, side);
    if (tooltip.isNotEmpty())
        s->setTooltip(tooltip);
    addControl(s, design);
}

void ControllerSurface::caption(const juce::String& text, juce::Rectangle<float> design, float size,
                                juce::Justification justification)
{
    // Captions are plain data drawn by the surface's paint(), not components, so they take no
    // mouse input and are not polled.
    captions.push_back({text, design, size, justification});
}

// --- Button -----------------------------------------------------------------------------

void ControllerSurface::Button::mouseDown(const juce::MouseEvent& e)
{
    if (isShiftKey)
    {
        // A second click disarms the latch again. `pressed` stays false, so the release that
        // follows sends nothing.
        surface.setShiftArmed(!surface.isShiftArmed());
        return;
    }
    const bool popup = isPopupClick(e);
    if (popup && action == samplerModeAction)
    {
        // A secondary click on the sampler mode key selects the mode and opens the dock in one go.
        // It returns before a press is recorded, so there is no release to send and an armed latch
        // stays armed.
        sendAction(surface, action, side, value);
        if (surface.getHost().openSampler)
            surface.getHost().openSampler();
        return;
    }

    const bool armed = surface.isShiftArmed();
    // The latch, the keyboard's Shift and a secondary click each select the second action. A key
    // without one falls back to its plain action in all three cases.
    const auto& id = shiftAction.isNotEmpty() && (armed || e.mods.isShiftDown() || popup) ? shiftAction : action;
    // A key that has nothing to send leaves the latch armed for the next one.
    if (id.isEmpty())
        return;
    // The resolved id is kept for the release. If the side moves from deck 1 to deck 3 while the
    // key is held, or the latch drops, the 0 still goes to the id that received the press.
    pressedAction = surface.resolve(id, side);
    pressed = true;
    if (surface.getHost().act)
        surface.getHost().act(pressedAction, value);
    repaint();
    // The latch lasts exactly one key press that sends something.
    if (armed)
        surface.setShiftArmed(false);
}

void ControllerSurface::Button::mouseUp(const juce::MouseEvent&)
{
    // Ignores the release after a click that sent no press: the SHIFT key, an inert key or the
    // sampler shortcut.
    if (!pressed)
        return;
    pressed = false;
    if (momentary && surface.getHost().act)
        surface.getHost().act(pressedAction, 0.0f);
    pressedAction.clear();
    repaint();
}

void ControllerSurface::Button::mouseDoubleClick(const juce::MouseEvent& e)
{
    // The mode action has already gone out through mouseDown(), so only the dock is left to open.
    // A secondary click is excluded because mouseDown() opened the dock for it.
    if (!isPopupClick(e) && action == samplerModeAction && surface.getHost().openSampler)
        surface.getHost().openSampler();
}

void ControllerSurface::Button::poll()
{
    float state = readState(surface, action, side);
    // A pad-mode key lights for either of its two modes.
    if (shiftAction != action && shiftAction.startsWith("deck#.mode."))
        state = juce::jmax(state, readState(surface, shiftAction, side));
    const auto shownColour = isPad ? padColour() : colour;
    const bool latch = isShiftKey && surface.isShiftArmed();
    // lastState starts at -1, below anything readState() returns, so the first poll always
    // repaints. Colour is part of the test because a pad can change colour while its state stays
    // the same.
    if (state == lastState && shownColour == lastColour && latch == lastShift)
        return;
    lastState = state;
    lastColour = shownColour;
    lastShift = latch;
    repaint();
}

juce::Colour ControllerSurface::Button::padColour() const
{
    const auto& host = surface.getHost();
    if (host.padColour && action.isNotEmpty())
        if (const auto argb = host.padColour(surface.resolve(action, side)); argb != 0)
            return juce::Colour((juce::uint32)argb);

    // Without a colour of its own a pad shows its deck's pad mode.
    const auto deck = "deck" + juce::String(surface.getSideDeck(side)) + ".";
    // The modes are asked in the order below and the first one above 0.5 decides, so roll wins if
    // two read as on. These ids carry the deck number already and need no resolve().
    const auto modeOn = [&](const char* mode) { return host.read && shown(host.read(deck + mode)) > 0.5f; };
    if (modeOn("mode.roll"))
        return surface::kBlue;
    if (modeOn("mode.slicer"))
        return surface::kRed;
    if (modeOn("mode.sampler"))
        return surface::kPurple;
    if (modeOn("mode.loop"))
        return surface::kPlayGreen;
    if (modeOn("mode.stems"))
        return theme::stems;
    return surface::kCueOrange;
}

bool ControllerSurface::Button::isLit() const
{
    // A held key lights at once, without waiting for the next poll to report the new state.
    return pressed || lastState > 0.5f || (isShiftKey && surface.isShiftArmed());
}

bool ControllerSurface::Button::isActive() const
{
    return action.isNotEmpty() || isShiftKey;
}

void ControllerSurface::Button::paint(juce::Graphics& g)
{
    auto r = getLocalBounds().toFloat().reduced(1.0f);
    const bool lit = isLit();
    const bool active = isActive();
    // lastColour is transparent until the first poll has stored one; a pad painted before that
    // asks for its colour directly.
    const auto faceColour = isPad ? (lastColour.isTransparent() ? padColour() : lastColour) : colour;

    float corner = 3.0f;
    if (shape == 2)
    {
        corner = 0.08f * r.getWidth();
    }
    else if (shape == 1)
    {
        corner = 0.5f * r.getHeight();
        const float side = juce::jmin(r.getWidth(), r.getHeight());
        // A round key becomes a true circle when it has no label or its shorter side is at least
        // 22 pixels. A labelled key of 60 x 18 stays a pill, which keeps its width for the text;
        // at 60 x 30 it becomes a circle 30 across.
        if (label.isEmpty() || side >= 22.0f)
        {
            r = centredSquare(r, side);
            corner = side / 2.0f;
        }
    }

    g.setColour(surface::kRubber);
    g.fillRoundedRectangle(r, corner);
    if (lit && active)
    {
        g.setColour(faceColour.withAlpha(isPad ? 0.85f : 0.9f));
        const float inset = isPad ? 2.0f : 1.0f;
        // The corner shrinks by the same inset as the face, which keeps the rubber rim evenly wide
        // around the bend.
        g.fillRoundedRectangle(r.reduced(inset), juce::jmax(0.0f, corner - inset));
    }

    const float m = juce::jmin(surface.getScaleX(), surface.getScaleY());
    // Inert keys get a neutral edge, lit ones a brighter form of their colour and unlit ones a
    // dimmed form, so a dark key still shows which colour it will light in.
    const juce::Colour outline =
        !active ? surface::kRubberEdge : (lit ? faceColour.brighter(0.3f) : faceColour.withAlpha(0.45f));
    g.setColour(outline);
    g.drawRoundedRectangle(r, corner, juce::jmax(1.0f, (lit ? 1.4f : 1.0f) * m));

    if (label.isEmpty())
        return;
    // A one-glyph label ("-", "+", "<") is at most about 0.6 em wide: sizing it like a word
    // would shrink the sign on a narrow key to a dot.
    const float perWidth = label.length() == 1 ? 1.6f : juce::jmax(2.5f, 0.58f * (float)label.length());
    // Four letters count as 2.5 heights wide, so a key 40 wide allows 16; if it is 20 high, 0.62 x
    // 20 = 12.4 is the smaller and wins. Eight letters count as 4.64 and come down to about 8.6.
    const float byWidth = r.getWidth() / perWidth;
    const float byHeight = r.getHeight() * (shape == 1 ? 0.32f : 0.62f);
    const float height = juce::jlimit(8.0f, 16.0f, juce::jmin(byWidth, byHeight));
    g.setFont(juce::Font(height, juce::Font::bold));
    if (!active)
        g.setColour(surface::kPrint.withAlpha(0.4f));
    else if (lit)
        g.setColour(juce::Colours::black.withAlpha(0.85f));
    else
        g.setColour(colour.interpolatedWith(surface::kWhite, 0.35f));
    // A lone hyphen is drawn as the minus sign, which is as wide as the "+" beside it.
    const auto shown = label == "-" ? juce::String(juce::CharPointer_UTF8("\xe2\x88\x92")) : label;
    g.drawFittedText(shown, r.reduced(2.0f).toNearestInt(), juce::Justification::centred, 2, 0.8f);
}

// --- Knob -------------------------------------------------------------------------------

void ControllerSurface::Knob::mouseDown(const juce::MouseEvent&)
{
    // Before the first poll the value is -1. Reading it now keeps the drag from starting below the
    // minimum.
    if (value < 0.0f)
        poll();
    dragStart = value;
}

void ControllerSurface::Knob::mouseDrag(const juce::MouseEvent& e)
{
    // 160 pixels up turn the knob from nothing to full.
    const float dy = (float)e.getDistanceFromDragStartY();
    // The distance is measured from the press and up is negative: a knob at 0.5 dragged 40 pixels
    // up sends 0.5 + 0.25 = 0.75. Working from dragStart keeps read-backs during the drag from
    // adding to it.
    sendAction(surface, action, side, juce::jlimit(0.0f, 1.0f, dragStart - dy / 160.0f));
}

void ControllerSurface::Knob::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    // A wheel delta of 0.2 moves the value by 0.03. The jmax treats a knob not yet polled, at -1,
    // as standing at 0.
    sendAction(surface, action, side, juce::jlimit(0.0f, 1.0f, juce::jmax(0.0f, value) + 0.15f * wheel.deltaY));
}

void ControllerSurface::Knob::mouseDoubleClick(const juce::MouseEvent&)
{
    sendAction(surface, action, side, defaultValue);
}

void ControllerSurface::Knob::poll()
{
    // An inert knob rests at 0.5, so its pointer stands straight up.
    const float now = action.isNotEmpty() ? readState(surface, action, side) : 0.5f;
    // `value` changes only together with a repaint, so a slow drift adds up against the last drawn
    // value until it passes the tolerance.
    if (value >= 0.0f && std::abs(now - value) <= 0.002f)
        return;
    value = now;
    repaint();
}

void ControllerSurface::Knob::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float m = juce::jmax(0.0f, juce::jmin(bounds.getWidth(), bounds.getHeight()) - 4.0f);
    const float radius = m / 2.0f;
    const auto c = bounds.getCentre();
    const float a = value < 0.0f ? knobStart : knobStart + juce::jmin(1.0f, value) * knobTravel;
    const float arcRadius = 0.92f * radius;
    const float stroke = juce::jmax(1.5f, 0.12f * radius);

    juce::Path track;
    track.addCentredArc(c.x, c.y, arcRadius, arcRadius, 0.0f, knobStart, knobStart + knobTravel, true);
    g.setColour(surface::kRubberEdge);
    g.strokePath(track, juce::PathStrokeType(stroke));

    const bool active = action.isNotEmpty();
    if (active)
    {
        // Centred knobs draw their value from the top, the others from the minimum.
        const float from = std::abs(defaultValue - 0.5f) < 0.01f ? 2.0f * juce::MathConstants<float>::pi : knobStart;
        // Skips an arc of no length. A centred knob at 0.75 has a = 2.375 pi and draws from 2 pi
        // to there; at 0.25 it draws from 1.625 pi up to 2 pi, which is why the ends are sorted
        // below.
        if (std::abs(a - from) > 0.0001f)
        {
            juce::Path arc;
            arc.addCentredArc(c.x, c.y, arcRadius, arcRadius, 0.0f, juce::jmin(a, from), juce::jmax(a, from), true);
            g.setColour(colour);
            g.strokePath(arc, juce::PathStrokeType(stroke));
        }
    }

    g.setColour(surface::kRubber.brighter(0.15f));
    g.fillEllipse(juce::Rectangle<float>(1.6f * radius, 1.6f * radius).withCentre(c));

    juce::Path pointer;
    pointer.addRoundedRectangle(c.x - 0.05f * radius, c.y - 0.78f * radius, 0.1f * radius, 0.4f * radius,
                                0.05f * radius);
    // The pointer is built at twelve o'clock and then turned about the centre by the same angle
    // that ends the arc.
    pointer.applyTransform(juce::AffineTransform::rotation(a, c.x, c.y));
    g.setColour(active ? surface::kWhite : surface::kPrint.withAlpha(0.35f));
    g.fillPath(pointer);
}

// --- Fader ------------------------------------------------------------------------------

void ControllerSurface::Fader::moveTo(juce::Point<float> at)
{
    float v;
    if (vertical)
    {
        const float thumb = 0.55f * (float)getWidth();
        // The thumb's centre goes to the mouse. A fader 40 wide and 222 high has a thumb of 22 and
        // a travel of 200, so y = 61 gives (61 - 11) / 200 = 0.25, or 0.75 when inverted. paint()
        // must use the same 0.55 or the thumb would miss the pointer.
        const float p = (at.y - thumb / 2.0f) / juce::jmax(1.0f, (float)getHeight() - thumb);
        v = inverted ? 1.0f - p : p;
    }
    else
    {
        const float thumb = 0.55f * (float)getHeight();
        v = (at.x - thumb / 2.0f) / juce::jmax(1.0f, (float)getWidth() - thumb);
    }
    // The half thumb at each end lies outside 0..1 before this clamp, so both extremes are easy to
    // reach exactly.
    sendAction(surface, action, side, juce::jlimit(0.0f, 1.0f, v));
}

void ControllerSurface::Fader::mouseDown(const juce::MouseEvent& e)
{
    moveTo(e.position);
}

void ControllerSurface::Fader::mouseDrag(const juce::MouseEvent& e)
{
    moveTo(e.position);
}

void ControllerSurface::Fader::mouseDoubleClick(const juce::MouseEvent&)
{
    sendAction(surface, action, side, defaultValue);
}

void ControllerSurface::Fader::poll()
{
    const float now = readState(surface, action, side);
    // A negative value means never polled and forces the first repaint, even when the state read
    // is 0.
    if (value >= 0.0f && std::abs(now - value) <= 0.001f)
        return;
    value = now;
    repaint();
}

void ControllerSurface::Fader::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float w = b.getWidth(), h = b.getHeight();
    // Draws a fader that has not been polled, at -1, in its zero position.
    const float v = juce::jlimit(0.0f, 1.0f, value);
    const bool centred = std::abs(defaultValue - 0.5f) < 0.01f;
    const juce::Colour thumbColour(0xFF3B3D44u);

    if (vertical)
    {
        const float thumb = 0.55f * w;
        const float slotW = juce::jmax(3.0f, 0.16f * w);
        g.setColour(juce::Colours::black);
        // The slot is one thumb shorter than the fader and centred, so it runs between the two end
        // positions of the thumb's centre.
        g.fillRoundedRectangle(juce::Rectangle<float>(slotW, juce::jmax(0.0f, h - thumb)).withCentre(b.getCentre()),
                               2.0f);
        if (centred)
        {
            g.setColour(surface::kPrint.withAlpha(0.5f));
            g.fillRect(b.getX(), b.getCentreY() - 0.5f, w, 1.0f);
        }
        // The inverse of moveTo(): an inverted fader at 1 puts the thumb at the top, a plain one
        // at the bottom.
        const float top = (h - thumb) * (inverted ? 1.0f - v : v);
        const juce::Rectangle<float> t(b.getX(), b.getY() + top, w, thumb);
        g.setColour(thumbColour);
        g.fillRoundedRectangle(t, 2.0f);
        g.setColour(surface::kWhite);
        g.fillRect(t.getX() + 2.0f, t.getCentreY() - 1.0f, juce::jmax(0.0f, w - 4.0f), 2.0f);
    }
    else
    {
        const float thumb = 0.55f * h;
        const float slotH = juce::jmax(3.0f, 0.16f * h);
        g.setColour(juce::Colours::black);
        g.fillRoundedRectangle(juce::Rectangle<float>(juce::jmax(0.0f, w - thumb), slotH).withCentre(b.getCentre()),
                               2.0f);
        if (centred)
        {
            g.setColour(surface::kPrint.withAlpha(0.5f));
            g.fillRect(b.getCentreX() - 0.5f, b.getY(), 1.0f, h);
        }
        const juce::Rectangle<float> t(b.getX() + (w - thumb) * v, b.getY(), thumb, h);
        g.setColour(thumbColour);
        g.fillRoundedRectangle(t, 2.0f);
        g.setColour(surface::kWhite);
        g.fillRect(t.getCentreX() - 1.0f, t.getY() + 2.0f, 2.0f, juce::jmax(0.0f, h - 4.0f));
    }
}

// --- Encoder ----------------------------------------------------------------------------

void ControllerSurface::Encoder::turn(float step, const juce::ModifierKeys& modifiers)
{
    const bool shifted = shiftTurnAction.isNotEmpty() && (surface.isShiftArmed() || modifiers.isShiftDown());
    // Turning reads the SHIFT latch without clearing it, so a whole series of steps stays shifted
    // until a key press or the SHIFT key disarms it.
    sendAction(surface, shifted ? shiftTurnAction : turnAction, side, step);
}

void ControllerSurface::Encoder::mouseDown(const juce::MouseEvent& e)
{
    anchorY = e.position.y;
    dragged = false;
}

void ControllerSurface::Encoder::mouseDrag(const juce::MouseEvent& e)
{
    // Every 14 pixels of vertical travel make one step; down is forward.
    while (std::abs(e.position.y - anchorY) >= 14.0f)
    {
        const float step = e.position.y > anchorY ? 1.0f : -1.0f;
        // The anchor moves by whole steps, which carries the remainder over. A drag 30 pixels down
        // sends two steps and leaves 2 pixels towards the third.
        anchorY += 14.0f * step;
        turn(step, e.mods);
        dragged = true;
    }
}

void ControllerSurface::Encoder::mouseUp(const juce::MouseEvent&)
{
    // The push goes out on release, and only if no step was made; a movement under 14 pixels still
    // counts as a push. No 0 follows it.
    if (!dragged)
        sendAction(surface, pushAction, side, 1.0f);
}

void ControllerSurface::Encoder::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheel.deltaY == 0.0f)
        return;
    // Only the direction counts, so each wheel event makes one step whatever its size. A negative
    // delta is forward, as dragging down is.
    turn(wheel.deltaY < 0.0f ? 1.0f : -1.0f, e.mods);
}

void ControllerSurface::Encoder::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float m = juce::jmax(0.0f, juce::jmin(b.getWidth(), b.getHeight()) - 4.0f);
    const auto disc = centredSquare(b, m);
    g.setColour(surface::kRubberEdge);
    g.fillEllipse(disc);
    g.setColour(surface::kRubber.brighter(0.1f));
    g.fillEllipse(disc.reduced(0.08f * m));
    g.setColour(surface::kPrint.withAlpha(0.35f));
    const auto c = b.getCentre();
    for (int i = 0; i < 16; ++i)
    {
        const float angle = (float)i * juce::MathConstants<float>::pi / 8.0f;
        // Zero points up and angles run clockwise, since y grows downwards. The sixteen marks are
        // 22.5 degrees apart and do not turn, because an endless encoder has no position to show.
        const juce::Point<float> direction(std::sin(angle), -std::cos(angle));
        g.drawLine({c + direction * (0.3f * m), c + direction * (0.42f * m)}, 1.0f);
    }
}

// --- Strip ------------------------------------------------------------------------------

void ControllerSurface::Strip::seek(float x)
{
    // A click at x = 100 on a strip 400 wide sends 0.25. Dragging past an end holds at 0 or 1, and
    // the jmax avoids a division by zero width.
    sendAction(surface, "deck#.needle.always", side, juce::jlimit(0.0f, 1.0f, x / juce::jmax(1.0f, (float)getWidth())));
}

void ControllerSurface::Strip::mouseDown(const juce::MouseEvent& e)
{
    // The touch is announced before the first position and withdrawn in mouseUp() after the last,
    // so every seek falls between the two.
    sendAction(surface, "deck#.needle.touch", side, 1.0f);
    seek(e.position.x);
}

void ControllerSurface::Strip::mouseDrag(const juce::MouseEvent& e)
{
    seek(e.position.x);
}

void ControllerSurface::Strip::mouseUp(const juce::MouseEvent&)
{
    sendAction(surface, "deck#.needle.touch", side, 0.0f);
}

void ControllerSurface::Strip::poll()
{
    // The deck is fetched on each poll, so the strip follows its side's switch. The callback is
    // not checked here because start() builds and polls nothing without it.
    auto& deck = surface.getHost().deck(surface.getSideDeck(side));
    const juce::String path(deck.getCurrentTrackPath());
    // In whole tenths the position changes about ten times a second at normal speed, so most of
    // the 30 polls need no repaint.
    const int tenths = (int)std::floor(deck.getPositionSeconds() * 10.0);
    const double length = deck.getTrackLengthSeconds();
    if (path == trackPath && tenths == positionTenths && length == lengthSeconds)
        return;
    trackPath = path;
    positionTenths = tenths;
    lengthSeconds = length;
    repaint();
}

void ControllerSurface::Strip::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    const int deckNumber = surface.getSideDeck(side);
    const auto colour = deckColour(deckNumber);

    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(b, 3.0f);
    g.setColour(surface::kPrint.withAlpha(0.35f));
    for (int i = 1; i <= 19; ++i)
    {
        // Nineteen ticks divide the strip into twentieths; the 5th, 10th and 15th are taller and
        // mark the quarters.
        const float tick = (i % 5 == 0 ? 0.35f : 0.18f) * h;
        g.fillRect(x + (float)i * w / 20.0f, y + h - tick, 1.0f, tick);
    }

    // The jmax turns the -1 from before the first poll, or a position ahead of the track's start,
    // into zero.
    const double position = juce::jmax(0, positionTenths) / 10.0;
    // Without a track length the progress is 0, which also avoids dividing by zero.
    const float f = lengthSeconds > 0.0 ? (float)juce::jlimit(0.0, 1.0, position / lengthSeconds) : 0.0f;
    g.setColour(colour.withAlpha(0.22f));
    g.fillRoundedRectangle(x, y, f * w, h, 3.0f);
    g.setColour(colour);
    g.fillRect(x + f * w - 1.0f, y, 2.0f, h);

    const juce::Rectangle<float> text(x + 6.0f, y + 2.0f, juce::jmax(0.0f, w - 12.0f), juce::jmax(0.0f, h - 4.0f));
    const float fontHeight = juce::jlimit(9.0f, 16.0f, 0.36f * h);
    auto rest = text;
    const char* const letters[] = {"A", "B", "C", "D"};
    g.setFont(juce::Font(fontHeight, juce::Font::bold));
    g.drawText(letters[juce::jlimit(1, 4, deckNumber) - 1],
               rest.removeFromLeft(juce::jmin(text.getWidth(), 1.1f * fontHeight)), juce::Justification::centredLeft,
               false);

    g.setColour(surface::kWhite);
    g.setFont(juce::Font(0.9f * fontHeight));
    // The letter has taken its part from the left and the time now takes its own from the right;
    // the name gets what is left, so the three cannot overlap.
    const auto remainingArea = rest.removeFromRight(juce::jmin(rest.getWidth(), 3.2f * fontHeight));
    if (lengthSeconds > 0.0)
    {
        // A track of 200 s at 74.5 s has 125.5 s left, cut to 125 and shown as "-2:05".
        const int left = juce::jmax(0, (int)std::floor(lengthSeconds - position));
        g.drawText("-" + juce::String(left / 60) + ":" + juce::String(left % 60).paddedLeft('0', 2), remainingArea,
                   juce::Justification::centredRight, false);
    }
    const auto name =
        trackPath.isEmpty() ? juce::String("no track") : juce::File(trackPath).getFileNameWithoutExtension();
    // The last argument allows an ellipsis, so a long name is shortened rather than cut through a
    // letter.
    g.drawText(name, rest, juce::Justification::centredLeft, true);
}

// --- Switch -----------------------------------------------------------------------------

void ControllerSurface::Switch::mouseDown(const juce::MouseEvent& e)
{
    // The left side chooses between 1 and 3, the right between 2 and 4. On the right side, a click
    // at 35 of 60 pixels gives 2 + 2 = 4.
    const int deck = (side == 0 ? 1 : 2) + (e.position.x >= (float)getWidth() / 2.0f ? 2 : 0);
    if (surface.getHost().act)
        surface.getHost().act("deck" + juce::String(deck) + ".select", 1.0f);
    // The host hears of the choice first, then the surface moves its side, after which "#" in that
    // side's ids stands for the new deck.
    surface.setSideDeck(side, deck);
}

void ControllerSurface::Switch::poll()
{
    const int deck = surface.getSideDeck(side);
    // shownDeck starts at 0, which is no deck, so the first poll always repaints.
    if (deck == shownDeck)
        return;
    shownDeck = deck;
    repaint();
}

void ControllerSurface::Switch::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    const float h = b.getHeight();
    g.setColour(juce::Colours::black);
    g.fillRoundedRectangle(b, h / 2.0f);

    const int deck = surface.getSideDeck(side);
    const bool rightHalfLit = (side == 0 && deck == 3) || (side != 0 && deck == 4);
    auto left = b.withWidth(b.getWidth() / 2.0f);
    auto right = b.withLeft(b.getCentreX());
    g.setColour(deckColour(deck).withAlpha(0.9f));
    // The inset takes 3 off the height, and the radius is half of the rest: a switch 20 high gets
    // a lit half 17 high with corners of 8.5, so its ends stay fully round.
    g.fillRoundedRectangle((rightHalfLit ? right : left).reduced(1.5f), juce::jmax(0.0f, (h - 3.0f) / 2.0f));

    const int base = side == 0 ? 1 : 2;
    g.setFont(juce::Font(juce::jlimit(7.0f, 13.0f, 0.7f * h), juce::Font::bold));
    // The number on the lit half is black to stand out from the deck colour; the other is printed
    // dim on the black body.
    g.setColour(rightHalfLit ? surface::kPrint : juce::Colours::black);
    g.drawText(juce::String(base), left, juce::Justification::centred, false);
    g.setColour(rightHalfLit ? juce::Colours::black : surface::kPrint);
    g.drawText(juce::String(base + 2), right, juce::Justification::centred, false);
}
} // namespace zorvan
