/*
 * Turns a queue of tracks into stored, timed lyrics, one job at a time on a worker thread. run()
 * pops a job under the lock and gives it to lookUp(), which checks the library entry, builds a
 * search from the tags or the file name, ranks the answers and has parseLrc() turn the winner into
 * lines. A search answered with neither synced lines nor an instrumental listing is settled in
 * nothingFound(). The queue, the requested paths and the worker state share one lock, which both
 * the callers and the worker take.
 */
#include "engine/services/http/LyricsProvider.h"

#include "engine/formats/AudioFormats.h"
#include "engine/library/import/NameFromFile.h"
#include "engine/library/tags/TrackTags.h"
#include "engine/services/http/HttpJson.h"
#include "engine/services/http/JsonFields.h"
#include "engine/services/http/ServiceEndpoints.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>

namespace zorvan
{
namespace
{
constexpr int requestTimeoutMs = 15000;
constexpr int stopWaitMs = 16000;
constexpr double farthestResultSeconds = 6.0;
constexpr double longestTrackSeconds = 86400.0;

// Keeps the whole text when the mark is missing or stands at the very start (index 0), so a title
// such as "(Intro)" is not cut down to nothing.
juce::String cutBefore(const juce::String& text, const juce::String& mark, bool ignoreCase)
{
    const auto at = ignoreCase ? text.indexOfIgnoreCase(mark) : text.indexOf(mark);
    return at > 0 ? text.substring(0, at) : text;
}

// The title as the service knows it: no bracketed version, no mix or edit suffix.
juce::String cleanTitle(juce::String title)
{
    title = cutBefore(title, "(", false);
    title = cutBefore(title, "[", false);
    for (const auto* suffix : {" - Original Mix", " - Radio Edit", " - Remastered", " - Dubplate"})
        title = cutBefore(title, suffix, true);
    return title.trim();
}

// The first credited act only.
juce::String cleanArtist(juce::String artist)
{
    for (const auto* mark : {" feat", " ft.", " ft ", " & ", ", ", " x ", " X ", ";", "/"})
        artist = cutBefore(artist, mark, true);
    return artist.trim();
}

double readDurationSeconds(const juce::File& track)
{
    juce::AudioFormatManager formats;
    registerAudioFormats(formats);
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(track));
    if (reader == nullptr || !(reader->sampleRate > 0.0))
        return 0.0;
    const double seconds = (double)reader->lengthInSamples / reader->sampleRate;
    return std::isfinite(seconds) ? juce::jlimit(0.0, longestTrackSeconds, seconds) : 0.0;
}

// Latin when fewer than a fifth of the visible characters (punctuation of time stamps
// aside) lie at U+0250 or above.
bool isMostlyLatin(const juce::String& text)
{
    int counted = 0, beyond = 0;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto c = *p;
        // Digits are counted, and as they lie below U+0250 they weigh towards Latin: a line
        // "[00:12.34]" with four Cyrillic letters gives 4 of 10, or 40, which is not Latin.
        if (c < 32 || juce::CharacterFunctions::isWhitespace(c) || juce::String("-.:[]").containsChar(c))
            continue;
        ++counted;
        if (c >= 0x250)
            ++beyond;
    }
    // Text with nothing to count passes as Latin, which also keeps the division from a zero
    // divisor.
    return counted == 0 || 100 * beyond / counted < 20;
}

// Reads the inside of one bracket: "01:23.45" gives 1 * 60 + 23.45 = 83.45, while a tag such as
// "ar:Name" is refused for its letters and leaves seconds untouched. A second colon ends the
// seconds, so "01:23:45" gives 83.
bool isTimeStamp(const juce::String& tag, double& seconds)
{
    const auto colon = tag.indexOfChar(':');
    if (colon <= 0)
        return false;
    const auto minutes = tag.substring(0, colon);
    const auto rest = tag.substring(colon + 1);
    if (!minutes.containsOnly("0123456789") || !rest.containsOnly("0123456789.:"))
        return false;
    // Stamps beyond a day are read as a day, so no number can overflow.
    const double minuteValue = minutes.length() > 6 ? longestTrackSeconds : (double)minutes.getIntValue();
    const double secondValue = rest.initialSectionContainingOnly("0123456789.").getDoubleValue();
    seconds =
        juce::jlimit(0.0, longestTrackSeconds, minuteValue * 60.0 + (std::isfinite(secondValue) ? secondValue : 0.0));
    return true;
}
} // namespace

juce::String LyricsProvider::serviceOrigin()
{
    return serviceEndpoints::origin("ZORVAN_LYRICS_URL", "https://lrclib.net", "lyrics");
}

// serviceName is derived from origin, so origin must stay declared first: members are initialised
// in declaration order, not in the order written here.
LyricsProvider::LyricsProvider()
    : juce::Thread("zorvan-lyrics"), origin(serviceOrigin()), serviceName(juce::URL(origin).getDomain())
{
}

LyricsProvider::~LyricsProvider()
{
    // The flag goes down before the wait, so that an outcome posted by the lookup that is just
    // ending is dropped too.
    alive->store(false);
    cancelPending();
    // A request in flight ends as soon as the thread is asked to stop, so this never
    // reaches the point where JUCE would kill the thread.
    stopThread(stopWaitMs);
}

juce::String LyricsProvider::enqueue(const juce::File& track, bool force)
{
    if (!track.existsAsFile())
        return "missing file: " + track.getFileName();

    bool start = false;
    {
        const juce::ScopedLock scopedLock(lock);
        // Unforced requests record their path even when the job is then turned down as a
        // duplicate. A forced request neither reads nor fills the set, so it can be repeated.
        if (!force && !requestedPaths.insert(track.getFullPathName()).second)
            return {};
        if (std::any_of(queue.begin(), queue.end(), [&track](const Job& job) { return job.track == track; }))
            return track.getFileName() + " is already being looked up";
        queue.push_back({track, force});
        // Asked under the same lock as the push. run() finds the queue empty and calls leaving()
        // in one locked step, so the worker either sees this job or has already reported that it
        // is going.
        start = worker.needsStart();
    }
    if (start)
        restartWorker(*this);
    return "looking up lyrics for " + track.getFileName();
}

juce::String LyricsProvider::enqueueAll(const juce::Array<juce::File>& tracks)
{
    int queued = 0;
    bool start = false;
    {
        const juce::ScopedLock scopedLock(lock);
        for (const auto& track : tracks)
        {
            if (!track.existsAsFile() ||
                std::any_of(queue.begin(), queue.end(), [&track](const Job& job) { return job.track == track; }))
                continue;
            queue.push_back({track, true});
            ++queued;
        }
        if (queued > 0)
            start = worker.needsStart();
    }
    if (queued == 0)
        return "nothing new to look up";
    if (start)
        restartWorker(*this);
    return "looking up lyrics for " + juce::String(queued) + (queued == 1 ? " track" : " tracks");
}

void LyricsProvider::cancelPending()
{
    const juce::ScopedLock scopedLock(lock);
    queue.clear();
}

void LyricsProvider::run()
{
    while (!threadShouldExit())
    {
        Job job;
        {
            const juce::ScopedLock scopedLock(lock);
            if (queue.empty())
            {
                worker.leaving();
                return;
            }
            job = queue.front();
            queue.pop_front();
        }

        const auto line = lookUp(job);
        // Posted for each finished job, also when the line is empty, as it is for unforced jobs,
        // so the receiver must accept an empty message.
        if (onResult)
            postWhileAlive(alive, [callback = onResult, track = job.track, line] { callback(track, line); });
    }
    const juce::ScopedLock scopedLock(lock);
    worker.leaving();
}

juce::String LyricsProvider::lookUp(const Job& job)
{
    if (library == nullptr)
        return {};
    const auto name = job.track.getFileName();
    const auto stored = library->loadLyrics(job.track);
    if (!job.force && stored.found)
        return {};
    // A forced job passes over a "none" entry or a transcription; only stored downloaded lines end
    // it here, without a request.
    if (stored.source == TrackLibrary::Lyrics::downloaded && !stored.lines.empty())
        return job.force ? name + ": lyrics already downloaded" : juce::String();

    juce::String artist, title;
    const auto tags = trackTags::read(job.track);
    // Title and artist come from the same source: a tagged title with no artist is searched
    // without one, not completed from the file name.
    if (tags.title.isNotEmpty())
    {
        title = tags.title;
        artist = tags.artist;
    }
    else
    {
        const auto parsed = nameFromFile::parse(job.track.getFileNameWithoutExtension());
        artist = parsed.artist;
        title = parsed.title;
    }
    title = cleanTitle(title);
    artist = cleanArtist(artist);
    if (title.isEmpty())
        return nothingFound(job, "no title to look up");

    const double duration = readDurationSeconds(job.track);

    auto url = juce::URL(origin + "/api/search").withParameter("track_name", title);
    if (artist.isNotEmpty())
        url = url.withParameter("artist_name", artist);
    juce::StringPairArray headers(false);
    headers.set("User-Agent", serviceEndpoints::userAgent());
    headers.set("Accept", "application/json");
    const auto answer = HttpJson::get(url, headers, requestTimeoutMs);
    // A failed request stores nothing, unlike an answer without a match, so an unforced lookup of
    // the track can be made again in a later run.
    if (answer.error.isNotEmpty() || answer.status < 200 || answer.status > 299)
    {
        juce::Logger::writeToLog("lyrics: " + name + " - lookup failed: " + answer.describeError());
        return job.force ? name + ": could not reach " + serviceName : juce::String();
    }

    const auto* results = jsonField::array(answer.json);
    if (results == nullptr || results->isEmpty())
        return nothingFound(job, "not in " + serviceName);

    const juce::var* best = nullptr;
    double bestDistance = 1.0e9;
    bool bestIsLatin = false, instrumentalSeen = false;
    for (const auto& result : *results)
    {
        double distance = 0.0;
        // A duration of 0 means the length could not be read; each result then keeps distance 0
        // and none is dropped for its length. For a track of 200 s, a result of 206 s stays and
        // one of 207 s goes.
        if (duration > 0.0)
        {
            distance = std::abs(jsonField::number(result["duration"], 0.0, 0.0, longestTrackSeconds) - duration);
            if (distance > farthestResultSeconds)
                continue;
        }
        if (jsonField::isTrue(result["instrumental"]))
        {
            instrumentalSeen = true;
            continue;
        }
        const auto synced = jsonField::text(result["syncedLyrics"]).trim();
        if (synced.isEmpty())
            continue;
        const bool latin = isMostlyLatin(synced);
        // Script comes before length. For a track of 200 s, a Cyrillic result of 200 s gives way
        // to a Latin one of 203 s, and that to a Latin one of 201 s; a later Latin one of 199 s is
        // equally far off and changes nothing, so ties go to the service's order.
        if (best == nullptr || (latin && !bestIsLatin) || (latin == bestIsLatin && distance < bestDistance))
        {
            best = &result;
            bestDistance = distance;
            bestIsLatin = latin;
        }
    }

    if (best != nullptr)
    {
        auto lines = parseLrc(jsonField::text((*best)["syncedLyrics"]).trim(), duration);
        if (lines.empty())
            return nothingFound(job, "the synced lyrics could not be read");
        const auto count = (int)lines.size();
        TrackLibrary::Lyrics downloaded;
        downloaded.source = TrackLibrary::Lyrics::downloaded;
        downloaded.lines = std::move(lines);
        library->saveLyrics(job.track, downloaded);
        juce::Logger::writeToLog("lyrics: " + name + " - " + juce::String(count) + " lines from " + serviceName +
                                 " (\"" + jsonField::text((*best)["artistName"]) + " - " +
                                 jsonField::text((*best)["trackName"]) + "\")");
        return job.force ? name + ": " + juce::String(count) + " lines of lyrics downloaded" : juce::String();
    }
    if (instrumentalSeen)
    {
        TrackLibrary::Lyrics none;
        none.source = TrackLibrary::Lyrics::none;
        library->saveLyrics(job.track, none);
        return job.force ? name + ": listed as an instrumental" : juce::String();
    }
    return nothingFound(job, "no synced lyrics at this length");
}

// Needs a library, which lookUp() has checked before it calls this.
juce::String LyricsProvider::nothingFound(const Job& job, const juce::String& reason)
{
    const auto name = job.track.getFileName();
    juce::Logger::writeToLog("lyrics: " + name + " - " + reason);

    // Decided on the entry as it is now, not as it was before the request: a
    // transcription or downloaded lines stored meanwhile stay.
    bool transcriptionKept = false, downloadedMeanwhile = false;
    library->modifyLyrics(job.track,
                          [&](TrackLibrary::Lyrics& current)
                          {
                              if (current.source == TrackLibrary::Lyrics::transcribed)
                              {
                                  // An empty transcription also stays stored, but does not count
                                  // as kept, so a forced job can still go on to onNothingFound.
                                  transcriptionKept = !current.lines.empty();
                                  return false;
                              }
                              if (current.source == TrackLibrary::Lyrics::downloaded && !current.lines.empty())
                              {
                                  downloadedMeanwhile = true;
                                  return false;
                              }
                              current.source = TrackLibrary::Lyrics::none;
                              current.lines.clear();
                              return true;
                          });

    if (!job.force)
        return {};
    if (transcriptionKept)
        return name + ": " + reason + " - keeping the transcription";
    if (downloadedMeanwhile)
        return name + ": lyrics already downloaded";
    if (onNothingFound)
        return onNothingFound(job.track);
    return name + ": " + reason;
}

std::vector<TrackLibrary::LyricLine> LyricsProvider::parseLrc(const juce::String& text, double durationSeconds)
{
    struct Stamp
    {
        double seconds;
        juce::String text;
    };
    std::vector<Stamp> stamps;
    for (const auto& rawLine : juce::StringArray::fromLines(text))
    {
        auto rest = rawLine.trim();
        std::vector<double> times;
        // Each pass removes one bracket, so the loop ends. "[00:10.00][00:50.00]Chorus" yields two
        // times for one text; a bracket that holds no time is dropped, and a line left without
        // times adds nothing.
        while (rest.startsWithChar('[') && rest.containsChar(']'))
        {
            const auto close = rest.indexOfChar(']');
            double seconds = 0.0;
            if (isTimeStamp(rest.substring(1, close), seconds))
                times.push_back(seconds);
            rest = rest.substring(close + 1);
        }
        const auto lineText = rest.trim();
        for (const auto seconds : times)
            stamps.push_back({seconds, lineText});
    }
    // Lines with several stamps leave the list out of order, and each end is read from the next
    // entry, so sorting must come first. A stable sort keeps lines with equal times in text order.
    std::stable_sort(stamps.begin(), stamps.end(),
                     [](const Stamp& a, const Stamp& b) { return a.seconds < b.seconds; });

    std::vector<TrackLibrary::LyricLine> lines;
    for (size_t i = 0; i < stamps.size(); ++i)
    {
        // A stamp without text gives no line of its own, but stays in the list as the end of the
        // one before it: text at 12 s followed by an empty stamp at 15 s ends at 15.
        if (stamps[i].text.isEmpty())
            continue;
        const double start = stamps[i].seconds;
        // A line lasts ten seconds at most: with stamps at 40 and 70 s, the first ends at 50. When
        // the track's length is unknown, the last line gets six seconds.
        const double next = i + 1 < stamps.size()   ? stamps[i + 1].seconds
                            : durationSeconds > 0.0 ? durationSeconds
                                                    : start + 6.0;
        lines.push_back({start, std::min(start + 10.0, next), stamps[i].text});
    }
    return lines;
}
} // namespace zorvan
