/*
 * Checks the view's audio, video and effects menus in two halves: what a menu offers, and what
 * choosing an id does. Menus are turned into text lines that hold an id and a label, with [x] for
 * a tick, (off) for a disabled item, -- for a separator and > for a submenu. Choices are mostly
 * passed as plain ids to the handlers, without a menu on screen. The hooks are lambdas that record
 * their calls or return fixed values, so the tests can compare the hook calls and the status text
 * with what was chosen. The slow video reading runs on another thread and reports back through the
 * message loop.
 */
#include "app/panels/deck/FxPanel.h"
#include "app/theme/ZorvanLookAndFeel.h"
#include "engine/mixer/FxUnit.h"
#include "engine/mixer/LineInput.h"
#include "engine/mixer/MicChannel.h"
#include "tests/view/ViewRig.h"

#include <thread>

namespace zorvan
{
namespace
{
using testkit::runMessageLoopFor;
using testkit::runMessageLoopUntil;
using testkit::ViewRig;

// Compares whole lines, so the id, the indentation and the marks at the end have to match too.
bool has(const juce::StringArray& lines, const juce::String& line)
{
    return lines.contains(line);
}

// buildAudioMenu also fills the device list that handleAudioChoice needs later. It is dropped
// here, so this helper suits tests that only read the menu's text.
juce::StringArray audioMenu(PerformanceView& view)
{
    std::vector<PerformanceView::AudioDeviceEntry> devices;
    return testkit::menuLines(view.buildAudioMenu(devices));
}

// Microphones and line inputs as the engine has them once the device opened.
struct PreparedInputs
{
    PreparedInputs()
    {
        for (auto& mic : mics)
            mic.prepare(48000.0, 512);
        for (auto& line : lines)
            line.prepare(48000.0, 512);
    }
    // The view is given raw pointers to these. Tests therefore declare the inputs before the rig,
    // which makes them outlive the view, and clear the view's arrays at the end.
    std::array<MicChannel, 2> mics;
    std::array<LineInput, 2> lines;
};

TEST(AudioMenu, WithoutHooksItOffersARefreshTheFixedItemsAndTheInternalMixer)
{
    ViewRig rig;
    const auto lines = audioMenu(*rig.view);
    // The first three lines are compared by position because their order matters; the items
    // further down are looked up wherever they stand.
    EXPECT_EQ(lines[0], "99 Refresh device list");
    EXPECT_EQ(lines[1], "--");
    EXPECT_EQ(lines[2], "-1 No audio devices found (off)");
    for (const auto* expected :
         {"33 Beat mapping...", "34 Auto mix", "35 Clear tonight's play history", "29 Settings...",
          "36 About ZORVAN DECK...", "1 Internal mixer  (master on outputs 1-2, cue on 3-4) [x]",
          "2 External mixer  (deck A on 1-2, deck B on 3-4)", "-1 Projector: no second display (off)"})
        EXPECT_TRUE(has(lines, expected)) << expected << "\n" << lines.joinIntoString("\n");
    // Nothing that needs a hook or an engine object, and no console on this platform.
    for (const auto* absent : {"Latency", "Timecode", "Broadcast", "Routing", "Microphone", "Line in", "Sampler",
                               "Console", "source password"})
        for (const auto& line : lines)
            EXPECT_FALSE(line.contains(absent)) << line;
    // Third from the end: the separator that sets the two mixer choices apart as the menu's last
    // group.
    EXPECT_EQ(lines[lines.size() - 3], "--");
}

TEST(AudioMenu, EveryHookAddsItsItemsWithTheirTexts)
{
    PreparedInputs inputs;
    ViewRig rig;
    auto& view = *rig.view;
    std::vector<int> sizes;
    // Sixteen sizes, from 32 to 512. The menu below lists twelve of them, ids 200 to 211, and
    // stops at 384 samples, so this also tests the limit of the submenu.
    for (int size = 32; sizes.size() < 16; size += 32)
        sizes.push_back(size);
    // The hook captures the rate by reference, so that changing it later affects the next menu
    // built.
    double rate = 48000.0;
    view.listBufferSizes = [&] { return sizes; };
    view.setBufferSize = [](int samples) { return "buffer " + juce::String(samples); };
    view.currentBufferSize = [] { return 256; };
    view.currentSampleRate = [&] { return rate; };
    // A device's menu id is 100 plus its place in this list. The numbers 7 and 9 are the devices'
    // own ids and do not appear in the text. The final flag puts the tick on the first device.
    view.listAudioDevices = []
    {
        return std::vector<PerformanceView::AudioDeviceEntry>{{7, "Built-in Audio", "ALSA", 2, true},
                                                              {9, "USB Mixer", "JACK", 8, false}};
    };
    // Both decks follow timecode, so both items are ticked. Deck 1 has no signal, and deck 2 has
    // one at speed 1.0, which the menu writes as 1.00x.
    view.dvsStatus = [](int deck)
    {
        return deck == 1 ? PerformanceView::DvsStatus{true, false, 0.0, 0.0}
                         : PerformanceView::DvsStatus{true, true, 1.0, 0.2};
    };
    view.setDvsFollow = [](int, bool) {};
    view.toggleBroadcast = [] { return juce::String("stream stopped"); };
    view.broadcastStatus = [] { return PerformanceView::BroadcastStatus{true, 3, "http://127.0.0.1:8000/live"}; };
    view.storeSourcePassword = [](juce::String) { return juce::String(); };
    view.goLive = [] { return juce::String(); };
    view.routingState = [] { return RoutingPanel::State{}; };
    view.routeSource = [](RoutingSource, int, int) { return juce::String(); };
    // Rig numbers start at 0 and the menu ids at 1, so rig 1 puts the tick on item 2, the external
    // mixer.
    view.currentRig = [] { return 1; };
    view.micChannels = {&inputs.mics[0], &inputs.mics[1]};
    inputs.mics[1].enabled.store(true);
    // An empty slot gives no item: the expected menu has Line in 1 and no second line input.
    view.lineInputs = {&inputs.lines[0], nullptr};
    inputs.lines[0].setEnabled(true);

    auto lines = audioMenu(view);
    // A latency is the size divided by the sample rate: 256 / 48000 is 5.33 ms, shown as 5.3, and
    // 96 samples give exactly 2.0. The submenu's title repeats the value of the current size.
    const juce::StringArray expected{
        "99 Refresh device list",
        "> Latency  (5.3 ms)",
        "  200 32 samples   0.7 ms",
        "  201 64 samples   1.3 ms",
        "  202 96 samples   2.0 ms",
        "  203 128 samples   2.7 ms",
        "  204 160 samples   3.3 ms",
        "  205 192 samples   4.0 ms",
        "  206 224 samples   4.7 ms",
        "  207 256 samples   5.3 ms [x]",
        "  208 288 samples   6.0 ms",
        "  209 320 samples   6.7 ms",
        "  210 352 samples   7.3 ms",
        "  211 384 samples   8.0 ms",
        "--",
        "100 Built-in Audio   (ALSA, 2 out) [x]",
        "101 USB Mixer   (JACK, 8 out)",
        "--",
        "> Timecode control (DVS)",
        "  11 Deck A  (inputs 1-2)   no signal [x]",
        "  12 Deck B  (inputs 3-4)   1.00x [x]",
        "--",
        "20 Stop broadcast   (3 listening) [x]",
        "-1    http://127.0.0.1:8000/live (off)",
        "22 Set source password...",
        "--",
        "31 Broadcast destinations...",
        "--",
        "-1 Projector: no second display (off)",
        "--",
        "23 Routing matrix...",
        "24 Microphone 1...",
        "25 Microphone 2...   (on)",
        "33 Beat mapping...",
        "34 Auto mix",
        "35 Clear tonight's play history",
        "26 Line in 1...   (on)",
        "--",
        "29 Settings...",
        "36 About ZORVAN DECK...",
        "--",
        "1 Internal mixer  (master on outputs 1-2, cue on 3-4)",
        "2 External mixer  (deck A on 1-2, deck B on 3-4) [x]",
    };
    // Joining the lines compares the order as well as the content, and a failure prints both menus
    // in full.
    EXPECT_EQ(lines.joinIntoString("\n"), expected.joinIntoString("\n"));

    // No sample rate yet: every latency reads 0.0 ms.
    rate = 0.0;
    // A division by a rate of zero would give no usable number, so an unknown rate needs its own
    // answer.
    lines = audioMenu(view);
    EXPECT_TRUE(has(lines, "> Latency  (0.0 ms)"));
    EXPECT_TRUE(has(lines, "  211 384 samples   0.0 ms"));
    view.micChannels = {};
    view.lineInputs = {};
}

TEST(AudioMenu, ChoicesCallTheirHooksAndSayWhatHappened)
{
    ViewRig rig;
    auto& view = *rig.view;
    // Captured by reference and shortened later, to act as a device change between opening the
    // menu and choosing from it. Size ids are 200 plus the index, so 201 means 256 here.
    std::vector<int> sizes{128, 256, 512};
    std::vector<int> sizesSet;
    view.listBufferSizes = [&] { return sizes; };
    view.setBufferSize = [&](int samples)
    {
        sizesSet.push_back(samples);
        return "buffer " + juce::String(samples) + " samples";
    };
    std::vector<int> opened;
    bool opens = true;
    view.openAudioDevice = [&](int id)
    {
        opened.push_back(id);
        return opens;
    };
    view.listAudioDevices = [] {
        return std::vector<PerformanceView::AudioDeviceEntry>{{7, "Built-in Audio", "ALSA", 2, true}};
    };
    std::vector<std::pair<int, bool>> follows;
    // Deck 1 starts out following and deck 2 does not. Items 11 and 12 toggle, so the first choice
    // must switch following off and the second must switch it on.
    view.dvsStatus = [&](int deck) { return PerformanceView::DvsStatus{deck == 1, true, 1.0, 0.1}; };
    view.setDvsFollow = [&](int deck, bool on) { follows.emplace_back(deck, on); };
    std::vector<int> rigs;
    view.applyStockRig = [&](int rig)
    {
        rigs.push_back(rig);
        return juce::String(rig == 1 ? "external mixer rig" : "internal mixer rig");
    };
    view.rescanAudioDevices = [] { return juce::String("2 devices found"); };
    view.toggleBroadcast = [] { return juce::String("broadcasting on port 8000"); };

    std::vector<PerformanceView::AudioDeviceEntry> devices;
    // Fills the list that the menu's device ids refer to. The same list goes back into
    // handleAudioChoice, where id 100 means its first entry.
    view.buildAudioMenu(devices);
    ASSERT_EQ(devices.size(), 1u);

    struct Case
    {
        int id;
        const char* status;
    };
    const Case cases[] = {
        {201, "buffer 256 samples"},
        {99, "2 devices found"},
        {20, "broadcasting on port 8000"},
        {11, "deck A back to internal transport"},
        {12, "deck B following timecode"},
        {1, "internal mixer rig"},
        {2, "external mixer rig"},
        {100, "Built-in Audio"},
        {34, "auto mix"},
    };
    for (const auto& c : cases)
    {
        // Clearing the status before each choice keeps a message left by the previous one from
        // passing the check.
        view.setStatusMessage("");
        view.handleAudioChoice(c.id, devices);
        EXPECT_TRUE(view.getLastStatus().startsWith(c.status)) << c.id << ": " << view.getLastStatus();
    }
    EXPECT_EQ(sizesSet, std::vector<int>({256}));
    EXPECT_EQ(follows, (std::vector<std::pair<int, bool>>{{1, false}, {2, true}}));
    // Menu ids 1 and 2 reach the hook as rigs 0 and 1.
    EXPECT_EQ(rigs, std::vector<int>({0, 1}));
    // The hook gets the device's own id, 7, and not the menu id 100.
    EXPECT_EQ(opened, std::vector<int>({7}));
    // Item 34 toggles, so a second choice switches auto mix off before the checks below, which
    // need a status line that nothing else writes to.
    if (view.isAutoMixOn())
        view.handleAudioChoice(34, devices);

    // A device that will not open; a device from the menu's own list even when the
    // device set changed meanwhile.
    opens = false;
    // With this hook gone, the name and the id 7 can come only from the list passed in.
    view.listAudioDevices = nullptr;
    view.handleAudioChoice(100, devices);
    EXPECT_EQ(view.getLastStatus(), "could not open Built-in Audio");
    EXPECT_EQ(opened, std::vector<int>({7, 7}));

    // A size chosen after the device changed, an id past the list, a dismissal: nothing.
    sizes = {512};
    view.setStatusMessage("");
    // With one size left, 201 and 211 both point past the sizes, and 101 points past the single
    // device. JUCE returns 0 for a dismissed menu, and -1 is the id the disabled items carry.
    for (const int id : {201, 211, 101, 0, -1})
        view.handleAudioChoice(id, devices);
    EXPECT_EQ(sizesSet, std::vector<int>({256}));
    EXPECT_EQ(opened, std::vector<int>({7, 7}));
    EXPECT_EQ(view.getLastStatus(), "");

    // The windows it opens.
    view.handleAudioChoice(33, devices);
    EXPECT_NE(view.getBeatGridDialog(), nullptr);
    view.handleAudioChoice(29, devices);
    EXPECT_NE(view.getSettingsDialog(), nullptr);
    view.handleAudioChoice(36, devices);
    ASSERT_NE(view.getAboutDialog(), nullptr);
    view.handleAudioChoice(23, devices);
    EXPECT_NE(view.getRoutingDialog(), nullptr);
    // The windows opened above must leave the main screen usable, so none of them may be modal.
    EXPECT_EQ(juce::Component::getNumCurrentlyModalComponents(), 0);
    delete view.getAboutDialog();
}

TEST(AudioMenu, ClearingTonightsHistoryMarksAPlayingTrackAgainOnTheNextTick)
{
    ViewRig rig;
    auto& view = *rig.view;
    const auto track = rig.track("Still Playing.wav");
    rig.loadNow(1, track, 1);
    auto& library = view.getLibraryPanel();
    // The played mark is set by the view's tick, so it is waited for; clearing the history proves
    // something only once the mark is there.
    ASSERT_TRUE(runMessageLoopUntil([&] { return library.hasBeenPlayed(track.getFullPathName()); }, 3000));

    std::vector<PerformanceView::AudioDeviceEntry> devices;
    view.handleAudioChoice(35, devices);
    // Checked before the message loop runs again, because the next tick marks the track anew while
    // it is still playing.
    EXPECT_FALSE(library.hasBeenPlayed(track.getFullPathName()));
    EXPECT_TRUE(runMessageLoopUntil([&] { return library.hasBeenPlayed(track.getFullPathName()); }, 1000));
}

TEST(AudioMenu, TheRealMenuOpensAtTheMouseAndTheDecksStayInReach)
{
    theme::ZorvanLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel(&look);
    {
        // The inner block ends the view and its menu before the default look is reset and the look
        // object goes, so that no component is left using a look that no longer exists.
        PreparedInputs inputs;
        ViewRig rig;
        testkit::ViewOnScreen onScreen(*rig.view);
        auto& view = *rig.view;
        view.listBufferSizes = [] { return std::vector<int>{128, 256, 512, 1024}; };
        view.setBufferSize = [](int) { return juce::String(); };
        view.currentBufferSize = [] { return 256; };
        view.currentSampleRate = [] { return 48000.0; };
        view.listAudioDevices = []
        {
            return std::vector<PerformanceView::AudioDeviceEntry>{{7, "Built-in Audio Analog Stereo", "ALSA", 2, true},
                                                                  {9, "Scarlett 4i4 USB", "ALSA", 4, false}};
        };
        view.toggleBroadcast = [] { return juce::String(); };
        view.broadcastStatus = [] { return PerformanceView::BroadcastStatus{true, 3, "http://127.0.0.1:8000/live"}; };
        view.goLive = [] { return juce::String(); };
        view.routingState = [] { return RoutingPanel::State{}; };
        view.routeSource = [](RoutingSource, int, int) { return juce::String(); };
        view.micChannels = {&inputs.mics[0], nullptr};
        view.lineInputs = {&inputs.lines[0], &inputs.lines[1]};

        // The menu opens at the mouse, so the pointer is first put at a fixed place.
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition({200.0f, 60.0f});
        view.showAudioMenu();
        // Taken at once: a menu at the mouse hides when no window of the program has the
        // focus, as on a bare X server.
        ASSERT_TRUE(runMessageLoopUntil([&] { return testkit::openMenuWindow(view) != nullptr; }, 3000));
        auto* menu = testkit::openMenuWindow(view);
        ASSERT_NE(menu, nullptr);
        const auto image = menu->createComponentSnapshot(menu->getLocalBounds());
        testkit::savePicture(image.rescaled(image.getWidth() * 2, image.getHeight() * 2), "menu-audio.png");
        // The menu is dismissed and the loop runs for a moment before the input pointers are
        // cleared below.
        juce::PopupMenu::dismissAllActiveMenus();
        runMessageLoopFor(100);
        view.micChannels = {};
        view.lineInputs = {};
    }
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

TEST(VideoMenu, VideoIdsFollowTheDecksOnScreenAndTheDisplays)
{
    ViewRig rig;
    auto& view = *rig.view;
    const juce::StringArray two{"1: 1920x1080  (main)", "2: 1280x720  (projector)"};
    juce::PopupMenu menu;
    view.addVideoItems(menu, two);
    // A video id is 44 + 4 × deck index + display index. Display 1 is 45 for deck A and 49 for
    // deck B. The main display has index 0 and gets no item.
    EXPECT_EQ(testkit::menuLines(menu).joinIntoString("\n"),
              juce::StringArray({"> Play a video on...", "  > Deck A...", "    45 2: 1280x720  (projector)",
                                 "  > Deck B...", "    49 2: 1280x720  (projector)"})
                  .joinIntoString("\n"));

    // Six displays in four-deck mode: three extra displays per deck, so no item takes
    // an id of the next deck.
    juce::StringArray six;
    for (int i = 1; i <= 6; ++i)
        six.add(juce::String(i) + ": 1280x720");
    view.setFourDeckMode(true);
    juce::PopupMenu wide;
    // Each deck has four ids, and the first stands for the main display, so three remain. A
    // display with index 4 on deck A would get 48, which already belongs to deck B.
    view.addVideoItems(wide, six);
    juce::StringArray ids;
    // Submenu titles begin with > once trimmed and carry no id. For the other lines the text up to
    // the first space is the id.
    for (const auto& line : testkit::menuLines(wide))
        if (!line.trim().startsWith(">"))
            ids.add(line.trim().upToFirstOccurrenceOf(" ", false, false));
    EXPECT_EQ(ids.joinIntoString(" "), "45 46 47 49 50 51 53 54 55 57 58 59");
    view.setFourDeckMode(false);

    juce::PopupMenu single;
    view.addVideoItems(single, {"1: 1920x1080  (main)"});
    EXPECT_EQ(testkit::menuLines(single), juce::StringArray({"-1 Projector: no second display (off)"}));

    // Which ids are video ids. 32 with no projector open does nothing, silently.
    view.setStatusMessage("");
    EXPECT_TRUE(view.handleVideoChoice(32));
    EXPECT_TRUE(view.handleVideoChoice(48)); // display 0 of deck B: taken, nothing done
    // 60 would be 44 + 4 × 4, the first id after deck D, and 43 lies just below deck A's range.
    // For both the handler returns false, which tells its caller that the choice was not a video.
    EXPECT_FALSE(view.handleVideoChoice(60));
    EXPECT_FALSE(view.handleVideoChoice(43));
    EXPECT_EQ(view.getLastStatus(), "");
}

TEST(VideoMenu, ASlowReadingLeavesTheScreenRunningAndAFailureIsReported)
{
    ViewRig rig;
    auto& view = *rig.view;
    testkit::TempFolder videos;
    const auto clip = videos.path().getChildFile("Set Opener.mp4");
    // The extractor is replaced below, so the file only has to exist and its content is never
    // decoded.
    ASSERT_TRUE(clip.replaceWithText("not really a video"));

    // Atomic because the test sets it on the message thread while the extractor polls it on the
    // reader's thread.
    std::atomic<bool> release{false};
    view.getVideoReader().extractor = [&](const juce::File&, juce::String& error)
    {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        error = "ffmpeg found no audio stream in Set Opener.mp4";
        return juce::File();
    };
    // The view asks goLiveState on its tick, so counting the calls counts the ticks.
    int ticks = 0;
    view.goLiveState = [&]
    {
        ++ticks;
        return PerformanceView::GoLiveState{};
    };

    view.readVideo(2, 1, clip);
    EXPECT_EQ(view.getLastStatus(), "reading the audio out of Set Opener.mp4...");
    // The 12 Hz tick keeps running while ffmpeg works.
    const int before = ticks;
    // Three ticks at 12 Hz take about 250 ms, which leaves the two-second limit plenty of room. If
    // the reading held up the message thread, the count would stand still.
    EXPECT_TRUE(runMessageLoopUntil([&] { return ticks >= before + 3; }, 2000));
    // A second video meanwhile waits its turn.
    view.readVideo(1, 1, clip);
    EXPECT_EQ(view.getLastStatus(), "still reading Set Opener.mp4");
    // A cancelled chooser changes nothing.
    view.readVideo(1, 1, juce::File());
    EXPECT_EQ(view.getLastStatus(), "still reading Set Opener.mp4");

    release = true;
    EXPECT_TRUE(runMessageLoopUntil([&] { return !view.getVideoReader().isReading(); }, 3000));
    EXPECT_EQ(view.getLastStatus(), "ffmpeg found no audio stream in Set Opener.mp4");
    // After a failed reading no projector window opens, and deck 2, the deck the video was meant
    // for, stays empty.
    EXPECT_EQ(view.getProjectorWindow(), nullptr);
    EXPECT_TRUE(rig.deck(2).getCurrentTrackPath().empty());
}

TEST(VideoMenu, TheViewGoesWhileAVideoIsBeingRead)
{
    std::atomic<bool> release{false};
    {
        ViewRig rig;
        testkit::TempFolder videos;
        const auto clip = videos.path().getChildFile("Late.mp4");
        ASSERT_TRUE(clip.replaceWithText("x"));
        // Takes 300 ms and then fails, so that the answer comes after the view has been told to
        // go.
        rig.view->getVideoReader().extractor = [&](const juce::File&, juce::String& error)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            error = "too late";
            return juce::File();
        };
        rig.view->readVideo(1, 1, clip);
        // Ends the view by hand right after the reading was started, while the rig's other parts
        // and the video folder still exist.
        rig.view.reset();
    }
    // The answer posted after the view went is dropped.
    runMessageLoopFor(200);
}

TEST(EffectsMenu, DeckSectionsFollowTheStripsAndMicrophoneItemsTheMicrophones)
{
    PreparedInputs inputs;
    ViewRig rig;
    auto& view = *rig.view;
    // The slot decides the number: with slot 0 empty, the second microphone still appears as
    // Microphone 2 with id 91.
    view.micChannels = {nullptr, &inputs.mics[1]};
    // (a menu never starts with a separator)
    EXPECT_EQ(testkit::menuLines(view.buildEffectsMenu()), juce::StringArray({"91 Microphone 2 effects..."}));

    std::array<FxUnit, 4> units;
    for (auto& unit : units)
        unit.prepare(48000.0, 512);
    // Four units are set, but the menu lists decks A and B, the two on screen. In an id the tens
    // give the deck and the last digit the item: 1 switches the effect, 2 is echo and 3 is filter.
    view.setFxUnits(&units[0], &units[1], &units[2], &units[3]);
    units[0].mode.store(FxUnit::filterMode);
    units[1].mode.store(FxUnit::echoMode);
    view.micChannels = {&inputs.mics[0], &inputs.mics[1]};
    EXPECT_EQ(testkit::menuLines(view.buildEffectsMenu()).joinIntoString("\n"),
              juce::StringArray({"## Deck A", "11 Effect on", "12 Echo", "13 Filter [x]", "## Deck B", "21 Effect on",
                                 "22 Echo [x]", "23 Filter", "--", "90 Microphone 1 effects...",
                                 "91 Microphone 2 effects..."})
                  .joinIntoString("\n"));

    // Echo for deck A while it filters: the mode changes, the effect stays off.
    view.handleEffectsChoice(12);
    EXPECT_EQ(units[0].mode.load(), (int)FxUnit::echoMode);
    // controlState gives a number, and below one half reads as off. Choosing a mode must not
    // switch the effect on; that is left to item 11.
    EXPECT_LT(view.fxPanelFor(1)->controlState("fx.on"), 0.5f);
    view.handleEffectsChoice(11);
    EXPECT_GT(view.fxPanelFor(1)->controlState("fx.on"), 0.5f);
    view.handleEffectsChoice(23);
    EXPECT_EQ(units[1].mode.load(), (int)FxUnit::filterMode);
    view.handleEffectsChoice(91);
    EXPECT_NE(view.getMicDialog(1), nullptr);
    // A dismissed menu gives 0, and 35 is no item of this menu. The test asks only that both calls
    // return.
    view.handleEffectsChoice(0);
    view.handleEffectsChoice(35);
    view.micChannels = {};
}
} // namespace
} // namespace zorvan
