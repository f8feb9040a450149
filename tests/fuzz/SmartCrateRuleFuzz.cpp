// Smart-crate rules are typed by the user and read back from the library file.
#include "engine/library/database/SmartCrateFilter.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorvan::fuzz
{
namespace
{
int run(const uint8_t* data, size_t size)
{
    // A juce::String holds valid UTF-8 by contract (broken sequences make it read past its end),
    // and every rule reaches the filter as one: typed, or read back as text from the library.
    const auto* bytes = reinterpret_cast<const char*>(data);
    if (!juce::CharPointer_UTF8::isValidString(bytes, (int)size))
        return 0;
    const auto rule = juce::String::fromUTF8(bytes, (int)size);
    juce::String error;
    const auto filter = SmartCrateFilter::parse(rule, error);
    TrackLibrary::LibraryTrack track;
    track.path = "/media/dj/STICK/Music/Artist/Title.mp3";
    track.title = "Title";
    track.artist = "Artist";
    track.genre = "Deep House";
    track.camelotKey = "8A";
    track.analysedBpm = 124.0;
    track.durationSeconds = 300.0;
    filter.matches(track);
    track = {};
    filter.matches(track);
    return 0;
}

std::vector<std::string> seeds()
{
    return {"bpm >= 120 and genre contains house",
            "(bpm > 100 or bpm < 80) and not genre = house",
            "title = 'My Song' or artist startswith \"The\"",
            "key = 8a and duration <= 360.5 or path endswith .flac",
            "not (source != serato and file contains /Music/)",
            "tempo <> 1.5e3 AND length > .5"};
}
} // namespace

const Target smartCrateRule{"smart_crate_rule", &run, &seeds};
} // namespace zorvan::fuzz
