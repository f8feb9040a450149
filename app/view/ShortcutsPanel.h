#pragma once

#include "app/controllers/KeyboardMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan
{
// The read-only key sheet: every keyboard command with the key it is bound to now, in
// sections by group. It reads the map at every paint, so a repaint after an edit shows
// the new key. Message thread only.
class ShortcutsPanel : public juce::Component
{
public:
    explicit ShortcutsPanel(const KeyboardMap& mapToShow);

    // The sheet's size: 460 wide, 36 + 21 per command + 32 per section high.
    static constexpr int sheetWidth = 460;
    static int sheetHeight();

    // Font heights of the section headings and of the rows at the theme's font scale.
    static float headingHeight();
    static float rowHeight();

    void paint(juce::Graphics& g) override;

private:
    const KeyboardMap& map;
};
} // namespace zorvan
