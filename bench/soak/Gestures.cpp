/*
 * Builds the functions that turn a chosen control into mouse and key input. Each factory returns a
 * closure holding its own settings; when run, it takes the target, the random source and the
 * shared run state from the step and sends its input through step.input. A closure returns true
 * once it has sent its input. Where a gesture cannot be done it returns false before sending
 * anything, so a refusal leaves the program untouched.
 */
#include "bench/soak/Gestures.h"

#include <cmath>

namespace zorvan::soak::gestures
{
namespace
{
// A random point well inside the control (clicks near an edge may land on a neighbour).
juce::Point<int> inside(SoakStep& step, const Control& control)
{
    // The margin is 3 pixels, or a quarter of the side on small controls: one 8 pixels wide loses
    // 2 on each side and keeps 4. The floor of 1 below is there because nextInt needs a positive
    // bound, even for a control of no size.
    const auto area =
        control.bounds.reduced(std::min(3, control.bounds.getWidth() / 4), std::min(3, control.bounds.getHeight() / 4));
    return {area.getX() + step.random.nextInt(std::max(1, area.getWidth())),
            area.getY() + step.random.nextInt(std::max(1, area.getHeight()))};
}

juce::Point<int> clampToScreen(juce::Point<int> p)
{
    // Drag ends computed from an offset can fall past the screen's edge, so x is held to 1..1918
    // and y to 1..1078.
    return {juce::jlimit(1, 1918, p.x), juce::jlimit(1, 1078, p.y)};
}
} // namespace

Gesture click()
{
    return [](SoakStep& step)
    {
        step.input.click(inside(step, step.target));
        return true;
    };
}

Gesture doubleClick()
{
    return [](SoakStep& step)
    {
        step.input.click(step.target.centre(), 1, 2);
        return true;
    };
}

Gesture rightClick()
{
    return [](SoakStep& step)
    {
        step.input.click(inside(step, step.target), 3);
        return true;
    };
}

Gesture hold(int minimumMs, int maximumMs)
{
    return [=](SoakStep& step)
    {
        step.input.hold(inside(step, step.target), step.between(minimumMs, maximumMs));
        return true;
    };
}

Gesture moveSlider()
{
    return [](SoakStep& step)
    {
        const auto& b = step.target.bounds;
        const auto from = inside(step, step.target);
        juce::Point<int> to;
        // A horizontal slider keeps the y it was pressed at and a vertical one its x, so the drag
        // runs along the track to a random place on it. Anything else is dragged up or down by at
        // most 90 pixels, which may end outside the control.
        switch (step.target.orientation())
        {
        case 'h':
            to = {b.getX() + step.random.nextInt(std::max(1, b.getWidth())), from.y};
            break;
        case 'v':
            to = {from.x, b.getY() + step.random.nextInt(std::max(1, b.getHeight()))};
            break;
        default:
            to = from.translated(0, step.between(-90, 90));
            break;
        }
        step.input.drag(from, clampToScreen(to), step.between(3, 10), step.between(15, 40));
        return true;
    };
}

Gesture resetSlider()
{
    return [](SoakStep& step)
    {
        step.input.click(step.target.centre(), 1, 2);
        return true;
    };
}

Gesture scratch(bool horizontal)
{
    return [=](SoakStep& step)
    {
        const auto& b = step.target.bounds;
        std::vector<juce::Point<int>> points{inside(step, step.target)};
        const int strokes = step.between(2, 8);
        for (int i = 0; i < strokes; ++i)
        {
            // A stroke is at least 10 pixels and at most about a quarter of the control's length:
            // up to 100 on a waveform 400 wide. The floor of 12 keeps the upper limit above the
            // lower one on short controls, where a length of 32 would give 8.
            const int reach = step.between(10, std::max(12, (horizontal ? b.getWidth() : b.getHeight()) / 4));
            const int sign = i % 2 == 0 ? 1 : -1;
            const auto last = points.back();
            auto next = horizontal ? last.translated(sign * reach, 0) : last.translated(0, sign * reach);
            // Each stroke starts where the last one ended, so without this limit unequal strokes
            // could wander off the control. The right and bottom edges are exclusive, hence the 2
            // there against 1 at the left and top.
            next = {juce::jlimit(b.getX() + 1, b.getRight() - 2, next.x),
                    juce::jlimit(b.getY() + 1, b.getBottom() - 2, next.y)};
            points.push_back(next);
        }
        step.input.stroke(points, step.between(20, 70));
        return true;
    };
}

Gesture rightDrag()
{
    return [](SoakStep& step)
    {
        const auto from = inside(step, step.target);
        step.input.drag(from, clampToScreen(from.translated(0, step.between(-60, 60))), 5, 30, 3);
        return true;
    };
}

Gesture spin()
{
    return [](SoakStep& step)
    {
        const auto& b = step.target.bounds;
        const auto centre = b.getCentre().toDouble();
        const double radius = 0.35 * std::min(b.getWidth(), b.getHeight());
        // A circle this small would round to a handful of pixels. A shorter side of 17 gives 5.95
        // and is refused; 18 gives 6.3 and is used.
        if (radius < 6.0)
            return false;
        const double start = step.random.nextDouble() * juce::MathConstants<double>::twoPi;
        // Between 0.5 and 3.5 radians, about 29 to 200 degrees, in either direction. The loop
        // below includes both ends, so count steps make count + 1 points and the last lies exactly
        // at start + sweep.
        const double sweep = (step.random.nextBool() ? 1.0 : -1.0) * (0.5 + 3.0 * step.random.nextDouble());
        const int count = step.between(6, 20);
        std::vector<juce::Point<int>> points;
        for (int i = 0; i <= count; ++i)
        {
            const double angle = start + sweep * i / count;
            points.push_back({juce::roundToInt(centre.x + radius * std::cos(angle)),
                              juce::roundToInt(centre.y + radius * std::sin(angle))});
        }
        step.input.stroke(points, step.between(15, 50));
        return true;
    };
}

Gesture wheel()
{
    return [](SoakStep& step)
    {
        const int steps = step.between(1, 4);
        step.input.wheel(inside(step, step.target), step.random.nextBool() ? steps : -steps);
        return true;
    };
}

Gesture dragStrip(bool vertical)
{
    return [=](SoakStep& step)
    {
        const auto from = step.target.centre();
        const int by = step.between(-120, 120);
        step.input.drag(from, clampToScreen(vertical ? from.translated(0, by) : from.translated(by, 0)), 6, 25);
        return true;
    };
}

Gesture typeWord()
{
    return [](SoakStep& step)
    {
        if (step.state.searchWords.isEmpty())
            return false;
        step.input.click(step.target.centre());
        // Selects what the box already holds, so the typed word replaces it instead of being added
        // to it.
        step.input.key("ctrl+a");
        auto word = step.state.searchWords[step.random.nextInt(step.state.searchWords.size())];
        // Sometimes only the start of it, as someone still typing.
        if (step.random.nextBool())
            word = word.substring(0, step.between(1, word.length()));
        step.input.type(word.toLowerCase());
        return true;
    };
}

Gesture clearText()
{
    return [](SoakStep& step)
    {
        step.input.click(step.target.centre());
        step.input.key("ctrl+a");
        step.input.key("BackSpace");
        return true;
    };
}

Gesture dragOnto(const char* targetPath, const char* targetKinds, bool mayCopy)
{
    return [=](SoakStep& step)
    {
        const auto* onto = step.pick(targetPath, targetKinds, false);
        // When the target path matches the list the drag starts in, as for a track reordered in
        // its crate, the pick can be the dragged row itself; that would be no drag at all.
        if (onto == nullptr || onto == &step.target)
            return false;
        // About one drag in three copies. Without mayCopy the random number is not drawn.
        const bool copy = mayCopy && step.random.nextInt(3) == 0;
        step.input.drag(step.target.centre(), onto->centre(), step.between(6, 14), step.between(20, 45), 1,
                        copy ? "ctrl" : "");
        return true;
    };
}

Gesture dragByGrip(const char* targetPath, const char* targetKinds)
{
    return [=](SoakStep& step)
    {
        const auto* onto = step.pick(targetPath, targetKinds);
        if (onto == nullptr || onto == &step.target)
            return false;
        // Pressed 6 pixels in from the left edge at mid-height, where the grip is; a press at the
        // centre would miss it.
        const auto grip = juce::Point<int>(step.target.bounds.getX() + 6, step.target.bounds.getCentreY());
        step.input.drag(grip, onto->centre(), step.between(6, 12), step.between(20, 45));
        return true;
    };
}

Gesture toggleRecording()
{
    return [](SoakStep& step)
    {
        auto& state = step.state;
        // Both conditions hold back a click: 5 s after the last one it is too early, and after 25
        // s it is still refused while that click is pending. The flag is only set here, never
        // cleared.
        if (state.nowMs() - state.lastRecordToggleMs < 20000.0 || state.recordClickPending)
            return false;
        step.input.click(step.target.centre());
        state.lastRecordToggleMs = state.nowMs();
        state.recordClickPending = true;
        return true;
    };
}

Gesture pressKey(std::vector<const char*> keys)
{
    return [=](SoakStep& step)
    {
        // The list must not be empty, since nextInt needs a positive bound. Only the pointers are
        // kept, so the names must outlive the gesture, as string literals do.
        step.input.key(keys[(size_t)step.random.nextInt((int)keys.size())]);
        return true;
    };
}

Gesture chooseTrack()
{
    return [](SoakStep& step)
    {
        if (step.state.trackPaths.isEmpty())
            return false;
        step.input.click(step.target.centre());
        step.input.key("ctrl+a");
        step.input.type(step.state.trackPaths[step.random.nextInt(step.state.trackPaths.size())]);
        step.input.key("Return");
        return true;
    };
}

Gesture homeRow(Gesture inner)
{
    return [=](SoakStep& step)
    {
        // The browser shows the folder it lists by its path: nothing outside the private
        // HOME is opened, planned into crates or imported.
        const auto home = step.state.home.getFullPathName() + "/";
        // The first label in the row's window that starts with "/" decides; with none, the row is
        // left alone. The slash added to both paths makes the match end at a folder name: for a
        // HOME of "/tmp/h", "/tmp/h" and "/tmp/h/a" pass but "/tmp/h2" does not.
        for (const auto& control : step.screen.controls)
            if (control.window == step.target.window && control.kind == "label" && control.title.startsWith("/"))
                return (control.title + "/").startsWith(home) && inner(step);
        return false;
    };
}

Gesture closeWindow()
{
    return [](SoakStep& step)
    {
        const auto* window = step.screen.window(step.target.window);
        if (window == nullptr)
            return false;
        // The click has to come before the key, because the key call names no window.
        step.input.click(window->bounds.getTopLeft().translated(2, 2));
        step.input.key("Escape");
        return true;
    };
}
} // namespace zorvan::soak::gestures
