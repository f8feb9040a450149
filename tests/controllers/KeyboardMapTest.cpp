/*
 * Checks the table of keyboard commands and the map that gives each command at most one key, from
 * lookup and rebinding to the text kept in the application settings. The tests share one stored
 * value, "keyboardMap", so the fixture removes it before each of them. A new map holds the default
 * keys; setKey takes a key away from its former command, while load applies stored lines over the
 * defaults and may leave one key with two commands.
 */
#include "app/controllers/KeyboardMap.h"
#include "engine/controllers/MidiActions.h"
#include "engine/foundation/AppSettings.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace zorvan
{
namespace
{
using K = juce::KeyPress;
using M = juce::ModifierKeys;

// The text character is left at 0, which JUCE treats as matching whatever character the other key
// press carries. Comparison then rests on key code and modifiers.
K key(int code, int modifiers = 0)
{
    return K(code, M(modifiers), 0);
}

juce::String commandAt(const KeyboardMap& map, const K& k)
{
    const auto* command = map.commandFor(k);
    return command != nullptr ? juce::String(command->id) : juce::String("(none)");
}

class KeyboardMapTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This comes before the settings are touched, because the next line removes a value from
        // them.
        testkit::expectPrivateHome();
        appSettings().removeValue("keyboardMap");
    }
};

TEST_F(KeyboardMapTest, TheTableSendsKnownActions)
{
    ASSERT_EQ(KeyboardMap::numCommands(), 44);
    std::set<juce::String> ids;
    std::set<juce::String> groups;
    juce::String previousGroup;
    for (int i = 0; i < KeyboardMap::numCommands(); ++i)
    {
        const auto& c = KeyboardMap::commands()[i];
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        // find must return the row inside the table itself, not an equal copy, so addresses are
        // compared.
        EXPECT_EQ(KeyboardMap::find(c.id), &c);
        // Rows of one group stand together.
        if (previousGroup != c.group)
        {
            // The group name is inserted only where it differs from the row before. A failed
            // insert therefore means that a group was left and entered again later.
            EXPECT_TRUE(groups.insert(c.group).second) << c.group << " appears twice";
        }
        previousGroup = c.group;

        const juce::String action = c.action;
        // Actions starting with "app." are not looked up. In the others # is replaced by 3 first,
        // since the lookup needs a concrete action name.
        EXPECT_TRUE(action.startsWith("app.") || midiActions::find(action.replace("#", "3")) != nullptr) << action;
        EXPECT_TRUE(c.defaultKey().isValid()) << c.id;
    }
    EXPECT_EQ(groups.size(), 6u);
    EXPECT_EQ(KeyboardMap::find("nosuch"), nullptr);
    EXPECT_EQ(KeyboardMap::find(""), nullptr);
}

TEST_F(KeyboardMapTest, ANewMapAnswersTheDefaultKeys)
{
    const KeyboardMap map;
    // Letters match in either case, so 'p' and 'P' are one key. Outside macOS JUCE defines the
    // command modifier as ctrl, which makes the two app.deck3 rows the same key there. Modifiers
    // must match exactly: 3 alone, with ctrl and with alt give three different answers.
    const std::pair<K, const char*> cases[] = {
        {key(K::spaceKey), "transport.playpause"},
        {key(K::spaceKey, M::shiftModifier), "transport.cue"},
        {key('3', M::commandModifier), "app.deck3"},
        {key('3', M::ctrlModifier), "app.deck3"},
        {key('3'), "cue.3"},
        {key('p'), "transport.play"},
        {key('P'), "transport.play"},
        {key('s', M::shiftModifier), "transport.sync"},
        {key(','), "deck.jogBack"},
        {key('.'), "deck.jogForward"},
        {key(K::pageUpKey, M::shiftModifier), "deck.pitchUpFar"},
        {key(K::F1Key), "app.shortcuts"},
        {key(K::tabKey), "app.nextDeck"},
        {key('3', M::altModifier), "(none)"},
        {key('Q'), "(none)"},
        {K(), "(none)"},
    };
    for (const auto& [k, id] : cases)
        EXPECT_EQ(commandAt(map, k), juce::String(id)) << k.getTextDescription();

    for (int i = 0; i < KeyboardMap::numCommands(); ++i)
        EXPECT_TRUE(map.isDefault(KeyboardMap::commands()[i].id));
    // An unknown id counts as being at its default and has no key, so callers get an answer
    // instead of a failure.
    EXPECT_TRUE(map.isDefault("nosuch"));
    EXPECT_FALSE(map.keyFor("nosuch").isValid());
}

TEST_F(KeyboardMapTest, OneKeyReachesOneCommand)
{
    KeyboardMap map;
    map.setKey("transport.play", key(K::spaceKey));
    EXPECT_FALSE(map.keyFor("transport.playpause").isValid()) << "space was taken from play / pause";
    EXPECT_EQ(commandAt(map, key(K::spaceKey)), "transport.play");
    EXPECT_FALSE(map.isDefault("transport.play"));
    // Losing its key counts as a change too: playpause now has none, which differs from its
    // default.
    EXPECT_FALSE(map.isDefault("transport.playpause"));
    EXPECT_EQ(commandAt(map, key(K::spaceKey, M::shiftModifier)), "transport.cue") << "a modifier makes another key";

    // Unknown ids change nothing, not even other commands' keys.
    const auto before = map.toText();
    // S is the default key of transport.stop. The id has to be rejected before the key is taken
    // from its holder, or this call would unbind stop.
    map.setKey("nosuch", key('S'));
    map.clearKey("nosuch");
    EXPECT_EQ(map.toText(), before);

    // An invalid key unbinds the command and touches nothing else.
    map.setKey("transport.stop", K());
    EXPECT_FALSE(map.keyFor("transport.stop").isValid());
    EXPECT_EQ(commandAt(map, key('S')), "(none)");
    EXPECT_EQ(commandAt(map, key('X')), "transport.brake");

    map.clearKey("transport.brake");
    EXPECT_EQ(commandAt(map, key('X')), "(none)");
    map.resetToDefaults();
    EXPECT_EQ(commandAt(map, key('X')), "transport.brake");
    EXPECT_EQ(commandAt(map, key(K::spaceKey)), "transport.playpause");
}

TEST_F(KeyboardMapTest, SavesOneLinePerCommandInJucesWords)
{
    KeyboardMap map;
    map.clearKey("transport.stop");
    map.save();

    // What another reader of the settings file sees on disk.
    juce::PropertiesFile reread(appSettings().getFile(), appSettingsOptions());
    // A second PropertiesFile reads the file itself, so this fails if save leaves the value in
    // memory without writing it out.
    const auto text = reread.getValue("keyboardMap");
    const auto lines = juce::StringArray::fromLines(text);
    ASSERT_EQ(lines.size(), 44);
    EXPECT_FALSE(text.endsWith("\n"));
    EXPECT_EQ(lines[0], "transport.playpause=spacebar");
    // An unbound command keeps its line with nothing after the equals sign. Leaving the line out
    // would bring back the default key on load.
    EXPECT_EQ(lines[2], "transport.stop=");
    EXPECT_EQ(lines[4], "transport.cue=shift + spacebar");
    EXPECT_EQ(lines[9], "mixer.fadeLeft=cursor left");
    EXPECT_EQ(lines[13], "deck.jogBack=,");
    EXPECT_EQ(lines[17], "deck.pitchUpFar=shift + page up");
    EXPECT_EQ(lines[30], "app.deck1=ctrl + 1");
    EXPECT_EQ(lines[36], "app.mode=F2");

    KeyboardMap loaded;
    loaded.load();
    EXPECT_FALSE(loaded.keyFor("transport.stop").isValid()) << "stays unbound";
    for (int i = 0; i < KeyboardMap::numCommands(); ++i)
    {
        const auto* id = KeyboardMap::commands()[i].id;
        EXPECT_EQ(loaded.keyFor(id).getTextDescription(), map.keyFor(id).getTextDescription()) << id;
    }
    EXPECT_EQ(loaded.toText(), text) << "every default key reads back as itself";
}

TEST_F(KeyboardMapTest, HandEditedSettingsLoadLineByLine)
{
    struct Case
    {
        const char* name;
        const char* stored;
        std::vector<std::pair<const char*, const char*>> keys; // id, description ("" = none)
        int defaults;                                          // commands left at their default
    };
    // Commands without a line keep their defaults, so the count is 44 less the commands changed.
    // An unknown id is skipped and takes no key away: F stays with app.files. In the CRLF row play
    // and stop change, 44 - 2 = 42, and brake keeps X although play now has it as well. A line
    // splits at its first equals sign, so "cue.1==" binds the = key, and a name with no sign is
    // unbound.
    const Case cases[] = {
        {"empty", "", {{"transport.play", "P"}}, 44},
        {"unbind and unknown", "cue.1=\nnosuch=F", {{"cue.1", ""}, {"app.files", "F"}}, 43},
        {"no equals sign", "transport.brake", {{"transport.brake", ""}}, 43},
        {"spaces and CRLF",
         " transport.play = X \r\ntransport.stop=Y\r\n\r\n=Z",
         {{"transport.play", "X"}, {"transport.stop", "Y"}, {"transport.brake", "X"}},
         42},
        {"one key twice", "deck.jogBack=B", {{"deck.jogBack", "B"}, {"app.browser", "B"}}, 43},
        {"equals as the key", "cue.1==", {{"cue.1", "="}}, 43},
        {"case of the id matters", "Transport.Play=Q", {{"transport.play", "P"}}, 44},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        appSettings().setValue("keyboardMap", c.stored);
        KeyboardMap map;
        // W appears in none of the stored texts, so if load kept earlier changes, the rows that
        // expect P for play would fail.
        map.setKey("transport.play", key('W')); // load starts from the defaults
        map.load();
        for (const auto& [id, description] : c.keys)
            EXPECT_EQ(map.keyFor(id).getTextDescription(), juce::String(description)) << id;
        int defaults = 0;
        for (int i = 0; i < KeyboardMap::numCommands(); ++i)
            defaults += map.isDefault(KeyboardMap::commands()[i].id) ? 1 : 0;
        EXPECT_EQ(defaults, c.defaults);
    }

    // Loading gives one key to two commands; a press finds the one whose id sorts first.
    appSettings().setValue("keyboardMap", "deck.jogBack=B");
    KeyboardMap map;
    map.load();
    EXPECT_EQ(commandAt(map, key('B')), "app.browser");
}
} // namespace
} // namespace zorvan
