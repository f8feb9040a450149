/*
 * Exercises the HTTP and JSON client against a local fake service, over plain sockets and through
 * TLS tunnels. A test writes a scenario, makes a call, then checks both sides: the response the
 * client hands back and the requests the service logged. Across the tests, a transport failure
 * shows up in the error text, while an HTTP error status leaves that text empty. The service is
 * shared within a suite, so its log is cleared before each test and its scenario must be set
 * before the first request that relies on it.
 */
#include "engine/services/http/HttpJson.h"
#include "tests/broadcast/Peers.h"
#include "tests/fuzz/FuzzHarness.h"
#include "tests/services/FakeService.h"
#include "tests/support/TestSupport.h"

#include <memory>

namespace zorvan
{
namespace
{
using testkit::FakeService;
using testkit::jsonText;

juce::StringPairArray headerList(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    // The false makes names case-sensitive, so two spellings of one name stay separate entries.
    // They keep the order in which they were added.
    juce::StringPairArray headers(false);
    for (const auto& [name, value] : entries)
        headers.set(name, value);
    return headers;
}

// One fake service for the whole file; each test writes its own scenario.
class HttpJsonTest : public ::testing::Test
{
protected:
    // googletest runs this pair once per suite, so the derived TLS suite starts and stops a
    // service of its own through the same pointer.
    static void SetUpTestSuite() { service = std::make_unique<FakeService>(); }
    static void TearDownTestSuite() { service.reset(); }

    void SetUp() override
    {
        testkit::expectPrivateHome();
        ASSERT_TRUE(service->isUp());
        // Request counts in a test then cover that test alone. The scenario is not reset and stays
        // the previous test's until a new one is set.
        service->clearLog();
    }

    // One route answering every request with these responses in turn.
    static void answerWith(const juce::String& responses)
    {
        // The route names no path, so it answers whatever target a test asks for.
        service->setScenario(R"({"routes": [{"responses": [)" + responses + "]}]}");
    }

    static juce::URL at(const juce::String& target) { return juce::URL(service->origin() + target); }

    static std::unique_ptr<FakeService> service;
};

std::unique_ptr<FakeService> HttpJsonTest::service;

TEST_F(HttpJsonTest, AnswersAsTheServerSentThem)
{
    // The descriptions show an order of preference: the detail of the first JSON:API error, then
    // error_description, then error, then the bare status. With both "errors" and "error" present,
    // "Bad filter" wins over "x"; members of the wrong type fall through to "HTTP 500".
    struct Case
    {
        const char* name;
        const char* response;
        int status;
        bool jsonIsObject;
        const char* body;
        const char* description;
    } cases[] = {
        {"plain object", R"({"body": "{\"a\": 1}"})", 200, true, R"({"a": 1})", "HTTP 200"},
        {"empty 503", R"({"status": 503})", 503, false, "", "HTTP 503"},
        {"404 with an error member", R"({"status": 404, "body": "{\"error\": \"Not Found\"}"})", 404, true,
         R"({"error": "Not Found"})", "Not Found"},
        {"OAuth error",
         R"({"status": 400, "body": "{\"error\": \"invalid_client\", \"error_description\": \"Bad client\"}"})", 400,
         true, R"({"error": "invalid_client", "error_description": "Bad client"})", "Bad client"},
        {"JSON:API errors",
         R"({"status": 422, "body": "{\"errors\": [{\"detail\": \"Bad filter\"}], \"error\": \"x\"}"})", 422, true,
         R"({"errors": [{"detail": "Bad filter"}], "error": "x"})", "Bad filter"},
        {"errors of the wrong type", R"({"status": 500, "body": "{\"errors\": \"boom\", \"error\": {\"a\": 1}}"})", 500,
         true, R"({"errors": "boom", "error": {"a": 1}})", "HTTP 500"},
        {"not JSON", R"({"status": 502, "body": "<html>Bad gateway</html>"})", 502, false, "<html>Bad gateway</html>",
         "HTTP 502"},
        {"chunked", R"({"chunked": true, "body": "{\"tracks\": [1, 2, 3], \"name\": \"chunked answer\"}"})", 200, true,
         R"({"tracks": [1, 2, 3], "name": "chunked answer"})", "HTTP 200"},
        {"bytes that are not UTF-8 replaced", R"({"bodyLatin1": "caf\u00e9"})", 200, false, "caf\xef\xbf\xbd",
         "HTTP 200"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        answerWith(c.response);
        const auto response = HttpJson::get(at("/answer"), {}, 5000);
        // Empty for the 4xx and 5xx cases too: an answer arrived, whatever its status says.
        EXPECT_EQ(response.error, "");
        EXPECT_EQ(response.status, c.status);
        // In the Latin-1 case the single byte E9 is not valid UTF-8 and comes back as the
        // replacement character, EF BF BD.
        EXPECT_EQ(response.body, juce::String::fromUTF8(c.body));
        EXPECT_EQ(response.json.isObject(), c.jsonIsObject);
        EXPECT_EQ(response.describeError(), c.description);
    }
}

TEST_F(HttpJsonTest, SendsHeadersInTheCallersOrderAndReadsTheAnswersHeaders)
{
    answerWith(R"({"headers": [["X-Custom", "one"], ["retry-after", " 7 "]], "body": "{}"})");
    const auto response = HttpJson::get(at("/ordered?q=a%20b"),
                                        headerList({{"User-Agent", "A"}, {"Accept", "B"}, {"X-Third", "C"}}), 5000);
    ASSERT_EQ(response.status, 200);
    // The server sent "X-Custom", so this lookup also shows that response header names ignore
    // case.
    EXPECT_EQ(response.headers["x-custom"], "one");
    EXPECT_EQ(response.retryAfterSeconds(), 7);

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/ordered?q=a%20b");
    // Keeps just the three headers given above, since the client may send others of its own
    // between them.
    juce::StringArray ours;
    for (const auto& [name, value] : requests[0].headers)
        if (name == "User-Agent" || name == "Accept" || name == "X-Third")
            ours.add(name + ": " + value);
    EXPECT_EQ(ours.joinIntoString("|"), "User-Agent: A|Accept: B|X-Third: C");
}

TEST_F(HttpJsonTest, HeaderValuesCannotStartHeadersOfTheirOwn)
{
    answerWith(R"({"body": "{}"})");
    // Sent as it stands, the line break would end the Authorization header and make the rest a
    // header of its own. The test asks only that no such header arrives, not what becomes of the
    // value.
    HttpJson::get(at("/"), headerList({{"Authorization", "Bearer abc\r\nX-Injected: yes"}}), 5000);
    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].hasHeader("X-Injected"));
}

TEST(HttpJsonRetryAfter, ReadsWholeSecondsWithinFiveMinutes)
{
    // Results stay within 0 to 300 seconds. "3600" and a number too long for any integer type both
    // end at 300, while a negative number, an HTTP date or a different header gives 0.
    struct Case
    {
        const char* name;
        const char* value;
        int seconds;
    } cases[] = {
        {"Retry-After", "120", 120},
        {"Retry-After", "  7  ", 7},
        {"Retry-After", "-5", 0},
        {"Retry-After", "3600", 300},
        {"Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT", 0},
        {"RETRY-AFTER", "30", 30},
        {"X-Other", "30", 0},
        {"Retry-After", "99999999999999999999", 300},
    };
    for (const auto& c : cases)
    {
        HttpJson::Response response;
        // Set on the response directly, so no request is needed here.
        response.headers.set(c.name, c.value);
        EXPECT_EQ(response.retryAfterSeconds(), c.seconds) << c.name << ": " << c.value;
    }
}

TEST(HttpJsonEncode, KeepsOnlyUnreservedCharacters)
{
    // Parentheses count as unreserved here and stay as they are.
    EXPECT_EQ(HttpJson::encode("azAZ09_-.~()"), "azAZ09_-.~()");
    // A space becomes %20, never a plus sign, and a literal plus becomes %2B, so the two cannot be
    // confused when decoded.
    EXPECT_EQ(HttpJson::encode(": / & = + ? # % [ ] ' ! * , $ \""),
              "%3A%20%2F%20%26%20%3D%20%2B%20%3F%20%23%20%25%20%5B%20%5D%20%27%20%21%20%2A%20%2C%20%24%20%22");
    // Escaping works on UTF-8 bytes: é is C3 A9 and so takes two escapes.
    EXPECT_EQ(HttpJson::encode(juce::String::fromUTF8("é ø")), "%C3%A9%20%C3%B8");
}

TEST_F(HttpJsonTest, PostsTheFormAsEncodedBytesWithItsOwnContentType)
{
    answerWith(R"({"body": "{\"ok\": true}"})");
    juce::StringPairArray form(false);
    form.set("a", "x y");
    form.set("b", juce::String::fromUTF8("é"));
    // The caller's own Content-Type is put between two other headers to show that its value is
    // replaced while its place in the order is kept.
    const auto response = HttpJson::postForm(
        at("/token"), form, headerList({{"X-First", "1"}, {"Content-Type", "text/plain"}, {"X-Last", "2"}}), 5000);
    EXPECT_EQ(response.status, 200);

    const auto requests = service->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "a=x%20y&b=%C3%A9");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    // With an Expect header a client may hold the body back until the server sends an interim
    // reply.
    EXPECT_FALSE(requests[0].hasHeader("Expect"));
    juce::StringArray names;
    for (const auto& header : requests[0].headers)
        names.add(header.first);
    EXPECT_LT(names.indexOf("X-First"), names.indexOf("Content-Type"));
    EXPECT_LT(names.indexOf("Content-Type"), names.indexOf("X-Last"));
}

TEST_F(HttpJsonTest, AnUnreachableHostIsNamedInTheError)
{
    // Nothing should be listening on this port, so the connection is refused instead of timing
    // out.
    const int closedPort = peers::freePort();
    const auto response = HttpJson::get(juce::URL("http://127.0.0.1:" + juce::String(closedPort) + "/x"), {}, 3000);
    // Status 0 means that no HTTP answer came at all; the error names the host without its port.
    EXPECT_EQ(response.status, 0);
    EXPECT_EQ(response.error, "could not reach 127.0.0.1");
    EXPECT_EQ(response.body, "");
    EXPECT_TRUE(response.json.isVoid());
    EXPECT_EQ(response.describeError(), "could not reach 127.0.0.1");
}

TEST_F(HttpJsonTest, FollowsFiveRedirectsButNotSix)
{
    juce::String routes;
    // Builds a chain in which /hop1 leads to /hop2 and so on up to /hop6, which leads to /hop7.
    // Every entry ends in a comma, so the final route has to follow.
    for (int hop = 1; hop <= 6; ++hop)
        routes << R"({"path": "/hop)" << hop << R"(", "responses": [{"status": 302, "headers": [["Location", "/hop)"
               << (hop + 1) << R"("]], "body": "moved"}]},)";
    routes << R"({"path": "/hop7", "responses": [{"headers": [["X-Final", "yes"]], "body": "{\"arrived\": true}"}]})";
    service->setScenario(R"({"routes": [)" + routes + "]}");

    const auto fromSecond = HttpJson::get(at("/hop2"), {}, 5000);
    EXPECT_EQ(fromSecond.status, 200);
    EXPECT_TRUE((bool)fromSecond.json["arrived"]);
    EXPECT_EQ(fromSecond.headers["X-Final"], "yes");
    // Five redirects, from /hop2 to /hop6, plus the answer from /hop7.
    EXPECT_EQ(service->requests().size(), 6u);

    service->clearLog();
    const auto fromFirst = HttpJson::get(at("/hop1"), {}, 5000);
    // The sixth redirect is not followed but handed back as the answer, with its own status and
    // body and no error. The six requests are /hop1 to /hop6.
    EXPECT_EQ(fromFirst.status, 302);
    EXPECT_EQ(fromFirst.error, "");
    EXPECT_EQ(fromFirst.body, "moved");
    EXPECT_EQ(fromFirst.describeError(), "HTTP 302");
    EXPECT_EQ(service->requests().size(), 6u);
}

TEST_F(HttpJsonTest, RedirectsToAnotherOriginCarryNoCredentials)
{
    // A second service on the same address but another port, which is enough to make it a
    // different origin.
    FakeService other;
    ASSERT_TRUE(other.isUp());
    other.setScenario(R"({"routes": [{"responses": [{"body": "{\"elsewhere\": true}"}]}]})");
    const auto elsewhere = jsonText(other.origin() + "/landing");
    // Status 307 is used because it requires the method and body to be repeated, so a followed
    // form post must arrive as a POST with its form.
    service->setScenario(R"({"routes": [
        {"path": "/same", "responses": [{"status": 307, "headers": [["Location", "/landing"]]}]},
        {"path": "/landing", "responses": [{"body": "{\"here\": true}"}]},
        {"path": "/away", "responses": [{"status": 307, "headers": [["Location", )" +
                         elsewhere + R"(]]}]}]})");

    // A GET may leave its origin, but without its Authorization header.
    const auto get = HttpJson::get(at("/away"), headerList({{"Authorization", "Bearer secret-token"}}), 5000);
    EXPECT_TRUE((bool)get.json["elsewhere"]);
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));

    // A form post follows a redirect within its origin, body and all...
    juce::StringPairArray form(false);
    form.set("client_secret", "s3cr3t");
    const auto within = HttpJson::postForm(at("/same"), form, {}, 5000);
    EXPECT_TRUE((bool)within.json["here"]);
    const auto requests = service->requests();
    // The log holds at least the GET to /away, the POST to /same and the POST to /landing; the
    // last one is examined.
    ASSERT_GE(requests.size(), 3u);
    EXPECT_EQ(requests.back().method, "POST");
    EXPECT_EQ(requests.back().body, "client_secret=s3cr3t");

    // ...but never to another one: the secret stays where it was sent.
    other.clearLog();
    const auto away = HttpJson::postForm(at("/away"), form, {}, 5000);
    // The caller gets the redirect itself, and the other service has logged nothing since its log
    // was cleared.
    EXPECT_EQ(away.status, 307);
    EXPECT_TRUE(other.requests().empty());
}

TEST_F(HttpJsonTest, AnAnswerThatStopsHalfWayIsAnError)
{
    // Both cases send a good status and then fail in the body, once by closing the connection and
    // once by pausing for 10 seconds.
    struct Case
    {
        const char* name;
        const char* response;
    } cases[] = {
        {"connection lost", R"({"cutShort": true, "body": "{\"recordings\": [1, 2, 3, 4, 5, 6, 7, 8]}"})"},
        {"stalled", R"({"stallMs": 10000, "body": "{\"recordings\": [1, 2, 3, 4, 5, 6, 7, 8]}"})"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        answerWith(c.response);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // Two seconds of silence end the wait, long before the stall would.
        const auto response = HttpJson::get(at("/half"), {}, 2000);
        // The limit lies between the 2-second time-out and the 10-second stall, leaving slack for
        // a slow machine while still telling the two apart.
        EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 8000.0);
        // The status survives because the headers did arrive. The partial body is withheld, so
        // half a document cannot be mistaken for a whole one.
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.error, "the answer from 127.0.0.1 was cut short");
        EXPECT_EQ(response.body, "");
        EXPECT_TRUE(response.json.isVoid());
        EXPECT_EQ(response.describeError(), response.error);
    }
}

TEST_F(HttpJsonTest, ASilentServerFailsAfterTheTimeOut)
{
    answerWith(R"({"silent": true, "delayMs": 10000})");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto response = HttpJson::get(at("/silent"), {}, 500);
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    // Slightly under the 500 ms asked for, to allow for timer inaccuracy.
    EXPECT_GE(took, 480.0);
    // The server would answer after 10 s: anything well short of that is the time-out.
    EXPECT_LT(took, 8000.0);
    EXPECT_EQ(response.status, 0);
    // The same text as for a refused connection: a caller cannot tell the two apart by the error.
    EXPECT_EQ(response.error, "could not reach 127.0.0.1");
}

TEST_F(HttpJsonTest, DeepOrHugeBodiesNeverReachTheParser)
{
    // Depth 3 gives "[[[]]]", so the length is twice the depth.
    const auto nested = [](int depth)
    { return juce::String::repeatedString("[", depth) + juce::String::repeatedString("]", depth); };

    answerWith(R"({"body": )" + jsonText(nested(100000)) + "}");
    auto response = HttpJson::get(at("/deep"), {}, 5000);
    EXPECT_EQ(response.status, 200);
    // The text is delivered in full, 2 x 100000 characters; just the parsed value is left void.
    EXPECT_EQ(response.body.length(), 200000);
    EXPECT_TRUE(response.json.isVoid());

    // Depth is counted outside strings only.
    EXPECT_TRUE(HttpJson::parseJson(nested(512)).isArray());
    EXPECT_TRUE(HttpJson::parseJson(nested(513)).isVoid());
    EXPECT_TRUE(HttpJson::parseJson("[\"" + juce::String::repeatedString("[", 1000) + "\"]").isArray());

    // 16 bytes repeated 2162688 times make 34603008 bytes, 1 MiB over the limit of 33554432. The
    // status is kept, but the body is dropped and the error set.
    answerWith(R"({"bodyRepeat": ["0123456789abcdef", 2162688]})"); // 33 MiB
    response = HttpJson::get(at("/huge"), {}, 10000);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.error, "the answer from 127.0.0.1 is larger than 32 MiB");
    EXPECT_EQ(response.body, "");

    answerWith(R"({"bodyRepeat": ["0123456789abcdef", 1048576]})"); // 16 MiB is fine
    response = HttpJson::get(at("/big"), {}, 10000);
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.body.length(), 16 * 1024 * 1024);
}

TEST_F(HttpJsonTest, AThreadAskedToExitStopsWaiting)
{
    answerWith(R"({"silent": true, "delayMs": 30000})");

    // Makes the blocking call on a thread of its own and keeps the response as a member. That
    // member is read only after stopThread has returned, when the thread no longer writes to it.
    struct Caller : juce::Thread
    {
        Caller(juce::URL target) : juce::Thread("http caller"), url(std::move(target)) {}
        void run() override { response = HttpJson::get(url, {}, 30000); }
        juce::URL url;
        HttpJson::Response response;
    } caller(at("/silent"));

    caller.startThread();
    // Gives the request time to get under way, so that the exit request meets a call that is
    // already waiting.
    juce::Thread::sleep(300);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // stopThread would kill the thread after this long; it must end on its own first.
    EXPECT_TRUE(caller.stopThread(5000));
    // Well under both the 5 seconds allowed to stopThread and the call's own 30-second time-out,
    // so neither can be what ended the wait.
    EXPECT_LT(juce::Time::getMillisecondCounterHiRes() - started, 4000.0);
    EXPECT_EQ(caller.response.status, 0);
    EXPECT_NE(caller.response.error, "");
}

TEST(HttpJsonBody, AnyBytesBecomeTextAndAtMostJson)
{
    struct Case
    {
        // A std::string with an explicit length, because one case contains a zero byte that would
        // end a C string early.
        std::string bytes;
        // Each invalid byte is replaced separately: the three bytes of the surrogate give three
        // replacement characters and the overlong slash gives two. A zero byte is replaced as
        // well. The literal "b" stands apart because it would otherwise be read as another digit
        // of the hex escape before it.
        const char* text;
    } cases[] = {
        {"caf\xc3\xa9", "caf\xc3\xa9"},
        {"caf\xe9!", "caf\xef\xbf\xbd!"},
        {std::string("a\0b", 3), "a\xef\xbf\xbd"
                                 "b"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"}, // a surrogate is no character
        {"\xf0\x9f\x8e\xa7", "\xf0\x9f\x8e\xa7"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"}, // an overlong slash
    };
    for (const auto& c : cases)
        EXPECT_EQ(HttpJson::bodyText(c.bytes.data(), c.bytes.size()), juce::String::fromUTF8(c.text)) << c.bytes;

    // Beyond the fixed cases, feeds seeded mutations to the service-answer fuzz target; the count
    // then shows that the run was not cut short.
    const auto summary = fuzz::runSeededMutations(fuzz::serviceAnswer, 20000);
    EXPECT_GT(summary.inputs, 20000);
}

// TLS through stunnel in front of the fake service, with a private certificate
// authority handed over through the test seam.
class HttpJsonTlsTest : public HttpJsonTest
{
protected:
    // The roots file is set through a free function and not on an object, so it would carry over
    // into later tests. TearDown also runs when an ASSERT has ended the test early.
    void TearDown() override { httpJsonTesting::setRootsFile({}); }
};

TEST_F(HttpJsonTlsTest, TrustsOnlyTheGivenAuthorityAndNeverDropsToPlainHttp)
{
    peers::TestCertificates certificates;
    ASSERT_TRUE(certificates.isReady()) << certificates.failure;
    // Both tunnels lead to the same service, so a difference in outcome comes from the certificate
    // alone.
    peers::Stunnel signedTunnel(certificates.signedCert(), certificates.signedKey(), service->port());
    peers::Stunnel selfSignedTunnel(certificates.selfSignedCert(), certificates.selfSignedKey(), service->port());
    ASSERT_TRUE(signedTunnel.isUp() && selfSignedTunnel.isUp());

    // This address goes straight to the service over plain HTTP, past the tunnels.
    const auto plain = jsonText(service->origin() + "/plain");
    service->setScenario(R"({"routes": [
        {"path": "/secure", "responses": [{"body": "{\"secure\": true}"}]},
        {"path": "/downgrade", "responses": [{"status": 302, "headers": [["Location", )" +
                         plain + R"(]]}]},
        {"path": "/plain", "responses": [{"body": "{\"plain\": true}"}]}]})");
    const auto https = [](const peers::Stunnel& tunnel, const char* path)
    { return juce::URL("https://localhost:" + juce::String(tunnel.port()) + path); };

    // The system's authorities do not know ours.
    EXPECT_EQ(HttpJson::get(https(signedTunnel, "/secure"), {}, 5000).error, "could not reach localhost");

    httpJsonTesting::setRootsFile(certificates.caFile());
    const auto secure = HttpJson::get(https(signedTunnel, "/secure"), {}, 5000);
    EXPECT_EQ(secure.error, "");
    EXPECT_TRUE((bool)secure.json["secure"]);

    // Still refused with the private authority in place, as this certificate was not signed by it.
    EXPECT_EQ(HttpJson::get(https(selfSignedTunnel, "/secure"), {}, 5000).error, "could not reach localhost");

    // Drops the /secure request from the log, so that the count below covers the downgrade alone.
    service->clearLog();
    const auto downgrade = HttpJson::get(https(signedTunnel, "/downgrade"), {}, 5000);
    EXPECT_EQ(downgrade.status, 302);
    // Just /downgrade was asked for. Had the redirect to plain HTTP been followed, /plain would be
    // the second entry.
    EXPECT_EQ(service->requests().size(), 1u);
}
} // namespace
} // namespace zorvan
