// Runs against a real Secret Service: a private session bus with gnome-keyring unlocked
// by a test password. secret-tool reads and plants items on its own, so each check sees
// what really reached the keyring.
#include "engine/foundation/SecretStore.h"
#include "engine/foundation/AppSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

namespace
{
// The service attribute that, with the account, identifies an item in the keyring. The store must
// use the same one for secret-tool to find its items.
constexpr const char* kService = "com.quenvale.zorvan-deck";

// Reads an item past SecretStore. A missing item and a failed lookup both come back as an empty
// string.
juce::String keyringValue(const juce::String& account)
{
    const auto result = fixtures::runProgram({"secret-tool", "lookup", "service", kService, "account", account}, 20000);
    return result.exitCode == 0 ? result.output : juce::String();
}

juce::String keyringLabels(const juce::String& account)
{
    return fixtures::runProgram({"secret-tool", "search", "--all", "service", kService, "account", account}, 20000)
        .output;
}

// The value and account are passed as $0 and $1 instead of being pasted into the script, so the
// shell does not interpret characters in them. The printf adds no newline, which would otherwise
// become part of the secret.
void plantInKeyring(const juce::String& account, const juce::String& value)
{
    const auto result = fixtures::runProgram(
        {"/bin/sh", "-c",
         "printf %s \"$0\" | secret-tool store --label=planted service " + juce::String(kService) + " account \"$1\"",
         value, account},
        20000);
    ASSERT_EQ(result.exitCode, 0) << result.output;
}

// Saves pending changes first, so the text returned is what the settings object holds now and not
// an older state of the file.
juce::String settingsText()
{
    appSettings().saveIfNeeded();
    return appSettings().getFile().loadFileAsString();
}

// A failed assertion in SetUp keeps the test body from running, so nothing is written without a
// session bus. The keyring is not emptied between tests, and they avoid each other by using
// different account names.
class SecretStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testkit::expectPrivateHome();
        ASSERT_TRUE(juce::SystemStats::getEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS", {}).isNotEmpty())
            << "this test needs the private keyring session";
    }
    testkit::LogCapture log;
};
} // namespace

TEST(SecretStoreNames, EnvironmentNamesAreUpperSnakeCase)
{
    // An underscore goes before each capital and letters become upper case, so tidalClientId turns
    // into TIDAL_CLIENT_ID. A leading capital adds no second underscore after the prefix, and
    // digits, dashes and dots pass through unchanged.
    const struct
    {
        const char* name;
        const char* expected;
    } cases[] = {{"icecastPassword", "ZORVAN_ICECAST_PASSWORD"},
                 {"destination1Password", "ZORVAN_DESTINATION1_PASSWORD"},
                 {"destination2Password", "ZORVAN_DESTINATION2_PASSWORD"},
                 {"tidalClientId", "ZORVAN_TIDAL_CLIENT_ID"},
                 {"tidalClientSecret", "ZORVAN_TIDAL_CLIENT_SECRET"},
                 {"tidalRefreshToken", "ZORVAN_TIDAL_REFRESH_TOKEN"},
                 {"CapitalFirst", "ZORVAN_CAPITAL_FIRST"},
                 {"a-b.c", "ZORVAN_A-B.C"},
                 {"", "ZORVAN_"}};
    for (const auto& c : cases)
        EXPECT_EQ(SecretStore::environmentNameFor(c.name), c.expected) << c.name;
}

TEST_F(SecretStoreTest, BackendAnswersAndNamesTheKeyring)
{
    EXPECT_TRUE(SecretStore::canEncrypt());
    const auto name = SecretStore::backendName();
    EXPECT_TRUE(name.contains("keyring")) << name;
    EXPECT_FALSE(name.contains("no Secret Service")) << name;
}

TEST_F(SecretStoreTest, WrittenValueIsInTheKeyringWithItsLabelAndNotInTheSettings)
{
    // An accented letter and spaces show that the value survives as UTF-8 on its way in and out.
    const juce::String value = juce::CharPointer_UTF8("s3cr\xc3\xa9t with spaces");
    ASSERT_TRUE(SecretStore::write("destination1Password", value));
    EXPECT_EQ(keyringValue("destination1Password"), value);
    EXPECT_TRUE(keyringLabels("destination1Password").contains("ZORVAN DECK destination1Password"));
    // Only the plain ASCII start is searched for, so the way XML would write the accented letter
    // cannot hide a leak.
    EXPECT_FALSE(settingsText().contains("s3cr"));
    EXPECT_EQ(SecretStore::read("destination1Password"), value);

    // A second write replaces the item rather than adding another one.
    ASSERT_TRUE(SecretStore::write("destination1Password", "second"));
    EXPECT_EQ(SecretStore::read("destination1Password"), "second");
    const auto items = keyringLabels("destination1Password");
    // When the first and last label are at the same place, the search listed no second item.
    EXPECT_EQ(items.indexOf("label = "), items.lastIndexOf("label = ")) << "one item only:\n" << items;
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
}

TEST_F(SecretStoreTest, ItemPlantedByAnotherToolIsReadAndMissingOnesAreEmptyWithoutLogging)
{
    plantInKeyring("tidalRefreshToken", "planted-token");
    EXPECT_EQ(SecretStore::read("tidalRefreshToken"), "planted-token");
    // An item that does not exist is an ordinary answer, so it gives an empty value and no log
    // line.
    EXPECT_EQ(SecretStore::read("neverStoredSecret"), "");
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
}

TEST_F(SecretStoreTest, OverrideVariableWinsSilently)
{
    ASSERT_TRUE(SecretStore::write("tidalClientId", "from-keyring"));
    // The keyring holds a different value at this point, so the answer shows which source comes
    // first. Once the variable is gone the stored value returns, so the override did not overwrite
    // it.
    setenv("ZORVAN_TIDAL_CLIENT_ID", "from-environment", 1);
    EXPECT_EQ(SecretStore::read("tidalClientId"), "from-environment");
    unsetenv("ZORVAN_TIDAL_CLIENT_ID");
    EXPECT_EQ(SecretStore::read("tidalClientId"), "from-keyring");
    EXPECT_TRUE(log.lines().isEmpty()) << log.text();
}

TEST_F(SecretStoreTest, ClearLegacyValueMovesIntoTheKeyringOnFirstRead)
{
    appSettings().setValue("icecastPassword", "legacy-clear-pw");
    // Makes sure the clear value really is in the file, or its absence after the read would prove
    // nothing.
    ASSERT_TRUE(settingsText().contains("legacy-clear-pw"));

    // This read does the move: it returns the value, stores it in the keyring and removes the
    // settings key, also from the file.
    EXPECT_EQ(SecretStore::read("icecastPassword"), "legacy-clear-pw");
    EXPECT_EQ(keyringValue("icecastPassword"), "legacy-clear-pw");
    EXPECT_FALSE(settingsText().contains("legacy-clear-pw"));
    EXPECT_FALSE(appSettings().containsKey("icecastPassword"));

    // The second read finds the value in the keyring, so the notice about the move must still have
    // been logged only once.
    EXPECT_EQ(SecretStore::read("icecastPassword"), "legacy-clear-pw");
    EXPECT_EQ(log.count("secrets: moved icecastPassword out of the settings file and encrypted it. It was stored in "
                        "the clear until now, so treat it as exposed and rotate it."),
              1)
        << log.text();
    EXPECT_EQ(log.lines().size(), 1) << log.text();
}

TEST_F(SecretStoreTest, ValueEncryptedForAnotherPlatformMustBeEnteredAgain)
{
    // The Enc suffix marks a value that was stored encrypted, which cannot be opened here.
    appSettings().setValue("tidalClientSecretEnc", "b64-opaque-blob");
    EXPECT_EQ(SecretStore::read("tidalClientSecret"), "");
    EXPECT_EQ(log.count("secrets: tidalClientSecret is stored encrypted for another platform, so it has to be "
                        "entered again"),
              1)
        << log.text();
    // Reading leaves the unusable value where it is; only a successful write removes it.
    EXPECT_TRUE(appSettings().containsKey("tidalClientSecretEnc"));

    // The next successful write clears the stale key.
    ASSERT_TRUE(SecretStore::write("tidalClientSecret", "fresh"));
    EXPECT_FALSE(appSettings().containsKey("tidalClientSecretEnc"));
}

TEST_F(SecretStoreTest, WritingEmptyForgetsTheItemAndBothSettingsKeys)
{
    ASSERT_TRUE(SecretStore::write("destination3Password", "to-be-forgotten"));
    // Both forms of the settings key are planted beside the keyring item, so that one empty write
    // has three places to clear.
    appSettings().setValue("destination3PasswordEnc", "x");
    appSettings().setValue("destination3Password", "y");
    EXPECT_TRUE(SecretStore::write("destination3Password", ""));
    EXPECT_EQ(keyringValue("destination3Password"), "");
    EXPECT_FALSE(appSettings().containsKey("destination3PasswordEnc"));
    EXPECT_FALSE(appSettings().containsKey("destination3Password"));

    // Forgetting what is not there is fine.
    EXPECT_TRUE(SecretStore::forget("destination3Password"));
}

TEST_F(SecretStoreTest, SelfTestPassesEveryLine)
{
    SecretStore::runSelfTest();
    const auto lines = log.lines();
    // The self-test reports through the log alone, so the number of lines and their order are the
    // result.
    ASSERT_EQ(lines.size(), 6) << log.text();
    EXPECT_TRUE(lines[0].startsWith("secrets: backend is the ")) << lines[0];
    EXPECT_EQ(lines[1], "secrets: round trip ok");
    EXPECT_EQ(lines[2], "secrets: settings file clean - the sample is not in it in the clear");
    EXPECT_EQ(lines[3], "secrets: Keychain item present");
    // Reading the planted clear value migrates it, which logs its own line first.
    EXPECT_TRUE(lines[4].startsWith("secrets: moved selfTestSecret out of the settings file")) << lines[4];
    EXPECT_EQ(lines[5], "secrets: migration ok - a plaintext value is encrypted and removed on read");
    // The self-test must take its sample out of the keyring again.
    EXPECT_EQ(keyringValue("selfTestSecret"), "");
    // The sample value itself must not turn up in any of the lines logged about it.
    EXPECT_FALSE(log.text().contains("zorvan-vault-roundtrip-5c7e90"));
}
