/*
 * Turns mouse and keyboard gestures into xdotool argument lists, one process per gesture. Each
 * gesture method builds its whole command chain, sleeps included, and passes it to run(), which
 * journals the list before running it. Only a direct caller of run() learns whether xdotool
 * succeeded.
 */
#include "bench/soak/XInput.h"

#include "tests/support/Processes.h"

namespace zorvan::soak
{
namespace
{
// xdotool's sleep takes seconds: 25 ms becomes "0.025".
juce::String seconds(int milliseconds)
{
    return juce::String(milliseconds / 1000.0, 3);
}
} // namespace

juce::StringArray XInput::moveTo(juce::Point<int> at)
{
    return {"mousemove", juce::String(at.x), juce::String(at.y)};
}

bool XInput::run(const juce::StringArray& arguments)
{
    if (journal)
        journal(arguments);
    juce::StringArray command{"xdotool"};
    command.addArray(arguments);
    return fixtures::runProgram(command, 20000).exitCode == 0;
}

void XInput::click(juce::Point<int> at, int button, int count)
{
    auto arguments = moveTo(at);
    arguments.addArray({"sleep", "0.03", "click"});
    // The options have to stand before the button number, which ends the click command.
    if (count > 1)
        arguments.addArray({"--repeat", juce::String(count), "--delay", "80"});
    arguments.add(juce::String(button));
    run(arguments);
}

void XInput::drag(juce::Point<int> from, juce::Point<int> to, int steps, int stepMs, int button,
                  const juce::String& modifier)
{
    std::vector<juce::Point<int>> points;
    // At least one step, because steps is a divisor below. Multiplying before dividing makes the
    // last point land exactly on `to`: 10 pixels in 4 steps gives 0, 2, 5, 7, 10.
    steps = std::max(1, steps);
    for (int step = 0; step <= steps; ++step)
        points.push_back(from + (to - from) * step / steps);
    juce::StringArray arguments;
    if (modifier.isNotEmpty())
        arguments.addArray({"keydown", modifier});
    arguments.addArray(moveTo(from));
    arguments.addArray({"sleep", "0.03", "mousedown", juce::String(button)});
    // Starts at 1, since the pointer is already at the first point when the button goes down.
    for (size_t i = 1; i < points.size(); ++i)
    {
        arguments.addArray({"sleep", seconds(stepMs)});
        arguments.addArray(moveTo(points[i]));
    }
    arguments.addArray({"sleep", seconds(stepMs), "mouseup", juce::String(button)});
    if (modifier.isNotEmpty())
        arguments.addArray({"keyup", modifier});
    run(arguments);
}

void XInput::stroke(const std::vector<juce::Point<int>>& points, int stepMs, int button)
{
    // front() below needs at least one point.
    if (points.empty())
        return;
    auto arguments = moveTo(points.front());
    arguments.addArray({"sleep", "0.03", "mousedown", juce::String(button)});
    for (size_t i = 1; i < points.size(); ++i)
    {
        arguments.addArray({"sleep", seconds(stepMs)});
        arguments.addArray(moveTo(points[i]));
    }
    arguments.addArray({"sleep", seconds(stepMs), "mouseup", juce::String(button)});
    run(arguments);
}

void XInput::hold(juce::Point<int> at, int milliseconds)
{
    auto arguments = moveTo(at);
    arguments.addArray({"sleep", "0.03", "mousedown", "1", "sleep", seconds(milliseconds), "mouseup", "1"});
    run(arguments);
}

void XInput::wheel(juce::Point<int> at, int steps)
{
    auto arguments = moveTo(at);
    // X reports the wheel as buttons, 4 for up and 5 for down, so -3 becomes three clicks of
    // button 5.
    arguments.addArray(
        {"sleep", "0.03", "click", "--repeat", juce::String(std::abs(steps)), "--delay", "40", steps > 0 ? "4" : "5"});
    run(arguments);
}

void XInput::key(const juce::String& keys)
{
    // --clearmodifiers lifts modifiers that are held down, so that they do not alter the keys
    // sent.
    run({"key", "--clearmodifiers", keys});
}

void XInput::type(const juce::String& text)
{
    run({"type", "--delay", "40", text});
}
} // namespace zorvan::soak
