/*
 * Checks what controller pictures have in common: fitting a fixed design into the bounds, mapping
 * each side to a deck and turning dropped files into loads. The first three tests use a tiny
 * surface, the last a real picture driven through the X server's drag messages. Surfaces are built
 * on callbacks from a RecordingHost, so a test acts on the surface and then compares what the
 * recorder collected. The recorder is declared before its surfaces because those callbacks point
 * back at it.
 */
#include "app/panels/deck/JogWheel.h"
#include "app/surfaces/Sr2Surface.h"
#include "app/theme/Theme.h"
#include "tests/panels/PanelRig.h"
#include "tests/support/TestSupport.h"
#include "tests/surfaces/SurfaceRig.h"
#include "tests/surfaces/XdndSource.h"

#include <gtest/gtest.h>

namespace zorvan
{
namespace
{
using namespace surfacetest;

constexpr float designW = 400.0f;
constexpr float designH = 200.0f;

// A small picture: one key per side and a jog wheel per side.
class TestSurface : public ControllerSurface
{
public:
    // start() runs in this constructor's body, when sides is set and virtual calls already reach
    // the overrides below.
    TestSurface(Host h, int perSide) : ControllerSurface(std::move(h)), sides(perSide) { start(); }

    float designWidth() const override { return designW; }
    float designHeight() const override { return designH; }
    float deckOffset() const override { return 200.0f; }
    int decksPerSide() const override { return sides; }
    // Only side 1 is the right. Its wheel sits 200 units from the left one, the same distance as
    // deckOffset() and as the two keys in build().
    juce::Rectangle<float> jogDesign(int side) const override { return {side == 1 ? 260.0f : 60.0f, 60, 80, 80}; }

protected:
    void build() override
    {
        // The # stands for a deck number that is filled in from the key's side. The left key is
        // added first, so getControls()[1] is the right one.
        addButton(0, "CUE", "deck#.cue", {}, {10, 10, 40, 20}, 0, surface::kCueOrange, false, 1.0f);
        addButton(1, "CUE", "deck#.cue", {}, {210, 10, 40, 20}, 0, surface::kCueOrange, false, 1.0f);
    }

private:
    const int sides;
};

TEST(SurfaceFrame, ScalesAndCentresTheDesign)
{
    struct Case
    {
        float width, height;
        float scaleX, scaleY, originX, originY;
    };
    // Width may stretch more than height, but only up to a limit. At 1200 x 200 the horizontal
    // scale stops at 2.5, the plate is 1000 wide and the spare 200 splits into margins of 100,
    // which is designW / 4. Extra height is not used for stretching: at 400 x 400 both scales stay
    // 1 and 100 is left above the plate.
    const Case cases[] = {
        {designW, designH, 1.0f, 1.0f, 0.0f, 0.0f},
        {2 * designW, designH, 2.0f, 1.0f, 0.0f, 0.0f},
        {3 * designW, designH, 2.5f, 1.0f, designW / 4, 0.0f},
        {designW, 2 * designH, 1.0f, 1.0f, 0.0f, designH / 2},
        {designW / 2, designH / 2, 0.5f, 0.5f, 0.0f, 0.0f},
    };
    RecordingHost recorder;
    // One surface goes through all the sizes, so each layout must also replace the previous one
    // completely.
    TestSurface surface(recorder.host(), 1);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.width) + " x " + juce::String(c.height));
        surface.setBounds(0, 0, (int)c.width, (int)c.height);
        EXPECT_FLOAT_EQ(surface.getScaleX(), c.scaleX);
        EXPECT_FLOAT_EQ(surface.getScaleY(), c.scaleY);
        EXPECT_FLOAT_EQ(surface.getOrigin().x, c.originX);
        EXPECT_FLOAT_EQ(surface.getOrigin().y, c.originY);
        EXPECT_EQ(surface.getPlateArea(),
                  juce::Rectangle<float>(c.originX, c.originY, designW * c.scaleX, designH * c.scaleY));
        // Controls and jog wheels follow the transform.
        EXPECT_EQ(surface.getControls()[1]->getBounds(), surface.toScreen({210, 10, 40, 20}));
        EXPECT_EQ(surface.getJog(2)->getBounds(), surface.toScreen({260, 60, 80, 80}));
    }
}

TEST(SurfaceFrame, SidesResolveAndSwitchDecks)
{
    RecordingHost recorder;
    TestSurface one(recorder.host(), 1);
    TestSurface two(recorder.host(), 2);
    two.setBounds(0, 0, (int)designW, (int)designH);

    // Each side starts on its base deck: 1 on the left, 2 on the right.
    EXPECT_EQ(two.getSideDeck(0), 1);
    EXPECT_EQ(two.getSideDeck(1), 2);
    // With two decks per side, wheels 1 and 3 both exist and only the one for the side's current
    // deck shows. With one deck per side, wheel 3 is never made and the lookup gives null.
    EXPECT_TRUE(two.getJog(1)->isVisible());
    EXPECT_FALSE(two.getJog(3)->isVisible());
    EXPECT_EQ(one.getJog(3), nullptr);

    // A one-deck side never leaves its deck; a two-deck side takes its base deck + 2.
    one.setSideDeck(0, 3);
    EXPECT_EQ(one.getSideDeck(0), 1);
    // A deck that belongs to the other side is ignored: the left takes 1 or 3, the right 2 or 4.
    two.setSideDeck(0, 2);
    EXPECT_EQ(two.getSideDeck(0), 1);
    two.setSideDeck(1, 3);
    EXPECT_EQ(two.getSideDeck(1), 2);
    two.setSideDeck(0, 3);
    EXPECT_EQ(two.getSideDeck(0), 3);
    EXPECT_FALSE(two.getJog(1)->isVisible());
    EXPECT_TRUE(two.getJog(3)->isVisible());
    // The hidden wheel keeps the same bounds as the visible one, so a switch swaps them in place.
    EXPECT_EQ(two.getJog(3)->getBounds(), two.getJog(1)->getBounds());
    two.setSideDeck(1, 4);
    EXPECT_EQ(two.getSideDeck(1), 4);
    EXPECT_TRUE(two.getJog(4)->isVisible());
    EXPECT_FALSE(two.getJog(2)->isVisible());
    two.setSideDeck(7, 1); // any side but 1 is the left
    EXPECT_EQ(two.getSideDeck(0), 1);

    struct Case
    {
        juce::String action;
        int side;
        juce::String resolved;
    };
    // Here the left plays deck 1 and the right deck 4. Every # in the name is replaced, a name
    // without one is unchanged, and side -1 leaves the # as it is.
    const Case cases[] = {
        {"deck#.hotcue.1", 1, "deck4.hotcue.1"},     {"deck#.hotcue.1", -1, "deck#.hotcue.1"},
        {"mixer.deck#.trim", 0, "mixer.deck1.trim"}, {"browser.load.1", 0, "browser.load.1"},
        {"deck#.x.deck#", 1, "deck4.x.deck4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(two.resolve(c.action, c.side), c.resolved) << c.action << " " << c.side;
    two.setSideDeck(0, 3);
    EXPECT_EQ(two.resolve("mixer.deck#.trim", 0), "mixer.deck3.trim");

    // The key follows its side to the new deck.
    paneltest::OnDesktop screen(two, (int)designW, (int)designH);
    // The surface is at design size, so this is the centre of the left key: 10 + 40 / 2 = 30
    // across and 10 + 20 / 2 = 20 down.
    screen.press({30, 20});
    screen.release();
    // Exactly one entry is expected, so neither the release nor the earlier deck switches may send
    // anything.
    EXPECT_EQ(recorder.take(), (Sent{{"deck3.cue", 1.0f}}));
}

TEST(SurfaceFrame, DropsLoadTheSideUnderThePointer)
{
    RecordingHost recorder;
    TestSurface surface(recorder.host(), 2);
    surface.setBounds(0, 0, (int)designW, (int)designH);
    // Putting the right side on deck 4 tells its current deck apart from its base deck 2 in the
    // checks below.
    surface.setSideDeck(1, 4);

    testkit::TempFolder folder;
    const auto track = folder.file("a track.wav");
    const auto second = folder.file("second.flac");
    // Plain text under an audio extension must be accepted, so interest cannot depend on decoding
    // the file.
    for (const auto& f : {track, second})
        ASSERT_TRUE(f.replaceWithText("not decoded here"));
    const auto notes = folder.file("notes.txt");
    ASSERT_TRUE(notes.replaceWithText("text"));
    const auto missing = folder.file("missing.wav").getFullPathName();
    // A folder with an audio extension shows that the name alone is not enough.
    const auto directory = folder.file("crate.wav");
    ASSERT_TRUE(directory.createDirectory());

    // One path for each reason to refuse: empty, missing, wrong type, a folder, and not absolute.
    const juce::StringArray nothingPlayable{"", missing, notes.getFullPathName(), directory.getFullPathName(),
                                            "relative.wav"};
    EXPECT_FALSE(surface.isInterestedInFileDrag(nothingPlayable));
    EXPECT_FALSE(surface.isInterestedInFileDrag({}));
    // The playable files go behind the five refused ones, so a drop has to skip those to reach the
    // track.
    auto files = nothingPlayable;
    files.add(track.getFullPathName());
    files.add(second.getFullPathName());
    EXPECT_TRUE(surface.isInterestedInFileDrag(files));

    // The highlight follows the pointer across the centre, in the colour of the deck the
    // side plays.
    const auto bodyAt = [&](int x) { return paneltest::snapshot(surface).getPixelAt(x, 190); };
    // Row 190 lies below the keys and the wheels, which end at 140, so it samples bare plate. This
    // unlit colour serves as the reference for both halves.
    const auto body = bodyAt(300);
    surface.fileDragEnter(files, 300, 100);
    EXPECT_EQ(surface.getDropSide(), 1);
    const auto lit = bodyAt(300);
    EXPECT_FALSE(paneltest::near(lit, body, 2));
    // The tint moves the plate 16 percent towards the deck colour: a channel at 100 under a deck
    // channel at 200 would become 116. The tolerance of 3 absorbs rounding.
    EXPECT_TRUE(paneltest::near(lit, body.interpolatedWith(theme::deck4, 0.16f), 3)) << lit.toDisplayString(true);
    EXPECT_TRUE(paneltest::near(bodyAt(100), body, 2));
    surface.fileDragMove(files, 150, 100);
    EXPECT_EQ(surface.getDropSide(), 0);
    EXPECT_TRUE(paneltest::near(bodyAt(100), body.interpolatedWith(theme::deck1, 0.16f), 3));
    EXPECT_TRUE(paneltest::near(bodyAt(300), body, 2));
    surface.fileDragExit(files);
    EXPECT_EQ(surface.getDropSide(), -1);
    EXPECT_TRUE(paneltest::near(bodyAt(100), body, 2));

    // The exact centre belongs to the right; the first playable path loads.
    surface.fileDragEnter(files, 200, 100);
    surface.filesDropped(files, 200, 100);
    EXPECT_EQ(surface.getDropSide(), -1);
    ASSERT_EQ(recorder.loads.size(), 1u);
    EXPECT_EQ(recorder.loads[0], std::make_pair(4, track.getFullPathName()));
    // A drop is checked again by itself, so a list with nothing playable adds no load.
    surface.filesDropped(nothingPlayable, 50, 100);
    EXPECT_EQ(recorder.loads.size(), 1u);

    // Rows dragged from the library carry the path as text or as an array.
    using Details = juce::DragAndDropTarget::SourceDetails;
    juce::Component source;
    // The order is reversed from the file list above, so loading the second file proves that the
    // position in the array decides.
    const juce::var asArray(juce::Array<juce::var>{second.getFullPathName(), track.getFullPathName()});
    EXPECT_TRUE(surface.isInterestedInDragSource(Details(asArray, &source, {10, 10})));
    EXPECT_TRUE(surface.isInterestedInDragSource(Details(track.getFullPathName(), &source, {10, 10})));
    surface.itemDragEnter(Details(asArray, &source, {250, 10}));
    EXPECT_EQ(surface.getDropSide(), 1);
    surface.itemDragMove(Details(asArray, &source, {10, 10}));
    EXPECT_EQ(surface.getDropSide(), 0);
    surface.itemDropped(Details(asArray, &source, {10, 10}));
    EXPECT_EQ(surface.getDropSide(), -1);
    ASSERT_EQ(recorder.loads.size(), 2u);
    EXPECT_EQ(recorder.loads[1], std::make_pair(1, second.getFullPathName()));

    // The path inside this object is valid, yet the drag must be refused because an object is not
    // an accepted form.
    juce::DynamicObject::Ptr object = new juce::DynamicObject();
    object->setProperty("path", track.getFullPathName());
    const juce::var junk[] = {juce::var(),
                              juce::var(juce::Array<juce::var>()),
                              juce::var(42),
                              juce::var(object.get()),
                              juce::var(juce::Array<juce::var>{juce::var(object.get())}),
                              juce::var(missing),
                              juce::var(notes.getFullPathName()),
                              juce::var(directory.getFullPathName())};
    for (const auto& description : junk)
    {
        SCOPED_TRACE(juce::JSON::toString(description, true));
        EXPECT_FALSE(surface.isInterestedInDragSource(Details(description, &source, {10, 10})));
        // Enter and drop are called in spite of the refusal, since the handlers must also ignore
        // such items themselves.
        surface.itemDragEnter(Details(description, &source, {10, 10}));
        surface.itemDropped(Details(description, &source, {10, 10}));
        EXPECT_EQ(surface.getDropSide(), -1);
    }
    EXPECT_EQ(recorder.loads.size(), 2u);

    // Without a load callback a drop only clears the highlight.
    RecordingHost quiet;
    // The third argument leaves the load callback unset, so the surface has to manage without
    // calling it.
    TestSurface noLoad(quiet.host(true, true, false), 1);
    noLoad.setBounds(0, 0, (int)designW, (int)designH);
    noLoad.fileDragEnter(files, 10, 10);
    noLoad.filesDropped(files, 10, 10);
    EXPECT_EQ(noLoad.getDropSide(), -1);
}

// A file dragged from a file manager arrives through the X server's drag protocol: over
// the jog wheel and the pads of a real picture, it lights the half under the pointer and
// loads the first playable file onto the deck of that side.
TEST(SurfaceFrame, FilesDraggedFromAFileManagerLoad)
{
    RecordingHost recorder;
    Sr2Surface sr2(recorder.host());
    paneltest::OnDesktop screen(sr2, (int)sr2.designWidth(), (int)sr2.designHeight());
    sr2.setSideDeck(1, 4);

    testkit::TempFolder folder;
    const auto notes = folder.file("set notes.txt");
    // The space and the # test the URI round trip: an unescaped # would start a fragment and cut
    // the path short.
    const auto track = folder.file("a track #1.wav");
    ASSERT_TRUE(notes.replaceWithText("text"));
    ASSERT_TRUE(track.replaceWithText("not decoded here"));
    const auto uri = [](const juce::File& f) { return juce::URL(f).toString(false); };

    XdndSource fileManager;
    ASSERT_TRUE(fileManager.isOpen());
    // Moves the pointer to the centre of a design rectangle, shifted by (dx, dy) pixels.
    const auto moveTo = [&](juce::Rectangle<float> design, int dx = 0, int dy = 0)
    {
        // The drag source needs desktop coordinates, so the design point is first scaled into the
        // surface and then converted to global.
        const auto at = sr2.localPointToGlobal(sr2.toScreen(design).getCentre()) + juce::Point<int>(dx, dy);
        fileManager.moveTo(at.x, at.y);
    };
    // Serves the drag source on every poll, because source and surface exchange messages on this
    // one thread and each needs turns to answer the other.
    const auto pump = [&](const std::function<bool()>& done)
    {
        return testkit::pumpMessagesUntil(
            [&]
            {
                fileManager.serve();
                return done();
            },
            5000);
    };

    // On X11 the native handle carries the window's id, hence the casts to an integer. The text
    // file comes first so that the drop must pass over it.
    fileManager.enter((unsigned long)(juce::pointer_sized_uint)screen.peer().getNativeHandle(),
                      {uri(notes), uri(track)});
    moveTo(sr2.jogDesign(1));
    ASSERT_TRUE(pump([&] { return fileManager.handedOver(); }));
    // The list arrives after the first position; the next one shows the highlight.
    moveTo(sr2.jogDesign(1), 0, 10);
    ASSERT_TRUE(pump([&] { return sr2.getDropSide() == 1; }));
    moveTo({114, 587, 62, 62});
    ASSERT_TRUE(pump([&] { return sr2.getDropSide() == 0; }));
    // The centre is at x 600 + 35 = 635, and the shift of 40 pixels takes the pointer to 675 at
    // design size.
    moveTo({600, 480, 70, 160}, 40);
    ASSERT_TRUE(pump([&] { return sr2.getDropSide() == 1; }));

    fileManager.drop();
    // Waits for both ends, since the load reaching the recorder does not by itself show that the
    // source has seen the drag finish.
    ASSERT_TRUE(pump([&] { return !recorder.loads.empty() && fileManager.finished(); }));
    EXPECT_EQ(sr2.getDropSide(), -1);
    ASSERT_EQ(recorder.loads.size(), 1u);
    EXPECT_EQ(recorder.loads[0], std::make_pair(4, track.getFullPathName()));
}
} // namespace
} // namespace zorvan
