/*
 * Edits one insert slot live: the constructor takes the effect type from the slot number, builds
 * the matching rows, sizes the editor to them and starts the timer. Sliders show percentages, Hz
 * or milliseconds, and their callbacks convert these to the stored unit. The Delay's buttons hold
 * no setting of their own: refreshDelayButtons lights and greys them from what the slot stores.
 * The rack is held by reference and must outlive the editor.
 */
#include "app/panels/inputs/InsertEditor.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"

#include <cmath>

namespace zorvan
{
namespace
{
constexpr int editorWidth = 320;
constexpr int rowPitch = 46;    // a 16 label band, a 16 slider and a 14 gap
constexpr int delayBand = 34;   // the SYNC and beat row with its gap
constexpr int controlsTop = 34; // a 28 header band and a 6 gap

// A 0..1 setting shown as a percentage.
std::function<void(double)> storePercent(std::atomic<float>& field)
{
    // 45 on the slider is stored as 0.45. The field is captured by reference, so it must outlive
    // the function.
    return [&field](double value) { field.exchange((float)(value / 100.0)); };
}

std::function<void(double)> store(std::atomic<float>& field)
{
    return [&field](double value) { field.exchange((float)value); };
}
} // namespace

InsertEditor::InsertEditor(InsertRack& insertRack, int slot)
    : rack(insertRack), slotSettings(insertRack.slot(slot)), slotIndex(slot), effectType(InsertRack::typeFor(slot))
{
    switch (effectType)
    {
    case InsertRack::Filter:
        buildFilter();
        break;
    case InsertRack::Flanger:
        buildFlanger();
        break;
    case InsertRack::Delay:
        buildDelay();
        break;
    case InsertRack::Reverb:
        buildReverb();
        break;
    }
    // The rows must exist by now: their number sets the height, and setSize calls resized, which
    // places them. A Delay has three: 3 * 46 + 46 + 34 = 218.
    setSize(editorWidth, rowPitch * (int)rows.size() + 46 + (effectType == InsertRack::Delay ? delayBand : 0));
    startTimerHz(12);
}

InsertEditor::~InsertEditor()
{
    stopTimer();
}

void InsertEditor::addRow(const juce::String& label, const juce::String& unit, double min, double max, double step,
                          double initial, std::function<void(double)> onChange)
{
    // On the heap, so the slider reference in the callback below stays valid when the vector
    // grows.
    auto row = std::make_unique<Row>();
    row->label = label;
    auto& slider = row->slider;
    addAndMakeVisible(slider);
    slider.setSliderStyle(juce::Slider::LinearHorizontal);
    slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 62, 18);
    slider.setTextBoxIsEditable(true);
    slider.setRange(min, max, step);
    slider.setTextValueSuffix(unit);
    // After setRange, which limits and rounds the value, and without notification, so opening the
    // editor writes nothing back: a stored 0.333 shows as 33 % and stays 0.333.
    slider.setValue(initial, juce::dontSendNotification);
    slider.setColour(juce::Slider::trackColourId, theme::accent);
    slider.onValueChange = [&slider, onChange = std::move(onChange)] { onChange(slider.getValue()); };
    rows.push_back(std::move(row));
}

// One setting covers both directions: statusText calls the lower half low pass and the upper half
// high pass.
void InsertEditor::buildFilter()
{
    addRow("Cutoff", " %", 0.0, 100.0, 1.0, slotSettings.filterCutoff.load() * 100.0,
           storePercent(slotSettings.filterCutoff));
}

void InsertEditor::buildFlanger()
{
    addRow("Rate", " Hz", 0.02, 5.0, 0.01, slotSettings.flangerRateHz.load(), store(slotSettings.flangerRateHz));
    addRow("Depth", " %", 0.0, 100.0, 1.0, slotSettings.flangerDepth.load() * 100.0,
           storePercent(slotSettings.flangerDepth));
    // Ends at 95, so this slider stores at most 0.95 and the feedback stays below 1.
    addRow("Feedback", " %", 0.0, 95.0, 1.0, slotSettings.flangerFeedback.load() * 100.0,
           storePercent(slotSettings.flangerFeedback));
    addRow("Mix", " %", 0.0, 100.0, 1.0, slotSettings.flangerMix.load() * 100.0, storePercent(slotSettings.flangerMix));
}

void InsertEditor::buildDelay()
{
    syncButton.setClickingTogglesState(true);
    syncButton.setColour(juce::TextButton::buttonOnColourId, theme::accent);
    syncButton.setTooltip("time the delay in beats from the master deck, rather than milliseconds");
    syncButton.setToggleState(slotSettings.beatSync.load(), juce::dontSendNotification);
    // The click has already flipped the toggle here, so its state is the new setting.
    syncButton.onClick = [this]
    {
        slotSettings.beatSync.exchange(syncButton.getToggleState());
        refreshDelayButtons();
        repaint();
    };
    addAndMakeVisible(syncButton);

    // In the order of beatLengths, which k also indexes: 1/8 goes with 0.125.
    const char* const names[] = {"1/8", "1/4", "1/2", "1"};
    for (size_t k = 0; k < beatButtons.size(); ++k)
    {
        auto& button = beatButtons[k];
        button.setButtonText(names[k]);
        button.setTooltip("a delay this long, in beats");
        // A click does not light the button itself; refreshDelayButtons does, from the stored
        // length.
        button.setClickingTogglesState(false);
        button.setColour(juce::TextButton::buttonOnColourId, theme::accent);
        button.onClick = [this, k] { applyDelayBeats(beatLengths[k]); };
        addAndMakeVisible(button);
    }

    // Time must be the first row, as refreshDelayButtons reaches it through rows.front().
    addRow("Time", " ms", 20.0, 2000.0, 1.0, slotSettings.delayMs.load(), store(slotSettings.delayMs));
    addRow("Feedback", " %", 0.0, 95.0, 1.0, slotSettings.delayFeedback.load() * 100.0,
           storePercent(slotSettings.delayFeedback));
    addRow("Mix", " %", 0.0, 100.0, 1.0, slotSettings.delayMix.load() * 100.0, storePercent(slotSettings.delayMix));
    refreshDelayButtons();
}

void InsertEditor::buildReverb()
{
    addRow("Size", " %", 0.0, 100.0, 1.0, slotSettings.reverbSize.load() * 100.0,
           storePercent(slotSettings.reverbSize));
    addRow("Damping", " %", 0.0, 100.0, 1.0, slotSettings.reverbDamping.load() * 100.0,
           storePercent(slotSettings.reverbDamping));
    addRow("Width", " %", 0.0, 100.0, 1.0, slotSettings.reverbWidth.load() * 100.0,
           storePercent(slotSettings.reverbWidth));
    addRow("Mix", " %", 0.0, 100.0, 1.0, slotSettings.reverbMix.load() * 100.0, storePercent(slotSettings.reverbMix));
}

void InsertEditor::refreshDelayButtons()
{
    const bool sync = slotSettings.beatSync.load();
    const float beats = slotSettings.delayBeats.load();
    for (size_t k = 0; k < beatButtons.size(); ++k)
    {
        // A stored length that matches none of the four, such as 0.75, leaves them all unlit.
        beatButtons[k].setToggleState(sync && std::abs(beats - beatLengths[k]) < 0.001f, juce::dontSendNotification);
        beatButtons[k].setEnabled(sync);
    }
    // In beat mode the Time slider keeps its milliseconds for when SYNC goes off again.
    if (!rows.empty())
        rows.front()->slider.setEnabled(!sync);
}

void InsertEditor::applyDelayBeats(float beats)
{
    // Stored before SYNC goes on, so a reader that sees this SYNC and then loads the length gets
    // the new one.
    slotSettings.delayBeats.exchange(beats);
    slotSettings.beatSync.exchange(true);
    syncButton.setToggleState(true, juce::dontSendNotification);
    refreshDelayButtons();
    repaint();
}

juce::String InsertEditor::statusText() const
{
    if (effectType == InsertRack::Filter)
    {
        const float cutoff = slotSettings.filterCutoff.load();
        // A dead band around the middle: 0.49 reads open, 0.45 low pass and 0.6 high pass.
        if (std::abs(cutoff - 0.5f) < 0.02f)
            return "open";
        return cutoff < 0.5f ? "low pass" : "high pass";
    }
    if (effectType != InsertRack::Delay)
        return {};

    const double seconds = rack.delaySecondsFor(slotIndex);
    if (seconds <= 0.0)
        return "no tempo on the master deck yet";
    auto text = juce::String(juce::roundToInt(seconds * 1000.0)) + " ms";
    const double bpm = rack.bpm.load();
    // With SYNC on, 0.25 s at 120 BPM reads "250 ms  at 120.0 BPM"; with SYNC off it is just "250
    // ms".
    if (slotSettings.beatSync.load() && bpm > 20.0)
        text << "  at " << juce::String(bpm, 1) << " BPM";
    return text;
}

// The Delay's text depends on the rack's tempo, which can change without a touch on the controls
// here, so it is polled.
void InsertEditor::timerCallback()
{
    if (effectType == InsertRack::Delay)
        repaint();
}

void InsertEditor::resized()
{
    auto content = getLocalBounds().reduced(10, 6);
    // The margin has already taken 6, so cutting 28 more brings the controls to controlsTop.
    panels::cutTop(content, controlsTop - 6);
    if (effectType == InsertRack::Delay)
    {
        auto beatRow = panels::cutTop(content, 26);
        syncButton.setBounds(panels::cutLeft(beatRow, 58));
        panels::cutLeft(beatRow, 10);
        // The 18 is three gaps of 6. At 320 wide, 232 is left after SYNC and its gap, so each
        // button gets (232 - 18) / 4 = 53.
        const int each = juce::jmax(beatRow.getWidth() - 18, 0) / 4;
        for (auto& button : beatButtons)
        {
            button.setBounds(panels::cutLeft(beatRow, each));
            panels::cutLeft(beatRow, 6);
        }
        panels::cutTop(content, 8);
    }
    for (auto& row : rows)
    {
        // The label band stays empty here; paint finds it again from the slider's position.
        panels::cutTop(content, 16);
        row->slider.setBounds(panels::cutTop(content, 16));
        panels::cutTop(content, 14);
    }
}

void InsertEditor::paint(juce::Graphics& g)
{
    const int w = getWidth();
    g.fillAll(theme::background);

    g.setColour(theme::text);
    g.setFont(juce::Font(theme::textHeight(13.0f), juce::Font::bold));
    g.drawText(InsertRack::nameFor(effectType), 10, 6, 100, 22, juce::Justification::centredLeft, true);
    g.setColour(theme::textDim);
    g.setFont(juce::Font(theme::textHeight(10.0f)));
    g.drawText(statusText(), 110, 6, juce::jmax(w - 20 - 100, 0), 22, juce::Justification::centredRight, true);

    g.setFont(juce::Font(theme::textHeight(11.0f)));
    for (const auto& row : rows)
    {
        const auto& slider = row->slider;
        // Begins 1 below the top of the 16 label band and, at 14 high, ends 1 above the slider.
        g.drawText(row->label, slider.getX(), slider.getY() - 15, 160, 14, juce::Justification::centredLeft, true);
    }
}
} // namespace zorvan
