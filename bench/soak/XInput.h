#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace zorvan::soak
{
// Real X input through Debian's xdotool: each gesture is one xdotool run whose command
// chain moves the pointer, presses and releases buttons and keys, with short pauses
// where a hand would make them. Every run is handed to the journal before it starts, so
// that the soak's action log can replay it exactly.
//
// Threading: one owner thread.
class XInput
{
public:
    // Receives each xdotool argument list (without "xdotool") as it is run.
    std::function<void(const juce::StringArray&)> journal;

    void click(juce::Point<int> at, int button = 1, int count = 1);
    // Presses at `from`, moves in `steps` even steps to `to` (pausing stepMs between)
    // and releases; `modifier` ("ctrl", "shift" or empty) is held throughout.
    void drag(juce::Point<int> from, juce::Point<int> to, int steps, int stepMs, int button = 1,
              const juce::String& modifier = {});
    // Presses at `from` and moves through the points before releasing.
    void stroke(const std::vector<juce::Point<int>>& points, int stepMs, int button = 1);
    void hold(juce::Point<int> at, int milliseconds);
    // Wheel steps: positive away from the user (up), negative towards.
    void wheel(juce::Point<int> at, int steps);
    // X key names, e.g. "Escape", "ctrl+a", "space".
    void key(const juce::String& keys);
    void type(const juce::String& text);

    // Runs one xdotool argument list as given (replay). False when xdotool failed.
    bool run(const juce::StringArray& arguments);

private:
    static juce::StringArray moveTo(juce::Point<int> at);
};
} // namespace zorvan::soak
