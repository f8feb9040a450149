/*
 * Sets up a real library database in a temporary folder and reads a library panel built over it. A
 * test fills the library with add, analyse and crate, then calls makePanel; searching, sorting,
 * selecting and reading rows all go through that panel, so they need makePanel first. Drives are
 * folders under "media", and the mount table is rewritten in full from the plugged list after each
 * change. Status lines the panel sends are appended to one list that lives as long as the rig.
 */
#include "tests/panels/LibraryPanelRig.h"

#include "app/panels/library/LibraryTrackIndex.h"
#include "engine/foundation/AppSettings.h"
#include "engine/library/export/DrivesTesting.h"
#include "tests/support/GuiTestSupport.h"

namespace zorvan::librarypaneltest
{
// The check for a private home comes before the settings are touched, so stored column choices are
// removed only once it has run. Without the removal, a layout left by an earlier test could change
// what this one sees.
LibraryRig::LibraryRig()
{
    testkit::ensureGuiEnvironment();
    testkit::expectPrivateHome();
    appSettings().removeValue("browserColumns");
    appSettings().removeValue("browserCrateWidth");
    databaseFile = folder.file("library.db");
    library.open(databaseFile);
    folder.file("media").createDirectory();
    // The prefix is the same "media" folder that drive() builds its paths in, so each plugged
    // drive's mount point falls below it.
    drivesTesting::setPrefixes({folder.file("media").getFullPathName() + "/"});
    publishMounts();
}

LibraryRig::~LibraryRig()
{
    // The panel holds a pointer to the library, so it must be gone before the library closes.
    panel.reset();
    library.close();
    drivesTesting::reset();
}

void LibraryRig::add(const juce::String& path, const juce::String& title, const juce::String& artist,
                     const juce::String& album, const juce::String& genre, const juce::String& key, double bpm,
                     const juce::String& source)
{
    TrackLibrary::ExternalTrack track;
    track.path = path;
    track.title = title;
    track.artist = artist;
    track.album = album;
    track.genre = genre;
    track.key = key;
    track.bpm = bpm;
    track.source = source;
    EXPECT_TRUE(library.storeExternalTrack(track)) << path;
}

void LibraryRig::analyse(const juce::File& file, double bpm, int key, bool minor, double seconds)
{
    file.getParentDirectory().createDirectory();
    // A file that is already there keeps its content, so a test can write its own bytes before
    // calling this.
    if (!file.existsAsFile())
        file.replaceWithText("audio of " + file.getFileName());
    WaveformAnalyzer::WaveformData waveform;
    waveform.numSlices = 4;
    // Each of the seven planes gets as many values as numSlices says.
    for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low, &waveform.mid,
                        &waveform.high})
        plane->assign(4, 0.5f);
    waveform.peakLevel = 0.5f;
    BeatDetector::Result beats;
    beats.bpm = (float)bpm;
    beats.beats = {0.1, 0.6};
    KeyDetector::Result detected;
    detected.key = key;
    detected.minor = minor;
    EXPECT_TRUE(library.store(file, seconds, 44100.0, 2, waveform, beats, detected)) << file.getFullPathName();
}

int LibraryRig::crate(const juce::String& name, const juce::StringArray& paths)
{
    EXPECT_TRUE(library.storeCrate(name, "zorvan", paths)) << name;
    // The store call reports only success, so the id is looked up by name afterwards.
    return crateId(name);
}

int LibraryRig::crateId(const juce::String& name)
{
    for (const auto& info : library.listCrates())
        if (info.name == name)
            return info.id;
    // Zero means that no crate has this name.
    return 0;
}

LibraryPanel& LibraryRig::makePanel()
{
    panel = std::make_unique<LibraryPanel>(&library);
    // Set after construction, so only texts sent from here on are collected.
    panel->showStatus = [this](const juce::String& text) { statuses.add(text); };
    panel->setSize(1000, 500);
    // The whole library's listing arrives from a worker, as the DJ sees the table fill.
    EXPECT_TRUE(testkit::runMessageLoopUntil([this] { return !panel->isListingLibrary(); }, 10000));
    return *panel;
}

juce::File LibraryRig::drive(const juce::String& name) const
{
    return folder.file("media/" + name);
}

void LibraryRig::plug(const juce::String& name)
{
    drive(name).createDirectory();
    // Plugging a name twice still gives one line in the table.
    plugged.addIfNotAlreadyThere(name);
    publishMounts();
}

void LibraryRig::unplug(const juce::String& name)
{
    plugged.removeString(name);
    publishMounts();
}

void LibraryRig::publishMounts()
{
    // The text follows Linux's mountinfo layout. The root mount has id 22, and the drives count up
    // from 50 with 22 as their parent. A space in a path is written as \040, because a bare one
    // would split the mount point into two fields.
    juce::String table = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n";
    int id = 50;
    for (const auto& name : plugged)
        table << id++ << " 22 8:33 / " << drive(name).getFullPathName().replace(" ", "\\040")
              << " rw,nosuid - vfat /dev/sdz1 rw\n";
    drivesTesting::setMountInfo(table);
}

juce::StringArray LibraryRig::crateRowTexts() const
{
    juce::StringArray texts;
    for (const auto& row : panel->getCrateRows())
        texts.add(juce::String(row.kind) + ":" + row.name);
    return texts;
}

juce::StringArray LibraryRig::column(int columnId) const
{
    juce::StringArray values;
    for (int row = 0; row < panel->getNumRows(); ++row)
    {
        const auto* track = panel->trackForRow(row);
        // Columns 3 and 5 hold numbers and come back with one decimal, so 124 reads "124.0".
        // Column 0 stands for the track's path.
        if (columnId == 3 || columnId == 5)
            values.add(juce::String(LibraryTrackIndex::numberValue(*track, columnId), 1));
        else if (columnId == 0)
            values.add(track->path);
        else
            values.add(LibraryTrackIndex::textValue(*track, columnId));
    }
    return values;
}

void LibraryRig::search(const juce::String& text)
{
    panel->getSearchBox().setText(text, true);
    testkit::runMessageLoopFor(30); // the change was posted before the loop runs
}

void LibraryRig::sortBy(int columnId, bool forwards)
{
    panel->getTrackList().getHeader().setSortColumnId(columnId, forwards);
    testkit::runMessageLoopFor(30);
}

void LibraryRig::selectCrate(const juce::String& name)
{
    // Rows of a kind above 2 are passed over even when the name matches. If nothing matches, the
    // test fails and the selection stays as it was.
    const auto& rows = panel->getCrateRows();
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].name == name && rows[i].kind <= 2)
        {
            panel->selectCrateRow((int)i, true);
            return;
        }
    ADD_FAILURE() << "no crate row " << name;
}
} // namespace zorvan::librarypaneltest
