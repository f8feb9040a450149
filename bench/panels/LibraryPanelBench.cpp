// The library panel over 50,000 tracks (the listing benchmark's library), ALL TRACKS
// loaded in a 1600 x 900 panel.
// LibraryKeystroke/<sort>: one key through the search box's keyPressed, its posted text
// change delivered (the panel filters and sorts), then the whole panel painted into an
// image with the software renderer: keystroke to repainted table. Each round types
// "a", "ar", "art" and a backspace back to "ar"; median_ms and p95_ms over every key.
// LibraryKeystroke/Window/<sort>: the same keys injected through a real window's peer,
// 40 ms apart (a fast typist's pace), each timed to the end of the window's next paint.
// LibrarySort/<column>: a click on a column header (direction flips each time).
// LibraryCrateSwitch/<target>: selecting a crate row (listTracks included when the
// library changed since it was last listed), then the whole panel painted into an image.
// Needs a display: run it through `scripts/run-isolated --xvfb`.
#include "app/panels/library/LibraryPanel.h"
#include "bench/support/ListingLibrary.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace juce
{
// The message loop's single step, as the application's loop runs it (Linux).
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using namespace zorvan;

struct QuietLogger : juce::Logger
{
    void logMessage(const juce::String&) override {}
};

struct SharedLibrary
{
    SharedLibrary()
    {
        juce::Logger::setCurrentLogger(&quiet);
        folder = juce::File::getSpecialLocation(juce::File::tempDirectory).getNonexistentChildFile("zorvan-bench", "");
        folder.createDirectory();
        const auto database = folder.getChildFile("library.db");
        library.open(database);
        benchsupport::fillListingLibrary(database, 500);
    }
    ~SharedLibrary()
    {
        library.close();
        folder.deleteRecursively();
        juce::Logger::setCurrentLogger(nullptr);
    }

    QuietLogger quiet;
    juce::File folder;
    TrackLibrary library;
};

std::unique_ptr<SharedLibrary> shared;

SharedLibrary& sharedLibrary()
{
    if (shared == nullptr)
        shared = std::make_unique<SharedLibrary>();
    return *shared;
}

void deliverPosted()
{
    while (juce::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

// A panel with the hooks the screen fills, answering as cheaply as the view's lookups.
struct BenchPanel : LibraryPanel
{
    BenchPanel() : LibraryPanel(&sharedLibrary().library)
    {
        stemStateOf = [](const juce::String& path) { return (int)((juce::uint32)path.hashCode() % 3); };
        // No separation runs while the keys are typed: the states keep one version.
        stemStatesVersion = [] { return (juce::uint64)1; };
        stemProgressOf = [](const juce::String& path) { return path.endsWith("7.mp3") ? 0.4f : -1.0f; };
        analysisStateOf = [](const juce::String& path) { return path.endsWith("3.mp3") ? 1 : 0; };
        setSize(1600, 900);
        // The whole library arrives from the panel's worker: every figure is taken on it.
        while (isListingLibrary())
        {
            deliverPosted();
            juce::Thread::sleep(1);
        }
    }

    // Ends each paint of the panel as a window paints it.
    void paintOverChildren(juce::Graphics& g) override
    {
        LibraryPanel::paintOverChildren(g);
        paintedAt = juce::Time::getHighResolutionTicks();
    }

    juce::int64 paintedAt = 0;
};

const juce::KeyPress keys[] = {juce::KeyPress('a', {}, 'a'), juce::KeyPress('r', {}, 'r'), juce::KeyPress('t', {}, 't'),
                               juce::KeyPress(juce::KeyPress::backspaceKey)};

const char* sortName(int column)
{
    switch (column)
    {
    case 0:
        return "off";
    case 1:
        return "TITLE";
    case 3:
        return "BPM";
    case 4:
        return "KEY";
    case 2:
        return "ARTIST";
    case 5:
        return "TIME";
    case 6:
        return "GENRE";
    case 7:
        return "SOURCE";
    case 8:
        return "GRID";
    case 9:
        return "STEMS";
    default:
        return "?";
    }
}

void report(benchmark::State& state, std::vector<double> ms, int rows)
{
    if (ms.empty())
        return;
    std::sort(ms.begin(), ms.end());
    state.counters["keys"] = (double)ms.size();
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    state.counters["rows"] = rows;
}

void keystrokeIntoImage(benchmark::State& state)
{
    const int column = (int)state.range(0);
    BenchPanel panel;
    if (column != 0)
        panel.getTrackList().getHeader().setSortColumnId(column, true);
    deliverPosted();
    juce::Image image(juce::Image::ARGB, 1600, 900, true, juce::SoftwareImageType());
    auto& search = panel.getSearchBox();
    std::vector<double> ms;
    for (auto _ : state)
    {
        for (const auto& key : keys)
        {
            const auto start = juce::Time::getHighResolutionTicks();
            search.keyPressed(key);
            deliverPosted();
            juce::Graphics g(image);
            panel.paintEntireComponent(g, true);
            ms.push_back(juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - start) *
                         1000.0);
        }
        state.PauseTiming();
        search.setText({}, true);
        deliverPosted();
        state.ResumeTiming();
    }
    report(state, ms, panel.getNumRows());
    state.SetLabel(sortName(column));
}

void keystrokeInWindow(benchmark::State& state)
{
    const int column = (int)state.range(0);
    BenchPanel panel;
    panel.addToDesktop(juce::ComponentPeer::windowHasTitleBar);
    panel.setVisible(true);
    if (column != 0)
        panel.getTrackList().getHeader().setSortColumnId(column, true);
    deliverPosted();
    auto& search = panel.getSearchBox();
    panel.toFront(true);
    search.grabKeyboardFocus();
    auto* peer = panel.getPeer();
    std::vector<double> ms;
    // Lets the window show, paint once and take the focus before the first key.
    const auto settle = juce::Time::getMillisecondCounter() + 3000;
    while (juce::Time::getMillisecondCounter() < settle && (panel.paintedAt == 0 || !search.hasKeyboardFocus(true)))
    {
        search.grabKeyboardFocus();
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
    }
    // Without a window manager's focus the key goes to the editor itself.
    const bool focused = search.hasKeyboardFocus(true);
    state.counters["focused"] = focused ? 1.0 : 0.0;
    for (auto _ : state)
    {
        for (const auto& key : keys)
        {
            // A DJ types a few keys a second, and even a fast typist leaves tens of
            // milliseconds between two: the window is given that pause (its message loop
            // running, so the last frame's paint completes) before the next key.
            state.PauseTiming();
            const auto typistPause = juce::Time::getMillisecondCounter() + 40;
            while (juce::Time::getMillisecondCounter() < typistPause)
                if (!juce::dispatchNextMessageOnSystemQueue(true))
                    juce::Thread::sleep(1);
            state.ResumeTiming();
            panel.paintedAt = 0;
            const auto start = juce::Time::getHighResolutionTicks();
            if (focused)
                peer->handleKeyPress(key);
            else
                search.keyPressed(key);
            const auto giveUp = juce::Time::getMillisecondCounter() + 2000;
            while (panel.paintedAt == 0 && juce::Time::getMillisecondCounter() < giveUp)
                if (!juce::dispatchNextMessageOnSystemQueue(true))
                    juce::Thread::yield();
            if (panel.paintedAt != 0)
                ms.push_back(juce::Time::highResolutionTicksToSeconds(panel.paintedAt - start) * 1000.0);
        }
        state.PauseTiming();
        search.setText({}, true);
        deliverPosted();
        state.ResumeTiming();
    }
    panel.removeFromDesktop();
    report(state, ms, panel.getNumRows());
    state.SetLabel(sortName(column));
}

void sortClick(benchmark::State& state)
{
    const int column = (int)state.range(0);
    BenchPanel panel;
    bool forwards = true;
    for (auto _ : state)
    {
        panel.getTrackList().getHeader().setSortColumnId(column, forwards);
        deliverPosted(); // the header tells the table after a posted update
        forwards = !forwards;
    }
    state.counters["rows"] = panel.getNumRows();
    state.SetLabel(sortName(column));
}

void crateSwitch(benchmark::State& state)
{
    BenchPanel panel;
    int crateRow = -1;
    const auto& rows = panel.getCrateRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].kind == 2)
            crateRow = (int)i;
    const int target = state.range(0) == 0 ? 1 : crateRow;
    const int other = state.range(0) == 0 ? crateRow : 1;
    juce::Image image(juce::Image::ARGB, 1600, 900, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        state.PauseTiming();
        panel.selectCrateRow(other, true);
        state.ResumeTiming();
        panel.selectCrateRow(target, true);
        juce::Graphics g(image);
        panel.paintEntireComponent(g, true);
    }
    state.counters["rows"] = panel.getNumRows();
    state.SetLabel(state.range(0) == 0 ? "ALL TRACKS (50000)" : "crate (1000)");
}
} // namespace

BENCHMARK(keystrokeIntoImage)
    ->Name("LibraryKeystroke")
    ->ArgName("sort")
    ->Arg(0)
    ->Arg(1)
    ->Arg(4)
    ->Arg(3)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);
BENCHMARK(keystrokeInWindow)
    ->Name("LibraryKeystroke/Window")
    ->ArgName("sort")
    ->DenseRange(0, 9)
    ->Iterations(25)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(sortClick)
    ->Name("LibrarySort")
    ->ArgName("column")
    ->Arg(1)
    ->Arg(4)
    ->Arg(3)
    ->Arg(9)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(crateSwitch)->Name("LibraryCrateSwitch")->ArgName("crate")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One GUI set-up for every benchmark; the library goes before it does.
int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    shared.reset();
    benchmark::Shutdown();
    return 0;
}
