/*
 * Runs a Python web service as a child process and talks to it through two files in a temporary
 * folder. The scenario file carries the answers to the service, and the log file carries the
 * received requests back. The child prints its port as its first line, and until that has been
 * read the port stays 0 and the service counts as not up.
 */
#include "tests/services/FakeService.h"

namespace zorvan::testkit
{
juce::String FakeService::Request::header(const juce::String& name) const
{
    for (const auto& [key, value] : headers)
        if (key.equalsIgnoreCase(name))
            return value;
    return {};
}

bool FakeService::Request::hasHeader(const juce::String& name) const
{
    // Tells a missing header from one with an empty value, which header() cannot.
    for (const auto& entry : headers)
        if (entry.first.equalsIgnoreCase(name))
            return true;
    return false;
}

juce::String FakeService::Request::query(const juce::String& name) const
{
    // Split first and decoded afterwards, so an escaped separator stays in its value: "?a=x%26y"
    // gives "x&y" for "a".
    const auto text = target.fromFirstOccurrenceOf("?", false, false);
    for (const auto& pair : juce::StringArray::fromTokens(text, "&", ""))
        if (juce::URL::removeEscapeChars(pair.upToFirstOccurrenceOf("=", false, false)) == name)
            return juce::URL::removeEscapeChars(pair.fromFirstOccurrenceOf("=", false, false));
    return {};
}

FakeService::FakeService()
{
    // Both files must exist before the child is started with their paths.
    setScenario(R"({"routes": []})");
    folder.file("log.jsonl").create();
    if (!process.start({fixtures::findOnPath("python3"), ZORVAN_FAKE_SERVICE_SCRIPT,
                        folder.file("scenario.json").getFullPathName(), folder.file("log.jsonl").getFullPathName()}))
        return;
    juce::MemoryBlock output;
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (juce::Time::getMillisecondCounter() < deadline && process.isRunning())
    {
        process.readAvailable(output);
        // The number is read only once its line is complete; otherwise "51" could be taken from a
        // half-read "51234".
        const auto text = output.toString();
        if (text.containsChar('\n'))
        {
            listenPort = text.upToFirstOccurrenceOf("\n", false, false).trim().getIntValue();
            return;
        }
        juce::Thread::sleep(10);
    }
}

FakeService::~FakeService()
{
    // Stops the child before the folder holding its files is destroyed.
    process.kill();
}

// The text is pasted in unchecked, so it must be valid JSON. The constructor uses generation 1, so
// a test's first scenario is generation 2.
void FakeService::setScenario(const juce::String& json)
{
    // Written whole and renamed into place, so the service never reads half of it; the
    // generation tells the service a new scenario from the one it has.
    folder.file("scenario.json")
        .replaceWithText(R"({"generation": )" + juce::String(++scenarioGeneration) + R"(, "scenario": )" + json + "}");
}

std::vector<FakeService::Request> FakeService::requests() const
{
    std::vector<Request> found;
    juce::StringArray lines;
    // The whole log is read again on every call, one JSON object per line.
    folder.file("log.jsonl").readLines(lines);
    for (const auto& line : lines)
    {
        if (line.trim().isEmpty())
            continue;
        const auto entry = juce::JSON::parse(line);
        Request request;
        request.method = entry["method"].toString();
        request.target = entry["target"].toString();
        request.path = entry["path"].toString();
        request.body = entry["body"].toString();
        request.ms = (double)entry["ms"];
        request.port = (int)entry["port"];
        if (const auto* headers = entry["headers"].getArray())
            for (const auto& header : *headers)
                request.headers.emplace_back(header[0].toString(), header[1].toString());
        found.push_back(std::move(request));
    }
    return found;
}

void FakeService::clearLog()
{
    folder.file("log.jsonl").replaceWithText({});
}

juce::String jsonText(const juce::String& text)
{
    return juce::JSON::toString(juce::var(text));
}

juce::String reply(int status, const juce::String& body, const juce::String& moreMembers)
{
    // The body becomes a JSON string inside the response; further members come without a leading
    // comma.
    return "{\"status\": " + juce::String(status) + ", \"body\": " + jsonText(body) +
           (moreMembers.isEmpty() ? juce::String() : ", " + moreMembers) + "}";
}

juce::String replyJson(int status, const juce::var& document, const juce::String& moreMembers)
{
    // Encoded twice: the document becomes one-line text, which reply() then quotes.
    return reply(status, juce::JSON::toString(document, true), moreMembers);
}
} // namespace zorvan::testkit
