/*
 * Drives one open library from ten threads at once and checks that cue sets are never seen half
 * written and that no write is lost. Eight writers share one track, and each has another of its
 * own. One more thread takes backups and checkpoints, and another stores analyses, both until
 * writersDone is set. The threads only count problems in atomics, and the main thread asserts on
 * the counts after joining them.
 */
#include "tests/support/LibraryTestSupport.h"

#include <atomic>
#include <thread>

using namespace zorvan;
using namespace zorvan::librarytest;

namespace
{
constexpr int threadCount = 8;
constexpr int rounds = 60;
constexpr int cuesPerSet = 8;

// Every cue in a set carries the same label, which is what makes a mixture visible. Writer 3 in
// round 7 gives eight cues labelled 3/7, at 7.0, 7.5 and so on up to 10.5.
std::vector<TrackLibrary::StoredCue> cueSet(int writer, int round)
{
    std::vector<TrackLibrary::StoredCue> cues;
    const auto label = juce::String(writer) + "/" + juce::String(round);
    for (int slot = 0; slot < cuesPerSet; ++slot)
        cues.push_back({slot, round + slot * 0.5, label, 0xff000000u | (juce::uint32)writer});
    return cues;
}

// A mix of two writers, or of two rounds by one writer, fails here even when the number of cues is
// right.
bool isOneWholeSet(const std::vector<TrackLibrary::StoredCue>& cues)
{
    if (cues.empty())
        return true; // nobody has written yet
    if (cues.size() != (size_t)cuesPerSet)
        return false;
    for (const auto& cue : cues)
        if (cue.label != cues.front().label)
            return false;
    return true;
}

class TrackLibraryThreads : public OpenLibrary
{
};
} // namespace

// Decks, screens and workers call the library from their own threads at once. Every
// reader must see whole sets, every write must land, and nothing may race or deadlock.
TEST_F(TrackLibraryThreads, ManyThreadsWritingAndReadingAtOnceSeeWholeSets)
{
    const auto shared = track("shared.mp3");
    std::atomic<int> failures{0}, tornReads{0};
    std::atomic<bool> writersDone{false};

    auto writer = [&](int id)
    {
        // Only this thread writes the track, so its final contents are known, while the shared one
        // ends with whichever writer came last.
        const auto own = track("own-" + juce::String(id) + ".mp3");
        for (int round = 0; round < rounds; ++round)
        {
            if (!library.saveCues(own, cueSet(id, round)) || !library.saveCues(shared, cueSet(id, round)))
                ++failures;
            if (!isOneWholeSet(library.loadCues(shared)))
                ++tornReads;

            // Proposals from the word worker, settled by the DJ from the screen.
            if (!library.saveCensorRegions(own, {{1.0, 2.0, true, false, "a"}, {3.0, 4.0, false, false, "b"}}))
                ++failures;
            // Accepting the region at 1.0 and rejecting the one at 3.0 leaves a single confirmed
            // region, as the end of the test expects.
            if (!library.resolveCensorRegion(own, 1.0, true) || !library.resolveCensorRegion(own, 3.0, false))
                ++failures;
            library.loadCensorRegions(shared);
            library.saveCensorRegions(shared, {{(double)round, round + 1.0, true, id % 2 == 0, {}}});

            TrackLibrary::Lyrics lyrics;
            lyrics.source = TrackLibrary::Lyrics::downloaded;
            lyrics.lines = {{0.0, 1.0, "round " + juce::String(round)}};
            if (!library.saveLyrics(own, lyrics) || library.loadLyrics(own).lines.size() != 1)
                ++failures;
            library.loadLyrics(shared);

            // All writers count up the same pair, so a lost update would leave the total below 8 *
            // 60 = 480.
            if (!library.recordTransition("/music/from.mp3", "/music/to.mp3"))
                ++failures;
            library.followerOf("/music/from.mp3");
        }
    };

    // A screen taking backups and a bulk job checkpointing while the others write.
    auto housekeeper = [&]
    {
        int copies = 0;
        while (!writersDone)
        {
            // The names cycle through copy-0, copy-1 and copy-2, so from the fourth pass on a
            // backup replaces an existing file.
            if (!library.backupTo(folder.file("copy-" + juce::String(copies++ % 3) + ".db")))
                ++failures;
            library.checkpoint();
            library.getBackupCount();
            library.getDatabaseFile();
        }
    };

    // The crate analyser storing analyses through the library's second connection.
    std::atomic<int> analysesStored{0};
    auto analyser = [&]
    {
        WaveformAnalyzer::WaveformData waveform;
        waveform.numSlices = 20000;
        for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low,
                            &waveform.mid, &waveform.high})
            plane->assign((size_t)waveform.numSlices, 0.25f);
        // Twenty file names are reused, so later passes store over analyses that already exist.
        for (int i = 0; !writersDone; ++i)
        {
            const auto analysed = track("analysed-" + juce::String(i % 20) + ".mp3");
            if (!library.store(analysed, 50.0, 44100.0, 2, waveform, {}, {}) || library.lookup(analysed) == nullptr)
                ++failures;
            else
                ++analysesStored;
        }
    };

    std::vector<std::thread> threads;
    for (int id = 0; id < threadCount; ++id)
        threads.emplace_back(writer, id);
    std::thread housekeeping(housekeeper);
    std::thread analysing(analyser);
    for (auto& thread : threads)
        thread.join();
    // Must come after the writers are joined and before the other two are, because both loop until
    // it is set and their joins would never return.
    writersDone = true;
    housekeeping.join();
    analysing.join();
    // Without this, an analyser that never got to store anything would pass unnoticed.
    EXPECT_GT(analysesStored.load(), 0);

    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(tornReads.load(), 0);
    EXPECT_TRUE(isOneWholeSet(library.loadCues(shared)));
    for (int id = 0; id < threadCount; ++id)
    {
        const auto own = track("own-" + juce::String(id) + ".mp3");
        const auto cues = library.loadCues(own);
        ASSERT_EQ(cues.size(), (size_t)cuesPerSet);
        // The last round is 59, so writer 3 must end with 3/59.
        EXPECT_EQ(cues.front().label, juce::String(id) + "/" + juce::String(rounds - 1));
        const auto regions = library.loadCensorRegions(own);
        ASSERT_EQ(regions.size(), 1u);
        EXPECT_TRUE(regions[0].confirmed);
        EXPECT_EQ(library.loadLyrics(own).lines.at(0).text, "round " + juce::String(rounds - 1));
    }
    library.close();
    EXPECT_EQ(sqlite(databaseFile, "SELECT count FROM play_transitions;"), juce::String(threadCount * rounds));
    EXPECT_EQ(sqlite(databaseFile, "PRAGMA integrity_check;"), "ok");
    // This copy was made while the library was in use, so the check shows that such a backup is a
    // sound database of its own.
    EXPECT_EQ(sqlite(folder.file("copy-0.db"), "PRAGMA integrity_check;"), "ok");
}
