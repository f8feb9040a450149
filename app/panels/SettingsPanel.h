#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace zorvan
{
// The one screen for the application's plain settings: a searchable list of a fixed
// catalogue of options, each with its label, key, category, help, an editor fitted to
// its kind (text, on/off or a choice) and a reset button; a "changed only" filter; and
// buttons to the other setup screens. Every edit is written at once to the shared
// settings file and announced to the owner by key; what a key does, and when, is the
// business of whoever reads it. Rows are rebuilt on every search edit, filter click and
// resize, so a row always shows what the file holds.
//
// Message thread only.
class SettingsPanel : public juce::Component
{
public:
    enum Category
    {
        audio = 0,
        decks = 1,
        mixer = 2,
        broadcast = 3,
        display = 4,
        library = 5,
    };

    static constexpr int textKind = 0, toggleKind = 2, choiceKind = 3;

    struct Option
    {
        const char* key;
        const char* label;
        const char* help;
        Category category;
        int kind; // textKind, toggleKind or choiceKind; anything else is edited as text
        const char* defaultValue;
        const char* choices; // comma-separated, for a choice
    };

    class Row : public juce::Component
    {
    public:
        Row(const Option& option, SettingsPanel& panel);

        // Settings to screen, sending nothing.
        void pull();
        // Screen to settings: stores the editor's value and tells the owner.
        void push();
        // Removes the key, tells the owner and shows the default.
        void reset();
        // The stored value (the default when absent) differs from the default.
        bool isChanged() const;

        void paint(juce::Graphics& g) override;
        void resized() override;

        const Option& option;
        SettingsPanel& panel;
        juce::Label editor;
        juce::TextButton toggle;
        juce::ComboBox choice;
        juce::TextButton resetButton{"reset"};

    private:
        juce::String storedValue() const;
        void settled();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Row)
    };

    // The options in screen order, built once and kept for the life of the program.
    static const std::vector<Option>& catalogue();
    // "audio", "decks", "mixer", "broadcast", "display", "library"; "display" above 5.
    static juce::String nameFor(Category category);

    SettingsPanel();
    ~SettingsPanel() override;

    // Hooks, each asked only when set.
    std::function<void()> onSourcePassword;
    std::function<void(const juce::String& key)> onSettingChanged;
    std::function<void()> onSoundCard, onController, onRouting, onBroadcast, onKeys;

    // Recreates the rows for the search text and the filter.
    void rebuild();

    // What the panel says in place of the list when no row is shown; empty otherwise.
    juce::String emptyListText() const;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor searchBox;
    juce::TextButton changedOnlyButton{"changed only"};
    juce::TextButton passwordButton{"Source password..."}, soundCardButton{"Sound card..."},
        controllerButton{"Controller..."}, routingButton{"Routing..."}, broadcastButton{"Broadcast..."},
        keysButton{"Keys..."};
    juce::Viewport viewport;
    juce::Component rowHolder;
    std::vector<std::unique_ptr<Row>> rows;

    static constexpr int rowHeight = 46;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsPanel)
};
} // namespace zorvan
