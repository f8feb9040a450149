#pragma once

#include "engine/foundation/ToolProcess.h"
#include "tests/support/TestSupport.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zorvan::testkit
{
// A stand-in web service on 127.0.0.1 (tests/services/fake_service.py, run by python3)
// that answers from a scenario the test writes and logs every request it gets. The
// scenario format is described at the top of the script.
class FakeService
{
public:
    struct Request
    {
        juce::String method;
        juce::String target; // the raw request target: path and query as sent
        juce::String path;
        std::vector<std::pair<juce::String, juce::String>> headers; // in arrival order
        juce::String body;
        double ms = 0.0; // arrival, ms since 1970
        int port = 0;

        // The first header of that name (any case); empty when none.
        juce::String header(const juce::String& name) const;
        bool hasHeader(const juce::String& name) const;
        // The decoded value of a query parameter; empty when none.
        juce::String query(const juce::String& name) const;
    };

    FakeService();
    ~FakeService();

    bool isUp() const { return listenPort > 0; }
    int port() const { return listenPort; }
    juce::String origin() const { return "http://127.0.0.1:" + juce::String(listenPort); }

    // Replaces the scenario (a JSON text); its answer counters start over.
    void setScenario(const juce::String& json);

    std::vector<Request> requests() const;
    void clearLog();

private:
    TempFolder folder;
    ToolProcess process;
    int listenPort = 0;
    int scenarioGeneration = 0;
};

// JSON text of a string value, quoted and escaped, for building scenarios.
juce::String jsonText(const juce::String& text);

// A scenario response: the status, the body text, and any further members of the
// response object (such as R"("headers": [["Retry-After", "30"]])").
juce::String reply(int status, const juce::String& body, const juce::String& moreMembers = {});

// A scenario response whose body is this value as JSON.
juce::String replyJson(int status, const juce::var& document, const juce::String& moreMembers = {});
} // namespace zorvan::testkit
