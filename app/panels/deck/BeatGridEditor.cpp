/*
 * Turns button clicks, taps and clicks on the wave into calls on the selected deck, then redraws
 * from what that deck reports. The play and grid buttons go through act(), which checks the deck,
 * runs the edit and refreshes labels and picture; tap() does these steps itself. selected decides
 * which deck, colour and readouts are used, and showDeck() changes it. GridView centres its window
 * on the deck's position and takes the time span from the editor's viewSeconds. The timer redraws
 * only while the deck plays.
 */
#include "app/panels/deck/BeatGridEditor.h"

#include "app/panels/PanelGeometry.h"
#include "app/theme/Theme.h"
#include "engine/deck/DeckProcessor.h"

#include <cmath>

namespace zorvan
{
namespace
{
// Empty when the path is blank, relative or not a file on disk. The path is tested before
// juce::File is built, because File expects an absolute one.
juce::String trackName(const DeckProcessor& deck)
{
    const auto path = juce::String::fromUTF8(deck.getCurrentTrackPath().c_str());
    if (path.isEmpty() || !juce::File::isAbsolutePath(path))
        return {};
    const juce::File file(path);
    return file.existsAsFile() ? file.getFileNameWithoutExtension() : juce::String();
}

// Lets GridView tell a track still waiting for its waveform from a deck without one.
bool trackExists(const DeckProcessor& deck)
{
    const auto path = juce::String::fromUTF8(deck.getCurrentTrackPath().c_str());
    return path.isNotEmpty() && juce::File::isAbsolutePath(path) && juce::File(path).existsAsFile();
}
} // namespace

// The deck pointers are borrowed and must outlive the editor. An entry may be null; deck() passes
// that on, and act() and the drawing code check for it.
BeatGridEditor::BeatGridEditor(std::vector<DeckProcessor*> deckList) : decks(std::move(deckList))
{
    for (int i = 0; i < (int)decks.size(); ++i)
    {
        auto* b = deckButtons.add(new juce::TextButton(juce::String::charToString((juce::juce_wchar)('A' + i))));
        b->setColour(juce::TextButton::buttonOnColourId, panels::deckColour(i + 1));
        b->setClickingTogglesState(true);
        b->setRadioGroupId(1);
        b->onClick = [this, i] { showDeck(i); };
        addAndMakeVisible(b);
    }
    addAndMakeVisible(gridView);

    titleLabel.setColour(juce::Label::textColourId, theme::text);
    readoutLabel.setColour(juce::Label::textColourId, theme::textDim);
    readoutLabel.setJustificationType(juce::Justification::centredRight);
    hintLabel.setColour(juce::Label::textColourId, theme::textFaint);
    hintLabel.setFont(juce::Font(juce::jmax(theme::fontScale * 11.0f, 11.0f)));
    hintLabel.setText("click the wave to move the playhead - wheel to zoom - SET puts the downbeat where the "
                      "playhead is",
                      juce::dontSendNotification);
    for (auto* label : {&titleLabel, &readoutLabel, &hintLabel})
        addAndMakeVisible(label);

    const auto button = [this](juce::TextButton& b, const char* tooltip, std::function<void(DeckProcessor&)> action)
    {
        b.setTooltip(tooltip);
        b.onClick = [this, action] { act(action); };
        addAndMakeVisible(b);
    };
    button(playButton, "play or pause this deck",
           [](DeckProcessor& d)
           {
               if (d.getPlaybackState() == 1)
                   d.pause();
               else
                   d.play();
           });
    // nudge() and detected() fetch the deck themselves and ignore the argument; act() has found it
    // non-null by then.
    button(nudgeEarlierCoarse, "nudge the grid a quarter beat earlier", [this](DeckProcessor&) { nudge(-0.25); });
    button(nudgeEarlierFine, "nudge the grid a sixteenth of a beat earlier",
           [this](DeckProcessor&) { nudge(-0.0625); });
    button(downbeatButton, "put the nearest downbeat on the playhead",
           [](DeckProcessor& d) { d.setDownbeatToPlayhead(); });
    button(nudgeLaterFine, "nudge the grid a sixteenth of a beat later", [this](DeckProcessor&) { nudge(0.0625); });
    button(nudgeLaterCoarse, "nudge the grid a quarter beat later", [this](DeckProcessor&) { nudge(0.25); });
    button(halveButton, "halve the grid tempo - for a detection an octave high",
           [](DeckProcessor& d) { d.scaleBeatGridTempo(0.5); });
    button(doubleButton, "double the grid tempo - for a detection an octave low",
           [](DeckProcessor& d) { d.scaleBeatGridTempo(2.0); });
    button(detectedButton, "put the tempo back to what analysis found", [this](DeckProcessor&) { detected(); });
    tapButton.setTooltip("tap four beats or more to set the tempo by hand");
    // Not routed through act(), whose refreshReadouts() would overwrite the "keep tapping" text at
    // once.
    tapButton.onClick = [this] { tap(); };
    addAndMakeVisible(tapButton);

    if (!deckButtons.isEmpty())
        deckButtons[0]->setToggleState(true, juce::dontSendNotification);
    taps.clear();
    refreshReadouts();
    repaint();
    startTimerHz(timerHz);
}

BeatGridEditor::~BeatGridEditor()
{
    // The Timer base is destroyed only after the members timerCallback() uses, so it is stopped
    // first.
    stopTimer();
}

DeckProcessor* BeatGridEditor::deck() const
{
    return selected >= 0 && selected < (int)decks.size() ? decks[(size_t)selected] : nullptr;
}

juce::Colour BeatGridEditor::deckColour() const
{
    return panels::deckColour(selected + 1);
}

// Compares with the caption of the moment. While the deck plays, the play button reads PAUSE;
// asking for PLAY then matches nothing and still gets it through the fallback.
juce::TextButton& BeatGridEditor::getButton(const juce::String& text)
{
    for (auto* b : {&playButton, &nudgeEarlierFine, &nudgeLaterFine, &nudgeEarlierCoarse, &nudgeLaterCoarse,
                    &downbeatButton, &halveButton, &doubleButton, &tapButton, &detectedButton})
        if (b->getButtonText() == text)
            return *b;
    return playButton;
}

void BeatGridEditor::showDeck(int index)
{
    const int n = (int)decks.size();
    // With no decks the upper limit would be -1, below the lower one, so that case is kept away
    // from jlimit. With four decks, index 7 becomes 3.
    selected = n < 2 ? 0 : juce::jlimit(0, n - 1, index);
    // Taps meant for the previous deck must not count towards this one's tempo.
    taps.clear();
    if (selected < deckButtons.size())
        deckButtons[selected]->setToggleState(true, juce::dontSendNotification);
    refreshReadouts();
    repaint();
}

void BeatGridEditor::act(const std::function<void(DeckProcessor&)>& action)
{
    auto* d = deck();
    if (d == nullptr)
        return;
    action(*d);
    refreshReadouts();
    repaint();
}

// Turns a share of a beat into seconds, negative for earlier: at 120 BPM, -0.25 gives -0.125 s and
// 0.0625 gives 0.03125 s. Without a tempo a beat has no length, so coarse and fine steps are both
// 5 ms. The deck must be non-null, which act() ensures.
void BeatGridEditor::nudge(double beats)
{
    auto* d = deck();
    const auto bpm = d->getBeatGrid().bpm;
    d->nudgeBeatGrid(bpm > 0.0f ? beats * 60.0 / bpm : (beats < 0.0 ? -0.005 : 0.005));
}

void BeatGridEditor::detected()
{
    auto* d = deck();
    const auto analysis = d->getBeatDetection();
    if (analysis == nullptr || !(analysis->bpm > 0.0f))
        return;
    d->setBeatGridTempo(analysis->bpm);
    // Read after the tempo is set, so the shift is measured from the first beat as it stands now.
    // At sample 26460 and 44100 Hz that is 0.6 s, and a detected 0.5 s asks for -0.1 s. jmax
    // prevents a division by a rate of 0.
    const auto grid = d->getBeatGrid();
    d->nudgeBeatGrid(analysis->firstBeatSeconds -
                     (double)grid.firstBeatSample / juce::jmax(d->sourceSampleRate.load(), 1.0));
}

// Averages one run of taps into a tempo. It is set at the fourth tap and again at each further
// one; a pause of more than two seconds starts a new run.
void BeatGridEditor::tap()
{
    auto* d = deck();
    if (d == nullptr)
        return;
    const auto now = millisecondClock ? millisecondClock() : juce::Time::getMillisecondCounter();
    // Unsigned differences: the counter wraps after 49 days.
    if (!taps.empty() && (juce::uint32)(now - taps.back()) > tapTimeoutMs)
        taps.clear();
    taps.push_back(now);
    juce::String line = "tap: " + juce::String((int)taps.size()) + " so far";
    if (taps.size() >= 2)
        line << ", " << juce::String((juce::uint32)(now - taps[taps.size() - 2])) << " ms apart";
    juce::Logger::writeToLog(line);
    // Keeps the last eight taps, so the average follows a change of pace.
    if (taps.size() > maxTaps)
        taps.erase(taps.begin());

    if (taps.size() < 4)
    {
        readoutLabel.setText("keep tapping - " + juce::String((int)taps.size()) + " of 4", juce::dontSendNotification);
        return;
    }
    // The gaps add up to the span, so only the first and last tap matter. Taps at 0, 510, 990 and
    // 1500 ms give 1500 / 3 = 500 ms, which is 120 BPM.
    const auto span = (double)(juce::uint32)(taps.back() - taps.front());
    const auto interval = span / (double)(taps.size() - 1);
    // Taps that all fall in the same millisecond give 0, and no tempo follows from that.
    if (!(interval > 0.0))
        return;
    const auto bpm = 60000.0 / interval;
    juce::Logger::writeToLog("tap: " + juce::String((int)taps.size()) + " taps over " +
                             juce::String((juce::int64)span) + " ms -> " + juce::String(bpm, 2) + " BPM");
    d->setBeatGridTempo(bpm);
    refreshReadouts();
    repaint();
}

void BeatGridEditor::refreshReadouts()
{
    auto* d = deck();
    if (d == nullptr)
    {
        titleLabel.setText("no deck", juce::dontSendNotification);
        readoutLabel.setText({}, juce::dontSendNotification);
        return;
    }
    const auto name = trackName(*d);
    titleLabel.setText(name.isNotEmpty() ? name : "nothing loaded on this deck", juce::dontSendNotification);

    const auto grid = d->getBeatGrid();
    juce::String readout = grid.bpm > 0.0f ? juce::String(grid.bpm, 2) + " BPM" : juce::String("no grid");
    const auto analysis = d->getBeatDetection();
    if (analysis != nullptr && analysis->bpm > 0.0f)
    {
        readout << "    detected " << juce::String(analysis->bpm, 2);
        if (analysis->confidence < 0.15f)
            readout << " (unsure)";
    }
    if (d->gridCorrected.load())
        readout << "    corrected by hand";
    readoutLabel.setText(readout, juce::dontSendNotification);
    playButton.setButtonText(d->getPlaybackState() == 1 ? "PAUSE" : "PLAY");
}

// For two seconds after the last tap the labels are left alone, so the tap count stays readable
// while the wave keeps moving.
void BeatGridEditor::timerCallback()
{
    auto* d = deck();
    if (d == nullptr || d->getPlaybackState() != 1)
        return;
    gridView.repaint();
    const auto now = millisecondClock ? millisecondClock() : juce::Time::getMillisecondCounter();
    if (taps.empty() || (juce::uint32)(now - taps.back()) >= tapTimeoutMs)
        refreshReadouts();
}

// Clamps to the track, because secondsAt() can return times before its start or past its end.
// setPosition() is given source samples: 2.5 s at 44100 Hz is 110250. Without a rate the playhead
// isn't moved.
void BeatGridEditor::seekTo(double seconds)
{
    auto* d = deck();
    if (d == nullptr)
        return;
    const auto t = juce::jlimit(0.0, juce::jmax(0.0, d->getTrackLengthSeconds()), seconds);
    const auto rate = d->sourceSampleRate.load();
    if (rate > 0.0)
        d->setPosition((std::int64_t)(rate * t));
    repaint();
}

void BeatGridEditor::paint(juce::Graphics& g)
{
    g.fillAll(theme::background);
}

void BeatGridEditor::resized()
{
    using panels::cutBottom;
    using panels::cutLeft;
    using panels::cutRight;
    using panels::cutTop;
    auto area = getLocalBounds().reduced(10);
    area.setSize(juce::jmax(area.getWidth(), 0), juce::jmax(area.getHeight(), 0));

    auto top = cutTop(area, 26);
    for (auto* b : deckButtons)
        b->setBounds(cutLeft(top, 34).reduced(1));
    cutLeft(top, 10);
    readoutLabel.setBounds(cutRight(top, juce::jmin(top.getWidth() / 2, 330)));
    titleLabel.setBounds(top);
    cutTop(area, 6);

    hintLabel.setBounds(cutBottom(area, 18));
    cutBottom(area, 6);
    auto controls = cutBottom(area, 34);
    cutBottom(area, 6);
    // The wave gets what the strips leave: the editor's height less 116 px.
    gridView.setBounds(area);

    // Listed left to right; a null button is a gap. The widths add up to 676 px, so with the
    // margins the row needs an editor 696 px wide.
    const std::pair<juce::TextButton*, int> row[] = {
        {&playButton, 74},       {nullptr, 16}, {&nudgeEarlierCoarse, 40}, {nullptr, 4},
        {&nudgeEarlierFine, 40}, {nullptr, 4},  {&downbeatButton, 130},    {nullptr, 4},
        {&nudgeLaterFine, 40},   {nullptr, 4},  {&nudgeLaterCoarse, 40},   {nullptr, 16},
        {&halveButton, 44},      {nullptr, 4},  {&doubleButton, 44},       {nullptr, 16},
        {&tapButton, 64},        {nullptr, 4},  {&detectedButton, 88}};
    for (const auto& [button, width] : row)
    {
        auto cell = cutLeft(controls, width);
        if (button != nullptr)
            button->setBounds(cell.reduced(1));
    }
}

//==============================================================================
double BeatGridEditor::GridView::secondsAt(float x) const
{
    auto* d = editor.deck();
    if (d == nullptr || getWidth() <= 0)
        return 0.0;
    const auto view = editor.viewSeconds;
    return d->getPositionSeconds() - view / 2.0 + (double)x / getWidth() * view;
}

void BeatGridEditor::GridView::mouseDown(const juce::MouseEvent& e)
{
    editor.seekTo(secondsAt(e.position.x));
}

// The time is measured from the playhead of the moment, not from where the drag began. As the seek
// moves the playhead, further drag events off centre carry it on through the track.
void BeatGridEditor::GridView::mouseDrag(const juce::MouseEvent& e)
{
    editor.seekTo(secondsAt(e.position.x));
}

// The factors nearly cancel: 8 s zooms to 6.8 s and back to 8.02 s. setViewSeconds() keeps the
// span between 1 and 30 s.
void BeatGridEditor::GridView::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    editor.setViewSeconds(editor.viewSeconds * (wheel.deltaY > 0.0f ? 0.85 : 1.18));
    repaint();
}

void BeatGridEditor::GridView::paint(juce::Graphics& g)
{
    g.fillAll(theme::panel);
    g.setColour(theme::outline);
    g.drawRect(getLocalBounds(), 1);
    auto* d = editor.deck();
    if (d == nullptr)
        return;

    const auto data = d->getWaveform();
    const auto length = d->getTrackLengthSeconds();
    // length is a divisor below and n - 1 an upper limit, so an empty waveform or a length of 0
    // must stop here.
    if (data == nullptr || data->numSlices <= 0 || data->peakL.empty() || !(length > 0.0))
    {
        g.setColour(theme::textFaint);
        g.setFont(juce::Font(juce::jmax(theme::fontScale * 13.0f, 11.0f)));
        g.drawText(trackExists(*d) ? "analysing..." : "load a track onto this deck", getLocalBounds(),
                   juce::Justification::centred, true);
        return;
    }

    const float x0 = 1.0f, y0 = 1.0f;
    const int w = juce::jmax(getWidth() - 2, 0);
    const float h = (float)juce::jmax(getHeight() - 2, 0);
    const float yc = y0 + h / 2.0f, a = 0.45f * h;
    const auto view = editor.viewSeconds;
    const auto t0 = d->getPositionSeconds() - view / 2.0;

    // Only the peak and high planes are read: two lines a pixel column.
    const auto n = data->peakL.size();
    const auto wave = editor.deckColour().withAlpha(0.55f);
    const auto high = theme::bandHigh.withAlpha(0.5f);
    for (int i = 0; i < w; ++i)
    {
        const auto t = t0 + (double)i / w * view;
        if (t < 0.0 || t >= length)
            continue;
        // Scales time to a slice: with 10000 slices over 200 s, t = 50 s reads slice 2500. The
        // clamp covers rounding at the end.
        const auto index =
            (size_t)juce::jlimit<juce::int64>(0, (juce::int64)n - 1, (juce::int64)(t / length * (double)n));
        // The right and high planes may be shorter than the left one. A missing right peak counts
        // as 0, and a missing high value draws no line.
        const float right = index < data->peakR.size() ? data->peakR[index] : 0.0f;
        const float p = juce::jmax(data->peakL[index], right);
        const float x = x0 + (float)i;
        g.setColour(wave);
        g.drawVerticalLine((int)x, yc - p * a, yc + p * a);
        if (index < data->high.size())
        {
            const float q = data->high[index];
            g.setColour(high);
            g.drawVerticalLine((int)x, yc - q * a * 0.7f, yc + q * a * 0.7f);
        }
    }

    const auto grid = d->getBeatGrid();
    const auto rate = d->sourceSampleRate.load();
    if (grid.bpm > 0.0f && rate > 0.0)
    {
        const double beat = 60.0 / grid.bpm;
        const double first = (double)grid.firstBeatSample / rate;
        // Starts at the last beat at or before the left edge. With the first beat at 0.5 s, 120
        // BPM and t0 = 16.2 s, k is floor(31.4) = 31: 16.0 s is skipped and 16.5 s is drawn as
        // beat 32. Each time is worked out from k, not summed, so rounding errors don't pile up.
        auto k = (juce::int64)std::floor((t0 - first) / beat);
        for (double t = (double)k * beat + first; t <= t0 + view; t = (double)(++k) * beat + first)
        {
            if (t < t0 || t < 0.0)
                continue;
            const auto x = (int)(x0 + (t - t0) / view * w);
            // Four beats to the bar, with beat 0 a downbeat. The mask holds for negative k too, so
            // beat -4 is one as well.
            if ((k & 3) == 0)
            {
                g.setColour(theme::accent);
                g.drawVerticalLine(x, y0, y0 + h);
            }
            else
            {
                g.setColour(theme::text.withAlpha(0.8f));
                g.drawVerticalLine(x, yc - 0.85f * a, yc + 0.85f * a);
            }
        }
    }
    else
    {
        g.setColour(theme::textFaint);
        g.setFont(juce::Font(juce::jmax(theme::fontScale * 12.0f, 11.0f)));
        g.drawText("no beat grid on this track", juce::Rectangle<int>((int)x0, (int)y0, w, 20),
                   juce::Justification::centredTop, true);
    }

    // Drawn last, over wave and grid. It can stay in the middle because t0 lies half a view before
    // the position.
    g.setColour(theme::text);
    g.drawVerticalLine((int)(x0 + (float)w / 2.0f), y0, y0 + h);
}
} // namespace zorvan
