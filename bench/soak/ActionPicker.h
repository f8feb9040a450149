#pragma once

#include "bench/soak/SoakAction.h"

namespace zorvan::soak
{
// Chooses the next action: a line of the table by its weight among the lines that have
// a control to act on, then one of that line's controls at random.
//
// Controls a user could not reach are never chosen: disabled ones, ones another window
// covers, ones outside the window that holds a modal component while one does, and the
// buttons no soak may press (closing or minimising the main window, deleting crates,
// exports to drives, the online services: see `untouchable`).
class ActionPicker
{
public:
    explicit ActionPicker(const std::vector<SoakAction>& table);

    struct Choice
    {
        const SoakAction* action = nullptr;
        const Control* control = nullptr;
    };

    // Nothing when no line has a control. `without` lines are left out (tried already).
    // While a side window is in front, most picks stay in it, as a hand stays with the
    // window it just brought forward (a click on the main window sends it back behind).
    Choice pick(const Screen& screen, juce::Random& random, const std::vector<const SoakAction*>& without = {}) const;

    static constexpr double frontWindowShare = 0.75;

    // The lines that have a control on this screen, with their controls.
    std::vector<std::pair<const SoakAction*, std::vector<const Control*>>> candidates(const Screen& screen) const;

    static bool untouchable(const Control& control);

private:
    const std::vector<SoakAction>& table;
};
} // namespace zorvan::soak
