// The web-service work that grows with the library or the answer: finding the local file
// behind a streaming track among 50,000 tracks, and reading a 1 MiB JSON:API answer.
#include "engine/services/http/HttpJson.h"
#include "engine/services/streaming/StreamingLibrary.h"

#include <benchmark/benchmark.h>

using namespace zorvan;

namespace
{
const char* const words[] = {"night", "summer", "love", "city", "fire",  "dream", "river", "light",
                             "heart", "gold",   "wild", "blue", "storm", "dance", "ghost", "echo"};

// Builds repeatable text without a random generator: the remainder modulo 16 picks a word, then
// the quotient plus a step that grows with i feeds the next pick. wordsFor(0, 3) goes 0, 3, 10 and
// gives "night city wild". The number must not be negative, or the remainder would index before
// the table.
juce::String wordsFor(int number, int count)
{
    juce::StringArray picked;
    for (int i = 0; i < count; ++i)
    {
        picked.add(words[number % 16]);
        number = number / 16 + i * 7 + 3;
    }
    return picked.joinIntoString(" ");
}

// Track 0 becomes "The light city feat. Someone" with "night city wild (Original Mix)". The
// featured-artist and mix suffixes fall on every 5th and every 3rd track, so both meet on every
// 15th.
std::vector<TrackLibrary::LibraryTrack> localLibrary(int size)
{
    std::vector<TrackLibrary::LibraryTrack> tracks((size_t)size);
    for (int i = 0; i < size; ++i)
    {
        auto& track = tracks[(size_t)i];
        track.path = "/music/" + juce::String(i) + ".mp3";
        track.artist = "The " + wordsFor(i * 31 + 7, 2) + (i % 5 == 0 ? " feat. Someone" : "");
        track.title = wordsFor(i, 3) + (i % 3 == 0 ? " (Original Mix)" : "");
    }
    return tracks;
}

// No ISRC to go by: every local track is scored, and the best is found at the end.
void findLocalCounterpartAmong50000(benchmark::State& state)
{
    auto tracks = localLibrary(50000);
    // The counterpart replaces the last generated track, so a front-to-back scan passes 49,999
    // others first. Its title lacks the wanted "(Radio Edit)", so the two titles are not equal as
    // plain text.
    tracks.back().artist = "Daft Punk";
    tracks.back().title = "One More Time";
    StreamingTrack wanted;
    wanted.uri = {"tidal", "track", "1"};
    wanted.artist = "Daft Punk";
    wanted.title = "One More Time (Radio Edit)";
    for (auto _ : state)
        benchmark::DoNotOptimize(findLocalCounterpart(tracks, wanted));
    state.SetItemsProcessed(state.iterations() * (int64_t)tracks.size());
}
BENCHMARK(findLocalCounterpartAmong50000)->Unit(benchmark::kMillisecond);

// A search answer with its included tracks, artists and albums, about 1 MiB.
juce::String jsonApiAnswer()
{
    juce::String related, included;
    int n = 0;
    // Counts the included objects alone; the id list in related comes on top of the 1 MiB.
    while (included.length() < 1024 * 1024)
    {
        const juce::String id(++n);
        related << (n > 1 ? "," : "") << R"({"id":")" << id << R"(","type":"tracks"})";
        // The remainder keeps the isrc's tail at four digits, 1000 to 9999. Ids "a" and "b" plus n
        // tie a track to the artist and album added in the same round.
        included << (n > 1 ? "," : "") << R"({"type":"tracks","id":")" << id << R"(","attributes":{"title":")"
                 << wordsFor(n, 3) << R"(","isrc":"USRC1760)" << (1000 + n % 9000)
                 << R"(","duration":"PT3M25S","bpm":124.5,"key":"Am","availability":["STREAM"]},)"
                 << R"("relationships":{"artists":{"data":[{"id":"a)" << id << R"("}]},"albums":{"data":[{"id":"b)"
                 << id << R"("}]}}},{"type":"artists","id":"a)" << id << R"(","attributes":{"name":")"
                 << wordsFor(n * 3, 2) << R"("}},{"type":"albums","id":"b)" << id << R"(","attributes":{"name":")"
                 << wordsFor(n * 5, 2) << R"("}})";
    }
    return R"({"data":{"type":"searchresults","id":"q","relationships":{"tracks":{"data":[)" + related +
           R"(]}}},"included":[)" + included + R"(],"links":{"next":"/v2/searchresults/q?page[cursor]=abc"}})";
}

void parseJsonApiAnswerOf1MiB(benchmark::State& state)
{
    // Built once, before the timed loop, so the figure holds parsing alone.
    const auto body = jsonApiAnswer();
    for (auto _ : state)
        benchmark::DoNotOptimize(HttpJson::parseJson(body));
    state.SetBytesProcessed(state.iterations() * (int64_t)body.getNumBytesAsUTF8());
}
BENCHMARK(parseJsonApiAnswerOf1MiB)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
