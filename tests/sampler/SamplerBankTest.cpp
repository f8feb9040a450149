/*
 * Exercises the sampler's bank, a folder of audio files whose sorted names decide which slot each
 * one fills. The tests put files there, load them, move slots, save, and then compare file names,
 * bytes, log lines and the audio a slot plays. Saving numbers the files by slot order, and loading
 * drops that number from the shown name, so a save followed by a load in a fresh Sampler should
 * give the same order. Sampler::bankFolder() is one place shared by these tests, so those that use
 * it call resetBank first.
 */
#include "engine/foundation/DataFolders.h"
#include "engine/sampler/Sampler.h"
#include "tests/sampler/SamplerTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace zorvan;
using namespace zorvan::samplertest;

namespace
{
// Directory listings come in no promised order, hence the sort. Names that start with a dot are
// included and folders are not, which the tests on leftovers and blocked names depend on.
juce::StringArray bankNames()
{
    juce::StringArray names;
    for (const auto& file : Sampler::bankFolder().findChildFiles(juce::File::findFiles, false, "*"))
        names.add(file.getFileName());
    names.sort(false);
    return names;
}

// The seed sets both content and length, 2400 + 100 * seed frames, so two files never match by
// accident. The byte counts in the last test rely on seed 2 giving 2600 frames.
juce::File writeInto(const juce::File& folder, const juce::String& name, int seed)
{
    const auto file = folder.getChildFile(name);
    fixtures::writeWav(file, distinctSides(2400 + 100 * seed, deviceRate, seed), deviceRate, 24);
    return file;
}

// True when the slot holds exactly the audio of the file.
bool holds(Sampler& player, int slot, const juce::File& file)
{
    juce::AudioBuffer<float> expected;
    double rate = 0.0;
    if (!fixtures::readAudio(file, expected, rate))
        return false;
    // Playing at the file's own rate avoids a rate conversion, without which an exact comparison
    // of samples would not be possible. The player is left prepared at that rate, with the slot
    // triggered.
    player.prepare(rate, blockSize);
    player.trigger(slot, 0);
    const auto out = render(player, expected.getNumSamples());
    // Each sample must match exactly on both sides, except the last frame, which is left out of
    // the comparison.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < expected.getNumSamples() - 1; ++i)
            if (out.getSample(ch, i) != expected.getSample(ch, i))
                return false;
    return true;
}

void resetBank()
{
    Sampler::bankFolder().deleteRecursively();
}
} // namespace

TEST(SamplerBank, DisplayNamesDropTheLeadingNumber)
{
    // A leading number goes when something remains and no letter follows it directly. So "3D
    // Sound" stays whole, "2024" and "05 " keep their digits because nothing else is left, and
    // "7-Up" loses the 7 but keeps the dash. Spaces around the rest are trimmed.
    const struct
    {
        const char* fileName;
        const char* shown;
    } cases[] = {
        {"03 Snare.wav", "Snare"},
        {"2024.wav", "2024"},
        {"Kick.wav", "Kick"},
        {"7-Up.mp3", "-Up"},
        {"12_Air horn.flac", "_Air horn"},
        {"3D Sound.wav", "3D Sound"},
        {"05 .wav", "05"},
        {" 04   Clap .aiff", "Clap"},
        {"101.Rise.ogg", ".Rise"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Sampler::displayNameFor(juce::File("/bank").getChildFile(c.fileName)), c.shown) << c.fileName;
}

TEST(SamplerBank, SavedReorderedAndLoadedBack)
{
    testkit::TempFolder folder;
    resetBank();
    LogCapture log;
    EXPECT_EQ(Sampler::bankFolder(), configDirectory().getChildFile("sampler/bank"));

    // Slot 1 from outside the bank, slot 3 a take that was never saved, and a loose
    // file already in the bank folder that no slot holds.
    const auto kick = writeInto(folder.path(), "Kick.wav", 1);
    const auto horn = writeInto(Sampler::bankFolder(), "Air horn.wav", 2);
    {
        Sampler sampler;
        sampler.prepare(deviceRate, blockSize);
        ASSERT_TRUE(sampler.load(0, kick));
        // Slot arguments count from zero, so this is the third slot. The second stays empty on
        // purpose, to see the gap closed when the bank is saved.
        ASSERT_TRUE(sampler.startRecording(2));
        const auto take = distinctSides(4800, deviceRate, 3);
        const float* channels[] = {take.getReadPointer(0), take.getReadPointer(1)};
        sampler.captureBlock(channels, 2, 4800);
        ASSERT_TRUE(sampler.stopRecording());
        // The colon and question mark are not allowed in file names on some systems; the save
        // drops them, and the name read back later is the cleaned one.
        sampler.setName(2, "Vox: hey?");

        ASSERT_TRUE(sampler.saveBank());
        // Numbers follow the order of filled slots and not their indexes: slots 0 and 2 become 01
        // and 02. The loose file is kept and placed after them as 03.
        EXPECT_EQ(bankNames(), juce::StringArray({"01 Kick.wav", "02 Vox hey.wav", "03 Air horn.wav"}));
        EXPECT_TRUE(log.hasLine("sampler: bank saved, 3 file(s) in " + Sampler::bankFolder().getFullPathName()));
        EXPECT_TRUE(kick.existsAsFile()); // copied, not moved
        // Equal bytes show that the original file was copied as it is, not written anew from the
        // audio in memory.
        EXPECT_TRUE(sameBytes(kick, Sampler::bankFolder().getChildFile("01 Kick.wav")));
    }

    const auto bank = Sampler::bankFolder();
    juce::StringArray reordered;
    {
        // A new Sampler knows nothing of the earlier one, so what it reports can only come from
        // the folder.
        Sampler sampler;
        EXPECT_EQ(sampler.loadBank(), 3);
        EXPECT_TRUE(log.hasLine("sampler: bank loaded, 3 sample(s) from " + bank.getFullPathName()));
        EXPECT_EQ(sampler.getName(0), "Kick");
        EXPECT_EQ(sampler.getName(1), "Vox hey");
        EXPECT_EQ(sampler.getName(2), "Air horn");
        EXPECT_FALSE(sampler.hasSample(3));
        EXPECT_TRUE(holds(sampler, 0, bank.getChildFile("01 Kick.wav")));

        // The kick moves to the end; the others move up.
        ASSERT_TRUE(sampler.moveSlot(0, 2));
        // The log counts slots from one, while moveSlot takes indexes from zero.
        EXPECT_TRUE(log.hasLine("sampler: moved slot 1 to 3"));
        ASSERT_TRUE(sampler.saveBank());
        // All three files change their number, and each new number was held by another file a
        // moment ago, so renaming straight from old to new names could collide.
        EXPECT_EQ(bankNames(), juce::StringArray({"01 Vox hey.wav", "02 Air horn.wav", "03 Kick.wav"}));
        EXPECT_TRUE(sameBytes(kick, bank.getChildFile("03 Kick.wav")));
    }
    {
        Sampler sampler;
        ASSERT_EQ(sampler.loadBank(), 3);
        EXPECT_EQ(sampler.getName(0), "Vox hey");
        EXPECT_EQ(sampler.getName(2), "Kick");
        EXPECT_TRUE(holds(sampler, 2, kick));
        // The save renamed this file, so horn still carries a path that is gone; its sibling under
        // the new name is used instead.
        EXPECT_TRUE(holds(sampler, 1, horn.getSiblingFile("02 Air horn.wav")));
    }
}

TEST(SamplerBank, MoveSlotShiftsTheSlotsBetween)
{
    testkit::TempFolder folder;
    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);
    for (int slot = 0; slot < 4; ++slot)
        ASSERT_TRUE(sampler.load(slot, writeInto(folder.path(), "s" + juce::String(slot) + ".wav", slot)));
    // A loop flag on slot 0 and a running voice on slot 1 are set before the moves, to see
    // afterwards which of the two travels with its sample.
    sampler.setLooping(0, true);
    sampler.trigger(1, 2);

    // Each step starts from the order the last one left. Moving 0 to 3 takes s0 out, shifts s1 to
    // s3 down by one and puts s0 behind them; 3 to 0 undoes it. A move onto itself succeeds
    // without a change, and an index outside the eight slots fails without one.
    const struct
    {
        int from, to;
        bool result;
        const char* order;
    } steps[] = {
        {0, 3, true, "s1 s2 s3 s0"}, {3, 0, true, "s0 s1 s2 s3"},   {2, 2, true, "s0 s1 s2 s3"},
        {1, 2, true, "s0 s2 s1 s3"}, {-1, 2, false, "s0 s2 s1 s3"}, {0, 8, false, "s0 s2 s1 s3"},
    };
    for (const auto& step : steps)
    {
        EXPECT_EQ(sampler.moveSlot(step.from, step.to), step.result) << step.from << " -> " << step.to;
        juce::StringArray order;
        for (int slot = 0; slot < 4; ++slot)
            order.add(sampler.getName(slot));
        EXPECT_EQ(order.joinIntoString(" "), step.order) << step.from << " -> " << step.to;
    }
    EXPECT_TRUE(sampler.isLooping(0)); // s0 is back in slot 0 with its loop flag
    // The flag must have left slot 3 with the sample when it moved back, not been copied there.
    EXPECT_FALSE(sampler.isLooping(3));
    EXPECT_FALSE(sampler.isPlaying(1)); // moved slots stop
}

TEST(SamplerBank, CorruptFilesAreSkippedAndTheNextFileTakesTheSlot)
{
    testkit::TempFolder folder;
    resetBank();
    LogCapture log;
    const auto bank = Sampler::bankFolder();
    writeInto(bank, "01 First.wav", 1);
    // It begins like a wave file and has the right extension, so it is turned down only when its
    // content is read.
    bank.getChildFile("02 Broken.wav").replaceWithText("RIFF but not really a wave file");
    // The upper-case extension has to be accepted as well.
    writeInto(bank, "03 Third.WAV", 3);
    bank.getChildFile("notes.txt").replaceWithText("not a sample");

    Sampler sampler;
    EXPECT_EQ(sampler.loadBank(), 2);
    EXPECT_TRUE(log.hasLine("sampler: bank loaded, 2 sample(s) from " + bank.getFullPathName()));
    EXPECT_EQ(sampler.getName(0), "First");
    // The number in the name gives the order, not the slot: file 03 lands in the second slot
    // because the broken one used none up.
    EXPECT_EQ(sampler.getName(1), "Third");
    EXPECT_FALSE(sampler.hasSample(2));
}

TEST(SamplerBank, GrowsToHoldALargeBankWithThreeDigitNames)
{
    resetBank();
    const auto bank = Sampler::bankFolder();
    // One more than two digits can number. The padding to three digits makes the alphabetical
    // order agree with the numerical one, where "10" would otherwise come before "2".
    for (int i = 0; i < 101; ++i)
    {
        const auto file = bank.getChildFile(juce::String(i + 1).paddedLeft('0', 3) + " Hit.wav");
        // Sixteen frames keep a hundred files cheap, and a seed of their own makes them differ
        // although they all show the same name.
        ASSERT_TRUE(fixtures::writeWav(file, distinctSides(16, deviceRate, i + 1), deviceRate));
    }

    LogCapture log;
    Sampler sampler;
    EXPECT_EQ(sampler.loadBank(), 101);
    EXPECT_EQ(sampler.getNumSlots(), 101);
    EXPECT_TRUE(log.hasLine("sampler: slot 9 added"));
    // Last to first shifts every other slot, so the save has to give all 101 files a new number.
    ASSERT_TRUE(sampler.moveSlot(100, 0));
    ASSERT_TRUE(sampler.saveBank());
    const auto names = bankNames();
    EXPECT_EQ(names.size(), 101);
    EXPECT_EQ(names[0], "001 Hit.wav");
    EXPECT_EQ(names[100], "101 Hit.wav");
    // The names are all "Hit" and prove nothing about the order, so the audio of slot 0 is
    // compared with the file now numbered first.
    EXPECT_TRUE(holds(sampler, 0, bank.getChildFile("001 Hit.wav")));
}

TEST(SamplerBank, LeftoverTemporaryFilesAreNeitherLoadedNorOverwritten)
{
    testkit::TempFolder folder;
    resetBank();
    const auto bank = Sampler::bankFolder();
    // What an interrupted save leaves behind: a sample under a temporary name.
    const auto leftover = writeInto(bank, ".zorvan-reorder-0.wav", 5);
    // Kept outside the bank, where saving cannot touch it, as the reference for the byte
    // comparison below.
    const auto leftoverCopy = folder.file("leftover-copy.wav");
    ASSERT_TRUE(leftover.copyFileTo(leftoverCopy));
    writeInto(bank, "01 Kick.wav", 1);
    writeInto(bank, "02 Snare.wav", 2);

    Sampler sampler;
    EXPECT_EQ(sampler.loadBank(), 2);
    EXPECT_EQ(sampler.getName(0), "Kick");
    EXPECT_EQ(sampler.getName(1), "Snare");

    ASSERT_TRUE(sampler.moveSlot(1, 0));
    ASSERT_TRUE(sampler.saveBank());
    // This is the temporary name a save uses for its first file when it is free. As it is taken,
    // the save must find another one and leave these bytes alone.
    EXPECT_TRUE(sameBytes(leftover, leftoverCopy));
    // The dot sorts before the digits, so the leftover comes first in the list.
    EXPECT_EQ(bankNames(), juce::StringArray({".zorvan-reorder-0.wav", "01 Snare.wav", "02 Kick.wav"}));

    Sampler again;
    EXPECT_EQ(again.loadBank(), 2);
    EXPECT_EQ(again.getName(0), "Snare");
}

TEST(SamplerBank, AFileInTheWayOfAFinalNameIsKept)
{
    testkit::TempFolder folder;
    resetBank();
    LogCapture log;
    const auto bank = Sampler::bankFolder();

    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);
    ASSERT_TRUE(sampler.load(0, writeInto(folder.path(), "Kick.wav", 1)));
    // Something that is no bank file but carries the name the kick will get.
    const auto inTheWay = bank.getChildFile("01 Kick.wav");
    // A folder is not listed among the bank's files, yet a file cannot be renamed onto it, so the
    // last stage of the save fails for this slot.
    ASSERT_TRUE(inTheWay.createDirectory());

    EXPECT_FALSE(sampler.saveBank());
    EXPECT_TRUE(inTheWay.isDirectory());
    // The sample has already been written under its temporary name by then and stays there, so the
    // failure costs the proper name but not the audio. The summary line still counts it as saved.
    EXPECT_TRUE(log.hasLine("sampler: could not name 01 Kick.wav - left as .zorvan-reorder-0.wav"));
    EXPECT_TRUE(
        log.hasLine("sampler: bank saved, 1 file(s) in " + bank.getFullPathName() + " - with errors, see above"));
    EXPECT_TRUE(bank.getChildFile(".zorvan-reorder-0.wav").existsAsFile());
}

// What the slots hold is logged after each load, take and clear (a long run tells the
// audio a user chose to keep from memory the program grew by itself); a file longer than
// a minute is held as its first 60 s.
TEST(SamplerBank, TheAudioHeldIsCountedAndLogged)
{
    testkit::TempFolder folder;
    resetBank();
    LogCapture log;
    const auto longFile = folder.file("long.wav");
    // One second over the limit, so the test can tell a cut to 60 s from a file held whole.
    fixtures::writeWav(longFile, distinctSides((int)(61 * deviceRate), deviceRate, 1), deviceRate, 24);
    const auto shortFile = writeInto(folder.path(), "short.wav", 2);

    Sampler sampler;
    sampler.prepare(deviceRate, blockSize);
    EXPECT_EQ(sampler.heldAudioBytes(), 0);
    ASSERT_TRUE(sampler.load(0, longFile));
    sampler.logLoaded(0);
    // Two channels of 60 s at four bytes per sample. At 48000 Hz that would be 23040000 bytes,
    // shown as 22.0 MB. The 64-bit casts keep the product clear of the int range.
    const juce::int64 minute = 2 * (juce::int64)(60 * deviceRate) * 4;
    EXPECT_EQ(sampler.heldAudioBytes(), minute);
    const auto minuteText = juce::String((double)minute / (1024.0 * 1024.0), 1);
    EXPECT_TRUE(log.hasLine("sampler: slot 1 loaded from long.wav (60.0 s); the slots hold " + minuteText +
                            " MB of sample audio"))
        << log.text();

    ASSERT_TRUE(sampler.load(1, shortFile));
    // The short file adds 2600 frames on two channels at four bytes each, which is 20800 bytes.
    EXPECT_EQ(sampler.heldAudioBytes(), minute + 2 * 2600 * 4);
    ASSERT_TRUE(sampler.load(0, shortFile)); // a replaced sample is no longer counted
    EXPECT_EQ(sampler.heldAudioBytes(), 2 * 2 * 2600 * 4);

    sampler.clearSlot(0);
    // Slot 2 still holds its 20800 bytes here; with one decimal that rounds to 0.0 MB, so the
    // exact count is checked at the end.
    EXPECT_TRUE(log.hasLine("sampler: slot 1 cleared; the slots hold 0.0 MB of sample audio")) << log.text();
    sampler.clearSlot(0); // an empty slot cleared again says nothing more
    int cleared = 0;
    // Counting the matching lines shows that the second clear was silent; looking for the line
    // once more could not.
    for (const auto& line : log.lines())
        cleared += line.startsWith("sampler: slot 1 cleared") ? 1 : 0;
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(sampler.heldAudioBytes(), 2 * 2600 * 4);
}
