#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

// Where removable drives are mounted and which drive a path is on.
//
// On Linux the desktop mounts a stick at /media/$USER/NAME (udisks on Debian) or
// /run/media/$USER/NAME (udisks on other systems), and by hand it goes under /media or
// /mnt; those folders are the prefixes, tried in that order and matched exactly (Linux
// names are case-sensitive). The mounted volumes come from /proc/self/mountinfo.
// Paths of imported libraries from other systems may start with a drive letter
// ("D:\Music\..."); their root is the letter.
//
// No state; every function may run on any thread.
namespace zorvan::drives
{
struct Drive
{
    juce::String root;     // the mount point, e.g. "/media/dj/USB STICK"
    juce::String name;     // its folder name, e.g. "USB STICK"
    bool external = false; // connected() leaves it false; the library screens set it

    // The name (the root's last component when empty); for a drive letter "D:", then two
    // spaces and the name when there is one.
    juce::String describe() const;
};

// One line of the mount table.
struct Mount
{
    juce::String mountPoint; // escapes decoded
    juce::String type;       // e.g. "vfat", "fuse.fusefat", "ext4"
    juce::String source;     // e.g. "/dev/sdb1"
};

// The folders under which removable drives appear, in the order they are tried, each
// ending in "/".
juce::StringArray prefixes();

// The drive root of a path: "D:\" for a drive-letter path, the prefix and the next
// component for a path under a prefix, else empty.
juce::String rootOf(const juce::String& path);

// True when the path lies under one of the prefixes.
bool isExternal(const juce::String& path);

// The volumes mounted now directly under a prefix, by root.
std::map<juce::String, Drive> connected();

// The mount table, in its order (a later line over the same mount point hides the
// earlier one). Lines that do not parse are skipped.
std::vector<Mount> mounts();
std::vector<Mount> parseMountInfo(const juce::String& text);

// The mount that holds a folder: the longest mount point at or above it (the last one
// listed where mounts are stacked). Empty when none matches.
Mount mountHolding(const juce::File& folder);

// "FAT32", "exFAT" or "NTFS" for those mount types, empty where the type does not say
// (fuseblk), else the type as it stands.
juce::String fileSystemName(const juce::String& mountType);

// The volume label of a mounted device, from /dev/disk/by-label; empty when it has none.
juce::String labelOf(const Mount& mount);
} // namespace zorvan::drives
