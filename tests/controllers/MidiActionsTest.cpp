/*
 * Checks the tables of controller actions and the id strings made from them. Deck and mixer rows
 * hold only a suffix such as "playpause", which a full id puts after "deck1." or "mixer.deck1.",
 * while global rows hold the whole id. The tests go from the raw tables to find(), then to the
 * flat list of knownActions(), and last to the wording of describeAction().
 */
#include "engine/controllers/MidiActions.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace zorvan
{
namespace
{
TEST(MidiActions, TablesHaveTheirSizesAndNoRepeatedIds)
{
    // These sizes fix the length and the indexes of the flat list tested further down, so a new
    // row means changing the numbers there too.
    EXPECT_EQ(midiActions::deck().size(), 75u);
    EXPECT_EQ(midiActions::mixerChannel().size(), 7u);
    EXPECT_EQ(midiActions::global().size(), 21u);

    for (const auto* table : {&midiActions::deck(), &midiActions::mixerChannel(), &midiActions::global()})
    {
        // The set starts empty for each table: a repeat fails only within one table, because the
        // prefix keeps equal suffixes of two tables apart.
        std::set<std::string> seen;
        for (const auto& row : *table)
            EXPECT_TRUE(seen.insert(row.id).second) << "repeated id " << row.id;
    }
}

TEST(MidiActions, FindResolvesWholeIdsToTheirRows)
{
    struct Case
    {
        const char* id;
        const char* expectedSuffix; // null: not found
        midiActions::Control control;
    };
    const Case cases[] = {
        {"deck1.playpause", "playpause", midiActions::trigger},
        {"deck4.mode.sampler", "mode.sampler", midiActions::trigger},
        {"deck2.jog", "jog", midiActions::relative},
        {"deck3.jog.touch", "jog.touch", midiActions::held},
        {"deck1.hotcue.8", "hotcue.8", midiActions::held},
        {"deck2.pad.shift.3", "pad.shift.3", midiActions::held},
        {"deck1.pitch", "pitch", midiActions::absolute},
        {"mixer.deck4.cue.set", "cue.set", midiActions::held},
        {"mixer.deck1.volume", "volume", midiActions::absolute},
        {"mixer.crossfader", "mixer.crossfader", midiActions::absolute},
        {"mixer.crossfader.nudge", "mixer.crossfader.nudge", midiActions::relative},
        {"browser.panel", "browser.panel", midiActions::trigger},
        // Unknown: deck number out of range, empty suffix, a deck suffix under the
        // mixer prefix, wrong case, a "#" placeholder, leftovers.
        {"deck5.play", nullptr, midiActions::trigger},
        {"deck0.play", nullptr, midiActions::trigger},
        {"deck10.play", nullptr, midiActions::trigger},
        {"deck1.", nullptr, midiActions::trigger},
        {"deck1", nullptr, midiActions::trigger},
        {"mixer.deck1.pitch", nullptr, midiActions::trigger},
        {"mixer.deck5.volume", nullptr, midiActions::trigger},
        {"Deck1.play", nullptr, midiActions::trigger},
        {"deck1.PLAY", nullptr, midiActions::trigger},
        {"deck#.play", nullptr, midiActions::trigger},
        {"deck1.play ", nullptr, midiActions::trigger},
        {"mixer.deck1", nullptr, midiActions::trigger},
        {"", nullptr, midiActions::trigger},
        {"app.keyboard", nullptr, midiActions::trigger},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.id);
        const auto* row = midiActions::find(c.id);
        if (c.expectedSuffix == nullptr)
        {
            // For ids that must not resolve, the control column of the case is filler and is not
            // compared.
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        // The row carries the suffix alone, so "deck4.mode.sampler" yields "mode.sampler" and the
        // deck number has to come from the id itself.
        EXPECT_STREQ(row->id, c.expectedSuffix);
        EXPECT_EQ(row->control, c.control);
    }
}

TEST(MidiActions, KnownActionsListsEveryIdOnceInOfferOrder)
{
    const auto& ids = midiActions::knownActions();
    // Four decks of 75 rows, four mixer channels of 7 and 21 global rows: 300 + 28 + 21 = 349.
    ASSERT_EQ(ids.size(), 349);
    EXPECT_EQ(ids[0], "deck1.playpause");
    EXPECT_EQ(ids[74], "deck1.mode.sampler");
    EXPECT_EQ(ids[75], "deck2.playpause");
    // The mixer ids begin after the 4 * 75 = 300 deck ids and end at 300 + 28 - 1 = 327.
    EXPECT_EQ(ids[300], "mixer.deck1.volume");
    EXPECT_EQ(ids[327], "mixer.deck4.cue.set");
    EXPECT_EQ(ids[328], "mixer.crossfader");
    EXPECT_EQ(ids[348], "browser.panel");

    std::set<juce::String> unique;
    for (const auto& id : ids)
    {
        EXPECT_TRUE(unique.insert(id).second) << id;
        EXPECT_NE(midiActions::find(id), nullptr) << id;
    }
    // The addresses are compared, not the contents, so a list rebuilt on each call would fail
    // here.
    EXPECT_EQ(&ids, &midiActions::knownActions()) << "built once";
}

TEST(MidiActions, DescribeActionReadsIdsAsWords)
{
    // An unknown suffix under a valid deck or mixer prefix keeps the "Deck C:" part and then
    // spells out the whole id. Without a valid prefix the dots become spaces and the first letter
    // is raised.
    const std::pair<const char*, const char*> cases[] = {
        {"deck1.playpause", "Deck A: play or pause"},
        {"deck4.hotcue.3", "Deck D: pad 3 (hot cue, roll, slice or sample)"},
        {"mixer.deck2.eq.low", "Mixer B: EQ low"},
        {"mixer.deck3.cue", "Mixer C: cue this channel to the headphones"},
        {"mixer.crossfader", "Crossfader"},
        {"browser.load.3", "Browser: load deck C"},
        {"browser.double.2", "Instant double onto deck B"},
        {"deck3.foo.bar", "Deck C: deck3 foo bar"},
        {"mixer.deck1.pitch", "Mixer A: mixer deck1 pitch"},
        {"deck5.play", "Deck5 play"},
        {"app.keyboard", "App keyboard"},
        {"", ""},
    };
    for (const auto& [id, words] : cases)
        EXPECT_EQ(midiActions::describeAction(id), juce::String(words)) << id;
}
} // namespace
} // namespace zorvan
