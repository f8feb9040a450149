// Catalogue and playlists of the TIDAL provider: the authenticated GET and the reading
// of the service's JSON:API documents.

#include "engine/services/http/JsonFields.h"
#include "engine/services/streaming/TidalProvider.h"
#include "engine/services/streaming/TidalProviderImpl.h"

#include <cmath>
#include <limits>
#include <map>

namespace zorvan
{
namespace
{
constexpr int requestTimeoutMs = 15000;
// A token with this much time left or less is renewed before a catalogue request.
constexpr juce::int64 renewalMarginMs = 30000;
constexpr double longestTrackSeconds = 86400.0;

using IncludedIndex = std::map<juce::String, juce::var>;

// Letters, digits and [ ] _ ~ , - . stay; every other byte is %XX. So no key or value
// can split the query, while the brackets of "page[cursor]" stay readable here (JUCE
// escapes them again on the wire).
juce::String encodeKeepingReserved(const juce::String& text)
{
    static const char* const hex = "0123456789ABCDEF";
    juce::String out;
    const auto* bytes = text.toRawUTF8();
    for (size_t i = 0, n = text.getNumBytesAsUTF8(); i < n; ++i)
    {
        const auto c = (unsigned char)bytes[i];
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          juce::String("[]_~,-.").containsChar((juce::juce_wchar)c);
        if (kept)
            out << (char)c;
        else
            out << '%' << hex[c >> 4] << hex[c & 15];
    }
    return out;
}

juce::String escapePathPart(const juce::String& text)
{
    return juce::URL::addEscapeChars(text, false, true);
}

IncludedIndex indexIncluded(const juce::var& document)
{
    IncludedIndex index;
    if (const auto* included = jsonField::array(document["included"]))
        for (const auto& resource : *included)
        {
            const auto type = jsonField::text(resource["type"]);
            const auto id = jsonField::text(resource["id"]);
            if (type.isNotEmpty() && id.isNotEmpty())
                index[type + "/" + id] = resource;
        }
    return index;
}

juce::StringArray relatedIds(const juce::var& resource, const char* name)
{
    juce::StringArray ids;
    if (const auto* data = jsonField::array(resource["relationships"][name]["data"]))
        for (const auto& identifier : *data)
            ids.add(jsonField::text(identifier["id"]));
    return ids;
}

juce::String joinRelatedNames(const juce::var& resource, const char* relationship, const juce::String& type,
                              const IncludedIndex& included)
{
    juce::StringArray names;
    for (const auto& id : relatedIds(resource, relationship))
    {
        const auto found = included.find(type + "/" + id);
        if (found == included.end())
            continue;
        if (const auto name = jsonField::text(found->second["attributes"]["name"]); name.isNotEmpty())
            names.add(name);
    }
    return names.joinIntoString(", ");
}

// An ISO 8601 duration of hours, minutes and seconds ("PT3M25S"); 0 for anything else,
// days included.
double durationFrom(const juce::String& text)
{
    if (!text.startsWith("PT"))
        return 0.0;
    double seconds = 0.0;
    juce::String collected;
    for (auto p = text.getCharPointer() + 2; !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if ((c >= '0' && c <= '9') || c == '.')
        {
            collected << juce::String::charToString(c);
            continue;
        }
        const double value = collected.isEmpty() ? 0.0 : collected.getDoubleValue();
        collected.clear();
        if (c == 'S')
            seconds += value;
        else if (c == 'M')
            seconds += 60.0 * value;
        else if (c == 'H')
            seconds += 3600.0 * value;
    }
    return std::isfinite(seconds) ? juce::jlimit(0.0, longestTrackSeconds, seconds) : 0.0;
}

StreamingTrack parseTrack(const juce::var& resource, const IncludedIndex& included)
{
    StreamingTrack track;
    track.uri = {"tidal", "track", jsonField::text(resource["id"])};
    const auto& attributes = resource["attributes"];
    track.title = jsonField::text(attributes["title"]);
    track.isrc = jsonField::text(attributes["isrc"]);
    track.key = jsonField::text(attributes["key"]);
    track.bpm = jsonField::number(attributes["bpm"], 0.0, 0.0, 1000.0);
    track.durationSeconds = attributes["duration"].isString() ? durationFrom(attributes["duration"].toString()) : 0.0;
    if (const auto* availability = jsonField::array(attributes["availability"]))
        track.available = !availability->isEmpty();
    track.artist = joinRelatedNames(resource, "artists", "artists", included);
    track.album = joinRelatedNames(resource, "albums", "albums", included);
    return track;
}

juce::String nextCursorFrom(const juce::var& document)
{
    const auto link = jsonField::text(document["links"]["next"]);
    const juce::String marker = "page[cursor]=";
    const auto at = link.indexOf(marker);
    if (at < 0)
        return {};
    return juce::URL::removeEscapeChars(link.substring(at + marker.length()).upToFirstOccurrenceOf("&", false, false));
}

bool succeeded(const HttpJson::Response& response)
{
    return response.error.isEmpty() && response.status >= 200 && response.status <= 299;
}

juce::String normalisedIsrc(const juce::String& code)
{
    return code.trim().toUpperCase().removeCharacters("- ");
}
} // namespace

HttpJson::Response TidalProvider::Impl::get(const Request& request, const std::function<bool()>& reauthenticate)
{
    bool fresh = false;
    {
        const juce::ScopedLock scopedLock(lock);
        fresh = accessToken.isNotEmpty() && accessTokenExpiry - juce::Time::currentTimeMillis() > renewalMarginMs;
    }
    if (!fresh && !reauthenticate())
    {
        HttpJson::Response refused;
        refused.error = "not authenticated with TIDAL";
        return refused;
    }

    auto answer = send(request);
    if (answer.status == 401 && reauthenticate())
        return send(request);
    return answer;
}

HttpJson::Response TidalProvider::Impl::send(const Request& request)
{
    juce::String token;
    {
        const juce::ScopedLock scopedLock(lock);
        token = accessToken;
    }
    juce::StringPairArray headers(false);
    headers.set("Authorization", "Bearer " + token);
    headers.set("Accept", "application/vnd.api+json");

    juce::String query;
    for (int i = 0; i < request.query.size(); ++i)
        query << (i == 0 ? "?" : "&") << encodeKeepingReserved(request.query.getAllKeys()[i]) << "="
              << encodeKeepingReserved(request.query.getAllValues()[i]);
    return HttpJson::get(juce::URL(apiBaseUrl + request.path + query), headers, requestTimeoutMs);
}

Page<StreamingTrack> TidalProvider::search(const juce::String& query, int limit, const juce::String& cursor)
{
    Page<StreamingTrack> page;
    const auto trimmed = query.trim();
    if (trimmed.isEmpty())
        return page;

    Impl::Request request;
    request.path = "/searchresults/" + escapePathPart(trimmed);
    request.query.set("countryCode", countryCode());
    request.query.set("include", "tracks,tracks.artists,tracks.albums");
    if (cursor.isNotEmpty())
        request.query.set("page[cursor]", cursor);

    const auto answer = impl->get(request, [this] { return authenticateCatalog(); });
    if (!succeeded(answer))
    {
        page.error = impl->withoutSecrets(answer.describeError());
        return page;
    }

    const auto included = indexIncluded(answer.json);
    for (const auto& id : relatedIds(answer.json["data"], "tracks"))
    {
        const auto found = included.find("tracks/" + id);
        if (found == included.end())
            continue;
        page.items.push_back(parseTrack(found->second, included));
        if (limit > 0 && (int)page.items.size() >= limit)
            break;
    }
    page.nextCursor = nextCursorFrom(answer.json);
    return page;
}

Page<StreamingTrack> TidalProvider::lookupIsrc(const juce::String& code)
{
    Page<StreamingTrack> page;
    const auto isrc = normalisedIsrc(code);
    if (isrc.length() != 12)
    {
        page.error = "not an ISRC: " + code;
        return page;
    }

    Impl::Request request;
    request.path = "/tracks";
    request.query.set("countryCode", countryCode());
    request.query.set("filter[isrc]", isrc);
    request.query.set("include", "artists,albums");

    const auto answer = impl->get(request, [this] { return authenticateCatalog(); });
    if (!succeeded(answer))
    {
        page.error = impl->withoutSecrets(answer.describeError());
        return page;
    }
    const auto included = indexIncluded(answer.json);
    if (const auto* data = jsonField::array(answer.json["data"]))
        for (const auto& resource : *data)
            page.items.push_back(parseTrack(resource, included));
    return page;
}

Page<StreamingTrack> TidalProvider::lookupTrack(const StreamingUri& uri)
{
    Page<StreamingTrack> page;
    if (!uri.isValid() || uri.service != id() || uri.kind != "track")
    {
        page.error = "not a TIDAL track: " + uri.toString();
        return page;
    }

    Impl::Request request;
    request.path = "/tracks/" + escapePathPart(uri.id);
    request.query.set("countryCode", countryCode());
    request.query.set("include", "artists,albums");

    const auto answer = impl->get(request, [this] { return authenticateCatalog(); });
    if (!succeeded(answer))
    {
        page.error = impl->withoutSecrets(answer.describeError());
        return page;
    }
    const auto included = indexIncluded(answer.json);
    const auto& data = answer.json["data"];
    if (jsonField::text(data["id"]).isNotEmpty())
        page.items.push_back(parseTrack(data, included));
    return page;
}

Page<StreamingPlaylist> TidalProvider::listPlaylists(const juce::String& cursor)
{
    Page<StreamingPlaylist> page;
    if (authState() != AuthState::signedIn)
    {
        page.error = "not signed in to TIDAL";
        return page;
    }

    Impl::Request request;
    request.path = "/playlists";
    request.query.set("countryCode", countryCode());
    request.query.set("filter[r.owners.id]", "me");
    if (cursor.isNotEmpty())
        request.query.set("page[cursor]", cursor);

    const auto answer = impl->get(request, [] { return false; });
    if (!succeeded(answer))
    {
        page.error = impl->withoutSecrets(answer.describeError());
        return page;
    }
    if (const auto* data = jsonField::array(answer.json["data"]))
        for (const auto& resource : *data)
        {
            StreamingPlaylist playlist;
            playlist.uri = {id(), "playlist", jsonField::text(resource["id"])};
            playlist.name = jsonField::text(resource["attributes"]["name"]);
            playlist.trackCount =
                (int)jsonField::integer(resource["attributes"]["numberOfItems"], 0, 0, std::numeric_limits<int>::max());
            if (playlist.uri.isValid())
                page.items.push_back(playlist);
        }
    page.nextCursor = nextCursorFrom(answer.json);
    return page;
}

Page<StreamingTrack> TidalProvider::playlistTracks(const StreamingUri& playlist, const juce::String& cursor)
{
    Page<StreamingTrack> page;
    if (authState() != AuthState::signedIn)
    {
        page.error = "not signed in to TIDAL";
        return page;
    }
    if (!playlist.isValid() || playlist.service != id() || playlist.kind != "playlist")
    {
        page.error = "not a TIDAL playlist: " + playlist.toString();
        return page;
    }

    Impl::Request request;
    request.path = "/playlists/" + escapePathPart(playlist.id) + "/relationships/items";
    request.query.set("countryCode", countryCode());
    request.query.set("include", "items,items.artists,items.albums");
    if (cursor.isNotEmpty())
        request.query.set("page[cursor]", cursor);

    const auto answer = impl->get(request, [] { return false; });
    if (!succeeded(answer))
    {
        page.error = impl->withoutSecrets(answer.describeError());
        return page;
    }
    const auto included = indexIncluded(answer.json);
    if (const auto* data = jsonField::array(answer.json["data"]))
        for (const auto& identifier : *data)
        {
            const auto found = included.find("tracks/" + jsonField::text(identifier["id"]));
            if (found != included.end())
                page.items.push_back(parseTrack(found->second, included));
        }
    page.nextCursor = nextCursorFrom(answer.json);
    return page;
}
} // namespace zorvan
