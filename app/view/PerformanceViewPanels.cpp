/*
 * Fills in the windows around the decks and the sample dock that slides in from below.
 * wirePanelWindows gives the deck panels callbacks that look the sampler up at each call; the
 * panel methods open a window, or bring an open one forward, and hook its content back to the
 * view. showSampleDock sets the wanted state and starts the animator, stepSampleDock moves the
 * progress towards that state and lays the view out, and placeSampleDock turns the progress into
 * bounds. closePanelWindows has to run while the view is still alive, since the hooks point into
 * it.
 */
#include "app/view/PerformanceView.h"

#include "app/panels/PanelWindow.h"
#include "app/panels/library/FileBrowserPanel.h"
#include "app/panels/sampler/SampleListPanel.h"
#include "app/panels/sampler/SamplerPanel.h"
#include "app/theme/Theme.h"
#include "app/view/ViewLayout.h"
#include "engine/sampler/Sampler.h"

#include <cmath>

namespace zorvan
{
namespace
{
// The bank is asked to grow to this many slots each time the dock is opened.
constexpr int dockSlots = 100;
constexpr int dockSlideHz = 60;
// Progress per step: ten steps cover the way from hidden to fully up, about a sixth of a second at
// 60 steps a second.
constexpr float dockStep = 0.1f;

// What the list shows of the bank, to notice a change made elsewhere (the sampler
// window, a deck's pads).
juce::int64 bankSignature(const Sampler& sampler)
{
    // Unsigned, so the hash wraps instead of overflowing.
    auto hash = (juce::uint64)sampler.getNumSlots();
    // Multiplying before adding makes the position count, so two samples that trade places change
    // the result. Looping is not part of the hash, so switching a loop does not register as a
    // change.
    for (int slot = 0; slot < sampler.getNumSlots(); ++slot)
    {
        // The added 1 separates a loaded slot from an empty one even if the sample's name is
        // empty.
        const auto name = sampler.hasSample(slot) ? sampler.getName(slot) : juce::String();
        hash = hash * 1000003u + (juce::uint64)name.hashCode64() + (sampler.hasSample(slot) ? 1u : 0u);
    }
    return (juce::int64)hash;
}
} // namespace

//==============================================================================
// The strip of every sampler slot that slides up from the bottom of the content area.
// While it is shown it follows the bank: a take, a pad loaded from a deck or from the
// sampler window refreshes the list within a quarter of a second.
class PerformanceView::SampleDock : public juce::Component, private juce::Timer
{
public:
    // The sampler is kept by reference and must outlive the dock.
    explicit SampleDock(Sampler& samplerToShow) : sampler(samplerToShow), list(samplerToShow)
    {
        addAndMakeVisible(list);
        closeButton.setTooltip("put the sample bank away - right-click or double-click SAMPLER brings it back");
        addAndMakeVisible(closeButton);
    }

    // The signature is stored together with the refresh, so the next timer tick finds nothing new
    // unless the bank changes again.
    void refresh()
    {
        list.refresh();
        signature = bankSignature(sampler);
    }

    void paint(juce::Graphics& g) override
    {
        const int x = 0, y = 0, w = getWidth(), h = getHeight();
        // The header is 20 pixels high, or the whole height while the dock is lower than that.
        const int hh = juce::jmin(h, 20);
        g.fillAll(theme::panel);
        g.setColour(theme::accent);
        g.fillRect(x, y, w, juce::jmin(h, 2));

        g.setColour(theme::text);
        g.setFont(juce::Font(theme::textHeight(11.0f), juce::Font::bold));
        g.drawText("SAMPLES", x + 10, y, juce::jmax(w - 20, 0), hh, juce::Justification::centredLeft, true);
        g.setColour(theme::textDim);
        g.setFont(juce::Font(theme::textHeight(10.0f)));
        // The hint leaves 80 pixels at the left for the title and 80 at the right for the close
        // button. A dock 160 pixels wide or less has no room for it and gets a width of zero.
        g.drawText("press to play - right-click a sample to load, rename, loop or clear - drag the grip to move it",
                   x + 80, y, w > 160 ? w - 160 : 0, hh, juce::Justification::centredLeft, true);
    }

    void resized() override
    {
        const int x = 0, y = 0, w = getWidth(), h = getHeight();
        const int hh = juce::jmin(h, 20);
        // The button sits in a cell of 64 pixels at the right end: in a dock 400 wide it starts at
        // 340 and is 56 wide.
        const int closeCell = juce::jmin(w, 64);
        closeButton.setBounds(x + w - closeCell + 4, y + 2, juce::jmax(closeCell - 8, 0), juce::jmax(hh - 4, 0));
        // The header height is capped at h, so the list's height cannot become negative.
        list.setBounds(x, y + hh, w, h - hh);
    }

    // The bank is polled four times a second while the dock is visible and not at all while it is
    // hidden. Changes made in the meantime are caught by the refresh in showSampleDock.
    void visibilityChanged() override
    {
        if (isVisible())
            startTimerHz(4);
        else
            stopTimer();
    }

    // Public because the view attaches its own callbacks to the list and the button and hands out
    // pointers to both.
    Sampler& sampler;
    SampleListPanel list;
    juce::TextButton closeButton{"CLOSE"};

private:
    void timerCallback() override
    {
        // A grip drag in progress owns the rows until it ends.
        if (list.getDragSource() >= 0)
            return;
        if (bankSignature(sampler) != signature)
            refresh();
    }

    // Describes the bank as the list last showed it; timerCallback compares against it.
    juce::int64 signature = 0;
};

// The class is defined only here, so its smart pointer needs a deleter whose body can see the
// complete type.
void PerformanceView::SampleDockDeleter::operator()(SampleDock* dock) const
{
    delete dock;
}

//==============================================================================
void PerformanceView::wirePanelWindows()
{
    libraryPanel.showFiles = [this] { showFilesPanel(); };

    // Decks count from 1 and the panels from 0. The callbacks capture n by value, because the loop
    // variable is gone by the time a pad is pressed.
    for (int n = 1; n <= 4; ++n)
    {
        // The deck's sampler pads play the bank's first eight slots, at the deck's
        // sampler level. The sampler arrives with the engine start, so each call looks.
        auto& panel = *deckPanels[(size_t)n - 1];
        panel.onFirePad = [this, n](int slot)
        {
            if (sampler != nullptr)
                sampler->trigger(slot, n);
        };
        panel.onStopPad = [this](int slot)
        {
            if (sampler != nullptr)
                sampler->stop(slot);
        };
        // Without a sampler the pads read as empty, unnamed and not looping.
        panel.isPadLoaded = [this](int slot) { return sampler != nullptr && sampler->hasSample(slot); };
        panel.getPadName = [this](int slot) { return sampler != nullptr ? sampler->getName(slot) : juce::String(); };
        panel.isPadLooping = [this](int slot) { return sampler != nullptr && sampler->isLooping(slot); };
        panel.onSetPadLoop = [this](int slot, bool loop)
        {
            if (sampler != nullptr)
                sampler->setLooping(slot, loop);
        };
        panel.onLoadPadFile = [this](int slot, const juce::File& file)
        {
            if (sampler == nullptr)
                return;
            // Slots count from 0 but are shown from 1, so slot 0 is reported as "sampler 1". A
            // failed load changes nothing here beyond the status text.
            if (sampler->load(slot, file))
            {
                sampler->logLoaded(slot);
                setStatusMessage("sampler " + juce::String(slot + 1) + ": " + file.getFileName());
            }
            else
                setStatusMessage("sampler: could not load " + file.getFileName());
        };
        panel.onClearPad = [this](int slot)
        {
            if (sampler == nullptr)
                return;
            sampler->clearSlot(slot);
            setStatusMessage("sampler " + juce::String(slot + 1) + " cleared");
        };
        panel.onSamplerLevel = [this, n](float gain)
        {
            if (sampler != nullptr)
                sampler->setDeckGain(n, gain);
        };
        // Works as a toggle on the wanted state, so a press during the slide reverses it.
        panel.onShowSampleBank = [this] { showSampleDock(!sampleDockShown); };
    }
}

void PerformanceView::closePanelWindows()
{
    // Stopped first, so that no slide step lays out the view while its windows are being torn
    // down.
    sampleDockAnimator.stopTimer();
    // The about window holds nothing of the view and stays.
    for (auto* window :
         {&routingDialog, &broadcastDialog, &samplerDialog, &settingsDialog, &shortcutsWindow, &keyboardWindow,
          &filesDialog, &beatGridDialog, &micDialogs[0], &micDialogs[1], &lineInDialogs[0], &lineInDialogs[1]})
    {
        // Deleting a null pointer does nothing, so windows that were not opened need no check.
        delete window->getComponent();
        *window = nullptr;
    }
    // The dock holds callbacks into the view and a reference to the sampler, so it goes along with
    // the windows.
    sampleDock.reset();
}

void PerformanceView::showFilesPanel()
{
    // Keeps a single Files window: when bringForward succeeds, no second one is built.
    if (bringForward(filesDialog))
        return;
    auto panel = std::make_unique<FileBrowserPanel>();
    // The window dies before the view (closePanelWindows), so the hooks may hold it.
    panel->loadFile = [this](const juce::String& path, int deck) { loadFromBrowser(path, deck); };
    // The browser and the library each have their own CrateSpec, so name and rule are copied
    // across one by one. The library is made visible before the import starts.
    panel->createCrates = [this](const juce::File& folder, const std::vector<FileBrowserPanel::CrateSpec>& plan)
    {
        std::vector<LibraryPanel::CrateSpec> crates;
        crates.reserve(plan.size());
        for (const auto& crate : plan)
            crates.push_back({crate.name, crate.rule});
        setLibraryVisible(true);
        libraryPanel.importFolderThenCreateCrates(folder, crates);
    };
    panel->newSmartCrate = [this](const juce::String& name, const juce::String& rule)
    {
        setLibraryVisible(true);
        libraryPanel.newSmartCrateFrom(name, rule);
    };
    panel->showStatus = [this](const juce::String& text) { setStatusMessage(text); };
    // release gives up ownership of the panel to the window. The window itself is deleted in
    // closePanelWindows if it is still open then.
    filesDialog = new PanelWindow("Files", panel.release(), *this, true);
}

void PerformanceView::showSamplerPanel()
{
    // The panel is built on a reference to the sampler, so there is nothing to open before the
    // sampler exists.
    if (sampler == nullptr)
        return;
    if (bringForward(samplerDialog))
        return;
    auto panel = std::make_unique<SamplerPanel>(*sampler);
    panel->onSourceChanged = [this](SampleSource source)
    {
        // The hook is optional and may be unset.
        if (setSampleSource)
            setSampleSource(source);
    };
    panel->onRightClick = [this] { showSampleDock(true); };
    samplerDialog = new PanelWindow("Sampler", panel.release(), *this, false);
}

FileBrowserPanel* PerformanceView::getFilesPanel() const
{
    // Null when the window is closed or holds some other kind of content.
    return filesDialog != nullptr ? dynamic_cast<FileBrowserPanel*>(filesDialog->getContentComponent()) : nullptr;
}

SamplerPanel* PerformanceView::getSamplerPanel() const
{
    return samplerDialog != nullptr ? dynamic_cast<SamplerPanel*>(samplerDialog->getContentComponent()) : nullptr;
}

juce::Component* PerformanceView::getSampleDock() const
{
    return sampleDock.get();
}

SampleListPanel* PerformanceView::getSampleList() const
{
    // Null until the dock is first shown and again after closePanelWindows, so callers should not
    // keep the pointer.
    return sampleDock != nullptr ? &sampleDock->list : nullptr;
}

juce::TextButton* PerformanceView::getSampleDockCloseButton() const
{
    return sampleDock != nullptr ? &sampleDock->closeButton : nullptr;
}

//==============================================================================
void PerformanceView::showSampleDock(bool show)
{
    if (sampler == nullptr)
        return;
    if (show)
    {
        // The dock is built on the first opening and then kept while hidden, so its callbacks are
        // attached once.
        if (sampleDock == nullptr)
        {
            sampleDock.reset(new SampleDock(*sampler));
            sampleDock->list.onStatus = [this](const juce::String& text) { setStatusMessage(text); };
            sampleDock->closeButton.onClick = [this] { showSampleDock(false); };
            refuseKeyboardFocus(*sampleDock);
            // Added hidden; the setVisible call below then triggers visibilityChanged, which
            // starts the dock's polling.
            addChildComponent(*sampleDock);
        }
        // Growing comes before the refresh, so that the list is refreshed from the enlarged bank.
        sampler->growTo(dockSlots);
        sampleDock->refresh();
        sampleDock->setVisible(true);
        sampleDock->toFront(false);
    }
    // When closing, the dock stays visible for now; stepSampleDock hides it once it has slid down.
    sampleDockShown = show;
    sampleDockAnimator.startTimerHz(dockSlideHz);
}

// Each call moves the progress by at most one step and clamps it at the target: 0.3 becomes 0.4 on
// the way up and 0.2 on the way down. A reversal halfway carries on from the current value without
// a jump.
void PerformanceView::stepSampleDock()
{
    const float target = sampleDockShown ? 1.0f : 0.0f;
    if (sampleDockProgress < target)
        sampleDockProgress = juce::jmin(sampleDockProgress + dockStep, target);
    else
        sampleDockProgress = juce::jmax(sampleDockProgress - dockStep, target);
    // Ten steps of a tenth do not add up to exactly 1 in floating point.
    if (std::abs(sampleDockProgress - target) < 0.001f)
        sampleDockProgress = target;

    // The exact comparison works because the value was clamped or snapped to the target above.
    if (sampleDockProgress == target)
    {
        sampleDockAnimator.stopTimer();
        // Hiding also ends the dock's polling through visibilityChanged.
        if (target == 0.0f && sampleDock != nullptr)
            sampleDock->setVisible(false);
    }
    resized();
}

// Returns the space the dock takes from the rest of the layout, or 0 when there is no dock or its
// bounds are empty. In the latter case the dock keeps its previous bounds.
int PerformanceView::placeSampleDock()
{
    if (sampleDock == nullptr)
        return 0;
    const auto place = ViewLayout::sampleDock(getWidth(), getHeight(), sampleDockProgress);
    if (place.bounds.isEmpty())
        return 0;
    sampleDock->setBounds(place.bounds);
    return place.taken;
}
} // namespace zorvan
