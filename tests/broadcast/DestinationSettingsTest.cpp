// The destination record, its settings keys, the move of the older single station and
// the RTMP helpers. Station passwords go to the real keyring of the private session.
#include "engine/broadcast/BroadcastServer.h"
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/SecretStore.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;
using Destination = BroadcastServer::Destination;
using Type = BroadcastServer::DestinationType;

namespace
{
// Lists whatever is stored under the prefix, whichever slot it belongs to, so a count of the
// result also catches leftover keys from slots beyond the written list.
juce::StringArray destinationKeys()
{
    juce::StringArray keys;
    for (const auto& key : appSettings().getAllProperties().getAllKeys())
        if (key.startsWith("destination"))
            keys.add(key);
    return keys;
}

// Runs before and after each fixture test, and again between table rows. Passwords live in the
// keyring and not in the settings file, so clearing the settings alone would let a password from
// one test show up in the next.
void clearSettings()
{
    appSettings().clear();
    appSettings().saveIfNeeded();
    // Indexes are zero-based while the key names count from one, so 0 to 11 covers
    // destination1Password to destination12Password.
    for (int i = 0; i < 12; ++i)
        SecretStore::forget(BroadcastServer::passwordKeyFor(i));
    SecretStore::forget("icecastPassword");
}

class DestinationSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The home check is called ahead of clearSettings, because clearing erases the settings
        // and the stored passwords of the account the test runs under.
        testkit::expectPrivateHome();
        clearSettings();
    }
    void TearDown() override { clearSettings(); }
};
} // namespace

TEST(DestinationNames, TypesPasswordKeysAndDescriptions)
{
    EXPECT_EQ(BroadcastServer::nameFor(Type::icecast), "icecast");
    EXPECT_EQ(BroadcastServer::nameFor(Type::shoutcast), "shoutcast");
    EXPECT_EQ(BroadcastServer::nameFor(Type::rtmp), "rtmp");
    // A value outside the enum falls back to icecast, as does an unknown name below. Names are
    // matched without regard to case.
    EXPECT_EQ(BroadcastServer::nameFor((Type)7), "icecast");
    EXPECT_EQ(BroadcastServer::typeFromName("SHOUTcast"), Type::shoutcast);
    EXPECT_EQ(BroadcastServer::typeFromName("Rtmp"), Type::rtmp);
    EXPECT_EQ(BroadcastServer::typeFromName("ogg"), Type::icecast);
    // The index is zero-based and the key one-based: index 11 gives destination12Password.
    EXPECT_EQ(BroadcastServer::passwordKeyFor(0), "destination1Password");
    EXPECT_EQ(BroadcastServer::passwordKeyFor(11), "destination12Password");

    // The same record is filled in step by step, so each check shows which field takes over: no
    // host reads as not set up, a mount is joined with exactly one slash whether or not it brings
    // its own, and a label replaces the address entirely.
    Destination d;
    EXPECT_EQ(d.describe(), "not set up");
    d.host = "radio.example.org";
    EXPECT_EQ(d.describe(), "radio.example.org");
    d.mount = "live.mp3";
    EXPECT_EQ(d.describe(), "radio.example.org/live.mp3");
    d.mount = "/live.mp3";
    EXPECT_EQ(d.describe(), "radio.example.org/live.mp3");
    d.label = "Friday show";
    EXPECT_EQ(d.describe(), "Friday show");
}

TEST(DestinationNames, RtmpAddressesAndPresets)
{
    Destination d;
    d.type = Type::rtmp;
    d.host = "a.rtmp.youtube.com";
    d.mount = "live2";
    d.password = "abcd-1234";
    // The port appears in the address only when it says something new. 1935 is the default for
    // rtmp and 443 for rtmps, 8000 is the record's own untouched default, and zero or a negative
    // number is no port at all, so of these rows only 1936 is written out.
    const struct
    {
        bool tls;
        int port;
        const char* expected;
    } cases[] = {{false, 1935, "rtmp://a.rtmp.youtube.com/live2/abcd-1234"},
                 {false, 1936, "rtmp://a.rtmp.youtube.com:1936/live2/abcd-1234"},
                 {true, 443, "rtmps://a.rtmp.youtube.com/live2/abcd-1234"},
                 {false, 8000, "rtmp://a.rtmp.youtube.com/live2/abcd-1234"},
                 {false, 0, "rtmp://a.rtmp.youtube.com/live2/abcd-1234"},
                 {false, -5, "rtmp://a.rtmp.youtube.com/live2/abcd-1234"}};
    for (const auto& c : cases)
    {
        d.tls = c.tls;
        d.port = c.port;
        EXPECT_EQ(BroadcastServer::rtmpUrlFor(d), c.expected);
    }
    // Without a path and a key the address ends at the host, with no trailing slash. The port is
    // still -5 from the last row, so it stays out as well.
    d.password.clear();
    d.mount.clear();
    EXPECT_EQ(BroadcastServer::rtmpUrlFor(d), "rtmp://a.rtmp.youtube.com");

    // An assertion, not an expectation, because the next lines index entries 0 and 11.
    ASSERT_EQ(BroadcastServer::kRtmpPresets.size(), 12u);
    EXPECT_STREQ(BroadcastServer::kRtmpPresets[0].service, "YouTube");
    EXPECT_STREQ(BroadcastServer::kRtmpPresets[11].service, "Custom");
    // A preset matches on host and path together. Case and a leading slash make no difference, but
    // a known host with another path gives -1, and so does an empty address, even though the table
    // may hold entries with both fields empty.
    EXPECT_EQ(BroadcastServer::rtmpPresetFor("A.RTMP.YOUTUBE.COM", "live2"), 0);
    EXPECT_EQ(BroadcastServer::rtmpPresetFor(BroadcastServer::kRtmpPresets[2].host, "/RTMP"), 2);
    EXPECT_EQ(BroadcastServer::rtmpPresetFor("a.rtmp.youtube.com", "/app"), -1);
    EXPECT_EQ(BroadcastServer::rtmpPresetFor("", ""), -1);
    // A preset either names both host and path or neither; half an address would fill in a
    // destination that cannot be used.
    for (const auto& preset : BroadcastServer::kRtmpPresets)
        EXPECT_EQ(juce::String(preset.path).isEmpty(), juce::String(preset.host).isEmpty()) << preset.service;
}

TEST_F(DestinationSettings, ListLengthFollowsTheSetSlots)
{
    // The expected lengths follow one rule: at least five slots are read, and each set slot that
    // is reached extends the list to three past itself. Slots 1, 4 and 7 give 5, then 7, then 10.
    // With 1 and 9 the list stays at 5 and slot 9 is not reached; 6, 7 and 8 fail the same way.
    const struct
    {
        std::vector<int> setSlots;
        size_t expectedLength;
    } cases[] = {{{}, 5}, {{1}, 5}, {{5}, 8}, {{1, 9}, 5}, {{1, 4, 7}, 10}, {{6, 7, 8}, 5}};

    for (const auto& c : cases)
    {
        // Hosts left from the previous row would lengthen the list, so each row starts empty.
        clearSettings();
        for (int slot : c.setSlots)
            appSettings().setValue("destination" + juce::String(slot) + "Host", "host" + juce::String(slot));
        const auto list = BroadcastServer::readDestinationsFromSettings();
        EXPECT_EQ(list.size(), c.expectedLength) << "slots set: " << c.setSlots.size();
        for (int slot : c.setSlots)
        {
            // A set slot can lie beyond the list, such as 9 in a list of 5, and must not be
            // indexed.
            if ((size_t)slot <= list.size())
            {
                EXPECT_EQ(list[(size_t)slot - 1].host, "host" + juce::String(slot));
            }
        }
    }
}

TEST_F(DestinationSettings, KeysAreReadWithTheirDefaultsAndQuirks)
{
    // Only four keys and the password are set for slot 2; the other expected values are what the
    // reader fills in for missing keys.
    appSettings().setValue("destination2Host", "radio.example.org");
    appSettings().setValue("destination2Tls", "false");
    appSettings().setValue("destination2Public", "true");
    appSettings().setValue("destination2Type", "SHOUTCAST");
    ASSERT_TRUE(SecretStore::write("destination2Password", "pw-two"));

    const auto list = BroadcastServer::readDestinationsFromSettings();
    ASSERT_EQ(list.size(), 5u);
    const auto& d = list[1];
    // No enabled key was stored. A slot with a host counts as enabled, while the empty slot
    // checked below does not.
    EXPECT_TRUE(d.enabled);
    EXPECT_EQ(d.type, Type::shoutcast);
    EXPECT_EQ(d.port, 8000);
    EXPECT_EQ(d.user, "source");
    EXPECT_EQ(d.name, "ZORVAN DECK");
    EXPECT_EQ(d.genre, "DJ Mix");
    EXPECT_TRUE(d.tls);       // only "0" switches it off
    EXPECT_FALSE(d.isPublic); // not a number
    EXPECT_TRUE(d.verify);
    EXPECT_EQ(d.password, "pw-two");

    // An unset slot is a brand-new record.
    const Destination fresh;
    EXPECT_FALSE(list[0].enabled);
    EXPECT_EQ(list[0].host, fresh.host);
    EXPECT_EQ(list[0].port, 8000);
    EXPECT_TRUE(list[0].tls);
}

TEST_F(DestinationSettings, WrittenListReadsBackAndClearedSlotsLeaveNothing)
{
    // Seven records, of which slots 1, 4 and 7 get a host. Slot 1 has a value different from the
    // default in nearly every field, so a key that is lost or swapped shows up on reading back.
    BroadcastServer::DestinationList list(7);
    list[0].host = "ice.example.org";
    list[0].enabled = true;
    list[0].label = "Main";
    list[0].port = 8443;
    list[0].mount = "/main.mp3";
    list[0].user = "dj";
    list[0].name = "Night";
    list[0].genre = "House";
    list[0].description = "Live";
    list[0].url = "https://example.org";
    list[0].isPublic = true;
    list[0].tls = false;
    list[0].verify = false;
    list[0].password = "never-in-settings";
    // Slot 4 alone lets the reader get as far as slot 7: with slot 1 only, the list would end at
    // 5.
    list[3].host = "keeps.the.chain";
    list[6].host = "rtmp.example.org";
    list[6].type = Type::rtmp;
    // A host just past the seven written records. If the writer left it, there would be 43 keys
    // and the list read back would have 11 entries instead of 10.
    appSettings().setValue("destination8Host", "stale");

    BroadcastServer::writeDestinationsToSettings(list);
    EXPECT_FALSE(appSettings().getFile().loadFileAsString().contains("never-in-settings"));
    // Each slot in use has 14 keys, the password not among them: 3 times 14 is 42. The four empty
    // slots add none.
    EXPECT_EQ(destinationKeys().size(), 42) << destinationKeys().joinIntoString(", ");
    EXPECT_EQ(appSettings().getValue("destination1Public"), "1");
    EXPECT_EQ(appSettings().getValue("destination1Tls"), "0");
    EXPECT_EQ(appSettings().getValue("destination7Type"), "rtmp");

    const auto back = BroadcastServer::readDestinationsFromSettings();
    ASSERT_EQ(back.size(), 10u);
    const auto& d = back[0];
    EXPECT_EQ(d.host, "ice.example.org");
    EXPECT_TRUE(d.enabled);
    EXPECT_EQ(d.label, "Main");
    EXPECT_EQ(d.port, 8443);
    EXPECT_EQ(d.mount, "/main.mp3");
    EXPECT_EQ(d.user, "dj");
    EXPECT_EQ(d.name, "Night");
    EXPECT_EQ(d.genre, "House");
    EXPECT_EQ(d.description, "Live");
    EXPECT_EQ(d.url, "https://example.org");
    EXPECT_TRUE(d.isPublic);
    EXPECT_FALSE(d.tls);
    EXPECT_FALSE(d.verify);
    EXPECT_EQ(d.password, ""); // passwords travel through the secret store, not here
    EXPECT_EQ(back[6].type, Type::rtmp);

    // Resetting slot 7 must remove its 14 keys, which leaves 2 times 14.
    list[6] = Destination{};
    BroadcastServer::writeDestinationsToSettings(list);
    EXPECT_EQ(destinationKeys().size(), 28) << destinationKeys().joinIntoString(", ");
}

TEST_F(DestinationSettings, OlderSingleStationMovesIntoSlotOneOnce)
{
    // Old keys and their values. Description, address and public flag are not carried over, so the
    // checks below expect defaults for them, while the two zeros for TLS and verify must survive
    // the move.
    const char* older[][2] = {{"icecastHost", "old.example.org"},
                              {"icecastPort", "8010"},
                              {"icecastMount", "/old.mp3"},
                              {"icecastUser", "olduser"},
                              {"icecastName", "Old Name"},
                              {"icecastGenre", "Old Genre"},
                              {"icecastDescription", "dropped"},
                              {"icecastUrl", "http://dropped"},
                              {"icecastPublic", "1"},
                              {"icecastTls", "0"},
                              {"icecastVerify", "0"}};
    for (const auto& pair : older)
        appSettings().setValue(pair[0], pair[1]);
    ASSERT_TRUE(SecretStore::write("icecastPassword", "old-secret"));

    // Capture starts before the first read, because reading the list is what performs the move and
    // logs it.
    testkit::LogCapture log;
    const auto list = BroadcastServer::readDestinationsFromSettings();
    ASSERT_EQ(list.size(), 5u);
    const auto& d = list[0];
    EXPECT_EQ(d.host, "old.example.org");
    EXPECT_EQ(d.port, 8010);
    EXPECT_EQ(d.mount, "/old.mp3");
    EXPECT_EQ(d.user, "olduser");
    EXPECT_EQ(d.name, "Old Name");
    EXPECT_EQ(d.genre, "Old Genre");
    EXPECT_FALSE(d.tls);
    EXPECT_FALSE(d.verify);
    // Differs from an ordinary slot, which counts as enabled once it has a host: a moved station
    // must not go on air unasked.
    EXPECT_FALSE(d.enabled);
    EXPECT_EQ(d.type, Type::icecast);
    EXPECT_EQ(d.label, "");
    EXPECT_EQ(d.description, "");
    EXPECT_FALSE(d.isPublic);
    EXPECT_EQ(d.password, "old-secret");
    EXPECT_EQ(SecretStore::read("icecastPassword"), "");
    // All old keys have to go, including those whose values were dropped, and the old password
    // entry too.
    for (const auto& pair : older)
        EXPECT_FALSE(appSettings().containsKey(pair[0])) << pair[0];
    EXPECT_EQ(log.count("broadcast: moved the old single station into slot 1 - switched off until you say otherwise"),
              1);

    // With the log emptied, silence after the second read shows that nothing was moved again. The
    // station now comes from slot 1's own keys and password.
    log.clear();
    const auto again = BroadcastServer::readDestinationsFromSettings();
    EXPECT_EQ(again[0].host, "old.example.org");
    EXPECT_EQ(again[0].password, "old-secret");
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
}
