/*
 * Checks MusicBrainzProvider against a local fake HTTP service: which requests it sends, how it
 * spaces and repeats them, and what it makes of the answers. The fixture points
 * ZORVAN_MUSICBRAINZ_URL at the service and puts a recorder in place of the real waits, so that
 * back-offs of up to five minutes cost no time and can be compared as numbers. A test sets a
 * scenario, calls the provider on its own thread, and then looks at the returned page, the
 * service's request log, the recorded waits or the captured log lines. The service is shared by
 * the suite, while provider and recorder are new for each test.
 */
#include "engine/services/http/MusicBrainzProvider.h"
#include "engine/services/http/ServiceWait.h"
#include "tests/broadcast/Peers.h"
#include "tests/services/FakeService.h"
#include "tests/services/WaitRecorder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <mutex>

namespace zorvan
{
namespace
{
using testkit::FakeService;
using testkit::LogCapture;
using testkit::reply;

// Builds the JSON of one recording. The last argument is pasted in after the artist credit, so it
// has to begin with a comma. Nothing is escaped, so a title with a quote or a backslash would
// break the document.
juce::String recording(const juce::String& id, const juce::String& title, int score = 100,
                       const juce::String& more = {})
{
    return R"({"id": ")" + id + R"(", "score": )" + juce::String(score) + R"(, "title": ")" + title +
           R"(", "artist-credit": [{"name": "Artist"}])" + more + "}";
}

// Wraps recordings into a search answer. A negative count leaves the "count" field out, which
// stands for a service that does not give a total.
juce::String recordings(const juce::StringArray& items, int count = -1)
{
    return R"({"recordings": [)" + items.joinIntoString(", ") + "]" +
           (count >= 0 ? R"(, "count": )" + juce::String(count) : juce::String()) + "}";
}

class MusicBrainzTest : public ::testing::Test
{
protected:
    // One service for the whole suite: starting python takes seconds on a busy machine.
    static void SetUpTestSuite() { shared = std::make_unique<testkit::FakeService>(); }
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override
    {
        testkit::expectPrivateHome();
        ASSERT_TRUE(service.isUp());
        service.clearLog();
        service.setScenario(R"({"routes": []})");
        // Comes before the provider is created, so the address is in place whenever the provider
        // reads it.
        setenv("ZORVAN_MUSICBRAINZ_URL", service.origin().toRawUTF8(), 1);
        recordWaits();
        provider = std::make_unique<MusicBrainzProvider>();
    }

    void TearDown() override
    {
        // The hook and the timeout are set outside the fixture and would outlast it. The recorder
        // is destroyed with the fixture, so it must not stay installed, and the short timeout of
        // one test must not reach the next.
        serviceWaitTesting::recordWaits({});
        serviceWaitTesting::setLongRequestTimeout(0);
    }

    void recordWaits() { waitRecorder.install(); }

    std::vector<int> recordedWaits() { return waitRecorder.recorded(); }

    // The waits that are not the spacing of at most 1100 ms that follows an instant
    // wait. The first wait of a fresh provider is always a back-off; the later ones are
    // the waits above 1100 ms.
    std::vector<int> backOffs()
    {
        std::vector<int> found;
        const auto all = recordedWaits();
        // Recorded waits take no time, so each back-off is followed by nearly the full spacing.
        // For example, 1000, 1090, 2000, 1095, 4000, 1098 gives 1000, 2000, 4000. The first entry
        // is taken by position because 1000 is below the limit, which is why callers need a new
        // provider and a cleared recorder.
        for (size_t i = 0; i < all.size(); ++i)
            if (i == 0 || all[i] > 1100)
                found.push_back(all[i]);
            else
                EXPECT_GT(all[i], 0) << "spacing wait";
        return found;
    }

    void answerAll(const juce::String& responses)
    {
        // The route names no path and so answers every request. The responses are used in turn and
        // the last one repeats: a single 503 serves all four attempts of a search.
        service.setScenario(R"({"routes": [{"responses": [)" + responses + "]}]}");
    }

    static std::unique_ptr<FakeService> shared;
    FakeService& service = *shared;
    std::unique_ptr<MusicBrainzProvider> provider;
    testkit::WaitRecorder waitRecorder;
};

std::unique_ptr<testkit::FakeService> MusicBrainzTest::shared;

// No scenario is set, and the empty request log at the end proves that each of these calls is
// settled inside the provider.
TEST_F(MusicBrainzTest, AnswersWithoutAskingWhereNothingIsToBeAsked)
{
    EXPECT_EQ(provider->authState(), AuthState::catalogue);
    EXPECT_TRUE(provider->isConfigured());
    EXPECT_TRUE(provider->authenticateCatalog());
    EXPECT_EQ(provider->beginUserAuth().error, "MusicBrainz needs no sign-in");
    EXPECT_EQ(provider->awaitUserAuth(10), AuthState::catalogue);
    EXPECT_EQ(provider->listPlaylists({}).error, "MusicBrainz has no playlists");
    EXPECT_EQ(provider->playlistTracks(StreamingUri::parse("musicbrainz:playlist:1"), {}).error,
              "MusicBrainz has no playlists");
    const auto playable = provider->resolvePlayable(StreamingUri::parse("musicbrainz:track:1"));
    EXPECT_EQ(playable.status, 2);
    EXPECT_EQ(playable.message, "MusicBrainz is a metadata database - it holds no audio");

    struct Case
    {
        const char* what;
        // Filled by calling the provider while the table is being built, so all calls are done
        // before the loop compares anything.
        juce::String error;
        const char* expected;
    } cases[] = {
        {"blank title", provider->identify("A", "   ").error, "nothing to identify without a title"},
        {"short ISRC", provider->lookupIsrc("usrc1760783").error, "not an ISRC: usrc1760783"},
        {"foreign URI", provider->lookupTrack(StreamingUri::parse("tidal:track:1")).error,
         "not a MusicBrainz recording: tidal:track:1"},
        {"playlist URI", provider->lookupTrack(StreamingUri::parse("musicbrainz:playlist:1")).error,
         "not a MusicBrainz recording: musicbrainz:playlist:1"},
        {"invalid URI", provider->lookupTrack({}).error, "not a MusicBrainz recording: "},
        {"blank search", provider->search("  ", 5, {}).error, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error, c.expected) << c.what;
    // Checked after the calls above, including the blank search, which gives an empty page without
    // an error.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(MusicBrainzTest, StartsRequestsAtLeast1100MsApart)
{
    // Takes the recorder out again, since this test measures real time and the waits must really
    // be slept.
    serviceWaitTesting::recordWaits({});
    answerAll(reply(503, "") + ", " + reply(200, recordings({})));
    provider->search("first", 1, {});  // 503, a real one-second wait, then the spacing's rest
    provider->search("second", 1, {}); // at once after the first's answer
    const auto requests = service.requests();
    // Two requests come from the first search, the 503 and its repeat, and one from the second.
    ASSERT_EQ(requests.size(), 3u);
    // Measured where the requests arrive, so with some slack for the scheduling of a
    // busy machine on either side.
    EXPECT_GE(requests[1].ms - requests[0].ms, 1100.0 - 50.0);
    EXPECT_GE(requests[2].ms - requests[1].ms, 1100.0 - 50.0);
    // Two gaps of 1100 ms make about 2200 ms. The upper limit catches a spacing that is added on
    // top of the back-off instead of being counted from the start of the last request.
    EXPECT_LT(requests[2].ms - requests[0].ms, 4000.0);
}

// A busy answer is tried again three times. The waits double from one second unless the service
// sends Retry-After, which is then used each time but held at 300 s: a header of 900 gives 300000
// ms.
TEST_F(MusicBrainzTest, BacksOffFromABusyService)
{
    struct Case
    {
        const char* name;
        juce::String answer;
        std::vector<int> waits;
        const char* logLine;
        const char* error;
    } cases[] = {
        {"503",
         reply(503, ""),
         {1000, 2000, 4000},
         "musicbrainz: busy, waiting 1s",
         "MusicBrainz is busy - try again in a minute"},
        {"429 with Retry-After",
         reply(429, "", R"("headers": [["Retry-After", "30"]])"),
         {30000, 30000, 30000},
         "musicbrainz: busy, waiting 30s",
         "MusicBrainz is busy - try again in a minute"},
        {"Retry-After beyond five minutes",
         reply(503, "", R"("headers": [["Retry-After", "900"]])"),
         {300000, 300000, 300000},
         "musicbrainz: busy, waiting 300s",
         "MusicBrainz is busy - try again in a minute"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture log;
        waitRecorder.clear();
        service.clearLog();
        answerAll(c.answer);
        // A new provider for each case, because backOffs() relies on the first recorded wait being
        // a back-off and not a spacing left over from an earlier request.
        const auto page = MusicBrainzProvider().search("song", 5, {});
        EXPECT_EQ(page.error, c.error);
        // The first attempt and three repeats.
        EXPECT_EQ(service.requests().size(), 4u);
        EXPECT_EQ(backOffs(), c.waits);
        EXPECT_EQ(log.count("musicbrainz: busy, waiting "), 3);
        EXPECT_TRUE(log.hasLine(c.logLine)) << log.text();
    }

    LogCapture log;
    service.clearLog();
    // Two busy answers and then a good one: the waits are 1 s and 2 s, the third request succeeds,
    // and the page carries no trace of the failures.
    answerAll(reply(503, "") + ", " + reply(429, "") + ", " + reply(200, recordings({recording("r1", "Song")})));
    const auto recovered = MusicBrainzProvider().search("song", 5, {});
    EXPECT_EQ(recovered.error, "");
    EXPECT_EQ(recovered.items.size(), 1u);
    EXPECT_EQ(service.requests().size(), 3u);
    EXPECT_TRUE(log.hasLine("musicbrainz: busy, waiting 2s"));
}

// Both cases use up the same three repeats but end in different errors. After silence the user is
// told that the title may be too broad, while a refused connection is reported as an unreachable
// host.
TEST_F(MusicBrainzTest, ASilentServiceIsToldApartFromAnUnreachableOne)
{
    // The messages show whole seconds, so 1500 ms appears as "1s". The fake service stays silent
    // for 10 s, well beyond this limit.
    serviceWaitTesting::setLongRequestTimeout(1500);
    {
        LogCapture log;
        answerAll(R"({"silent": true, "delayMs": 10000})");
        const auto page = provider->search("la", 0, {});
        EXPECT_EQ(page.error, "MusicBrainz did not answer in 1s - this title may be too broad to search on");
        EXPECT_EQ(log.count("musicbrainz: no answer in 1s, waiting "), 3) << log.text();
        // Silence has the same growing waits as a busy answer, so the third and last one is 4 s.
        EXPECT_TRUE(log.hasLine("musicbrainz: no answer in 1s, waiting 4s"));
    }
    {
        LogCapture log;
        // Points to a port where nothing listens. The next SetUp() sets the variable back to the
        // fake service.
        setenv("ZORVAN_MUSICBRAINZ_URL", ("http://127.0.0.1:" + juce::String(peers::freePort())).toRawUTF8(), 1);
        const auto page = MusicBrainzProvider().search("la", 0, {});
        EXPECT_EQ(page.error, "could not reach 127.0.0.1");
        // While it is still trying, the provider logs a refused connection as "busy"; only the
        // final error tells the two apart.
        EXPECT_EQ(log.count("musicbrainz: busy, waiting "), 3);
    }
}

// A limit of 0 becomes 25 and one of 500 becomes 100, and a cursor that is not a number starts at
// 0. The next cursor is the offset plus the number of items received, not the limit: 25 + 25 gives
// "50" while the total is 60. It is empty when that sum reaches the total (0 + 25 of 25) or when
// no total was sent.
TEST_F(MusicBrainzTest, SearchesPageByPage)
{
    struct Case
    {
        int limit;
        const char* cursor;
        int items;
        // Total reported by the service; -1 leaves it out of the answer.
        int count;
        const char* expectedTarget;
        const char* nextCursor;
    } cases[] = {
        {0, "", 25, 60, "&fmt=json&limit=25&offset=0", "25"},
        {500, "25", 25, 60, "&fmt=json&limit=100&offset=25", "50"},
        {10, "junk", 25, 25, "&fmt=json&limit=10&offset=0", ""},
        {10, "50", 10, -1, "&fmt=json&limit=10&offset=50", ""},
    };
    for (const auto& c : cases)
    {
        juce::StringArray items;
        for (int i = 0; i < c.items; ++i)
            items.add(recording("r" + juce::String(i), "Song " + juce::String(i)));
        service.clearLog();
        answerAll(reply(200, recordings(items, c.count)));
        const auto page = provider->search("AC/DC: Back (Live)", c.limit, c.cursor);
        EXPECT_EQ(page.error, "");
        // The third case asks for 10 and receives 25: the provider keeps whatever the service
        // sends and does not cut it to the limit.
        EXPECT_EQ((int)page.items.size(), c.items);
        EXPECT_EQ(page.nextCursor, c.nextCursor);
        const auto request = service.requests().front();
        // The text is escaped for Lucene first and for the URL afterwards, so the slash in "AC/DC"
        // becomes a backslash and a slash and arrives as %5C%2F.
        EXPECT_EQ(request.target,
                  juce::String("/ws/2/recording?query=AC%5C%2FDC%5C%3A%20Back%20%5C(Live%5C)") + c.expectedTarget);
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("User-Agent"), "ZorvanDeck/1.0.0 (  )");
    }
}

// Fields that are missing or have the wrong type must give blank values and not cost the recording
// its place in the page.
TEST_F(MusicBrainzTest, ReadsRecordings)
{
    // In the first recording, the join phrase after the last artist is only blanks and is trimmed
    // away. In the third, a credit without a name still contributes its join phrase, which gives
    // "feat. C".
    const auto answer = recordings({
        R"({"id": "r1", "title": "Duet", "length": 215500,
            "artist-credit": [{"name": "A", "joinphrase": " & "}, {"name": "B", "joinphrase": "  "}],
            "releases": [{"title": "First Album"}, {"title": "Second"}], "isrcs": ["GBAYE0601498", "X"]})",
        R"({"id": "r2", "title": 7, "length": "long", "artist-credit": "A", "releases": [], "isrcs": {}})",
        R"({"id": "r3", "length": -5000, "artist-credit": [{"joinphrase": "feat. "}, {"name": "C"}]})",
    });
    answerAll(reply(200, answer));
    const auto page = provider->search("duet", 0, {});
    ASSERT_EQ(page.items.size(), 3u);
    EXPECT_EQ(page.items[0].uri.toString(), "musicbrainz:track:r1");
    EXPECT_EQ(page.items[0].artist, "A & B");
    EXPECT_EQ(page.items[0].album, "First Album");
    EXPECT_EQ(page.items[0].isrc, "GBAYE0601498");
    // Lengths arrive in milliseconds: 215500 gives 215.5 s. Text or a negative number, as in the
    // other two recordings, counts as unknown and gives 0.
    EXPECT_DOUBLE_EQ(page.items[0].durationSeconds, 215.5);
    EXPECT_TRUE(page.items[0].available);
    EXPECT_EQ(page.items[1].title, "");
    EXPECT_EQ(page.items[1].artist, "");
    EXPECT_EQ(page.items[1].album, "");
    EXPECT_EQ(page.items[1].isrc, "");
    EXPECT_DOUBLE_EQ(page.items[1].durationSeconds, 0.0);
    EXPECT_EQ(page.items[2].artist, "feat. C");
    EXPECT_DOUBLE_EQ(page.items[2].durationSeconds, 0.0);
}

// Results with a low score are dropped: 95 is kept, while 89, 40 and a negative score are not. If
// the best one has no ISRC, its own record is fetched to fill in the code and the length.
TEST_F(MusicBrainzTest, IdentifiesOnlyConfidentRecordings)
{
    // The prefix of the first route ends in a slash, so it matches the request for a single
    // recording but not the search, whose path stops before that slash.
    service.setScenario(
        R"({"routes": [
        {"pathPrefix": "/ws/2/recording/", "responses": [)" +
        reply(200, recording("best", "Song", 100, R"(, "isrcs": ["USRC17607839"], "length": 200000)")) +
        R"(]},
        {"path": "/ws/2/recording", "queryContains": "Lonely", "responses": [)" +
        reply(200, recordings({recording("weak", "Lonely", 89)})) + R"(]},
        {"path": "/ws/2/recording", "responses": [)" +
        reply(200, recordings({recording("best", "Song", 100), recording("other", "Song", 95, R"(, "isrcs": ["X"])"),
                               recording("poor", "Song", 40), recording("none", "Song", -1)})) +
        "]}]}");

    // The title is trimmed, and with an empty artist the query has no artist clause at all.
    const auto page = provider->identify("", "  Song ");
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[0].uri.id, "best");
    EXPECT_EQ(page.items[0].isrc, "USRC17607839");
    EXPECT_DOUBLE_EQ(page.items[0].durationSeconds, 200.0);
    EXPECT_EQ(page.items[1].isrc, "X");
    auto requests = service.requests();
    // One search and one request for the best recording. The second result came with its own code.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/ws/2/recording?query=recording%3A%22Song%22&fmt=json&limit=10");
    EXPECT_EQ(requests[1].target, "/ws/2/recording/best?inc=artist-credits%20releases%20isrcs&fmt=json");

    service.clearLog();
    EXPECT_TRUE(provider->identify(" AC/DC ", "Lonely").items.empty());
    requests = service.requests();
    // With the only result dropped there is nothing to complete, so the search remains the single
    // request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].query("query"), "recording:\"Lonely\" AND artist:\"AC\\/DC\"");
}

TEST_F(MusicBrainzTest, LooksUpCodes)
{
    service.setScenario(
        R"({"routes": [
        {"path": "/ws/2/isrc/USRC17607839", "responses": [)" +
        reply(200, recordings({recording("a", "One", 100, R"(, "isrcs": ["OTHER0000001"])"), recording("b", "Two")})) +
        R"(]},
        {"pathPrefix": "/ws/2/isrc/", "responses": [)" +
        reply(404, R"({"error": "Not Found"})") + "]}]}");

    // Spaces and hyphens are removed and letters made upper case before the length is checked, so
    // this is asked for as USRC17607839.
    const auto found = provider->lookupIsrc(" us-rc1 7607839 ");
    ASSERT_EQ(found.items.size(), 2u);
    EXPECT_EQ(found.items[0].isrc, "OTHER0000001");
    // The second recording lists no code and takes the one that was asked for; the first keeps its
    // own although it differs.
    EXPECT_EQ(found.items[1].isrc, "USRC17607839");
    EXPECT_EQ(service.requests()[0].target, "/ws/2/isrc/USRC17607839?inc=artist-credits%20releases&fmt=json");

    const auto unknown = provider->lookupIsrc("GBAYE0601498");
    // A 404 means that the code is not known, which is an empty result and not an error.
    EXPECT_EQ(unknown.error, "");
    EXPECT_TRUE(unknown.items.empty());

    // Twelve characters that are not a code cannot change the request.
    provider->lookupIsrc("AB?CD&EF#GH/");
    // Unescaped, the question mark would begin the query string and the hash sign would cut off
    // the rest of the path.
    EXPECT_EQ(service.requests().back().path, "/ws/2/isrc/AB%3FCD%26EF%23GH%2F");
}

// Every operator character gets its own backslash, so "&&" becomes two escaped characters. The
// backslashes are doubled once more in these literals: the input holds one backslash before the
// "n" and the result holds two.
TEST_F(MusicBrainzTest, EscapesLuceneOperators)
{
    EXPECT_EQ(MusicBrainzProvider::escapeLucene("Title: Part (1) [Live]"), "Title\\: Part \\(1\\) \\[Live\\]");
    EXPECT_EQ(MusicBrainzProvider::escapeLucene("a+b-c&&d||e!f{g}h^i\"j~k*l?m\\n/o"),
              "a\\+b\\-c\\&\\&d\\|\\|e\\!f\\{g\\}h\\^i\\\"j\\~k\\*l\\?m\\\\n\\/o");
    // Letters outside ASCII, commas, full stops and spaces are not operators and pass through
    // unchanged.
    EXPECT_EQ(MusicBrainzProvider::escapeLucene(juce::String::fromUTF8("Café, plain.")),
              juce::String::fromUTF8("Café, plain."));
}

TEST_F(MusicBrainzTest, WarnsOnceAboutAUserAgentWithoutContact)
{
    LogCapture log;
    answerAll(reply(200, recordings({})));
    // An empty name brings back the built-in User-Agent, as the header of the first request shows.
    provider->setUserAgent("");
    provider->search("a", 1, {});
    provider->setUserAgent("Plain/1.0");
    provider->search("b", 1, {});
    provider->search("c", 1, {});
    // Three searches with two different names, neither of them with a contact, give a single
    // warning.
    EXPECT_EQ(log.count("musicbrainz: the User-Agent names no contact - set one with setUserAgent() before shipping"),
              1);
    EXPECT_EQ(service.requests()[0].header("User-Agent"), "ZorvanDeck/1.0.0 (  )");
    EXPECT_EQ(service.requests()[2].header("User-Agent"), "Plain/1.0");

    LogCapture quiet;
    // Needs a new provider, as the first one has already given its warning and would stay quiet
    // whatever its User-Agent.
    MusicBrainzProvider withContact;
    withContact.setUserAgent("ZorvanDeck/1.0.0 ( dj@example.org )");
    withContact.search("d", 1, {});
    EXPECT_FALSE(quiet.contains("names no contact"));
}
} // namespace
} // namespace zorvan
