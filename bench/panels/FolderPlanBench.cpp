// The plan of "Crates from this folder and its subfolders" over a generated tree of
// 2,000 folders (40 genre folders of 49 album folders each), 200 of them holding an
// audio file and every one holding a cover picture. The walk runs on the message
// thread when the menu item is chosen, so this is how long the screen stands still.
#include "app/panels/library/FileBrowserPanel.h"
#include "engine/foundation/DataFolders.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace zorvan;

juce::File generatedTree()
{
    const auto root = dataDirectory().getChildFile("bench-folder-tree");
    const auto done = root.getChildFile(".complete");
    if (done.existsAsFile())
        return root;
    root.deleteRecursively();
    int folder = 0;
    for (int genre = 0; genre < 40; ++genre)
    {
        const auto genreFolder = root.getChildFile("genre " + juce::String(genre));
        for (int album = 0; album <= 49; ++album)
        {
            // The genre folder itself is the first of its 50.
            const auto target = album == 0 ? genreFolder : genreFolder.getChildFile("album " + juce::String(album));
            target.createDirectory();
            target.getChildFile("cover.jpg").replaceWithText("not a picture");
            if (folder++ % 10 == 0)
                target.getChildFile("01 track.mp3").replaceWithText("not audio either");
        }
    }
    done.create();
    return root;
}

void planSubfolderCrates(benchmark::State& state)
{
    const auto root = generatedTree();
    FileBrowserPanel panel;
    const auto target = FileBrowserPanel::menuTargetFor(root);
    size_t entries = 0;
    for (auto _ : state)
        entries = panel.planSubfolderCrates(target).size();
    state.counters["crates"] = (double)entries;
}
} // namespace

BENCHMARK(planSubfolderCrates)->Name("FileBrowser/PlanOf2000Folders")->Unit(benchmark::kMillisecond);
