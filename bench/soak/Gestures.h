#pragma once

#include "bench/soak/SoakAction.h"

// The gestures of the table of actions: what a hand does with a control of each kind.
// Every gesture stays inside the control it was given (or moves onto the control it
// drags to), and all use X input only.
namespace zorvan::soak::gestures
{
Gesture click();
Gesture doubleClick();
Gesture rightClick();
// Press, hold for a while, release (CENSOR, held pads).
Gesture hold(int minimumMs, int maximumMs);
// A slider moved along its own direction (rotary knobs by a vertical drag).
Gesture moveSlider();
// A double-click, which sends a slider back to its default where it has one.
Gesture resetSlider();
// Back-and-forth strokes across a waveform or up and down a strip.
Gesture scratch(bool horizontal);
// A drag with the right button (zoom on the waveforms).
Gesture rightDrag();
// A circular stroke around the control's centre (jog wheels), either way round.
Gesture spin();
Gesture wheel();
// A drag of a strip (resizers) along its axis.
Gesture dragStrip(bool vertical);
// Clicks into a text box and types a word the library's names hold, or clears it.
Gesture typeWord();
Gesture clearText();
// Drags the control (a table row) onto a random control matching the path and kinds,
// with ctrl held on some drags when mayCopy.
Gesture dragOnto(const char* targetPath, const char* targetKinds, bool mayCopy);
// Drags the control by its left edge (a list row's grip) onto a random control matching
// the path and kinds in the same window.
Gesture dragByGrip(const char* targetPath, const char* targetKinds);
// REC: at most once every 20 s, so that recordings last; the click is confirmed by the
// next screen map.
Gesture toggleRecording();
// One of the keys (xdotool names) pressed.
Gesture pressKey(std::vector<const char*> keys);
// A file chooser's name box: a generated track's path typed, then Return.
Gesture chooseTrack();
// A row of the file browser's tree, only while it lists a folder within the private HOME.
Gesture homeRow(Gesture inner);
// A side window closed the way its user would: a click on its edge, then Escape.
Gesture closeWindow();
} // namespace zorvan::soak::gestures
