/*
 * Works out where service requests go and how the application names itself in them. origin() takes
 * an address from an environment variable when originOf() accepts it, and otherwise returns the
 * built-in one, logging the refusal if a value was set. An accepted address loses its trailing
 * slash, so callers can append a path such as "/ws/2" directly.
 */
#include "engine/services/http/ServiceEndpoints.h"

#ifndef ZORVAN_SERVICE_CONTACT
#define ZORVAN_SERVICE_CONTACT ""
#endif

namespace zorvan
{
namespace
{
// Expects a lower-case host without its port. Exactly four numeric parts are needed, so a longer
// name that merely begins with 127 is refused.
bool isLoopbackHost(const juce::String& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    const auto parts = juce::StringArray::fromTokens(host, ".", "");
    if (parts.size() != 4 || parts[0] != "127")
        return false;
    for (const auto& part : parts)
        if (part.isEmpty() || part.length() > 3 || !part.containsOnly("0123456789") || part.getIntValue() > 255)
            return false;
    return true;
}

// "scheme://host[:port]" from an address with nothing after the authority but an
// optional "/"; empty for anything else.
juce::String originOf(const juce::String& address)
{
    // Text without "://" comes back whole here, so the bare word "https" passes this test and is
    // refused below for its empty authority.
    const auto scheme = address.upToFirstOccurrenceOf("://", false, false).toLowerCase();
    if (scheme != "https" && scheme != "http")
        return {};
    const auto rest = address.fromFirstOccurrenceOf("://", false, false);
    const auto authority = rest.upToFirstOccurrenceOf("/", false, false);
    const auto path = rest.fromFirstOccurrenceOf("/", true, false);
    if (authority.isEmpty() || (path.isNotEmpty() && path != "/") || authority.containsAnyOf("@?#\\ \t\r\n%") ||
        authority.startsWithChar(':'))
        return {};

    auto host = authority;
    // A bracketed IPv6 host has colons of its own, so the last colon is taken as the port
    // separator only for other hosts.
    if (!host.startsWithChar('['))
    {
        const auto port = host.fromLastOccurrenceOf(":", false, false);
        if (host.containsChar(':'))
        {
            if (port.isEmpty() || !port.containsOnly("0123456789") || port.length() > 5)
                return {};
            host = host.upToLastOccurrenceOf(":", false, false);
        }
    }
    else
    {
        host = host.upToFirstOccurrenceOf("]", true, false);
    }
    if (scheme == "http" && !isLoopbackHost(host.toLowerCase()))
        return {};
    return scheme + "://" + authority.toLowerCase();
}
} // namespace

juce::String serviceEndpoints::origin(const char* environmentVariable, const juce::String& standardOrigin,
                                      const juce::String& logArea)
{
    const auto wanted = juce::SystemStats::getEnvironmentVariable(environmentVariable, {}).trim();
    if (wanted.isEmpty())
        return standardOrigin;
    if (const auto chosen = originOf(wanted); chosen.isNotEmpty())
        return chosen;
    juce::Logger::writeToLog(
        logArea + ": " + environmentVariable +
        " ignored - only an https:// origin, or http:// on this machine, can stand in for the service");
    return standardOrigin;
}

juce::String serviceEndpoints::contact()
{
    return ZORVAN_SERVICE_CONTACT;
}

juce::String serviceEndpoints::userAgent()
{
    // MusicBrainzProvider looks in this text for "@" or "http" to tell whether a contact is named.
    return "ZorvanDeck/1.0.0 ( " + contact() + " )";
}
} // namespace zorvan
