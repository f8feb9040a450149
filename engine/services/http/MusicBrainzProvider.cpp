/*
 * Sends recording queries to the MusicBrainz web service and turns its JSON into pages of tracks.
 * The public methods check their input, build a path and hand it to Impl::get(), where one lock
 * guards the User-Agent, the time of the latest request and the warning flag. parseRecording()
 * then maps the recordings of a successful answer. A failure travels in the page's error text,
 * while an empty page without an error means there was nothing to return, so callers should look
 * at the error first.
 */
#include "engine/services/http/MusicBrainzProvider.h"

#include "engine/services/http/HttpJson.h"
#include "engine/services/http/JsonFields.h"
#include "engine/services/http/ServiceEndpoints.h"
#include "engine/services/http/ServiceWait.h"

#include <cmath>
#include <limits>

namespace zorvan
{
namespace
{
constexpr int standardTimeoutMs = 45000;
constexpr double spacingMs = 1100.0;
constexpr int retries = 3;
constexpr juce::int64 longestRecordingMs = 86400000;

// Status 0 stands for a request that brought no HTTP answer. get() retries these three cases and
// returns any other status at once, errors included.
bool isBusyOrSilent(int status)
{
    return status == 0 || status == 429 || status == 503;
}

bool succeeded(const HttpJson::Response& response)
{
    return response.error.isEmpty() && response.status >= 200 && response.status <= 299;
}

template <typename T> Page<T> failed(const juce::String& error)
{
    Page<T> page;
    page.error = error;
    return page;
}

StreamingTrack parseRecording(const juce::var& recording)
{
    StreamingTrack track;
    track.uri = {"musicbrainz", "track", jsonField::text(recording["id"])};
    track.title = jsonField::text(recording["title"]);

    juce::String artist;
    // Names are joined with the service's own connecting text: "A" with the joinphrase " feat. "
    // and then "B" gives "A feat. B".
    if (const auto* credits = jsonField::array(recording["artist-credit"]))
        for (const auto& credit : *credits)
            artist << jsonField::text(credit["name"]) << jsonField::text(credit["joinphrase"]);
    track.artist = artist.trim();

    if (const auto* releases = jsonField::array(recording["releases"]); releases != nullptr && !releases->isEmpty())
        track.album = jsonField::text(releases->getReference(0)["title"]);
    if (const auto* isrcs = jsonField::array(recording["isrcs"]); isrcs != nullptr && !isrcs->isEmpty())
        track.isrc = jsonField::text(isrcs->getReference(0));
    track.durationSeconds = (double)jsonField::integer(recording["length"], 0, 0, longestRecordingMs) / 1000.0;
    return track;
}

Page<StreamingTrack> recordingsPage(const juce::var& answer)
{
    Page<StreamingTrack> page;
    if (const auto* recordings = jsonField::array(answer["recordings"]))
        for (const auto& recording : *recordings)
            page.items.push_back(parseRecording(recording));
    return page;
}
} // namespace

struct MusicBrainzProvider::Impl
{
    Impl()
        : baseUrl(serviceEndpoints::origin("ZORVAN_MUSICBRAINZ_URL", "https://musicbrainz.org", "musicbrainz") +
                  "/ws/2"),
          userAgent(serviceEndpoints::userAgent())
    {
    }

    // The only way a request is made: spaced, retried, serialised on `lock`.
    HttpJson::Response get(const juce::String& pathAndQuery)
    {
        const juce::ScopedLock scopedLock(lock);
        juce::StringPairArray headers(false);
        headers.set("User-Agent", userAgent);
        headers.set("Accept", "application/json");
        if (!warnedNoContact && !userAgent.contains("@") && !userAgent.contains("http"))
        {
            juce::Logger::writeToLog(
                "musicbrainz: the User-Agent names no contact - set one with setUserAgent() before shipping");
            warnedNoContact = true;
        }

        const int timeoutMs = serviceWait::longRequestTimeout(standardTimeoutMs);
        for (int attempt = 0;; ++attempt)
        {
            // Spacing on a monotonic clock, so a clock change can neither skip it nor
            // stretch it.
            const auto sinceLast = juce::Time::getMillisecondCounterHiRes() - lastRequestMs;
            // With 300 ms gone since the last start, the remaining 800 ms are slept; rounding up
            // keeps a fraction of a millisecond from making the gap too short. Before the first
            // request lastRequestMs is 0 and there is no wait.
            if (lastRequestMs > 0.0 && sinceLast < spacingMs)
                serviceWait::sleep((int)std::ceil(spacingMs - juce::jmax(0.0, sinceLast)));
            // Taken after the sleep and before the request, so the gap is measured from start to
            // start.
            lastRequestMs = juce::Time::getMillisecondCounterHiRes();
            const auto started = lastRequestMs;

            auto response = HttpJson::get(juce::URL(baseUrl + pathAndQuery), headers, timeoutMs);
            if (!isBusyOrSilent(response.status))
                return response;

            const auto lasted = (int)(juce::Time::getMillisecondCounterHiRes() - started);
            const int retryAfter = response.retryAfterSeconds();
            // The shift gives 1000, 2000 and 4000 ms for attempts 0, 1 and 2. The spacing above
            // still applies: a busy answer after 40 ms and a wait of 1000 ms leave 60 ms to sleep
            // before the next start.
            const int waitMs = retryAfter > 0 ? retryAfter * 1000 : 1000 << attempt;
            // Status 0 alone could be a connection that failed at once, so the time spent decides:
            // with a timeout of 45000 ms, 44000 ms or more count as silence.
            const bool timedOut = response.status == 0 && lasted >= timeoutMs - 1000;
            if (attempt < retries)
            {
                juce::Logger::writeToLog(
                    "musicbrainz: " +
                    (timedOut ? "no answer in " + juce::String(lasted / 1000) + "s" : juce::String("busy")) +
                    ", waiting " + juce::String(waitMs / 1000) + "s");
                // When the sleep reports false, the retries end and the response goes back with
                // its error text.
                if (serviceWait::sleep(waitMs))
                    continue;
            }

            // A silent service is reported as such even though the transport also has a
            // text for it; any other transport failure keeps its own text.
            if (timedOut)
                response.error = "MusicBrainz did not answer in " + juce::String(timeoutMs / 1000) +
                                 "s - this title may be too broad to search on";
            else if (response.error.isEmpty())
                response.error = "MusicBrainz is busy - try again in a minute";
            return response;
        }
    }

    juce::CriticalSection lock;
    const juce::String baseUrl;
    juce::String userAgent;
    double lastRequestMs = 0.0; // monotonic ms of the latest request's start; 0 before any
    bool warnedNoContact = false;
};

MusicBrainzProvider::MusicBrainzProvider() : impl(std::make_unique<Impl>()) {}

MusicBrainzProvider::~MusicBrainzProvider() = default;

// Takes the lock that get() holds through its waits, so a call can block until the running
// request, retries included, is over.
void MusicBrainzProvider::setUserAgent(const juce::String& text)
{
    if (text.isEmpty())
        return;
    const juce::ScopedLock scopedLock(impl->lock);
    impl->userAgent = text;
}

juce::String MusicBrainzProvider::escapeLucene(const juce::String& text)
{
    static const juce::String special = "+-&|!(){}[]^\"~*?:\\/";
    juce::String escaped;
    // Walks whole characters, not bytes, so accented or non-Latin text passes unchanged; "AC/DC?"
    // becomes "AC\/DC\?".
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (special.containsChar(c))
            escaped << "\\";
        escaped << juce::String::charToString(c);
    }
    return escaped;
}

UserAuthChallenge MusicBrainzProvider::beginUserAuth()
{
    UserAuthChallenge challenge;
    challenge.error = "MusicBrainz needs no sign-in";
    return challenge;
}

Page<StreamingTrack> MusicBrainzProvider::search(const juce::String& query, int limit, const juce::String& cursor)
{
    const auto trimmed = query.trim();
    if (trimmed.isEmpty())
        return {};

    // An empty or negative cursor starts at the first recording. A limit of 0 or less asks for 25,
    // and a larger one is capped at 100.
    const int offset = juce::jmax(0, cursor.getIntValue());
    const int pageSize = limit <= 0 ? 25 : juce::jmin(limit, 100);
    const auto answer = impl->get("/recording?query=" + HttpJson::encode(escapeLucene(trimmed)) +
                                  "&fmt=json&limit=" + juce::String(pageSize) + "&offset=" + juce::String(offset));
    if (!succeeded(answer))
        return failed<StreamingTrack>(answer.describeError());

    auto page = recordingsPage(answer.json);
    const auto count = jsonField::integer(answer.json["count"], 0, 0, std::numeric_limits<int>::max());
    // With offset 25, 25 items and a count of 60, the cursor becomes "50"; at offset 50 with 10
    // items the sum reaches 60 and the cursor stays empty, which marks the last page. The 64-bit
    // sum cannot overflow near the largest int offset.
    const auto next = (juce::int64)offset + (juce::int64)page.items.size();
    if (next < count)
        page.nextCursor = juce::String(next);
    return page;
}

Page<StreamingTrack> MusicBrainzProvider::identify(const juce::String& artist, const juce::String& title)
{
    const auto trimmedTitle = title.trim();
    if (trimmedTitle.isEmpty())
        return failed<StreamingTrack>("nothing to identify without a title");

    // The quotes ask for a phrase, and escaping keeps a quote inside the title from ending it
    // early. The artist clause is left out when the artist is blank.
    auto query = "recording:\"" + escapeLucene(trimmedTitle) + "\"";
    if (const auto trimmedArtist = artist.trim(); trimmedArtist.isNotEmpty())
        query << " AND artist:\"" << escapeLucene(trimmedArtist) << "\"";
    const auto answer = impl->get("/recording?query=" + HttpJson::encode(query) + "&fmt=json&limit=10");
    if (!succeeded(answer))
        return failed<StreamingTrack>(answer.describeError());

    Page<StreamingTrack> page;
    // Filtered here rather than through recordingsPage(), because the score is not carried over
    // into a parsed track.
    if (const auto* recordings = jsonField::array(answer.json["recordings"]))
        for (const auto& recording : *recordings)
            if (jsonField::integer(recording["score"], 0, 0, 100) >= 90)
                page.items.push_back(parseRecording(recording));

    // Only the first candidate gets a second request, which is spaced like any other. If it fails,
    // its error is dropped and the search results are returned as they are.
    if (!page.items.empty() && page.items.front().isrc.isEmpty())
    {
        const auto detail = lookupTrack(page.items.front().uri);
        if (detail.error.isEmpty() && !detail.items.empty())
        {
            auto& best = page.items.front();
            best.isrc = detail.items.front().isrc;
            if (best.durationSeconds <= 0.0)
                best.durationSeconds = detail.items.front().durationSeconds;
        }
    }
    return page;
}

Page<StreamingTrack> MusicBrainzProvider::lookupIsrc(const juce::String& isrc)
{
    // Spaces and hyphens go and letters are raised first, so "us-abc-23-00001" becomes
    // "USABC2300001" and passes the length test of 12.
    const auto code = isrc.trim().toUpperCase().removeCharacters("- ");
    if (code.length() != 12)
        return failed<StreamingTrack>("not an ISRC: " + isrc);

    // Escaped, so that a code of twelve odd characters cannot change the request.
    const auto answer =
        impl->get("/isrc/" + juce::URL::addEscapeChars(code, false, true) + "?inc=artist-credits+releases&fmt=json");
    // An unknown code is an empty result, not an error. The test must come before succeeded(),
    // which refuses a 404.
    if (answer.error.isEmpty() && answer.status == 404)
        return {};
    if (!succeeded(answer))
        return failed<StreamingTrack>(answer.describeError());

    auto page = recordingsPage(answer.json);
    // The request does not ask for ISRCs, so a track without one takes the code that was looked
    // up.
    for (auto& track : page.items)
        if (track.isrc.isEmpty())
            track.isrc = code;
    return page;
}

Page<StreamingTrack> MusicBrainzProvider::lookupTrack(const StreamingUri& uri)
{
    if (!uri.isValid() || uri.service != id() || uri.kind != "track")
        return failed<StreamingTrack>("not a MusicBrainz recording: " + uri.toString());

    const auto answer = impl->get("/recording/" + juce::URL::addEscapeChars(uri.id, false, true) +
                                  "?inc=artist-credits+releases+isrcs&fmt=json");
    if (!succeeded(answer))
        return failed<StreamingTrack>(answer.describeError());

    Page<StreamingTrack> page;
    // An answer without an id gives an empty page instead of a blank track.
    if (jsonField::text(answer.json["id"]).isNotEmpty())
        page.items.push_back(parseRecording(answer.json));
    return page;
}

Page<StreamingPlaylist> MusicBrainzProvider::listPlaylists(const juce::String&)
{
    return failed<StreamingPlaylist>("MusicBrainz has no playlists");
}

Page<StreamingTrack> MusicBrainzProvider::playlistTracks(const StreamingUri&, const juce::String&)
{
    return failed<StreamingTrack>("MusicBrainz has no playlists");
}

Playable MusicBrainzProvider::resolvePlayable(const StreamingUri&)
{
    Playable playable;
    playable.status = 2;
    playable.message = "MusicBrainz is a metadata database - it holds no audio";
    return playable;
}
} // namespace zorvan
