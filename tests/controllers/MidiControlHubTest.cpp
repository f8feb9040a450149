/*
 * Drives the control hub with made-up MIDI messages and checks what reaches the application. A
 * HubRig feeds messages as an input would, moves a clock by hand, and hands back on take() the
 * actions delivered since the last call. The tests follow a message through binding lookup,
 * release rules, the joining of 14-bit pairs and the summing of relative steps, then through
 * learning, logging and the monitor. Delivery is posted to the message thread, so nothing arrives
 * until take() or drainMessages() runs the queue. The mapping file outlives a rig, which is why it
 * is removed before each test.
 */
#include "engine/controllers/MidiControlHub.h"
#include "tests/controllers/ControllerTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using controllertest::binding;
using controllertest::Delivered;
using controllertest::drainMessages;
using controllertest::HubRig;
using K = MidiBinding;
using M = juce::MidiMessage;

// A velocity of 0 makes a note-on that MIDI treats as a release, and several tests use it that
// way.
M on(int channel, int note, int velocity = 127)
{
    return M::noteOn(channel, note, (juce::uint8)velocity);
}
M off(int channel, int note)
{
    return M::noteOff(channel, note);
}
M cc(int channel, int number, int value)
{
    return M::controllerEvent(channel, number, value);
}

// Every test starts from an empty mapping file.
class MidiHub : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This check has to come before the deletions, which act on whatever file the default path
        // names.
        testkit::expectPrivateHome();
        MidiMap::getDefaultFile().deleteFile();
        // The copy set aside by the unreadable-file test would otherwise still be there for later
        // tests.
        MidiMap::getDefaultFile().getSiblingFile("midi-mapping-unreadable.xml").deleteFile();
    }
};

// A release reaches only held actions. For triggers, faders and unknown ids it is dropped, or
// letting go of a button would fire the action again or throw a fader to 0.
TEST_F(MidiHub, ReleaseRulesFollowTheActionClass)
{
    auto unknownTouch = binding(K::note, 1, 5, "app.pad.touch");
    struct Case
    {
        const char* name;
        MidiBinding b;
        std::vector<M> messages;
        Delivered expected;
    };
    // What counts as a release depends on the control and the action: a controller at 0 is dropped
    // on a trigger, but on a fader 0 is a real position and is delivered, as is a pitch bend at 0.
    // On a trigger any value above 0 passes, so 1 arrives as 1/127.
    const Case cases[] = {
        {"trigger note", binding(K::note, 1, 11, "deck1.play"), {on(1, 11), off(1, 11)}, {{"deck1.play", 1.0f}}},
        {"held note",
         binding(K::note, 1, 21, "deck1.censor"),
         {on(1, 21), off(1, 21), on(1, 21, 0)},
         {{"deck1.censor", 1.0f}, {"deck1.censor", 0.0f}, {"deck1.censor", 0.0f}}},
        {"unknown .touch", unknownTouch, {on(1, 5), off(1, 5)}, {{"app.pad.touch", 1.0f}, {"app.pad.touch", 0.0f}}},
        {"unknown button", binding(K::note, 1, 6, "app.thing"), {on(1, 6), off(1, 6)}, {{"app.thing", 1.0f}}},
        {"controller on a trigger",
         binding(K::cc, 1, 20, "deck1.playpause"),
         {cc(1, 20, 127), cc(1, 20, 0), cc(1, 20, 1)},
         {{"deck1.playpause", 1.0f}, {"deck1.playpause", 1.0f / 127}}},
        {"button on a fader",
         binding(K::note, 1, 7, "mixer.crossfader"),
         {on(1, 7), off(1, 7)},
         {{"mixer.crossfader", 1.0f}}},
        {"fader at 0", binding(K::cc, 1, 8, "mixer.crossfader"), {cc(1, 8, 0)}, {{"mixer.crossfader", 0.0f}}},
        {"pitch bend at 0", binding(K::pitchbend, 2, 0, "deck2.pitch"), {M::pitchWheel(2, 0)}, {{"deck2.pitch", 0.0f}}},
        {"other channel", binding(K::note, 1, 11, "deck1.play"), {on(2, 11)}, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new hub for each case, so no remembered controller value carries over to the next row.
        HubRig rig;
        rig.setBindings({c.b});
        for (const auto& m : c.messages)
            rig.feed(m);
        const auto got = rig.take();
        // The sizes must agree before the loop, which uses one index for both lists.
        ASSERT_EQ(got.size(), c.expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ(got[i].first, c.expected[i].first);
            EXPECT_FLOAT_EQ(got[i].second, c.expected[i].second);
        }
    }
}

TEST_F(MidiHub, FirstBindingThatMatchesWins)
{
    HubRig rig;
    // Two bindings on one control cannot come from MidiMap::add, which moves the control, but a
    // map set directly can hold them. Then the order in the list decides, and only one action
    // fires.
    rig.setBindings({binding(K::note, 1, 11, "deck1.play"), binding(K::note, 1, 11, "deck2.play")});
    rig.feed(on(1, 11));
    EXPECT_EQ(rig.take(), (Delivered{{"deck1.play", 1.0f}}));
}

TEST_F(MidiHub, RelativeStepsAreSummedWhileTheMessageThreadIsBusy)
{
    HubRig rig;
    rig.setBindings({binding(K::relcc, 1, 33, "deck1.jog"), binding(K::relcc, 1, 34, "browser.scroll")});

    // No take() runs between these messages, so the steps pile up for each action: twenty of +1
    // for the jog, and (62 - 64) + (63 - 64) = -3 for the scroll.
    for (int i = 0; i < 20; ++i)
        rig.feed(cc(1, 33, 65));
    rig.feed(cc(1, 34, 62));
    rig.feed(cc(1, 33, 64)); // a step of 0 is not delivered
    rig.feed(cc(1, 34, 63));
    EXPECT_EQ(rig.take(), (Delivered{{"deck1.jog", 20.0f}, {"browser.scroll", -3.0f}}));

    rig.feed(cc(1, 33, 63));
    EXPECT_EQ(rig.take(), (Delivered{{"deck1.jog", -1.0f}})) << "a later flush starts from nothing";

    // onRelative sees every step first, on the input thread; true consumes it.
    Delivered offered;
    rig.hub.onRelative = [&](const juce::String& action, float step)
    {
        offered.emplace_back(action, step);
        return action == "deck1.jog";
    };
    rig.feed(cc(1, 33, 66));
    rig.feed(cc(1, 34, 66));
    // Checked before take(), which shows that the hook runs inside feed() and does not wait for
    // the message thread.
    EXPECT_EQ(offered, (Delivered{{"deck1.jog", 2.0f}, {"browser.scroll", 2.0f}}));
    // Only the scroll step is left, since returning true kept the jog step out of the sum.
    EXPECT_EQ(rig.take(), (Delivered{{"browser.scroll", 2.0f}}));
}

// Controllers 0 to 31 can have a fine part 32 numbers higher, so 39 refines 7. The coarse value is
// delivered at once and the joined value follows, so a fader without a fine part never waits for
// one.
TEST_F(MidiHub, FourteenBitPairsJoinWithinTheirWindow)
{
    HubRig rig;
    rig.setBindings({binding(K::cc, 1, 7, "mixer.deck1.volume")});

    rig.feed(cc(1, 7, 100));
    rig.advance(10);
    rig.feed(cc(1, 39, 64));
    // The joined position is 100 * 128 + 64 = 12864 out of 16383, about 0.785, where the coarse
    // part alone gave 0.787.
    EXPECT_EQ(rig.take(), (Delivered{{"mixer.deck1.volume", 100.0f / 127.0f},
                                     {"mixer.deck1.volume", (100 * 128 + 64) / 16383.0f}}));

    // A pause of one second separates the sections, so a fine part cannot join a coarse value from
    // the section before.
    rig.advance(1000);
    rig.feed(cc(1, 7, 0));
    rig.advance(10);
    rig.feed(cc(1, 39, 0));
    EXPECT_EQ(rig.take(), (Delivered{{"mixer.deck1.volume", 0.0f}, {"mixer.deck1.volume", 0.0f}}))
        << "the bottom of a 14-bit fader still arrives";

    rig.advance(1000);
    rig.feed(cc(1, 7, 50));
    rig.advance(80);
    rig.feed(cc(1, 39, 64));
    EXPECT_EQ(rig.take(), (Delivered{{"mixer.deck1.volume", 50.0f / 127.0f}}))
        << "a fine part 80 ms late is matched on its own and finds nothing";

    // A fine controller bound as relative narrows the window to 3 ms.
    rig.setBindings({binding(K::cc, 1, 7, "mixer.deck1.volume"), binding(K::relcc, 1, 39, "deck1.jog")});
    rig.advance(1000);
    rig.feed(cc(1, 7, 50));
    rig.advance(10);
    rig.feed(cc(1, 39, 65));
    EXPECT_EQ(rig.take(), (Delivered{{"mixer.deck1.volume", 50.0f / 127.0f}, {"deck1.jog", 1.0f}}));
    rig.advance(1000);
    rig.feed(cc(1, 7, 50));
    rig.advance(3);
    rig.feed(cc(1, 39, 65));
    EXPECT_EQ(rig.take(),
              (Delivered{{"mixer.deck1.volume", 50.0f / 127.0f}, {"mixer.deck1.volume", (50 * 128 + 65) / 16383.0f}}));
}

TEST_F(MidiHub, RelativePairsStepByTheirFourteenBitChange)
{
    HubRig rig;
    auto wheel = binding(K::relcc, 2, 10, "deck2.jog");
    wheel.relativeMode = K::pair14;
    wheel.max = 0.5f;
    rig.setBindings({wheel});

    // The coarse part has to come first, with the fine part 1 ms later, inside the joining window.
    // The 100 ms before it keep one pair from mixing with the next.
    const auto pair = [&](int coarse, int fine)
    {
        rig.advance(100);
        rig.feed(cc(2, 10, coarse));
        rig.advance(1);
        rig.feed(cc(2, 42, fine));
    };
    pair(64, 0); // only remembered
    pair(64, 10);
    pair(0, 5); // wraps: 5 - 8202
    // The first pair, 64 * 128 = 8192, only sets the start. The max of 0.5 halves each step after
    // it, and the sum arrives as a single delivery of 4095.5.
    pair(127, 127);
    // Steps 10, then 5 - 8202 read the short way round (+8187), then 16383 - 5 (-6).
    EXPECT_EQ(rig.take(), (Delivered{{"deck2.jog", 5.0f + 4093.5f - 3.0f}}));
}

// An action accepts only controls that can drive it: a relative one needs a controller, and a held
// one needs something that reports its release, so it refuses a controller. Refused messages leave
// the learning open instead of ending it.
TEST_F(MidiHub, LearningFollowsTheActionClass)
{
    struct Case
    {
        const char* name;
        const char* action;
        std::vector<M> messages; // moved one after another, 100 ms apart
        bool learns;
        MidiBinding::Kind kind;
        int number;
    };
    // A release does not teach, so letting go of a key that was down when learning began binds
    // nothing. In the "a press" case the note-off is passed over and the note-on that follows is
    // learned.
    const Case cases[] = {
        {"relative from a note", "deck1.jog", {on(1, 11)}, false, K::note, 0},
        {"relative from a controller", "deck1.jog", {cc(1, 33, 65)}, true, K::relcc, 33},
        {"held from a controller", "deck1.jog.touch", {cc(1, 33, 65)}, false, K::note, 0},
        {"held from a note", "deck1.jog.touch", {on(1, 54)}, true, K::note, 54},
        {"unknown .touch from a controller", "app.pad.touch", {cc(1, 2, 9)}, false, K::note, 0},
        {"a release", "deck1.play", {off(1, 11), on(1, 11, 0)}, false, K::note, 0},
        {"SysEx", "deck1.play", {M::createSysExMessage("\x01\x02\x03", 3)}, false, K::note, 0},
        {"aftertouch", "deck1.play", {M::aftertouchChange(1, 11, 40)}, false, K::note, 0},
        {"a press", "deck1.play", {off(1, 12), on(3, 12)}, true, K::note, 12},
        {"pitch bend", "deck1.pitch", {M::pitchWheel(4, 100)}, true, K::pitchbend, 0},
        {"absolute from a controller", "deck2.pitch", {cc(1, 7, 9)}, true, K::cc, 7},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A learned binding is saved, so the file left by the case before would be loaded by the
        // next hub and spoil the count.
        MidiMap::getDefaultFile().deleteFile();
        HubRig rig;
        rig.hub.startLearning(c.action, false);
        for (const auto& m : c.messages)
        {
            rig.advance(100);
            rig.feed(m);
        }
        rig.take();
        const auto map = rig.hub.getMap();
        if (!c.learns)
        {
            EXPECT_TRUE(map.bindings.empty());
            EXPECT_EQ(rig.hub.getLearnTarget(), c.action) << "learning goes on";
            continue;
        }
        ASSERT_EQ(map.bindings.size(), 1u);
        EXPECT_EQ(map.bindings[0].action, c.action);
        EXPECT_EQ(map.bindings[0].kind, c.kind);
        EXPECT_EQ(map.bindings[0].number, c.number);
        // A learned binding starts with the offset64 mode, whichever control taught it.
        EXPECT_EQ(map.bindings[0].relativeMode, K::offset64);
        // One learned control ends the learning, and an empty target means that none is under way.
        EXPECT_EQ(rig.hub.getLearnTarget(), "");
    }
}

TEST_F(MidiHub, TheFinePartOfAPairTeachesItsCoarseController)
{
    HubRig rig;
    rig.setBindings({binding(K::note, 1, 1, "deck1.play")}); // a map to learn into
    // The coarse part moved while nothing was being learned; the fine part arrives
    // after learning began and teaches controller 7, not 39.
    rig.feed(cc(1, 7, 9));
    rig.take();
    rig.hub.startLearning("deck2.pitch", false);
    rig.advance(2000);
    rig.feed(cc(1, 39, 3));
    rig.take();
    auto map = rig.hub.getMap();
    ASSERT_EQ(map.bindings.size(), 2u);
    // 39 is 7 + 32, so the fine part leads back to the controller that moved before learning
    // began. Binding 39 itself would follow only the low seven bits, which run through their range
    // again and again as the fader moves.
    EXPECT_EQ(map.bindings[1].number, 7);

    // 3 s later the coarse part no longer counts.
    rig.hub.startLearning("deck3.pitch", false);
    rig.advance(3000);
    rig.feed(cc(1, 40, 3));
    rig.take();
    map = rig.hub.getMap();
    ASSERT_EQ(map.bindings.size(), 3u);
    EXPECT_EQ(map.bindings[2].number, 40);
}

TEST_F(MidiHub, ALearnedControlIsSavedAndSurvivesARestart)
{
    testkit::LogCapture log;
    // Declared outside the block, because the hook holds it by reference.
    juce::StringArray learned;
    {
        HubRig rig;
        rig.hub.onLearned = [&](const juce::String& action, const juce::String& control)
        { learned.add(action + " / " + control); };
        rig.hub.startLearning("deck1.playpause", false);
        EXPECT_TRUE(log.hasLine("midi: learning deck1.playpause"));
        rig.feed(on(1, 11));
        EXPECT_TRUE(rig.take().empty()) << "the learning message drives nothing";
        EXPECT_EQ(learned, juce::StringArray("deck1.playpause / Note 11 ch 1"));
        EXPECT_TRUE(log.hasLine("midi: bound Note 11 ch 1 -> deck1.playpause")) << log.text();
    }

    // The first hub is gone by now, so the binding can only come from the file.
    HubRig restarted;
    const auto map = restarted.hub.getMap();
    ASSERT_EQ(map.bindings.size(), 1u);
    EXPECT_EQ(map.bindings[0].action, "deck1.playpause");
    restarted.feed(on(1, 11));
    EXPECT_EQ(restarted.take(), (Delivered{{"deck1.playpause", 1.0f}}));
}

TEST_F(MidiHub, AFailedSaveIsLoggedAndTheBindingKept)
{
    // A folder (not empty) where the mapping file should be makes the save fail.
    ASSERT_TRUE(MidiMap::getDefaultFile().getChildFile("blocker").create());
    testkit::LogCapture log;
    HubRig rig;
    rig.hub.startLearning("deck1.play", false);
    rig.feed(on(1, 11));
    rig.take();
    EXPECT_TRUE(log.hasLine("midi: bound Note 11 ch 1 -> deck1.play  (SAVE FAILED to " +
                            MidiMap::getDefaultFile().getFullPathName() + ")"))
        << log.text();
    // The binding stays in memory and works until the program ends, although the file does not
    // hold it.
    EXPECT_EQ(rig.hub.getMap().bindings.size(), 1u);
    // The deleteFile() in SetUp does not remove a folder with something in it, so the blocker
    // would break the tests that follow.
    MidiMap::getDefaultFile().deleteRecursively();
}

TEST_F(MidiHub, AddingKeepsTheActionsOtherBindings)
{
    HubRig rig;
    rig.setBindings({binding(K::note, 1, 11, "deck1.play"), binding(K::note, 1, 20, "deck1.cue")});

    // The second argument chooses between adding a control and replacing those the action has.
    rig.hub.startLearning("deck1.play", true);
    rig.feed(on(1, 11));
    rig.take();
    EXPECT_EQ(rig.hub.getLearnTarget(), "deck1.play") << "a control already on the action adds nothing";
    rig.feed(on(1, 12));
    rig.take();
    auto map = rig.hub.getMap();
    ASSERT_EQ(map.bindings.size(), 3u);
    // The new binding goes to the end, after note 11 and the deck1.cue binding, which both stay.
    EXPECT_EQ(map.bindings[2].number, 12);

    rig.hub.startLearning("deck1.play", false);
    rig.feed(on(1, 13));
    rig.take();
    map = rig.hub.getMap();
    ASSERT_EQ(map.bindings.size(), 2u) << "without add the learned control replaces the others";
    EXPECT_EQ(map.bindings[0].action, "deck1.cue");
    EXPECT_EQ(map.bindings[1].number, 13);
}

TEST_F(MidiHub, MovingAControlFromAnotherActionIsConfirmedFirst)
{
    testkit::LogCapture log;
    HubRig rig;
    rig.setBindings({binding(K::note, 1, 11, "deck1.play")});

    // The hook stores the reply and returns, as a dialog would, so the hub must wait for an answer
    // that comes later and must not move anything before it.
    std::function<void(bool)> answer;
    juce::String asked;
    rig.hub.onConfirmMove = [&](const MidiBinding& b, const juce::String& current, std::function<void(bool)> reply)
    {
        asked = b.action + " from " + current;
        answer = std::move(reply);
    };

    rig.hub.startLearning("deck1.cue", false);
    rig.feed(on(1, 11));
    rig.take();
    EXPECT_EQ(asked, "deck1.cue from deck1.play");
    EXPECT_TRUE(log.hasLine("midi: Note 11 ch 1 is deck1.play - asking before moving it to deck1.cue"));
    ASSERT_TRUE(answer);
    answer(false);
    EXPECT_TRUE(log.hasLine("midi: kept Note 11 ch 1 on deck1.play, deck1.cue not learned"));
    ASSERT_EQ(rig.hub.getMap().bindings.size(), 1u);
    EXPECT_EQ(rig.hub.getMap().bindings[0].action, "deck1.play");

    // Cleared so that the check below proves the hook was called a second time and does not pass
    // on the old reply.
    answer = nullptr;
    rig.hub.startLearning("deck1.cue", false);
    rig.feed(on(1, 11));
    rig.take();
    ASSERT_TRUE(answer);
    answer(true);
    ASSERT_EQ(rig.hub.getMap().bindings.size(), 1u);
    EXPECT_EQ(rig.hub.getMap().bindings[0].action, "deck1.cue");
    // The same press now drives the new action, so the move has reached the lookup as well as the
    // stored map.
    rig.feed(on(1, 11));
    EXPECT_EQ(rig.take(), (Delivered{{"deck1.cue", 1.0f}}));

    // Without the hook the move happens at once.
    rig.hub.onConfirmMove = nullptr;
    rig.hub.startLearning("deck1.stop", false);
    rig.feed(on(1, 11));
    rig.take();
    EXPECT_EQ(rig.hub.getMap().bindings[0].action, "deck1.stop");
}

// Guided mapping skips a control that already has an action, without asking, and keeps waiting.
// Note 11 therefore stays on deck1.play, and note 12 is the one learned.
TEST_F(MidiHub, AGuidedMappingNeverTakesAControlFromAnotherAction)
{
    HubRig rig;
    rig.setBindings({binding(K::note, 1, 11, "deck1.play")});
    rig.hub.guidedMapping = true;
    rig.hub.startLearning("deck1.cue", false);
    rig.feed(on(1, 11));
    rig.take();
    EXPECT_EQ(rig.hub.getLearnTarget(), "deck1.cue");
    rig.feed(on(1, 12));
    rig.take();
    EXPECT_EQ(rig.hub.getMap().bindings.size(), 2u);
}

TEST_F(MidiHub, EachControlIsLoggedAtFirstSightOnly)
{
    HubRig rig;
    rig.setBindings({binding(K::cc, 1, 7, "mixer.deck1.volume")});

    // The capture starts after the rig is set up, so lines written during setup are not counted.
    testkit::LogCapture log;
    const auto fader = cc(1, 7, 100);
    rig.feed(fader);
    rig.feed(cc(1, 7, 20));
    rig.feed(on(2, 60));
    rig.feed(off(2, 60));
    // Four messages but two lines: the second fader value and the note release belong to controls
    // already seen.
    ASSERT_EQ(log.lines().size(), 2) << log.text();
    EXPECT_EQ(log.lines()[0],
              "midi control: CC 7 ch 1 val 100      -> mixer.deck1.volume   [" + fader.getDescription() + "]");
    EXPECT_TRUE(log.lines()[1].startsWith("midi control: note 60 ch 2           -> nothing bound   ["));

    // 512 signatures are remembered; the 513th and later get no line.
    log.clear();
    // This offers 16 * 128 = 2048 controllers, far more than the limit. The hub still remembers
    // the two controls from above, since only the captured text was cleared, so two fewer than the
    // limit get a line.
    for (int channel = 1; channel <= 16; ++channel)
        for (int number = 0; number < 128; ++number)
            rig.feed(cc(channel, number, 1));
    EXPECT_EQ(log.count("midi control: "), MidiControlHub::maxFirstSightSignatures - 2);
    rig.take();
}

TEST_F(MidiHub, TheMonitorShowsAtMostOneLinePer40Ms)
{
    HubRig rig;
    juce::StringArray lines;
    rig.hub.onMonitor = [&](const juce::String& line) { lines.add(line); };
    rig.feed(cc(1, 1, 1));
    EXPECT_EQ(rig.take(), Delivered{});
    EXPECT_TRUE(lines.isEmpty()) << "off until the owner switches it on";

    rig.hub.monitorEnabled = true;
    // The line at the start of the window is shown, the one 39 ms later is dropped, and the one at
    // exactly 40 ms is shown. The dropped line is not made up for later.
    rig.advance(100);
    rig.feed(cc(1, 1, 2));
    rig.advance(39);
    rig.feed(cc(1, 1, 3));
    rig.advance(1);
    rig.feed(cc(1, 1, 4));
    rig.take();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], cc(1, 1, 2).getDescription());
    EXPECT_EQ(lines[1], cc(1, 1, 4).getDescription());
}

TEST_F(MidiHub, OddMessagesAreHandledSafely)
{
    HubRig rig;
    // The bindings sit at the edges: channel 16 with controller 31, the highest that has a fine
    // part, and note 0 on channel 1, which a missing data byte read as 0 could set off by mistake.
    rig.setBindings({binding(K::cc, 16, 31, "mixer.crossfader"), binding(K::note, 1, 0, "deck1.play")});
    std::vector<M> odd = {
        M::createSysExMessage("", 0),
        M::createSysExMessage(std::vector<juce::uint8>(5000, 0x11).data(), 5000),
        M(0xf6),
        M(0xff),
        M(0xb5),    // a controller without its data bytes
        M(0x95, 3), // a note without its velocity
        M(0xe0, 1),
        M::programChange(16, 127),
        M::channelPressureChange(1, 5),
        M::aftertouchChange(16, 127, 127),
        M::midiStart(),
        M::quarterFrame(1, 2),
        M::midiClock(),
        M(0xfe), // active sensing
    };
    for (const auto& m : odd)
        rig.feed(m);
    rig.feed(cc(16, 31, 127));
    rig.feed(cc(16, 63, 127)); // its fine part, on the last channel
    const auto got = rig.take();
    ASSERT_EQ(got.size(), 2u);
    // The joined value is 127 * 128 + 127 = 16383, the top of the range, so it gives exactly 1.
    EXPECT_FLOAT_EQ(got[1].second, 1.0f);
    // Clock and active sensing are not counted; the two controllers are.
    EXPECT_EQ(rig.hub.messageCount.load(), (int)odd.size());
}

TEST_F(MidiHub, PostedCallsAfterTheHubIsGoneAreDropped)
{
    // The counter is declared outside the block, so a late call would still have a live variable
    // to raise.
    int calls = 0;
    {
        HubRig rig;
        rig.setBindings({binding(K::note, 1, 11, "deck1.play"), binding(K::relcc, 1, 33, "deck1.jog")});
        rig.hub.onAction = [&](const juce::String&, float) { ++calls; };
        rig.hub.onMonitor = [&](const juce::String&) { ++calls; };
        rig.hub.monitorEnabled = true;
        // These leave an action, a summed step, monitor lines and a learned control waiting in the
        // queue. No take() runs before the block ends, so the hub is destroyed while they are
        // still pending.
        rig.feed(on(1, 11));
        rig.feed(cc(1, 33, 70));
        rig.hub.startLearning("deck1.cue", false);
        rig.feed(on(1, 12));
    }
    // Runs the calls left in the queue. Each has to notice that its hub is gone and do nothing.
    drainMessages();
    EXPECT_EQ(calls, 0);
}

TEST_F(MidiHub, AnUnreadableMappingIsKeptAsideAndTheHubStartsEmpty)
{
    const auto file = MidiMap::getDefaultFile();
    const auto copy = file.getSiblingFile("midi-mapping-unreadable.xml");
    ASSERT_TRUE(copy.replaceWithText("an older copy"));
    // The element is cut off before it closes, so it cannot be parsed as XML.
    ASSERT_TRUE(file.replaceWithText("<ZorvanMidiMap><Binding action=\"deck1.play\""));

    // The capture comes before the rig, because the hub reads its mapping file while it is being
    // built.
    testkit::LogCapture log;
    HubRig rig;
    EXPECT_TRUE(rig.hub.getMap().bindings.empty());
    // The copy holds the broken text exactly as it was, so the older copy has been overwritten.
    EXPECT_EQ(copy.loadFileAsString(), "<ZorvanMidiMap><Binding action=\"deck1.play\"");
    EXPECT_TRUE(log.anyStartsWith("midi: could not read " + file.getFullPathName() + " - ")) << log.text();
    EXPECT_TRUE(
        log.hasLine("midi: kept the unreadable mapping as " + copy.getFullPathName() + ", starting with no bindings"))
        << log.text();

    // The next learn writes a fresh file; the copy stays.
    rig.hub.startLearning("deck1.play", false);
    rig.feed(on(1, 11));
    rig.take();
    MidiMap saved;
    EXPECT_TRUE(saved.load(file));
    EXPECT_EQ(saved.bindings.size(), 1u);
    EXPECT_EQ(copy.loadFileAsString(), "<ZorvanMidiMap><Binding action=\"deck1.play\"");

    // A missing file is no reason for a copy.
    file.deleteFile();
    copy.deleteFile();
    HubRig fresh;
    EXPECT_FALSE(copy.exists());
}

TEST_F(MidiHub, WithoutSoundSupportNoInputOpens)
{
    // With a sequencer present the count of inputs would depend on the machine, so the zeros below
    // could not be relied on.
    if (juce::File("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has an ALSA sequencer; the port test covers it";
    testkit::LogCapture log;
    HubRig rig;
    EXPECT_EQ(rig.hub.openAllDevices(), 0);
    EXPECT_TRUE(log.hasLine("midi: 0 input(s) open"));
    EXPECT_TRUE(rig.hub.getOpenDeviceNames().isEmpty());
    // Nothing was opened and nothing has appeared since, so the list counts as unchanged.
    EXPECT_FALSE(rig.hub.deviceListChanged());
    // Closing has to work with no input open.
    rig.hub.closeDevices();
}
} // namespace
} // namespace zorvan
