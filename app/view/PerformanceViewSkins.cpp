/*
 * Chooses, builds and places the controller picture that can stand in for the deck panels. The
 * user's choice comes first, then a connected input, then the last picture. applySr2SkinForDevices
 * reacts to the open inputs and layoutChosen to the layout box; both end in setSr2Skin, which
 * builds the surface and switches the layout. Three fields tie this together: chosenSkin is the
 * user's wish, currentSkin the id the surface was built for, and skinShown whether the picture is
 * on.
 */
#include "app/controllers/MidiFeedback.h"
#include "app/surfaces/MtpfxSurface.h"
#include "app/surfaces/ProfileSurface.h"
#include "app/surfaces/Sr2Surface.h"
#include "app/theme/Theme.h"
#include "app/view/ControllerSkins.h"
#include "app/view/PerformanceView.h"
#include "app/view/ViewLayout.h"
#include "engine/foundation/AppSettings.h"

namespace zorvan
{
namespace
{
// The skin of the first input that has one; empty when none has.
juce::String connectedSkin(const juce::StringArray& openInputs)
{
    // With several controllers connected, the order of the inputs decides.
    for (const auto& name : openInputs)
        if (const auto skin = PerformanceView::skinForPort(name); skin.isNotEmpty())
            return skin;
    return {};
}
} // namespace

juce::String PerformanceView::skinForPort(const juce::String& name)
{
    // These two have surface classes of their own and short ids: a port called "DDJ-SR2 MIDI 1"
    // gives "sr2".
    if (name.containsIgnoreCase("DDJ-SR2"))
        return "sr2";
    if (name.containsIgnoreCase("Mixtrack Pro FX"))
        return "mtpfx";
    // Recognition may find a model by a further name of it; the skin is the model's.
    const auto model = skinModelOf(MidiMap::factoryProfileFor(name));
    // The two models above are turned down here under their full names, so that one model does not
    // end up with two different ids. Unknown and hidden models give no skin.
    if (model.isEmpty() || model == "DDJ-SR2" || model == "Mixtrack Pro FX" || isHiddenSkin(model))
        return {};
    return model;
}

void PerformanceView::setSr2Skin(bool on)
{
    setSr2Skin(on, midiHub.getOpenDeviceNames());
}

void PerformanceView::setSr2Skin(bool on, const juce::StringArray& openInputs)
{
    const bool changing = skinShown != on;
    // Leaving the picture puts the library back as it was before the picture came up.
    if (changing && !on)
    {
        if (libraryVisible != libraryWasVisible)
            setLibraryVisible(libraryWasVisible);
    }
    else if (changing)
    {
        // Remembered before the library may be hidden below. At a height of 800 it is hidden, at
        // 900 it stays; a height of 0 does not count as short.
        libraryWasVisible = libraryVisible;
        // A short window gives the whole height to the picture.
        if (getHeight() >= 1 && getHeight() <= 899 && libraryVisible)
            setLibraryVisible(false);
    }

    // Runs even if the picture is already on, so a different id still replaces the surface.
    if (on)
    {
        // A picture and the alternative layout never show together.
        if (zvLayout)
            setZvLayout(false);
        auto id = chosenSkin;
        if (id.isEmpty())
            id = connectedSkin(openInputs);
        if (id.isEmpty())
            id = currentSkin;
        // An id without a menu entry could not be selected in the layout box, so it falls back to
        // "sr2".
        if (id.isEmpty() || skinMenuId(id) == 0)
            id = "sr2";

        // The old surface goes first, because both its class and its host callbacks depend on the
        // id.
        if (surface != nullptr && currentSkin != id)
        {
            removeChildComponent(surface.get());
            surface.reset();
        }
        if (surface == nullptr)
        {
            auto host = makeSurfaceHost(id);
            if (id == "mtpfx")
                surface = std::make_unique<MtpfxSurface>(std::move(host));
            else if (id == "sr2")
                surface = std::make_unique<Sr2Surface>(std::move(host));
            else
            {
                auto profile = std::make_unique<ProfileSurface>(std::move(host), skinMakerOf(id), id);
                // The summary is read before the pointer is moved into surface, after which
                // profile is empty.
                juce::Logger::writeToLog("view: skin drawn from the profile - " + profile->summary());
                surface = std::move(profile);
            }
            // The picture's sides start where the controller's are.
            surface->setSideDeck(0, sideDecks.deckOf(ControllerSides::left));
            surface->setSideDeck(1, sideDecks.deckOf(ControllerSides::right));
            currentSkin = id;
            // Added hidden; the common setVisible below shows it.
            addChildComponent(*surface);
        }
    }

    skinShown = on;
    // Turning the picture off only hides the surface, so the same skin can return without being
    // rebuilt.
    if (surface != nullptr)
        surface->setVisible(on);
    // No notification is sent, so that updating the box does not pass for a choice by the user.
    layoutBox.setSelectedId(on                                           ? skinMenuId(currentSkin)
                            : theme::currentMode() == theme::UiMode::pro ? 2
                                                                         : 1,
                            juce::dontSendNotification);

    if (on)
        layWaveformsAcross();
    else
    {
        // Brings back the deck panels that layOutSkin had hidden.
        showDeckPanels();
        applyStrippedLayout(strippedLayout);
    }
    resized();
    repaint();
}

void PerformanceView::applySr2SkinForDevices()
{
    applySr2SkinForDevices(midiHub.getOpenDeviceNames());
}

void PerformanceView::applySr2SkinForDevices(const juce::StringArray& openInputs)
{
    const auto automatic = connectedSkin(openInputs);
    const auto want = chosenSkin.isNotEmpty() ? chosenSkin : automatic;
    // Passes on the same list of inputs that the decision was based on, and logs whether the skin
    // was chosen or found.
    const auto turn = [&](bool on)
    {
        setSr2Skin(on, openInputs);
        juce::Logger::writeToLog(on ? "view: controller skin on - " + want +
                                          (chosenSkin.isNotEmpty() ? " (chosen)" : " (connected)")
                                    : juce::String("view: controller skin off"));
    };

    if (want.isEmpty())
    {
        if (skinShown)
            turn(false);
        return;
    }
    // On by default, so a recognised controller brings up its picture without any setting having
    // been saved.
    const bool enabled = appSettings().getBoolValue("sr2Skin", true);
    if (skinShown && enabled)
    {
        if (want == currentSkin)
            return;
        // Switching off in between makes the second call count as a change, so the library state
        // is restored and then remembered afresh.
        setSr2Skin(false, openInputs);
        turn(true);
    }
    else if (!skinShown && enabled)
        turn(true);
    else if (skinShown)
        turn(false);
}

void PerformanceView::layoutChosen(int id)
{
    const auto skin = skinForLayoutId(id);
    setZvLayout(id == 5);

    auto& settings = appSettings();
    // Picking a layout without a picture stores false, which also keeps applySr2SkinForDevices
    // from turning on the picture of a connected controller.
    settings.setValue("sr2Skin", skin.isNotEmpty());
    if (skin.isNotEmpty())
        settings.setValue("skinDevice", skin);
    else
        settings.removeValue("skinDevice");
    settings.saveIfNeeded();

    if (skin.isEmpty())
    {
        // Cleared before the picture goes off, so the old choice does not win the next time a skin
        // is looked up.
        chosenSkin.clear();
        if (skinShown)
            setSr2Skin(false);
        // ZV keeps the mode it was picked in: leaving it returns there.
        if (id != 5)
            applyUiMode(id == 2 ? theme::UiMode::pro : theme::UiMode::easy);
        return;
    }
    chosenSkin = skin;
    // A surface for another skin is dropped here, and currentSkin is cleared so that it does not
    // name a surface that is gone.
    if (surface != nullptr && currentSkin != skin)
    {
        setSr2Skin(false);
        removeChildComponent(surface.get());
        surface.reset();
        currentSkin.clear();
    }
    setSr2Skin(true);
}

// Builds the surface anew even for the same id and, unlike layoutChosen, leaves the saved settings
// alone.
void PerformanceView::showSkinPicture(const juce::String& skinId)
{
    setSr2Skin(false);
    if (surface != nullptr)
    {
        removeChildComponent(surface.get());
        surface.reset();
    }
    currentSkin.clear();
    chosenSkin = skinId;
    setSr2Skin(true);
}

// Most of these callbacks capture the view, so the surface has to be destroyed before it.
ControllerSurface::Host PerformanceView::makeSurfaceHost(const juce::String& skinId)
{
    ControllerSurface::Host host;
    host.act = [this](const juce::String& action, float value) { handleMidiAction(action, value); };
    host.read = [this](const juce::String& action) { return controlState(action); };
    host.deck = [this](int n) -> DeckProcessor& { return deckFor(n); };
    // The Mixtrack Pro FX's pads have no colours to show.
    if (skinId != "mtpfx")
        host.padColour = [this](const juce::String& action) -> unsigned
        {
            const auto colour = padColourFor(action);
            // Zero means no colour and is passed through as it is instead of being converted.
            return colour == 0 ? 0u : (unsigned)MidiFeedback::sr2PadRgb(colour);
        };
    // The picture's channels are the mixer's: its side switch moves the decks, not the
    // strips under its faders.
    host.meters = [this](int channel, float& left, float& right) { readMixerChannel(channel, left, right); };
    // The fallback accepts deck numbers 2 to 4 and sends anything else to deck 1.
    host.load = [this](int n, const juce::String& path)
    {
        juce::File file;
        // A dragged streaming key or foreign path names no file here: the library's load
        // says why it cannot play.
        if (localFile(path, file))
            loadFileIntoDeck(deckFor(n), file);
        else
            loadFromBrowser(path, n >= 2 && n <= 4 ? n : 1);
    };
    host.openSampler = [this] { showSampleDock(!sampleDockShown); };
    return host;
}

// Leaves skinShown unchanged; layOutSkin copes with that by checking the surface as well.
void PerformanceView::closeSkin()
{
    juce::Logger::writeToLog("view: closing - controller skin");
    surface.reset();
    currentSkin.clear();
}

// Returns false, with nothing touched, when no picture is up, so the caller can lay out the normal
// panels.
bool PerformanceView::layOutSkin(int dockTaken)
{
    if (!skinShown || surface == nullptr)
        return false;
    for (auto& panel : deckPanels)
        panel->setVisible(false);
    mixerPanel.setVisible(false);
    for (auto& meter : proMeters)
        if (meter != nullptr)
            meter->setVisible(false);
    browserResizer.setVisible(false);

    // The dock's share is taken off the height first: a view 900 high with 200 taken leaves 700
    // for picture, waveforms and library.
    const auto place = ViewLayout::skin(getWidth(), getHeight() - dockTaken, fourDecks, libraryVisible,
                                        surface->designWidth(), surface->designHeight());
    for (size_t i = 0; i < waveforms.size(); ++i)
        waveforms[i]->setBounds(place.waveforms[i]);
    surface->setBounds(place.surface);
    if (libraryVisible)
        libraryPanel.setBounds(place.library);
    return true;
}
} // namespace zorvan
