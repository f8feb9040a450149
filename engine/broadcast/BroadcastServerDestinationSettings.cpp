/*
 * Turns the flat application settings into the numbered list of broadcast destinations and back
 * again. Reading first moves an older single station into slot 1, then walks the slots upward
 * until enough blank ones follow each other; writing stores the slots that have a host and clears
 * the others. An empty host is what marks a slot as blank in both directions. Passwords take
 * another road: they are read from SecretStore under passwordKeyFor, and writing the list leaves
 * them alone. The RTMP helpers match a host and path against the presets and build the address to
 * push to.
 */
#include "engine/broadcast/BroadcastServer.h"

#include "engine/foundation/AppSettings.h"
#include "engine/foundation/SecretStore.h"

// The destination record, its settings keys ("destination" + N + field, N from 1), the
// move of the older single-station keys into slot 1, and the RTMP presets.
namespace zorvan
{
namespace
{
constexpr int kMinimumListLength = 5;
constexpr int kTrailingEmptySlots = 3;

// Has to name every field that writeSlot stores, since removeSlot clears a slot by this list and a
// suffix left out would outlive it. The password is absent because it is not a settings key.
const char* const kFieldSuffixes[] = {"Host", "Enabled", "Type",        "Label", "Port",   "Mount", "User",
                                      "Name", "Genre",   "Description", "Url",   "Public", "Tls",   "Verify"};

const char* const kOlderKeys[] = {"icecastHost",   "icecastPort",  "icecastMount",       "icecastUser",
                                  "icecastName",   "icecastGenre", "icecastDescription", "icecastUrl",
                                  "icecastPublic", "icecastTls",   "icecastVerify"};

juce::String keyFor(int slotNumber, const char* suffix)
{
    return "destination" + juce::String(slotNumber) + suffix;
}

juce::String flag(bool on)
{
    return on ? "1" : "0";
}

// Only an explicit "0" switches these off.
bool onUnlessZero(const juce::String& text)
{
    return text != "0";
}

juce::String withLeadingSlash(const juce::String& path)
{
    return (path.isNotEmpty() && !path.startsWithChar('/')) ? "/" + path : path;
}

// A default applies only when its key is missing; a key stored as empty text reads back as empty.
// Slot numbers start at 1 while passwordKeyFor counts from 0, hence the minus one for the
// password.
BroadcastServer::Destination readSlot(juce::PropertiesFile& settings, int slotNumber)
{
    const auto get = [&](const char* suffix, const juce::String& fallback)
    { return settings.getValue(keyFor(slotNumber, suffix), fallback); };

    BroadcastServer::Destination destination;
    destination.host = get("Host", {});
    destination.enabled = onUnlessZero(get("Enabled", "1"));
    destination.type = BroadcastServer::typeFromName(get("Type", "icecast"));
    destination.label = get("Label", {});
    destination.port = settings.getIntValue(keyFor(slotNumber, "Port"), 8000);
    destination.mount = get("Mount", {});
    destination.user = get("User", "source");
    destination.name = get("Name", "ZORVAN DECK");
    destination.genre = get("Genre", "DJ Mix");
    destination.description = get("Description", {});
    destination.url = get("Url", {});
    destination.isPublic = settings.getIntValue(keyFor(slotNumber, "Public"), 0) != 0;
    destination.tls = onUnlessZero(get("Tls", "1"));
    destination.verify = onUnlessZero(get("Verify", "1"));
    destination.password = SecretStore::read(BroadcastServer::passwordKeyFor(slotNumber - 1));
    return destination;
}

void writeSlot(juce::PropertiesFile& settings, int slotNumber, const BroadcastServer::Destination& destination)
{
    const auto set = [&](const char* suffix, const juce::String& value)
    {
        const auto key = keyFor(slotNumber, suffix);
        // The containsKey test matters for empty values: a missing key also reads as empty text,
        // so without the test a cleared user would not be stored and would come back as "source".
        if (!settings.containsKey(key) || settings.getValue(key) != value)
            settings.setValue(key, value);
    };
    set("Host", destination.host);
    set("Enabled", flag(destination.enabled));
    set("Type", BroadcastServer::nameFor(destination.type));
    set("Label", destination.label);
    set("Port", juce::String(destination.port));
    set("Mount", destination.mount);
    set("User", destination.user);
    set("Name", destination.name);
    set("Genre", destination.genre);
    set("Description", destination.description);
    set("Url", destination.url);
    set("Public", flag(destination.isPublic));
    set("Tls", flag(destination.tls));
    set("Verify", flag(destination.verify));
}

// Leaves the slot's password in SecretStore untouched.
void removeSlot(juce::PropertiesFile& settings, int slotNumber)
{
    for (const auto* suffix : kFieldSuffixes)
        if (settings.containsKey(keyFor(slotNumber, suffix)))
            settings.removeValue(keyFor(slotNumber, suffix));
}

// The older single-station keys become slot 1, switched off. The old password is
// forgotten only once the new one is stored, so a failing store never loses it.
void moveOlderStationIntoSlotOne(juce::PropertiesFile& settings)
{
    // This runs at each read of the list, so it must do nothing once slot 1 has a host or no older
    // station is left. Removing the older keys at the end keeps the move from happening twice.
    if (settings.getValue("destination1Host").isNotEmpty() || settings.getValue("icecastHost").isEmpty())
        return;

    const auto carry = [&](const char* from, const char* to, const char* fallback)
    { settings.setValue(to, settings.getValue(from, fallback)); };
    carry("icecastHost", "destination1Host", "");
    carry("icecastPort", "destination1Port", "8000");
    carry("icecastMount", "destination1Mount", "");
    carry("icecastUser", "destination1User", "source");
    carry("icecastName", "destination1Name", "ZORVAN DECK");
    carry("icecastGenre", "destination1Genre", "DJ Mix");
    carry("icecastTls", "destination1Tls", "1");
    carry("icecastVerify", "destination1Verify", "1");
    settings.setValue("destination1Label", "");
    settings.setValue("destination1Type", "icecast");
    settings.setValue("destination1Enabled", "0");

    const auto oldPassword = SecretStore::read("icecastPassword");
    if (oldPassword.isNotEmpty() && SecretStore::write(BroadcastServer::passwordKeyFor(0), oldPassword))
        SecretStore::forget("icecastPassword");

    for (const auto* key : kOlderKeys)
        settings.removeValue(key);
    settings.saveIfNeeded();
    juce::Logger::writeToLog("broadcast: moved the old single station into slot 1 - switched off until you say "
                             "otherwise");
}
} // namespace

// rtmpPresetFor returns a position in this table, so the order is part of its result. The blank
// host of the last entry keeps that entry from matching.
const std::array<BroadcastServer::RtmpPreset, 12> BroadcastServer::kRtmpPresets{{
    {"YouTube", "a.rtmp.youtube.com", "/live2", false},
    {"Twitch", "live.twitch.tv", "/app", false},
    {"Facebook", "live-api-s.facebook.com", "/rtmp", true},
    {"Instagram", "live-upload.instagram.com", "/rtmp", true},
    {"Kick", "fa723fc1b171.global-contribute.live-video.net", "/app", true},
    {"X", "va.pscp.tv", "/x", true},
    {"TikTok", "push.tiktokcdn.com", "/live", false},
    {"Trovo", "livepush.trovo.live", "/live", false},
    {"Rumble", "rtmp.rumble.com", "/live", false},
    {"Mixcloud", "rtmp.mixcloud.com", "/broadcast", false},
    {"DLive", "stream.dlive.tv", "/live", false},
    {"Custom", "", "", false},
}};

// The label wins over the address. Without a label, host "studio" and mount "live" give
// "studio/live".
juce::String BroadcastServer::Destination::describe() const
{
    if (label.isNotEmpty())
        return label;
    if (host.isNotEmpty())
        return host + withLeadingSlash(mount);
    return "not set up";
}

// These names are stored in the settings, so changing one would make typeFromName read the slots
// already saved under it as Icecast.
juce::String BroadcastServer::nameFor(DestinationType type)
{
    switch (type)
    {
    case DestinationType::shoutcast:
        return "shoutcast";
    case DestinationType::rtmp:
        return "rtmp";
    case DestinationType::icecast:
        break;
    }
    return "icecast";
}

// Case is ignored, and unknown or empty text means Icecast.
BroadcastServer::DestinationType BroadcastServer::typeFromName(const juce::String& name)
{
    if (name.equalsIgnoreCase("shoutcast"))
        return DestinationType::shoutcast;
    if (name.equalsIgnoreCase("rtmp"))
        return DestinationType::rtmp;
    return DestinationType::icecast;
}

// Takes an index counted from 0 and builds a key counted from 1: index 0 gives
// "destination1Password".
juce::String BroadcastServer::passwordKeyFor(int slotIndex)
{
    return "destination" + juce::String(slotIndex + 1) + "Password";
}

// Host and path must both match, ignoring case, or the result is -1. Host "LIVE.TWITCH.TV" with
// path "app" is compared as "/app" and gives 1.
int BroadcastServer::rtmpPresetFor(const juce::String& host, const juce::String& applicationPath)
{
    const auto path = withLeadingSlash(applicationPath);
    for (size_t i = 0; i < kRtmpPresets.size(); ++i)
    {
        const auto& preset = kRtmpPresets[i];
        const juce::String presetHost(preset.host);
        if (presetHost.isNotEmpty() && presetHost.equalsIgnoreCase(host) && path.equalsIgnoreCase(preset.path))
            return (int)i;
    }
    return -1;
}

// The password serves as the stream key and stands in clear at the end of the address, so the
// result does not belong in a log or status line.
juce::String BroadcastServer::rtmpUrlFor(const Destination& destination)
{
    juce::String address = destination.tls ? "rtmps://" : "rtmp://";
    address << destination.host;
    const int port = destination.port;
    if (port > 0 && port != 443 && port != 1935 && port != 8000)
        address << ":" << port;
    address << withLeadingSlash(destination.mount);
    if (destination.password.isNotEmpty())
        address << "/" << destination.password;
    return address;
}

BroadcastServer::DestinationList BroadcastServer::readDestinationsFromSettings()
{
    auto& settings = appSettings();
    moveOlderStationIntoSlotOne(settings);

    DestinationList list;
    int emptyInARow = 0;
    for (int slotNumber = 1;; ++slotNumber)
    {
        if (settings.getValue(keyFor(slotNumber, "Host")).isEmpty())
        {
            list.push_back(Destination{}); // keeps the later slots at their numbers
            ++emptyInARow;
        }
        else
        {
            list.push_back(readSlot(settings, slotNumber));
            emptyInARow = 0;
        }
        // Both conditions must hold. With nothing stored the walk ends at slot 5; with hosts in
        // slots 1 and 4, slots 5, 6 and 7 are the three blanks in a row and the list gets 7
        // entries.
        if (slotNumber >= kMinimumListLength && emptyInARow >= kTrailingEmptySlots)
            break;
    }
    return list;
}

void BroadcastServer::writeDestinationsToSettings(const DestinationList& list)
{
    auto& settings = appSettings();
    // Goes past the end of the list to clear keys a longer one may have left: a list of 2 clears
    // slots 3 to 6, a list of 7 clears slot 8.
    const int lastSlot = juce::jmax((int)list.size(), kMinimumListLength) + 1;
    for (int slotNumber = 1; slotNumber <= lastSlot; ++slotNumber)
    {
        const auto index = (size_t)(slotNumber - 1);
        if (index < list.size() && list[index].host.isNotEmpty())
            writeSlot(settings, slotNumber, list[index]);
        else
            removeSlot(settings, slotNumber);
    }
    settings.saveIfNeeded();
}
} // namespace zorvan
