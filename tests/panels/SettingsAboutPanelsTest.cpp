// The settings panel against the real settings file of the private HOME, and the about
// panel over machine records of the test's own.
#include "app/panels/AboutPanel.h"
#include "app/panels/SettingsPanel.h"
#include "app/selftest/CheckReport.h"
#include "app/selftest/PanelSelfTests.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/foundation/AppSettings.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>

namespace zorvan
{
namespace
{
using Row = SettingsPanel::Row;

class SettingsPanelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::ensureGuiEnvironment();
        // Checked before the next lines empty the settings and write that to disk, which in a real
        // home would wipe the user's own file. Each test then starts from defaults, whatever the
        // one before it stored.
        testkit::expectPrivateHome();
        appSettings().clear();
        appSettings().saveIfNeeded();
    }

    // The reference points at a row held by panel.rows, and searching or filtering changes that
    // list, so look a row up again after either. With a reference to return there is no value for
    // a missing key: the failure is recorded and the whole test program stops.
    static Row& rowOf(SettingsPanel& panel, const juce::String& key)
    {
        for (auto& row : panel.rows)
            if (key == row->option.key)
                return *row;
        ADD_FAILURE() << "no row " << key;
        std::abort();
    }

    // Typed into the search box: the editor announces the change on the next message.
    static void search(SettingsPanel& panel, const juce::String& text)
    {
        panel.searchBox.setText(text, true);
        testkit::runMessageLoopFor(30);
    }

    static juce::StringArray labels(const SettingsPanel& panel)
    {
        juce::StringArray shown;
        for (const auto& row : panel.rows)
            shown.add(row->option.label);
        return shown;
    }
};

TEST_F(SettingsPanelTest, TheCatalogueKeepsItsRules)
{
    const auto& options = SettingsPanel::catalogue();
    // The count must stop the test on a mismatch, because the loop below indexes order by the
    // catalogue's size and a fifteenth option would read past its end. A new option needs its key
    // in order at the matching place.
    ASSERT_EQ(options.size(), 14u);
    EXPECT_EQ(&options, &SettingsPanel::catalogue()) << "built once";
    const char* const order[] = {"audioDevice",      "alignMasterOutputs", "bluetoothOutputDelayMs",
                                 "timecodeFormat",   "fourDecks",          "proMode",
                                 "lyricsOnWaveform", "libraryVisible",     "fontScale",
                                 "brakeSeconds",     "autoMixLeadSeconds", "autoMixFadeSeconds",
                                 "broadcastBitrate", "broadcastHls"};
    for (size_t i = 0; i < options.size(); ++i)
        EXPECT_STREQ(options[i].key, order[i]);
    // Index 6 is lyricsOnWaveform, as the order check above has just established.
    EXPECT_TRUE(juce::String(options[6].help).contains("Looked up on lrclib.net when a track loads"))
        << options[6].help;
    for (const auto& option : options)
        EXPECT_NE(option.category, SettingsPanel::mixer);
    // A number that is no category falls back to the name "display".
    EXPECT_EQ(SettingsPanel::nameFor((SettingsPanel::Category)9), "display");

    // The self-test's rules: the real catalogue passes them all, and each broken
    // catalogue fails its own row.
    const auto failedRows = [](const std::vector<SettingsPanel::Option>& given)
    {
        // The capture has to exist before the checks run, since the failed rows are read back from
        // the log lines and not from the report object.
        testkit::LogCapture log;
        selftest::CheckReport report("t", "t");
        selftest::checkSettingsCatalogue(given, report);
        juce::StringArray failed;
        for (const auto& line : log.lines())
            if (line.startsWith("  FAIL "))
                failed.add(line.substring(7));
        // The prefix is seven characters long, two spaces, FAIL and a space, so "  FAIL no
        // password is on the list" comes back as "no password is on the list".
        return failed;
    };
    EXPECT_TRUE(failedRows(options).isEmpty()) << failedRows(options).joinIntoString("\n");
    using O = SettingsPanel::Option;
    // An option that passes every rule. It is the first entry of each broken catalogue below, so
    // whatever fails comes from the second entry; given twice, it breaks only the rule against
    // duplicates.
    const O fine{"fine", "Fine", "a help text long enough", SettingsPanel::audio, SettingsPanel::choiceKind,
                 "a",    "a,b"};
    // Each entry breaks one rule: the default "c" is not among "a,b", for instance. The unusual
    // capitals in sourcePassWord mean that a search for the exact spelling "password" would not
    // find it.
    const struct
    {
        O broken;
        const char* row;
    } cases[] = {
        {fine, "every option appears once"},
        {O{"other", "Other", "a help text long enough", SettingsPanel::audio, 3, "c", "a,b"},
         "a choice offers its own default"},
        {O{"short", "Short", "too short", SettingsPanel::audio, 0, "", ""}, "every option is described in words"},
        {O{"unlabelled", "", "a help text long enough", SettingsPanel::audio, 0, "", ""},
         "every option is described in words"},
        {O{"sourcePassWord", "Pass", "a help text long enough", SettingsPanel::audio, 0, "", ""},
         "no password is on the list"},
        {O{"Destination3Host", "Host", "a help text long enough", SettingsPanel::audio, 0, "", ""},
         "the stations are not on the list - they have their own panel"},
        {O{"icecastMount", "Mount", "a help text long enough", SettingsPanel::audio, 0, "", ""},
         "the stations are not on the list - they have their own panel"},
    };
    // The whole list of failures is compared, so a broken option that also upset a second rule
    // would fail here.
    for (const auto& c : cases)
        EXPECT_EQ(failedRows({fine, c.broken}), juce::StringArray(c.row)) << c.row;
}

TEST_F(SettingsPanelTest, SearchesAndTheChangedOnlyFilter)
{
    SettingsPanel panel;
    EXPECT_EQ(panel.rows.size(), 14u);
    // A query is trimmed, ignores case and looks further than the label: "fontScale" is a key and
    // finds "Text size", and "bluetooth" also finds "Line up the master", whose label lacks the
    // word.
    const struct
    {
        const char* query;
        bool changedOnly;
        juce::StringArray shown;
        const char* empty;
    } cases[] = {
        {"bluetooth", false, {"Line up the master", "Bluetooth output delay (ms)"}, ""},
        {"  BLUETOOTH ", false, {"Line up the master", "Bluetooth output delay (ms)"}, ""},
        {"broadcast", false, {"Stream bitrate", "Cut HLS segments"}, ""},
        {"fontScale", false, {"Text size"}, ""},
        {"zzz", false, {}, "No setting matches that."},
        {"", true, {}, "Nothing has been changed from its default."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.query);
        // The toggle is set silently, so it takes effect through the search that follows. The
        // editor announces only a text that differs from the one it holds, so neighbouring cases
        // need different queries; the last one, an empty query, follows "zzz" for that reason.
        panel.changedOnlyButton.setToggleState(c.changedOnly, juce::dontSendNotification);
        search(panel, c.query);
        EXPECT_EQ(labels(panel), c.shown);
        EXPECT_EQ(panel.emptyListText(), c.empty);
    }

    // The last case left the filter on and the search box empty, so one click brings back all 14
    // rows. triggerClick only posts the click, hence the message loop after it.
    panel.changedOnlyButton.triggerClick(); // off again
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(panel.rows.size(), 14u);
    // Stored behind the panel's back. The click that turns the filter on again makes the panel
    // compare the stored values with the defaults, and only this row differs.
    appSettings().setValue("brakeSeconds", "2.0");
    panel.changedOnlyButton.triggerClick();
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(labels(panel), juce::StringArray("Brake time (seconds)"));
}

TEST_F(SettingsPanelTest, EditsStoreNotifyOnceAndResetRemovesTheKey)
{
    SettingsPanel panel;
    juce::StringArray told;
    panel.onSettingChanged = [&told](const juce::String& key) { told.add(key); };
    // pull copies the stored value into the row's control. If that counted as an edit, merely
    // showing the settings would report changes to the program.
    for (auto& row : panel.rows)
        row->pull();
    EXPECT_TRUE(told.isEmpty()) << "pull tells nobody";

    // A choice that lands on its default again: stored, yet unchanged.
    auto& text = rowOf(panel, "fontScale");
    // Ids count the choices from 1: here 4 is "1.4" and 3 is "1.25", the default. Whether a row is
    // changed depends on its value and not on the key being stored, so going back to 1.25 disables
    // reset although the key remains.
    text.choice.setSelectedId(4, juce::sendNotificationSync);
    EXPECT_EQ(appSettings().getValue("fontScale"), "1.4");
    EXPECT_TRUE(text.isChanged());
    EXPECT_TRUE(text.resetButton.isEnabled());
    text.choice.setSelectedId(3, juce::sendNotificationSync);
    EXPECT_TRUE(appSettings().containsKey("fontScale"));
    EXPECT_EQ(appSettings().getValue("fontScale"), "1.25");
    EXPECT_FALSE(text.isChanged());
    EXPECT_FALSE(text.resetButton.isEnabled());
    EXPECT_EQ(told, juce::StringArray({"fontScale", "fontScale"}));

    // Toggles store "1" and "0"; reset removes the key and shows the default.
    told.clear();
    // The default is on, so the first click stores "0". The reset further down notifies as well,
    // which is why this key appears twice in the list of calls, once on each side of broadcastHls.
    auto& lyrics = rowOf(panel, "lyricsOnWaveform");
    EXPECT_TRUE(lyrics.toggle.getToggleState());
    EXPECT_EQ(lyrics.toggle.getButtonText(), "on");
    lyrics.toggle.triggerClick();
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(appSettings().getValue("lyricsOnWaveform"), "0");
    EXPECT_EQ(lyrics.toggle.getButtonText(), "off");
    auto& hls = rowOf(panel, "broadcastHls");
    hls.toggle.triggerClick();
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(appSettings().getValue("broadcastHls"), "1");
    lyrics.resetButton.triggerClick();
    testkit::runMessageLoopFor(50);
    EXPECT_FALSE(appSettings().containsKey("lyricsOnWaveform"));
    EXPECT_TRUE(lyrics.toggle.getToggleState());
    EXPECT_EQ(told, juce::StringArray({"lyricsOnWaveform", "broadcastHls", "lyricsOnWaveform"}));

    // Text is stored as typed.
    told.clear();
    auto& lead = rowOf(panel, "autoMixLeadSeconds");
    // The text editor exists only while the label is being edited. The text is set without a
    // notification, and hideEditor(false) then commits it; true would discard it. "thirty" is kept
    // although the setting is in seconds, so code that reads this key can meet text that is no
    // number.
    lead.editor.showEditor();
    lead.editor.getCurrentTextEditor()->setText("thirty", false);
    lead.editor.hideEditor(false);
    EXPECT_EQ(appSettings().getValue("autoMixLeadSeconds"), "thirty");
    EXPECT_EQ(told, juce::StringArray("autoMixLeadSeconds"));

    // What reached the file, read the way the program opens it.
    juce::PropertiesFile reread(appSettings().getFile(), appSettingsOptions());
    EXPECT_EQ(reread.getValue("fontScale"), "1.25");
    EXPECT_EQ(reread.getValue("broadcastHls"), "1");
    EXPECT_EQ(reread.getValue("autoMixLeadSeconds"), "thirty");
    EXPECT_FALSE(reread.containsKey("lyricsOnWaveform"));
}

TEST_F(SettingsPanelTest, StoredValuesOutsideTheChoicesShowTheFirstAndStay)
{
    // The values are stored before the panel is built, so its rows meet them when they first fill
    // their controls. For a toggle "yes" reads as on and an empty text as off.
    appSettings().setValue("brakeSeconds", "7.5");
    appSettings().setValue("fourDecks", "yes");
    appSettings().setValue("proMode", "");
    appSettings().saveIfNeeded();
    SettingsPanel panel;
    auto& brake = rowOf(panel, "brakeSeconds");
    // 7.5 is not among the choices, so the box falls back to its first entry, id 1 with the text
    // "0.3". Selecting it must not count as an edit, or opening the panel would overwrite the
    // stored 7.5.
    EXPECT_EQ(brake.choice.getSelectedId(), 1);
    EXPECT_EQ(brake.choice.getText(), "0.3");
    EXPECT_TRUE(brake.isChanged());
    EXPECT_EQ(appSettings().getValue("brakeSeconds"), "7.5") << "shown, not written";
    EXPECT_TRUE(rowOf(panel, "fourDecks").toggle.getToggleState());
    EXPECT_FALSE(rowOf(panel, "proMode").toggle.getToggleState());
}

TEST_F(SettingsPanelTest, ShortcutsCallTheirHooksAndTheFooterNamesTheFile)
{
    SettingsPanel panel;
    juce::StringArray called;
    panel.onSoundCard = [&] { called.add("sound card"); };
    panel.onController = [&] { called.add("controller"); };
    panel.onRouting = [&] { called.add("routing"); };
    panel.onBroadcast = [&] { called.add("broadcast"); };
    panel.onKeys = [&] { called.add("keys"); };
    panel.onSourcePassword = [&] { called.add("password"); };
    for (auto* button : {&panel.soundCardButton, &panel.controllerButton, &panel.routingButton, &panel.broadcastButton,
                         &panel.keysButton, &panel.passwordButton})
        button->triggerClick();
    // The six clicks wait in the message queue and are delivered in the order they were posted, so
    // the list of calls can be compared as a sequence.
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(called, juce::StringArray({"sound card", "controller", "routing", "broadcast", "keys", "password"}));

    // No size is set in this test, so these bounds come from the size the panel gives itself. The
    // viewport ends at 10 + 740 = 750, as does the password button at 600 + 150; the rows are 12
    // px narrower than the viewport.
    EXPECT_EQ(panel.viewport.getBounds(), juce::Rectangle<int>(10, 92, 740, 410));
    EXPECT_EQ(panel.rows[0]->getWidth(), 728);
    EXPECT_EQ(panel.passwordButton.getBounds(), juce::Rectangle<int>(600, 60, 150, 24));
    EXPECT_EQ(panel.changedOnlyButton.getBounds(), juce::Rectangle<int>(492, 60, 100, 24));

    // Every button reads at the buttons' own text size: its text fits within the 2-px
    // margins the look keeps before it takes a smaller font. The five shortcuts share the
    // row equally.
    theme::ZorvanLookAndFeel look;
    for (auto* button : {&panel.soundCardButton, &panel.controllerButton, &panel.routingButton, &panel.broadcastButton,
                         &panel.keysButton, &panel.passwordButton, &panel.changedOnlyButton})
    {
        const auto font = look.getTextButtonFont(*button, button->getHeight());
        EXPECT_LE(font.getStringWidthFloat(button->getButtonText()) + 4.0f, (float)button->getWidth())
            << button->getButtonText();
    }
    EXPECT_EQ(panel.broadcastButton.getWidth(), panel.soundCardButton.getWidth());
    // The row of shortcuts stops 6 px short of the viewport's right edge at 750.
    EXPECT_EQ(panel.keysButton.getRight(), 750 - 6);

    // The longest label still fits its 190-px column once narrowed as far as it may be.
    for (const auto& option : SettingsPanel::catalogue())
        EXPECT_LE(juce::Font(theme::textHeight(12.0f), juce::Font::bold).getStringWidthFloat(option.label) * 0.7f,
                  190.0f)
            << option.label;
}

TEST_F(SettingsPanelTest, ScreenshotsOfTheListFilteredAndNot)
{
    paneltest::ApplicationLook look;
    // Two values are changed before the panel is built, so the pictures show changed rows next to
    // default ones.
    appSettings().setValue("brakeSeconds", "1.5");
    appSettings().setValue("fourDecks", "1");
    SettingsPanel panel;
    paneltest::OnDesktop desktop(panel, 760, 520);
    paneltest::saveScreenshot(paneltest::snapshot(panel), "settings-panel.png");
    // The full content height is further than the list can scroll; the viewport limits it, which
    // shows the last rows.
    panel.viewport.setViewPosition(0, panel.viewport.getViewedComponent()->getHeight());
    paneltest::saveScreenshot(paneltest::snapshot(panel), "settings-panel-end.png");
    search(panel, "bluetooth");
    paneltest::saveScreenshot(paneltest::snapshot(panel), "settings-panel-searched.png");
    search(panel, "zzz");
    paneltest::saveScreenshot(paneltest::snapshot(panel), "settings-panel-nothing.png");
}

//==============================================================================
MachineFacts machine(int memoryMegabytes, const juce::String& model = "Ryzen 7 5800X",
                     const juce::String& vendor = "AuthenticAMD")
{
    // Fixed facts keep the verdicts independent of the computer running the tests. Only the memory
    // and the two CPU names vary between cases.
    MachineFacts facts;
    facts.systemName = "Linux 6.1.0";
    facts.linux = true;
    facts.sixtyFourBit = true;
    facts.memoryMegabytes = memoryMegabytes;
    facts.cpuModel = model;
    facts.cpuVendor = vendor;
    facts.physicalCores = 8;
    facts.logicalCores = 16;
    return facts;
}

class AboutPanelTest : public ::testing::Test
{
protected:
    void SetUp() override { testkit::ensureGuiEnvironment(); }
};

TEST_F(AboutPanelTest, VerdictsAndLinesFollowTheMachine)
{
    const struct
    {
        const char* name;
        MachineFacts facts;
        // Expected status of the Stems line: 1 when the machine meets the need, 2 when it falls
        // short. The cases place the turning point above 2048 MB and at or below 2800 MB.
        int stems;
        // Memory is divided by 1024 and shown to one decimal, so 2800 MB reads as 2.7 GB; 512 MB
        // stays in megabytes.
        const char* memory;
        const char* processor; // empty: no Processor line
        // The panel sizes itself to its lines: without the Processor line it is 22 px shorter, 380
        // instead of 402. A blank model gives way to the trimmed vendor name, and the line goes
        // only when both are blank.
        int height;
    } cases[] = {
        {"2048 MB", machine(2048), 2, "2.0 GB", "Ryzen 7 5800X", 402},
        {"2800 MB", machine(2800), 1, "2.7 GB", "Ryzen 7 5800X", 402},
        {"512 MB", machine(512), 2, "512 MB", "Ryzen 7 5800X", 402},
        {"16384 MB", machine(16384), 1, "16.0 GB", "Ryzen 7 5800X", 402},
        {"vendor only", machine(8192, "  ", " GenuineIntel "), 1, "8.0 GB", "GenuineIntel", 402},
        {"no CPU names", machine(8192, "", ""), 1, "8.0 GB", "", 380},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        AboutPanel panel(c.facts);
        EXPECT_EQ(panel.getWidth(), 520);
        EXPECT_EQ(panel.getHeight(), c.height);
        const auto& needs = panel.getRequirements();
        ASSERT_EQ(needs.size(), 4u);
        EXPECT_EQ(needs[0].status, 1) << "Linux, 64-bit";
        EXPECT_EQ(needs[3].label, "Stems");
        EXPECT_EQ(needs[3].status, c.stems);
        const auto& lines = panel.getMachineLines();
        EXPECT_EQ(lines.back().value, c.memory);
        const bool hasProcessor = juce::String(c.processor).isNotEmpty();
        // Stops before lines[1] is read as the processor if the count is wrong. Memory stays the
        // last line either way, so the check above needs no index.
        ASSERT_EQ(lines.size(), hasProcessor ? 4u : 3u);
        if (hasProcessor)
        {
            EXPECT_EQ(lines[1].value, c.processor);
        }
    }

    // The system name still says Linux and the machine is still 64-bit, so the verdict has to come
    // from the linux flag alone.
    auto other = machine(4096);
    other.linux = false;
    AboutPanel panel(other);
    EXPECT_EQ(panel.getRequirements()[0].status, 2);
    EXPECT_TRUE(panel.asText().contains("  Linux: 64-bit   [short]"));
}

TEST_F(AboutPanelTest, TheReportAsText)
{
    AboutPanel panel(machine(2048));
    // Compared as one text, so order, indentation and the missing final newline all count. Only an
    // unmet need carries the "[short]" mark. The title line holds the version and build date, so a
    // change to either has to be made here too.
    EXPECT_EQ(panel.asText(), "ZORVAN DECK 1.0.0 (build 2026-11-28)\n"
                              "\n"
                              "Needs\n"
                              "  Linux: 64-bit\n"
                              "  Window: 960 x 620 minimum\n"
                              "  Audio: ALSA or JACK\n"
                              "  Stems: 1.4 GB while separating   [short]\n"
                              "\n"
                              "This machine\n"
                              "  System: Linux 6.1.0\n"
                              "  Processor: Ryzen 7 5800X\n"
                              "  Cores: 8 physical, 16 logical\n"
                              "  Memory: 2.0 GB");
    EXPECT_TRUE(panel.hasWordmark());
    // sizeof counts the closing zero, so ten bytes are passed in that do not decode as a picture.
    // The panel must still build and draw without its wordmark.
    const char notAPicture[] = "not a png";
    AboutPanel plain(machine(2048), notAPicture, sizeof(notAPicture));
    EXPECT_FALSE(plain.hasWordmark());
    paneltest::snapshot(plain); // draws nothing in its place
}

TEST_F(AboutPanelTest, CopyFillsTheClipboardAndClosingBeforeTheLabelReturnsIsSafe)
{
    {
        AboutPanel panel(machine(2048));
        paneltest::OnDesktop desktop(panel, panel.getWidth(), panel.getHeight());
        // Other text is put on the clipboard first, so a report left there by an earlier run
        // cannot make the check below pass.
        juce::SystemClipboard::copyTextToClipboard("something else");
        // The press is given in the panel's coordinates, so the button's centre is converted from
        // its own. The copy and the new label are checked straight after the release, with no
        // message loop in between.
        desktop.press(panel.getLocalPoint(&panel.copyButton, panel.copyButton.getLocalBounds().getCentre()).toFloat());
        desktop.release();
        EXPECT_EQ(juce::SystemClipboard::getTextFromClipboard(), panel.asText());
        EXPECT_EQ(panel.copyButton.getButtonText(), "COPIED");
        EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return panel.copyButton.getButtonText() == "COPY"; }, 3000));
    }
    {
        // Held by pointer so that it can be destroyed while the label's return to COPY is still
        // due.
        auto panel = std::make_unique<AboutPanel>(machine(2048));
        panel->copyButton.triggerClick();
        testkit::runMessageLoopFor(50);
        ASSERT_EQ(panel->copyButton.getButtonText(), "COPIED");
        panel.reset(); // the dialog closed within the 1.5 s
        // Waits 300 ms past the moment the label would have changed back, so a late callback
        // reaching for the destroyed panel would run inside this test.
        testkit::runMessageLoopFor(AboutPanel::copiedForMs + 300);
    }
}

TEST_F(AboutPanelTest, Screenshot)
{
    paneltest::ApplicationLook look;
    // Measured on the computer running the test, so this picture differs from one machine to
    // another. The second panel uses fixed facts: 2048 MB and no CPU names, which gives the lower
    // layout with the Stems need unmet.
    AboutPanel panel(measureMachine());
    paneltest::OnDesktop desktop(panel, panel.getWidth(), panel.getHeight());
    paneltest::saveScreenshot(paneltest::snapshot(panel), "about-panel.png");
    AboutPanel small(machine(2048, "", ""));
    paneltest::saveScreenshot(paneltest::snapshot(small), "about-panel-short.png");
}
} // namespace
} // namespace zorvan
