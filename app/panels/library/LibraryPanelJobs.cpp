/*
 * Runs the library panel's longer tasks: listing, imports, identifying, exports and backup. Most
 * follow one path: the message thread checks and sets a busy flag, a job works through a plain
 * library pointer and copied data, and post brings the outcome back to a method that clears the
 * flag and shows a status. The flags guard against a second start and are changed on the message
 * thread. Jobs do not use the panel directly, since it may go away first; those that can stop
 * early watch the shared alive flag. Re-reading names and backup run directly in the call.
 */
#include "app/panels/library/LibraryPanel.h"

#include "engine/library/import/RekordboxImporter.h"
#include "engine/services/streaming/ProviderRegistry.h"

namespace zorvan
{
namespace
{
using Panel = juce::Component::SafePointer<LibraryPanel>;

// Posts to the message thread a call that runs only while the panel exists.
void post(Panel panel, std::function<void(LibraryPanel&)> call)
{
    // The pointer is looked at when the call runs, not when it is posted. Components are deleted
    // on the message thread, so the panel cannot vanish between the test and the call.
    juce::MessageManager::callAsync(
        [panel, call = std::move(call)]
        {
            if (auto* p = panel.getComponent())
                call(*p);
        });
}
} // namespace

//==============================================================================
// The whole library's listing, read on a worker

void LibraryPanel::listLibraryInBackground()
{
    if (!isOpen() || listingInBackground)
        return;
    listingInBackground = true;
    Panel panel(this);
    auto* lib = library;
    launchJob(
        [panel, lib, shared = jobs]
        {
            // Leaves before the library is touched if the panel went while the job was waiting to
            // start.
            if (!shared->alive.load())
                return;
            // The generation is read first: a change made while listing shows as a newer one.
            auto listing = std::make_shared<WholeLibrary>();
            listing->generation = lib->getListingGeneration();
            listing->tracks = lib->listTracks(-1);
            // The index is built here as well, so that the message thread receives it ready to
            // use.
            listing->index.load(listing->tracks);
            listing->listed = true;
            // The listing is held by a shared pointer because std::function has to be copyable.
            // The call runs once, so its contents can be moved out instead of copied.
            post(panel, [listing](LibraryPanel& p) { p.libraryListed(std::move(*listing)); });
        });
}

void LibraryPanel::libraryListed(WholeLibrary listing)
{
    // Has to be cleared before the relisting below, which would otherwise be turned away by the
    // guard in listLibraryInBackground.
    listingInBackground = false;
    if (loadedWholeLibrary)
        return; // listed on the message thread since
    // The library changed while it was read: read it again, twice at most, then list it
    // on the message thread like any later change.
    if (listing.generation != library->getListingGeneration() && ++staleListings <= 2)
    {
        // The counter grows only for a stale listing: the first makes it 1 and the second 2, and
        // both read again. The third makes it 3 and falls through, so that listing is parked with
        // its older generation number.
        listLibraryInBackground();
        return;
    }
    parkedLibrary = std::move(listing);
    if (waitingForListing)
        reloadTracks();
}

//==============================================================================
// Imports

void LibraryPanel::startImport(const juce::String& firstLine, ImportJob import)
{
    // Shared by the Serato, VirtualDJ and rekordbox imports, so one running import blocks all
    // three. The flag stays set until importFinished.
    if (!isOpen() || importing)
        return;
    importing = true;
    setStatus(firstLine);
    Panel panel(this);
    auto* lib = library;
    // A panel that goes (the program closing) stops the import at its next batch instead
    // of waiting for all of it.
    const ImportStopTest panelGone = [shared = jobs] { return !shared->alive.load(); };
    launchJob(
        [panel, lib, panelGone, import = std::move(import)]
        {
            // The import runs wholly on the worker, so a function passed in must not touch the
            // panel; it gets what it needs from its arguments and its own captures.
            const auto summary = import(*lib, panelGone);
            post(panel, [summary](LibraryPanel& p) { p.importFinished(summary); });
        });
}

void LibraryPanel::startSeratoImport()
{
    startImport("scanning drives for a Serato library...",
                [](TrackLibrary& lib, const ImportStopTest& stop) { return importSeratoLibraries(lib, stop); });
}

void LibraryPanel::startVirtualDjImport()
{
    startImport("scanning drives for a VirtualDJ library...",
                [](TrackLibrary& lib, const ImportStopTest& stop) { return importVirtualDjLibraries(lib, stop); });
}

void LibraryPanel::startRekordboxImport()
{
    // Tested here so that no file dialog opens in vain. startImport tests again, because another
    // import can begin while the dialog is open.
    if (!isOpen() || importing)
        return;
    const auto candidates = RekordboxImporter::findLikelyCollections();
    const auto start = candidates.isEmpty() ? juce::File::getSpecialLocation(juce::File::userDocumentsDirectory)
                                            : candidates.getFirst();
    // The chooser is a member because it has to outlive this method: launchAsync returns at once,
    // and destroying the chooser would end the dialog.
    rekordboxChooser = std::make_unique<juce::FileChooser>("Choose a rekordbox XML collection", start, "*.xml");
    Panel panel(this);
    rekordboxChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                  [panel](const juce::FileChooser& chooser)
                                  {
                                      if (panel != nullptr)
                                          panel->importRekordboxFile(chooser.getResult());
                                  });
}

void LibraryPanel::importRekordboxFile(const juce::File& file)
{
    // A cancelled dialog gives an empty File, which ends here without a message.
    if (file == juce::File() || !file.existsAsFile())
        return;
    startImport("reading " + file.getFileName() + "...",
                [file](TrackLibrary& lib, const ImportStopTest& stop) { return importRekordboxXml(lib, file, stop); });
}

void LibraryPanel::importFinished(const ImportSummary& summary)
{
    importing = false;
    // An error replaces the summary in the status, but the list is refreshed in both cases.
    setStatus(summary.error.isNotEmpty() ? summary.error : "imported " + summary.describe());
    refresh();
}

void LibraryPanel::importFolderThenCreateCrates(const juce::File& folder, const std::vector<CrateSpec>& plan)
{
    // An empty plan stops the folder import too, not just the crates.
    if (!isOpen() || plan.empty())
        return;
    setStatus("reading " + folder.getFileName() + "...");
    Panel panel(this);
    auto* lib = library;
    const ImportStopTest panelGone = [shared = jobs] { return !shared->alive.load(); };
    launchJob(
        [panel, lib, folder, plan, panelGone]
        {
            const auto summary = importFolder(*lib, folder, true, panelGone);
            // The crates are stored on the message thread after the import has ended, with folder
            // and plan copied along because the caller's references may be gone by then.
            post(panel,
                 [summary, folder, plan](LibraryPanel& p)
                 {
                     // The library is listed once for the whole plan, and the crate list
                     // rebuilt once at the end.
                     std::optional<std::vector<TrackLibrary::LibraryTrack>> everything;
                     int created = 0;
                     for (const auto& crate : plan)
                     {
                         bool stored = false;
                         // Success is read from the start of the returned text. Rewording that
                         // message in storeSmartCrate would leave the count at 0 although crates
                         // were made.
                         if (p.storeSmartCrate(crate.name, crate.rule, everything, stored).startsWith("crate "))
                             ++created;
                     }
                     p.refresh();
                     p.setStatus(juce::String(summary.tracks) + " tracks from " + folder.getFileName() + ", " +
                                 juce::String(created) + (created == 1 ? " crate" : " crates"));
                 });
        });
}

//==============================================================================
// Re-reading names and identifying

namespace
{
// Copies the tracks by value so that a worker can keep using them while the panel reloads its
// rows. Rows without a track are skipped, so the result can be shorter than the row count.
std::vector<TrackLibrary::LibraryTrack> copyListed(const LibraryPanel& panel, int rows)
{
    std::vector<TrackLibrary::LibraryTrack> tracks;
    tracks.reserve((size_t)rows);
    for (int row = 0; row < rows; ++row)
        if (const auto* track = panel.trackForRow(row))
            tracks.push_back(*track);
    return tracks;
}
} // namespace

void LibraryPanel::startReparse()
{
    if (!isOpen())
        return;
    const auto tracks = copyListed(*this, getNumRows());
    if (tracks.empty())
    {
        setStatus("nothing on screen to re-read");
        return;
    }
    // Runs in the calling thread, so the panel waits for it and needs no busy flag. It covers the
    // rows listed now, not the whole library.
    const auto summary = reparseFilenames(*library, tracks);
    setStatus(summary.describe());
    refresh();
}

StreamingProvider* LibraryPanel::identifyProvider() const
{
    // A provider set for tests takes precedence over the registry. The result can be null, which
    // startIdentify reports.
    if (identifyProviderForTests != nullptr)
        return identifyProviderForTests;
    return ProviderRegistry::instance().find("musicbrainz");
}

void LibraryPanel::startIdentify()
{
    if (!isOpen())
        return;
    // The same command starts and stops. Stopping just raises a flag; identifying stays true until
    // identifyFinished has run, so a further press repeats the request and cannot start a second
    // job.
    if (identifying)
    {
        stopIdentifying = true;
        setStatus("stopping after this track...");
        return;
    }
    auto* provider = identifyProvider();
    if (provider == nullptr)
    {
        setStatus("this build has no MusicBrainz provider");
        return;
    }
    auto tracks = copyListed(*this, getNumRows());
    if (tracks.empty())
    {
        setStatus("nothing on screen to identify");
        return;
    }
    identifying = true;
    // Lowered before the job starts, since a flag left raised would end the new run at its first
    // test.
    stopIdentifying = false;
    // At eight seconds each, 50 tracks take about 400 seconds, close to seven minutes.
    setStatus("asking MusicBrainz about " + juce::String((int)tracks.size()) +
              " tracks - roughly eight seconds each, and the menu stops it");

    Panel panel(this);
    auto* lib = library;
    auto shared = jobs;
    // The stop test runs on the worker: it reads the atomics, never the SafePointer.
    auto* stop = &stopIdentifying;
    launchJob(
        [panel, lib, provider, tracks = std::move(tracks), shared, stop]
        {
            // The order of the stop test matters: stop points into the panel, while alive is kept
            // valid by the captured shared pointer. Alive must therefore be tested first, so that
            // a false value skips the read of stop.
            const auto summary = identifyLocalTracks(
                *lib, *provider, tracks, [shared, stop] { return !shared->alive.load() || stop->load(); },
                [panel](int done, int total, const juce::String& label)
                {
                    post(panel, [done, total, label](LibraryPanel& p)
                         { p.setStatus(juce::String(done) + " of " + juce::String(total) + "  -  " + label); });
                },
                false);
            post(panel, [summary](LibraryPanel& p) { p.identifyFinished(summary); });
        });
}

void LibraryPanel::identifyFinished(const RepairSummary& summary)
{
    // Reached after a full run and after a stopped one alike, so both flags are reset here.
    identifying = false;
    stopIdentifying = false;
    setStatus(summary.describe());
    refresh();
}

//==============================================================================
// Exports and backup

void LibraryPanel::startUsbExport(bool forCdj)
{
    if (!isOpen() || exporting || getNumRows() < 1)
        return;
    // The first drive found is where the dialog opens, with the home folder as the fallback. The
    // user can still pick any folder.
    const auto found = UsbExporter::findDrives();
    const auto start =
        found.empty() ? juce::File::getSpecialLocation(juce::File::userHomeDirectory) : found.front().root;
    if (!found.empty())
        setStatus("found " + found.front().describe());
    exportChooser = std::make_unique<juce::FileChooser>(
        forCdj ? "Export a CDJ stick to which drive or folder?" : "Export to which drive or folder?", start, "");
    Panel panel(this);
    exportChooser->launchAsync(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                               [panel, forCdj](const juce::FileChooser& chooser)
                               {
                                   const auto folder = chooser.getResult();
                                   // An empty File means the dialog was cancelled. No flag has
                                   // been set yet, so there is nothing to undo.
                                   if (panel != nullptr && folder != juce::File() && folder.isDirectory())
                                       panel->runExport(folder, forCdj);
                               });
}

void LibraryPanel::runExport(const juce::File& destination, bool forCdj)
{
    // Tested again because another export can have started while the dialog was open.
    if (!isOpen() || exporting)
        return;
    // The rows are read after the folder is chosen, so the export takes what is listed at that
    // moment, which can differ from when the dialog opened.
    auto tracks = copyListed(*this, getNumRows());
    const auto* row = selectedCrate();
    const auto name = row != nullptr ? row->name : juce::String("Exported");
    exporting = true;
    setStatus("exporting " + juce::String((int)tracks.size()) + " tracks...");
    juce::Logger::writeToLog(juce::String(forCdj ? "cdj export: " : "usb export: ") + juce::String((int)tracks.size()) +
                             " tracks -> " + destination.getFullPathName());

    Panel panel(this);
    auto* lib = library;
    launchJob(
        [panel, lib, tracks = std::move(tracks), destination, name, forCdj]
        {
            const auto progress = [panel](int done, int total, const juce::String& file)
            {
                post(panel, [done, total, file](LibraryPanel& p)
                     { p.setStatus("exporting " + juce::String(done) + "/" + juce::String(total) + ": " + file); });
            };
            // The two exporters return different types, and the type picks the exportFinished
            // overload. Both overloads clear the exporting flag; a new kind of export has to do
            // the same or later ones stay blocked.
            if (forCdj)
            {
                const auto result = CdjExport::exportTracks(*lib, tracks, destination, name, progress);
                post(panel, [result](LibraryPanel& p) { p.exportFinished(result); });
            }
            else
            {
                const auto result = UsbExporter::exportTracks(*lib, tracks, destination, name, progress);
                post(panel, [result](LibraryPanel& p) { p.exportFinished(result); });
            }
        });
}

void LibraryPanel::exportFinished(const ExportResult& result)
{
    // Cleared on failure as well, so that the export can be tried again.
    exporting = false;
    juce::Logger::writeToLog("usb export: " +
                             (result.error.isNotEmpty() ? "FAILED - " + result.error : result.describe()));
    setStatus(result.error.isNotEmpty() ? "export failed: " + result.error : "export finished: " + result.describe());
}

void LibraryPanel::exportFinished(const CdjExport::Result& result)
{
    exporting = false;
    juce::Logger::writeToLog("cdj export: " +
                             (result.error.isNotEmpty() ? "FAILED - " + result.error : result.describe()));
    setStatus(result.error.isNotEmpty() ? "CDJ export failed: " + result.error
                                        : "CDJ export finished: " + result.describe() + "  (untested on hardware)");
}

void LibraryPanel::backUpLibrary()
{
    if (!isOpen())
        return;
    // An empty File signals failure. The count in the status is asked for after the backup was
    // taken.
    const auto file = library->takeRotatingBackup(10);
    if (file == juce::File())
    {
        setStatus("backup failed");
        return;
    }
    setStatus("backed up to " + file.getFileName() + "  (" + juce::String(library->getBackupCount()) + " kept)");
}
} // namespace zorvan
