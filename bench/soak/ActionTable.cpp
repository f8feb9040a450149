#include "bench/soak/Gestures.h"

namespace zorvan::soak
{
using namespace gestures;

namespace
{
// Windows, by "<class>:<title>".
constexpr const char* mainWindow = "*:ZORVAN DECK";
constexpr const char* sideWindow = "PanelWindow:*";
constexpr const char* filesWindow = "*:Files";
constexpr const char* samplerWindow = "*:Sampler";
constexpr const char* anyWindow = "";

// Controls, by path.
constexpr const char* view = "PerformanceView#1/*";
constexpr const char* deck = "*DeckPanel#*";
constexpr const char* mixer = "*MixerPanel#*";
constexpr const char* library = "*LibraryPanel#1/*";
constexpr const char* crateRows = "*LibraryPanel#1/ListBox#*";
constexpr const char* trackRows = "*LibraryPanel#1/TableListBox#*";
constexpr const char* dock = "*SampleDock#*";
constexpr const char* dockRows = "*SampleDock#?/*/Row#*";
constexpr const char* effects = "*FxPanel#*";
constexpr const char* anywhere = "*";
} // namespace

// Every screen and window the soak knows, one line per thing a user does. A new window
// or control is one more line here (until it has one, the fallback lines at the end
// press its buttons and move its sliders). Weights are relative: how often the soak
// picks the line when it has a control to act on.
const std::vector<SoakAction>& soakActions()
{
    static const std::vector<SoakAction> table{
        // The top bar.
        {"record on or off", mainWindow, view, recordButtonTitles, "button", 3, toggleRecording()},
        {"crates shown or hidden", mainWindow, view, "CRATES", "button", 1, click()},
        {"two or four decks", mainWindow, view, "DECKS*|4 DECKS", "button", 2, click()},
        {"library strip dragged", mainWindow, "PerformanceView#1/BrowserResizer#?", "", "", 1, dragStrip(true)},

        // The decks (the full panels and the alternative layout's compact ones).
        {"play or pause", anyWindow, deck, "PLAY", "button", 8, click()},
        {"cue", anyWindow, deck, "CUE", "button", 4, click()},
        {"cue held", anyWindow, deck, "CUE", "button", 1, hold(200, 1500)},
        {"sync", anyWindow, deck, "SYNC", "button", 4, click()},
        {"tempo master", anyWindow, deck, "MASTER", "button", 1, click()},
        {"key lock", anyWindow, deck, "KEY LOCK|KEYLOCK", "button", 2, click()},
        {"brake", anyWindow, deck, "BRAKE", "button", 1, click()},
        {"censor held", anyWindow, deck, "CENSOR", "button", 1, hold(200, 1500)},
        {"eject", anyWindow, deck, "EJECT", "button", 1, click()},
        {"load through the chooser", anyWindow, deck, "LOAD", "button", 1, click()},
        {"pad mode", anyWindow, deck, "HOT CUE|LOOP|STEMS|LOOP ROLL|SLICER|SAMPLER", "button", 3, click()},
        {"pad mode menu", anyWindow, deck, "HOT CUE|LOOP|STEMS|LOOP ROLL|SLICER|SAMPLER", "button", 1, rightClick()},
        {"sample dock from SAMPLER", anyWindow, deck, "SAMPLER", "button", 1, doubleClick()},
        {"pitch fader and deck knobs", anyWindow, deck, "", "slider", 5, moveSlider()},
        {"deck slider reset", anyWindow, deck, "", "slider", 1, resetSlider()},
        {"jog scratch", anyWindow, "*DeckPanel#?/JogWheel#?", "", "", 4, spin()},
        {"jog nudge", anyWindow, "*DeckPanel#?/JogWheel#?", "", "", 1, wheel()},
        {"overview needle", anyWindow, "*DeckPanel#?/WaveformDisplay#?", "", "", 2, click()},
        // Pads, loop and grid rows: every other button of a deck.
        {"pad, loop or grid button", anyWindow, deck, "", "button", 10, click(), true},
        {"pad menu", anyWindow, deck, "", "button", 2, rightClick(), true},

        // The scrolling waveforms above the decks.
        {"waveform scratch", mainWindow, "PerformanceView#1/WaveformDisplay#?", "", "", 5, scratch(true)},
        {"waveform zoom drag", mainWindow, "PerformanceView#1/WaveformDisplay#?", "", "", 1, rightDrag()},
        {"waveform wheel", mainWindow, "PerformanceView#1/WaveformDisplay#?", "", "", 1, wheel()},

        // The mixer: trim, EQ, faders, crossfader, levels, headphone cue.
        {"mixer fader or knob", anyWindow, mixer, "", "slider", 10, moveSlider()},
        {"mixer slider reset", anyWindow, mixer, "", "slider", 1, resetSlider()},
        {"mixer button", anyWindow, mixer, "", "button", 3, click()},

        // The library.
        {"library menu", mainWindow, library, "MENU", "button", 1, click()},
        {"auto mix", mainWindow, library, "AUTO MIX", "button", 1, click()},
        {"files window", mainWindow, library, "FILES", "button", 2, click()},
        {"load A or B", mainWindow, library, "LOAD A|LOAD B", "button", 3, click()},
        {"search typed", mainWindow, library, "", "text", 3, typeWord()},
        {"search cleared", mainWindow, library, "", "text", 2, clearText()},
        {"crate chosen", mainWindow, crateRows, "", "row", 4, click()},
        {"crate menu", mainWindow, crateRows, "", "row", 1, rightClick()},
        {"track selected", mainWindow, trackRows, "", "row", 4, click()},
        {"track loaded by double-click", mainWindow, trackRows, "", "row", 4, doubleClick()},
        {"track menu", mainWindow, trackRows, "", "row", 1, rightClick()},
        {"track dragged into a crate", mainWindow, trackRows, "", "row", 3, dragOnto(crateRows, "row", true)},
        {"track dragged onto a deck", mainWindow, trackRows, "", "row", 2,
         dragOnto("PerformanceView#1/DeckPanel#?", "", false)},
        {"track reordered in its crate", mainWindow, trackRows, "", "row", 1, dragOnto(trackRows, "row", false)},
        {"column sorted", mainWindow, library, "", "column", 3, click()},
        {"track list scrolled", mainWindow, trackRows, "", "row", 2, wheel()},
        {"crate list resized", mainWindow, "*LibraryPanel#1/CrateResizer#?", "", "", 1, dragStrip(false)},

        // The file browser window.
        {"files: row chosen", filesWindow, anywhere, "", "row", 4, homeRow(click())},
        {"files: opened or loaded", filesWindow, anywhere, "", "row", 3, homeRow(doubleClick())},
        {"files: crate plan menu", filesWindow, anywhere, "", "row", 1, homeRow(rightClick())},
        {"files: load A or B", filesWindow, anywhere, "LOAD A|LOAD B", "button", 2, click()},
        {"files: drive", filesWindow, anywhere, "", "combo", 1, click()},
        {"files: up", filesWindow, anywhere, "Up", "button", 1, click()},

        // The sampler window and the sample dock.
        {"sampler: pad or button", samplerWindow, anywhere, "", "button", 4, click()},
        {"sampler: level", samplerWindow, anywhere, "", "slider", 2, moveSlider()},
        {"sampler: source", samplerWindow, anywhere, "", "combo", 1, click()},
        {"sampler: dock from the window", samplerWindow, "*SamplerPanel#?", "", "", 1, rightClick()},
        {"sample dock: slot played", mainWindow, dockRows, "", "button", 3, click()},
        {"sample dock: slot moved by its grip", mainWindow, dockRows, "", "other", 2, dragByGrip(dockRows, "other")},
        {"sample dock: slot menu", mainWindow, dockRows, "", "other", 1, rightClick()},
        {"sample dock: closed", mainWindow, dock, "CLOSE", "button", 1, click()},
        {"sample dock: button", mainWindow, dock, "", "button", 1, click(), true},

        // Effects, wherever their panels are docked.
        {"effect knob", anyWindow, effects, "", "slider", 4, moveSlider()},
        {"effect button or choice", anyWindow, effects, "", "button|combo", 3, click()},

        // Menus, choosers and questions.
        {"menu item chosen", "MenuWindow:*", anywhere, "", "menuitem", 6, click()},
        {"menu dismissed", "MenuWindow:*", anywhere, "", "menuitem", 1, pressKey({"Escape"})},
        {"chooser: track typed", "FileChooserDialogBox:*", anywhere, "", "text", 3, chooseTrack()},
        {"chooser: cancelled", "FileChooserDialogBox:*", anywhere, "Cancel", "button", 2, click()},
        {"question answered", "AlertWindow:*", anywhere, "", "button", 4, click()},
        {"question's text typed", "AlertWindow:*", anywhere, "", "text", 1, typeWord()},

        // Side windows are closed again now and then.
        {"side window closed", sideWindow, anywhere, "", "", 1, closeWindow()},

        // The keyboard, on the main screen.
        {"key pressed", mainWindow, "PerformanceView#1", "", "", 1,
         pressKey({"space", "Left", "Right", "Up", "Down", "ctrl+1", "ctrl+2", "Tab"})},

        // Controls no line above knows: new windows and controls are used from the day
        // they appear.
        {"other button", anyWindow, anywhere, "", "button", 3, click(), true},
        {"other slider", anyWindow, anywhere, "", "slider", 2, moveSlider(), true},
        {"other row", anyWindow, anywhere, "", "row", 1, click(), true},
        {"other choice", anyWindow, anywhere, "", "combo", 1, click(), true},
    };
    return table;
}
} // namespace zorvan::soak
