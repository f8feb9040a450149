#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace zorvan
{
class PerformanceView;

// The screenshot runs and the action test: they drive the finished main screen without
// a user, picture every layout, every controller picture and every switch between
// layouts into the data folder, and fire every action of every layout. Each run changes
// the view's mode, layout, deck count and picture while it runs and puts back only what
// its description says. The window schedules them (ScreenshotPlan).
// Threading: message thread.
namespace selftest
{
// Asks the view to load each track (trimmed already, as ScreenshotPlan gives them) onto
// decks 1 to 4, logging "shot: deck N <- path".
void loadShotTracks(PerformanceView& view, const juce::StringArray& tracks);
// Moves decks 1 to count to 34 % of their tracks.
void positionShotTracks(PerformanceView& view, int count);

// Nine pictures, "window-<layout>-<two|four>-decks.png" (the Mixtrack Pro FX picture in
// two-deck mode only); leaves two decks, no alternative layout and the mode it found.
void shootLayouts(PerformanceView& view);

// The models the skin run pictures, in its order: the two drawn pictures, then every
// factory model that has a picture of its own.
juce::StringArray skinShotModels();
// The file a model's picture goes to: skins/skin-<model, lower case, spaces as "-">.png.
juce::File skinShotFile(const juce::String& model);
// The picture shown now, alone, at twice its size, written as that model's file; false
// (and no file) when no picture exists or the file cannot be written.
bool shootSkin(PerformanceView& view, const juce::String& model);

// Forty pictures, "transition-[4-]<to>-from-<from>.png": every layout picked in the
// layout selector from every other, with two and with four decks.
void shootTransitions(PerformanceView& view);

// Fires every action in EASY, PRO, ZV and under both drawn pictures; returns the log
// line "action test: N unanswered[: layout: action, ...]".
juce::String runActionTest(PerformanceView& view);
} // namespace selftest
} // namespace zorvan
