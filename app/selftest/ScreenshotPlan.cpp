/*
 * Turns environment variables into the settings of a screenshot run: fromEnvironment reads them,
 * and from applies the rules for tracks and delay.
 */
#include "app/selftest/ScreenshotPlan.h"

namespace zorvan::selftest
{
namespace
{
// Only the exact text "1" switches a flag on; an unset variable counts as "0".
bool flag(const char* name)
{
    return juce::SystemStats::getEnvironmentVariable(name, "0") == "1";
}
} // namespace

juce::StringArray ScreenshotPlan::splitTracks(const juce::String& trackList)
{
    if (trackList.isEmpty())
        return {};
    auto pieces = juce::StringArray::fromTokens(trackList, "|", "");
    // Keeps the first maximumTracks pieces. removeRange clips its range to the array, so a shorter
    // list is left unchanged.
    pieces.removeRange(maximumTracks, pieces.size());
    for (auto& piece : pieces)
        piece = piece.trim();
    return pieces;
}

int ScreenshotPlan::delayFor(const juce::String& delay, bool withTracks)
{
    if (!withTracks)
        return 2500;
    // getIntValue gives 0 for text without a leading number, so "abc" and "3000" both become 5000,
    // while "20000" stays 20000.
    return juce::jmax(5000, delay.getIntValue());
}

ScreenshotPlan ScreenshotPlan::from(const juce::String& trackList, const juce::String& delay, bool layouts, bool skins,
                                    bool transitions, bool actionTest)
{
    ScreenshotPlan plan;
    plan.tracks = splitTracks(trackList);
    // The tracks must be split first, since the delay depends on whether there are any.
    plan.delayMs = delayFor(delay, !plan.tracks.isEmpty());
    plan.layouts = layouts;
    plan.skins = skins;
    plan.transitions = transitions;
    plan.actionTest = actionTest;
    return plan;
}

ScreenshotPlan ScreenshotPlan::fromEnvironment()
{
    return from(juce::SystemStats::getEnvironmentVariable("ZORVAN_SHOT_TRACKS", {}),
                juce::SystemStats::getEnvironmentVariable("ZORVAN_SHOT_DELAY_MS", "20000"), flag("ZORVAN_SHOT"),
                flag("ZORVAN_SHOT_SKINS"), flag("ZORVAN_SHOT_TRANSITIONS"), flag("ZORVAN_ACTION_TEST"));
}

bool quitWhenShotRunEnds()
{
    return flag("ZORVAN_SHOT_QUIT");
}
} // namespace zorvan::selftest
