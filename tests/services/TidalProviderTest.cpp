/*
 * Drives TidalProvider over real HTTP against a scripted local service, then compares what it
 * returns with the requests the service logged. The fixture points the provider at that service
 * through environment variables, empties the stored credentials and records polling waits instead
 * of sleeping through them. A test usually sets a scenario, makes a provider, calls it and reads
 * the request log, so the scenario has to be in place before the call it answers. The service, the
 * keyring and the settings outlive a single test, which is why SetUp resets them.
 */
#include "engine/services/streaming/TidalProvider.h"
#include "engine/foundation/AppSettings.h"
#include "engine/foundation/DataFolders.h"
#include "engine/foundation/SecretStore.h"
#include "engine/services/http/ServiceWait.h"
#include "tests/services/FakeService.h"
#include "tests/services/WaitRecorder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <cstdlib>
#include <limits>
#include <mutex>

namespace zorvan
{
namespace
{
using testkit::FakeService;
using testkit::LogCapture;
using testkit::reply;

// Four clearly different texts, so that looking for one of them in a log or a saved file cannot
// match another. They hold no character that form encoding would change, which lets the tests
// compare request bodies by plain concatenation.
const juce::String clientSecret = "client-secret-value-123";
const juce::String accessToken = "access-token-abc-987";
const juce::String refreshToken = "refresh-token-xyz-555";
const juce::String deviceCode = "device-code-qqq-222";

// extraMembers is pasted right behind the token's closing quote, so it has to start with its own
// comma. Without an expires_in member the provider counts on a lifetime of one hour.
juce::String tokenAnswer(const juce::String& token, const juce::String& extraMembers = {})
{
    return reply(200, R"({"access_token": ")" + token + "\"" + extraMembers + "}");
}

// A JSON:API track resource with its artist and album relationships.
juce::String trackResource(const juce::String& id, const juce::String& title, const juce::StringArray& artistIds,
                           const juce::String& albumId, const juce::String& moreAttributes = {})
{
    // The resource refers to artists and albums by id only. Their names must come from
    // namedResource entries in the same answer's included list, or the track is read without them.
    // moreAttributes follows the title directly and needs a leading comma.
    juce::StringArray artists;
    for (const auto& artist : artistIds)
        artists.add(R"({"id": ")" + artist + R"(", "type": "artists"})");
    return R"({"type": "tracks", "id": ")" + id + R"(", "attributes": {"title": ")" + title + "\"" + moreAttributes +
           R"(}, "relationships": {"artists": {"data": [)" + artists.joinIntoString(", ") +
           R"(]}, "albums": {"data": [{"id": ")" + albumId + R"(", "type": "albums"}]}}})";
}

// Serves artists and albums alike, as both keep their label in attributes.name. The texts go into
// the JSON unescaped, so they must not contain quotes or backslashes.
juce::String namedResource(const juce::String& type, const juce::String& id, const juce::String& name)
{
    return R"({"type": ")" + type + R"(", "id": ")" + id + R"(", "attributes": {"name": ")" + name + R"("}})";
}

// A search answer naming tracks 1..count, each by artist a<n> on album b<n>.
juce::String searchAnswer(int count, const juce::String& nextLink = {})
{
    // The related list fixes the order of the results and the included list carries their details.
    // A count of 2 gives two related ids and six included resources: a track, an artist and an
    // album for each.
    juce::StringArray related, included;
    for (int n = 1; n <= count; ++n)
    {
        related.add(R"({"id": ")" + juce::String(n) + R"(", "type": "tracks"})");
        included.add(
            trackResource(juce::String(n), "Song " + juce::String(n), {"a" + juce::String(n)}, "b" + juce::String(n)));
        included.add(namedResource("artists", "a" + juce::String(n), "Artist " + juce::String(n)));
        included.add(namedResource("albums", "b" + juce::String(n), "Album " + juce::String(n)));
    }
    // An empty nextLink leaves the links member out altogether, which is how an answer without a
    // further page looks. Any other link passes through jsonText, so it may hold characters that
    // JSON has to escape.
    return R"({"data": {"type": "searchresults", "id": "q", "relationships": {"tracks": {"data": [)" +
           related.joinIntoString(", ") + R"(]}}}, "included": [)" + included.joinIntoString(", ") + "]" +
           (nextLink.isEmpty() ? juce::String() : R"(, "links": {"next": )" + testkit::jsonText(nextLink) + "}") + "}";
}

// Gives each test an empty request log, no stored credentials and waits that are recorded rather
// than slept. The members are protected because TEST_F derives a class from this one for each
// test.
class TidalTest : public ::testing::Test
{
protected:
    // One service for the whole suite: starting python takes seconds on a busy machine.
    static void SetUpTestSuite() { shared = std::make_unique<testkit::FakeService>(); }
    // Ends the service along with the suite instead of leaving it to the destruction of static
    // objects at exit.
    static void TearDownTestSuite() { shared.reset(); }

    void SetUp() override
    {
        // Has to come before the forget and removeValue calls below, because those delete stored
        // credentials and settings from whichever home is in use.
        testkit::expectPrivateHome();
        ASSERT_TRUE(service.isUp());
        service.clearLog();
        // With no routes set, a test that expects requests must bring its own scenario, and
        // answers from the test before cannot slip in.
        service.setScenario(R"({"routes": []})");
        // Both variables must be set before a provider is made, since the constructor is what
        // reads the override. They are set anew for each test because one test overwrites the
        // first of them with other values.
        setenv("ZORVAN_TIDAL_AUTH_URL", service.origin().toRawUTF8(), 1);
        setenv("ZORVAN_TIDAL_API_URL", service.origin().toRawUTF8(), 1);
        // The client id can come from the secret store or from the plain settings, so it is
        // removed from both. One left behind would make a new provider count as configured, and a
        // leftover refresh token would make it start as remembered.
        for (const auto* name : {"tidalClientId", "tidalClientSecret", "tidalRefreshToken"})
            SecretStore::forget(name);
        appSettings().removeValue("tidalCountryCode");
        appSettings().removeValue("tidalClientId");
        waitRecorder.install();
    }

    void TearDown() override
    {
        // An empty recorder switches real waiting back on. The hook is global, so it would
        // otherwise stay in force after this fixture and its recorder are gone.
        serviceWaitTesting::recordWaits({});
        // Nothing left for the settings file to save at exit, when JUCE's string pool may
        // already be gone.
        appSettings().saveIfNeeded();
    }

    // Returns a new provider that holds credentials but no token yet, so the first catalogue
    // request costs one grant. The fixed country keeps the expected request targets independent of
    // the machine's region. setCredentials also stores the values, so a provider made later in the
    // same test can find them.
    std::unique_ptr<TidalProvider> configured()
    {
        auto provider = std::make_unique<TidalProvider>();
        provider->setCredentials("client-id-1", clientSecret);
        provider->setCountryCode("US");
        return provider;
    }

    // Signs in through the device flow, answered at once.
    void signIn(TidalProvider& provider)
    {
        // Replaces the whole scenario, so a test must set its own routes after signing in, not
        // before. The token answer includes a refresh token, which ends up in the keyring and
        // makes later providers start as remembered.
        service.setScenario(
            R"({"routes": [
            {"path": "/v1/oauth2/device_authorization", "responses": [)" +
            reply(200, R"({"device_code": ")" + deviceCode +
                           R"(", "user_code": "ABCD", "interval": 1, "verification_uri": "link.tidal.com"})") +
            R"(]},
            {"path": "/v1/oauth2/token", "responses": [)" +
            tokenAnswer(accessToken, R"(, "refresh_token": ")" + refreshToken + "\"") + "]}]}");
        // The order matters: beginUserAuth obtains the device code that awaitUserAuth then polls
        // with. A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(provider.beginUserAuth().error, "");
        ASSERT_EQ(provider.awaitUserAuth(60), AuthState::signedIn);
        // Forgets the sign-in's own requests, so that tests can count theirs from zero.
        service.clearLog();
    }

    std::vector<int> recordedWaits() { return waitRecorder.recorded(); }

    // Keeps the order of arrival, so front() is the oldest match and back() the latest. "/v1/"
    // selects the sign-in and token calls and "/v2/" the catalogue and playlist calls. Paths are
    // compared as sent, still percent-encoded.
    std::vector<FakeService::Request> requestsTo(const juce::String& pathStart)
    {
        std::vector<FakeService::Request> found;
        for (const auto& request : service.requests())
            if (request.path.startsWith(pathStart))
                found.push_back(request);
        return found;
    }

    static std::unique_ptr<FakeService> shared;
    // Binding the reference here works because GoogleTest runs SetUpTestSuite before it constructs
    // the first fixture object.
    FakeService& service = *shared;
    testkit::WaitRecorder waitRecorder;
};

std::unique_ptr<testkit::FakeService> TidalTest::shared;

// Asks the keyring through a separate program, so the answer shows what was really stored and not
// what a provider still holds in memory. The tests read an empty result as "no such entry"; trim()
// drops a line end after the value.
juce::String lookupSecret(const juce::String& name)
{
    return fixtures::runProgram({"secret-tool", "lookup", "service", "com.quenvale.zorvan-deck", "account", name},
                                10000)
        .output.trim();
}

TEST_F(TidalTest, WithoutCredentialsNothingIsAsked)
{
    LogCapture log;
    TidalProvider provider;
    EXPECT_FALSE(provider.isConfigured());
    EXPECT_EQ(provider.authState(), AuthState::signedOut);
    // A region counts only when it has exactly two characters. Something like "419" or an empty
    // region falls back to US.
    const auto region = juce::SystemStats::getUserRegion().toUpperCase();
    EXPECT_EQ(provider.countryCode(), region.length() == 2 ? region : juce::String("US"));
    EXPECT_FALSE(provider.authenticateCatalog());
    EXPECT_TRUE(log.hasLine("tidal: no client credentials configured"));
    // The three calls fail for different reasons: the device flow names the missing client id,
    // while a search only reports that it could get no token. None of them gets as far as a
    // request.
    EXPECT_EQ(provider.beginUserAuth().error, "no TIDAL client id configured");
    EXPECT_EQ(provider.search("anything", 5, {}).error, "not authenticated with TIDAL");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(TidalTest, ReadsItsSettingsAtStart)
{
    const auto region = juce::SystemStats::getUserRegion().toUpperCase();
    const juce::String fromRegion = region.length() == 2 ? region : juce::String("US");
    // A stored code is used as it stands if it has two characters, even in lower case. "DEU" and
    // the empty text are passed over in favour of the region.
    struct Case
    {
        const char* stored;
        juce::String expected;
    } cases[] = {{"de", "de"}, {"GB", "GB"}, {"DEU", fromRegion}, {"", fromRegion}};
    for (const auto& c : cases)
    {
        appSettings().setValue("tidalCountryCode", c.stored);
        // A new provider is made for each row because the stored code is read at construction.
        EXPECT_EQ(TidalProvider().countryCode(), c.expected) << c.stored;
    }

    TidalProvider provider;
    // Unlike reading, setting turns the code into upper case, and it writes the result to the
    // settings at once.
    provider.setCountryCode("fr");
    EXPECT_EQ(provider.countryCode(), "FR");
    EXPECT_EQ(appSettings().getValue("tidalCountryCode"), "FR");

    // A client id without a secret is enough to count as configured, and the plain settings are
    // accepted as its source.
    appSettings().setValue("tidalClientId", "plain-client-id");
    EXPECT_TRUE(TidalProvider().isConfigured());
}

TEST_F(TidalTest, CatalogueGrantSendsTheCredentialsInTheFormOnly)
{
    service.setScenario(R"({"routes": [{"path": "/v1/oauth2/token", "responses": [)" + tokenAnswer(accessToken) +
                        "]}]}");
    auto provider = configured();
    // No grant has been made until this call, so the log afterwards holds exactly the one token
    // request.
    EXPECT_TRUE(provider->authenticateCatalog());
    EXPECT_EQ(provider->authState(), AuthState::catalogue);

    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The whole body is compared, which pins the order of the members as well. The secret travels
    // in the form, so the check below expects no Authorization header beside it.
    EXPECT_EQ(requests[0].body, "grant_type=client_credentials&client_id=client-id-1&client_secret=" + clientSecret);
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(TidalTest, ARefusedGrantChangesNothing)
{
    LogCapture log;
    // The answer repeats the client secret inside its description. The log line shows that the
    // description is preferred to the bare error code and that the secret is replaced with
    // "(hidden)" before anything is logged.
    service.setScenario(
        R"({"routes": [{"path": "/v1/oauth2/token", "responses": [)" +
        reply(401, R"({"error": "invalid_client", "error_description": "Client )" + clientSecret + R"( is unknown"})") +
        "]}]}");
    auto provider = configured();
    EXPECT_FALSE(provider->authenticateCatalog());
    EXPECT_EQ(provider->authState(), AuthState::signedOut);
    EXPECT_TRUE(log.hasLine("tidal: catalogue token refused: Client (hidden) is unknown")) << log.text();
}

TEST_F(TidalTest, ARememberedUserBecomesACatalogueUserAndKeepsTheToken)
{
    // Written before the provider exists, as if an earlier run had signed in. A stored refresh
    // token gives the state remembered, with no access token behind it yet.
    ASSERT_TRUE(SecretStore::write("tidalRefreshToken", refreshToken));
    // This answer brings no refresh token of its own, so the stored one must survive the grant
    // unchanged.
    service.setScenario(R"({"routes": [{"path": "/v1/oauth2/token", "responses": [)" + tokenAnswer(accessToken) +
                        "]}]}");
    auto provider = std::make_unique<TidalProvider>();
    provider->setCredentials("client-id-1", clientSecret);
    EXPECT_EQ(provider->authState(), AuthState::remembered);
    EXPECT_TRUE(provider->authenticateCatalog());
    EXPECT_EQ(provider->authState(), AuthState::catalogue);
    EXPECT_EQ(lookupSecret("tidalRefreshToken"), refreshToken);
    // The catalogue state lives only in the provider that made the grant. A new one sees the
    // stored refresh token and starts as remembered again.
    EXPECT_EQ(TidalProvider().authState(), AuthState::remembered);
}

TEST_F(TidalTest, RenewsTheTokenWhenThirtySecondsOrLessAreLeft)
{
    // A token is renewed once 30 seconds or fewer remain: with 31 the second search still reuses
    // it, provided it comes within a second of the grant, and with 30 it does not. A fresh token
    // is used for its own search whatever its lifetime, so 0 and -100 cost one grant per search
    // and not an endless series.
    struct Case
    {
        const char* lifetime; // members added to the token answer
        size_t grants;        // for two searches
    } cases[] = {
        {"", 1}, // an hour
        {R"(, "expires_in": 60)", 1},
        {R"(, "expires_in": 31)", 1},
        {R"(, "expires_in": 30)", 2},
        {R"(, "expires_in": 0)", 2},
        {R"(, "expires_in": "3600")", 1}, // a text is no number: the hour applies
        {R"(, "expires_in": -100)", 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.lifetime);
        service.setScenario(R"({"routes": [
            {"path": "/v1/oauth2/token", "responses": [)" +
                            tokenAnswer(accessToken, c.lifetime) + R"(]},
            {"pathPrefix": "/v2/searchresults/", "responses": [)" +
                            reply(200, searchAnswer(1)) + "]}]}");
        service.clearLog();
        // A new provider per row, so that no token from the row before can spare a grant.
        auto provider = configured();
        EXPECT_EQ(provider->search("one", 0, {}).items.size(), 1u);
        EXPECT_EQ(provider->search("two", 0, {}).items.size(), 1u);
        EXPECT_EQ(requestsTo("/v1/oauth2/token").size(), c.grants);
        EXPECT_EQ(requestsTo("/v2/").size(), 2u);
        for (const auto& request : requestsTo("/v2/"))
            EXPECT_EQ(request.header("Authorization"), "Bearer " + accessToken);
    }
}

TEST_F(TidalTest, Retries401OnceForTheCatalogueAndNeverForPlaylists)
{
    // The first row runs as grant, search (401), grant, search (200), hence two of each. In the
    // second row the only scripted answer is served again for the repeat, and its error is passed
    // on instead of a third attempt. A 429 returns at once, even with a Retry-After header.
    struct Case
    {
        const char* name;
        juce::String searchAnswers;
        size_t searches;
        size_t grants;
        const char* error;
    } cases[] = {
        {"second try works",
         reply(401, R"({"errors": [{"detail": "token expired"}]})") + ", " + reply(200, searchAnswer(2)), 2, 2, ""},
        {"second 401 returned", reply(401, R"({"errors": [{"detail": "token expired"}]})"), 2, 2, "token expired"},
        {"429 not retried",
         reply(429, R"({"errors": [{"detail": "slow down"}]})", R"("headers": [["Retry-After", "5"]])"), 1, 1,
         "slow down"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        service.setScenario(R"({"routes": [
            {"path": "/v1/oauth2/token", "responses": [)" +
                            tokenAnswer(accessToken) + R"(]},
            {"pathPrefix": "/v2/searchresults/", "responses": [)" +
                            c.searchAnswers + "]}]}");
        service.clearLog();
        auto provider = configured();
        const auto page = provider->search("song", 0, {});
        EXPECT_EQ(page.error, c.error);
        EXPECT_EQ(requestsTo("/v2/").size(), c.searches);
        EXPECT_EQ(requestsTo("/v1/oauth2/token").size(), c.grants);
    }

    // Playlists belong to the signed-in user, and a client credentials grant stands for no user,
    // so a 401 here is reported after a single request with no attempt at a new token.
    auto provider = configured();
    signIn(*provider);
    service.setScenario(R"({"routes": [{"path": "/v2/playlists", "responses": [)" +
                        reply(401, R"({"errors": [{"detail": "expired"}]})") + "]}]}");
    EXPECT_EQ(provider->listPlaylists({}).error, "expired");
    EXPECT_TRUE(requestsTo("/v1/").empty());
    EXPECT_EQ(requestsTo("/v2/").size(), 1u);
}

TEST_F(TidalTest, ReadsTheSearchAnswerInRelationshipOrder)
{
    // The answer always holds ten tracks, whatever limit is asked for. The three items below
    // therefore show that the provider cuts the list itself, and the limit does not appear in the
    // request either.
    service.setScenario(R"({"routes": [
        {"path": "/v1/oauth2/token", "responses": [)" +
                        tokenAnswer(accessToken) + R"(]},
        {"pathPrefix": "/v2/searchresults/", "responses": [)" +
                        reply(200, searchAnswer(10, "/v2/searchresults/x?include=a&page[cursor]=abc%3D&x=1")) + "]}]}");
    auto provider = configured();

    // The query is trimmed, and its slash has to be encoded as %2F or it would split the path into
    // two segments. The cursor contains a plus, a blank and an equals sign because each of them
    // changes meaning in a query unless encoded.
    const auto three = provider->search("  Daft Punk/One  ", 3, "c+1 =");
    ASSERT_EQ(three.error, "");
    ASSERT_EQ(three.items.size(), 3u);
    EXPECT_EQ(three.items[0].title, "Song 1");
    EXPECT_EQ(three.items[2].title, "Song 3");
    EXPECT_EQ(three.items[0].artist, "Artist 1");
    EXPECT_EQ(three.items[0].album, "Album 1");
    EXPECT_EQ(three.items[0].uri.toString(), "tidal:track:1");
    // Cut out of the next link and decoded: "abc%3D" becomes "abc=".
    EXPECT_EQ(three.nextCursor, "abc=");
    // A limit of 0 means no limit, so all ten come back.
    EXPECT_EQ(provider->search("x", 0, {}).items.size(), 10u);

    const auto request = requestsTo("/v2/").front();
    EXPECT_EQ(request.target, "/v2/searchresults/Daft%20Punk%2FOne?countryCode=US"
                              "&include=tracks%2Ctracks.artists%2Ctracks.albums&page%5Bcursor%5D=c%2B1%20%3D");
    EXPECT_EQ(request.header("Accept"), "application/vnd.api+json");

    // The cursor goes back exactly as it came.
    provider->search("x", 0, three.nextCursor);
    EXPECT_EQ(requestsTo("/v2/").back().query("page[cursor]"), "abc=");
    EXPECT_TRUE(requestsTo("/v2/").back().target.endsWith("page%5Bcursor%5D=abc%3D"));

    // A blank query gives an empty page without a request, so the count below stays at the three
    // searches made before.
    EXPECT_TRUE(provider->search("   ", 5, {}).items.empty());
    EXPECT_EQ(requestsTo("/v2/").size(), 3u);
}

TEST_F(TidalTest, ReadsTrackResourcesAsTheyCome)
{
    // Each entry bends one rule. Artist b is included twice and the later name wins, which gives
    // "A, B" for the first track. The artist without an id cannot be referred to and is passed
    // over.
    const auto included = juce::StringArray{
        trackResource("1", "Both artists", {"a", "b"}, "al", R"(, "duration": "PT3M25S", "bpm": 124.5, "key": "Am")"),
        trackResource("2", "One artist included", {"a", "missing"}, "none", R"(, "availability": [])"),
        trackResource("3", "Unlisted", {"a"}, "al", R"(, "availability": ["STREAM"], "duration": "P1DT2H")"),
        trackResource("4", "Odd types", {"a"}, "al", R"(, "duration": 205, "bpm": "fast", "isrc": 12)"),
        namedResource("artists", "a", "A"),
        namedResource("artists", "b", "B first"),
        namedResource("artists", "b", "B"),
        namedResource("albums", "al", "The Album"),
        R"({"type": "artists", "attributes": {"name": "no id"}})",
    };
    // Five ids are listed but "gone" has no included resource, so it is dropped and four items
    // remain. The tracks after it move up by one, which is why "Unlisted" is found at index 2.
    const auto document = R"({"data": {"id": "q", "relationships": {"tracks": {"data": [{"id": "1"}, {"id": "2"},
        {"id": "gone"}, {"id": "3"}, {"id": "4"}]}}}, "included": [)" +
                          included.joinIntoString(", ") + "]}";
    service.setScenario(R"({"routes": [
        {"path": "/v1/oauth2/token", "responses": [)" +
                        tokenAnswer(accessToken) + R"(]},
        {"pathPrefix": "/v2/searchresults/", "responses": [)" +
                        reply(200, document) + "]}]}");
    auto provider = configured();
    const auto page = provider->search("q", 0, {});
    ASSERT_EQ(page.items.size(), 4u);

    EXPECT_EQ(page.items[0].artist, "A, B");
    EXPECT_EQ(page.items[0].album, "The Album");
    EXPECT_DOUBLE_EQ(page.items[0].durationSeconds, 205.0);
    EXPECT_DOUBLE_EQ(page.items[0].bpm, 124.5);
    EXPECT_EQ(page.items[0].key, "Am");
    EXPECT_TRUE(page.items[0].available);

    // Of the ids "a" and "missing" only the first can be resolved, and the unknown one leaves no
    // stray comma. An unknown album gives an empty text.
    EXPECT_EQ(page.items[1].artist, "A");
    EXPECT_EQ(page.items[1].album, "");
    // An availability list that is present but empty means not available. Track 1 has no such list
    // and counts as available, as does track 3 with one entry.
    EXPECT_FALSE(page.items[1].available);

    EXPECT_EQ(page.items[2].title, "Unlisted");
    EXPECT_TRUE(page.items[2].available);
    EXPECT_DOUBLE_EQ(page.items[2].durationSeconds, 0.0);

    // Values of the wrong type are not converted: the bare number 205 is no ISO text, "fast" is no
    // number and 12 is no ISRC text. Each field keeps its default, and the track itself is still
    // returned.
    EXPECT_DOUBLE_EQ(page.items[3].durationSeconds, 0.0);
    EXPECT_DOUBLE_EQ(page.items[3].bpm, 0.0);
    EXPECT_EQ(page.items[3].isrc, "");
}

TEST_F(TidalTest, ReadsIsoDurations)
{
    // Hours, minutes and seconds are added up: PT1H2M3.5S is 3600 + 120 + 3.5 = 3723.5. A text
    // with a day part, or a number without a unit as in PT10, gives 0 as a whole. Very large
    // values stop at 86400, the seconds of one day.
    struct Case
    {
        const char* text;
        double seconds;
    } cases[] = {{"PT3M25S", 205.0}, {"PT1H2M3.5S", 3723.5},
                 {"PT45S", 45.0},    {"PT2M", 120.0},
                 {"P1DT2H", 0.0},    {"", 0.0},
                 {"PT10", 0.0},      {"PT99999999999999999999H", 86400.0}};
    juce::StringArray related, included;
    // All texts go into one answer, with the index as track id. Results keep the order of the
    // relationship list, so item i belongs to case i.
    for (int i = 0; i < (int)std::size(cases); ++i)
    {
        related.add(R"({"id": ")" + juce::String(i) + "\"}");
        included.add(
            trackResource(juce::String(i), "t", {}, "x", R"(, "duration": )" + testkit::jsonText(cases[i].text)));
    }
    service.setScenario(R"({"routes": [
        {"path": "/v1/oauth2/token", "responses": [)" +
                        tokenAnswer(accessToken) + R"(]},
        {"pathPrefix": "/v2/searchresults/", "responses": [)" +
                        reply(200, R"({"data": {"relationships": {"tracks": {"data": [)" + related.joinIntoString(",") +
                                       R"(]}}}, "included": [)" + included.joinIntoString(",") + "]}") +
                        "]}]}");
    const auto page = configured()->search("q", 0, {});
    // Must hold before the loop below, which indexes the items by the number of cases.
    ASSERT_EQ(page.items.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_DOUBLE_EQ(page.items[i].durationSeconds, cases[i].seconds) << cases[i].text;
}

TEST_F(TidalTest, ReadsCursorsOnlyFromPlainBrackets)
{
    // The parameter name is matched literally, so a link with encoded brackets gives no cursor.
    // The value is decoded as form text, where a plus stands for a blank: "a+b" becomes "a b".
    struct Case
    {
        const char* link;
        const char* cursor;
    } cases[] = {
        {"/v2/x?page[cursor]=abc%3D&x=1", "abc="},
        {"/v2/x?a=1&page[cursor]=a+b", "a b"},
        {"/v2/x?page%5Bcursor%5D=abc", ""},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        service.setScenario(R"({"routes": [
            {"path": "/v1/oauth2/token", "responses": [)" +
                            tokenAnswer(accessToken) + R"(]},
            {"pathPrefix": "/v2/searchresults/", "responses": [)" +
                            reply(200, searchAnswer(1, c.link)) + "]}]}");
        EXPECT_EQ(configured()->search("q", 0, {}).nextCursor, c.cursor) << c.link;
    }
}

TEST_F(TidalTest, RefusesWhatIsNotATidalItemWithoutAsking)
{
    auto provider = configured();
    // The calls run while the table is being built, so all of them are done before the request log
    // is checked. An ISRC needs twelve characters once the dashes are gone: the first has 11, the
    // second 14. The messages quote the input as it was given, and an empty identifier prints as
    // nothing after the colon.
    struct Case
    {
        const char* what;
        juce::String error;
        juce::String expected;
    } cases[] = {
        {"short ISRC", provider->lookupIsrc("US-RC1-7607-83").error, "not an ISRC: US-RC1-7607-83"},
        {"long ISRC", provider->lookupIsrc("USRC1760783999").error, "not an ISRC: USRC1760783999"},
        {"playlist as track", provider->lookupTrack(StreamingUri::parse("tidal:playlist:1")).error,
         "not a TIDAL track: tidal:playlist:1"},
        {"empty track", provider->lookupTrack({}).error, "not a TIDAL track: "},
        {"other service", provider->lookupTrack(StreamingUri::parse("musicbrainz:track:1")).error,
         "not a TIDAL track: musicbrainz:track:1"},
        {"playlists signed out", provider->listPlaylists({}).error, "not signed in to TIDAL"},
        {"playlist tracks signed out", provider->playlistTracks(StreamingUri::parse("tidal:playlist:1"), {}).error,
         "not signed in to TIDAL"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error, c.expected) << c.what;
    EXPECT_TRUE(service.requests().empty());

    // A signed-out provider refuses even a proper playlist, so the check of the identifier itself
    // shows only after signing in. signIn clears the log, which keeps the last expectation
    // meaningful.
    signIn(*provider);
    EXPECT_EQ(provider->playlistTracks(StreamingUri::parse("foo:playlist:1"), {}).error,
              "not a TIDAL playlist: foo:playlist:1");
    EXPECT_EQ(provider->playlistTracks({}, {}).error, "not a TIDAL playlist: ");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(TidalTest, LooksUpIsrcsAndTracks)
{
    // Here data holds the track resources themselves, where a search answer only lists their ids.
    // The next link is there to show that an ISRC lookup does not report a cursor.
    const auto tracksDocument =
        R"({"data": [)" + trackResource("7", "By code", {"a"}, "al", R"(, "isrc": "USRC17607839")") + ", " +
        trackResource("8", "Also by code", {"a"}, "al") + R"(], "included": [)" + namedResource("artists", "a", "A") +
        "], \"links\": {\"next\": \"/v2/tracks?page[cursor]=zzz\"}}";
    // A single track comes as one object instead of an array. Its artist is not included, only the
    // album.
    const auto trackDocument = R"({"data": )" + trackResource("9 x&y", "One", {"a"}, "al") + R"(, "included": [)" +
                               namedResource("albums", "al", "Al") + "]}";
    service.setScenario(R"({"routes": [
        {"path": "/v1/oauth2/token", "responses": [)" +
                        tokenAnswer(accessToken) + R"(]},
        {"path": "/v2/tracks", "responses": [)" +
                        reply(200, tracksDocument) + R"(]},
        {"pathPrefix": "/v2/tracks/", "responses": [)" +
                        reply(200, trackDocument) + ", " + reply(200, R"({"data": {}})") + "]}]}");
    auto provider = configured();

    // Blanks and dashes are removed and the letters made upper case before the length is checked,
    // so this becomes USRC17607839, the form seen in the request.
    const auto byCode = provider->lookupIsrc(" us-rc1 76-07839 ");
    ASSERT_EQ(byCode.items.size(), 2u);
    EXPECT_EQ(byCode.items[0].artist, "A");
    EXPECT_EQ(byCode.nextCursor, "");
    EXPECT_EQ(requestsTo("/v2/").back().target,
              "/v2/tracks?countryCode=US&filter%5Bisrc%5D=USRC17607839&include=artists%2Calbums");

    // The id contains a blank and an ampersand, which must be encoded as %20 and %26 to stay
    // within one path segment.
    const auto one = provider->lookupTrack({"tidal", "track", "9 x&y"});
    ASSERT_EQ(one.items.size(), 1u);
    EXPECT_EQ(one.items[0].album, "Al");
    EXPECT_EQ(requestsTo("/v2/").back().path, "/v2/tracks/9%20x%26y");
    // The second scripted answer has an empty data object, which is read as no track and not as a
    // track with empty fields.
    EXPECT_TRUE(provider->lookupTrack({"tidal", "track", "10"}).items.empty());
}

TEST_F(TidalTest, BeginsADeviceSignIn)
{
    struct Case
    {
        const char* answer;
        const char* error;
        const char* link;
        const char* userCode;
        int expires;
        int firstWait;
    } cases[] = {
        {R"({"device_code": "d", "user_code": "U1", "expires_in": 300, "interval": 0, "verification_uri": "link.tidal.com/U1"})",
         "", "https://link.tidal.com/U1", "U1", 300, 1000},
        {R"({"device_code": "d", "verificationUriComplete": "HTTPS://LINK/1", "verification_uri_complete": "x", "verification_uri": "y"})",
         "", "HTTPS://LINK/1", "", 0, 5000},
        {R"({"device_code": "d", "interval": 2, "verification_uri_complete": "http://link/2"})", "", "http://link/2",
         "", 0, 2000},
        {R"({"user_code": "U3", "verification_uri": "link"})", "TIDAL did not return a device code", "https://link",
         "U3", 0, -1},
        {R"({"device_code": "d", "interval": "7"})", "", "", "", 0, 5000},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.answer);
        // The token route answers expired_token, which ends the sign-in at its first poll. Each
        // row therefore records one wait at most, and that is the one under test.
        service.setScenario(R"({"routes": [{"path": "/v1/oauth2/device_authorization", "responses": [)" +
                            reply(200, c.answer) + R"(]}, {"path": "/v1/oauth2/token", "responses": [)" +
                            reply(400, R"({"error": "expired_token"})") + "]}]}");
        service.clearLog();
        auto provider = configured();
        const auto challenge = provider->beginUserAuth();
        EXPECT_EQ(challenge.error, c.error);
        EXPECT_EQ(challenge.verificationUrl.toString(true), c.link);
        EXPECT_EQ(challenge.userCode, c.userCode);
        EXPECT_EQ(challenge.expiresInSeconds, c.expires);
        // Starting the flow changes no state; only a completed poll can sign the user in.
        EXPECT_EQ(provider->authState(), AuthState::signedOut);

        const auto request = service.requests().front();
        EXPECT_EQ(request.body, "client_id=client-id-1&scope=user.read%20collection.read%20playlists.read");

        waitRecorder.clear();
        provider->awaitUserAuth(60);
        const auto recorded = recordedWaits();
        // Without a device code there is nothing to poll with, so waiting returns at once, even
        // though the link and the user code were still handed out.
        if (c.firstWait < 0)
            EXPECT_TRUE(recorded.empty());
        else
            EXPECT_EQ(recorded, std::vector<int>{c.firstWait});
    }

    service.setScenario(R"({"routes": [{"path": "/v1/oauth2/device_authorization", "responses": [)" +
                        reply(400, R"({"error": "invalid_client", "error_description": "Unknown client"})") + "]}]}");
    EXPECT_EQ(configured()->beginUserAuth().error, "Unknown client");
}

TEST_F(TidalTest, PollsUntilTheUserSignsIn)
{
    LogCapture log;
    // Four polls are answered in turn: pending, slow_down, pending, token. The refresh token comes
    // with the last one.
    service.setScenario(
        R"({"routes": [
        {"path": "/v1/oauth2/device_authorization", "responses": [)" +
        reply(200, R"({"device_code": ")" + deviceCode + R"(", "user_code": "U", "interval": 1})") + R"(]},
        {"path": "/v1/oauth2/token", "responses": [)" +
        reply(400, R"({"error": "authorization_pending"})") + ", " + reply(400, R"({"error": "slow_down"})") + ", " +
        reply(400, R"({"error": "authorization_pending"})") + ", " +
        tokenAnswer(accessToken, R"(, "refresh_token": ")" + refreshToken + "\"") + "]}]}");
    auto provider = configured();
    ASSERT_EQ(provider->beginUserAuth().error, "");
    EXPECT_EQ(provider->awaitUserAuth(60), AuthState::signedIn);
    EXPECT_EQ(provider->authState(), AuthState::signedIn);
    // One wait precedes each poll. slow_down adds 5000 ms to the interval, and the increase stays:
    // 1000, 1000, then 6000 for both polls that follow.
    EXPECT_EQ(recordedWaits(), (std::vector<int>{1000, 1000, 6000, 6000}));
    EXPECT_TRUE(log.hasLine("tidal: signed in"));

    const auto polls = requestsTo("/v1/oauth2/token");
    ASSERT_EQ(polls.size(), 4u);
    // The form repeats the scopes of the first request and adds the client secret. The grant type
    // is a URN, so its colons must arrive as %3A.
    EXPECT_EQ(polls[0].body, "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&client_id=client-id-1"
                             "&device_code=" +
                                 deviceCode +
                                 "&scope=user.read%20collection.read%20playlists.read"
                                 "&client_secret=" +
                                 clientSecret);
    EXPECT_EQ(lookupSecret("tidalRefreshToken"), refreshToken);

    // The sign-in is over: a second wait sends nothing.
    service.clearLog();
    EXPECT_EQ(provider->awaitUserAuth(60), AuthState::signedIn);
    EXPECT_TRUE(service.requests().empty());

    // A catalogue grant keeps the user signed in.
    service.setScenario(R"({"routes": [{"path": "/v1/oauth2/token", "responses": [)" + tokenAnswer("catalogue-token") +
                        "]}]}");
    EXPECT_TRUE(provider->authenticateCatalog());
    EXPECT_EQ(provider->authState(), AuthState::signedIn);

    // New credentials need a new sign-in; the user is still remembered.
    provider->setCredentials("client-id-2", "");
    EXPECT_EQ(provider->authState(), AuthState::remembered);
    // Being remembered is not enough for playlists: they need the user's access token, and that
    // was dropped together with the old credentials.
    EXPECT_EQ(provider->listPlaylists({}).error, "not signed in to TIDAL");

    // Signing out also deletes the stored refresh token. Otherwise the state would fall back to
    // remembered, not to signedOut.
    provider->signOut();
    EXPECT_EQ(provider->authState(), AuthState::signedOut);
    EXPECT_EQ(lookupSecret("tidalRefreshToken"), "");
}

TEST_F(TidalTest, ASignInThatEndsLeavesTheStateAsItWas)
{
    // The reason in the log is the error text if the answer has one, and the HTTP status if it has
    // neither an error code nor a description. In the last row the description repeats the device
    // code, which must be hidden there too.
    struct Case
    {
        const char* name;
        juce::String answer;
        const char* logLine;
    } cases[] = {
        {"denied", reply(400, R"({"error": "access_denied"})"), "tidal: device authorisation ended: access_denied"},
        {"no error code", reply(500, R"({"message": "oops"})"), "tidal: device authorisation ended: HTTP 500"},
        {"code echoed", reply(400, R"({"error_description": "bad device code )" + deviceCode + "\"}"),
         "tidal: device authorisation ended: bad device code (hidden)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new capture for each row, so a line logged by the row before cannot satisfy this one.
        LogCapture log;
        service.setScenario(R"({"routes": [
            {"path": "/v1/oauth2/device_authorization", "responses": [)" +
                            reply(200, R"({"device_code": ")" + deviceCode + R"(", "interval": 1})") + R"(]},
            {"path": "/v1/oauth2/token", "responses": [)" +
                            c.answer + "]}]}");
        auto provider = configured();
        ASSERT_EQ(provider->beginUserAuth().error, "");
        EXPECT_EQ(provider->awaitUserAuth(60), AuthState::signedOut);
        EXPECT_TRUE(log.hasLine(c.logLine)) << log.text();
        EXPECT_FALSE(log.text().contains(deviceCode));
    }

    // No time at all: nothing is sent and the code is dropped.
    service.clearLog();
    auto provider = configured();
    ASSERT_EQ(provider->beginUserAuth().error, "");
    // The scenario of the last row is still active, so beginning succeeds and only the time limit
    // stops the sign-in. The second call shows that the code is gone: given 60 seconds, it would
    // otherwise poll the token route.
    EXPECT_EQ(provider->awaitUserAuth(0), AuthState::signedOut);
    EXPECT_EQ(provider->awaitUserAuth(60), AuthState::signedOut);
    EXPECT_TRUE(requestsTo("/v1/oauth2/token").empty());
}

TEST_F(TidalTest, ASignInRunsOutOfTime)
{
    serviceWaitTesting::recordWaits({}); // real one-second polls
    service.setScenario(R"({"routes": [
        {"path": "/v1/oauth2/device_authorization", "responses": [)" +
                        reply(200, R"({"device_code": "d", "interval": 1})") + R"(]},
        {"path": "/v1/oauth2/token", "responses": [)" +
                        reply(400, R"({"error": "authorization_pending"})") + "]}]}");
    auto provider = configured();
    ASSERT_EQ(provider->beginUserAuth().error, "");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // With a limit of two seconds and a poll each second, two polls fit, or three if the last one
    // falls on the limit. The upper bound on the time leaves room for a busy machine.
    EXPECT_EQ(provider->awaitUserAuth(2), AuthState::signedOut);
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_GE(took, 2000.0);
    EXPECT_LT(took, 4500.0);
    const auto polls = requestsTo("/v1/oauth2/token").size();
    EXPECT_GE(polls, 2u);
    EXPECT_LE(polls, 3u);
}

TEST_F(TidalTest, ListsTheUsersPlaylistsAndTheirTracks)
{
    auto provider = configured();
    signIn(*provider);
    // The entry without an id cannot be addressed and is left out, so three of the four remain. A
    // count of 1e12 does not fit an int and is held at the largest one, and a count given as text
    // becomes 0.
    const auto playlists = R"({"data": [
        {"id": "p1", "attributes": {"name": "Warm-up", "numberOfItems": 12}},
        {"attributes": {"name": "no id"}},
        {"id": "p2", "attributes": {"name": "Peak", "numberOfItems": 1e12}},
        {"id": "p3", "attributes": {"numberOfItems": "many"}}],
        "links": {"next": "/v2/playlists?page[cursor]=next-1"}})";
    // Playlists may mix tracks with videos. Only tracks are returned, so the three entries give
    // two items and "Second" moves up to index 1.
    const auto items =
        R"({"data": [{"id": "1", "type": "tracks"}, {"id": "v", "type": "videos"}, {"id": "2", "type": "tracks"}],
        "included": [)" +
        trackResource("1", "First", {"a"}, "al") + ", " + trackResource("2", "Second", {"a"}, "al") +
        R"(, {"type": "videos", "id": "v", "attributes": {"title": "Clip"}}, )" + namedResource("artists", "a", "A") +
        "]}";
    service.setScenario(R"({"routes": [
        {"path": "/v2/playlists", "responses": [)" +
                        reply(200, playlists) + R"(]},
        {"pathPrefix": "/v2/playlists/", "responses": [)" +
                        reply(200, items) + "]}]}");

    const auto page = provider->listPlaylists("c1");
    ASSERT_EQ(page.items.size(), 3u);
    EXPECT_EQ(page.items[0].uri.toString(), "tidal:playlist:p1");
    EXPECT_EQ(page.items[0].name, "Warm-up");
    EXPECT_EQ(page.items[0].trackCount, 12);
    EXPECT_EQ(page.items[1].trackCount, std::numeric_limits<int>::max());
    EXPECT_EQ(page.items[2].trackCount, 0);
    EXPECT_EQ(page.nextCursor, "next-1");
    // The filter value "me" limits the list to the signed-in user's own playlists. The cursor
    // passed in comes last, encoded like that of a search.
    EXPECT_EQ(requestsTo("/v2/").back().target,
              "/v2/playlists?countryCode=US&filter%5Br.owners.id%5D=me&page%5Bcursor%5D=c1");
    EXPECT_EQ(requestsTo("/v2/").back().header("Authorization"), "Bearer " + accessToken);

    // The identifier from the listing is passed on as it is. With an empty cursor the request has
    // no page parameter at all.
    const auto tracks = provider->playlistTracks(page.items[0].uri, {});
    ASSERT_EQ(tracks.items.size(), 2u);
    EXPECT_EQ(tracks.items[1].title, "Second");
    EXPECT_EQ(requestsTo("/v2/").back().target,
              "/v2/playlists/p1/relationships/items?countryCode=US&include=items%2Citems.artists%2Citems.albums");
}

TEST_F(TidalTest, PlaylistsNeverRenewAnExpiredToken)
{
    auto provider = configured();
    // A lifetime of 20 seconds is already within the 30-second margin, so the token counts as
    // expired from the start. The sign-in itself still succeeds.
    service.setScenario(R"({"routes": [
        {"path": "/v1/oauth2/device_authorization", "responses": [)" +
                        reply(200, R"({"device_code": "d", "interval": 1})") + R"(]},
        {"path": "/v1/oauth2/token", "responses": [)" +
                        tokenAnswer(accessToken, R"(, "expires_in": 20)") + "]}]}");
    ASSERT_EQ(provider->beginUserAuth().error, "");
    ASSERT_EQ(provider->awaitUserAuth(60), AuthState::signedIn);
    service.clearLog();
    // The message differs from "not signed in to TIDAL": the state is signedIn, but there is no
    // usable token. A catalogue search would ask for a new one at this point.
    EXPECT_EQ(provider->listPlaylists({}).error, "not authenticated with TIDAL");
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(TidalTest, NoSecretIsWrittenAnywhereButTheKeyring)
{
    LogCapture log;
    auto provider = configured();
    signIn(*provider);
    // Both routes refuse and repeat the access token in their messages, so it could reach the log
    // from the grant as well as from the search.
    service.setScenario(R"({"routes": [
        {"path": "/v1/oauth2/token", "responses": [)" +
                        reply(401, R"({"error_description": "no )" + accessToken + "\"}") + R"(]},
        {"pathPrefix": "/v2/searchresults/", "responses": [)" +
                        reply(401, R"({"errors": [{"detail": "token )" + accessToken + R"( expired"}]})") + "]}]}");
    const auto page = provider->search("q", 0, {});
    // The caller gets the message of the search, not that of the failed renewal, and with the
    // token hidden.
    EXPECT_EQ(page.error, "token (hidden) expired");
    // Settings are written late, so they are saved here first. Otherwise the scan below could miss
    // a value that has not reached the disk yet.
    appSettings().saveIfNeeded();

    const auto secrets = juce::StringArray{clientSecret, accessToken, refreshToken, deviceCode};
    for (const auto& secret : secrets)
        EXPECT_FALSE(log.text().contains(secret)) << log.text();
    // Goes through both folders with their subfolders and reads the files as raw bytes, so the
    // check does not depend on any file's format.
    for (const auto& folder : {dataDirectory(), configDirectory()})
        for (const auto& file : folder.findChildFiles(juce::File::findFiles, true))
        {
            juce::MemoryBlock bytes;
            file.loadFileAsData(bytes);
            for (const auto& secret : secrets)
                EXPECT_FALSE(bytes.toString().contains(secret)) << file.getFullPathName();
        }
    // The counterpart to the scan: the two values that must last are in the keyring, and the
    // refused grant has not removed the refresh token.
    EXPECT_EQ(lookupSecret("tidalRefreshToken"), refreshToken);
    EXPECT_EQ(lookupSecret("tidalClientSecret"), clientSecret);
}

TEST_F(TidalTest, OnlyTestOriginsReplaceTheService)
{
    // Plain http is accepted for the local machine only, on any port and with or without a final
    // slash; https is accepted for other hosts as well. A path, another scheme or a user name in
    // the address makes the value ignored.
    struct Case
    {
        const char* value;
        bool used;
    } cases[] = {{"http://127.0.0.1:1", true},      {"http://localhost:1/", true},    {"https://example.org", true},
                 {"http://example.org", false},     {"http://127.0.0.1:1/v2", false}, {"ftp://127.0.0.1", false},
                 {"http://user@127.0.0.1:1", false}};
    for (const auto& c : cases)
    {
        // Must exist before the provider, because the message is logged during construction. No
        // request is sent, so nothing needs to listen at these addresses.
        LogCapture log;
        setenv("ZORVAN_TIDAL_AUTH_URL", c.value, 1);
        TidalProvider provider;
        EXPECT_EQ(log.contains("ZORVAN_TIDAL_AUTH_URL ignored"), !c.used) << c.value;
    }
}
} // namespace
} // namespace zorvan
