/*
 * Exports a small set of tracks to a folder standing in for a USB stick, then checks the copied
 * audio, the database written beside it and the text that describes the outcome. The fixture
 * stores one analysed track in an open library and lists it with an unanalysed one, a missing one
 * and a stream. Tests change that list or the free space, run the export and read the drive's
 * database back with SQL. The last test does the same on a mounted FAT32 image, because times and
 * sizes must survive a remount there.
 */
#include "engine/library/export/UsbExporter.h"
#include "engine/library/export/DrivesTesting.h"
#include "tests/support/LibraryTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

using namespace zorvan;
using namespace zorvan::librarytest;

namespace
{
// Fills seven planes with one value, so a stored waveform takes 7 * slices * 4 bytes: 8 slices
// make the 224 bytes that a test later reads back from the drive.
WaveformAnalyzer::WaveformData waveformOf(int slices, float level)
{
    WaveformAnalyzer::WaveformData waveform;
    waveform.numSlices = slices;
    for (auto* plane : {&waveform.peakL, &waveform.peakR, &waveform.rmsL, &waveform.rmsR, &waveform.low, &waveform.mid,
                        &waveform.high})
        plane->assign((size_t)slices, level);
    waveform.peakLevel = level;
    return waveform;
}

// The order of the track list matters, since tests pick by index: 0 is the analysed WAV, 1 the MP3
// without analysis, 2 a file that does not exist, 3 a stream.
class UsbExport : public OpenLibrary
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first: the steps after it use the inherited folder and store
        // into the inherited library.
        OpenLibrary::SetUp();
        destination = folder.file("stick");
        const auto wav = folder.file("Music/one.wav");
        wav.getParentDirectory().createDirectory();
        ASSERT_TRUE(fixtures::writeWav(wav, fixtures::tone(440.0, 1.0, 44100.0), 44100.0));
        const auto mp3 = folder.file("Music/two.mp3");
        // The MP3 is made from the WAV, so the WAV must be written before this. No analysis is
        // stored for the MP3, which lets the tests tell the two cases apart.
        ASSERT_TRUE(fixtures::convertWithFfmpeg(wav, mp3));

        BeatDetector::Result beats;
        beats.bpm = 124.0f;
        beats.firstBeatSeconds = 0.1;
        beats.beats = {0.1, 0.58};
        KeyDetector::Result key;
        key.key = 9;
        key.minor = true;
        ASSERT_TRUE(library.store(wav, 1.0, 44100.0, 2, waveformOf(8, 0.25f), beats, key));
        // Slots 0 and 3 leave a gap and the second label is empty, so the export must keep slot
        // numbers and blank labels as they are. The colours come back as decimals: 0xff00ff00 is
        // 4278255360.
        ASSERT_TRUE(library.saveCues(wav, {{0, 0.1, "drop", 0xff00ff00u}, {3, 0.5, "", 0xffff0000u}}));
        ASSERT_TRUE(library.saveLoop(wav, 0.1, 0.58, 1.0, true));

        tracks = {trackOf(wav, "Kerri", "One", "serato"), trackOf(mp3, "Kerri", "Two", ""),
                  trackOf(juce::File("/gone/three.mp3"), "X", "Three", "files")};
        // One track carries its tempo only as the analysed value and the other only as the plain
        // one; both must end up in the bpm column on the drive.
        tracks[0].analysedBpm = 124.0;
        tracks[1].bpm = 98.5;
        tracks.push_back({});
        // This path names no file, so the entry has to be counted as a stream and not as a missing
        // file.
        tracks.back().path = "tidal:track:42";
        tracks.back().title = "Stream";
    }

    static TrackLibrary::LibraryTrack trackOf(const juce::File& file, const char* artist, const char* title,
                                              const char* source)
    {
        TrackLibrary::LibraryTrack track;
        track.path = file.getFullPathName();
        track.artist = artist;
        track.title = title;
        track.album = "Hall";
        track.genre = "House";
        track.key = "8A";
        track.source = source;
        return track;
    }

    // Runs the export with a made-up drive description, so file system and free space can be
    // chosen without a real drive. Passing 0 free bytes does not count as a full drive: several
    // tests copy files that way.
    ExportResult exportAs(const juce::String& fileSystem, juce::int64 freeBytes, const juce::String& crate = "Gig")
    {
        // Cleared so that the list holds the reports of the latest run only.
        progress.clear();
        return UsbExporter::exportTracks(library, tracks, destination,
                                         DriveInfo{destination, "", fileSystem, freeBytes}, crate,
                                         [this](int index, int count, const juce::String& name) {
                                             progress.add(juce::String(index) + "/" + juce::String(count) + " " + name);
                                         });
    }

    // Queries the database file on the drive directly, so a check does not depend on the library
    // code that wrote it.
    juce::String onDrive(const juce::String& sql) { return sqlite(destination.getChildFile("ZORVAN/library.db"), sql); }

    // Only named in the set-up, not created; the export has to make the folder itself.
    juce::File destination;
    std::vector<TrackLibrary::LibraryTrack> tracks;
    juce::StringArray progress;
};
} // namespace

TEST_F(UsbExport, CopiesTheAudioWithItsAnalysisCuesLoopAndACrate)
{
    const auto result = exportAs("exFAT", 0);
    // The text ends with a size in brackets that depends on the encoder, so it is cut off before
    // comparing.
    EXPECT_EQ(result.describe().upToFirstOccurrenceOf(" (", false, false), "2 copied, 1 missing, 1 that only stream");
    EXPECT_TRUE(result.error.isEmpty());
    // The count is the length of the whole list, 4, though only the two tracks that get copied are
    // reported.
    EXPECT_EQ(progress.joinIntoString(";"), "1/4 one.wav;2/4 two.mp3");

    const auto one = destination.getChildFile("ZORVAN/Music/Kerri/One.wav");
    const auto two = destination.getChildFile("ZORVAN/Music/Kerri/Two.mp3");
    EXPECT_EQ(one.getSize(), juce::File(tracks[0].path).getSize());
    EXPECT_EQ(result.bytesCopied, one.getSize() + two.getSize());
    // FAT stores modification times in steps of 2 seconds: 4000 ms leaves 0 and passes, 5000 ms
    // leaves 1000 and would fail.
    EXPECT_EQ(one.getLastModificationTime().toMilliseconds() % 2000, 0) << "a time FAT can keep";

    // The track with an empty source arrives as "zorvan", while "serato" is kept. The closing bar
    // of each row is the empty isrc column.
    EXPECT_EQ(onDrive("SELECT path, title, artist, album, genre, key, source, bpm, isrc FROM external_tracks "
                      "ORDER BY title;"),
              one.getFullPathName() + "|One|Kerri|Hall|House|8A|serato|124.0|\n" + two.getFullPathName() +
                  "|Two|Kerri|Hall|House|8A|zorvan|98.5|");
    // The join gives a single row because only the WAV has an analysis. Its 224 bytes are 7 planes
    // * 8 slices * 4 bytes per float.
    EXPECT_EQ(onDrive("SELECT t.path, t.bpm, t.key_tonic, t.key_minor, t.wave_resolution, length(w.wave_data) "
                      "FROM tracks t JOIN track_waveforms w ON w.path = t.path;"),
              one.getFullPathName() + "|124.0|9|1|8|224");
    EXPECT_EQ(onDrive("SELECT group_concat(slot || ':' || position_seconds || ':' || label || ':' || colour, ' ') "
                      "FROM (SELECT * FROM cues ORDER BY slot);"),
              "0:0.1:drop:4278255360 3:0.5::4294901760");
    EXPECT_EQ(onDrive("SELECT start_seconds, end_seconds, beats, active FROM loops;"), "0.1|0.58|1.0|1");
    // The inner query sorts by position before the paths are joined, so this also checks that the
    // crate keeps the order of the list.
    EXPECT_EQ(onDrive("SELECT c.name, c.source, group_concat(t.path, ',') FROM crates c JOIN "
                      "(SELECT * FROM crate_tracks ORDER BY position) t ON t.crate_id = c.id GROUP BY c.id;"),
              "Gig|zorvan|" + one.getFullPathName() + "," + two.getFullPathName());

    // The drive library finds the copy's analysis fresh.
    TrackLibrary drive;
    ASSERT_TRUE(drive.open(destination.getChildFile("ZORVAN/library.db")));
    const auto analysis = drive.lookup(one);
    // Must stop the test on null, as the next check reads through the pointer.
    ASSERT_NE(analysis, nullptr);
    EXPECT_FLOAT_EQ(analysis->waveform.mid[7], 0.25f);
    // Closed before the next export writes to the same database file.
    drive.close();

    // Again: nothing copied, every file already there, the records and crate rewritten.
    onDrive("DELETE FROM cues; UPDATE crates SET name = name;");
    // The cues were just deleted on the drive, so finding two again proves that records are
    // written even when no audio is copied. An empty crate name becomes "Exported", and the crate
    // from the first run stays beside it.
    const auto again = exportAs("", 0, "");
    EXPECT_EQ(again.describe(), "0 copied, 2 already there, 1 missing, 1 that only stream (0 MB)");
    EXPECT_EQ(onDrive("SELECT count(*) FROM cues;"), "2");
    EXPECT_EQ(onDrive("SELECT group_concat(name, ',') FROM crates;"), "Gig,Exported");
}

TEST_F(UsbExport, SameNamesGetANumberAndNamesAreMadeSafe)
{
    // The same audio at another bit rate gives a different file, which is then listed under the
    // artist and title of the first MP3 to force a name clash.
    const auto big = folder.file("Music/other.mp3");
    ASSERT_TRUE(fixtures::convertWithFfmpeg(folder.file("Music/one.wav"), big, {"-b:a", "320k"}));
    // The list on the right is built before the assignment, so tracks[1] still means the old MP3.
    // The odd names cover a slash, a question mark, a control character, a trailing dot and space,
    // and blanks.
    tracks = {trackOf(juce::File(tracks[1].path), "Kerri", "Two", ""), trackOf(big, "Kerri", "Two", ""),
              trackOf(big, "/", "a?b", ""), trackOf(big, "", "  ", ""), trackOf(big, "Drum/Bass. ", "x\x01y", "")};
    const auto result = exportAs("", 0);
    EXPECT_EQ(result.copied, 5) << result.describe();
    juce::StringArray names;
    for (const auto& file : destination.getChildFile("ZORVAN/Music").findChildFiles(juce::File::findFiles, true, "*"))
        names.add(file.getRelativePathFrom(destination.getChildFile("ZORVAN/Music")));
    // A directory search promises no order, so the names are sorted. The sort respects case, which
    // puts "_" after the capital letters.
    names.sort(false);
    // An artist of "/" becomes "_", an empty artist becomes "Unknown Artist", and a blank title
    // falls back to the source file's name, "other". "Drum/Bass. " loses its trailing dot and
    // space.
    EXPECT_EQ(names.joinIntoString(";"), "Drum_Bass/x_y.mp3;Kerri/Two (2).mp3;Kerri/Two.mp3;Unknown Artist/other.mp3;"
                                         "_/a_b.mp3");

    // The first again finds its own file and adds no third.
    tracks = {tracks[0]};
    EXPECT_EQ(exportAs("", 0).describe().upToFirstOccurrenceOf(" (", false, false), "0 copied, 1 already there");
    EXPECT_FALSE(destination.getChildFile("ZORVAN/Music/Kerri/Two (3).mp3").exists());
}

TEST_F(UsbExport, RefusalsAndFailures)
{
    // Only streams and missing files: nothing could be copied.
    auto streamsOnly = tracks;
    // Drops the two real files and leaves the missing one and the stream.
    streamsOnly.erase(streamsOnly.begin(), streamsOnly.begin() + 2);
    streamsOnly.push_back(trackOf(juce::File("/x"), "A", "B", ""));
    streamsOnly.back().path = "C:\\Music\\imported.mp3"; // not a path on this system
    // The empty callback shows that progress reporting is optional.
    EXPECT_EQ(UsbExporter::exportTracks(library, streamsOnly, destination, DriveInfo{destination, "", "", 0}, "", {})
                  .describe(),
              "nothing could be copied");
    EXPECT_EQ(UsbExporter::exportTracks(library, {}, destination, "", {}).describe(), "nothing to export");

    // Not enough room; audio already at its place does not count.
    const auto oneSize = juce::File(tracks[0].path).getSize(), twoSize = juce::File(tracks[1].path).getSize();
    // One byte short of the sum of both files, the closest case that must be refused. It must also
    // leave no audio behind, or the run below would not find one file still to copy.
    EXPECT_EQ(exportAs("", oneSize + twoSize - 1).describe(),
              "needs " + UsbExporter::sizeText(oneSize + twoSize) + " but only " +
                  UsbExporter::sizeText(oneSize + twoSize - 1) + " is free");
    destination.getChildFile("ZORVAN/Music/Kerri").createDirectory();
    ASSERT_TRUE(juce::File(tracks[0].path).copyFileTo(destination.getChildFile("ZORVAN/Music/Kerri/One.wav")));
    // With One.wav already in place only Two.mp3 needs room, so free space of exactly its size is
    // enough.
    EXPECT_EQ(exportAs("", twoSize).describe().upToFirstOccurrenceOf(" (", false, false),
              "1 copied, 1 already there, 1 missing, 1 that only stream");

    // NTFS gets a note; a file in place of the destination cannot be written to.
    EXPECT_TRUE(exportAs("NTFS", 0).describe().endsWith(" - NTFS is not readable by a CDJ; use exFAT"));
    const auto blocked = folder.file("blocked");
    blocked.replaceWithText("a file");
    // The parent of this path is a plain file, so the folder cannot be created and the error must
    // name the full path.
    EXPECT_EQ(UsbExporter::exportTracks(library, tracks, blocked.getChildFile("sub"), "", {}).describe(),
              "cannot write to " + blocked.getChildFile("sub").getFullPathName());
}

TEST_F(UsbExport, AFileOfFourGibibytesIsRefusedForFat32)
{
    const auto huge = folder.file("Music/huge.wav");
    {
        const int fd = ::open(huge.getFullPathName().toRawUTF8(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // FAT32 allows at most 4294967295 bytes in a file, so this length is one byte too many.
        ASSERT_EQ(::ftruncate(fd, 4294967296LL), 0); // sparse: takes no room
        ::close(fd);
    }
    tracks = {trackOf(huge, "A", "Huge", ""), tracks[1]};
    // Only 1 GiB is free, far less than the huge file. The other track is still copied, so a file
    // refused for its size must not count towards the room needed.
    const auto fat = exportAs("FAT32", 1 << 30);
    EXPECT_EQ(fat.describe().upToFirstOccurrenceOf(" (", false, false), "1 copied, 1 too big for FAT32");
    EXPECT_FALSE(destination.getChildFile("ZORVAN/Music/A/Huge.wav").exists());
}

// A real FAT32 file system: the kernel's where it has vfat, else FUSE.
TEST_F(UsbExport, OntoAFat32StickTheAnalysisStaysFreshAfterMountingAgain)
{
    const auto image = folder.file("stick.img");
    const auto mountPoint = folder.file("mnt");
    mountPoint.createDirectory();
    if (fixtures::runProgram({"truncate", "-s", "64M", image.getFullPathName()}, 10000).exitCode != 0 ||
        fixtures::runProgram({"mkfs.vfat", "-F", "32", "-n", "ZVTEST", image.getFullPathName()}, 20000).exitCode != 0)
        GTEST_SKIP() << "mkfs.vfat is not available";

    // The tab in front makes sure a whole file system name is matched and not the end of a longer
    // one.
    const bool kernelVfat = fixtures::runProgram({"cat", "/proc/filesystems"}, 10000).output.contains("\tvfat");
    // Set again at each mount, so the check near the end follows the mount that is active then.
    bool byKernel = false;
    const auto mount = [&]
    {
        byKernel =
            kernelVfat &&
            fixtures::runProgram({"mount", "-o", "loop", image.getFullPathName(), mountPoint.getFullPathName()}, 20000)
                    .exitCode == 0;
        return byKernel || fixtures::runProgram(
                               {"fusefat", "-o", "rw+", image.getFullPathName(), mountPoint.getFullPathName()}, 20000)
                                   .exitCode == 0;
    };
    // Tries the ordinary unmount first and falls back to the FUSE tool if that fails.
    const auto unmount = [&]
    {
        if (fixtures::runProgram({"umount", mountPoint.getFullPathName()}, 20000).exitCode != 0)
            fixtures::runProgram({"fusermount", "-u", mountPoint.getFullPathName()}, 20000);
    };
    if (!mount())
        GTEST_SKIP() << "neither the kernel nor fusefat could mount a FAT32 image here";

    // The mount point stands where a stick is mounted, so the drive library is treated
    // as one on a removable drive.
    drivesTesting::setPrefixes({folder.path().getFullPathName() + "/"});
    EXPECT_EQ(UsbExporter::inspect(mountPoint).fileSystemName, "FAT32");
    const auto result = UsbExporter::exportTracks(library, tracks, mountPoint, "Gig", {});
    EXPECT_EQ(result.copied, 2) << result.describe();
    EXPECT_TRUE(result.note.isEmpty()) << result.describe();

    // The drive library finds a copy fresh when its size and modification time are the
    // ones it stored; FAT keeps times in 2-second steps, and the export gave the copy a
    // time FAT can keep, so both must survive unmounting and mounting again.
    const auto copied = mountPoint.getChildFile("ZORVAN/Music/Kerri/One.wav");
    const auto sizeBefore = copied.getSize();
    const auto timeBefore = copied.getLastModificationTime().toMilliseconds();
    EXPECT_EQ(sizeBefore, juce::File(tracks[0].path).getSize());
    // Unmounting drops what the system holds in memory, so the size and time read afterwards come
    // from the image itself.
    unmount();
    ASSERT_TRUE(mount());
    EXPECT_EQ(copied.getSize(), sizeBefore);
    EXPECT_EQ(copied.getLastModificationTime().toMilliseconds(), timeBefore);
    // fusefat (0.1a) damages a file that grows while others in the same folder grow
    // (plain sqlite3 on it shows the same), so the library on the stick is read back
    // only where the kernel's FAT driver mounted it.
    if (byKernel)
    {
        // The library lives in this inner block so that it is gone before the unmount; an open
        // file would keep the mount busy.
        TrackLibrary drive;
        ASSERT_TRUE(drive.open(mountPoint.getChildFile("ZORVAN/library.db")));
        EXPECT_NE(drive.lookup(copied), nullptr);
        EXPECT_EQ(drive.listTracks(-1).size(), 2u);
    }
    unmount();
    // The prefixes are not part of the fixture, so they are put back here or they would carry over
    // into later tests.
    drivesTesting::reset();
}
