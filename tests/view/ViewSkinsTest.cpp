/*
 * Checks how the performance view puts a picture of a controller in place of its decks and mixer,
 * and how it returns. The first tests need no view: they compare tables of port names, skin ids
 * and window sizes with what the lookups and ViewLayout::skin answer. The rest work on a ViewRig,
 * change the skin through a list of connected ports, the layout selector or a direct call, and
 * read back the visible panels, the selected id, the settings and the log. Ids 1 to 5 are fixed
 * entries, of which 3 and 4 are pictures; other factory models have 100 plus their index in the
 * list.
 */
#include "app/controllers/MidiFeedback.h"
#include "app/surfaces/MtpfxSurface.h"
#include "app/surfaces/ProfileSurface.h"
#include "app/surfaces/Sr2Surface.h"
#include "app/theme/Theme.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "app/view/ControllerSkins.h"
#include "app/view/ViewLayout.h"
#include "engine/foundation/AppSettings.h"
#include "engine/mixer/FxUnit.h"
#include "engine/sampler/Sampler.h"
#include "tests/support/LogCapture.h"
#include "tests/view/ClickTracks.h"
#include "tests/view/ViewRig.h"

namespace zorvan
{
namespace
{
using testkit::ViewRig;
using Rect = juce::Rectangle<int>;

const juce::StringArray sr2Port{"PIONEER DDJ-SR2 MIDI 1"};

// The layout selector's id of a factory model, for the models the selector lists.
int modelMenuId(const juce::String& model)
{
    const int id = skinMenuId(model);
    // An id under 100 means the model has no entry of its own under the makers. The failure is
    // recorded with the model's name, but the id is still returned and the test goes on.
    EXPECT_GE(id, 100) << model;
    return id;
}

TEST(Skins, TheSkinOfAPortName)
{
    // An empty skin means that the port gets no picture. The DDJ-SR row guards against a loose
    // match, as its name is also the beginning of DDJ-SR2, which has a different skin.
    const struct
    {
        const char* port;
        const char* skin;
    } cases[] = {
        {"PIONEER DDJ-SR2 MIDI 1", "sr2"},
        {"pioneer ddj-sr2", "sr2"}, // case does not count
        {"Numark Mixtrack Pro FX MIDI 1", "mtpfx"},
        {"MIXTRACK PRO FX", "mtpfx"},
        {"PIONEER DDJ-SR MIDI 1", "DDJ-SR"},
        // The deckless models get no picture.
        {"PIONEER DDJ-SP1 MIDI 1", ""},
        {"Rane Seventy MIDI 1", ""},
        // A model recognised by a further name is its model: a picture of its own, and
        // none for a deckless one.
        {"Numark Mixtrack 3 MIDI 1", "Mixtrack Pro 3"},
        {"Seventy A-Trak", ""},
        {"Midi Through Port-0", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PerformanceView::skinForPort(c.port), juce::String(c.skin)) << c.port;
}

TEST(Skins, SkinIdsAndSelectorIds)
{
    const auto& models = skinFactoryModels();
    ASSERT_FALSE(models.empty());
    EXPECT_EQ(&models, &skinFactoryModels()); // read once, kept
    // The position is looked up, not written down, so the expected ids stay right when the factory
    // list changes its order.
    int srIndex = -1;
    for (size_t i = 0; i < models.size(); ++i)
        if (models[i].model == "DDJ-SR")
            srIndex = (int)i;
    // Without the model the index would stay -1 and the ids below would be compared with 99, so
    // the test stops here.
    ASSERT_GE(srIndex, 0);

    const struct
    {
        const char* skin;
        // 0 where the selector has no entry for that name. DDJ-SR2 and Mixtrack Pro FX give 0 as
        // model names, because their pictures are listed under the skins sr2 and mtpfx.
        int menuId;
    } ids[] = {
        {"sr2", 3},     {"mtpfx", 4},     {"DDJ-SR", 100 + srIndex}, {"DDJ-SR2", 0},       {"Mixtrack Pro FX", 0},
        {"DDJ-XP1", 0}, {"Sixty-Two", 0}, {"Rane Seventy", 0},       {"no such model", 0}, {"", 0},
    };
    for (const auto& c : ids)
        EXPECT_EQ(skinMenuId(c.skin), c.menuId) << c.skin;

    // The deckless list is compared exactly.
    EXPECT_TRUE(isHiddenSkin("Numark Scratch"));
    EXPECT_FALSE(isHiddenSkin("numark scratch"));
    EXPECT_FALSE(isHiddenSkin("Numark Scratch "));

    EXPECT_EQ(skinForLayoutId(3), "sr2");
    EXPECT_EQ(skinForLayoutId(4), "mtpfx");
    EXPECT_EQ(skinForLayoutId(100 + srIndex), "DDJ-SR");
    // The ids around the valid ones: 1, 2 and 5 are layouts without a picture, 99 lies just below
    // the first model, and the last value is one past the final model. With 30 models the valid
    // ids would be 100 to 129, and 130 is tried.
    for (const int none : {0, 1, 2, 5, 99, 100 + (int)models.size()})
        EXPECT_EQ(skinForLayoutId(none), "") << none;
}

// Compares the selector's menu, flattened to lines of text, with a list built here from the
// factory models. A submenu is a line starting with "> ", and its entries are indented by two
// spaces and carry their id.
TEST(Skins, TheSelectorListsEveryModelWithDecksUnderItsMaker)
{
    ViewRig rig;
    auto lines = testkit::menuLines(*rig.view->getLayoutBox().getRootMenu());
    // The indexed checks below read six lines, so a shorter menu ends the test here.
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "1 EASY");
    EXPECT_EQ(lines[1], "2 PRO");
    EXPECT_EQ(lines[2], "3 SR2");
    EXPECT_EQ(lines[3], "4 MIXTRACK");
    EXPECT_EQ(lines[4], "5 ZV");
    EXPECT_EQ(lines[5], "## CONTROLLER SKINS");

    // Every factory model with decks, under its maker, makers in the order of the list.
    const auto& models = skinFactoryModels();
    juce::StringArray expected, makers;
    for (const auto& entry : models)
        makers.addIfNotAlreadyThere(entry.maker);
    for (const auto& maker : makers)
    {
        juce::StringArray items;
        // The index runs over the whole list, also over models that are left out, so ids may have
        // gaps: with the model at index 4 hidden, 103 is followed by 105.
        for (size_t i = 0; i < models.size(); ++i)
        {
            const auto& model = models[i].model;
            if (models[i].maker == maker && model != "DDJ-SR2" && model != "Mixtrack Pro FX" && !isHiddenSkin(model))
                items.add("  " + juce::String(100 + (int)i) + " " + model);
        }
        // A maker whose models are all left out gets no heading.
        if (!items.isEmpty())
        {
            expected.add("> " + maker);
            expected.addArray(items);
        }
    }
    // The fixed entries were checked above; what remains is the makers' part.
    lines.removeRange(0, 6);
    EXPECT_EQ(lines.joinIntoString("\n"), expected.joinIntoString("\n"));
    EXPECT_GE(makers.size(), 3);
    // The expected list was filtered with isHiddenSkin itself, so a fault there would appear on
    // both sides and go unnoticed. These names are written out to check the menu without it.
    const juce::StringArray omitted{"DDJ-SR2",        "Mixtrack Pro FX", "DDJ-XP1",    "DDJ-SP1",
                                    "Numark Scratch", "Sixty-Two",       "Sixty-Four", "Rane Seventy"};
    for (const auto& line : lines)
        EXPECT_FALSE(omitted.contains(line.trim().fromFirstOccurrenceOf(" ", false, false))) << line;
}

// The rows share one frame: margins of 8 at the sides and the bottom, strips from y 60 with gaps
// of 4, and 6 between library and picture. In the first row the strips end at 136, the library
// runs from 140 to 476, and the picture from 482 to 892, which is 900 - 8. In the narrow row 684 x
// 740 / 1275 gives a picture 397 high, so it starts at 495 and leaves the library 349.
TEST(Skins, TheSkinArrangement)
{
    const struct
    {
        const char* label;
        int width, height;
        bool fourDecks, libraryVisible;
        float designWidth, designHeight;
        // The third and fourth strips are empty rectangles while two decks show.
        std::array<Rect, 4> waveforms;
        // Without a library its rectangle is the default one at 0, 0. In the tiny window it keeps
        // its place and width and has height 0, which is a different value to the comparison.
        Rect library, surface;
    } cases[] = {
        // The SR2 picture (1275 x 740) would be 826 high at full width; the library keeps
        // its room above it.
        {"sr2, library",
         1440,
         900,
         false,
         true,
         1275.0f,
         740.0f,
         {Rect(8, 60, 1424, 36), Rect(8, 100, 1424, 36), Rect(), Rect()},
         {8, 140, 1424, 336},
         {8, 482, 1424, 410}},
        // Four strips 32 high (832 / 26); the picture 0.6 of the estimate, 348.
        {"four decks",
         1440,
         900,
         true,
         true,
         1275.0f,
         740.0f,
         {Rect(8, 60, 1424, 32), Rect(8, 96, 1424, 32), Rect(8, 132, 1424, 32), Rect(8, 168, 1424, 32)},
         {8, 204, 1424, 334},
         {8, 544, 1424, 348}},
        // No library: the picture takes what the strips leave.
        {"no library, 800 tall",
         1440,
         800,
         false,
         false,
         1275.0f,
         740.0f,
         {Rect(8, 60, 1424, 36), Rect(8, 100, 1424, 36), Rect(), Rect()},
         {},
         {8, 140, 1424, 652}},
        // A narrow window: the picture at its own aspect is shorter than the limit.
        {"narrow",
         700,
         900,
         false,
         true,
         1275.0f,
         740.0f,
         {Rect(8, 60, 684, 36), Rect(8, 100, 684, 36), Rect(), Rect()},
         {8, 140, 684, 349},
         {8, 495, 684, 397}},
        // The Mixtrack picture (1275 x 612): 1424 / 2.0833 = 683.5, rounded in single
        // precision; with no library it is shorter than the room.
        {"mixtrack, no library",
         1440,
         900,
         false,
         false,
         1275.0f,
         612.0f,
         {Rect(8, 60, 1424, 36), Rect(8, 100, 1424, 36), Rect(), Rect()},
         {},
         {8, 892 - 684, 1424, 684}},
        // The 340-pixel floor when the estimate is small (0.6 x 438 = 263); strips of
        // 572 / 18 = 31.
        {"floor",
         1440,
         640,
         false,
         true,
         1275.0f,
         740.0f,
         {Rect(8, 60, 1424, 31), Rect(8, 95, 1424, 31), Rect(), Rect()},
         {8, 130, 1424, 156},
         {8, 292, 1424, 340}},
        // A window too short for anything: strips shrink, nothing is negative.
        {"tiny",
         1440,
         100,
         false,
         true,
         1275.0f,
         740.0f,
         {Rect(8, 60, 1424, 18), Rect(8, 82, 1424, 10), Rect(), Rect()},
         {8, 92, 1424, 0},
         {8, 92, 1424, 0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        const auto skin =
            ViewLayout::skin(c.width, c.height, c.fourDecks, c.libraryVisible, c.designWidth, c.designHeight);
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(skin.waveforms[i], c.waveforms[i]) << "waveform " << i + 1;
        EXPECT_EQ(skin.library, c.library);
        EXPECT_EQ(skin.surface, c.surface);
    }
}

// Follows one view through plugging in, a repeated report of the same port, and unplugging. The
// rig has cleared the settings, so the picture comes from the port alone and not from a saved
// choice.
TEST(Skins, AConnectedSr2ReplacesTheDecksUntilItGoes)
{
    ViewRig rig;
    auto& view = *rig.view;
    EXPECT_FALSE(view.isSkinShown());
    EXPECT_EQ(view.getSurface(), nullptr);

    testkit::LogCapture log;
    view.applySr2SkinForDevices(sr2Port);
    ASSERT_TRUE(view.isSkinShown());
    EXPECT_TRUE(log.hasLine("view: controller skin on - sr2 (connected)"));
    auto* surface = dynamic_cast<Sr2Surface*>(view.getSurface());
    // The surface is used through this pointer from here on, so a wrong type has to end the test.
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isVisible());
    EXPECT_EQ(view.getCurrentSkin(), "sr2");
    EXPECT_EQ(view.getLayoutBox().getSelectedId(), 3);
    for (int n = 1; n <= 4; ++n)
        EXPECT_FALSE(view.deckPanelFor(n).isVisible()) << n;
    EXPECT_FALSE(view.mixerPanel.isVisible());
    EXPECT_FALSE(view.getBrowserResizer().isVisible());
    // The rig's view is 1440 x 900 with two decks, and 1275 x 740 is the design size of the SR2
    // picture. TheSkinArrangement checks the numbers; here the view has to apply them.
    const auto place = ViewLayout::skin(1440, 900, false, true, 1275.0f, 740.0f);
    EXPECT_EQ(surface->getBounds(), place.surface);
    EXPECT_EQ(view.getLibraryPanel().getBounds(), place.library);
    EXPECT_TRUE(view.getLibraryPanel().isVisible());
    EXPECT_EQ(view.waveformFor(1).getBounds(), place.waveforms[0]);
    EXPECT_FALSE(view.waveformFor(1).isVertical());

    // The same controller again changes nothing.
    view.applySr2SkinForDevices(sr2Port);
    // The same pointer shows that the picture was not built a second time.
    EXPECT_EQ(view.getSurface(), surface);

    // Unplugged, with no skin chosen: the decks come back, the picture is kept hidden.
    view.applySr2SkinForDevices({});
    EXPECT_FALSE(view.isSkinShown());
    EXPECT_TRUE(log.hasLine("view: controller skin off"));
    EXPECT_EQ(view.getSurface(), surface);
    EXPECT_FALSE(surface->isVisible());
    EXPECT_TRUE(view.deckPanelFor(1).isVisible());
    EXPECT_TRUE(view.deckPanelFor(2).isVisible());
    // The view is in two-deck mode, so only the panels of decks 1 and 2 return.
    EXPECT_FALSE(view.deckPanelFor(3).isVisible());
    EXPECT_TRUE(view.mixerPanel.isVisible());
    EXPECT_TRUE(view.getBrowserResizer().isVisible());
    EXPECT_EQ(view.getLayoutBox().getSelectedId(), 1);
    // Exact numbers show that the normal layout was computed again, and not merely that the panels
    // became visible.
    EXPECT_EQ(view.deckPanelFor(1).getBounds(), Rect(8, 169, 526, 399));
}

TEST(Skins, TheViewClosesThePictureAfterTheMidiInputsAndBeforeTheLights)
{
    // Declared outside the inner scope, so it still records while the rig is destroyed at the
    // closing brace, when the lines in question are written.
    testkit::LogCapture log;
    {
        ViewRig rig;
        rig.view->layoutChosen(3);
        ASSERT_NE(rig.view->getSurface(), nullptr);
    }
    const auto lines = log.lines();
    // indexOf gives -1 for a line that is absent. With midi at 0 or more, the two comparisons
    // below also prove that the other lines exist: positions 4, 6, 7 pass, while 4, -1, 7 fails.
    const int midi = lines.indexOf("view: closing - MIDI inputs");
    const int skin = lines.indexOf("view: closing - controller skin");
    const int lights = lines.indexOf("view: closing - controller lights");
    EXPECT_GE(midi, 0);
    EXPECT_GT(skin, midi);
    EXPECT_GT(lights, skin);
}

TEST(Skins, AShortWindowGivesThePictureTheLibrarysRoom)
{
    // 899 and 900 stand on either side of the limit. Each height gets its own rig, so no state is
    // carried from one to the next.
    for (const int height : {800, 899, 900})
    {
        SCOPED_TRACE(height);
        ViewRig rig;
        auto& view = *rig.view;
        view.setSize(1440, height);
        view.applySr2SkinForDevices(sr2Port);
        ASSERT_TRUE(view.isSkinShown());
        const bool roomy = height >= 900;
        EXPECT_EQ(view.isLibraryVisible(), roomy);
        EXPECT_EQ(view.getLibraryPanel().isVisible(), roomy);
        EXPECT_EQ(view.getSurface()->getBounds(),
                  ViewLayout::skin(1440, height, false, roomy, 1275.0f, 740.0f).surface);

        view.applySr2SkinForDevices({});
        // The library returns at each height, so hiding it for the picture has not replaced the
        // user's own setting.
        EXPECT_TRUE(view.isLibraryVisible());
        EXPECT_TRUE(view.getLibraryPanel().isVisible());
    }
}

// The steps build on each other: each starts from the skin and settings the previous one left, so
// their order cannot be changed freely.
TEST(Skins, TheSelectorsChoices)
{
    ViewRig rig;
    auto& view = *rig.view;
    auto& settings = appSettings();
    view.applySr2SkinForDevices(sr2Port);
    ASSERT_TRUE(view.isSkinShown());

    // EASY: no skin, and none for connected controllers until one is picked again.
    view.getLayoutBox().setSelectedId(1, juce::sendNotificationSync);
    EXPECT_FALSE(view.isSkinShown());
    // The default is the opposite of the expected value, so the check passes only if false was
    // really stored. The check for true further down uses false in the same way.
    EXPECT_FALSE(settings.getBoolValue("sr2Skin", true));
    EXPECT_FALSE(settings.containsKey("skinDevice"));
    EXPECT_EQ(theme::currentMode(), theme::UiMode::easy);
    EXPECT_TRUE(view.deckPanelFor(1).isVisible());
    view.applySr2SkinForDevices(sr2Port);
    EXPECT_FALSE(view.isSkinShown());

    // A model of CONTROLLER SKINS: its profile picture, its summary logged.
    const int srId = modelMenuId("DDJ-SR");
    {
        // A new capture for this step, so that the line found is the one written by this choice.
        testkit::LogCapture log;
        view.getLayoutBox().setSelectedId(srId, juce::sendNotificationSync);
        EXPECT_TRUE(log.anyStartsWith("view: skin drawn from the profile - "));
        EXPECT_TRUE(log.hasLine("view: skin drawn from the profile - " +
                                dynamic_cast<ProfileSurface&>(*view.getSurface()).summary()));
    }
    ASSERT_TRUE(view.isSkinShown());
    EXPECT_EQ(view.getCurrentSkin(), "DDJ-SR");
    EXPECT_EQ(view.getChosenSkin(), "DDJ-SR");
    EXPECT_EQ(settings.getValue("skinDevice"), "DDJ-SR");
    EXPECT_TRUE(settings.getBoolValue("sr2Skin", false));
    EXPECT_EQ(view.getLayoutBox().getSelectedId(), srId);
    EXPECT_EQ(view.getLayoutBox().getText(), "DDJ-SR");

    // The same skin again rebuilds nothing.
    auto* kept = view.getSurface();
    {
        testkit::LogCapture log;
        view.layoutChosen(srId);
        EXPECT_FALSE(log.anyStartsWith("view: skin drawn from the profile"));
    }
    EXPECT_EQ(view.getSurface(), kept);

    // Another skin: the old picture is gone before the new one is built.
    struct DeletionWatch : juce::ComponentListener
    {
        PerformanceView* view = nullptr;
        bool deleted = false;
        ControllerSurface* heldWhileDeleting = nullptr;
        // Runs while the old picture is being destroyed and notes what the view hands out at that
        // moment. Null means that the view let go of the picture first, so nobody can reach it
        // half destroyed through getSurface.
        void componentBeingDeleted(juce::Component&) override
        {
            deleted = true;
            heldWhileDeleting = view->getSurface();
        }
    } watch;
    watch.view = &view;
    // The watch is not removed again, because the picture it listens to is deleted in the next
    // step.
    kept->addComponentListener(&watch);
    view.getLayoutBox().setSelectedId(4, juce::sendNotificationSync);
    // Has to be checked too: heldWhileDeleting starts as null and would look right even if the
    // callback had never run.
    EXPECT_TRUE(watch.deleted);
    EXPECT_EQ(watch.heldWhileDeleting, nullptr);
    EXPECT_NE(dynamic_cast<MtpfxSurface*>(view.getSurface()), nullptr);
    EXPECT_EQ(settings.getValue("skinDevice"), "mtpfx");

    // A saved choice shows at the next start with no controller at all.
    rig.view.reset();
    rig.view = std::make_unique<PerformanceView>(rig.deck(1), rig.deck(2), rig.deck(3), rig.deck(4), rig.mixer,
                                                 &rig.library, &rig.recorder);
    EXPECT_TRUE(rig.view->isSkinShown());
    EXPECT_EQ(rig.view->getCurrentSkin(), "mtpfx");
    EXPECT_EQ(rig.view->getLayoutBox().getSelectedId(), 4);
    // With a skin chosen, unplugging keeps it.
    rig.view->applySr2SkinForDevices({});
    EXPECT_TRUE(rig.view->isSkinShown());

    // PRO from the selector: the skin goes and PRO comes.
    rig.view->getLayoutBox().setSelectedId(2, juce::sendNotificationSync);
    EXPECT_FALSE(rig.view->isSkinShown());
    EXPECT_TRUE(rig.view->isStrippedLayout());
    EXPECT_TRUE(rig.view->waveformFor(1).isVertical());
    // The mode can be read from the theme without any view, so it is not tied to this rig and is
    // put back for the tests that follow.
    rig.view->applyUiMode(theme::UiMode::easy);
}

TEST(Skins, PadColoursAndMetersOfThePictures)
{
    ViewRig rig;
    auto& view = *rig.view;
    rig.loadNow(1, rig.track("Pads.wav", 6.0));
    // Cue indexes start at 0 and the pads of the action names at 1, so this cue belongs to
    // deck1.hotcue.1.
    rig.deck(1).setCueAt(0, 1.0, "drop");
    const auto colour = view.padColourFor("deck1.hotcue.1");
    // A colour of 0 stands for a pad without a cue below, so the set cue must have another value
    // for the comparison to tell them apart.
    ASSERT_NE(colour, 0u);

    view.layoutChosen(4);
    ASSERT_NE(dynamic_cast<MtpfxSurface*>(view.getSurface()), nullptr);
    // The Mixtrack picture is given no callback for pad colours, and its host holds an empty
    // function.
    EXPECT_FALSE((bool)view.getSurface()->getHost().padColour);

    for (const int id : {3, modelMenuId("DDJ-SR")})
    {
        SCOPED_TRACE(id);
        view.layoutChosen(id);
        // Taken anew in each round, since choosing another skin deletes the picture that owned the
        // previous host.
        const auto& host = view.getSurface()->getHost();
        ASSERT_TRUE((bool)host.padColour);
        // The picture shows the colour after the same conversion that MidiFeedback offers for the
        // pads, not the colour of the view.
        EXPECT_EQ(host.padColour("deck1.hotcue.1"), MidiFeedback::sr2PadRgb(colour));
        EXPECT_EQ(host.padColour("deck1.hotcue.8"), 0u);
    }

    // The left side on deck 3: the picture drives deck 3, but its channel 1 meter is
    // still mixer channel 1.
    view.layoutChosen(3);
    // Selecting deck 3 also switches the view to four decks, which the next line confirms.
    view.handleMidiAction("deck3.select", 1.0f);
    ASSERT_TRUE(view.isFourDeckMode());
    auto& surface = *view.getSurface();
    EXPECT_EQ(surface.getSideDeck(0), 3);
    // Each strip gets its own level, so that a channel reading the wrong strip gives a different
    // number.
    view.mixerPanel.stripMeter(0).raise(0.8f, 0.7f);
    view.mixerPanel.stripMeter(1).raise(0.5f, 0.4f);
    view.mixerPanel.stripMeter(2).raise(0.1f, 0.05f);
    // The readouts follow the raised meters only while the message loop runs, so the test waits
    // for the first one to pass 0.5.
    ASSERT_TRUE(testkit::runMessageLoopUntil([&] { return view.mixerPanel.stripReadout(0).left > 0.5f; }, 2000));
    const auto expectChannel = [&](int channel, int strip)
    {
        // Starts at -1, so a callback that leaves the values alone does not pass for a silent
        // meter.
        float left = -1.0f, right = -1.0f;
        surface.getHost().meters(channel, left, right);
        const auto reading = view.mixerPanel.stripReadout(strip);
        EXPECT_FLOAT_EQ(left, reading.left) << channel;
        EXPECT_FLOAT_EQ(right, reading.right) << channel;
    };
    expectChannel(1, 0);
    expectChannel(2, 1);
    expectChannel(3, 2);
    // Channels count from 1 and strips from 0. Channel 7 is expected to read the last strip, whose
    // meter was not raised here.
    expectChannel(7, 3);
    EXPECT_GT(surface.meterLevel(1), surface.meterLevel(3));

    // A picture built while a side is on deck 3 starts there too.
    view.layoutChosen(4);
    // The detour over the other picture is needed: choosing 3 while it is shown would rebuild
    // nothing.
    view.layoutChosen(3);
    EXPECT_EQ(view.getSurface()->getSideDeck(0), 3);
    // Back to two decks: both sides of the picture on decks 1 and 2.
    view.setFourDeckMode(false);
    EXPECT_EQ(view.getSurface()->getSideDeck(0), 1);
    EXPECT_EQ(view.getSurface()->getSideDeck(1), 2);
}

// Runs the view's own action test under the two fixed pictures and two drawn from a profile. The
// sampler and the effect units are supplied first, so that actions aimed at them find something to
// act on.
TEST(Skins, EveryActionIsAnsweredUnderEachSkin)
{
    ViewRig rig;
    auto& view = *rig.view;
    // What the engine start hands the view: the sampler and the effect units.
    Sampler sampler;
    view.sampler = &sampler;
    std::array<FxUnit, 4> units;
    // The same rate and block size as the rig's decks and mixer.
    for (auto& unit : units)
        unit.prepare(48000.0, 512);
    view.setFxUnits(&units[0], &units[1], &units[2], &units[3]);
    for (const int id : {3, 4, modelMenuId("DDJ-SR"), modelMenuId("Mixtrack Pro 3")})
    {
        view.layoutChosen(id);
        ASSERT_TRUE(view.isSkinShown());
        // The returned lines are the complaints, so an empty text is a pass; joining them puts
        // each one into the failure message.
        EXPECT_EQ(view.runActionTestForTesting(view.getCurrentSkin()).joinIntoString("\n"), "");
        testkit::runMessageLoopFor(300); // the posted button clicks
    }
}

// Goes from a picture to the alternative layout and back. Both hide the normal deck panels, so a
// hidden panel alone does not tell which is shown; the flags and the surface's visibility do.
TEST(Skins, APictureAndTheAlternativeLayoutNeverShowTogether)
{
    ViewRig rig;
    auto& view = *rig.view;
    view.layoutChosen(3);
    ASSERT_TRUE(view.isSkinShown());
    view.getLayoutBox().setSelectedId(5, juce::sendNotificationSync);
    EXPECT_TRUE(view.isZvLayout());
    EXPECT_FALSE(view.isSkinShown());
    // The picture is hidden, not deleted, so the surface is still there to be asked.
    EXPECT_FALSE(view.getSurface()->isVisible());
    EXPECT_EQ(view.getLayoutBox().getSelectedId(), 5);
    EXPECT_FALSE(view.deckPanelFor(1).isVisible());

    // A picture shown from the alternative layout takes its place.
    view.setSr2Skin(true);
    // Showing the picture has to leave the alternative layout as well, or both would claim the
    // same room.
    EXPECT_FALSE(view.isZvLayout());
    EXPECT_TRUE(view.isSkinShown());
    EXPECT_TRUE(view.getSurface()->isVisible());
    EXPECT_EQ(view.getLayoutBox().getSelectedId(), 3);
    EXPECT_FALSE(view.deckPanelFor(1).isVisible());
    EXPECT_FALSE(view.mixerPanel.isVisible());
}

// PRO normally brings upright waveforms and its own meters. Under a picture the mode is accepted
// but the arrangement stays that of the skin, and it takes effect once the picture goes.
TEST(Skins, PROUnderAPictureKeepsTheWaveformStrips)
{
    ViewRig rig;
    auto& view = *rig.view;
    view.layoutChosen(3);
    view.applyUiMode(theme::UiMode::pro);
    EXPECT_TRUE(view.isSkinShown());
    // The selector goes on naming the picture, not the mode set beneath it.
    EXPECT_EQ(view.getLayoutBox().getSelectedId(), 3);
    EXPECT_FALSE(view.waveformFor(1).isVertical());
    EXPECT_FALSE(view.mixerPanel.isVisible());
    EXPECT_FALSE(view.deckPanelFor(1).isVisible());
    for (int n = 1; n <= 2; ++n)
        EXPECT_FALSE(view.getProMeter(n)->isVisible()) << n;
    // Leaving the picture in PRO returns to PRO.
    view.setSr2Skin(false);
    EXPECT_TRUE(view.waveformFor(1).isVertical());
    EXPECT_TRUE(view.getProMeter(1)->isVisible());
    EXPECT_EQ(view.getLayoutBox().getSelectedId(), 2);
    // Back to EASY, as the mode would otherwise reach the next test.
    view.applyUiMode(theme::UiMode::easy);
}

TEST(Skins, ScreenshotsOfThePictures)
{
    // Declared before the inner scope, so it outlives each component that draws with it.
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        ViewRig rig;
        auto& view = *rig.view;
        rig.listTracks(14);
        testkit::loadAnalysed(rig, 1, testkit::analysedClickTrack(rig, {"Opening Groove.wav", 124.0, 30.0}), 3.0);
        testkit::loadAnalysed(rig, 2, testkit::analysedClickTrack(rig, {"Second Wind.wav", 128.0, 30.0}), 7.0);
        rig.deck(1).setCueAt(0, 4.0, "drop");
        rig.deck(1).setCueAt(2, 9.0, "break");
        view.mixerPanel.stripMeter(0).raise(0.7f, 0.6f);
        view.mixerPanel.stripMeter(1).raise(0.4f, 0.45f);
        // Pairs of a selector id and the file its picture is saved to: both fixed pictures and one
        // drawn from a profile.
        for (const auto& [id, name] : {std::pair{3, "skin-sr2.png"}, std::pair{4, "skin-mixtrack.png"},
                                       std::pair{modelMenuId("Mixtrack Pro 3"), "skin-profile.png"}})
        {
            view.layoutChosen(id);
            // Gives the new picture time to take up the meters and other values that arrive
            // through the message loop.
            testkit::runMessageLoopFor(150);
            const auto image = view.createComponentSnapshot(view.getLocalBounds());
            // The snapshot has the size of the rig's view, so no scaling took place.
            EXPECT_EQ(image.getWidth(), 1440);
            EXPECT_EQ(image.getHeight(), 900);
            EXPECT_GT(testkit::savePicture(image, name).getSize(), 10000);
            // The model's name in the layout box is whole: squeezed, never shortened.
            auto& box = view.getLayoutBox();
            // The right end of the box, as wide as the box is high, is cut off so that the arrow
            // is not taken for text. In the rest, a dot at the end in the text's colour would mean
            // a name shortened with an ellipsis.
            EXPECT_FALSE(testkit::textEndsInDot(image, box.getBounds().withTrimmedRight(box.getHeight()),
                                                box.findColour(juce::ComboBox::textColourId)))
                << box.getText();
        }
        view.layoutChosen(1);
    }
    // The default must be reset before look is destroyed at the end of the test, or later
    // components would draw through a dangling pointer.
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}
} // namespace
} // namespace zorvan
