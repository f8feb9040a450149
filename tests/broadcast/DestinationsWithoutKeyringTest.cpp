// Moving the older single station when the new password cannot be stored (no Secret
// Service at all): the old password must survive.
#include "engine/broadcast/BroadcastServer.h"
#include "engine/foundation/AppSettings.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;

TEST(DestinationsWithoutKeyring, OldPasswordStaysWhenTheNewOneCannotBeStored)
{
    testkit::expectPrivateHome();
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DISPLAY");

    appSettings().setValue("icecastHost", "old.example.org");
    appSettings().setValue("icecastPassword", "old-clear-secret");
    testkit::LogCapture log;

    const auto list = BroadcastServer::readDestinationsFromSettings();
    ASSERT_GE(list.size(), 5u);
    EXPECT_EQ(list[0].host, "old.example.org");
    EXPECT_FALSE(list[0].enabled);
    EXPECT_EQ(appSettings().getValue("icecastPassword"), "old-clear-secret");
    EXPECT_FALSE(appSettings().containsKey("icecastHost"));
    EXPECT_TRUE(log.contains("broadcast: moved the old single station into slot 1"));
    EXPECT_TRUE(log.contains("secrets: Keychain would not store destination1Password"));
    EXPECT_FALSE(log.text().contains("old-clear-secret"));
}
