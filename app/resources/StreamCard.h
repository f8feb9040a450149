#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// The still picture that video destinations show: `stream-card.png` in the data folder,
// the splash centred on dark grey at 1280 x 720, never enlarged. A missing or empty card
// is drawn; an existing one (perhaps the user's own) is kept. Returns the card's file,
// which does not exist when it could not be written. Message thread.
juce::File ensureStreamCard();
} // namespace zorvan
