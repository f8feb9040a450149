/*
 * Checks the timed screenshot runs at two levels. The plan tests feed plain strings and flags into
 * the scheduling code and compare the resulting times and track lists, with no window. The fixture
 * tests then run the shots on a view built by the rig and read the evidence back from the data
 * directory, the captured log and the state the view is left in. They share the process-wide
 * default look and that directory on disk, so the fixture sets up and clears both in a fixed
 * order.
 */
#include "app/selftest/ScreenshotRuns.h"
#include "app/selftest/ScreenshotPlan.h"
#include "app/surfaces/ControllerSurface.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/foundation/DataFolders.h"
#include "engine/mixer/FxUnit.h"
#include "engine/sampler/Sampler.h"
#include "tests/support/LogCapture.h"
#include "tests/view/ViewRig.h"

#include <set>

namespace zorvan
{
namespace
{
using selftest::ScreenshotPlan;
using testkit::ViewRig;

// The number of different colours in a picture, counted up to `enough`.
int coloursIn(const juce::Image& image, int enough = 16)
{
    // Only every third pixel in both directions is looked at, so the result is a lower bound: a
    // detail one or two pixels wide can be missed.
    std::set<juce::uint32> seen;
    for (int y = 0; y < image.getHeight(); y += 3)
        for (int x = 0; x < image.getWidth(); x += 3)
        {
            seen.insert(image.getPixelAt(x, y).getARGB());
            if ((int)seen.size() >= enough)
                return (int)seen.size();
        }
    return (int)seen.size();
}

TEST(ScreenshotPlan, TheDelayFollowsTheTracks)
{
    // With tracks, 5000 is the floor: "3000" is raised to it, and so is "abc", which holds no
    // number, while "20000" passes unchanged. Without tracks the text is ignored and the delay is
    // 2500.
    const struct
    {
        const char* tracks;
        const char* delay;
        int expected;
    } cases[] = {
        {"/music/a.wav", "3000", 5000},
        {"/music/a.wav", "5000", 5000},
        {"/music/a.wav", "abc", 5000},
        {"/music/a.wav", "30000", 30000},
        {"/music/a.wav", "20000", 20000},
        {"", "30000", 2500},
        {"", "3000", 2500},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenshotPlan::from(c.tracks, c.delay, true, false, false, false).delayMs, c.expected)
            << c.tracks << " / " << c.delay;
}

TEST(ScreenshotPlan, TheTrackList)
{
    // Spaces around a piece are trimmed and pieces after the fourth are dropped. An empty value
    // gives an empty list, not a list of one empty piece.
    const struct
    {
        const char* value;
        juce::StringArray expected;
    } cases[] = {
        {"", {}},
        {"/a.wav", {"/a.wav"}},
        {" /a.wav | /b.wav ", {"/a.wav", "/b.wav"}},
        // An empty piece stays: deck 2 is asked for an empty path, deck 3 gets the third.
        {"/a.wav||/c.wav", {"/a.wav", "", "/c.wav"}},
        {"/1|/2|/3|/4|/5|/6", {"/1", "/2", "/3", "/4"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenshotPlan::splitTracks(c.value), c.expected) << c.value;
}

TEST(ScreenshotPlan, WhatIsScheduled)
{
    // The skin run alone loads nothing; each of the others loads the given tracks.
    EXPECT_FALSE(ScreenshotPlan::from("/a.wav", "", false, true, false, false).loadsTracks());
    EXPECT_TRUE(ScreenshotPlan::from("/a.wav", "", true, false, false, false).loadsTracks());
    EXPECT_TRUE(ScreenshotPlan::from("/a.wav", "", false, false, true, false).loadsTracks());
    EXPECT_TRUE(ScreenshotPlan::from("/a.wav", "", false, false, false, true).loadsTracks());
    // The flags alone are not enough: with all four runs on but no tracks given, there is nothing
    // to load.
    EXPECT_FALSE(ScreenshotPlan::from("", "", true, true, true, true).loadsTracks());

    // With a delay of 8000 the tracks are positioned 2000 ms before the picture, and the action
    // test starts 4000 ms after it.
    const auto plan = ScreenshotPlan::from("/a.wav|/b.wav", "8000", true, false, false, true);
    EXPECT_EQ(plan.positionAtMs(), 6000);
    EXPECT_EQ(plan.delayMs, 8000);
    EXPECT_EQ(plan.actionTestAtMs(), 12000);
}

// The runs on the real screen over a real engine, with the application's look.
class ScreenshotRuns : public ::testing::Test
{
protected:
    // The default look is a member of this fixture, so it has to be in place before SetUp builds
    // the view and withdrawn before the member dies.
    ScreenshotRuns() { juce::LookAndFeel::setDefaultLookAndFeel(&look); }
    ~ScreenshotRuns() override
    {
        // The rig goes first, so no component is still alive when the default look changes. Left
        // to member destruction, it would go only after this body had already withdrawn the look.
        rig.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    void SetUp() override
    {
        // Emptied before the view exists: pictures from an earlier test would break the check that
        // a file is absent and the count of transition files.
        dataDirectory().deleteRecursively();
        rig = std::make_unique<ViewRig>();
    }

    PerformanceView& view() { return *rig->view; }

    theme::ZorvanLookAndFeel look;
    std::unique_ptr<ViewRig> rig;
};

TEST_F(ScreenshotRuns, TheSkinRunsModelsAndOnePicture)
{
    // The two short ids lead the list in this order. "sr2" is also what the view reports for the
    // DDJ-SR2 below, so that controller must not turn up again under its full name.
    const auto models = selftest::skinShotModels();
    ASSERT_GE(models.size(), 3);
    EXPECT_EQ(models[0], "sr2");
    EXPECT_EQ(models[1], "mtpfx");
    EXPECT_TRUE(models.contains("DDJ-SR"));
    for (const auto* absent : {"DDJ-SR2", "Mixtrack Pro FX", "DDJ-XP1", "Rane Seventy"})
        EXPECT_FALSE(models.contains(absent)) << absent;
    // The file name is the model in lower case with hyphens for spaces.
    EXPECT_EQ(selftest::skinShotFile("Mixtrack Pro 3").getFileName(), "skin-mixtrack-pro-3.png");

    // No picture yet: no file.
    EXPECT_FALSE(selftest::shootSkin(view(), "DDJ-SR"));
    EXPECT_FALSE(selftest::skinShotFile("DDJ-SR").exists());

    testkit::LogCapture log;
    view().showSkinPicture("DDJ-SR");
    ASSERT_NE(view().getSurface(), nullptr);
    EXPECT_EQ(view().getCurrentSkin(), "DDJ-SR");
    // Lets pending messages run before the surface is drawn into the picture.
    testkit::runMessageLoopFor(100);
    ASSERT_TRUE(selftest::shootSkin(view(), "DDJ-SR"));
    const auto file = selftest::skinShotFile("DDJ-SR");
    EXPECT_EQ(file, dataDirectory().getChildFile("skins/skin-ddj-sr.png"));
    EXPECT_TRUE(log.hasLine("shot: " + file.getFullPathName()));
    const auto picture = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(picture.isValid());
    // The skin picture is taken at double scale: a surface 600 wide gives a picture 1200 wide.
    EXPECT_EQ(picture.getWidth(), view().getSurface()->getWidth() * 2);
    EXPECT_EQ(picture.getHeight(), view().getSurface()->getHeight() * 2);
    // A blank or barely painted picture would fall short of 16 colours.
    EXPECT_GE(coloursIn(picture), 16);
    testkit::savePicture(picture, "skin-ddj-sr.png");

    // The empty model follows the connected controller: none here, so the DDJ-SR2's.
    view().showSkinPicture({});
    EXPECT_EQ(view().getCurrentSkin(), "sr2");
    // The chosen skin stays empty although a current one is resolved, which keeps "follow the
    // controller" apart from an explicit choice of the same skin.
    EXPECT_EQ(view().getChosenSkin(), "");
}

TEST_F(ScreenshotRuns, TheLayoutShotsAndWhatTheyLeave)
{
    // Starts from four decks and PRO, so the checks at the end can tell what the run resets (the
    // decks) from what it restores (the mode).
    view().setFourDeckMode(true);
    view().applyUiMode(theme::UiMode::pro);
    testkit::LogCapture log;
    selftest::shootLayouts(view());

    // The order matters, since the logged names are compared as a whole list: a missing, extra or
    // swapped shot fails. The last layout is shot with two decks only.
    const char* const names[] = {"easy-two-decks", "easy-four-decks", "pro-two-decks",
                                 "pro-four-decks", "zv-two-decks",    "zv-four-decks",
                                 "sr2-two-decks",  "sr2-four-decks",  "mtpfx-two-decks"};
    juce::StringArray shots;
    for (const auto& line : log.lines())
        if (line.startsWith("shot: "))
            shots.add(juce::File(line.fromFirstOccurrenceOf("shot: ", false, false)).getFileName());
    juce::StringArray expected;
    for (const auto* name : names)
        expected.add(juce::String("window-") + name + ".png");
    EXPECT_EQ(shots, expected);
    for (const auto& name : expected)
    {
        const auto picture = juce::ImageFileFormat::loadFrom(dataDirectory().getChildFile(name));
        ASSERT_TRUE(picture.isValid()) << name;
        // Window pictures have the view's own size, unlike the doubled skin pictures.
        EXPECT_EQ(picture.getWidth(), view().getWidth()) << name;
        EXPECT_EQ(picture.getHeight(), view().getHeight()) << name;
        EXPECT_GE(coloursIn(picture), 16) << name;
    }
    // Two decks (stored), no alternative layout, the mode it found, no picture.
    EXPECT_FALSE(view().isFourDeckMode());
    EXPECT_FALSE(view().isZvLayout());
    EXPECT_EQ(theme::currentMode(), theme::UiMode::pro);
    EXPECT_FALSE(view().isSkinShown());
    // The mode is read from the theme and not from the view, so PRO is not left behind for
    // whatever runs next.
    view().applyUiMode(theme::UiMode::easy);
}

TEST_F(ScreenshotRuns, FortyTransitions)
{
    testkit::LogCapture log;
    selftest::shootTransitions(view());
    const auto files = dataDirectory().findChildFiles(juce::File::findFiles, false, "transition-*.png");
    EXPECT_EQ(files.size(), 40);
    // The names read target first, then source, with "4-" in front for four decks.
    for (const auto* name : {"transition-4-zv-from-easy.png", "transition-easy-from-zv.png",
                             "transition-mtpfx-from-sr2.png", "transition-4-sr2-from-pro.png"})
        EXPECT_TRUE(dataDirectory().getChildFile(name).existsAsFile()) << name;
    EXPECT_TRUE(log.hasLine("shot: layout transitions written"));
    int shotLines = 0;
    for (const auto& line : log.lines())
        shotLines += line.startsWith("shot: ") ? 1 : 0;
    EXPECT_EQ(shotLines, 1); // the files are not logged one by one
    // Left in the last layout picked, with two decks.
    EXPECT_EQ(view().getLayoutBox().getSelectedId(), 4);
    EXPECT_EQ(view().getCurrentSkin(), "mtpfx");
    EXPECT_FALSE(view().isFourDeckMode());

    // The four-deck PRO from ZV as the DJ would see it.
    const auto picture = juce::ImageFileFormat::loadFrom(dataDirectory().getChildFile("transition-4-pro-from-zv.png"));
    ASSERT_TRUE(picture.isValid());
    testkit::savePicture(picture, "transition-4-pro-from-zv.png");
    // The synchronous notification makes the box's listeners run before this call returns, while
    // the view still exists.
    view().getLayoutBox().setSelectedId(1, juce::sendNotificationSync);
}

TEST_F(ScreenshotRuns, TheActionTestAndTheTracks)
{
    Sampler sampler;
    view().sampler = &sampler;
    std::array<FxUnit, 4> units;
    // The units are prepared, here for 48 kHz and blocks of 512, before the view gets pointers to
    // them.
    for (auto& unit : units)
        unit.prepare(48000.0, 512);
    view().setFxUnits(&units[0], &units[1], &units[2], &units[3]);

    EXPECT_EQ(selftest::runActionTest(view()), "action test: 0 unanswered");
    // The clicks wait in the message queue until this call, so the layout and skin can only be
    // judged after it.
    ASSERT_TRUE(testkit::deliverPostedMessages()); // the posted button clicks
    EXPECT_FALSE(view().isZvLayout());
    EXPECT_FALSE(view().isSkinShown());

    // Tracks: deck 2's empty path is refused by the view, decks 1 and 3 load.
    const auto one = rig->track("one.wav", 20.0);
    const auto three = rig->track("three.wav", 20.0);
    testkit::LogCapture log;
    // The place in the list picks the deck: the third path goes to deck 3 even though the second
    // is empty.
    selftest::loadShotTracks(view(), {one.getFullPathName(), "", three.getFullPathName()});
    EXPECT_TRUE(log.hasLine("shot: deck 2 <- "));
    // Both loads must finish first, because the positions are computed from the track lengths.
    ASSERT_TRUE(rig->waitForTrack(1, one));
    ASSERT_TRUE(rig->waitForTrack(3, three));
    selftest::positionShotTracks(view(), 3);
    for (const int n : {1, 3})
    {
        auto& deck = rig->deck(n);
        // The same product and truncation as the run must use, since the comparison is exact: 1001
        // samples give 340.34, so position 340.
        const auto wanted = (std::int64_t)((double)deck.getTotalSamples() * 0.34);
        // The new position may arrive later than the call that asked for it, so it is polled for
        // up to 3 seconds.
        EXPECT_TRUE(testkit::runMessageLoopUntil([&] { return deck.getPosition() == wanted; }, 3000))
            << n << ": " << deck.getPosition() << " of " << deck.getTotalSamples();
    }
    EXPECT_EQ(rig->deck(4).getTotalSamples(), 0);
}
} // namespace
} // namespace zorvan
