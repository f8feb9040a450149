/*
 * Builds a searchable, scrolling list of settings rows from a static catalogue and keeps it in
 * step with the stored values. A row loads its value with pull() and sends an edit back with
 * push(), which stores it, saves the file and then calls onSettingChanged with the key; reset()
 * follows the same path but removes the key. The panel owns the rows, and they hold references to
 * it and to catalogue entries. rebuild() destroys the rows and creates new ones, and resized()
 * ends with it, so a pointer to a row does not outlast a resize or a search edit.
 */
#include "app/panels/SettingsPanel.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/foundation/AppSettings.h"
#include "engine/services/http/LyricsProvider.h"

#include <string>

namespace zorvan
{
namespace
{
// The label column starts 8 pixels in and has a 6 pixel gap after it, so the help text begins at x
// = 204.
constexpr int labelColumn = 190;
// Row::paint() takes off this and 12 more, so the help ends 222 pixels from the right edge.
// Row::resized() uses 218 there (8 + 52 + 8 + 150), which leaves a gap of 4; change the two
// together.
constexpr int editorsRoom = 210;

// The lyrics help names the service the lookups go to.
const char* lyricsHelp()
{
    // Static because Option keeps only the raw pointer: a local string would leave the catalogue
    // pointing at freed memory.
    static const std::string help =
        "The words along the bottom of each scrolling waveform. Looked up on " +
        juce::URL(LyricsProvider::serviceOrigin()).getDomain().toStdString() +
        " when a track loads, which sends its artist, title and length; Get lyrics on a track transcribes the ones "
        "it cannot find, and censor detection keeps the words it hears. Off stops all three and sends nothing.";
    return help.c_str();
}

// Splits the comma-separated list. Trimming changes the tokens' text but not their number or
// order, so an index found in one form fits the other.
juce::StringArray choicesOf(const SettingsPanel::Option& option, bool trimmed)
{
    auto parts = juce::StringArray::fromTokens(option.choices, ",", "");
    if (trimmed)
        parts.trim();
    return parts;
}
} // namespace

const std::vector<SettingsPanel::Option>& SettingsPanel::catalogue()
{
    // Rows keep references to these elements, so the vector must not change once built. List order
    // is screen order; the category is only shown and searched, it does not group. The default of
    // a choice has to match one of its tokens exactly, since pull() looks it up as text: "1.25" is
    // found at index 2 of the text sizes.
    static const std::vector<Option> options{
        {"audioDevice", "Sound card",
         "The interface used last, remembered so a set does not start out of the laptop speakers.", audio, textKind, "",
         ""},
        {"alignMasterOutputs", "Line up the master",
         "outputs: when the mix goes to more than one place at once, hold the quicker ones back so all of them land "
         "together. headphones: also hold the room back to meet the cue, which is what lets you mix by ear when "
         "monitoring over Bluetooth - the room then trails your hands, which nobody can see. off: everything plays "
         "as soon as it can.",
         audio, choiceKind, "outputs", "off,outputs,headphones"},
        {"bluetoothOutputDelayMs", "Bluetooth output delay (ms)",
         "How far behind a Bluetooth speaker really is, which nothing reports and only your ears can settle. Used "
         "to line it up against a wired output; raise it until the echo between them goes. Usually 150 to 250.",
         audio, textKind, "0", ""},
        {"timecodeFormat", "Timecode record",
         "Which control record the decoder expects. zvtc1 shares Serato's carrier and decodes speed from Serato "
         "vinyl too; Traktor's is 2 kHz and has to be declared.",
         decks, choiceKind, "zvtc1", "zvtc1,serato,traktor"},
        {"fourDecks", "Show four decks",
         "Decks C and D on screen, with their own waveforms and channel strips. They play either way.", display,
         toggleKind, "0", ""},
        {"proMode", "Pro layout",
         "Stripped to the decks and their waveforms, for a DJ whose mixer is the one in front of them, rather than "
         "the full desk on screen.",
         display, toggleKind, "0", ""},
        {"lyricsOnWaveform", "Lyrics on the waveform", lyricsHelp(), display, toggleKind, "1", ""},
        {"libraryVisible", "Show the browser", "The track list along the bottom of the window.", display, toggleKind,
         "1", ""},
        {"fontScale", "Text size",
         "How much bigger every label reads than its designed size. 1.0 is the original, 1.25 the default; raise it "
         "if the window is far away or the screen is dense. Takes effect on the next start.",
         display, choiceKind, "1.25", "1.0,1.15,1.25,1.4,1.6"},
        {"brakeSeconds", "Brake time (seconds)",
         "How long BRAKE takes to run a playing record down to a stop. Half a second is a turntable's own stop "
         "button; two or three is the long wind-down.",
         decks, choiceKind, "0.8", "0.3,0.5,0.8,1.0,1.5,2.0,3.0"},
        {"autoMixLeadSeconds", "Auto mix: bring the next track in",
         "How long before the end of a track the next one starts. Long enough to hear both records, short enough "
         "that nobody is listening to an outro.",
         decks, textKind, "20", ""},
        {"autoMixFadeSeconds", "Auto mix: fade length",
         "How long the crossfader takes to travel. Eight seconds is about four bars at a club tempo.", decks, textKind,
         "8", ""},
        {"broadcastBitrate", "Stream bitrate", "MP3 kilobits per second for the network stream and the Icecast source.",
         broadcast, choiceKind, "192", "128,192,256,320"},
        {"broadcastHls", "Cut HLS segments",
         "Segments have to exist before a player can ask for them, so this runs an encoder whether or not anybody "
         "is listening.",
         broadcast, toggleKind, "0", ""},
    };
    return options;
}

juce::String SettingsPanel::nameFor(Category category)
{
    // Indexed by the enum's value, so the order must follow Category. The range test covers values
    // cast from outside the enum: both -1 and 6 give "display".
    static const char* const names[] = {"audio", "decks", "mixer", "broadcast", "display", "library"};
    return (int)category >= 0 && (int)category <= 5 ? names[(int)category] : "display";
}

//==============================================================================
SettingsPanel::Row::Row(const Option& shownOption, SettingsPanel& owner) : option(shownOption), panel(owner)
{
    // Only the control that fits the kind gets a handler and becomes visible; the other two stay
    // hidden children-to-be, though resized() gives them bounds as well.
    if (option.kind == choiceKind)
    {
        const auto choices = choicesOf(option, true);
        // Item ids start at 1 because a ComboBox reserves 0 for "nothing selected"; pull() adds
        // the same 1 to its index.
        for (int i = 0; i < choices.size(); ++i)
            choice.addItem(choices[i], i + 1);
        choice.onChange = [this] { push(); };
        addAndMakeVisible(choice);
    }
    else if (option.kind == toggleKind)
    {
        // The button flips its own state before onClick runs, so push() already reads the new
        // state.
        toggle.setClickingTogglesState(true);
        toggle.setColour(juce::TextButton::buttonOnColourId, theme::good);
        toggle.onClick = [this] { push(); };
        addAndMakeVisible(toggle);
    }
    else
    {
        // One click opens the editor, and losing the focus keeps the typed text instead of
        // discarding it.
        editor.setEditable(true, false, false);
        editor.setColour(juce::Label::backgroundColourId, theme::panelRaised);
        editor.setColour(juce::Label::textColourId, theme::text);
        editor.onTextChange = [this] { push(); };
        addAndMakeVisible(editor);
    }
    resetButton.setTooltip("back to the default");
    resetButton.onClick = [this] { reset(); };
    addAndMakeVisible(resetButton);
    pull();
}

juce::String SettingsPanel::Row::storedValue() const
{
    return appSettings().getValue(option.key, option.defaultValue);
}

// Compares text, not numbers: "20.0" counts as changed against a default of "20". A key that is
// stored with exactly the default's text counts as unchanged.
bool SettingsPanel::Row::isChanged() const
{
    return storedValue() != option.defaultValue;
}

// Last step of both pull() and push(). The repaint is needed because paint() picks the row's
// background and the colour of its key line from isChanged().
void SettingsPanel::Row::settled()
{
    resetButton.setEnabled(isChanged());
    repaint();
}

void SettingsPanel::Row::pull()
{
    const auto value = storedValue();
    // With a notification the control would call push(), and merely showing a value would write it
    // back and announce it as an edit.
    const auto quiet = juce::dontSendNotification;
    // For the bitrate, a stored "192" has index 1 in "128,192,256,320" and selects id 2. An
    // unknown "160" gives -1, which is raised to 0 and selects id 1.
    if (option.kind == choiceKind)
    {
        // A stored value that is no choice shows the first one, and stays in the file.
        choice.setSelectedId(juce::jmax(0, choicesOf(option, false).indexOf(value)) + 1, quiet);
    }
    else if (option.kind == toggleKind)
    {
        // Text other than "0" or the empty string reads as on, while push() writes just "1" or
        // "0".
        const bool on = value != "0" && value.isNotEmpty();
        toggle.setToggleState(on, quiet);
        toggle.setButtonText(on ? "on" : "off");
    }
    else
    {
        editor.setText(value, quiet);
    }
    settled();
}

void SettingsPanel::Row::push()
{
    juce::String value;
    if (option.kind == choiceKind)
    {
        value = choice.getText();
    }
    else if (option.kind == toggleKind)
    {
        value = toggle.getToggleState() ? "1" : "0";
        // push() does not go through pull(), so the caption has to be changed here to follow the
        // click.
        toggle.setButtonText(toggle.getToggleState() ? "on" : "off");
    }
    else
    {
        value = editor.getText(); // as typed: whoever reads the key parses it
    }
    // The value is stored and saved before the owner hears of it, so a handler that reads the key
    // gets the new one.
    appSettings().setValue(option.key, value);
    appSettings().saveIfNeeded();
    // The handler must leave this row alive, because settled() runs on it afterwards. Calling
    // rebuild() directly from the handler would destroy the row in the middle of its own method.
    if (panel.onSettingChanged)
        panel.onSettingChanged(option.key);
    settled();
}

void SettingsPanel::Row::reset()
{
    // Removing the key, rather than storing the default's text, lets storedValue() fall back to
    // whatever default the catalogue holds.
    appSettings().removeValue(option.key);
    appSettings().saveIfNeeded();
    if (panel.onSettingChanged)
        panel.onSettingChanged(option.key);
    // Under the "changed only" filter the row stays in the list after this, until the next
    // rebuild().
    pull();
}

void SettingsPanel::Row::resized()
{
    // Works inwards from the right edge, each cut shortening the area: margin, reset button, gap,
    // editor. In a row 728 wide the editor therefore starts at x = 510.
    auto area = getLocalBounds().reduced(0, 6);
    panels::cutRight(area, 8);
    resetButton.setBounds(panels::cutRight(area, 52));
    panels::cutRight(area, 8);
    auto editorArea = panels::cutRight(area, 150);
    choice.setBounds(editorArea);
    editor.setBounds(editorArea);
    // A toggle needs only 58 pixels and keeps to the left of the editor's space.
    toggle.setBounds(editorArea.withWidth(juce::jmin(58, editorArea.getWidth())));
}

void SettingsPanel::Row::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const bool changed = isChanged();
    g.setColour(changed ? theme::panelRaised : theme::panel);
    // One pixel is left unpainted at the top and the bottom, so the panel's background shows as a
    // line between neighbouring rows.
    g.fillRect(0, 1, w, juce::jmax(h - 2, 0));

    // Narrower than labelColumn only when the row itself is under 198 pixels wide; never negative.
    const int column = juce::jmin(labelColumn, juce::jmax(w - 8, 0));
    g.setColour(theme::text);
    g.setFont(juce::Font(theme::textHeight(12.0f), juce::Font::bold));
    // A long label is narrowed to fit its column rather than cut short.
    g.drawFittedText(option.label, 8, 4, column, 15, juce::Justification::centredLeft, 1, 0.7f);
    g.setColour(changed ? theme::accent : theme::textFaint);
    g.setFont(juce::Font(theme::textHeight(9.0f)));
    // The separator is not ASCII, so it has to go through fromUTF8: a plain juce::String
    // constructor expects ASCII from a char pointer.
    g.drawText(juce::String(option.key) + "   " + juce::String::fromUTF8("\xc2\xb7") + "   " + nameFor(option.category),
               8, 19, column, juce::jmax(h - 23, 0), juce::Justification::topLeft, true);

    const int helpX = 8 + labelColumn + 6;
    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    // At most three lines, with no horizontal squeezing. In a row 728 wide the text gets 302
    // pixels; at the minimum of 400 the result would be -26, so it is held at 0 and no help is
    // drawn.
    g.drawFittedText(option.help, helpX, 4, juce::jmax(w - helpX - editorsRoom - 12, 0), juce::jmax(h - 8, 0),
                     juce::Justification::centredLeft, 3, 1.0f);
}

//==============================================================================
SettingsPanel::SettingsPanel()
{
    searchBox.setTextToShowWhenEmpty("search settings...", theme::textFaint);
    searchBox.setColour(juce::TextEditor::backgroundColourId, theme::panelRaised);
    searchBox.setMultiLine(false);
    searchBox.onTextChange = [this] { rebuild(); };
    addAndMakeVisible(searchBox);

    changedOnlyButton.setClickingTogglesState(true);
    changedOnlyButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    changedOnlyButton.setTooltip("only what has been changed from its default");
    changedOnlyButton.onClick = [this] { rebuild(); };
    addAndMakeVisible(changedOnlyButton);

    // Pairs each button with a pointer to the hook member rather than with the hook's present
    // content, which is still empty while the constructor runs.
    const struct
    {
        juce::TextButton& button;
        const char* tooltip;
        std::function<void()> SettingsPanel::*hook;
    } shortcuts[] = {
        {soundCardButton, "which sound card, how much latency, and DVS", &SettingsPanel::onSoundCard},
        {controllerButton, "connect a controller and map its controls", &SettingsPanel::onController},
        {routingButton, "which bus leaves by which socket", &SettingsPanel::onRouting},
        {broadcastButton, "where the stream goes", &SettingsPanel::onBroadcast},
        {keysButton, "what the keyboard does", &SettingsPanel::onKeys},
        {passwordButton, "the source password is not stored as text and is not shown here",
         &SettingsPanel::onSourcePassword},
    };
    for (const auto& shortcut : shortcuts)
    {
        shortcut.button.setTooltip(shortcut.tooltip);
        // Copies the member pointer because the table is gone once the constructor returns. The
        // hook is looked up at the click, so the owner may set or replace it at any time after
        // construction.
        shortcut.button.onClick = [this, hook = shortcut.hook]
        {
            if (this->*hook)
                (this->*hook)();
        };
        addAndMakeVisible(shortcut.button);
    }

    viewport.setScrollBarsShown(true, false);
    // False leaves the ownership with this panel: rowHolder is a plain member, and the viewport
    // must not delete it.
    viewport.setViewedComponent(&rowHolder, false);
    addAndMakeVisible(viewport);
    // This calls resized(), which places the children and fills the list, so it has to follow
    // their setup.
    setSize(760, 520);
    rebuild();
}

SettingsPanel::~SettingsPanel()
{
    // The rows leave rowHolder first, then the viewport lets go of rowHolder, so neither is left
    // holding a destroyed component.
    rows.clear();
    viewport.setViewedComponent(nullptr, false);
}

void SettingsPanel::rebuild()
{
    rows.clear();
    const auto query = searchBox.getText().trim();
    const bool changedOnly = changedOnlyButton.getToggleState();
    // Keeps 12 pixels free beside the rows for the vertical scroll bar: a viewport of 740 gives
    // rows of 728. Below 413 the rows stay at 400 wide.
    const int width = viewport.getWidth() < 413 ? 400 : viewport.getWidth() - 12;
    int y = 0;
    for (const auto& option : catalogue())
    {
        if (query.isNotEmpty())
        {
            // The query is looked for as one phrase, ignoring case, in the label, key, help and
            // category name together. Typing "audio" thus brings up the options of that category
            // even where their label lacks the word.
            const auto words =
                juce::String(option.label) + " " + option.key + " " + option.help + " " + nameFor(option.category);
            if (!words.containsIgnoreCase(query))
                continue;
        }
        // The row is created before the filter is applied because isChanged() belongs to it; a
        // rejected row is destroyed at once and takes up no height.
        auto row = std::make_unique<Row>(option, *this);
        if (changedOnly && !row->isChanged())
            continue;
        row->setBounds(0, y, width, rowHeight);
        rowHolder.addAndMakeVisible(*row);
        // Moving the pointer empties it, so this comes after the last use of row.
        rows.push_back(std::move(row));
        y += rowHeight;
    }
    // All 14 options make 14 x 46 = 644 pixels, more than the 410 the viewport has at the initial
    // size, so the list scrolls. An empty list keeps a height of 1.
    rowHolder.setSize(width, juce::jmax(1, y));
    // The "nothing found" text is drawn by the panel itself, not by a row, so the panel must be
    // redrawn too.
    repaint();
}

juce::String SettingsPanel::emptyListText() const
{
    if (!rows.empty())
        return {};
    return changedOnlyButton.getToggleState() ? "Nothing has been changed from its default."
                                              : "No setting matches that.";
}

void SettingsPanel::resized()
{
    auto area = getLocalBounds().reduced(10, 0);
    panels::cutTop(area, 26);
    auto shortcuts = panels::cutTop(area, 24);
    // Five equal buttons: each taking a fifth of what the ones before it left would
    // shrink "Broadcast..." to a smaller text than its neighbours.
    const int shortcutWidth = juce::jmax(60, shortcuts.getWidth() / 5 - 6);
    for (auto* button : {&soundCardButton, &controllerButton, &routingButton, &broadcastButton, &keysButton})
    {
        button->setBounds(panels::cutLeft(shortcuts, shortcutWidth));
        panels::cutLeft(shortcuts, 6);
    }
    panels::cutTop(area, 10);
    auto second = panels::cutTop(area, 24);
    // Placed from the right so that the search box gets whatever is left: 740 - 150 - 8 - 100 - 8
    // = 474 at the initial width.
    passwordButton.setBounds(panels::cutRight(second, 150));
    panels::cutRight(second, 8);
    changedOnlyButton.setBounds(panels::cutRight(second, 100));
    panels::cutRight(second, 8);
    searchBox.setBounds(second);

    auto list = getLocalBounds().reduced(10, 0);
    // The header above takes 26 + 24 + 10 + 24 = 84 pixels, which leaves 8 before the list. The 18
    // cut from the bottom are where paint() writes the settings file's path.
    panels::cutTop(list, 92);
    panels::cutBottom(list, 18);
    viewport.setBounds(list);
    // Row widths come from the viewport, so this must follow its new bounds.
    rebuild();
}

void SettingsPanel::paint(juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll(theme::background);

    g.setColour(theme::text);
    g.setFont(juce::Font(theme::textHeight(13.0f), juce::Font::bold));
    g.drawText("Settings", 10, 8, juce::jmax(w - 20, 0), 16, juce::Justification::centredLeft, true);

    if (rows.empty())
    {
        g.setColour(theme::textDim);
        g.setFont(juce::Font(theme::textHeight(12.0f)));
        g.drawText(emptyListText(), getLocalBounds(), juce::Justification::centred, true);
    }

    g.setColour(theme::textFaint);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    g.drawText(appSettings().getFile().getFullPathName(), 10, h - 18, juce::jmax(w - 20, 0), 18,
               juce::Justification::centredLeft, true);
}
} // namespace zorvan
