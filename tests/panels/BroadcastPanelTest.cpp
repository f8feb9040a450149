// The station editor against the real settings file of the private HOME and the real
// keyring of the private session: what the fields store and show, the protocol menu's
// results, the rows a settings file gives, the live state and where the password goes.
#include "app/panels/broadcast/BroadcastPanel.h"
#include "app/theme/Theme.h"
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/SecretStore.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using Type = BroadcastServer::DestinationType;
using Row = BroadcastPanel::Row;

// Station state lives in two places: the settings and one keyring entry per station, so both are
// emptied. Password keys count from 0. Twelve of them cover the ten rows that the largest panel in
// these tests shows.
void clearStations()
{
    appSettings().clear();
    // Writes the emptied settings out, so the file on disk does not keep the stations of an
    // earlier case.
    appSettings().saveIfNeeded();
    for (int i = 0; i < 12; ++i)
        SecretStore::forget(BroadcastServer::passwordKeyFor(i));
}

// A station stored as the settings writer would store it (slot from 1).
void storeStation(int slot, const juce::String& host, const juce::String& type = "icecast",
                  const juce::String& label = {}, const juce::String& mount = "/live")
{
    auto& settings = appSettings();
    // Builds names such as "destination1Host". These slots count from 1, while panel.rows,
    // panel.destinations and passwordKeyFor count from 0: slot 1 is row 0.
    const auto key = [slot](const char* field) { return "destination" + juce::String(slot) + field; };
    settings.setValue(key("Host"), host);
    settings.setValue(key("Type"), type);
    settings.setValue(key("Label"), label);
    settings.setValue(key("Mount"), mount);
    // An RTMP station is stored with port 0, which its row shows as an empty field; the other
    // types start from 8000.
    settings.setValue(key("Port"), type == "rtmp" ? "0" : "8000");
    settings.setValue(key("Enabled"), "1");
    settings.saveIfNeeded();
}

juce::String settingsText()
{
    // Pending changes are flushed first, because the text is read back from the file and not from
    // the settings object in memory.
    appSettings().saveIfNeeded();
    return appSettings().getFile().loadFileAsString();
}

// The user's way into a field: a click opens the editor, typing, and leaving the field.
void typeInto(juce::Label& field, const juce::String& text)
{
    field.showEditor();
    auto* editor = field.getCurrentTextEditor();
    // A failed ASSERT leaves this helper, not the test that called it; the caller carries on with
    // the field unchanged.
    ASSERT_NE(editor, nullptr);
    // The text is set without a change message; the edit is committed by hideEditor below.
    editor->setText(text, false);
    // The argument false means that the typed text is not discarded, so closing the editor commits
    // it to the label.
    field.hideEditor(false);
}

class BroadcastPanelTest : public ::testing::Test
{
protected:
    // The check on HOME comes before the clearing, because clearStations wipes settings and
    // keyring entries of whichever home is in use.
    void SetUp() override
    {
        testkit::ensureGuiEnvironment();
        testkit::expectPrivateHome();
        clearStations();
    }
    // Clears again afterwards, since the settings and the keyring outlive the fixture and a later
    // test would otherwise find these stations.
    void TearDown() override { clearStations(); }
};

// The rule behind the table: leading digits count, so "80abc" gives 80, and 1 to 65535 is kept.
// Empty, non-numeric, negative, zero or too large text falls back to 8443 with TLS and 8000
// without. On an RTMP row the fallback is 0 with an empty field, whatever the TLS switch says.
TEST_F(BroadcastPanelTest, PortTextIsStoredAndShownAsThePortItBecomes)
{
    const struct
    {
        const char* typed;
        const char* type;
        bool tls;
        int stored;
        const char* shown;
    } cases[] = {
        {"8001", "icecast", true, 8001, "8001"},
        {" 8002 ", "icecast", false, 8002, "8002"},
        {"80abc", "icecast", true, 80, "80"},
        {"65535", "shoutcast", false, 65535, "65535"},
        {"", "icecast", true, 8443, "8443"},
        {"", "icecast", false, 8000, "8000"},
        {"abc", "icecast", true, 8443, "8443"},
        {"-5", "shoutcast", false, 8000, "8000"},
        {"0", "icecast", false, 8000, "8000"},
        {"99999", "icecast", true, 8443, "8443"},
        {"65536", "shoutcast", true, 8443, "8443"},
        {"123456789012345678901", "icecast", false, 8000, "8000"},
        {"99999", "rtmp", true, 0, ""},
        {"1935", "rtmp", true, 1935, "1935"},
        {"", "rtmp", false, 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.typed) + " on " + c.type + (c.tls ? " with TLS" : ""));
        // The station has to be in the settings before the panel is built, because the panel fills
        // its rows from them on construction.
        clearStations();
        storeStation(1, "radio.example.org", c.type);
        BroadcastPanel panel;
        auto& row = *panel.rows[0];
        // Set silently, so that the port edit is what gets tested. The switch must be set before
        // typing, as it decides the fallback port when the field is committed.
        row.tlsButton.setToggleState(c.tls, juce::dontSendNotification);
        typeInto(row.portField, c.typed);

        EXPECT_EQ(panel.destinations[0].port, c.stored);
        EXPECT_EQ(row.portField.getText(), c.shown);
        // The default of -1 tells a missing key apart from a stored 0, which is the expected value
        // for two of the RTMP cases.
        EXPECT_EQ(appSettings().getIntValue("destination1Port", -1), c.stored);
        EXPECT_EQ(panel.destinations[0].type, BroadcastServer::typeFromName(c.type)) << "the port never changes type";
    }
}

// The menu results used here are 1 for Icecast, 2 for Shoutcast, 101 for Twitch, 102 for Facebook
// and 111 for a custom RTMP server. An RTMP choice replaces an empty label or one that is a
// preset's name, so "YouTube" becomes "Twitch", but a label of the user's own such as "Sunday set"
// stays.
TEST_F(BroadcastPanelTest, ProtocolMenuResultsChangeTypeTlsLabelsAndTheStoredSlot)
{
    const struct
    {
        const char* name;
        const char* type;
        const char* host;
        const char* mount;
        const char* label;
        int result;
        Type wantType;
        const char* wantHost;
        const char* wantLabel;
        bool wantTls;
        const char* wantProtocol;
        const char* wantPortCaption;
        const char* wantMountCaption;
    } cases[] = {
        {"shoutcast", "icecast", "radio.example.org", "/live", "", 2, Type::shoutcast, "radio.example.org", "", false,
         "SHOUTCAST", "PORT (+1)", "NO MOUNT"},
        {"back to icecast keeps TLS", "shoutcast", "radio.example.org", "", "", 1, Type::icecast, "radio.example.org",
         "", true, "ICECAST", "PORT", "MOUNT"},
        {"twitch relabels a youtube row", "rtmp", "a.rtmp.youtube.com", "/live2", "YouTube", 101, Type::rtmp,
         "live.twitch.tv", "Twitch", false, "TWITCH", "-", "APP"},
        {"twitch keeps the user's own label", "rtmp", "a.rtmp.youtube.com", "/live2", "Sunday set", 101, Type::rtmp,
         "live.twitch.tv", "Sunday set", false, "TWITCH", "-", "APP"},
        {"an empty label follows", "icecast", "radio.example.org", "/live", "", 102, Type::rtmp,
         "live-api-s.facebook.com", "Facebook", true, "FACEBOOK", "-", "APP"},
        {"custom empties the slot", "rtmp", "a.rtmp.youtube.com", "/live2", "YouTube", 111, Type::rtmp, "", "Custom",
         false, "CUSTOM RTMP", "-", "APP"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        clearStations();
        storeStation(1, c.host, c.type, c.label, c.mount);
        int told = 0;
        BroadcastPanel panel;
        // Hooked up after construction, so the count covers the protocol choice and not the
        // loading of the rows.
        panel.destinationsChanged = [&told](const std::vector<BroadcastServer::Destination>&) { ++told; };
        auto& row = *panel.rows[0];
        // Passes the menu's result id straight to the row, so no popup has to be opened and
        // answered.
        row.applyProtocolChoice(c.result);

        const auto& d = panel.destinations[0];
        EXPECT_EQ(d.type, c.wantType);
        EXPECT_EQ(d.host, c.wantHost);
        EXPECT_EQ(d.label, c.wantLabel);
        EXPECT_EQ(d.tls, c.wantTls);
        EXPECT_EQ(row.protocolButton.getButtonText(), c.wantProtocol);
        // Captions 3 and 4 are those over the port and mount fields. They change with the type: an
        // RTMP row shows "-" for its port and calls its mount "APP".
        EXPECT_EQ(row.captions()[3], c.wantPortCaption);
        EXPECT_EQ(row.captions()[4], c.wantMountCaption);
        EXPECT_EQ(row.mountField.isEnabled(), c.wantType != Type::shoutcast);
        EXPECT_EQ(row.portField.isEnabled(), c.wantType != Type::rtmp);
        // One choice can change type, host, label and TLS together, yet the owner must be told
        // exactly once.
        EXPECT_EQ(told, 1);
        // A custom choice leaves the host empty, and a slot without a host is removed.
        // storeStation wrote the host key earlier, so its absence shows that it was really
        // deleted.
        if (juce::String(c.wantHost).isEmpty())
            EXPECT_FALSE(appSettings().containsKey("destination1Host")) << "an empty slot leaves the settings";
        else
            EXPECT_EQ(appSettings().getValue("destination1Type"), BroadcastServer::nameFor(c.wantType));
    }

    // Nothing happens for a dismissed menu or an id it does not offer.
    storeStation(1, "radio.example.org");
    // The last case of the table emptied slot 1, so a fresh station and a new panel are needed
    // here.
    BroadcastPanel panel;
    int told = 0;
    panel.destinationsChanged = [&told](const std::vector<BroadcastServer::Destination>&) { ++told; };
    // 0 is what a JUCE menu returns when dismissed. 3 and 99 fall between the plain protocols and
    // the presets, 112 lies just past the custom entry.
    for (int result : {0, 3, 99, 112, -1})
        panel.rows[0]->applyProtocolChoice(result);
    EXPECT_EQ(panel.destinations[0].type, Type::icecast);
    EXPECT_EQ(told, 0);
}

// The row count is the last used slot plus three empty ones, but at least five: no station gives 5
// rows, three give 6. Adding a row grows the panel but stores nothing until a server or preset is
// set.
TEST_F(BroadcastPanelTest, RowsFollowTheSlotsTheSettingsHoldAndAddGrowsThePanel)
{
    {
        BroadcastPanel panel;
        EXPECT_EQ(panel.rows.size(), 5u);
        // Each row takes 62 pixels and the rest of the panel 96, so five rows make 406.
        EXPECT_EQ(panel.getHeight(), 5 * 62 + 96);
        for (auto& row : panel.rows)
        {
            EXPECT_EQ(row->goLiveButton.getButtonText(), "GO LIVE");
            EXPECT_EQ(row->passwordButton.getButtonText(), "No password");
            EXPECT_EQ(row->passwordButton.findColour(juce::TextButton::textColourOffId), theme::danger);
        }
        EXPECT_EQ(panel.liveCount(), 0);
    }

    for (int slot = 1; slot <= 3; ++slot)
        storeStation(slot, "host" + juce::String(slot) + ".example.org");
    BroadcastPanel panel;
    EXPECT_EQ(panel.rows.size(), 6u) << "three stations and the reader's empty slots";
    const int before = panel.getHeight();

    panel.addStationButton.triggerClick();
    // triggerClick delivers the click through the message queue, so the loop must run before the
    // new row exists.
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(panel.rows.size(), 7u);
    EXPECT_EQ(panel.getHeight(), before + 62);
    EXPECT_EQ(panel.destinations.size(), 7u);
    EXPECT_FALSE(appSettings().containsKey("destination7Host")) << "nothing stored before a server is typed";

    // Slot 7 lies beyond three unused slots, where the settings reader stops: the
    // station moves up into the first unused row rather than being stored out of reach.
    typeInto(panel.rows[6]->serverField, "  seventh.example.org ");
    // Slots 1 to 3 are used and 4 to 6 are not, so the first unused slot is 4, which is row 3. The
    // spaces around the typed name are trimmed on the way.
    EXPECT_EQ(panel.rows[3]->serverField.getText(), "seventh.example.org");
    EXPECT_EQ(panel.rows[6]->serverField.getText(), "");
    EXPECT_EQ(appSettings().getValue("destination4Host"), "seventh.example.org");
    EXPECT_FALSE(appSettings().containsKey("destination7Host"));
    panel.refresh();
    EXPECT_EQ(panel.rows.size(), 7u) << "rows never go";
    EXPECT_EQ(panel.rows[3]->serverField.getText(), "seventh.example.org");

    // A row the reader does reach keeps its station where it was typed.
    typeInto(panel.rows[5]->serverField, "sixth.example.org");
    // Slot 5 is the one unused slot before slot 6, which is too short a gap to stop the reader, so
    // the station is not moved.
    EXPECT_EQ(appSettings().getValue("destination6Host"), "sixth.example.org");

    // A preset chosen on a sixth row added to five unused ones moves up too.
    clearStations();
    BroadcastPanel fresh;
    fresh.addStationButton.triggerClick();
    testkit::runMessageLoopFor(50);
    ASSERT_EQ(fresh.rows.size(), 6u);
    // 100 is the first entry of kRtmpPresets. The choice fills in a host, so the station is
    // subject to the same move as one whose server was typed.
    fresh.rows[5]->applyProtocolChoice(100);
    EXPECT_EQ(fresh.rows[0]->protocolButton.getButtonText(), "YOUTUBE");
    EXPECT_EQ(fresh.rows[5]->protocolButton.getButtonText(), "ICECAST");
    // Reads the settings afresh, which shows that the moved station is stored where the reader
    // finds it and not merely displayed in the first row.
    EXPECT_EQ(BroadcastServer::readDestinationsFromSettings()[0].host, BroadcastServer::kRtmpPresets[0].host);
}

TEST_F(BroadcastPanelTest, AHandEditedSettingsFileShowsWhatTheReaderReturns)
{
    for (int slot = 1; slot <= 7; ++slot)
        storeStation(slot, "host" + juce::String(slot) + ".example.org");
    // The bad values cover both ways of failing: an unknown type falls back to Icecast, while
    // "RTMP" in capitals is still recognised.
    appSettings().setValue("destination2Type", "ftp");
    appSettings().setValue("destination3Port", "abc");
    appSettings().setValue("destination4Type", "RTMP");
    appSettings().setValue("destination4Port", "-3");
    appSettings().saveIfNeeded();

    BroadcastPanel panel;
    const auto read = BroadcastServer::readDestinationsFromSettings();
    ASSERT_EQ(panel.rows.size(), read.size());
    EXPECT_EQ(panel.rows.size(), 10u) << "seven stations and three empty slots after them";
    EXPECT_EQ(panel.rows[1]->protocolButton.getButtonText(), "ICECAST");
    // Compared with the reader's own result instead of a fixed number, so the test holds the panel
    // to the reader and leaves the fallback for "abc" to it.
    EXPECT_EQ(panel.rows[2]->portField.getText(), juce::String(read[2].port));
    // The host is none of the presets' hosts, so the row is named as a custom RTMP server.
    EXPECT_EQ(panel.rows[3]->protocolButton.getButtonText(), "CUSTOM RTMP");
    EXPECT_EQ(panel.rows[3]->portField.getText(), "") << "an RTMP station below port 1 shows no port";
}

TEST_F(BroadcastPanelTest, TheTimerFollowsWhatTheOwnerSaysIsLive)
{
    storeStation(1, "one.example.org");
    storeStation(2, "two.example.org");
    BroadcastPanel panel;
    paneltest::OnDesktop desktop(panel, panel.getWidth(), panel.getHeight());
    std::vector<std::pair<int, bool>> asked;
    bool secondLive = false;
    // The owner's answer is the source of the live state. The test flips secondLive without
    // telling the panel, so the button can change only once the panel asks again.
    panel.isStationLive = [&secondLive](int i) { return i == 1 && secondLive; };
    // Requests are recorded but not acted on, so station 0 is never reported as live.
    panel.setStationLive = [&asked](int i, bool on) { asked.emplace_back(i, on); };

    secondLive = true;
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return panel.rows[1]->goLiveButton.getToggleState(); }, 2000));
    EXPECT_EQ(panel.rows[1]->goLiveButton.getButtonText(), "ON AIR");
    EXPECT_EQ(panel.rows[0]->goLiveButton.getButtonText(), "GO LIVE");
    EXPECT_EQ(panel.liveCount(), 1);

    secondLive = false;
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return !panel.rows[1]->goLiveButton.getToggleState(); }, 2000));
    EXPECT_EQ(panel.rows[1]->goLiveButton.getButtonText(), "GO LIVE");

    // Two clicks inside one tick: on, then off again.
    auto& button = panel.rows[0]->goLiveButton;
    // The desktop helper covers the whole panel, so the button's centre is converted to panel
    // coordinates.
    const auto centre = panel.getLocalPoint(&button, button.getLocalBounds().getCentre()).toFloat();
    // The second click has to go by the button's own state. The owner still says that station 0 is
    // off, so a tick between the clicks would reset the button and make the second click ask for
    // on again.
    for (int click = 0; click < 2; ++click)
    {
        desktop.press(centre);
        desktop.release();
    }
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(0, true));
    EXPECT_EQ(asked[1], std::make_pair(0, false));
}

TEST_F(BroadcastPanelTest, ThePasswordReachesNeitherTheScreenNorTheSettingsFile)
{
    const juce::String secret = "wexbarn-7731-stream";
    storeStation(1, "radio.example.org");
    storeStation(2, "a.rtmp.youtube.com", "rtmp", "YouTube", "/live2");
    ASSERT_TRUE(SecretStore::write(BroadcastServer::passwordKeyFor(0), secret));
    // This secret contains the first one, so a single search for the first finds a leak of either.
    ASSERT_TRUE(SecretStore::write(BroadcastServer::passwordKeyFor(1), secret + "-key"));

    BroadcastPanel panel;
    panel.hasStationPassword = [](int i) { return SecretStore::read(BroadcastServer::passwordKeyFor(i)).isNotEmpty(); };
    int editing = -1;
    panel.editStationPassword = [&editing](int i) { editing = i; };
    // The callbacks were set after construction, so the rows need a refresh before their password
    // buttons reflect them.
    panel.refresh();
    // The password is held in memory beside the fields that get saved, which is what gives the
    // checks on the file below their meaning.
    EXPECT_EQ(panel.destinations[0].password, secret) << "the reader fills it in";

    EXPECT_EQ(panel.rows[0]->passwordButton.getButtonText(), "Password ok");
    EXPECT_EQ(panel.rows[1]->passwordButton.getButtonText(), "Key set");
    EXPECT_EQ(panel.rows[2]->passwordButton.getButtonText(), "No password");
    EXPECT_EQ(panel.rows[0]->passwordButton.findColour(juce::TextButton::textColourOffId), theme::text);
    panel.rows[1]->passwordButton.triggerClick();
    testkit::runMessageLoopFor(50);
    EXPECT_EQ(editing, 1);

    // Three different edits, a name, the on switch and a preset, so that the stations are changed
    // in several ways before the file is searched.
    typeInto(panel.rows[0]->nameField, "Friday show");
    panel.rows[0]->onButton.triggerClick();
    testkit::runMessageLoopFor(50);
    panel.rows[1]->applyProtocolChoice(100);

    const auto written = settingsText();
    // Shows that the edits did reach the file; without it, an empty file would pass the two checks
    // that follow.
    EXPECT_TRUE(written.contains("Friday show"));
    EXPECT_FALSE(written.contains(secret)) << written;
    // Goes beyond the value: not even a key with "password" in its name may appear, in any case of
    // letters.
    EXPECT_FALSE(written.containsIgnoreCase("password")) << written;
    for (auto& row : panel.rows)
        for (auto* field : {&row->nameField, &row->serverField, &row->portField, &row->mountField, &row->userField})
            EXPECT_FALSE(field->getText().contains(secret));
}

TEST_F(BroadcastPanelTest, ScreenshotOfThreeStationsOneLive)
{
    paneltest::ApplicationLook look;
    storeStation(1, "radio.example.org", "icecast", "Friday show", "/live");
    storeStation(2, "a.rtmp.youtube.com", "rtmp", "YouTube", "/live2");
    storeStation(3, "shout.example.net", "shoutcast", "", "");
    {
        BroadcastPanel panel;
        panel.isStationLive = [](int i) { return i == 1; };
        panel.stationStatus = [](int i)
        { return i == 1 ? juce::String("live - 2 listeners") : juce::String("connecting..."); };
        panel.hasStationPassword = [](int i) { return i < 2; };
        // Needed because the status and password callbacks were set after the rows were built.
        panel.refresh();
        panel.setStreamLevel(-3.5f);
        paneltest::OnDesktop desktop(panel, panel.getWidth(), panel.getHeight());
        // The picture is taken once the second station shows as live, since that state arrives
        // with the panel's timer.
        ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return panel.rows[1]->goLiveButton.getToggleState(); }, 2000));
        const auto shot = paneltest::snapshot(panel);
        paneltest::saveScreenshot(shot, "broadcast-panel-three-stations.png");

        // The empty slots draw the darker background; a set-up one the raised.
        const auto rowAt = [&](int i, int x) { return shot.getPixelAt(x, 52 + i * 62 + 30); };
        // Three stations give six rows, so row 3 is the first empty one. It is sampled at y = 52 +
        // 3 * 62 + 30 = 268 and row 0 at y = 82. The x of 740 must stay clear of the row's
        // controls, or the pixel is not background.
        EXPECT_TRUE(paneltest::near(rowAt(3, 740), theme::panel));
        EXPECT_TRUE(paneltest::near(rowAt(0, 740), theme::panelRaised));
    }
}
} // namespace
} // namespace zorvan
