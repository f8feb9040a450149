#include "app/view/ControllerSides.h"

namespace zorvan
{
namespace
{
juce::String rewriteDeckId(const juce::String& rest, const juce::String& whole, int sideDeck)
{
    if (rest == "select" || (rest.startsWith("fx.") && rest != "fx.filter"))
        return whole;
    return "deck" + juce::String(sideDeck) + "." + rest;
}
} // namespace

juce::String ControllerSides::route(const juce::String& action) const
{
    // Each side is read once: a switch on the message thread between two reads must not
    // split one id between two decks.
    const int sideDecks[] = {deckOf(left), deckOf(right)};
    for (int side = left; side <= right; ++side)
    {
        const int home = side + 1; // deck 1 on the left, 2 on the right
        const int now = sideDecks[side];
        if (now == home)
            continue;
        const juce::String deckPrefix = "deck" + juce::String(home) + ".";
        const juce::String mixerPrefix = "mixer.deck" + juce::String(home) + ".";
        if (action.startsWith(deckPrefix))
            return rewriteDeckId(action.substring(deckPrefix.length()), action, now);
        if (action.startsWith(mixerPrefix))
            return "mixer.deck" + juce::String(now) + "." + action.substring(mixerPrefix.length());
    }
    return action;
}
} // namespace zorvan
