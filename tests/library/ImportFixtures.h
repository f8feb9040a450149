#pragma once

#include "engine/library/export/DrivesTesting.h"
#include "tests/library/SeratoChunks.h"
#include "tests/support/TestSupport.h"

#include <string>

// Fixtures for the import tests: files other DJ programs leave behind, written by the
// tests themselves, and a removable drive made of a temporary folder.
namespace zorvan::importtest
{
template <size_t size> std::string bytesOf(const char (&text)[size])
{
    return std::string(text, size - 1);
}

// A temporary folder that the drive functions see as the one removable drive "STICK",
// mounted under a prefix of its own, while the object lives.
class FakeDrive
{
public:
    FakeDrive()
    {
        root.createDirectory();
        drivesTesting::setUserName("dj");
        drivesTesting::setPrefixes({folder.path().getFullPathName() + "/"});
        drivesTesting::setMountInfo("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n50 22 8:33 / " + root.getFullPathName() +
                                    " rw - vfat /dev/sdb1 rw\n");
    }
    ~FakeDrive() { drivesTesting::reset(); }

    testkit::TempFolder folder;
    const juce::File root = folder.file("STICK");
};
} // namespace zorvan::importtest
