/*
 * Chooses what a soak run does next: a line of the weighted action table and a control on the
 * current screen for it. candidates() first drops the controls that can't or mustn't be used, then
 * gives the table's lines the controls their patterns accept. pick() narrows that list, sometimes
 * to the front window, and draws a line by weight and then one of its controls. SoakStep::pick
 * serves a step already under way, finding a further control by pattern under the same
 * untouchable() ban.
 */
#include "bench/soak/ActionPicker.h"

#include <algorithm>
#include <set>

namespace zorvan::soak
{
// Ignores case, and an alternative must cover the whole text: "close" does not match "Close all",
// "close*" does. A leading "!" negates the entire rest, so "!a|b" means neither a nor b; further
// along, "!" is an ordinary character.
bool matchesPattern(const juce::String& text, const juce::String& pattern)
{
    if (pattern.isEmpty())
        return true;
    if (pattern.startsWithChar('!'))
        return !matchesPattern(text, pattern.substring(1));
    for (const auto& alternative : juce::StringArray::fromTokens(pattern, "|", {}))
        if (text.matchesWildcard(alternative, true))
            return true;
    return false;
}

namespace
{
bool lineTakes(const SoakAction& line, const Control& control, const ScreenWindow& window)
{
    // The window pattern is tested against class and title joined by a colon, so one that names
    // just the title needs a leading "*:".
    return matchesPattern(window.className + ":" + window.title, line.window) &&
           (juce::String(line.kinds).isEmpty() || matchesPattern(control.kind, line.kinds)) &&
           matchesPattern(control.path, line.path) && matchesPattern(control.title, line.title);
}
} // namespace

ActionPicker::ActionPicker(const std::vector<SoakAction>& actions) : table(actions) {}

bool ActionPicker::untouchable(const Control& control)
{
    // The window frame's own buttons (the side windows are closed with Escape).
    if (control.kind == "button" && matchesPattern(control.title, "close|minimise|maximise"))
        return true;
    // What would lose what the checks look for, reach beyond the program, or fill the
    // disk: deleting or forgetting, exports to drives, the online services, showing a
    // file in another program, the root folder (its walk and import would take the
    // whole file system).
    return matchesPattern(control.title, "*delete*|*remove*|*forget*|*export*|*usb*|*cdj*|*identify*|*musicbrainz*|"
                                         "*tidal*|*quit*|*erase*|*sign in*|*format*|show in*|/");
}

// The result points into screen.controls and the table, so the screen must stay alive and
// unchanged while it is used. Lines left without controls are omitted, which lets pick() draw from
// any list without checking for an empty one.
std::vector<std::pair<const SoakAction*, std::vector<const Control*>>>
ActionPicker::candidates(const Screen& screen) const
{
    const auto* modal = screen.modalWindow();
    std::vector<const Control*> usable;
    for (const auto& control : screen.controls)
    {
        if (!control.enabled() || control.bounds.getWidth() < 3 || control.bounds.getHeight() < 3)
            continue;
        // While a modal window is open, controls of the other windows are left out.
        if (modal != nullptr && control.window != modal->number)
            continue;
        if (screen.covered(control.centre(), control.window) || untouchable(control))
            continue;
        usable.push_back(&control);
    }

    std::vector<std::pair<const SoakAction*, std::vector<const Control*>>> result;
    std::set<const Control*> taken;
    // Ordinary lines go first and record what they took; fallback lines then get just the
    // leftovers, and may share those among themselves. A line of zero weight is skipped before it
    // takes anything, so its controls stay open to the fallbacks.
    for (const bool fallbackPass : {false, true})
        for (const auto& line : table)
        {
            if (line.fallback != fallbackPass || line.weight <= 0)
                continue;
            std::vector<const Control*> controls;
            for (const auto* control : usable)
            {
                const auto* window = screen.window(control->window);
                if (window == nullptr || !lineTakes(line, *control, *window))
                    continue;
                if (fallbackPass && taken.count(control) > 0)
                    continue;
                controls.push_back(control);
            }
            // Must come before the move below, which empties the list.
            if (!fallbackPass)
                taken.insert(controls.begin(), controls.end());
            if (!controls.empty())
                result.emplace_back(&line, std::move(controls));
        }
    return result;
}

ActionPicker::Choice ActionPicker::pick(const Screen& screen, juce::Random& random,
                                        const std::vector<const SoakAction*>& without) const
{
    auto lines = candidates(screen);
    // Excluded lines go after the candidates are worked out, so controls they took are not handed
    // to fallback lines.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [&](const auto& line)
                               { return std::find(without.begin(), without.end(), line.first) != without.end(); }),
                lines.end());
    const auto* front = screen.windows.empty() ? nullptr : &screen.windows.back();
    if (front != nullptr && front->title != "ZORVAN DECK" && random.nextDouble() < frontWindowShare)
    {
        decltype(lines) inFront;
        for (const auto& line : lines)
        {
            std::vector<const Control*> controls;
            for (const auto* control : line.second)
                if (control->window == front->number)
                    controls.push_back(control);
            if (!controls.empty())
                inFront.emplace_back(line.first, std::move(controls));
        }
        // With nothing usable in front, the draw stays open to all windows.
        if (!inFront.empty())
            lines = std::move(inFront);
    }
    int total = 0;
    for (const auto& line : lines)
        total += line.first->weight;
    if (total <= 0)
        return {};
    // With weights 3, 1 and 2 the ticket runs from 0 to 5; ticket 4 drops to 1, then 0, and lands
    // on the third line. The number of controls a line has does not change its chance.
    int ticket = random.nextInt(total);
    for (const auto& line : lines)
    {
        if (ticket < line.first->weight)
            return {line.first, line.second[(size_t)random.nextInt((int)line.second.size())]};
        ticket -= line.first->weight;
    }
    return {};
}
} // namespace zorvan::soak

namespace zorvan::soak
{
// Draws evenly among the matches and returns null when there are none, so the caller must check.
// With sameWindow set, the search stays in the window of the step's target.
const Control* SoakStep::pick(const juce::String& pathPattern, const juce::String& kinds, bool sameWindow)
{
    std::vector<const Control*> found;
    for (const auto& control : screen.controls)
        if (control.enabled() && (!sameWindow || control.window == target.window) &&
            matchesPattern(control.path, pathPattern) && (kinds.isEmpty() || matchesPattern(control.kind, kinds)) &&
            !screen.covered(control.centre(), control.window) && !ActionPicker::untouchable(control))
            found.push_back(&control);
    return found.empty() ? nullptr : found[(size_t)random.nextInt((int)found.size())];
}
} // namespace zorvan::soak
