/*
 * Turns the text of a screen map into windows and controls, and answers questions about how the
 * windows are stacked. The windows keep the map's order, so the searches by title and for the
 * modal window run from the end to return the front-most match. The pointers handed out lead into
 * the windows vector and hold only until it changes, for instance by another parse into the same
 * Screen.
 */
#include "bench/soak/Screen.h"

namespace zorvan::soak
{
const ScreenWindow* Screen::window(int number) const
{
    for (const auto& w : windows)
        if (w.number == number)
            return &w;
    return nullptr;
}

const ScreenWindow* Screen::windowTitled(const juce::String& title) const
{
    for (auto w = windows.rbegin(); w != windows.rend(); ++w)
        if (w->title == title)
            return &*w;
    return nullptr;
}

const ScreenWindow* Screen::modalWindow() const
{
    for (auto w = windows.rbegin(); w != windows.rend(); ++w)
        if (w->modal)
            return &*w;
    return nullptr;
}

// The flag is set after the test, so the given window does not cover its own point. A number that
// is not in the list gives false.
bool Screen::covered(juce::Point<int> point, int windowNumber) const
{
    bool inFront = false;
    for (const auto& w : windows)
    {
        if (inFront && w.bounds.contains(point))
            return true;
        inFront = inFront || w.number == windowNumber;
    }
    return false;
}

bool Screen::parse(const juce::String& text, Screen& screen)
{
    // Cleared first, so text that is refused leaves an empty screen and not the previous one.
    screen = {};
    const auto lines = juce::StringArray::fromLines(text);
    if (lines.isEmpty() || !lines[0].startsWith("map "))
        return false;
    screen.answer = lines[0].substring(4);
    const auto rectangle = [](const juce::StringArray& words, int at)
    {
        return juce::Rectangle<int>(words[at].getIntValue(), words[at + 1].getIntValue(), words[at + 2].getIntValue(),
                                    words[at + 3].getIntValue());
    };
    for (int i = 1; i < lines.size(); ++i)
    {
        // Tabs part the title and value from the rest because these may hold spaces. A missing
        // field reads as an empty string.
        const auto fields = juce::StringArray::fromTokens(lines[i], "\t", {});
        const auto words = juce::StringArray::fromTokens(fields[0], " ", {});
        if (words[0] == "window" && words.size() >= 8)
        {
            ScreenWindow w;
            w.number = words[1].getIntValue();
            w.bounds = rectangle(words, 2);
            w.modal = words[6].containsChar('m');
            w.className = words[7];
            w.title = fields[1];
            screen.windows.push_back(w);
        }
        else if (words.size() >= 8)
        {
            // "3 10 20 80 24 button e A#1" is a button in window 3 at x 10, y 20, 80 wide and 24
            // high. Lines with fewer than eight words are skipped.
            Control c;
            c.window = words[0].getIntValue();
            c.bounds = rectangle(words, 1);
            c.kind = words[5];
            c.flags = words[6];
            c.path = words[7];
            c.title = fields[1];
            c.value = fields[2];
            screen.controls.push_back(c);
        }
    }
    return true;
}

} // namespace zorvan::soak
