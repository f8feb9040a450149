/*
 * Drives LyricsProvider against a local fake HTTP service and a library database, and checks its
 * LRC parser on its own. The fixture points ZORVAN_LYRICS_URL at the service and hands the
 * provider the library and a result callback. Tests either call lookUp() and get the outcome text
 * back directly, or call enqueue() and let the provider's worker thread do the job and post the
 * outcome to the message thread, which the test itself must pump. They then compare the outcome,
 * the entry stored in the library, the requests the service saw and the log lines. The service
 * lives for the whole suite, so SetUp() clears its request log and scenario before each test.
 */
#include "engine/services/http/LyricsProvider.h"
#include "tests/services/FakeService.h"
#include "tests/support/LibraryTestSupport.h"
#include "tests/support/LogCapture.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdlib>
#include <optional>

namespace zorvan
{
namespace
{
using testkit::reply;
using Lyrics = TrackLibrary::Lyrics;

// Puts start, end and text of all lines into one string, so that a single comparison covers the
// times, the text, the order and the number of lines. Times are rounded to two decimals.
juce::String linesText(const std::vector<TrackLibrary::LyricLine>& lines)
{
    juce::StringArray parts;
    for (const auto& line : lines)
        parts.add(juce::String(line.startSeconds, 2) + "-" + juce::String(line.endSeconds, 2) + " " + line.text);
    return parts.joinIntoString(" | ");
}

// A line ends where the next stamp begins, but lasts 10 s at most: "first" at 0 s is followed by a
// stamp at 30 s and still ends at 10 s. A stamp without text only ends the line before it. The
// last line runs to the end of the track under the same limit (40 s to 45 s), or for 6 s when the
// length is unknown (40 s to 46 s).
TEST(LyricsLrc, ReadsTimedLines)
{
    // The rows also fix the odd input: CR, LF and CRLF all end a line, several stamps in front of
    // one text repeat it, and a space after a stamp ends the run of stamps, so a later one stays
    // in the text. The offset tag does not move the times, "[01:]" reads as 60 s, stamps out of
    // order are sorted, and a huge minute count is held at 86400 s.
    struct Case
    {
        const char* text;
        // Track length in seconds; 0 means that it is not known.
        double duration;
        const char* lines;
    } cases[] = {
        {"[00:10.00]a\n[00:15.00]\n[00:40.00]b", 45.0, "10.00-15.00 a | 40.00-45.00 b"},
        {"[00:10.00]a\r\n[00:15.00]\r[00:40.00]b", 0.0, "10.00-15.00 a | 40.00-46.00 b"},
        {"[00:05.00][01:05.00]chorus", 0.0, "5.00-15.00 chorus | 65.00-71.00 chorus"},
        {"[00:05.00] [00:09.00]x", 0.0, "5.00-11.00 [00:09.00]x"},
        {"[ar:someone]\n[offset:+200]\n[00:01.50]one\n[01:]two", 0.0, "1.50-11.50 one | 60.00-66.00 two"},
        {"[00:00.00]first\n[00:30.00]second", 60.0, "0.00-10.00 first | 30.00-40.00 second"},
        {"[00:20.00]late\n[00:10.00]early", 0.0, "10.00-20.00 early | 20.00-26.00 late"},
        {"  [00:01.00]  padded  ", 0.0, "1.00-7.00 padded"},
        {"no stamps at all\n[xx:10]\n[:10]text\n[00:1a]text", 0.0, ""},
        {"[00:05.00 unclosed", 0.0, ""},
        {"[99999999999:00]far", 0.0, "86400.00-86406.00 far"},
        {"", 0.0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(linesText(LyricsProvider::parseLrc(c.text, c.duration)), c.lines) << c.text;
}

// Adds the provider, the fake service and the list of outcomes to an open library. Outcomes are
// appended on the message thread, which is also the thread the tests run on, so the list needs no
// lock.
class LyricsTest : public librarytest::OpenLibrary
{
protected:
    // One service for the whole suite: starting python takes seconds on a busy machine.
    static void SetUpTestSuite() { shared = std::make_unique<testkit::FakeService>(); }
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override
    {
        OpenLibrary::SetUp();
        ASSERT_TRUE(service.isUp());
        service.clearLog();
        service.setScenario(R"({"routes": []})");
        // Set before the provider is created, so the address is in place whenever the provider
        // reads it.
        setenv("ZORVAN_LYRICS_URL", service.origin().toRawUTF8(), 1);
        // Creates the message manager if there is none yet. The thread that does this becomes the
        // message thread, which is what the callback below checks for.
        juce::MessageManager::getInstance();
        answer("[]");
        provider = std::make_unique<LyricsProvider>();
        provider->library = &library;
        // Writes each outcome as "file name => text". A job with an empty outcome still adds an
        // entry, which is how the tests can count jobs that have nothing to say.
        provider->onResult = [this](const juce::File& track, const juce::String& line)
        {
            EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
            results.add(track.getFileName() + " => " + line);
        };
    }

    void TearDown() override
    {
        // The provider goes before the base class takes down the library it points to. Its
        // callback also uses the results list, which is declared after the provider and would
        // otherwise be destroyed before it.
        provider.reset();
        OpenLibrary::TearDown();
    }

    // A 20-second track at 8 kHz (its length is all the provider reads of it).
    juce::File audioTrack(const juce::String& name, double seconds = 20.0)
    {
        const auto file = folder.file(name);
        // These files carry no tags, so the look-up takes artist and title from a name such as
        // "Artist - Song.wav". EXPECT is used because a function that returns a value cannot
        // contain an ASSERT.
        EXPECT_TRUE(fixtures::writeWav(file, fixtures::tone(440.0, seconds, 8000.0, 1), 8000.0));
        return file;
    }

    // Replaces the whole scenario with one answer for the search path. The last argument holds
    // further JSON fields of that response, such as "delayMs": 1500.
    void answer(const juce::String& body, int status = 200, const juce::String& more = {})
    {
        service.setScenario(R"({"routes": [{"path": "/api/search", "responses": [)" + reply(status, body, more) +
                            "]}]}");
    }

    // Runs one job on the calling thread, past the queue and the worker, and returns its outcome
    // text.
    juce::String lookUp(const juce::File& track, bool force) { return provider->lookUp({track, force}); }

    bool waitForResults(int count, int timeoutMs = 10000)
    {
        // Outcomes are delivered as messages, so this thread has to pump them; sleeping here would
        // leave the list empty.
        return testkit::pumpMessagesUntil([&] { return results.size() >= count; }, timeoutMs);
    }

    static std::unique_ptr<testkit::FakeService> shared;
    // Bound when the fixture object is constructed, which is after SetUpTestSuite() has filled the
    // shared pointer.
    testkit::FakeService& service = *shared;
    std::unique_ptr<LyricsProvider> provider;
    juce::StringArray results;
};

std::unique_ptr<testkit::FakeService> LyricsTest::shared;

// The timed track lasts 20 s. A result at 26 s is still accepted and one at 13 s is not, so the
// limit is 6 s either way. Of results at 23, 21 and 19 s the last two are equally close, and the
// one listed first wins. Latin text at 25 s is preferred to Cyrillic text at exactly 20 s, but
// Cyrillic is taken when there is nothing else. Entries whose fields have the wrong type are
// passed over.
TEST_F(LyricsTest, ChoosesTheClosestResultInTheLatinScript)
{
    struct Case
    {
        const char* name;
        const char* results;
        // Picks the WAV file, whose length can be read, or the file that holds plain text under an
        // .mp3 name and so has no length to compare with.
        bool knownLength;
        const char* outcome;
        // Null when the look-up must leave the track without lyrics.
        const char* firstLine;
    } cases[] = {
        {"six seconds away still counts", R"([{"duration": 26, "syncedLyrics": "[00:01.00]near"},
            {"duration": 13, "syncedLyrics": "[00:01.00]seven away"}])",
         true, "1 lines of lyrics downloaded", "near"},
        {"the closer wins", R"([{"duration": 23, "syncedLyrics": "[00:01.00]three"},
            {"duration": 21, "syncedLyrics": "[00:01.00]one"}, {"duration": 19, "syncedLyrics": "[00:01.00]tie"}])",
         true, "1 lines of lyrics downloaded", "one"},
        {"no length known: the first", R"([{"duration": 300, "syncedLyrics": "[00:01.00]first"},
            {"duration": 20, "syncedLyrics": "[00:01.00]second"}])",
         false, "1 lines of lyrics downloaded", "first"},
        {"Latin beats a closer script", R"([{"duration": 20, "syncedLyrics": "[00:01.00]Москва Москва"},
            {"duration": 25, "syncedLyrics": "[00:01.00]latin\n[00:03.00]two"}])",
         true, "2 lines of lyrics downloaded", "latin"},
        {"only another script", R"([{"duration": 20, "syncedLyrics": "[00:01.00]Москва"}])", true,
         "1 lines of lyrics downloaded", "Москва"},
        {"instrumental", R"([{"duration": 20, "instrumental": true, "syncedLyrics": ""},
            {"duration": 90, "syncedLyrics": "[00:01.00]far"}])",
         true, "listed as an instrumental", nullptr},
        {"nothing near",
         R"([{"duration": 40, "syncedLyrics": "[00:01.00]x"}, {"duration": "20", "syncedLyrics": "[00:01]y"},
            {"duration": 20, "syncedLyrics": null, "plainLyrics": "words"}, {"duration": 20, "syncedLyrics": 5}, 7])",
         true, "no synced lyrics at this length", nullptr},
        {"unreadable", R"([{"duration": 20, "syncedLyrics": "no stamps here"}])", true,
         "the synced lyrics could not be read", nullptr},
        {"empty answer", "[]", true, "not in 127.0.0.1", nullptr},
        {"not an array", R"({"error": "x"})", true, "not in 127.0.0.1", nullptr},
    };
    const auto timed = audioTrack("Artist - Song.wav");
    const auto untimed = folder.file("Artist - Song.mp3");
    ASSERT_TRUE(untimed.replaceWithText("not audio"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto track = c.knownLength ? timed : untimed;
        // Overwrites what the case before has stored. With downloaded lyrics still in place, even
        // a forced look-up would stop at "lyrics already downloaded" and send nothing.
        ASSERT_TRUE(library.saveLyrics(track, {}));
        // The table holds Cyrillic text as UTF-8 bytes, which juce::String does not decode when
        // built from a plain char pointer.
        answer(juce::String::fromUTF8(c.results));
        EXPECT_EQ(lookUp(track, true), track.getFileName() + ": " + juce::String::fromUTF8(c.outcome));
        const auto stored = library.loadLyrics(track);
        if (c.firstLine != nullptr)
        {
            EXPECT_EQ(stored.source, Lyrics::downloaded);
            ASSERT_FALSE(stored.lines.empty());
            EXPECT_EQ(stored.lines[0].text, juce::String::fromUTF8(c.firstLine));
        }
        else
        {
            EXPECT_EQ(stored.source, Lyrics::none);
            EXPECT_TRUE(stored.lines.empty());
        }
    }
}

// Further artists after "feat.", "&", "x" or "/" are cut off, as are version notes in brackets or
// after a dash at the end of the title. A bracket at the start of the title stays, so "(Intro)
// Song - Radio Edit" is asked for as "(Intro) Song".
TEST_F(LyricsTest, AsksWithTheCleanedTitleAndArtist)
{
    const auto tagged = folder.file("tagged.mp3");
    // The only file here with tags. Its name has no artist in it, so the expected values can only
    // come from the tags.
    ASSERT_TRUE(
        fixtures::convertWithFfmpeg(audioTrack("source.wav", 2.0), tagged,
                                    {"-metadata", "title=(Intro) Song - Radio Edit", "-metadata", "artist=A/B"}));
    struct Case
    {
        juce::File track;
        const char* title;
        const char* artist;
    } cases[] = {
        {audioTrack("A feat. B - Song (Extended Mix).wav", 2.0), "Song", "A"},
        {audioTrack("A & B - Song [Clean].wav", 2.0), "Song", "A"},
        {audioTrack("A x B - Tune.wav", 2.0), "Tune", "A"},
        {audioTrack("Only A Title.wav", 2.0), "Only A Title", nullptr},
        {tagged, "(Intro) Song", "A"},
    };
    for (const auto& c : cases)
    {
        // The log must hold just this round's request, since exactly one is expected.
        service.clearLog();
        lookUp(c.track, true);
        const auto requests = service.requests();
        ASSERT_EQ(requests.size(), 1u) << c.track.getFileName();
        const auto& request = requests[0];
        EXPECT_EQ(request.query("track_name"), c.title) << c.track.getFileName();
        if (c.artist != nullptr)
        {
            EXPECT_EQ(request.query("artist_name"), c.artist) << c.track.getFileName();
        }
        else
        {
            // Searches the raw target, so that a parameter sent with an empty value would fail as
            // well.
            EXPECT_FALSE(request.target.contains("artist_name")) << request.target;
        }
        EXPECT_EQ(request.header("User-Agent"), "ZorvanDeck/1.0.0 (  )");
        EXPECT_EQ(request.header("Accept"), "application/json");
    }
    // The log still holds the request of the last case, the tagged file. It shows the encoding on
    // the wire: spaces become %20 while parentheses stay as they are.
    EXPECT_EQ(service.requests()[0].target, "/api/search?track_name=(Intro)%20Song&artist_name=A");
}

// An automatic look-up stops at any stored entry, even one that says nothing was found, and its
// outcome is empty in all these cases. A forced one stops only at downloaded lyrics. An empty
// answer never replaces a transcription, and a failed request leaves the store as it was, so that
// a track without an entry still has none.
TEST_F(LyricsTest, OutcomesDependOnWhatIsStoredAndWhoAsked)
{
    const auto track = audioTrack("Band - Tune.wav");
    const auto name = track.getFileName();
    Lyrics transcription;
    transcription.source = Lyrics::transcribed;
    transcription.lines = {{1.0, 2.0, "heard"}};
    Lyrics downloaded;
    downloaded.source = Lyrics::downloaded;
    downloaded.lines = {{1.0, 2.0, "sung"}};
    // An entry that records a search without result, which is not the same as having no entry: it
    // keeps automatic look-ups from asking again.
    Lyrics none;
    none.source = Lyrics::none;

    const auto nothing = juce::String("[]");
    const auto found = juce::String(R"([{"duration": 20, "syncedLyrics": "[00:01.00]found"}])");
    struct Case
    {
        const char* name;
        // Empty when the track is to have no entry at all.
        std::optional<Lyrics> stored;
        bool force;
        bool fallback;
        juce::String answer;
        int status;
        juce::String outcome;
        int storedSource; // -1: no entry
        const char* firstLine;
        // Whether a request may reach the service. The cases that expect none are given an answer
        // with lyrics, so a look-up that asked after all would also change the stored entry.
        bool asked;
    } cases[] = {
        {"automatic, entry exists", none, false, false, found, 200, "", Lyrics::none, nullptr, false},
        {"automatic, transcription exists", transcription, false, false, found, 200, "", Lyrics::transcribed, "heard",
         false},
        {"forced, already downloaded", downloaded, true, false, found, 200, name + ": lyrics already downloaded",
         Lyrics::downloaded, "sung", false},
        {"automatic, nothing found", std::nullopt, false, true, nothing, 200, "", Lyrics::none, nullptr, true},
        {"forced, nothing found, fallback", none, true, true, nothing, 200, "transcribing " + name, Lyrics::none,
         nullptr, true},
        {"forced, nothing found, no fallback", none, true, false, nothing, 200, name + ": not in 127.0.0.1",
         Lyrics::none, nullptr, true},
        {"forced, transcription kept", transcription, true, true, nothing, 200,
         name + ": not in 127.0.0.1 - keeping the transcription", Lyrics::transcribed, "heard", true},
        {"forced, transcription replaced by lines", transcription, true, true, found, 200,
         name + ": 1 lines of lyrics downloaded", Lyrics::downloaded, "found", true},
        {"forced, service failing", none, true, true, found, 500, name + ": could not reach 127.0.0.1", Lyrics::none,
         nullptr, true},
        {"automatic, service failing", std::nullopt, false, true, found, 503, "", -1, nullptr, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        testkit::LogCapture log;
        // Saving can only write an entry, and one with source none still counts as an entry, so
        // the missing state is made by deleting the rows.
        ASSERT_TRUE(librarytest::sqlite(databaseFile, "DELETE FROM lyrics;").isEmpty());
        if (c.stored)
        {
            ASSERT_TRUE(library.saveLyrics(track, *c.stored));
        }
        juce::StringArray fallbacks;
        // The callback from the round before refers to that round's list, which is gone by now, so
        // it is dropped before the next look-up.
        provider->onNothingFound = nullptr;
        if (c.fallback)
            provider->onNothingFound = [&fallbacks](const juce::File& file)
            {
                fallbacks.add(file.getFileName());
                return "transcribing " + file.getFileName();
            };
        answer(c.answer, c.status);
        service.clearLog();

        EXPECT_EQ(lookUp(track, c.force), c.outcome);
        EXPECT_EQ(!service.requests().empty(), c.asked);
        // The fallback may run only for a forced look-up that found nothing and has no
        // transcription to keep. Its return value then becomes the outcome.
        EXPECT_EQ(fallbacks.size(), c.outcome.startsWith("transcribing") ? 1 : 0);
        const auto stored = library.loadLyrics(track);
        EXPECT_EQ(stored.found ? stored.source : -1, c.storedSource);
        if (c.firstLine != nullptr)
        {
            ASSERT_FALSE(stored.lines.empty());
            EXPECT_EQ(stored.lines[0].text, c.firstLine);
        }
        // The outcome just says that the service could not be reached, or nothing at all for an
        // automatic look-up; the HTTP status appears in the log alone.
        if (c.status != 200)
        {
            EXPECT_TRUE(log.hasLine("lyrics: " + name + " - lookup failed: HTTP " + juce::String(c.status)))
                << log.text();
        }
    }

    // Without a library the look-up gives an empty outcome and sends nothing, even when forced.
    provider->library = nullptr;
    service.clearLog();
    EXPECT_EQ(lookUp(track, true), "");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(LyricsTest, LogsWhatItFound)
{
    testkit::LogCapture log;
    const auto track = audioTrack("Band - Tune.wav");
    answer(R"([{"duration": 20, "artistName": "The Band", "trackName": "The Tune",
               "syncedLyrics": "[00:01.00]one\n[00:02.00]two"}])");
    lookUp(track, false);
    EXPECT_TRUE(log.hasLine("lyrics: Band - Tune.wav - 2 lines from 127.0.0.1 (\"The Band - The Tune\")"))
        << log.text();

    // Uses another track because the first one now has an entry, at which an automatic look-up
    // would stop before asking.
    answer("[]");
    lookUp(audioTrack("Other - Song.wav"), false);
    EXPECT_TRUE(log.hasLine("lyrics: Other - Song.wav - not in 127.0.0.1"));
}

// The empty answer would normally be stored as "nothing found". The provider must notice that an
// entry has appeared since it sent the request and leave that entry alone.
TEST_F(LyricsTest, ATranscriptionStoredDuringTheRequestIsKept)
{
    const auto track = audioTrack("Band - Slow.wav");
    answer("[]", 200, R"("delayMs": 1500)");
    EXPECT_EQ(provider->enqueue(track, false), "looking up lyrics for Band - Slow.wav");
    // Once the service has seen the request, the worker is past its first check of the store.
    // Saving any earlier could make the look-up stop there and never reach the case under test.
    ASSERT_TRUE(testkit::pumpMessagesUntil([&] { return !service.requests().empty(); }, 10000));

    Lyrics transcription;
    transcription.source = Lyrics::transcribed;
    transcription.lines = {{3.0, 4.0, "transcribed meanwhile"}};
    ASSERT_TRUE(library.saveLyrics(track, transcription));

    // The store is read only after the outcome has arrived; before that the transcription would be
    // there in any case.
    ASSERT_TRUE(waitForResults(1));
    const auto stored = library.loadLyrics(track);
    EXPECT_EQ(stored.source, Lyrics::transcribed);
    ASSERT_EQ(stored.lines.size(), 1u);
    EXPECT_EQ(stored.lines[0].text, "transcribed meanwhile");
}

// A repeated automatic call for the same track returns an empty string, while a repeated forced
// call says that the track is already being looked up. The first automatic call for the second
// track gets that text too, as the track is waiting from the forced call, and only the next one is
// silent.
TEST_F(LyricsTest, QueueingCallsSayWhatTheyDid)
{
    const auto first = audioTrack("First - One.wav");
    const auto second = audioTrack("Second - Two.wav");
    const auto third = audioTrack("Third - Three.wav");
    // The first job holds the worker in a slow request while the others queue up.
    service.setScenario(R"({"routes": [
        {"path": "/api/search", "queryContains": "One", "responses": [{"delayMs": 1500, "body": "[]"}]},
        {"path": "/api/search", "responses": [{"body": "[]"}]}]})");

    EXPECT_EQ(provider->enqueue(folder.file("gone.mp3"), true), "missing file: gone.mp3");
    EXPECT_EQ(provider->enqueue(first, false), "looking up lyrics for First - One.wav");
    // Makes sure that the worker has taken the first job, so that everything queued from here on
    // stays in the queue.
    ASSERT_TRUE(testkit::pumpMessagesUntil([&] { return !service.requests().empty(); }, 10000));
    EXPECT_EQ(provider->enqueue(first, false), "");
    EXPECT_EQ(provider->enqueue(second, true), "looking up lyrics for Second - Two.wav");
    EXPECT_EQ(provider->enqueue(second, true), "Second - Two.wav is already being looked up");
    EXPECT_EQ(provider->enqueue(second, false), "Second - Two.wav is already being looked up");
    EXPECT_EQ(provider->enqueue(second, false), "");
    // Counts only what is really added: the second track is already waiting and the other file
    // does not exist. In the next call only the third track is new, hence "1 track".
    EXPECT_EQ(provider->enqueueAll({second, folder.file("gone.mp3")}), "nothing new to look up");
    EXPECT_EQ(provider->enqueueAll({second, third}), "looking up lyrics for 1 track");
    // Empties the queue but leaves the running request alone. All three tracks can then be queued
    // again, including the first, whose earlier job is still running.
    provider->cancelPending();
    EXPECT_EQ(provider->enqueueAll({second, third, first}), "looking up lyrics for 3 tracks");

    ASSERT_TRUE(waitForResults(4));
    // Four outcomes: the running automatic job, which has no text, then the three from
    // enqueueAll() in the order given. Their texts show that enqueueAll() queues forced look-ups.
    EXPECT_EQ(results.joinIntoString("\n"),
              "First - One.wav => \nSecond - Two.wav => Second - Two.wav: not in 127.0.0.1\n"
              "Third - Three.wav => Third - Three.wav: not in 127.0.0.1\n"
              "First - One.wav => First - One.wav: not in 127.0.0.1");
}

// The worker thread ends when it runs out of jobs and is started again for new ones. A job queued
// just as it leaves must not be left lying, so each of the 60 must bring an outcome.
TEST_F(LyricsTest, EveryJobRunsWhileTheWorkerComesAndGoes)
{
    juce::Array<juce::File> tracks;
    // All files are written first, so that no slow file work comes between the calls below and
    // spoils their timing.
    for (int i = 0; i < 60; ++i)
        tracks.add(audioTrack("Band - Song " + juce::String(i) + ".wav", 1.0));
    for (int i = 0; i < tracks.size(); ++i)
    {
        EXPECT_EQ(provider->enqueue(tracks[i], true), "looking up lyrics for " + tracks[i].getFileName());
        // Each job is short, so many of these land just as the worker leaves its loop.
        testkit::pumpMessagesUntil([&] { return results.size() > i; }, i % 3 == 0 ? 0 : 200);
    }
    EXPECT_TRUE(waitForResults(tracks.size(), 30000)) << results.size();
    // The wait is satisfied by 60 or more outcomes; this also rules out a job that reports twice.
    EXPECT_EQ(results.size(), tracks.size());
}

// Covers two moments of destruction: while the worker is inside a request, and after it has
// finished but before its outcome has been delivered.
TEST_F(LyricsTest, DestroyingTheProviderAbandonsTheRequestAndDropsLateOutcomes)
{
    const auto slow = audioTrack("Band - Slow.wav");
    answer("[]", 200, R"("silent": true, "delayMs": 30000)");
    provider->enqueue(slow, true);
    ASSERT_TRUE(testkit::pumpMessagesUntil([&] { return !service.requests().empty(); }, 10000));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    provider.reset();
    // The service would answer after 30 s: the provider must not wait for it.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 10000.0);

    // An outcome posted just before the provider goes never reaches its owner.
    provider = std::make_unique<LyricsProvider>();
    provider->library = &library;
    // Local to the test and atomic, so a call from whatever thread would be noticed.
    std::atomic<bool> called{false};
    provider->onResult = [&called](const juce::File&, const juce::String&) { called = true; };
    answer("[]");
    service.clearLog();
    provider->enqueue(audioTrack("Band - Quick.wav"), true);
    // Waits without running the message loop, so the outcome stays posted.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    // Both conditions are needed: the thread is also not running before it has started, so the
    // request in the log is what proves that the job was taken up.
    while ((service.requests().empty() || provider->isThreadRunning()) &&
           juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep(5);
    // The loop may also have ended at its deadline, in which case the outcome might not have been
    // posted yet.
    ASSERT_FALSE(provider->isThreadRunning());
    provider.reset();
    // The condition is never true, so this pumps for the full 200 ms and gives the posted message
    // every chance to arrive.
    testkit::pumpMessagesUntil([] { return false; }, 200);
    EXPECT_FALSE(called.load());
    // This list belongs to the first provider's callback, so the abandoned request has not
    // reported either.
    EXPECT_TRUE(results.isEmpty());
}
} // namespace
} // namespace zorvan
