/*
 * Tests how drives are recognised from mount table text and paths, and how they are described to
 * the user. Each test runs on the Drives fixture, which sets the user name to "dj" first and
 * resets the seam afterwards. Most tests walk a table of inputs and expected results; one builds a
 * pretend stick in a temporary folder with its own mount table, and the last reads the system's
 * real one.
 */
#include "engine/library/export/DrivesTesting.h"
#include "engine/library/export/UsbExporter.h"
#include "tests/support/TestSupport.h"

#include <unistd.h>

using namespace zorvan;

namespace
{
// The seam set for one test, back to the system's own afterwards.
class Drives : public ::testing::Test
{
protected:
    // The expected prefixes and roots below contain "dj", so they hold whoever runs the tests.
    void SetUp() override { drivesTesting::setUserName("dj"); }
    // The seam outlives a single test, so without this reset a made-up mount table or prefix would
    // leak into the next one.
    void TearDown() override { drivesTesting::reset(); }
};

// One line of a mount table and what parsing it should give. For a skipped line the type and
// source are null as well and are not compared.
struct MountLine
{
    const char* what;
    const char* line;
    const char* mountPoint; // nullptr: the line is skipped
    const char* type;
    const char* source;
};

// The number of optional fields before the lone "-" varies from none to several, so type and
// source have to be found from that separator and not by a fixed position. Spaces divide the
// fields, which is why a mount point carries its own as octal escapes: \040 is a space, \011 a
// tab, \012 a newline and \134 a backslash.
const MountLine mountLines[] = {
    {"plain", "36 35 98:0 / /media/dj/STICK rw,nosuid shared:1 - vfat /dev/sdb1 rw,fmask=0022", "/media/dj/STICK",
     "vfat", "/dev/sdb1"},
    {"escaped space, tab, newline and backslash",
     "37 35 8:17 / /media/dj/USB\\040STICK\\011a\\012b\\134c rw - exfat /dev/sdc1 rw", "/media/dj/USB STICK\ta\nb\\c",
     "exfat", "/dev/sdc1"},
    {"no optional fields", "38 35 8:18 / /mnt/backup rw - ntfs3 /dev/sdd1 rw", "/mnt/backup", "ntfs3", "/dev/sdd1"},
    {"several optional fields",
     "39 35 8:19 / /run/media/dj/X rw shared:5 master:1 propagate_from:2 - fuseblk "
     "/dev/sde1 rw",
     "/run/media/dj/X", "fuseblk", "/dev/sde1"},
    {"bind mount of a folder", "40 35 8:2 /home/dj/music /mnt/music rw - ext4 /dev/sda2 rw", "/mnt/music", "ext4",
     "/dev/sda2"},
    {"UTF-8 name", "41 35 8:20 / /media/dj/\xc3\x89T\xc3\x89 rw - vfat /dev/sdf1 rw", "/media/dj/\xc3\x89T\xc3\x89",
     "vfat", "/dev/sdf1"},
    {"no separator", "42 35 8:21 / /media/dj/Y rw shared:1 vfat /dev/sdg1 rw", nullptr, nullptr, nullptr},
    {"nothing after the separator", "43 35 8:22 / /media/dj/Z rw -", nullptr, nullptr, nullptr},
    {"too short", "44 35 8:23 /", nullptr, nullptr, nullptr},
    {"mount point not absolute", "45 35 8:24 / media rw - vfat /dev/x rw", nullptr, nullptr, nullptr},
    {"empty", "", nullptr, nullptr, nullptr},
};
} // namespace

TEST_F(Drives, MountTableLinesAreReadOrSkipped)
{
    for (const auto& line : mountLines)
    {
        const auto mounts = drives::parseMountInfo(juce::String::fromUTF8(line.line));
        if (line.mountPoint == nullptr)
        {
            EXPECT_TRUE(mounts.empty()) << line.what;
            continue;
        }
        // An assertion and not an expectation, since the next lines index the first element.
        ASSERT_EQ(mounts.size(), 1u) << line.what;
        EXPECT_EQ(mounts[0].mountPoint, juce::String::fromUTF8(line.mountPoint)) << line.what;
        EXPECT_EQ(mounts[0].type, line.type) << line.what;
        EXPECT_EQ(mounts[0].source, line.source) << line.what;
    }
}

TEST_F(Drives, RootsOfPaths)
{
    // A root is the prefix plus one more folder name, or a drive letter with its backslash in
    // upper case. A prefix with no name after it yields an empty root, as "/mnt/" shows. With
    // "/media/dj//a.mp3" the name after "/media/dj/" is empty, and the expected root is the one
    // "/media/" gives.
    const std::pair<const char*, const char*> cases[] = {
        {"/media/dj/USB STICK/Music/a.mp3", "/media/dj/USB STICK"},
        {"/media/dj/USB STICK", "/media/dj/USB STICK"},
        {"/run/media/dj/X/a.mp3", "/run/media/dj/X"},
        {"/media/other/STICK/a.mp3", "/media/other"}, // another user's folder, under /media/
        {"/mnt/backup/Music/a.mp3", "/mnt/backup"},
        {"/Media/dj/X/a.mp3", ""}, // Linux names are case-sensitive
        {"/media/dj//a.mp3", "/media/dj"},
        {"/mnt/", ""},
        {"d:\\Music\\a.mp3", "D:\\"},
        {"C:/Music/a.mp3", "C:\\"},
        {"1:\\x", ""},
        {"c:", ""},
        {"/home/dj/Music/a.mp3", ""},
        {"tidal:track:1", ""},
        {"", ""},
    };
    for (const auto& [path, root] : cases)
        EXPECT_EQ(drives::rootOf(path), root) << path;

    EXPECT_TRUE(drives::isExternal("/media/dj/STICK/a.mp3"));
    EXPECT_TRUE(drives::isExternal("/mnt/x"));
    EXPECT_FALSE(drives::isExternal("/home/dj/a.mp3"));
    // A drive letter path has a root, yet it does not count as external.
    EXPECT_FALSE(drives::isExternal("d:\\a.mp3"));
    // The order is part of the check: the user's own folder stands before "/media/", which matches
    // the same paths.
    EXPECT_EQ(drives::prefixes(), (juce::StringArray{"/media/dj/", "/run/media/dj/", "/media/", "/mnt/"}));
}

TEST_F(Drives, TextsShownForDrivesAndSizes)
{
    // A mount point shows just its name, or its last folder when the name is empty. A drive letter
    // is kept in front of the name, without its backslash.
    const std::pair<drives::Drive, const char*> driveTexts[] = {
        {{"/media/dj/USB STICK", "USB STICK", false}, "USB STICK"},
        {{"/media/dj/USB STICK", "", false}, "USB STICK"},
        {{"D:\\", "Music", false}, "D:  Music"},
        {{"D:\\", "", false}, "D:"},
    };
    for (const auto& [drive, text] : driveTexts)
        EXPECT_EQ(drive.describe(), text);

    // Units are powers of 1024, and GB begins at exactly 1073741824 bytes. So 1610612736 gives 1.5
    // GB, while 1000000 / 1048576 stays in MB as 0.953674.
    const std::pair<juce::int64, const char*> sizes[] = {
        {536870912, "512 MB"}, {1610612736, "1.5 GB"}, {1000000, "0.953674 MB"}, {0, "0 MB"}, {1073741824, "1.0 GB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(UsbExporter::sizeText(bytes), text) << bytes;

    EXPECT_EQ((DriveInfo{juce::File("/media/dj/STICK"), "STICK", "FAT32", 1610612736}).describe(),
              "/media/dj/STICK (STICK)  FAT32  1.5 GB free");
    // An empty label or file system name drops out along with its brackets and spacing.
    EXPECT_EQ((DriveInfo{juce::File("/mnt/x"), "", "", 536870912}).describe(), "/mnt/x  512 MB free");

    // "fuseblk" maps to an empty name because that type alone does not tell which file system is
    // behind it. A type with no friendlier name, such as ext4, is passed through.
    const std::pair<const char*, const char*> types[] = {
        {"vfat", "FAT32"}, {"msdos", "FAT32"}, {"fuse.fusefat", "FAT32"}, {"exfat", "exFAT"},
        {"ntfs", "NTFS"},  {"ntfs3", "NTFS"},  {"fuseblk", ""},           {"ext4", "ext4"},
    };
    for (const auto& [type, name] : types)
        EXPECT_EQ(drives::fileSystemName(type), name) << type;
}

TEST_F(Drives, AFolderListedAsAMountUnderAPrefixIsAConnectedDrive)
{
    testkit::TempFolder folder;
    const auto prefix = folder.file("media").getFullPathName() + "/";
    const auto stick = folder.file("media/ZV STICK");
    ASSERT_TRUE(stick.createDirectory());
    const auto device = folder.file("dev-sdz1");
    // An ordinary file stands in for the device. The label is the name of a link that points to
    // it, with the space written as \x20, so the mount's source must be this same path for the
    // label to be found.
    device.replaceWithText("a device");
    const auto labels = folder.file("by-label");
    labels.createDirectory();
    ASSERT_EQ(::symlink(device.getFullPathName().toRawUTF8(),
                        labels.getChildFile("ZV\\x20STICK").getFullPathName().toRawUTF8()),
              0);

    // The mount table needs its own escape for the space, or the path would split into two fields.
    auto escaped = stick.getFullPathName().replace(" ", "\\040");
    drivesTesting::setPrefixes({prefix});
    drivesTesting::setLabelFolder(labels);
    // Four lines, one drive: the root lies outside the prefix, "a/deeper" sits two levels below
    // it, and the last line cannot be parsed.
    drivesTesting::setMountInfo("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                "50 22 8:33 / " +
                                escaped + " rw,nosuid shared:7 - vfat " + device.getFullPathName() +
                                " rw\n"
                                "51 22 8:34 / " +
                                prefix +
                                "a/deeper rw - vfat /dev/sdy1 rw\n"
                                "garbage line\n");

    const auto connected = drives::connected();
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected.begin()->first, stick.getFullPathName());
    EXPECT_EQ(connected.begin()->second.name, "ZV STICK");
    EXPECT_FALSE(connected.begin()->second.external);

    const auto found = UsbExporter::findDrives();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].root, stick);
    EXPECT_EQ(found[0].fileSystemName, "FAT32");
    EXPECT_EQ(found[0].label, "ZV STICK");
    // The amount depends on the machine running the test, so only its sign is checked.
    EXPECT_GT(found[0].freeBytes, 0);

    // A folder inside the drive takes the drive's mount; one outside every drive the root's.
    const auto inside = UsbExporter::inspect(stick.getChildFile("Exports"));
    // This test never creates "Exports"; the answer comes from the mount that holds its path.
    EXPECT_EQ(inside.fileSystemName, "FAT32");
    EXPECT_EQ(inside.label, "ZV STICK");
    // The temporary folder lies beside the pretend mount and not in it, which leaves "/" and its
    // ext4 from the table above, whatever the machine really uses.
    EXPECT_EQ(UsbExporter::inspect(folder.path()).fileSystemName, "ext4");
}

TEST_F(Drives, TheRealMountTableReadsWithoutTheSeam)
{
    // Undoes what SetUp() set, so the calls below read the running system. Only facts true of any
    // Linux machine are checked: the table has entries, and "/" is held by the mount at "/".
    drivesTesting::reset();
    const auto mounts = drives::mounts();
    ASSERT_FALSE(mounts.empty());
    EXPECT_EQ(drives::mountHolding(juce::File("/")).mountPoint, "/");
}
