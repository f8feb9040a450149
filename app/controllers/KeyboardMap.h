#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>

namespace zorvan
{
// The application's keyboard shortcuts: a fixed table of 44 commands (id, group, label,
// the action it sends with its value, the default key) and the key each command is bound
// to now. "deck#" in an action stands for the deck the keyboard currently reaches;
// actions beginning "app." are application commands.
//
// Kept in the settings under "keyboardMap", one line per command in table order:
//
//   transport.playpause=spacebar
//   transport.stop=                 (no key)
//   app.deck1=ctrl + 1
//
// Message thread only.
class KeyboardMap
{
public:
    struct Command
    {
        const char* id;
        const char* group;
        const char* label;
        const char* action;
        float value;
        int keyCode;
        int modifiers;

        juce::KeyPress defaultKey() const { return juce::KeyPress(keyCode, juce::ModifierKeys(modifiers), 0); }
    };

    KeyboardMap();

    // The first row of the table, and the number of rows (44).
    static const Command* commands();
    static int numCommands();
    // The row with this id, or null.
    static const Command* find(const juce::String& id);

    void resetToDefaults();
    // The bound key, or an invalid key press when the command has none (or is unknown).
    juce::KeyPress keyFor(const juce::String& id) const;
    // Binds the command to the key, taking the key from any other command first: one key
    // reaches one command. An invalid key unbinds the command. Unknown ids change nothing.
    void setKey(const juce::String& id, const juce::KeyPress& key);
    void clearKey(const juce::String& id);
    // The command this key reaches (the first by id when a hand-edited setting bound one
    // key twice), or null.
    const Command* commandFor(const juce::KeyPress& key) const;
    // The command has its default key (true for unknown ids).
    bool isDefault(const juce::String& id) const;

    // Reads "keyboardMap": defaults first, then each line that names a known command.
    void load();
    // Writes "keyboardMap" and saves the settings file if needed.
    void save() const;

    // The settings text of the current bindings, and reading one (as load() does).
    juce::String toText() const;
    void fromText(const juce::String& text);

private:
    std::map<juce::String, juce::KeyPress> bindings;
};
} // namespace zorvan
