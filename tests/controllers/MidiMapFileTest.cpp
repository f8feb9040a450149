/*
 * Checks how MidiMap goes to XML and back, and what it does with files that are damaged, oddly
 * encoded or written for an older layout. Most tests put a file in a temporary folder, load it
 * into a MidiMap and inspect the public bindings list, whose order matters because results are
 * looked up by index. sampleMap supplies the shared input and expectSameBinding the field-by-field
 * comparison. Loading can also append bindings that an older layout lacks, so sample data has to
 * be chosen with those additions in mind.
 */
#include "engine/controllers/MidiMap.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zorvan
{
namespace
{
using controllertest::binding;
using controllertest::hidBinding;
using K = MidiBinding;

// Compares fourteen fields, eight common ones and six for HID, the same numbers the save test
// expects as XML attributes. A field added to MidiBinding goes unnoticed by the round trip until
// it is compared here too. EXPECT rather than ASSERT lets one run report each differing field.
void expectSameBinding(const MidiBinding& a, const MidiBinding& b)
{
    EXPECT_EQ(a.action, b.action);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.relativeMode, b.relativeMode);
    EXPECT_EQ(a.channel, b.channel);
    EXPECT_EQ(a.number, b.number);
    EXPECT_FLOAT_EQ(a.min, b.min);
    EXPECT_FLOAT_EQ(a.max, b.max);
    EXPECT_EQ(a.invert, b.invert);
    EXPECT_EQ(a.hidDevice, b.hidDevice);
    EXPECT_EQ(a.hidReport, b.hidReport);
    EXPECT_EQ(a.hidByte, b.hidByte);
    EXPECT_EQ(a.hidBit, b.hidBit);
    EXPECT_EQ(a.hidWidth, b.hidWidth);
    EXPECT_EQ(a.hidMax, b.hidMax);
}

// Builds nine bindings that between them use seven kinds and many values unlike the defaults, so a
// field lost on saving shows up after loading. The save test reads the first three by position, so
// new entries belong after them.
MidiMap sampleMap()
{
    MidiMap map;
    map.bindings.push_back(binding(K::note, 1, 11, "deck1.play"));
    auto fader = binding(K::cc, 16, 7, "mixer.deck2.volume");
    fader.min = 0.1f;
    // With max below min, the pair must come back in this order, neither sorted nor clamped. A
    // float holds -2.5 exactly, which is why the test can expect the literal text "-2.5".
    fader.max = -2.5f;
    map.bindings.push_back(fader);
    auto jog = binding(K::relcc, 2, 33, "deck2.jog");
    // The save test expects this mode in the file as the number 3, so renumbering the enum would
    // change the meaning of files already saved.
    jog.relativeMode = K::delta;
    jog.invert = true;
    jog.max = 0.333333f;
    map.bindings.push_back(jog);
    // Needed next to the deck 2 jog: loading adds a missing touch note 54 on the jog's channel,
    // and without this line the loaded list would be one longer than the saved one.
    map.bindings.push_back(binding(K::note, 2, 54, "deck2.jog.touch"));
    map.bindings.push_back(binding(K::pitchbend, 3, 0, "deck3.pitch"));
    auto button = hidBinding(K::hidbutton, "Acme Pad Pro (1A2B:00FF)", 1, 2, "deck1.cue");
    button.hidBit = 5;
    map.bindings.push_back(button);
    auto stick = hidBinding(K::hidvalue, "Acme Pad Pro (1A2B:00FF)", 1, 3, "deck1.pitch");
    stick.hidWidth = 2;
    stick.hidMax = 1023;
    map.bindings.push_back(stick);
    // Ampersand, quotes and angle brackets all have to be escaped in an XML attribute, so this
    // name comes back intact only if writer and reader agree on that.
    map.bindings.push_back(hidBinding(K::hidrel, "Pad & \"Co\" <1>", 7, 9, "browser.scroll"));
    // Duplicates are kept as they are.
    map.bindings.push_back(binding(K::note, 1, 11, "deck1.play"));
    return map;
}

TEST(MidiMapFile, SavesAndLoadsTheSameBindingsInOrder)
{
    testkit::TempFolder folder;
    const auto file = folder.file("sub/folder/midi-mapping.xml");
    const auto original = sampleMap();
    ASSERT_TRUE(original.save(file)) << "the parent folders are made first";

    MidiMap loaded;
    ASSERT_TRUE(loaded.load(file));
    // Fatal on a mismatch, because the loop below indexes the loaded list with the original's
    // size.
    ASSERT_EQ(loaded.bindings.size(), original.bindings.size());
    for (size_t i = 0; i < original.bindings.size(); ++i)
    {
        SCOPED_TRACE(i);
        expectSameBinding(loaded.bindings[i], original.bindings[i]);
    }

    // The file as an independent XML reader sees it.
    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml")) << text;
    const auto root = juce::parseXML(text);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->getTagName(), "ZorvanMidiMap");
    EXPECT_EQ(root->getStringAttribute("version"), "1");
    ASSERT_EQ(root->getNumChildElements(), (int)original.bindings.size());
    for (int i = 0; i < root->getNumChildElements(); ++i)
    {
        const auto* e = root->getChildElement(i);
        EXPECT_EQ(e->getTagName(), "Binding");
        // The attribute order is part of the check: action comes first and kind second in each
        // element.
        EXPECT_EQ(e->getAttributeName(0), "action");
        EXPECT_EQ(e->getAttributeName(1), "kind");
        EXPECT_TRUE(e->hasAttribute("relative")) << "written for every binding";
        const bool hid = original.bindings[(size_t)i].isHid();
        EXPECT_EQ(e->hasAttribute("hidDevice"), hid) << i;
        EXPECT_EQ(e->hasAttribute("hidMax"), hid) << i;
        // Eight attributes for a MIDI binding, plus six HID ones for a HID binding, makes 14. A
        // new attribute in the format means changing these numbers.
        EXPECT_EQ(e->getNumAttributes(), hid ? 14 : 8) << i;
    }
    EXPECT_EQ(root->getChildElement(1)->getStringAttribute("max"), "-2.5");
    EXPECT_EQ(root->getChildElement(2)->getStringAttribute("kind"), "relcc");
    EXPECT_EQ(root->getChildElement(2)->getStringAttribute("relative"), "3");
    EXPECT_EQ(root->getChildElement(2)->getStringAttribute("invert"), "1");
    EXPECT_EQ(root->getChildElement(0)->getStringAttribute("invert"), "0");

    // An unwritable place fails without touching anything.
    const auto blocker = folder.file("plain-file");
    // A plain file stands where the save needs a folder, so the parent of the target cannot be
    // created and save has to return false.
    ASSERT_TRUE(blocker.replaceWithText("x"));
    EXPECT_FALSE(original.save(blocker.getChildFile("midi-mapping.xml")));
}

// Each case starts from a filled map, so a load that cleared the list before noticing the error
// would be caught by the size check. A failed load must also log exactly one line, made of a fixed
// prefix with the full path and then the reason.
TEST(MidiMapFile, BadFilesLeaveTheBindingsAndSayWhy)
{
    testkit::TempFolder folder;
    struct Case
    {
        const char* name;
        const char* content; // null: no file at all
        const char* reason;  // a fragment of the logged reason
    };
    // The last content is written as two adjacent literals because a hex escape takes every hex
    // digit that follows it. Joined up, the d of "di" would become part of the \xff escape.
    const Case cases[] = {
        {"missing", nullptr, "no such file"},
        {"empty", "", ""},
        {"not xml", "this is not XML at all", ""},
        {"cut short", "<ZorvanMidiMap version=\"1\"><Binding action=\"deck1.play\"", ""},
        {"other root", "<?xml version=\"1.0\"?><RigProfiles><Binding action=\"deck1.play\"/></RigProfiles>",
         "root element is RigProfiles"},
        // Saved by an editor in Latin-1: the parser would read past the text's end.
        {"latin-1", "<ZorvanMidiMap><Binding action=\"deck1.play\" hidDevice=\"Caf\xe9 Pad\"/></ZorvanMidiMap>",
         "not UTF-8 text"},
        {"broken sequence at the end",
         "<ZorvanMidiMap><Binding action=\"deck2.jog\" num\x7f\xff"
         "di",
         "not UTF-8 text"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto file = folder.file(juce::String(c.name).replace(" ", "-") + ".xml");
        if (c.content != nullptr)
        {
            ASSERT_TRUE(file.create());
            // JUCE's replaceWithData deletes the file when given zero bytes, so the empty case
            // stops after create() and keeps a file that exists with no content. Otherwise it
            // would turn into the missing case.
            ASSERT_TRUE(*c.content == 0 || file.replaceWithData(c.content, std::strlen(c.content)));
        }

        // The map is built before the capture begins, so the line count below covers the load
        // alone.
        auto map = sampleMap();
        testkit::LogCapture log;
        EXPECT_FALSE(map.load(file));
        EXPECT_EQ(map.bindings.size(), sampleMap().bindings.size()) << "bindings unchanged";

        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1) << log.text();
        const juce::String prefix = "midi: could not read " + file.getFullPathName() + " - ";
        EXPECT_TRUE(lines[0].startsWith(prefix)) << lines[0];
        EXPECT_GT(lines[0].length(), prefix.length()) << "a reason is given";
        EXPECT_TRUE(lines[0].contains(c.reason)) << lines[0];
    }
}

// Loads the same text in two encodings and expects the same device name from both. The accented
// letter is what makes the test tell: it takes two bytes in UTF-8 and one 16-bit unit in UTF-16,
// so a wrong decoding changes the name.
TEST(MidiMapFile, ReadsUtf8WithAMarkAndUtf16)
{
    testkit::TempFolder folder;
    // The explicit UTF-8 pointer is needed because a juce::String made from a plain char pointer
    // expects ASCII.
    const juce::String name = juce::CharPointer_UTF8("Caf\xc3\xa9 Pad");
    const juce::String text = "<?xml version=\"1.0\"?><ZorvanMidiMap version=\"1\">"
                              "<Binding action=\"deck1.play\" kind=\"hidbutton\" hidDevice=\"" +
                              name + "\"/></ZorvanMidiMap>";
    juce::MemoryOutputStream utf8;
    // These three bytes are the UTF-8 byte order mark. They are written by hand because writeText
    // adds a mark only for UTF-16.
    utf8.writeByte((char)0xef);
    utf8.writeByte((char)0xbb);
    utf8.writeByte((char)0xbf);
    utf8.writeText(text, false, false, nullptr);
    juce::MemoryOutputStream utf16;
    utf16.writeText(text, true, true, nullptr); // little-endian with its mark

    for (auto* stream : {&utf8, &utf16})
    {
        const auto file = folder.file(stream == &utf8 ? "utf8.xml" : "utf16.xml");
        ASSERT_TRUE(file.replaceWithData(stream->getData(), stream->getDataSize()));
        MidiMap map;
        ASSERT_TRUE(map.load(file)) << file.getFileName();
        ASSERT_EQ(map.bindings.size(), 1u);
        EXPECT_EQ(map.bindings[0].hidDevice, name);
    }
}

// Strange attribute values must not make the load fail or log anything; each falls back to
// something harmless or is kept without effect. Of the eight Binding elements two give no action
// and are dropped, and the Unknown element is ignored, which leaves six. Indices below therefore
// count the kept bindings: 0 play, 1 cue, 2 pitch, 3 sync, 4 fx.amount, 5 jog.
TEST(MidiMapFile, OddValuesReadSafely)
{
    const juce::String text = R"(<?xml version="1.0"?>
<ZorvanMidiMap version="1">
  <Binding action="deck1.play" kind="CC" channel="1" number="11"/>
  <Binding action="deck1.cue"/>
  <Binding kind="cc" channel="1" number="5"/>
  <Binding action="" kind="cc" channel="1" number="6"/>
  <Binding action="deck1.pitch" kind="hidvalue" hidDevice="Pad" hidReport="1" hidByte="1" hidMax="-1"/>
  <Binding action="deck1.sync" kind="hidbutton" hidDevice="Pad" hidReport="1" hidByte="2" hidBit="9"/>
  <Binding action="deck1.fx.amount" kind="cc" channel="2" number="8" min="inf" max="nan"/>
  <Binding action="deck1.jog" kind="relcc" relative="77" channel="x" number="33"/>
  <Unknown action="deck2.play"/>
</ZorvanMidiMap>)";

    MidiMap map;
    // A successful load replaces the list, unlike a failed one, so this binding must be gone
    // afterwards.
    map.bindings.push_back(binding(K::note, 9, 9, "was.here"));
    testkit::LogCapture log;
    ASSERT_TRUE(map.loadFromData(text.toRawUTF8(), text.getNumBytesAsUTF8(), "test"));
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
    ASSERT_EQ(map.bindings.size(), 6u) << "bindings without an action are dropped, the old ones cleared";

    EXPECT_EQ(map.bindings[0].kind, K::note) << "kind words are exact: CC reads as a note";
    EXPECT_EQ(map.bindings[0].number, 11);

    const auto& defaults = map.bindings[1];
    // The expected value is a fresh MidiBinding with just its action set, so attributes missing
    // from the file have to read as the struct's own defaults, whatever those are.
    expectSameBinding(defaults,
                      []
                      {
                          MidiBinding b;
                          b.action = "deck1.cue";
                          return b;
                      }());

    EXPECT_EQ(map.bindings[2].hidMax, 255) << "a negative full scale reads as 255";
    // Byte 0 holds the binding's report number 1, and byte 1, the one it watches, goes from 0 to
    // 200. With the full scale read as 255 the value is 200 / 255, about 0.784.
    const std::uint8_t before[] = {1, 0, 0};
    const std::uint8_t after[] = {1, 200, 0};
    float value = 0.0f;
    EXPECT_TRUE(map.bindings[2].hidValueFor(before, after, 3, value));
    EXPECT_NEAR(value, 200.0f / 255.0f, 1e-6);

    // Byte 2 goes from 0 to 0xff, so each of its bits 0 to 7 changes. The stored bit 9 lies
    // outside the byte and is kept as read, yet the binding still reports nothing.
    const std::uint8_t allBits[] = {1, 0, 0xff};
    EXPECT_EQ(map.bindings[3].hidBit, 9);
    EXPECT_FALSE(map.bindings[3].hidValueFor(before, allBits, 3, value)) << "bit 9 never fires";

    // The file gives inf and nan here. Both are replaced by the default range 0 to 1, so a
    // controller at 127 yields exactly 1.
    EXPECT_FLOAT_EQ(map.bindings[4].min, 0.0f);
    EXPECT_FLOAT_EQ(map.bindings[4].max, 1.0f);
    EXPECT_FLOAT_EQ(map.bindings[4].valueFor(juce::MidiMessage::controllerEvent(2, 8, 127)), 1.0f);

    EXPECT_EQ(map.bindings[5].channel, 0) << "non-numeric text reads as 0";
    EXPECT_FLOAT_EQ(map.bindings[5].valueFor(juce::MidiMessage::controllerEvent(0, 33, 70)), 0.0f)
        << "an unknown relative mode gives 0";
}

// Returns a count and not a yes or no, so a migration that adds the same note twice shows up as 2.
// Only note bindings are counted, since the migrations tested here add notes.
int countOf(const MidiMap& map, const juce::String& action, int channel, int number)
{
    int n = 0;
    for (const auto& b : map.bindings)
        n += b.action == action && b.kind == K::note && b.channel == channel && b.number == number ? 1 : 0;
    return n;
}

// Each deck in the old layout sets up one way for a migration to apply or to be held back. The
// rule throughout is that an added note never takes a channel and number already bound to
// something else. The migrations run inside load, so saving the old layout and loading it is
// enough to trigger them.
TEST(MidiMapFile, MigrationsAddWhatOlderLayoutsLackOnce)
{
    testkit::TempFolder folder;
    const auto file = folder.file("midi-mapping.xml");

    MidiMap old;
    old.bindings.push_back(binding(K::relcc, 1, 33, "deck1.jog"));      // platter touch, censor
    old.bindings.push_back(binding(K::note, 1, 11, "deck1.playpause")); // censor's channel
    old.bindings.push_back(binding(K::relcc, 2, 33, "deck2.jog"));      // note 54 taken on ch 2
    old.bindings.push_back(binding(K::note, 2, 54, "deck2.cue"));
    old.bindings.push_back(hidBinding(K::hidrel, "Pad", 1, 3, "deck3.jog")); // HID only: skipped
    old.bindings.push_back(binding(K::cc, 4, 3, "deck4.needle"));            // needle touch 67, 68
    old.bindings.push_back(binding(K::note, 4, 68, "deck4.sync"));           // 68 taken
    old.bindings.push_back(binding(K::note, 1, 85, "deck1.select"));         // deck select runs
    old.bindings.push_back(binding(K::note, 3, 86, "deck3.select"));
    old.bindings.push_back(binding(K::note, 4, 86, "deck4.select"));
    old.bindings.push_back(binding(K::note, 4, 85, "deck4.loop.in")); // 85 taken on ch 4
    ASSERT_TRUE(old.save(file));

    MidiMap map;
    ASSERT_TRUE(map.load(file));
    EXPECT_EQ(countOf(map, "deck1.jog.touch", 1, 54), 1);
    EXPECT_EQ(countOf(map, "deck1.censor", 1, 21), 1);
    EXPECT_EQ(countOf(map, "deck2.jog.touch", 2, 54), 0) << "note 54 on channel 2 is taken";
    EXPECT_EQ(countOf(map, "deck2.censor", 2, 21), 0) << "no play note 11 on deck 2";
    for (const auto& b : map.bindings)
        EXPECT_NE(b.action, "deck3.jog.touch") << "a HID-only jog gains no touch note";
    EXPECT_EQ(countOf(map, "deck4.needle.touch", 4, 67), 1);
    EXPECT_EQ(countOf(map, "deck4.needle.touch", 4, 68), 0);
    EXPECT_EQ(countOf(map, "deck3.select", 3, 85), 1);
    EXPECT_EQ(countOf(map, "deck4.select", 4, 85), 0);
    const auto migrated = map.bindings.size();
    // Eleven old bindings become fifteen: touch note 54 and censor note 21 for deck 1, needle
    // touch 67 for deck 4 and select note 85 for deck 3.
    EXPECT_EQ(migrated, old.bindings.size() + 4);

    // Idempotent: saving and loading again adds nothing.
    ASSERT_TRUE(map.save(file));
    // Loads into a new map from the file that now holds the migrated list. The added notes count
    // as present the second time, so the size stays at fifteen.
    MidiMap again;
    ASSERT_TRUE(again.load(file));
    EXPECT_EQ(again.bindings.size(), migrated);
    EXPECT_EQ(countOf(again, "deck1.jog.touch", 1, 54), 1);
}

// Calls the migration directly, without a file. Deck 3 on note 86 gained note 85 in the test
// above, where deck 1 had its select on note 85; with that binding absent nothing may be added.
TEST(MidiMapFile, DeckSelectMigrationNeedsTheFirstDecksNote85)
{
    MidiMap map;
    map.bindings.push_back(binding(K::note, 3, 86, "deck3.select"));
    map.addMissingDeckSelect();
    EXPECT_EQ(map.bindings.size(), 1u);
}
} // namespace
} // namespace zorvan
