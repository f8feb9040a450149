// No Secret Service at all (no session bus): nothing is ever kept in the clear, writes
// fail and say so, the override variables and clear legacy values keep working.
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/SecretStore.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

namespace
{
// GoogleTest builds a new fixture object for each test, so every test starts with its own log
// capture and the counts below cover that test alone.
class SecretStoreWithoutService : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Whatever bus the caller had is hidden before the first lookup connects.
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        // D-Bus clients can also find or start a session bus through the X display, so hiding the
        // address alone would not be enough.
        unsetenv("DISPLAY");
    }
    void SetUp() override { testkit::expectPrivateHome(); }
    testkit::LogCapture log;
};
} // namespace

TEST_F(SecretStoreWithoutService, CannotEncryptAndWritesFailWithoutTouchingTheSettings)
{
    EXPECT_FALSE(SecretStore::canEncrypt());
    EXPECT_TRUE(SecretStore::backendName().contains("no Secret Service")) << SecretStore::backendName();

    // An encrypted value is put there first, to show that a failed write leaves the stored one in
    // place.
    appSettings().setValue("destination1PasswordEnc", "opaque");
    EXPECT_FALSE(SecretStore::write("destination1Password", "never-in-clear"));
    EXPECT_EQ(log.count("secrets: Keychain would not store destination1Password - "), 1) << log.text();
    EXPECT_TRUE(appSettings().containsKey("destination1PasswordEnc"));
    EXPECT_FALSE(appSettings().containsKey("destination1Password"));
    // Saved to disk, so that the next check reads what the file really holds and not just the
    // values in memory.
    appSettings().saveIfNeeded();
    EXPECT_FALSE(appSettings().getFile().loadFileAsString().contains("never-in-clear"));
    EXPECT_FALSE(log.text().contains("never-in-clear"));
}

TEST_F(SecretStoreWithoutService, OverrideVariableStillWorks)
{
    // The key destination4Password is looked up as ZORVAN_DESTINATION4_PASSWORD. The environment
    // belongs to the whole process, so the variable is removed again before the test ends.
    setenv("ZORVAN_DESTINATION4_PASSWORD", "env-pw", 1);
    EXPECT_EQ(SecretStore::read("destination4Password"), "env-pw");
    unsetenv("ZORVAN_DESTINATION4_PASSWORD");
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
}

TEST_F(SecretStoreWithoutService, ClearLegacyValueStaysAndIsStillReturned)
{
    appSettings().setValue("tidalClientSecret", "old-clear");
    EXPECT_EQ(SecretStore::read("tidalClientSecret"), "old-clear");
    EXPECT_EQ(appSettings().getValue("tidalClientSecret"), "old-clear");
    // The warning names the setting and the variable to use instead, but must not repeat the value
    // itself.
    EXPECT_EQ(log.count("secrets: tidalClientSecret is in the settings file in the clear and cannot be encrypted "
                        "here. Move it to ZORVAN_TIDAL_CLIENT_SECRET and delete the setting."),
              1)
        << log.text();
    EXPECT_FALSE(log.text().contains("old-clear"));
}

TEST_F(SecretStoreWithoutService, SelfTestStopsAtTheFailedStore)
{
    SecretStore::runSelfTest();
    EXPECT_EQ(log.count("secrets: FAIL - could not store the sample"), 1) << log.text();
    // A failed store ends the self-test before it reports any round trip.
    EXPECT_EQ(log.count("secrets: round trip"), 0);
}
