// A locked keyring: lookups must not unlock it (which would show a prompt) and must not
// hang; the item is reported as unreadable and the caller gets an empty value.
#include "engine/foundation/SecretStore.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#define SECRET_API_SUBJECT_TO_CHANGE
#include <libsecret/secret.h>

using namespace zorvan;

TEST(SecretStoreLocked, LookupInALockedKeyringNeverPromptsAndReadsEmpty)
{
    testkit::expectPrivateHome();
    ASSERT_TRUE(SecretStore::write("destination2Password", "locked-away"));
    // secret-tool's own lock command is broken in this release, so the default
    // collection is locked over the Secret Service API directly.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    ASSERT_NE(service, nullptr);
    const gchar* paths[] = {"/org/freedesktop/secrets/collection/login", nullptr};
    gchar** locked = nullptr;
    const int count = secret_service_lock_dbus_paths_sync(service, paths, nullptr, &locked, &error);
    g_strfreev(locked);
    g_object_unref(service);
    ASSERT_EQ(error, nullptr) << error->message;
    ASSERT_EQ(count, 1);

    testkit::LogCapture log;
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_EQ(SecretStore::read("destination2Password"), "");
    EXPECT_LT(juce::Time::getMillisecondCounter() - start, 5000u);
    EXPECT_EQ(log.count("secrets: Keychain would not give back destination2Password - the keyring is locked. Enter it "
                        "again."),
              1)
        << log.text();
    EXPECT_FALSE(log.text().contains("locked-away"));
}
