#pragma once

#include <juce_core/juce_core.h>

namespace zorvan
{
// Keeps the system's secrets (station passwords, stream keys, the streaming service's
// credentials and token) out of the settings file.
//
// Each secret has a name. Its value lives in the Secret Service (the desktop keyring,
// reached through libsecret) as an item with the attributes service
// "com.quenvale.zorvan-deck" and account = the name, labelled "ZORVAN DECK " + name.
// An environment variable derived from the name ("ZORVAN_" + upper snake case)
// overrides the stored value. Values that older versions left in the settings file
// are moved into the keyring the first time they are read.
//
// There is no clear-text fallback: without a Secret Service every write fails (and is
// logged); the override variables still work. A lookup never unlocks a locked keyring,
// so it never shows a prompt. Log lines carry the secret's name, never its value.
//
// Threading: no state of its own; every operation may be called from any thread.
class SecretStore
{
public:
    SecretStore() = delete;

    static juce::String environmentNameFor(const juce::String& name);

    // True only when a Secret Service answers on the session bus.
    static bool canEncrypt();

    // The keyring the secrets go to, for status lines ("... encrypted with " + this).
    static juce::String backendName();

    // The value, or empty when there is none.
    static juce::String read(const juce::String& name);

    // True when the value is stored (or, for an empty value, forgotten).
    static bool write(const juce::String& name, const juce::String& value);

    // Removes the keyring item and both legacy settings keys; the settings save result.
    static bool forget(const juce::String& name);

    // Logs one line per check: backend, round trip, settings file, keyring item, migration.
    static void runSelfTest();
};
} // namespace zorvan
