#include "engine/foundation/ToolProcess.h"
#include "tests/support/LibraryTestSupport.h"

#include <cstdio>
#include <cstdlib>

using namespace zorvan;
using namespace zorvan::librarytest;

namespace
{
constexpr const char* childDatabaseVariable = "ZORVAN_LIBRARY_CRASH_DATABASE";
constexpr int cuesPerSet = 8;

// Write number n: track n gets its own cue set, and the shared track gets a whole new
// set whose every cue carries n, so a torn replacement would show as mixed numbers.
std::vector<TrackLibrary::StoredCue> cueSetFor(int n)
{
    std::vector<TrackLibrary::StoredCue> cues;
    for (int slot = 0; slot < cuesPerSet; ++slot)
        cues.push_back(
            {slot, n + slot / 100.0, "write " + juce::String(n), (juce::uint32)(0xff000000u | (juce::uint32)n)});
    return cues;
}

juce::File ownTrack(int n)
{
    return juce::File("/music/crash/track-" + juce::String(n) + ".mp3");
}

const juce::File sharedTrack("/music/crash/shared.mp3");
} // namespace

// The child side: not run on its own. The crash test starts this program again with
// only this case selected and kills it while it writes.
TEST(TrackLibraryCrashChild, DISABLED_WritesCuesUntilKilled)
{
    const auto path = juce::SystemStats::getEnvironmentVariable(childDatabaseVariable, {});
    ASSERT_TRUE(path.isNotEmpty());
    const auto first = juce::SystemStats::getEnvironmentVariable("ZORVAN_LIBRARY_CRASH_FIRST", "0").getIntValue();

    TrackLibrary library;
    ASSERT_TRUE(library.open(juce::File(path)));
    for (int n = first;; ++n)
    {
        if (library.saveCues(ownTrack(n), cueSetFor(n)) && library.saveCues(sharedTrack, cueSetFor(n)))
        {
            // Only a write that returned true is reported, one line each.
            std::printf("saved %d\n", n);
            std::fflush(stdout);
        }
    }
}

TEST(TrackLibraryCrash, EveryWriteThatReturnedTrueSurvivesSigkill)
{
    testkit::TempFolder folder;
    const auto database = folder.file("library.db");
    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile);

    int nextFirst = 0;
    std::vector<int> acknowledgedWrites;
    juce::Random random(7);
    for (int round = 0; round < 4; ++round)
    {
        setenv(childDatabaseVariable, database.getFullPathName().toRawUTF8(), 1);
        setenv("ZORVAN_LIBRARY_CRASH_FIRST", juce::String(nextFirst).toRawUTF8(), 1);
        ToolProcess child;
        ASSERT_TRUE(child.start({self.getFullPathName(), "--gtest_also_run_disabled_tests",
                                 "--gtest_filter=TrackLibraryCrashChild.DISABLED_WritesCuesUntilKilled"}));
        unsetenv(childDatabaseVariable);
        unsetenv("ZORVAN_LIBRARY_CRASH_FIRST");

        // Let it write for a while (until it has reported a good number of writes, however
        // slow a loaded machine makes its start), then kill it at an unpredictable moment.
        juce::MemoryBlock output;
        const auto startedAt = juce::Time::getMillisecondCounter();
        const auto reportedWrites = [&output]
        {
            int saved = 0;
            for (const auto& line : juce::StringArray::fromLines(output.toString()))
                saved += line.startsWith("saved ") ? 1 : 0;
            return saved;
        };
        while (reportedWrites() < 20 && juce::Time::getMillisecondCounter() - startedAt < 60000 && child.isRunning())
        {
            child.readAvailable(output, 65536);
            juce::Thread::sleep(1);
        }
        const auto extraFrom = juce::Time::getMillisecondCounter();
        const auto runFor = random.nextInt(400);
        while (juce::Time::getMillisecondCounter() - extraFrom < (juce::uint32)runFor && child.isRunning())
        {
            child.readAvailable(output, 65536);
            juce::Thread::sleep(1);
        }
        ASSERT_TRUE(child.isRunning()) << output.toString();
        child.kill();
        child.readAvailable(output, 65536);

        // Only complete lines count: a line cut by the kill was not reported.
        auto text = output.toString();
        text = text.substring(0, text.lastIndexOfChar('\n') + 1);
        int acknowledged = -1;
        int count = 0;
        for (const auto& line : juce::StringArray::fromLines(text))
        {
            if (line.startsWith("saved "))
            {
                acknowledged = line.fromFirstOccurrenceOf("saved ", false, false).getIntValue();
                acknowledgedWrites.push_back(acknowledged);
                ++count;
            }
        }
        ASSERT_GT(count, 10) << "the child wrote too little before the kill:\n" << text;

        // The database opens again, passes the integrity check and holds every write.
        TrackLibrary library;
        ASSERT_TRUE(library.open(database));
        for (const int n : acknowledgedWrites)
        {
            const auto cues = library.loadCues(ownTrack(n));
            ASSERT_EQ(cues.size(), (size_t)cuesPerSet) << "write " << n << " of round " << round << " was lost";
            EXPECT_EQ(cues.front().label, "write " + juce::String(n));
        }

        // The shared track holds one complete set, the last acknowledged or the one the
        // kill interrupted after its commit.
        const auto shared = library.loadCues(sharedTrack);
        ASSERT_EQ(shared.size(), (size_t)cuesPerSet);
        const auto sharedWrite = shared.front().label;
        for (const auto& cue : shared)
            EXPECT_EQ(cue.label, sharedWrite);
        EXPECT_GE(sharedWrite.fromFirstOccurrenceOf("write ", false, false).getIntValue(), acknowledged);
        library.close();
        EXPECT_EQ(sqlite(database, "PRAGMA integrity_check;"), "ok");

        nextFirst = acknowledged + 2; // past a write the kill may have interrupted
    }
}
