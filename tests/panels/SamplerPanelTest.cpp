/*
 * Works a SamplerPanel with mouse clicks and checks the sampler, the status text, the log and the
 * file-chooser requests. A take runs in a fixed order: REC arms the panel, a pad click starts
 * recording, audio blocks are captured, REC stops it, and the chooser's answer saves or declines.
 * Audio moves only when a test pushes it, through capture() for recording and Sampler::process()
 * for playback, so no real time passes for it. Status progress and pad captions follow while the
 * message loop runs, so those checks wait with a timeout.
 */
#include "app/panels/sampler/SamplerPanel.h"
#include "app/theme/Theme.h"
#include "engine/sampler/Sampler.h"
#include "tests/panels/PanelRig.h"
#include "tests/panels/SamplerScreenRig.h"
#include "tests/support/Fixtures.h"
#include "tests/support/GuiTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Processes.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using namespace paneltest;

constexpr double rate = 48000.0;
// At 48000 Hz a block lasts about 10.7 ms, so a second takes 93.75 blocks.
constexpr int block = 512;

// A sampler as the engine has it once the device opened, on a panel on the desktop.
struct Rig
{
    Rig()
    {
        testkit::ensureGuiEnvironment();
        // Has to happen before any take: a sampler that was not prepared refuses to record, as a
        // test below shows.
        sampler.prepare(rate, block);
        panel = std::make_unique<SamplerPanel>(sampler);
        chooser.attachTo(panel->chooser);
        desktop = std::make_unique<OnDesktop>(*panel, 420, 300);
    }

    // Finds a button by its current caption among the panel's direct children. It returns a
    // reference and so has no way to report a miss; a wrong caption ends the whole test run.
    juce::TextButton& child(const juce::String& text)
    {
        for (auto* c : panel->getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*>(c); b != nullptr && b->getButtonText() == text)
                return *b;
        std::abort();
    }

    // Pads are looked up by child index because their captions change with the sample: an empty
    // pad 2 shows "3", a loaded one its sample's name. This relies on the pads being the panel's
    // first children.
    juce::TextButton& pad(int index) { return *dynamic_cast<juce::TextButton*>(panel->getChildComponent(index)); }

    void click(juce::Component& c, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier)
    {
        // Presses at the component's centre and releases in the same place. The message loop is
        // not run here, so results that arrive through it need a separate wait.
        desktop->press(panel->getLocalPoint(&c, c.getLocalBounds().getCentre()).toFloat(), buttons);
        desktop->release();
    }

    // Audio blocks of a tone, as the render callback hands them over.
    void capture(double seconds)
    {
        // One block of tone is built once and sent repeatedly. The count rounds up to whole
        // blocks: 1.0 s is 48000 samples, which takes 94 blocks or 48128 samples.
        const auto audio = fixtures::tone(330.0, block / rate, rate);
        for (int done = 0; done < (int)(seconds * rate); done += block)
            sampler.captureBlock(audio.getArrayOfReadPointers(), 2, block);
    }

    // The destruction order matters: the desktop goes before the panel, and the panel before the
    // sampler it was given.
    testkit::LogCapture log;
    Sampler sampler;
    std::unique_ptr<SamplerPanel> panel;
    std::unique_ptr<OnDesktop> desktop;
    ScriptedChooser chooser;
};

TEST(SamplerPanel, ArmHitRecordStopAndSaveThroughTheMouse)
{
    Rig rig;
    ASSERT_TRUE(rig.sampler.load(2, sampleFile("old.wav")));

    rig.click(rig.child("REC"));
    EXPECT_TRUE(rig.panel->isArmed());
    EXPECT_TRUE(rig.child("REC").getToggleState());
    EXPECT_EQ(rig.panel->statusText(), "hit a pad to record onto it");

    // A pad that holds a sample is recorded onto all the same; its sample stays until
    // the take is stopped.
    rig.click(rig.pad(2));
    EXPECT_FALSE(rig.panel->isArmed());
    EXPECT_TRUE(rig.sampler.isRecording());
    EXPECT_EQ(rig.sampler.recordingSlot(), 2);
    EXPECT_EQ(rig.panel->statusText(), "recording onto pad 3...");
    EXPECT_EQ(rig.sampler.getName(2), "old");
    // While armed, a hit starts the take instead of playing the pad's old sample.
    EXPECT_FALSE(rig.sampler.isPlaying(2));

    rig.capture(1.0);
    // The 94 captured blocks last just over a second, so the text is matched up to "1." and the
    // tenths are left open.
    ASSERT_TRUE(
        testkit::runMessageLoopUntil([&] { return rig.panel->statusText().startsWith("recording pad 3 - 1."); }, 5000))
        << rig.panel->statusText();

    rig.click(rig.child("REC"));
    EXPECT_FALSE(rig.sampler.isRecording());
    EXPECT_FALSE(rig.child("REC").getToggleState());
    EXPECT_EQ(rig.panel->statusText(), "recorded onto pad 3");
    ASSERT_EQ(rig.chooser.requests.size(), 1u);
    const auto& request = rig.chooser.requests.back();
    EXPECT_EQ(request.title, "Name this recording");
    EXPECT_EQ(request.patterns, "*.wav");
    // The chooser flags are a bit mask, so each one is tested on its own and other bits may be set
    // too.
    EXPECT_NE(request.flags & juce::FileBrowserComponent::saveMode, 0);
    EXPECT_NE(request.flags & juce::FileBrowserComponent::warnAboutOverwriting, 0);
    EXPECT_EQ(request.start.getParentDirectory(), Sampler::recordingsFolder());
    EXPECT_TRUE(request.start.getFileName().startsWith("recording ") && request.start.hasFileExtension("wav"))
        << request.start.getFileName();

    const auto saved = Sampler::recordingsFolder().getChildFile("crowd noise.wav");
    rig.chooser.answer(saved);
    EXPECT_EQ(rig.panel->statusText(), "saved as crowd noise");
    // Saving also renames the pad, after the chosen file without its extension.
    EXPECT_EQ(rig.sampler.getName(2), "crowd noise");
    EXPECT_TRUE(rig.log.hasLine("sampler: slot 3 saved to " + saved.getFullPathName()));
    // Inspects the file on disk rather than the sampler's memory: 24-bit little-endian PCM in
    // stereo.
    const auto values = fixtures::probeEntries(saved, "stream=codec_name,channels");
    EXPECT_EQ(values["codec_name"], "pcm_s24le");
    EXPECT_EQ(values["channels"], "2");

    // A second take, not saved: it stays on the pad.
    rig.click(rig.child("REC"));
    rig.click(rig.pad(4));
    rig.capture(0.3);
    rig.click(rig.child("REC"));
    // An empty File stands for a cancelled chooser.
    rig.chooser.answer(juce::File());
    EXPECT_EQ(rig.panel->statusText(), "not saved - pad 5 holds it until it is replaced");
    EXPECT_TRUE(rig.sampler.hasSample(4));

    // Stopping a take that captured nothing leaves the pad and asks nothing.
    rig.click(rig.child("REC"));
    rig.click(rig.pad(2));
    // No capture() comes between the hit and this click, so the take is empty and the pad keeps
    // its earlier sample.
    rig.click(rig.child("REC"));
    EXPECT_EQ(rig.panel->statusText(), "nothing recorded - the pad is unchanged");
    EXPECT_EQ(rig.sampler.getName(2), "crowd noise");
    // Still the two requests from the first two takes.
    EXPECT_EQ(rig.chooser.requests.size(), 2u);
}

TEST(SamplerPanel, RecTwiceCancelsAndARefusedStartReturnsToIdle)
{
    Rig rig;
    rig.click(rig.child("REC"));
    // No pad was hit in between, so the second click disarms and there is no take to stop or save.
    rig.click(rig.child("REC"));
    EXPECT_FALSE(rig.panel->isArmed());
    EXPECT_FALSE(rig.child("REC").getToggleState());
    EXPECT_EQ(rig.panel->statusText(), "recording cancelled");
    for (int pad = 0; pad < 8; ++pad)
        EXPECT_FALSE(rig.sampler.hasSample(pad));
    EXPECT_TRUE(rig.chooser.requests.empty());

    // A sampler whose device never opened cannot record.
    Sampler unprepared;
    SamplerPanel panel(unprepared);
    // Calls the panel's methods directly, since this panel is not on the desktop: the first arms
    // it, the second tries to record. The refusal must also disarm, or the next hit would try
    // again.
    panel.toggleRecording();
    panel.hit(0);
    EXPECT_EQ(panel.statusText(), "could not record onto pad 1");
    EXPECT_FALSE(panel.isArmed());
}

TEST(SamplerPanel, RightClickNeverPlaysAndGoesToTheHook)
{
    Rig rig;
    ASSERT_TRUE(rig.sampler.load(0, sampleFile("kick.wav")));
    int rightClicks = 0;
    rig.panel->onRightClick = [&] { ++rightClicks; };

    rig.click(rig.pad(0), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(rightClicks, 1);
    EXPECT_FALSE(rig.sampler.isPlaying(0));
    rig.click(rig.pad(1), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(rightClicks, 2);
    EXPECT_TRUE(rig.chooser.requests.empty()) << "a right-click on an empty pad asks for nothing";
    // The hook also fires for a right-click near the lower right corner that is not aimed at a
    // pad.
    rig.desktop->press({380.0f, 290.0f}, juce::ModifierKeys::rightButtonModifier);
    rig.desktop->release();
    EXPECT_EQ(rightClicks, 3);

    // A left click on the same pad plays, so the silence above was due to the button used.
    rig.click(rig.pad(0));
    EXPECT_TRUE(rig.sampler.isPlaying(0));
}

TEST(SamplerPanel, OneShotHitsRestartAndLoopingHitsStop)
{
    Rig rig;
    ASSERT_TRUE(rig.sampler.load(0, sampleFile("kick.wav")));
    ASSERT_TRUE(rig.sampler.load(1, sampleFile("horn.wav", 880.0)));

    rig.click(rig.pad(0));
    EXPECT_TRUE(rig.sampler.isPlaying(0));
    EXPECT_FALSE(rig.sampler.isLooping(0));
    // Most of the half second plays, then the hit starts it over: it plays to the end again.
    for (int i = 0; i < 40; ++i)
        rig.sampler.process(block);
    // The sample has 24000 frames. 40 blocks use 20480 of them, so without a restart the 20 blocks
    // below would reach 30720 and playback would be over; restarted, it is at 10240 and still
    // running.
    rig.click(rig.pad(0));
    for (int i = 0; i < 20; ++i)
        rig.sampler.process(block);
    EXPECT_TRUE(rig.sampler.isPlaying(0)) << "restarted from its beginning";

    rig.click(rig.child("LOOP"));
    EXPECT_TRUE(rig.child("LOOP").getToggleState());
    rig.click(rig.pad(1));
    EXPECT_TRUE(rig.sampler.isPlaying(1));
    EXPECT_TRUE(rig.sampler.isLooping(1));
    // On a looping pad the second hit stops the sound instead of restarting it.
    rig.click(rig.pad(1));
    EXPECT_FALSE(rig.sampler.isPlaying(1));

    // Captions are refreshed while the message loop runs, so the new name needs a wait. An empty
    // pad keeps its number, counted from 1.
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return rig.pad(1).getButtonText() == "horn"; }, 5000));
    EXPECT_EQ(rig.pad(2).getButtonText(), "3");

    rig.click(rig.pad(0));
    rig.click(rig.child("STOP"));
    EXPECT_FALSE(rig.sampler.isPlaying(0));
}

TEST(SamplerPanel, LoadFillsTheNextEmptyPadAndReadsOnlyAudio)
{
    Rig rig;
    for (int pad : {0, 1, 3})
        ASSERT_TRUE(rig.sampler.load(pad, sampleFile("kick.wav")));
    // The first gap counts, not the slot after the last full one: with 0, 1 and 3 loaded the
    // answer is 2.
    EXPECT_EQ(rig.panel->nextEmptySlot(), 2);
    rig.click(rig.child("LOAD"));
    ASSERT_EQ(rig.chooser.requests.size(), 1u);
    EXPECT_EQ(rig.chooser.requests.back().title, "Sound for pad 3");
    EXPECT_EQ(rig.chooser.requests.back().start, Sampler::recordingsFolder());
    EXPECT_EQ(rig.chooser.requests.back().patterns, "*.wav;*.aif;*.aiff;*.mp3;*.flac");

    // Not audio, cut short, or gone: the pad stays as it was.
    const auto folder = sampleFile("kick.wav").getParentDirectory();
    const auto text = folder.getChildFile("notes.wav");
    text.replaceWithText("this is not audio");
    const auto truncated = folder.getChildFile("cut.wav");
    sampleFile("kick.wav").copyFileTo(truncated);
    cutShort(truncated, 30);
    for (const auto& bad : {text, truncated, folder.getChildFile("gone.wav")})
    {
        // Aimed at a pad that already holds "kick", so a failed load that cleared or renamed the
        // pad would show.
        rig.panel->chooseFor(0);
        rig.chooser.answer(bad);
        EXPECT_EQ(rig.panel->statusText(), "could not read " + bad.getFileName());
        EXPECT_EQ(rig.sampler.getName(0), "kick");
    }
    rig.panel->chooseFor(2);
    // The leading "07 " is dropped, leaving "Air Horn" as the pad's name.
    rig.chooser.answer(sampleFile("07 Air Horn.wav"));
    EXPECT_EQ(rig.panel->statusText(), "Air Horn on pad 3");
    EXPECT_TRUE(rig.sampler.hasSample(2));

    // With pads 1 to 7 full, LOAD offers pad 8, full or not.
    for (int pad = 0; pad < 7; ++pad)
        ASSERT_TRUE(rig.sampler.load(pad, sampleFile("kick.wav")));
    // Here 7 is a truly empty pad. Once it is loaded below, the same index is the fallback, so a
    // full set of pads still gets an offer.
    EXPECT_EQ(rig.panel->nextEmptySlot(), 7);
    ASSERT_TRUE(rig.sampler.load(7, sampleFile("kick.wav")));
    rig.click(rig.child("LOAD"));
    EXPECT_EQ(rig.chooser.requests.back().title, "Sound for pad 8");
    rig.chooser.answer(juce::File());
    EXPECT_EQ(rig.panel->statusText(), "Air Horn on pad 3") << "a cancelled chooser changes nothing";
}

TEST(SamplerPanel, DestinationsLevelAndSource)
{
    Rig rig;
    // All three destination bits are set at the start.
    EXPECT_EQ(rig.sampler.destinations.load(), 7);
    const struct
    {
        const char* toggle;
        int mask;
    } clicks[] = {{"Master", 6}, {"Stream", 2}, {"Booth", 0}, {"Master", 1}, {"Stream", 5}};
    // The clicks build on each other. Master is bit 1, Booth 2 and Stream 4: 7 loses 1 to give 6,
    // then 4 to give 2, then 2 to give 0, and the last two clicks add 1 and then 4 for 5.
    // Reordering the table changes the expected masks.
    for (const auto& c : clicks)
    {
        rig.click(rig.child(c.toggle));
        EXPECT_EQ(rig.sampler.destinations.load(), c.mask) << c.toggle;
    }

    // Typed level text: a number is taken, anything else stays within the range.
    juce::Slider* level = nullptr;
    for (auto* c : rig.panel->getChildren())
        if (auto* s = dynamic_cast<juce::Slider*>(c))
            level = s;
    ASSERT_NE(level, nullptr);
    juce::Label* box = nullptr;
    // The slider's text box is a Label inside it; setting its text with a synchronous notification
    // acts like typing and confirming.
    for (auto* c : level->getChildren())
        if (auto* l = dynamic_cast<juce::Label*>(c))
            box = l;
    ASSERT_NE(box, nullptr);
    // Covers a normal value, text with no number, and numbers beyond either end of the -24 to 12
    // dB range.
    for (const auto* typed : {"-6", "loud", "99", "-1e9"})
    {
        box->setText(typed, juce::sendNotificationSync);
        const float gain = rig.sampler.gainDb.load();
        EXPECT_TRUE(gain >= -24.0f && gain <= 12.0f) << typed << " gave " << gain;
    }
    box->setText("-6", juce::sendNotificationSync);
    EXPECT_NEAR(rig.sampler.gainDb.load(), -6.0f, 1.0e-4f);

    // The source combo: nothing without a hook, the chosen source with one.
    auto* combo = dynamic_cast<juce::ComboBox*>(rig.panel->getChildComponent(9));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->getText(), "Master");
    // Also leaves the combo on another item, so that choosing ID 7 below is a real change; a
    // ComboBox does not notify when the ID stays the same.
    combo->setSelectedId(3, juce::sendNotificationSync);
    EXPECT_FALSE(rig.log.anyStartsWith("sampler: source is now"));
    std::vector<SampleSource> chosen;
    rig.panel->onSourceChanged = [&](SampleSource source) { chosen.push_back(source); };
    combo->setSelectedId(7, juce::sendNotificationSync);
    EXPECT_TRUE(rig.log.hasLine("sampler: source is now Mic 2"));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], sampleFromMic2);
    // IDs outside the list are clamped: 0 gives the first source and 42 the last.
    EXPECT_EQ(SamplerPanel::sourceForComboId(0), sampleFromMaster);
    EXPECT_EQ(SamplerPanel::sourceForComboId(3), sampleFromDeck2);
    EXPECT_EQ(SamplerPanel::sourceForComboId(42), sampleFromMic2);
}

TEST(SamplerPanel, TheThirtySecondLimitStopsTheTakeWithoutAChooser)
{
    Rig rig;
    rig.click(rig.child("REC"));
    rig.click(rig.pad(5));
    ASSERT_TRUE(rig.sampler.isRecording());
    // Runs past the limit on purpose. The sampler ends the take by itself inside captureBlock(),
    // before the panel has had a chance to notice.
    rig.capture(31.0);
    ASSERT_FALSE(rig.sampler.isRecording()) << "the full buffer ends the take";

    // Nobody clicked REC, so the panel has to find the ended take while the message loop runs,
    // then reset the button and the text. The sample stays on the pad and no file name is asked
    // for.
    ASSERT_TRUE(testkit::runMessageLoopUntil(
        [&] { return rig.panel->statusText() == "recording stopped at the 30 second limit"; }, 5000))
        << rig.panel->statusText();
    EXPECT_FALSE(rig.child("REC").getToggleState());
    EXPECT_TRUE(rig.sampler.hasSample(5));
    EXPECT_TRUE(rig.chooser.requests.empty());
    EXPECT_FALSE(rig.chooser.pending);
}

TEST(SamplerPanel, ScreenWithPadsPlayingAndATakeRunning)
{
    Rig rig;
    const char* names[] = {"kick.wav", "snare.wav", "07 Air Horn.wav", "rewind.wav", "crowd.wav"};
    for (int pad = 0; pad < 5; ++pad)
        ASSERT_TRUE(rig.sampler.load(pad, sampleFile(names[pad], 220.0 * (pad + 1))));
    rig.sampler.setName(2, "Air Horn");
    // Clicked before REC is armed; afterwards the same click would start a take on this pad
    // instead of playing it.
    rig.click(rig.pad(1));
    rig.click(rig.child("REC"));
    rig.click(rig.pad(6));
    // 2.4 s is 115200 samples, exactly 225 blocks, so the status can be matched to the tenth.
    rig.capture(2.4);
    ASSERT_TRUE(testkit::runMessageLoopUntil(
        [&] { return rig.panel->statusText() == "recording pad 7 - 2.4s" && rig.pad(2).getButtonText() == "Air Horn"; },
        5000));
    const auto image = snapshot(*rig.panel);
    saveScreenshot(image, "panels-sampler.png");
    const auto padBounds = rig.pad(1).getBounds();
    // Samples the gap two pixels left of the pad, outside its bounds, where the outline is drawn.
    EXPECT_TRUE(near(image.getPixelAt(padBounds.getX() - 2, padBounds.getCentreY()), theme::accent, 40))
        << "a playing pad is outlined";
}
} // namespace
} // namespace zorvan
