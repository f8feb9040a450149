/*
 * Drives the one performance view it is given through modes, layouts and controller pictures, and
 * either writes what it shows to picture files in the data folder or collects the actions that
 * went unanswered. Since the view is changed in place, the order of the calls decides what each
 * picture holds. Loading and positioning the tracks are separate steps: the position is a share of
 * a deck's length, so the tracks must be loaded first.
 */
#include "app/selftest/ScreenshotRuns.h"

#include "app/selftest/PanelPicture.h"
#include "app/selftest/SelfTestReport.h"
#include "app/surfaces/ControllerSurface.h"
#include "app/theme/Theme.h"
#include "app/view/ControllerSkins.h"
#include "app/view/PerformanceView.h"
#include "engine/deck/DeckProcessor.h"
#include "engine/foundation/DataFolders.h"

namespace zorvan::selftest
{
namespace
{
// The layouts of the transition run, in its order: the selector's id and the name.
struct LayoutEntry
{
    int id;
    const char* name;
};
// Five entries give 5 x 4 = 20 ordered pairs, so shootTransitions writes 20 pictures for each deck
// count.
constexpr LayoutEntry transitionLayouts[] = {{1, "easy"}, {2, "pro"}, {5, "zv"}, {3, "sr2"}, {4, "mtpfx"}};

juce::Image snapshotOf(juce::Component& component, float scale)
{
    return component.createComponentSnapshot(component.getLocalBounds(), true, scale);
}

// The whole view under that name in the data folder; logged only when the file opened.
void shootWindow(PerformanceView& view, const juce::String& name, bool logIt = true)
{
    const auto folder = dataDirectory();
    folder.createDirectory();
    const auto picture = writePicture(snapshotOf(view, 1.0f), folder.getChildFile(name + ".png"));
    if (picture.opened && logIt)
        log("shot: " + picture.file.getFullPathName());
}

// Leaves the view with four decks, so a caller that wants two afterwards has to switch back
// itself.
void shootBothDeckModes(PerformanceView& view, const juce::String& layout)
{
    view.setFourDeckMode(false);
    shootWindow(view, "window-" + layout + "-two-decks");
    view.setFourDeckMode(true);
    shootWindow(view, "window-" + layout + "-four-decks");
}
} // namespace

void loadShotTracks(PerformanceView& view, const juce::StringArray& tracks)
{
    // Decks count from 1 and the list from 0, hence deck - 1 below; a fifth track would be
    // ignored.
    for (int deck = 1; deck <= juce::jmin(tracks.size(), 4); ++deck)
    {
        const auto& path = tracks[deck - 1];
        log("shot: deck " + juce::String(deck) + " <- " + path);
        view.loadFromBrowser(path, deck);
    }
}

void positionShotTracks(PerformanceView& view, int count)
{
    for (int n = 1; n <= juce::jmin(count, 4); ++n)
    {
        auto& deck = view.deckFor(n);
        // Multiplied as a double and then cut to whole samples: a track of 10,000,000 samples is
        // moved to 3,400,000, an empty one to 0.
        deck.setPosition((std::int64_t)((double)deck.getTotalSamples() * 0.34));
    }
}

void shootLayouts(PerformanceView& view)
{
    // Mode and picture flag are read before anything changes, because the steps below overwrite
    // both.
    const auto mode = theme::currentMode();
    const bool pictureShown = view.isSkinShown();
    view.setSr2Skin(false);

    view.applyUiMode(theme::UiMode::easy);
    shootBothDeckModes(view, "easy");
    view.applyUiMode(theme::UiMode::pro);
    shootBothDeckModes(view, "pro");
    view.setFourDeckMode(false);
    // The mode goes back here, before the ZV layout and the drawn pictures, so those are taken in
    // the mode the run found rather than in PRO.
    view.applyUiMode(mode);

    view.setZvLayout(true);
    shootBothDeckModes(view, "zv");
    view.setFourDeckMode(false);
    view.setZvLayout(false);

    view.showSkinPicture("sr2");
    shootBothDeckModes(view, "sr2");
    view.setFourDeckMode(false);

    view.showSkinPicture("mtpfx");
    shootWindow(view, "window-mtpfx-two-decks");

    view.showSkinPicture({});
    view.setSr2Skin(pictureShown);
}

juce::StringArray skinShotModels()
{
    // The two drawn pictures come first, and a factory model of the same name is not added a
    // second time.
    juce::StringArray models{"sr2", "mtpfx"};
    // The deckless models have no picture (the view would show the DDJ-SR2's in their
    // place); the selector's list is the models that have one.
    for (const auto& factory : skinFactoryModels())
        if (skinMenuId(factory.model) >= 100)
            models.addIfNotAlreadyThere(factory.model);
    return models;
}

juce::File skinShotFile(const juce::String& model)
{
    // A model called "Model A 2" goes to skins/skin-model-a-2.png.
    return dataDirectory().getChildFile("skins").getChildFile("skin-" + model.toLowerCase().replace(" ", "-") + ".png");
}

// The model only chooses the file name: the caller must already have that model's picture on show,
// or another one is saved under its name.
bool shootSkin(PerformanceView& view, const juce::String& model)
{
    auto* surface = view.getSurface();
    if (surface == nullptr)
        return false;
    const auto file = skinShotFile(model);
    file.getParentDirectory().createDirectory();
    const auto picture = writePicture(snapshotOf(*surface, 2.0f), file);
    // A file that never opened ends the run without a log line; one that opened but was not
    // written in full is logged and still returns false.
    if (!picture.opened)
        return false;
    log("shot: " + file.getFullPathName());
    return picture.written;
}

void shootTransitions(PerformanceView& view)
{
    auto& chooser = view.getLayoutBox();
    for (const bool fourDecks : {false, true})
    {
        view.setFourDeckMode(fourDecks);
        const juce::String prefix = fourDecks ? "4-" : "";
        for (const auto& to : transitionLayouts)
            for (const auto& from : transitionLayouts)
            {
                if (from.id == to.id)
                    continue;
                // Sent synchronously, so the selector's listeners have run before the next line;
                // with an asynchronous notice the snapshot could be taken before the switch.
                chooser.setSelectedId(from.id, juce::sendNotificationSync);
                chooser.setSelectedId(to.id, juce::sendNotificationSync);
                // From easy to pro with four decks this is "transition-4-pro-from-easy.png"; the
                // log line for each picture is switched off in favour of the single one at the
                // end.
                shootWindow(view, "transition-" + prefix + to.name + "-from-" + from.name, false);
            }
    }
    view.setFourDeckMode(false);
    log("shot: layout transitions written");
}

// Each layout is set up before its own test call, and the lists that come back are joined in that
// order, so the line reads EASY, PRO, ZV, SR2, MIXTRACK.
juce::String runActionTest(PerformanceView& view)
{
    const auto mode = theme::currentMode();
    const bool pictureShown = view.isSkinShown();
    view.setSr2Skin(false);
    juce::StringArray unanswered;

    view.applyUiMode(theme::UiMode::easy);
    unanswered.addArray(view.runActionTestForTesting("EASY"));
    view.applyUiMode(theme::UiMode::pro);
    unanswered.addArray(view.runActionTestForTesting("PRO"));
    view.applyUiMode(mode);
    view.setZvLayout(true);
    unanswered.addArray(view.runActionTestForTesting("ZV"));
    view.setZvLayout(false);
    view.showSkinPicture("sr2");
    unanswered.addArray(view.runActionTestForTesting("SR2"));
    view.showSkinPicture("mtpfx");
    unanswered.addArray(view.runActionTestForTesting("MIXTRACK"));
    view.showSkinPicture({});
    view.setSr2Skin(pictureShown);

    auto line = "action test: " + juce::String(unanswered.size()) + " unanswered";
    if (!unanswered.isEmpty())
        line << ": " << unanswered.joinIntoString(", ");
    return line;
}
} // namespace zorvan::selftest
