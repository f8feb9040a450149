/*
 * Decides which command a key press reaches, starting from a built-in table and overlaying the
 * user's own keys. The table is constant and supplies ids, order and defaults, while `bindings`
 * holds the current key of each id and is what lookups read. Construction fills it with defaults,
 * load() rebuilds it from the settings text, and single edits go through setKey() or clearKey().
 * Edits stay in memory until save() is called. Each way in from outside checks the id against the
 * table first, so `bindings` never gains an unknown id.
 */
#include "app/controllers/KeyboardMap.h"

#include "engine/foundation/AppSettings.h"

namespace zorvan
{
namespace
{
// Saved bindings are found under this name, so changing it leaves existing ones unread.
const char* const settingsKey = "keyboardMap";

using K = juce::KeyPress;
using M = juce::ModifierKeys;

// Built on first use: JUCE's key constants live in another library's statics.
const std::vector<KeyboardMap::Command>& table()
{
    // Ids are written to the settings, so a renamed id loses its saved key. Rows of one group must
    // stay together, because KeyboardPanel starts a new heading whenever the group changes.
    // Default keys must differ from each other, since resetToDefaults() copies them without
    // looking for clashes; the same key with other modifiers counts as different, as '1' for hot
    // cue 1 and command + '1' for deck 1.
    static const std::vector<KeyboardMap::Command> kCommands{
        {"transport.playpause", "Transport", "play / pause", "deck#.playpause", 1.0f, K::spaceKey, 0},
        {"transport.play", "Transport", "play", "deck#.play", 1.0f, 'P', 0},
        {"transport.stop", "Transport", "stop", "deck#.stop", 1.0f, 'S', 0},
        {"transport.brake", "Transport", "brake - run the record down to a stop", "deck#.brake", 1.0f, 'X', 0},
        {"transport.cue", "Transport", "cue", "deck#.cue", 1.0f, K::spaceKey, M::shiftModifier},
        {"transport.start", "Transport", "back to the start", "deck#.start", 1.0f, 'R', 0},
        {"transport.sync", "Transport", "sync", "deck#.sync", 1.0f, 'S', M::shiftModifier},
        {"transport.master", "Transport", "make this deck the master", "deck#.master", 1.0f, 'M', 0},
        {"transport.keylock", "Transport", "keylock", "deck#.keylock", 1.0f, 'K', 0},
        {"mixer.fadeLeft", "Crossfader", "fade towards A", "mixer.crossfader.nudge", -1.0f, K::leftKey, 0},
        {"mixer.fadeRight", "Crossfader", "fade towards B", "mixer.crossfader.nudge", 1.0f, K::rightKey, 0},
        {"mixer.slideLeft", "Crossfader", "run it across to A", "mixer.crossfader.slide", 0.0f, K::downKey, 0},
        {"mixer.slideRight", "Crossfader", "run it across to B", "mixer.crossfader.slide", 1.0f, K::upKey, 0},
        {"deck.jogBack", "Moving the deck", "bend or search back", "deck#.jog", -1.0f, ',', 0},
        {"deck.jogForward", "Moving the deck", "bend or search forward", "deck#.jog", 1.0f, '.', 0},
        {"deck.pitchUp", "Moving the deck", "pitch up a step", "deck#.pitch.nudge", 1.0f, K::pageUpKey, 0},
        {"deck.pitchDown", "Moving the deck", "pitch down a step", "deck#.pitch.nudge", -1.0f, K::pageDownKey, 0},
        {"deck.pitchUpFar", "Moving the deck", "pitch up ten steps", "deck#.pitch.nudge", 10.0f, K::pageUpKey,
         M::shiftModifier},
        {"deck.pitchDownFar", "Moving the deck", "pitch down ten steps", "deck#.pitch.nudge", -10.0f, K::pageDownKey,
         M::shiftModifier},
        {"cue.1", "Cues and loops", "hot cue 1", "deck#.hotcue.1", 1.0f, '1', 0},
        {"cue.2", "Cues and loops", "hot cue 2", "deck#.hotcue.2", 1.0f, '2', 0},
        {"cue.3", "Cues and loops", "hot cue 3", "deck#.hotcue.3", 1.0f, '3', 0},
        {"cue.4", "Cues and loops", "hot cue 4", "deck#.hotcue.4", 1.0f, '4', 0},
        {"cue.5", "Cues and loops", "hot cue 5", "deck#.hotcue.5", 1.0f, '5', 0},
        {"cue.6", "Cues and loops", "hot cue 6", "deck#.hotcue.6", 1.0f, '6', 0},
        {"cue.7", "Cues and loops", "hot cue 7", "deck#.hotcue.7", 1.0f, '7', 0},
        {"cue.8", "Cues and loops", "hot cue 8", "deck#.hotcue.8", 1.0f, '8', 0},
        {"loop.set", "Cues and loops", "four-beat loop", "deck#.loop.4", 1.0f, 'L', 0},
        {"loop.exit", "Cues and loops", "leave the loop", "deck#.loop.exit", 1.0f, 'L', M::shiftModifier},
        {"app.nextDeck", "Which deck the keys reach", "step to the next deck", "app.nextDeck", 1.0f, K::tabKey, 0},
        {"app.deck1", "Which deck the keys reach", "point the keyboard at deck 1", "app.deck1", 1.0f, '1',
         M::commandModifier},
        {"app.deck2", "Which deck the keys reach", "point the keyboard at deck 2", "app.deck2", 1.0f, '2',
         M::commandModifier},
        {"app.deck3", "Which deck the keys reach", "point the keyboard at deck 3", "app.deck3", 1.0f, '3',
         M::commandModifier},
        {"app.deck4", "Which deck the keys reach", "point the keyboard at deck 4", "app.deck4", 1.0f, '4',
         M::commandModifier},
        {"app.browser", "The application", "show or hide the crates", "app.browser", 1.0f, 'B', 0},
        {"app.files", "The application", "browse the computer's files", "app.files", 1.0f, 'F', 0},
        {"app.mode", "The application", "EASY or PRO", "app.mode", 1.0f, K::F2Key, 0},
        {"app.deckCount", "The application", "two decks or four", "app.deckCount", 1.0f, K::F4Key, 0},
        {"app.record", "The application", "start or stop recording", "app.record", 1.0f, K::F5Key, 0},
        {"app.audio", "The application", "audio devices", "app.audio", 1.0f, K::F6Key, 0},
        {"app.midi", "The application", "MIDI mapping", "app.midi", 1.0f, K::F7Key, 0},
        {"app.keyboard", "The application", "change these keys", "app.keyboard", 1.0f, K::F3Key, 0},
        {"app.suggest", "The application", "what to play next", "app.suggest", 1.0f, K::F8Key, 0},
        {"app.shortcuts", "The application", "show the key list", "app.shortcuts", 1.0f, K::F1Key, 0},
    };
    return kCommands;
}
} // namespace

KeyboardMap::KeyboardMap()
{
    resetToDefaults();
}

// The vector is static and constant, so row pointers stay valid for the life of the program and
// may be kept or compared, as KeyboardPanel does with the owner of a key.
const KeyboardMap::Command* KeyboardMap::commands()
{
    return table().data();
}

int KeyboardMap::numCommands()
{
    return (int)table().size();
}

const KeyboardMap::Command* KeyboardMap::find(const juce::String& id)
{
    for (const auto& command : table())
        if (id == command.id)
            return &command;
    return nullptr;
}

void KeyboardMap::resetToDefaults()
{
    // Leaves exactly one entry per table row. From then on an unbound command is an entry holding
    // an invalid key, not a missing entry.
    bindings.clear();
    for (const auto& command : table())
        bindings[command.id] = command.defaultKey();
}

juce::KeyPress KeyboardMap::keyFor(const juce::String& id) const
{
    const auto found = bindings.find(id);
    return found != bindings.end() ? found->second : juce::KeyPress();
}

void KeyboardMap::setKey(const juce::String& id, const juce::KeyPress& key)
{
    if (find(id) == nullptr)
        return;
    // Takes the key from every other holder, not just the first, because loaded text can have
    // given it to several. Binding 'S' to transport.play leaves transport.stop without a key,
    // while transport.sync keeps shift + 'S', since key equality includes the modifiers.
    if (key.isValid())
        for (auto& [otherId, otherKey] : bindings)
            if (otherId != id && otherKey.isValid() && otherKey == key)
                otherKey = juce::KeyPress();
    bindings[id] = key;
}

void KeyboardMap::clearKey(const juce::String& id)
{
    if (find(id) != nullptr)
        bindings[id] = juce::KeyPress();
}

const KeyboardMap::Command* KeyboardMap::commandFor(const juce::KeyPress& key) const
{
    if (!key.isValid())
        return nullptr;
    // The map iterates in id order, which makes the answer for a doubled key predictable. KeyPress
    // equality ignores letter case and accepts a text character of 0 as a match, so the table's
    // 'P' also matches a typed p.
    for (const auto& [id, bound] : bindings)
        if (bound.isValid() && bound == key)
            return find(id);
    return nullptr;
}

bool KeyboardMap::isDefault(const juce::String& id) const
{
    const auto* command = find(id);
    // Compares the key itself, not how it was set: a command bound by hand to its default key
    // counts as default. An unbound command does not, as every default in the table is a valid
    // key.
    return command == nullptr || keyFor(id) == command->defaultKey();
}

juce::String KeyboardMap::toText() const
{
    juce::StringArray lines;
    // Defaults are written out too, so a saved key stays put even if the table's default later
    // changes. An unbound command gives "id=" with nothing after it, which fromText() reads back
    // as no key instead of the default.
    for (const auto& command : table())
    {
        const auto key = keyFor(command.id);
        lines.add(juce::String(command.id) + "=" + (key.isValid() ? key.getTextDescription() : juce::String()));
    }
    return lines.joinIntoString("\n");
}

void KeyboardMap::fromText(const juce::String& text)
{
    // Comes first so that commands the text does not mention end on their defaults and nothing
    // bound before the call survives.
    resetToDefaults();
    if (text.isEmpty())
        return;
    for (const auto& line : juce::StringArray::fromLines(text))
    {
        // The first '=' alone splits the line, so a key that is itself '=' gets through: "cue.1=="
        // gives the id cue.1 and the key text "=". A line without '=' is taken as an id with no
        // key text, and unbinds that command just as "cue.1=" does.
        const bool hasEquals = line.containsChar('=');
        const auto id = (hasEquals ? line.upToFirstOccurrenceOf("=", false, false) : line).trim();
        const auto keyText = hasEquals ? line.fromFirstOccurrenceOf("=", false, false).trim() : juce::String();
        // Blank lines and unknown ids are skipped one by one, so the remaining lines still load.
        if (id.isEmpty() || find(id) == nullptr)
            continue;
        if (keyText.isEmpty())
        {
            bindings[id] = juce::KeyPress();
            continue;
        }
        // Loading binds directly: a hand-edited value may give one key to two commands.
        const auto key = juce::KeyPress::createFromDescription(keyText);
        // Text that yields no valid key leaves the binding as it was, which is the default unless
        // an earlier line changed it.
        if (key.isValid())
            bindings[id] = key;
    }
}

void KeyboardMap::load()
{
    // An empty value leaves every command on its default key.
    fromText(appSettings().getValue(settingsKey));
}

void KeyboardMap::save() const
{
    auto& settings = appSettings();
    settings.setValue(settingsKey, toText());
    settings.saveIfNeeded();
}
} // namespace zorvan
