/*
 * Keeps named secrets in the desktop keyring through libsecret. A read tries an environment
 * variable, then the keyring, then the settings file; a plain value found in the settings is
 * written to the keyring and, once stored, removed from the settings. Every keyring operation
 * takes its own reference to the service, and small owner objects release the GLib results when
 * their scope ends. The keyring calls are synchronous, so the calling thread waits for the answer.
 */
#include "engine/foundation/SecretStore.h"

#include "engine/foundation/AppSettings.h"

#include <libsecret/secret.h>

namespace zorvan
{
namespace
{
// Part of the key of every item: with another value here, items already stored would no longer be
// found.
constexpr const char* kService = "com.quenvale.zorvan-deck";
constexpr const char* kLabelPrefix = "ZORVAN DECK ";
constexpr const char* kSelfTestName = "selfTestSecret";
constexpr const char* kSelfTestSample = "zorvan-vault-roundtrip-5c7e90";

// Items are matched by service and account alone (not by schema name), so items that
// other tools put there with the same two attributes are found too.
const SecretSchema& itemSchema()
{
    // The entry with the null name ends the attribute list, and the zero and nulls after it fill
    // the reserved fields.
    static const SecretSchema schema = {"com.quenvale.zorvan-deck.Secret",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return schema;
}

// Releases a GLib object, hash table, list or error on every path out of a scope.
template <typename T, void (*release)(T*)> class GOwner
{
public:
    GOwner() = default;
    explicit GOwner(T* object) : object(object) {}
    ~GOwner()
    {
        if (object != nullptr)
            release(object);
    }
    // Two owners of one object would release it twice, so copying is ruled out.
    GOwner(const GOwner&) = delete;
    GOwner& operator=(const GOwner&) = delete;

    T* get() const { return object; }
    // Gives a C call the place to put its result. Use it only while the owner is empty, because an
    // object already held would be overwritten without being released.
    T** out() { return &object; }

private:
    T* object = nullptr;
};

// g_object_unref takes an untyped pointer, so typed wrappers like this one are needed to match the
// release parameter of GOwner.
void unrefService(SecretService* service)
{
    g_object_unref(service);
}
void unrefCollection(SecretCollection* collection)
{
    g_object_unref(collection);
}
void freeItemList(GList* items)
{
    // The search result holds a reference to each item besides the list links, so both have to be
    // given back.
    g_list_free_full(items, g_object_unref);
}
void unrefValue(SecretValue* value)
{
    secret_value_unref(value);
}
void freeText(gchar* text)
{
    g_free(text);
}

using ErrorOwner = GOwner<GError, g_error_free>;
using ServiceOwner = GOwner<SecretService, unrefService>;
using AttributesOwner = GOwner<GHashTable, g_hash_table_unref>;
using ItemListOwner = GOwner<GList, freeItemList>;
using ValueOwner = GOwner<SecretValue, unrefValue>;
using CollectionOwner = GOwner<SecretCollection, unrefCollection>;

void log(const juce::String& line)
{
    juce::Logger::writeToLog(line);
}

juce::String errorText(const GError* error)
{
    // A call can fail without filling in an error, so null still yields a text. A message "Timed
    // out" with code 4 gives "Timed out (4)".
    if (error == nullptr)
        return "error 0";
    const auto message = juce::String::fromUTF8(error->message).trim();
    if (message.isEmpty())
        return "error " + juce::String(error->code);
    return message + " (" + juce::String(error->code) + ")";
}

// The shared connection to the Secret Service, with a session open (which is the call
// that proves something answers). Null with the error text filled when none answers.
SecretService* connectToService(juce::String& failure)
{
    ErrorOwner error;
    auto* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out());
    if (service == nullptr)
        failure = errorText(error.get());
    // The reference belongs to the caller, who puts it in a ServiceOwner.
    return service;
}

GHashTable* attributesFor(const juce::String& name)
{
    // The arguments are name and value pairs closed by a null. The caller owns the table that
    // comes back.
    return secret_attributes_build(&itemSchema(), "service", kService, "account", name.toRawUTF8(), nullptr);
}

// An absent item is a normal answer, while a failure carries a text; read() logs only the failure.
enum class LookupOutcome
{
    found,
    notFound,
    failed
};

struct Lookup
{
    LookupOutcome outcome = LookupOutcome::notFound;
    juce::String value;
    juce::String failure;
};

// Searches without the unlock flag: a locked keyring stays locked and shows no prompt;
// its items are reported as unreadable instead.
Lookup lookUp(const juce::String& name)
{
    Lookup lookup;
    ServiceOwner service(connectToService(lookup.failure));
    if (service.get() == nullptr)
    {
        lookup.outcome = LookupOutcome::failed;
        return lookup;
    }

    AttributesOwner attributes(attributesFor(name));
    ErrorOwner error;
    // Without the flag for all matches, the search gives one item at most. Its secret is loaded
    // along with it, so the getter below has a value to return.
    ItemListOwner items(secret_service_search_sync(service.get(), &itemSchema(), attributes.get(),
                                                   SECRET_SEARCH_LOAD_SECRETS, nullptr, error.out()));
    // Checked before the list, because a failed search also leaves the list null and would pass
    // for an absent item.
    if (error.get() != nullptr)
    {
        lookup.outcome = LookupOutcome::failed;
        lookup.failure = errorText(error.get());
        return lookup;
    }
    if (items.get() == nullptr)
        return lookup;

    // The item is borrowed from the list, so it must not be used once the list owner has gone.
    auto* item = static_cast<SecretItem*>(items.get()->data);
    ValueOwner secret(secret_item_get_secret(item));
    if (secret.get() == nullptr)
    {
        lookup.outcome = LookupOutcome::failed;
        lookup.failure = secret_item_get_locked(item) ? "the keyring is locked" : "the item holds no secret";
        return lookup;
    }

    gsize length = 0;
    const gchar* bytes = secret_value_get(secret.get(), &length);
    lookup.outcome = LookupOutcome::found;
    // The byte count comes from the keyring, so the text does not depend on a terminator.
    lookup.value = juce::String::fromUTF8(bytes, (int)length);
    return lookup;
}

void deleteItem(const juce::String& name)
{
    juce::String ignored;
    ServiceOwner service(connectToService(ignored));
    if (service.get() == nullptr)
        return;
    AttributesOwner attributes(attributesFor(name));
    ErrorOwner error;
    // Removes the matching items that are unlocked. An error is released and not reported, so
    // callers cannot tell from this whether anything was deleted.
    secret_service_clear_sync(service.get(), &itemSchema(), attributes.get(), nullptr, error.out());
}

bool storeItem(const juce::String& name, const juce::String& value, juce::String& failure)
{
    ServiceOwner service(connectToService(failure));
    if (service.get() == nullptr)
        return false;

    AttributesOwner attributes(attributesFor(name));
    const auto utf8 = value.toUTF8();
    // The size includes the terminator, which must not become part of the secret: "abc" counts 4
    // bytes, and 3 are stored.
    ValueOwner secret(secret_value_new(utf8.getAddress(), (gssize)utf8.sizeInBytes() - 1, "text/plain"));
    // The label is only what a keyring manager shows; lookups go by the attributes.
    const auto label = kLabelPrefix + name;
    ErrorOwner error;
    const bool stored =
        secret_service_store_sync(service.get(), &itemSchema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                  label.toRawUTF8(), secret.get(), nullptr, error.out());
    if (!stored)
        failure = errorText(error.get());
    return stored;
}

bool removeSettingsCopies(const juce::String& name)
{
    auto& settings = appSettings();
    // Two settings can hold a copy, one under the name with "Enc" added and one under the bare
    // name, so both go.
    settings.removeValue(name + "Enc");
    settings.removeValue(name);
    // Saved at once, so the removal does not wait for the delayed save.
    return settings.saveIfNeeded();
}

juce::String settingsText()
{
    // Reads the file itself and not the values in memory, so the self-test sees what has reached
    // the disk.
    return appSettings().getFile().loadFileAsString();
}
} // namespace

juce::String SecretStore::environmentNameFor(const juce::String& name)
{
    juce::String result = "ZORVAN_";
    for (int i = 0; i < name.length(); ++i)
    {
        const auto character = name[i];
        // Each capital after the first character starts a new word: "selfTestSecret" becomes
        // ZORVAN_SELF_TEST_SECRET, and "myURL" becomes ZORVAN_MY_U_R_L. The test on i avoids a
        // double underscore after the prefix when the name starts with a capital.
        if (i > 0 && juce::CharacterFunctions::isUpperCase(character))
            result << '_';
        result << juce::CharacterFunctions::toUpperCase(character);
    }
    return result;
}

bool SecretStore::canEncrypt()
{
    juce::String failure;
    ServiceOwner service(connectToService(failure));
    // Shows only that a session can be opened. Storing can still fail afterwards, for example on a
    // locked keyring, so the result of write() has to be checked too.
    return service.get() != nullptr;
}

juce::String SecretStore::backendName()
{
    juce::String failure;
    ServiceOwner service(connectToService(failure));
    if (service.get() == nullptr)
        return "no keyring (no Secret Service answers)";

    ErrorOwner error;
    // Only the label is wanted, so the items of the collection are not loaded. Without a default
    // collection, or with a blank label, the general text at the end is used.
    CollectionOwner collection(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                                SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (collection.get() != nullptr)
    {
        // The getter returns a copy that has to be freed.
        GOwner<gchar, freeText> label(secret_collection_get_label(collection.get()));
        const auto labelText = juce::String::fromUTF8(label.get()).trim();
        if (labelText.isNotEmpty())
            return "the \"" + labelText + "\" keyring of the Secret Service";
    }
    return "the Secret Service keyring";
}

juce::String SecretStore::read(const juce::String& name)
{
    const auto overridden = juce::SystemStats::getEnvironmentVariable(environmentNameFor(name), {});
    // A variable that is set but empty counts as not set. One with text wins over the stored
    // value, and nothing is written or moved.
    if (overridden.isNotEmpty())
        return overridden;

    const auto lookup = lookUp(name);
    if (lookup.outcome == LookupOutcome::found)
        return lookup.value;
    // A failure does not end the read: the settings are still looked at, as they are when the item
    // is absent.
    if (lookup.outcome == LookupOutcome::failed)
        log("secrets: Keychain would not give back " + name + " - " + lookup.failure + ". Enter it again.");

    auto& settings = appSettings();
    // This value cannot be used here, so the read ends empty even if a plain copy exists beside
    // it. The entry stays until write() or forget() removes it.
    if (settings.getValue(name + "Enc").isNotEmpty())
    {
        log("secrets: " + name + " is stored encrypted for another platform, so it has to be entered again");
        return {};
    }

    const auto legacy = settings.getValue(name);
    if (legacy.isEmpty())
        return {};

    // write() also takes the plain copy out of the settings, so a later read is answered by the
    // keyring. If storing fails, the copy stays and the next read tries again.
    if (write(name, legacy))
        log("secrets: moved " + name +
            " out of the settings file and encrypted it. It was stored in the clear until now, so treat it as "
            "exposed and rotate it.");
    else
        log("secrets: " + name + " is in the settings file in the clear and cannot be encrypted here. Move it to " +
            environmentNameFor(name) + " and delete the setting.");
    // The caller gets the value whether or not it could be moved.
    return legacy;
}

bool SecretStore::write(const juce::String& name, const juce::String& value)
{
    // An empty value means removal, so no blank item is stored.
    if (value.isEmpty())
    {
        forget(name);
        return true;
    }

    deleteItem(name);
    juce::String failure;
    if (!storeItem(name, value, failure))
    {
        log("secrets: Keychain would not store " + name + " - " + failure);
        return false;
    }

    // Reached only after the keyring has accepted the value, so a failed store leaves the settings
    // copies where they are.
    removeSettingsCopies(name);
    return true;
}

bool SecretStore::forget(const juce::String& name)
{
    deleteItem(name);
    // The result speaks for the settings file alone, since deleteItem() returns nothing.
    return removeSettingsCopies(name);
}

void SecretStore::runSelfTest()
{
    log("secrets: backend is " + backendName());

    // Clears what an interrupted earlier run may have left behind.
    forget(kSelfTestName);
    if (!write(kSelfTestName, kSelfTestSample))
    {
        log("secrets: FAIL - could not store the sample");
        return;
    }

    log(juce::String("secrets: round trip ") + (read(kSelfTestName) == kSelfTestSample ? "ok" : "FAILED"));

    log(juce::String("secrets: settings file ") + (settingsText().contains(kSelfTestSample)
                                                       ? "FAILED - the sample is in it in the clear"
                                                       : "clean - the sample is not in it in the clear"));

    // Asks the keyring directly, because read() could also be answered by the environment or the
    // settings.
    const auto direct = lookUp(kSelfTestName);
    const bool present = direct.outcome == LookupOutcome::found && direct.value == kSelfTestSample;
    log(juce::String("secrets: Keychain item ") + (present ? "present" : "MISSING"));

    // The keyring item must go first, or the next read would find it and never reach the plain
    // value planted in the settings. Saving at once puts that value on disk, where the move has to
    // remove it.
    forget(kSelfTestName);
    appSettings().setValue(kSelfTestName, kSelfTestSample);
    appSettings().saveIfNeeded();
    const auto firstRead = read(kSelfTestName);
    const bool settingsClean = !settingsText().contains(kSelfTestSample);
    // By now the first read should have moved the value, so this one shows that the keyring can
    // answer for it. Migration passes only if both reads match and the file no longer holds the
    // sample.
    const auto secondRead = read(kSelfTestName);
    const bool migrated = firstRead == kSelfTestSample && settingsClean && secondRead == kSelfTestSample;
    log(juce::String("secrets: migration ") +
        (migrated ? "ok - a plaintext value is encrypted and removed on read" : "FAILED"));

    // Takes the sample out of the keyring and the settings again.
    forget(kSelfTestName);
}
} // namespace zorvan
