/*
 * Writes the named profiles to an XML file and reads them back. save() walks the profile map and
 * turns routes into elements with routeElement(); the live assignments are not written, so a
 * routing reaches the file only once it is in that map. load() decodes and parses the whole file
 * first, then rebuilds the map through readRoute() and finally hands one profile to loadProfile().
 */
#include "engine/devices/RoutingMatrix.h"

#include "engine/foundation/DataFolders.h"
#include "engine/foundation/XmlText.h"

namespace zorvan
{
namespace
{
// These tag names are the file format: load() rejects a root with another tag and passes over
// children with other tags, so renaming one makes existing files unreadable.
const juce::Identifier rootTag{"ZorvanRigProfiles"};
const juce::Identifier profileTag{"Profile"};
const juce::Identifier routeTag{"Route"};

std::unique_ptr<juce::XmlElement> routeElement(const RoutingAssignment& route)
{
    auto element = std::make_unique<juce::XmlElement>(routeTag);
    element->setAttribute("source", juce::String(RoutingMatrix::sourceToString(route.source)));
    element->setAttribute("device", route.device);
    // Names are held as UTF-8 in std::string. A juce::String built from a plain char pointer
    // expects ASCII, so fromUTF8 is needed for accented device names.
    element->setAttribute("deviceName", juce::String::fromUTF8(route.deviceName.c_str()));
    element->setAttribute("start", route.startChannel);
    element->setAttribute("count", route.count);
    return element;
}

// A route naming no known source is skipped; the rest of its profile still loads.
bool readRoute(const juce::XmlElement& element, RoutingAssignment& route)
{
    // A placeholder until sourceFromString fills it; on failure the caller's route is left
    // untouched.
    RoutingSource source = MASTER;
    if (!RoutingMatrix::sourceFromString(element.getStringAttribute("source").toStdString(), source))
        return false;
    route.source = source;
    route.device = element.getIntAttribute("device", 0);
    route.startChannel = element.getIntAttribute("start", 0);
    route.count = element.getIntAttribute("count", 2);
    route.deviceName = element.getStringAttribute("deviceName").toStdString();
    return true;
}
} // namespace

juce::File RoutingMatrix::getDefaultFile()
{
    const auto folder = dataDirectory();
    folder.createDirectory();
    return folder.getChildFile("rig-profiles.xml");
}

bool RoutingMatrix::save(const juce::File& file) const
{
    juce::XmlElement root(rootTag);
    root.setAttribute("version", 1);
    root.setAttribute("active", juce::String::fromUTF8(activeProfile.c_str()));
    for (const auto& [name, profile] : profiles)
    {
        auto* element = root.createNewChildElement(profileTag);
        element->setAttribute("name", juce::String::fromUTF8(name.c_str()));
        // addChildElement takes ownership of the raw pointer, hence the release().
        for (const auto& route : profile.routes)
            element->addChildElement(routeElement(route).release());
    }
    // JUCE writes to a temporary file and then swaps it in, so a failed write returns false and
    // leaves the previous file in place.
    return root.writeTo(file);
}

bool RoutingMatrix::load(const juce::File& file)
{
    if (!file.existsAsFile())
        return false;
    juce::MemoryBlock bytes;
    juce::String text;
    if (!file.loadFileAsData(bytes) || !xmlTextFromBytes(bytes.getData(), bytes.getSize(), text))
        return false;
    const auto root = juce::parseXML(text);
    if (root == nullptr || !root->hasTagName(rootTag))
        return false;

    // A missing, undecodable or malformed file has returned by now, so those failures keep the
    // profiles in memory.
    profiles.clear();
    for (const auto* element : root->getChildWithTagNameIterator(profileTag))
    {
        const auto name = element->getStringAttribute("name").toStdString();
        if (name.empty())
            continue;
        RoutingProfile profile{name, {}};
        for (const auto* routeNode : element->getChildWithTagNameIterator(routeTag))
        {
            RoutingAssignment route;
            if (readRoute(*routeNode, route))
                profile.routes.push_back(route);
        }
        // When two profiles share a name, the later one in the file replaces the earlier.
        profiles[name] = std::move(profile);
    }

    if (profiles.empty())
        return false;
    // The stored active name may be empty or fail to load; then the first name in map order is
    // taken, so with "Bar" and "Home" it is "Bar".
    const auto active = root->getStringAttribute("active").toStdString();
    if (!active.empty() && loadProfile(active))
        return true;
    return loadProfile(profiles.begin()->first);
}
} // namespace zorvan
