/*
 * Creates and edits smart crates, which are named rules that pick tracks from the library. The
 * editor dialog collects a name and a rule, checks them and passes them to createSmartCrate, which
 * stores them through storeSmartCrate and refreshes the panel on success. storeSmartCrate also
 * counts the matching tracks, offers them to the analysis hook and returns one line of text for
 * the user. Failures are reported through that same text, so a separate flag tells whether
 * anything was saved.
 */
#include "app/panels/library/LibraryPanel.h"

namespace zorvan
{
// Shown as the dialog's message and not read by the parser. SmartCrateFilter decides what is
// accepted, so a change to the rule syntax has to be repeated here by hand.
const char* const LibraryPanel::kRuleHelp = "Fields: bpm, duration, title, artist, album, genre, key, source, path\n"
                                            "Compare with = != > < >= <= contains startswith endswith\n"
                                            "Join with AND, OR, NOT and brackets\n"
                                            "\n"
                                            "Examples:\n"
                                            "    bpm > 130 AND genre = Reggae\n"
                                            "    (artist contains Marley OR artist contains Tosh) AND bpm < 100\n"
                                            "    key = 8A AND NOT genre contains dub";

void LibraryPanel::newSmartCrateFrom(const juce::String& name, const juce::String& rule)
{
    editSmartCrate(nullptr, name, rule);
}

// A non-null row supplies the starting text and overrides name and rule; with a null row those two
// prefill a new crate. The row is read before this returns and is not kept, so the caller may pass
// a temporary copy.
void LibraryPanel::editSmartCrate(const CrateRow* row, const juce::String& name, const juce::String& rule)
{
    if (!isOpen())
        return;
    smartCrateEditor = std::make_unique<juce::AlertWindow>(row != nullptr ? "Edit smart crate" : "New smart crate",
                                                           kRuleHelp, juce::MessageBoxIconType::NoIcon);
    smartCrateEditor->addTextEditor("name", row != nullptr ? row->name : name, "Name");
    smartCrateEditor->addTextEditor("rule", row != nullptr ? row->query : rule, "Rule");
    smartCrateEditor->addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
    smartCrateEditor->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));

    juce::Component::SafePointer<LibraryPanel> panel(this);
    auto* window = smartCrateEditor.get();
    // The final false leaves the window's lifetime to smartCrateEditor instead of JUCE.
    smartCrateEditor->enterModalState(true,
                                      juce::ModalCallbackFunction::create(
                                          [panel, window](int result)
                                          {
                                              // Stops if the panel is gone or if another editor
                                              // has replaced this one, in which case window would
                                              // point to a destroyed dialog.
                                              if (panel == nullptr || panel->smartCrateEditor.get() != window ||
                                                  window == nullptr)
                                                  return;
                                              // Both texts must be read before releaseDialog,
                                              // because window can't be relied on after it.
                                              const auto typedName = window->getTextEditorContents("name").trim();
                                              const auto typedRule = window->getTextEditorContents("rule").trim();
                                              releaseDialog(panel->smartCrateEditor, window);
                                              if (result != 1)
                                                  return;
                                              if (typedName.isEmpty())
                                              {
                                                  panel->setStatus("a smart crate needs a name");
                                                  return;
                                              }
                                              juce::String error;
                                              if (!SmartCrateFilter::isValidExpression(typedRule, error))
                                              {
                                                  panel->setStatus("rule: " + error);
                                                  return;
                                              }
                                              // createSmartCrate refreshes before it returns, so
                                              // its result line is put up after the refresh.
                                              panel->setStatus(panel->createSmartCrate(typedName, typedRule));
                                          }),
                                      false);
}

juce::String LibraryPanel::createSmartCrate(const juce::String& name, const juce::String& rule)
{
    // Starts empty, so this call reads the track list afresh if the rule needs it.
    std::optional<std::vector<TrackLibrary::LibraryTrack>> everything;
    bool stored = false;
    const auto line = storeSmartCrate(name, rule, everything, stored);
    if (stored)
        refresh();
    return line;
}

// A caller storing several crates can pass the same optional each time: the first call that needs
// the track list fills it and later ones reuse it. It is not updated if the library changes in
// between.
juce::String LibraryPanel::storeSmartCrate(const juce::String& name, const juce::String& rule,
                                           std::optional<std::vector<TrackLibrary::LibraryTrack>>& everything,
                                           bool& stored)
{
    // Cleared first so that every early return below reports failure, whatever the caller passed
    // in.
    stored = false;
    if (!isOpen())
        return "no library open";
    if (name.isEmpty())
        return "a smart crate needs a name";
    juce::String error;
    if (!SmartCrateFilter::isValidExpression(rule, error))
        return "rule: " + error;
    if (!library->saveSmartCrate(name, rule))
        return "could not save the smart crate";
    // Set as soon as the save succeeds; a rule that matches no tracks still counts as stored.
    stored = true;

    juce::StringArray kept;
    const auto filter = SmartCrateFilter::parse(rule, error);
    // An empty filter skips the listing and leaves kept empty, so the crate is reported with 0
    // tracks.
    if (!filter.isEmpty())
    {
        if (!everything.has_value())
            everything = library->listTracks(-1);
        for (const auto& track : *everything)
            if (filter.matches(track))
                kept.add(track.path);
    }
    const int i = kept.size();

    juce::String analysis;
    // The hook is optional and is not called with an empty list.
    if (analyseTracks && i > 0)
        analysis = analyseTracks(kept);
    // For a crate named Dub, one match gives: crate "Dub" - 1 track. No match gives "0 tracks"
    // plus the note below, and any text from the analysis hook goes last.
    auto line = "crate \"" + name + "\" - " + juce::String(i) + (i == 1 ? " track" : " tracks");
    if (i == 0)
        line << " (nothing imported from there yet)";
    if (analysis.isNotEmpty())
        line << " - " << analysis;
    return line;
}
} // namespace zorvan
